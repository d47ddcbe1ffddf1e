#include "dns-core/upstream/DNSOverHTTPSTransport.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "dns-core/upstream/DNSOverHTTPSProtocolBook.hpp"
#include "dns-core/upstream/DNSOverHTTPSShard.hpp"
#include "dns-core/upstream/DNSOverHTTPSTLSContext.hpp"
#include "dns-core/upstream/DNSOverHTTPSTarget.hpp"

int DNSOverHTTPSTransport::defaultShardCount() {
    const int threads = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(threads / 2, 1, 4);
}

DNSOverHTTPSTransport::DNSOverHTTPSTransport(int shards) : DNSOverHTTPSTransport(shards, Limits{}) {}

DNSOverHTTPSTransport::DNSOverHTTPSTransport(int shards, Limits limits)
    : tls_(std::make_unique<DNSOverHTTPSTLSContext>()),
      protocols_(std::make_unique<DNSOverHTTPSProtocolBook>()),
      shardShare_(std::max(1L, limits.shardShare)) {
    shards = std::max(shards, 1);
    limits.streamsPerConnection = std::max(1L, limits.streamsPerConnection);
    shards_.reserve(static_cast<std::size_t>(shards));
    const long connectionCap = std::max(1L, limits.connectionsPerServer / shards);
    http1Share_ = std::max(1L, connectionCap / 2);
    for (int i = 0; i < shards; ++i)
        shards_.push_back(
            std::make_unique<DNSOverHTTPSShard>(*tls_, *protocols_, connectionsOpened_, limits, connectionCap));
}

// Every shard's thread ends before any shard goes away: a completion run while a shard
// fails its requests may send again, and must find every shard still there (a stopped
// one refuses at once, a running one fails it when it stops).
DNSOverHTTPSTransport::~DNSOverHTTPSTransport() {
    for (auto& shard : shards_)
        shard->stop();
    shards_.clear();
}

// The first shard below its share takes the request, so that requests meeting in time
// meet on one connection: they leave in one write and the server reads them with one
// wake-up. Spreading them over a connection each would wake the server (and a shard
// thread) once per request. Past every shard's share, the least-loaded one. An HTTP/1.1
// server takes one request a connection, so there a shard's share is half its connections:
// the other half is room for the copies and the second setups a slow link asks for.
void DNSOverHTTPSTransport::send(Request request, Completion completion) {
    long share = shardShare_;
    if (protocols_->anyHTTP1()) {
        const auto parts = DNSOverHTTPSTarget::split(request.url);
        if (parts && protocols_->speaksHTTP1(
                         DNSOverHTTPSTarget::key(parts->authority, request.resolveEntry, request.connectToEntry)))
            share = http1Share_;
    }
    DNSOverHTTPSShard* least = shards_.front().get();
    long leastLoad = least->load();
    for (std::size_t i = 1; i < shards_.size() && leastLoad >= share; ++i) {
        const long load = shards_[i]->load();
        if (load < leastLoad) {
            least = shards_[i].get();
            leastLoad = load;
        }
    }
    least->submit(std::move(request), std::move(completion));
}

std::int64_t DNSOverHTTPSTransport::resends() const {
    std::int64_t sum = 0;
    for (const auto& shard : shards_)
        sum += shard->resends();
    return sum;
}

void DNSOverHTTPSTransport::prepare(Request request) {
    shards_.front()->prepare(std::move(request));
}

void DNSOverHTTPSTransport::dropConnections() {
    for (auto& shard : shards_)
        shard->dropConnections();
}
