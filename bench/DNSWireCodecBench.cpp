// The codec on the forwarder's path: parsing an upstream reply and a client query, and
// building the sinkhole reply for a blocked name.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "dns-core/rules/SinkholeMode.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/wire/DNSWireError.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

void appendName(std::string_view dotted, Bytes& bytes) {
    while (!dotted.empty()) {
        const auto dot = dotted.find('.');
        const auto label = dotted.substr(0, dot);
        bytes.push_back(static_cast<std::uint8_t>(label.size()));
        bytes.insert(bytes.end(), label.begin(), label.end());
        dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
    }
    bytes.push_back(0);
}

void appendRecordFixed(std::uint16_t type, std::uint32_t ttl, std::uint16_t rdLength, Bytes& bytes) {
    DNSWireCodec::appendUInt16(type, bytes);
    DNSWireCodec::appendUInt16(1, bytes);
    DNSWireCodec::appendUInt32(ttl, bytes);
    DNSWireCodec::appendUInt16(rdLength, bytes);
}

// www.example.com A: a CNAME to a CDN name with two addresses, and the upstream's OPT
// record, compressed as resolvers send it (110 bytes).
Bytes typicalReply() {
    Bytes reply = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, 3, 0, 0, 0, 1};
    appendName("www.example.com", reply);
    DNSWireCodec::appendUInt16(1, reply);
    DNSWireCodec::appendUInt16(1, reply);
    DNSWireCodec::appendUInt16(0xC00C, reply);
    appendRecordFixed(5, 3600, 22, reply);
    const std::size_t cdnName = reply.size();
    appendName("edge.example-cdn.net", reply);
    for (const std::uint8_t last : {34, 35}) {
        DNSWireCodec::appendUInt16(static_cast<std::uint16_t>(0xC000 | cdnName), reply);
        appendRecordFixed(1, 300, 4, reply);
        reply.insert(reply.end(), {93, 184, 216, last});
    }
    reply.insert(reply.end(), {0, 0, 41, 0x04, 0xD0, 0, 0, 0, 0, 0, 0});
    return reply;
}

void parseTypicalReply(benchmark::State& state) {
    const Bytes reply = typicalReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(DNSWireCodec::parse(reply));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(parseTypicalReply);

void parseQuery(benchmark::State& state) {
    const Bytes query = DNSWireCodec::buildQuery(0x1234, "www.example.com", DNSRecordType::a, 1, true, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(DNSWireCodec::parse(query));
}
BENCHMARK(parseQuery);

void buildSinkholeResponse(benchmark::State& state) {
    const SinkholeMode mode = state.range(0) == 0 ? SinkholeMode::zeroIP : SinkholeMode::nxdomain;
    state.SetLabel(std::string(mode.rawValue()));
    const Bytes query =
        DNSWireCodec::buildQuery(0x1234, "ads.tracker.example", DNSRecordType::a, 1, true, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(DNSWireCodec::buildSinkholeResponse(query, mode, 60));
}
BENCHMARK(buildSinkholeResponse)->Arg(0)->Arg(1);

void buildLocalRewriteResponse(benchmark::State& state) {
    const Bytes query = DNSWireCodec::buildQuery(0x1234, "nas.home.arpa", DNSRecordType::a, 1, true, false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DNSWireCodec::buildLocalRewriteResponse(query, "192.168.1.10", 60));
    }
}
BENCHMARK(buildLocalRewriteResponse);

// A hostile datagram any local process may send: one 8 KB name (128 labels of 63 bytes)
// in the question and 4,094 CNAME records owned by it and pointing at it, 65,525 bytes.
// The codec refuses it at the name's fourth label, so its cost is that of a short name.
Bytes hostileLongNameMessage() {
    Bytes message = {0x12, 0x34, 0x81, 0x80, 0, 1, 0x0F, 0xFE, 0, 0, 0, 0};
    for (int i = 0; i < 128; ++i) {
        message.push_back(63);
        message.insert(message.end(), 63, 'a');
    }
    message.push_back(0);
    DNSWireCodec::appendUInt16(5, message);
    DNSWireCodec::appendUInt16(1, message);
    for (int i = 0; i < 4094; ++i) {
        DNSWireCodec::appendUInt16(0xC00C, message);
        appendRecordFixed(5, 60, 2, message);
        DNSWireCodec::appendUInt16(0xC00C, message);
    }
    return message;
}

void refuseHostileLongNameMessage(benchmark::State& state) {
    const Bytes message = hostileLongNameMessage();
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(DNSWireCodec::parse(message));
            state.SkipWithError("the hostile message parsed");
            break;
        } catch (const DNSWireError& error) {
            benchmark::DoNotOptimize(error.kind());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(refuseHostileLongNameMessage);

}  // namespace
