#pragma once

#include <string>
#include <string_view>

#include "dns-core/forwarder/DNSQueryAction.hpp"

// Whether the upstream answers, judged from the forwarder's own traffic: a query sent
// upstream either got an answer (allowed, whatever its response code) or failed (failed,
// with the resolver's reason). Blocked, cached and rewritten queries never reach the
// upstream and say nothing of it. The first answer after failures ends the warning.
class VEZIzarevUpstreamHealth {
public:
    // Failures in a row, with no answer between them, before the upstream counts as
    // failing: one lost packet is no outage.
    static constexpr int failuresBeforeWarning = 3;

    // Takes one query's outcome in; `reason` is the resolver's description of a failure.
    // Answers whether isKnown(), isFailing(), lastFailed() or the reason changed.
    bool record(DNSQueryAction action, std::string_view reason = {});
    // Another upstream was chosen: what the old one did says nothing of it. Answers whether
    // anything was known (a failure too).
    bool reset();

    bool isFailing() const { return consecutiveFailures_ >= failuresBeforeWarning; }
    // Whether the upstream has answered or is failing: until then, not failing says nothing
    // of it (the application has just started, or another upstream was just chosen).
    bool isKnown() const { return answered_ || isFailing(); }
    // Whether the last query sent upstream failed (no answer since), from the first failure.
    bool lastFailed() const { return consecutiveFailures_ > 0; }
    // The resolver's reason of the newest failure that had one; empty while it answers.
    const std::string& lastFailureReason() const { return lastFailureReason_; }

private:
    int consecutiveFailures_ = 0;
    bool answered_ = false;
    std::string lastFailureReason_;
};
