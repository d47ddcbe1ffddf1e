/*
 * Checks how large a UDP reply may be and what remains of one that is too large. Messages are
 * built field by field with DNSTestMessage, passed to the static functions of DNSUDPTruncation and
 * compared with an expected limit or expected bytes. The limit is read from the query, while the
 * cutting works on the reply.
 */
#include <gtest/gtest.h>

#include "dns-core/wire/DNSUDPTruncation.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A query whose additional section holds `records`: each an OPT (type 41) with the given
// payload size, or another type.
Bytes queryWith(std::vector<std::pair<std::uint16_t, std::uint16_t>> records, std::uint16_t answers = 0) {
    // The first `answers` records count as answers and the rest as additional, so `answers` must
    // not exceed the number of records or the 16-bit count wraps.
    DNSTestMessage message;
    message.header(7, 0x0100, 1, answers, 0, static_cast<std::uint16_t>(records.size() - answers))
        .question("example.test", 1);
    for (const auto& [type, payload] : records)
        message.name("").u16(type).u16(payload).u32(0).u16(0);
    return message.wire();
}

TEST(DNSUDPTruncation, PayloadLimitFromTheOPTRecord) {
    struct Case {
        const char* label;
        Bytes query;
        std::size_t limit;
    };
    // Limits stay between 512 and 65507, the largest UDP payload over IPv4: 65535 less 20 bytes of
    // IP header and 8 of UDP header. Input that ends early gives 512.
    const std::vector<Case> cases = {
        {"no EDNS", DNSTestMessage().header(7, 0x0100, 1).question("example.test", 1).wire(), 512},
        {"EDNS 1232", queryWith({{41, 1232}}), 1232},
        {"EDNS 4096 after another record", queryWith({{16, 9999}, {41, 4096}}), 4096},
        {"EDNS below 512", queryWith({{41, 100}}), 512},
        {"EDNS above a datagram", queryWith({{41, 65535}}), 65507},
        {"an OPT in the answer section does not count", queryWith({{41, 4096}, {16, 1}}, 1), 512},
        {"an unreadable record before the OPT", Bytes{0, 7, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xC0}, 512},
        {"header only", Bytes{0, 7, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 512},
        {"shorter than a header", Bytes{0, 7, 1}, 512},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(DNSUDPTruncation::payloadLimit(entry.query), entry.limit) << entry.label;
}

TEST(DNSUDPTruncation, TruncatedReplyKeepsHeaderAndQuestion) {
    DNSTestMessage reply;
    reply.header(0xABCD, 0x8180, 1, 2, 1, 1).question("example.test", 1);
    const std::size_t questionEnd = reply.size();
    reply.pointer(12).recordFixed(1, 1, 60, 4).bytes({192, 0, 2, 1});
    // The TC bit, 0x0200, turns the flags 0x8180 into 0x8380, and the record counts drop to zero
    // along with the records.
    Bytes expected = DNSTestMessage().header(0xABCD, 0x8380, 1).question("example.test", 1).wire();
    const auto truncated = DNSUDPTruncation::truncated(reply.wire());
    EXPECT_EQ(truncated, expected);
    EXPECT_EQ(truncated.size(), questionEnd);

    // A question that cannot be read leaves the header alone, with no question.
    const Bytes broken = DNSTestMessage().header(0xABCD, 0x8180, 1, 1).u8(63).text("abc").wire();
    // The label announces 63 bytes and only 3 follow, so the question count must become 0 too.
    EXPECT_EQ(DNSUDPTruncation::truncated(broken), DNSTestMessage().header(0xABCD, 0x8380, 0).wire());

    // Replies within the limit are left alone.
    EXPECT_EQ(DNSUDPTruncation::fitted(reply.wire(), reply.size()), reply.wire());
    // The limit is inclusive: one byte below the reply's size is enough to cut it.
    EXPECT_EQ(DNSUDPTruncation::fitted(reply.wire(), reply.size() - 1), expected);
}

}  // namespace
