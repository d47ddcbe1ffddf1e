/*
 * Tests the reading of a DNS query's header, question and EDNS data straight from wire bytes.
 * Messages are assembled by hand, including ones no ordinary encoder would produce, and
 * DNSQueryView::read either yields a view whose accessors are compared or yields nothing. Where
 * DNSWireCodec can parse the whole message too, the two must agree on the header and on where the
 * question section ends. A second test separates the three forms of the name, which differ at edge
 * dots and spaces.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/wire/DNSQueryView.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A name of `labels` labels of 63 bytes.
std::string longName(int labels) {
    // Three labels give 3 * 63 + 2 = 191 characters; a dot and 61 more make 253, which is 3 * 64 +
    // 62 + 1 = 255 bytes on the wire, the DNS limit. Five labels take 5 * 64 + 1 = 321 bytes and
    // must be refused.
    std::string name;
    for (int i = 0; i < labels; ++i)
        name += (i ? "." : "") + std::string(63, 'a');
    return name;
}

TEST(DNSQueryView, ReadsHeaderQuestionAndEDNSOnly) {
    // The defaults describe a plain type A query with one question and no EDNS, so a case spells
    // out the names and then goes no further than the last field that differs.
    struct Expected {
        std::string name;
        std::string normalizedName;
        std::string cacheName;
        std::uint16_t qType = 1;
        std::optional<std::uint16_t> payload;
        bool dnssecOK = false;
        bool checkingDisabled = false;
        std::size_t questionCount = 1;
    };
    struct Case {
        const char* label;
        Bytes query;
        std::optional<Expected> expected;  // nothing: the query cannot be read
    };
    // An OPT record reuses the fixed record fields: the name is the root, the class holds the
    // sender's UDP payload size, and the TTL holds flags, of which 0x8000 is the DO bit. The final
    // zero is the data length.
    const auto opt = [](DNSTestMessage& message, std::uint16_t payload, std::uint32_t ttl) {
        message.name("").u16(41).u16(payload).u32(ttl).u16(0);
    };
    DNSTestMessage withDO;
    // 0x0110 combines recursion desired (0x0100) with checking disabled (0x0010). The mixed-case
    // name must come out in lower case.
    withDO.header(1, 0x0110, 1, 0, 0, 1).question("Example.TEST", 28);
    opt(withDO, 1232, 0x8000);
    // The OPT record after an answer and an authority record; records before it are
    // stepped over whatever their data.
    DNSTestMessage afterRecords;
    // The counts promise one answer, one authority and two additional records. The first
    // additional is an empty TXT record, so the reader can't assume that OPT comes first in its
    // section.
    afterRecords.header(1, 0x0100, 1, 1, 1, 2).question("a.test", 1);
    afterRecords.pointer(12).recordFixed(16, 1, 0, 3).bytes({2, 'h', 'i'});
    afterRecords.name("x.test").recordFixed(1, 1, 0, 4).bytes({1, 2, 3, 4});
    afterRecords.name("").recordFixed(16, 1, 0, 0);
    opt(afterRecords, 4096, 0);
    DNSTestMessage garbageAfter;
    // The header announces four records, but what follows is a compression pointer to offset 255
    // in a 27-byte message, then a stray byte. The question has already been read, so the query is
    // still accepted, just without EDNS data.
    garbageAfter.header(1, 0x0100, 1, 3, 0, 1).question("a.test", 1).bytes({0xC0, 0xFF, 0x3F});
    DNSTestMessage twoQuestions;
    // Name and type come from the first question, yet the second must be readable too: the case
    // further down that breaks off inside its second question gives nothing.
    twoQuestions.header(1, 0x0100, 2).question("first.test", 1).question("second.test", 16);
    DNSTestMessage edgeDots;
    // The first label is the four bytes "a.b.", so joining it to "test" puts two dots in a row.
    // Dots inside the name are kept in all three forms; stripping concerns the ends.
    edgeDots.header(1, 0x0100, 1).u8(4).text("a.b.").u8(4).text("test").u8(0).u16(1).u16(1);

    const std::vector<Case> cases = {
        {"plain", DNSTestMessage().header(1, 0x0100, 1).question("a.test", 1), Expected{"a.test", "a.test", "a.test"}},
        {"upper case, DO and CD bits", withDO,
         Expected{"example.test", "example.test", "example.test", 28, 1232, true, true}},
        {"OPT after other records", afterRecords, Expected{"a.test", "a.test", "a.test", 1, 4096}},
        {"unreadable records after the question", garbageAfter, Expected{"a.test", "a.test", "a.test"}},
        {"two questions", twoQuestions, Expected{"first.test", "first.test", "first.test", 1, {}, false, false, 2}},
        {"dots inside a label", edgeDots, Expected{"a.b..test", "a.b..test", "a.b..test"}},
        {"a name of 253 characters", DNSTestMessage().header(1, 0x0100, 1).question(longName(3) + "." + std::string(61, 'b'), 1),
         Expected{longName(3) + "." + std::string(61, 'b'), longName(3) + "." + std::string(61, 'b'),
                  longName(3) + "." + std::string(61, 'b')}},
        {"no question", DNSTestMessage().header(1, 0x0100, 0), Expected{"", "", "", 0, {}, false, false, 0}},
        {"a name over 255 bytes", DNSTestMessage().header(1, 0x0100, 1).question(longName(5), 1), std::nullopt},
        {"question cut short", DNSTestMessage().header(1, 0x0100, 1).name("a.test").u16(1), std::nullopt},
        {"second question unreadable", DNSTestMessage().header(1, 0x0100, 2).question("a.test", 1).u8(63),
         std::nullopt},
        {"shorter than a header", Bytes{0, 1, 1}, std::nullopt},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.label);
        const auto view = DNSQueryView::read(entry.query);
        // Stops on a mismatch, so once the view is known to exist, the expected value can be
        // dereferenced as well.
        ASSERT_EQ(view.has_value(), entry.expected.has_value());
        if (!view)
            continue;
        const Expected& expected = *entry.expected;
        EXPECT_EQ(view->name(), expected.name);
        EXPECT_EQ(view->normalizedName(), expected.normalizedName);
        EXPECT_EQ(view->cacheName(), expected.cacheName);
        EXPECT_EQ(view->questionCount(), expected.questionCount);
        EXPECT_EQ(view->qTypeRaw(), expected.qType);
        EXPECT_EQ(view->ednsPayloadSize(), expected.payload);
        EXPECT_EQ(view->dnssecOK(), expected.dnssecOK);
        EXPECT_EQ(view->checkingDisabled(), expected.checkingDisabled);
        // The question offsets agree with a whole-message parse wherever one succeeds.
        try {
            // The full parser is stricter about the records after the question. A message it
            // rejects, such as the one with garbage there, has nothing to compare and its
            // exception is ignored.
            const DNSPacket packet = DNSWireCodec::parse(entry.query);
            EXPECT_EQ(view->questionSectionEnd(), packet.questionSectionEndOffset);
            EXPECT_EQ(view->header(), packet.header);
        } catch (const DNSWireError&) {
        }
    }
}

TEST(DNSQueryView, NormalisesEdgeDotsAndSpaceForTheRulesButNotForTheCache) {
    // A label " Ads" and a trailing label holding a dot: the rule engines compare the
    // normalised name, the cache keys the name as decoded, dots stripped.
    DNSTestMessage message;
    // The dot is the first byte of the label itself, not a separator. name() keeps it, while the
    // other two forms strip it and agree on "ads.test".
    message.header(1, 0x0100, 1).u8(4).text(".Ads").u8(4).text("Test").u8(0).u16(1).u16(1);
    const auto view = DNSQueryView::read(message);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->name(), ".ads.test");
    EXPECT_EQ(view->normalizedName(), "ads.test");
    EXPECT_EQ(view->cacheName(), "ads.test");

    DNSTestMessage spaced;
    // Here the forms part: the rules see "ads.test", but the cache key keeps the space, so this
    // query doesn't share a cache entry with the real ads.test.
    spaced.header(1, 0x0100, 1).u8(4).text(" ads").u8(4).text("test").u8(0).u16(1).u16(1);
    const auto spacedView = DNSQueryView::read(spaced);
    ASSERT_TRUE(spacedView);
    EXPECT_EQ(spacedView->name(), " ads.test");
    EXPECT_EQ(spacedView->normalizedName(), "ads.test");
    EXPECT_EQ(spacedView->cacheName(), " ads.test");
}

}  // namespace
