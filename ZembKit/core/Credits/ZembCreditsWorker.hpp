#pragma once

#include <exception>
#include <optional>
#include <utility>

#include "ZembKit/core/Credits/ZembCreditsResult.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"

// Runs a blocking credits call on the HTTP client's workers and hands its value, or what it
// threw, to the completion there.
template <class T, class Body>
void zembRunCreditsCallOnWorker(Body body, ZembCreditsCompletion<T> completion) {
    ZembHTTPClient::runOnWorker([body = std::move(body), completion = std::move(completion)]() mutable {
        std::optional<ZembCreditsResult<T>> result;
        try {
            result.emplace(body());
        } catch (...) {
            result.emplace(std::current_exception());
        }
        ZembHTTPClient::releaseWorkerThreadState();
        completion(std::move(*result));
    });
}
