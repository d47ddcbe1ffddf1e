/*
 * Tests how a stored DNS reply is adapted to the EDNS data of the query it will answer. One
 * builder makes both the stored reply and the expected one, so a comparison covers the whole
 * message, including the record count in its header. DNSReplyEDNS::fitToQuery edits the bytes in
 * place and reports whether it could; when it reports false, the reply must be unchanged.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/wire/DNSReplyEDNS.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t typeA = 1;
constexpr std::uint16_t typeOPT = 41;
constexpr std::uint16_t typeTSIG = 250;

enum Extra { none, opt, optThenGlue, optWithExtendedCode, tsig, trailingByte, cutRecord };

// A reply for a.test A with one answer and then what the case puts in its additional
// section; opt records carry the payload size given.
Bytes reply(std::initializer_list<Extra> extras, std::uint16_t payload = 1232, bool dnssecOK = false) {
    std::uint16_t additional = 0;
    // The header has to announce what the switch below writes: optThenGlue is two records, and a
    // trailing byte is not a record. A cut record is counted although it is incomplete, which is
    // what makes the message unreadable.
    for (Extra extra : extras)
        additional += extra == optThenGlue ? 2 : extra == none || extra == trailingByte ? 0 : 1;
    DNSTestMessage message;
    message.header(0x1234, 0x8180, 1, 1, 0, additional).question("a.test", typeA);
    message.pointer(12).recordFixed(typeA, 1, 60, 4).bytes({192, 0, 2, 1});
    for (Extra extra : extras) {
        switch (extra) {
            case none:
                break;
            case opt:
                // For OPT the class field carries the payload size and the TTL carries the flags,
                // with 0x8000 as the DO bit.
                message.name("").recordFixed(typeOPT, payload, dnssecOK ? 0x8000 : 0, 0);
                break;
            case optThenGlue:
                message.name("").recordFixed(typeOPT, payload, 0, 0);
                message.name("ns.a.test").recordFixed(typeA, 1, 60, 4).bytes({192, 0, 2, 2});
                break;
            case optWithExtendedCode:
                // The top byte of the TTL extends the response code: 1 here with 0 in the header
                // means (1 << 4) + 0 = 16. Dropping the record would turn that into 0, a success.
                message.name("").recordFixed(typeOPT, payload, 0x01000000, 0);
                break;
            case tsig:
                message.name("key").recordFixed(typeTSIG, 255, 0, 2).bytes({0, 0});
                break;
            case trailingByte:
                message.u8(0);
                break;
            case cutRecord:
                // Ends after the type, so class, TTL and data length are missing.
                message.name("").u16(typeOPT);
                break;
        }
    }
    return message.wire();
}

TEST(DNSReplyEDNS, FitsTheStoredReplyToTheQuerysOwnEDNS) {
    struct Case {
        std::string label;
        Bytes stored;
        std::optional<std::uint16_t> queryPayload;
        bool dnssecOK;
        bool fitted;
        Bytes expected;  // what the reply holds afterwards
    };
    // A lone OPT record at the end can be dropped, added or given the query's payload size, as
    // when 1232 becomes 1400. The other layouts are refused: an OPT that isn't last, a second OPT,
    // an extended code, a signature that an added record would follow, or bytes that don't match
    // the counts.
    const std::vector<Case> cases = {
        {"OPT dropped for a plain query", reply({opt}), std::nullopt, false, true, reply({})},
        {"no OPT stays without", reply({}), std::nullopt, false, true, reply({})},
        {"the query's payload size replaces the stored one", reply({opt}, 1232), 1400, false, true,
         reply({opt}, 1400)},
        {"an OPT record added for an EDNS query", reply({}), 4096, false, true, reply({opt}, 4096)},
        {"the added OPT record echoes the DO bit", reply({}), 1232, true, true, reply({opt}, 1232, true)},
        {"OPT before another record", reply({optThenGlue}), std::nullopt, false, false, reply({optThenGlue})},
        {"an extended response code", reply({optWithExtendedCode}), std::nullopt, false, false,
         reply({optWithExtendedCode})},
        {"two OPT records", reply({opt, opt}), 1232, false, false, reply({opt, opt})},
        {"a signature must stay last", reply({tsig}), 1232, false, false, reply({tsig})},
        {"bytes after the records", reply({trailingByte}), std::nullopt, false, false, reply({trailingByte})},
        {"a record cut short", reply({cutRecord}), 1232, false, false, reply({cutRecord})},
        {"shorter than a header", Bytes{1, 2, 3}, std::nullopt, false, false, Bytes{1, 2, 3}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        // Works on a copy because the case is const and the call changes its argument.
        Bytes bytes = entry.stored;
        EXPECT_EQ(DNSReplyEDNS::fitToQuery(bytes, entry.queryPayload, entry.dnssecOK), entry.fitted);
        // Compared for refused replies too, so an edit begun before the refusal would be noticed.
        EXPECT_EQ(hexFromBytes(bytes), hexFromBytes(entry.expected));
    }
}

}  // namespace
