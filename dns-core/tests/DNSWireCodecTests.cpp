/*
 * Pins the DNS wire codec to exact bytes, offsets and errors. Input messages are mostly laid out
 * by hand through DNSTestMessage, so the parser is not merely tested against the codec's own
 * writer; the helpers at the top build the oversized, looping and cut-off ones. The parse tests
 * come first, followed by names, queries, replies, TTL choice, transaction IDs and address text.
 * Failure cases compare whole DNSWireError values, including the offset or length they carry. The
 * tests share no state, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dns-core/rules/SinkholeMode.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns the error that parse throws. When parse succeeds, the failure is recorded and a
// placeholder error is returned so that the caller's loop can go on to its next case. Other
// exception types are not caught here.
DNSWireError parseError(const Bytes& message) {
    try {
        DNSWireCodec::parse(message);
    } catch (const DNSWireError& error) {
        return error;
    }
    ADD_FAILURE() << "parse succeeded";
    return DNSWireError::missingQuestion();
}

// A query for one name; the test's own layout, not the codec's.
Bytes query(std::string_view name, std::uint16_t type, std::uint16_t flags = 0x0100,
            std::uint16_t id = 0xBEEF) {
    // The builder converts itself to Bytes on return. The default id is the "beef" and the default
    // flags, RD alone, are the reason for the RD bit in the expected replies below.
    return DNSTestMessage().header(id, flags, 1).question(name, type);
}

// A question name made of pointers, each to the next, the last to the name "a"; the
// question's type and class are read from the bytes after the first pointer.
Bytes pointerChain(std::size_t pointers) {
    DNSTestMessage message;
    message.header(1, 0, 1);
    // Pointer k sits at 10 + 2k and points at 12 + 2k, right behind itself, so the last one lands
    // on the name. With 65 pointers the name starts at 12 + 2 * 65 = 142.
    for (std::size_t k = 1; k <= pointers; ++k)
        message.pointer(static_cast<std::uint16_t>(12 + 2 * k));
    return message.name("a");
}

// A name of 63-byte labels (the last one shorter) whose wire form takes length bytes.
std::string nameOfWireLength(std::size_t length) {
    // Each round spends one length byte plus up to 63 letters. For 256 bytes, 255 remain after the
    // root: three labels take 64 each and the last takes 63, a length byte and 62 letters. The
    // length must not leave a single byte for the last label, since a label needs at least two.
    std::string name;
    std::size_t left = length - 1;  // the root's 0
    while (left > 0) {
        const std::size_t label = std::min<std::size_t>(63, left - 1);
        // The letter follows from the length so far, so neighbouring labels differ: a, then 63 %
        // 26 = 11 gives l. It stays lower case, so the parsed name can be compared unchanged.
        name += (name.empty() ? "" : ".") + std::string(label, static_cast<char>('a' + name.size() % 26));
        left -= label + 1;
    }
    return name;
}

// 65,525 bytes: a question for one 8 KB name (128 labels of 63 bytes) and 4,094 CNAME
// records owned by that name through a pointer, each pointing at it again.
Bytes hostileLongNameMessage() {
    // The name is 128 * 64 + 1 bytes long, and with header, type and class the records start at
    // 8209. Each record takes 14 bytes: two for the owner pointer, ten fixed and two of data. 8209
    // + 4094 * 14 = 65525. Expanding the name anew for each pointer would cost 8 KB per use, so
    // the length limit has to stop it at the first name.
    DNSTestMessage message;
    message.header(1, 0x8180, 1, 4094);
    for (int i = 0; i < 128; ++i)
        message.u8(63).text(std::string(63, 'a'));
    message.u8(0).u16(5).u16(1);
    for (int i = 0; i < 4094; ++i)
        message.pointer(12).recordFixed(5, 1, 60, 2).pointer(12);
    return message.wire();
}

// A reply to "a.b" A whose answer section starts with an owner name pointing at the
// question's name; the cases cut what follows short.
DNSTestMessage firstAnswerOwner(std::uint16_t answerCount) {
    DNSTestMessage message;
    // The question takes bytes 12 to 20 and the owner pointer 21 and 22, so whatever a case adds
    // starts at offset 23.
    message.header(1, 0x8180, 1, answerCount).question("a.b", 1).pointer(12);
    return message;
}

TEST(DNSWireCodecParse, MalformedMessagesFailWithTheirError) {
    struct Case {
        const char* label;
        // A function, so that a message is built inside the loop, under the trace that names its
        // case.
        std::function<Bytes()> message;
        DNSWireError expected;
    };
    // The number in an error is an offset into the message, a pointer target or the length byte
    // itself, depending on its kind. Offsets start at 12, right after the header, so a lone
    // pointer to 12 points at itself and a label that runs off the end is reported at 12, where
    // its length byte stands.
    const std::vector<Case> cases = {
        {"11 bytes", [] { return Bytes(11, 0); }, DNSWireError::packetTooShort(11)},
        {"empty", [] { return Bytes(); }, DNSWireError::packetTooShort(0)},
        {"pointer to itself", [] { return DNSTestMessage().header(1, 0, 1).pointer(12).wire(); },
         DNSWireError::compressionLoopDetected(12)},
        {"two pointers to each other",
         [] { return DNSTestMessage().header(1, 0, 1).pointer(14).pointer(12).wire(); },
         DNSWireError::compressionLoopDetected(14)},
        {"pointer to 500 in 100 bytes",
         [] { return DNSTestMessage().header(1, 0, 1).pointer(500).zeros(86).wire(); },
         DNSWireError::compressionPointerOutOfBounds(500)},
        {"pointer byte as last byte", [] { return DNSTestMessage().header(1, 0, 1).u8(0xC0).wire(); },
         DNSWireError::compressionPointerOutOfBounds(12)},
        {"length byte 0x45", [] { return DNSTestMessage().header(1, 0, 1).u8(0x45).zeros(80).wire(); },
         DNSWireError::invalidLabelLength(69)},
        {"length byte 0x80", [] { return DNSTestMessage().header(1, 0, 1).u8(0x80).zeros(4).wire(); },
         DNSWireError::invalidLabelLength(128)},
        {"label past the end", [] { return DNSTestMessage().header(1, 0, 1).u8(5).text("abc").wire(); },
         DNSWireError::labelOutOfBounds(12)},
        {"question count without question", [] { return DNSTestMessage().header(1, 0, 1).wire(); },
         DNSWireError::labelOutOfBounds(12)},
        {"name without its end", [] { return DNSTestMessage().header(1, 0, 1).u8(1).text("a").wire(); },
         DNSWireError::labelOutOfBounds(14)},
        {"question with 3 bytes after the name",
         [] { return DNSTestMessage().header(1, 0, 1).name("a.b").u16(1).u8(0).wire(); },
         DNSWireError::truncatedQuestion()},
        {"answer count 2 with one answer",
         [] {
             // The one complete record ends at 23 + 10 + 4 = 37, where the second owner name is
             // looked for. Missing answers are an error, while missing authority or additional
             // records are tolerated, as HeaderIsTakenAsDeclared shows.
             return firstAnswerOwner(2).recordFixed(1, 1, 60, 4).bytes({1, 2, 3, 4}).wire();
         },
         DNSWireError::labelOutOfBounds(37)},
        {"record fixed part cut short", [] { return firstAnswerOwner(1).u16(1).u16(1).wire(); },
         DNSWireError::truncatedResourceRecord()},
        {"record data cut short",
         [] {
             // The fixed part announces 4 data bytes but only 3 follow.
             return firstAnswerOwner(1).recordFixed(1, 1, 60, 4).bytes({1, 2, 3}).wire();
         },
         DNSWireError::truncatedResourceRecord()},
        {"additional that starts before the end and is cut short",
         [] {
             // The first additional record has its root owner and its type and then ends. A
             // section may stop between two records, but not inside one.
             return DNSTestMessage().header(1, 0x8180, 1, 0, 0, 2).question("a.b", 1).name("").u16(41).wire();
         },
         DNSWireError::truncatedResourceRecord()},
        {"bad name inside an authority record",
         [] { return DNSTestMessage().header(1, 0x8180, 1, 0, 1).question("a.b", 1).u8(0x7F).wire(); },
         DNSWireError::invalidLabelLength(0x7F)},
        // 128 one-byte labels and the root take 257 bytes: the 128th label is one too many.
        {"128 labels",
         [] {
             // The first 127 labels take 254 bytes and would fit with the root's 0, giving 255.
             // The error names the offset of the next label, 12 + 254 = 266.
             DNSTestMessage message;
             message.header(1, 0, 1);
             for (int i = 0; i < 128; ++i)
                 message.u8(1).text("x");
             return message.u8(0).u16(1).u16(1).wire();
         },
         DNSWireError::nameTooLong(12 + 127 * 2)},
        {"256-byte question name",
         [] { return DNSTestMessage().header(1, 0, 1).question(nameOfWireLength(256), 1).wire(); },
         DNSWireError::nameTooLong(12 + 3 * 64)},
        // The pointed-to name is short enough alone; the label before the pointer makes it too long.
        {"name too long only through its pointer",
         [] {
             // The name at 12 takes 250 bytes, and the label "abcde" adds 6, which makes 256. The
             // limit therefore has to count across the jump. The error points at the fourth label
             // of the question's name, 12 + 3 * 64 = 204, where the total no longer fits.
             DNSTestMessage message;
             message.header(1, 0x8180, 1, 1).question(nameOfWireLength(250), 1);
             return message.u8(5).text("abcde").pointer(12).recordFixed(1, 1, 60, 4).bytes({1, 2, 3, 4}).wire();
         },
         DNSWireError::nameTooLong(12 + 3 * 64)},
        {"8 KB name of 128 labels of 63 bytes, with 4,094 records pointing at it",
         [] { return hostileLongNameMessage(); }, DNSWireError::nameTooLong(12 + 3 * 64)},
        {"65 pointers", [] { return pointerChain(65); }, DNSWireError::compressionLoopDetected(142)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const auto error = parseError(testCase.message());
        // The whole error is compared, so a right kind with a wrong offset fails as well.
        EXPECT_EQ(error, testCase.expected) << error.description();
    }
}

TEST(DNSWireCodecParse, BoundaryMessagesParse) {
    // Twelve zero bytes are a complete header with all counts at 0: no error, just no questions,
    // and primaryQuestion gives null.
    const auto empty = DNSWireCodec::parse(Bytes(12, 0));
    EXPECT_TRUE(empty.questions.empty());
    EXPECT_EQ(empty.primaryQuestion(), nullptr);
    EXPECT_EQ(empty.questionSectionEndOffset, 12u);

    // The 64th pointer is the last one allowed; the chain ends at the name "a".
    const auto chain = DNSWireCodec::parse(pointerChain(64));
    ASSERT_EQ(chain.questions.size(), 1u);
    EXPECT_EQ(chain.questions[0].name, "a");
    // The name ends for its reader after the first pointer: 12 + 2, then 2 bytes of type and 2 of
    // class make 18. Those four bytes are really the second and third pointers, whose values don't
    // matter here.
    EXPECT_EQ(chain.questionSectionEndOffset, 18u);

    // 255 bytes in wire form: the longest name there is, in long labels and in short ones.
    const std::string longest = nameOfWireLength(255);
    EXPECT_EQ(DNSWireCodec::parse(DNSTestMessage().header(1, 0, 1).question(longest, 1)).questions.at(0).name,
              longest);
    DNSTestMessage manyLabels;
    manyLabels.header(1, 0, 1);
    std::string expectedName;
    // 127 labels of two bytes and the root's 0 make 255, the same limit reached with as many
    // labels as possible. The capital X also has to come back in lower case.
    for (int i = 0; i < 127; ++i) {
        manyLabels.u8(1).text("X");
        expectedName += i == 0 ? "x" : ".x";
    }
    manyLabels.u8(0).u16(1).u16(1);
    EXPECT_EQ(DNSWireCodec::parse(manyLabels).questions.at(0).name, expectedName);
}

TEST(DNSWireCodecParse, TypicalReplyReadsEveryField) {
    // The question's name starts at 12 with "WWW", so offset 16 is the "Example" label and a
    // pointer there means example.com. The CNAME data is 6 bytes, the label "CDN" plus a pointer;
    // the SOA data is 24, two pointers and five 32-bit numbers.
    const Bytes reply = DNSTestMessage()
                            .header(0x1234, 0x81A0, 1, 2, 1, 1)
                            .question("WWW.Example.COM", 1)
                            .pointer(12)
                            .recordFixed(5, 1, 300, 6)
                            .u8(3)
                            .text("CDN")
                            .pointer(16)
                            .name("cdn.example.com")
                            .recordFixed(1, 1, 20, 4)
                            .bytes({192, 0, 2, 1})
                            .pointer(16)
                            .recordFixed(6, 1, 900, 24)
                            .pointer(16)
                            .pointer(16)
                            .u32(7)
                            .u32(3600)
                            .u32(600)
                            .u32(86400)
                            .u32(60)
                            .name("")
                            .recordFixed(41, 1232, 0x8000, 0)
                            .bytes({0xDE, 0xAD});  // trailing bytes are ignored
    const auto packet = DNSWireCodec::parse(reply);
    // 0x81A0 is response 0x8000, RD 0x0100, RA 0x0080 and AD 0x0020, which the flag checks below
    // take apart one by one.
    EXPECT_EQ(packet.header, (DNSHeader{0x1234, 0x81A0, 1, 2, 1, 1}));
    EXPECT_TRUE(packet.header.isResponse());
    EXPECT_TRUE(packet.header.recursionDesired());
    EXPECT_TRUE(packet.header.recursionAvailable());
    EXPECT_TRUE(packet.header.isAuthenticatedData());
    EXPECT_FALSE(packet.header.isAuthoritative());
    EXPECT_FALSE(packet.header.isTruncated());
    EXPECT_EQ(packet.header.responseCode(), DNSResponseCode::noError);

    ASSERT_EQ(packet.questions.size(), 1u);
    EXPECT_EQ(packet.questions[0], (DNSQuestion{"www.example.com", 1, 1}));
    // The header, 17 bytes of name (4 + 8 + 4 + 1) and 4 bytes of type and class.
    EXPECT_EQ(packet.questionSectionEndOffset, 12u + 17 + 4);
    EXPECT_EQ(packet.primaryQuestion(), &packet.questions[0]);

    // The rdata stays as it stood in the message, with capitals and the pointer C0 10, while
    // formattedValue holds the expanded, lower-case name. The raw bytes alone therefore can't be
    // moved into another message.
    const std::vector<DNSResourceRecord> answers = {
        {"www.example.com", 5, 1, 300, {3, 'C', 'D', 'N', 0xC0, 16}, "cdn.example.com"},
        {"cdn.example.com", 1, 1, 20, {192, 0, 2, 1}, "192.0.2.1"},
    };
    EXPECT_EQ(packet.answers, answers);
    ASSERT_EQ(packet.authorities.size(), 1u);
    EXPECT_EQ(packet.authorities[0].formattedValue, "example.com example.com 7 3600 600 86400 60");
    ASSERT_EQ(packet.additionals.size(), 1u);
    // An OPT record reuses its fields: the class holds the payload size 1232 and the TTL the DO
    // bit 0x8000. Empty data is shown as "0x".
    EXPECT_EQ(packet.additionals[0], (DNSResourceRecord{"", 41, 1232, 0x8000, {}, "0x"}));
}

TEST(DNSWireCodecParse, HeaderIsTakenAsDeclared) {
    // RCODE 9 has no case: it reads as SERVFAIL, the raw value stays.
    const auto packet = DNSWireCodec::parse(DNSTestMessage().header(7, 0x7E09, 0).wire());
    EXPECT_EQ(packet.header.rawRCode(), 9);
    EXPECT_EQ(packet.header.responseCode(), DNSResponseCode::servFail);
    EXPECT_EQ(packet.header.opcode(), 15);
    EXPECT_TRUE(packet.header.isAuthoritative());
    EXPECT_TRUE(packet.header.isTruncated());
    EXPECT_FALSE(packet.header.isResponse());

    // Authority and additional sections stop where the message ends; declared counts stay.
    const auto shortSections = DNSWireCodec::parse(DNSTestMessage()
                                                       .header(7, 0x8180, 1, 0, 3, 2)
                                                       .question("a.b", 1)
                                                       .name("b")
                                                       .recordFixed(2, 1, 5, 3)
                                                       .name("a")
                                                       .wire());
    EXPECT_EQ(shortSections.authorities.size(), 1u);
    EXPECT_TRUE(shortSections.additionals.empty());
    EXPECT_EQ(shortSections.header.nsCount, 3);

    const auto oneOfTwoAdditionals = DNSWireCodec::parse(DNSTestMessage()
                                                             .header(7, 0x8180, 1, 0, 0, 2)
                                                             .question("a.b", 1)
                                                             .name("")
                                                             .recordFixed(41, 512, 0, 0)
                                                             .wire());
    EXPECT_EQ(oneOfTwoAdditionals.additionals.size(), 1u);

    // Type 99 has no DNSRecordType case, so its name falls back to the number and recordType is
    // empty, while 65 is known as HTTPS.
    const auto typeNames =
        DNSWireCodec::parse(DNSTestMessage().header(7, 0, 2).question("a", 99).question("", 65).wire());
    EXPECT_EQ(typeNames.questions[0].typeName(), "TYPE99");
    EXPECT_FALSE(typeNames.questions[0].recordType().has_value());
    EXPECT_EQ(typeNames.questions[1].typeName(), "HTTPS");
    EXPECT_EQ(typeNames.questions[1].name, "");
}

TEST(DNSWireCodecParse, NamesDecodeToLowerCaseText) {
    struct Case {
        const char* label;
        Bytes labels;  // the name's wire bytes at offset 12
        std::string expected;
        // The pointer case needs a target behind the question: its name takes 12 to 16 and the
        // type and class 17 to 20, so these bytes start at 21.
        Bytes after = {};  // bytes after the question, for pointer targets
    };
    // Labels are decoded one at a time, so a sequence split between two labels gives a replacement
    // character in each. Some expected strings are split in two because C++ would otherwise read a
    // following "a" or "b" as part of the hex escape.
    const std::vector<Case> cases = {
        {"root", {0}, ""},
        {"mixed case", {3, 'W', 'w', 'W', 2, 'I', 'o', 0}, "www.io"},
        {"dot and space inside a label are kept", {3, 'a', '.', ' ', 1, 'B', 0}, "a. .b"},
        {"UTF-8 label folds with the Unicode mapping",
         {4, 0xC3, 0x87, 'A', 'Y', 0},
         "\xC3\xA7"
         "ay"},
        {"Unicode mapping across a pointer",
         {2, 0xC3, 0x96, 0xC0, 21},
         "\xC3\xB6.\xC3\xA7"
         "ay",
         {4, 0xC3, 0x87, 'A', 'Y', 0}},
        {"invalid UTF-8 becomes U+FFFD",
         {3, 'a', 0xFF, 'b', 0},
         "a\xEF\xBF\xBD"
         "b"},
        {"truncated sequence is one U+FFFD",
         {3, 0xE2, 0x82, 'Z', 0},
         "\xEF\xBF\xBD"
         "z"},
        {"sequence split between labels", {1, 0xC3, 1, 0x87, 0}, "\xEF\xBF\xBD.\xEF\xBF\xBD"},
        {"surrogate bytes", {3, 0xED, 0xA0, 0x80, 0}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const Bytes message =
            DNSTestMessage().header(1, 0, 1).bytes(testCase.labels).u16(1).u16(1).bytes(testCase.after);
        EXPECT_EQ(DNSWireCodec::parse(message).questions.at(0).name, testCase.expected);
    }
}

TEST(DNSWireCodecDecodeDomainName, NextOffsetFollowsTheFirstPointer) {
    // example.com takes 13 bytes from 12, so "www" starts at 25, its pointer at 29, and the last
    // byte, 0xFF, stands at 31.
    const Bytes message =
        DNSTestMessage().header(1, 0, 0).name("example.com").u8(3).text("www").pointer(12).u8(0xFF);
    const auto plain = DNSWireCodec::decodeDomainName(message, 12);
    EXPECT_EQ(plain.name, "example.com");
    EXPECT_EQ(plain.nextOffset, 25u);
    const auto compressed = DNSWireCodec::decodeDomainName(message, 25);
    EXPECT_EQ(compressed.name, "www.example.com");
    // The next offset is the byte behind the pointer, 29 + 2, not the end of the name it leads to;
    // otherwise a reader would continue in the wrong place.
    EXPECT_EQ(compressed.nextOffset, 31u);
    // A start at the very end has no length byte to read. At 31, 0xFF has both top bits set and so
    // begins a pointer, but its second byte is missing.
    EXPECT_THROW(DNSWireCodec::decodeDomainName(message, message.size()), DNSWireError);
    EXPECT_THROW(DNSWireCodec::decodeDomainName(message, 31), DNSWireError);
}

TEST(DNSWireCodecEncodeDomainName, WritesLabelsOrRejectsTheName) {
    const std::string label63(63, 'a');
    // 3 labels of 63 and one of 61: 4 * 1 + 63 * 3 + 61 + 1 = 255 bytes.
    const std::string name255 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    const std::string name256 = label63 + "." + label63 + "." + label63 + "." + std::string(62, 'b');
    struct Case {
        std::string name;
        std::optional<Bytes> expected;  // none: invalidDomainName, unless expectedSize is set
        // If not 0, only the size of the encoding is checked, and expected is ignored.
        std::size_t expectedSize = 0;
    };
    // Surrounding white space and dots at either end are dropped, so text made of nothing else
    // means the root. An empty label between two others is refused, as are labels over 63 bytes
    // and names over 255 bytes in wire form.
    const std::vector<Case> cases = {
        {"  WWW.Example.COM.\n",
         Bytes{3, 'w', 'w', 'w', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0}},
        {"", Bytes{0}},
        {".", Bytes{0}},
        {" \t..\n", Bytes{0}},
        {"..a.b..", Bytes{1, 'a', 1, 'b', 0}},
        {"\xC2\xA0"
         "a\xE3\x80\x80",
         Bytes{1, 'a', 0}},  // Unicode spaces are trimmed too
        {"\xC3\x87"
         "AY",
         Bytes{4, 0xC3, 0xA7, 'a', 'y', 0}},
        {"a..b", std::nullopt},
        {label63 + ".com",
         [&] {
             // Built in code because the length byte 63 must be followed by the 63 letters of
             // label63.
             Bytes bytes{63};
             bytes.insert(bytes.end(), label63.begin(), label63.end());
             bytes.insert(bytes.end(), {3, 'c', 'o', 'm', 0});
             return bytes;
         }()},
        {label63 + "a.com", std::nullopt},
        {name255, std::nullopt, 255},
        {name256, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The size has to be looked at first: the 255-byte case also has no expected bytes and
        // would otherwise fall through to the branch that wants an error.
        if (testCase.expectedSize > 0) {
            EXPECT_EQ(DNSWireCodec::encodeDomainName(testCase.name).size(), testCase.expectedSize);
            continue;
        }
        if (testCase.expected) {
            EXPECT_EQ(DNSWireCodec::encodeDomainName(testCase.name), *testCase.expected);
            continue;
        }
        try {
            DNSWireCodec::encodeDomainName(testCase.name);
            ADD_FAILURE() << "encoded";
        } catch (const DNSWireError& error) {
            // The error carries the name as it was passed in, before trimming.
            EXPECT_EQ(error, DNSWireError::invalidDomainName(testCase.name));
        }
    }
}

TEST(DNSWireCodecBuildQuery, LaysOutHeaderQuestionAndOptionalOPT) {
    const auto withDO = DNSWireCodec::buildQuery(0xABCD, "Example.COM", DNSRecordType::a, 1, true, true);
    // The last line is the OPT record: root name 00, type 0029 (41), class 04d0 (payload 1232),
    // TTL 00008000 with the DO bit, and data length 0. Those 11 bytes with the 12 of the header,
    // 13 of the name and 4 of type and class make 40.
    EXPECT_EQ(hexFromBytes(withDO),
              "abcd"
              "0100"
              "0001"
              "0000"
              "0000"
              "0001"
              "076578616d706c6503636f6d00"
              "0001"
              "0001"
              "00002904d0000080000000");
    EXPECT_EQ(withDO.size(), 40u);

    const auto plain = DNSWireCodec::buildQuery(0x0001, "example.com", DNSRecordType::https, 3, false, false);
    EXPECT_EQ(plain.size(), 29u);
    // Without RD and DNSSEC, the flags and the additional count are 0 and the message ends after
    // the question: type 0041 is 65 and class 0003 the one passed in.
    EXPECT_EQ(hexFromBytes(plain), "000100000001000000000000076578616d706c6503636f6d0000410003");

    const auto parsed = DNSWireCodec::parse(withDO);
    EXPECT_EQ(parsed.questions.at(0), (DNSQuestion{"example.com", 1, 1}));
    EXPECT_EQ(parsed.additionals.at(0), (DNSResourceRecord{"", 41, 1232, 0x8000, {}, "0x"}));

    try {
        DNSWireCodec::buildQuery(1, " bad..name ", DNSRecordType::a, 1, true, false);
        ADD_FAILURE() << "built";
    } catch (const DNSWireError& error) {
        EXPECT_EQ(error, DNSWireError::invalidDomainName(" bad..name "));
    }
}

TEST(DNSWireCodecRewrite, AnswersAddressOfTheQueriedFamily) {
    const Bytes aQuery = query("App.Example", 1);
    const auto rewritten = DNSWireCodec::buildLocalRewriteResponse(aQuery, "  192.0.2.7 \n", 3600);
    // The query holds nothing behind its question, so these are exactly the question's bytes,
    // capitals included; the reply has to repeat them unchanged.
    const Bytes expectedPrefix(aQuery.begin() + 12, aQuery.end());
    // The answer's owner is the pointer c00c, offset 12, where the question's name starts. It is
    // followed by type 1, class 1, TTL 0xe10 = 3600, length 4 and the address.
    EXPECT_EQ(hexFromBytes(rewritten.wire),
              "beef"
              "8580"
              "0001"
              "0001"
              "0000"
              "0000" +
                  hexFromBytes(expectedPrefix) +
                  "c00c"
                  "0001"
                  "0001"
                  "00000e10"
                  "0004"
                  "c0000207");
    EXPECT_EQ(rewritten.answers, std::vector<std::string>{"192.0.2.7"});

    // An IPv6 address can't answer an A question: the reply succeeds with an answer count of 0,
    // and the list of answers is empty as well.
    const auto wrongFamily = DNSWireCodec::buildLocalRewriteResponse(aQuery, "2001:db8::1", 60);
    EXPECT_EQ(hexFromBytes(wrongFamily.wire),
              "beef"
              "8580"
              "0001"
              "0000"
              "0000"
              "0000" +
                  hexFromBytes(expectedPrefix));
    EXPECT_TRUE(wrongFamily.answers.empty());

    // This query has RD clear, so the reply's flags are 0x8480 instead of 0x8580.
    const Bytes aaaaQuery = query("app.example", 28, 0x0000);
    const auto v6 = DNSWireCodec::buildLocalRewriteResponse(aaaaQuery, "2001:DB8:0:0::0:1", 60);
    const auto parsed = DNSWireCodec::parse(v6.wire);
    EXPECT_EQ(parsed.header.flags, 0x8480);
    ASSERT_EQ(parsed.answers.size(), 1u);
    // Both the parsed record and the returned answer list give the address in its shortest form,
    // whatever spelling the rewrite was configured with.
    EXPECT_EQ(parsed.answers[0].formattedValue, "2001:db8::1");
    EXPECT_EQ(parsed.answers[0].name, "app.example");
    EXPECT_EQ(v6.answers, std::vector<std::string>{"2001:db8::1"});

    const auto mx = DNSWireCodec::buildLocalRewriteResponse(query("app.example", 15), "192.0.2.7", 60);
    EXPECT_EQ(DNSWireCodec::parse(mx.wire).header, (DNSHeader{0xBEEF, 0x8580, 1, 0, 0, 0}));
    EXPECT_TRUE(mx.answers.empty());
}

TEST(DNSWireCodecReplies, FlagsKeepOpcodeAndRDOnly) {
    // Opcode 2, RD, TC, AD, CD and RCODE bits set in the query: only opcode and RD survive.
    const Bytes odd = query("a.b", 1, 0x1000 | 0x0100 | 0x0200 | 0x0020 | 0x0010 | 0x0005);
    struct Case {
        const char* label;
        std::uint16_t flags;
    };
    const std::vector<Case> cases = {
        {"rewrite",
         DNSWireCodec::parse(DNSWireCodec::buildLocalRewriteResponse(odd, "10.0.0.1", 1).wire).header.flags},
        {"zero IP",
         DNSWireCodec::parse(DNSWireCodec::buildSinkholeResponse(odd, SinkholeMode::zeroIP, 1)).header.flags},
        {"nxdomain", DNSWireCodec::parse(DNSWireCodec::buildSinkholeResponse(odd, SinkholeMode::nxdomain, 1))
                         .header.flags},
        {"refused",
         DNSWireCodec::parse(*DNSWireCodec::buildErrorResponse(odd, DNSResponseCode::refused)).header.flags},
    };
    // Response 0x8000, opcode 0x1000, RD 0x0100 and RA 0x0080 make 0x9180. A rewrite adds AA
    // 0x0400, NXDOMAIN adds 3 and REFUSED adds 5. The order must match cases, as the two lists are
    // paired by index.
    const std::vector<std::uint16_t> expected = {0x9580, 0x9180, 0x9183, 0x9185};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(cases[i].flags, expected[i]);
    }
}

TEST(DNSWireCodecSinkhole, AnswersByModeAndType) {
    const auto nx = DNSWireCodec::buildSinkholeResponse(query("Ads.Example", 1), SinkholeMode::nxdomain, 60);
    const auto nxPacket = DNSWireCodec::parse(nx);
    EXPECT_EQ(nxPacket.header, (DNSHeader{0xBEEF, 0x8183, 1, 0, 0, 0}));
    // Header, name and the type and class fields: nothing follows the question in an NXDOMAIN
    // reply.
    EXPECT_EQ(nx.size(), 12u + 13 + 4);
    EXPECT_EQ(std::string(nx.begin() + 13, nx.begin() + 16),
              "Ads");  // question bytes as the client sent them

    struct Case {
        std::uint16_t qType;
        std::vector<DNSResourceRecord> answers;
    };
    // A gets four zero bytes and AAAA sixteen. MX and HTTPS have no address to set to zero, so
    // they get a success without answers.
    const std::vector<Case> cases = {
        {1, {{"ads.example", 1, 1, 60, Bytes(4, 0), "0.0.0.0"}}},
        {28, {{"ads.example", 28, 1, 60, Bytes(16, 0), "::"}}},
        {15, {}},
        {65, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.qType);
        const auto reply = DNSWireCodec::buildSinkholeResponse(query("ads.example", testCase.qType),
                                                               SinkholeMode::zeroIP, 60);
        const auto packet = DNSWireCodec::parse(reply);
        EXPECT_EQ(packet.header.flags, 0x8180);
        EXPECT_EQ(packet.header.anCount, testCase.answers.size());
        EXPECT_EQ(packet.answers, testCase.answers);
    }
}

TEST(DNSWireCodecReplies, QueriesWithoutUsableQuestionAreRefused) {
    const Bytes noQuestion = DNSTestMessage().header(5, 0x0100, 0);
    // One byte less cuts the question's class in half.
    Bytes truncated = query("a.b", 1);
    truncated.pop_back();
    EXPECT_THROW(DNSWireCodec::buildSinkholeResponse(noQuestion, SinkholeMode::zeroIP, 60), DNSWireError);
    try {
        DNSWireCodec::buildLocalRewriteResponse(noQuestion, "10.0.0.1", 60);
        ADD_FAILURE() << "built";
    } catch (const DNSWireError& error) {
        EXPECT_EQ(error, DNSWireError::missingQuestion());
    }
    try {
        DNSWireCodec::buildSinkholeResponse(truncated, SinkholeMode::nxdomain, 60);
        ADD_FAILURE() << "built";
    } catch (const DNSWireError& error) {
        EXPECT_EQ(error, DNSWireError::truncatedQuestion());
    }
    // A query whose additional section is malformed is rejected like parse rejects it.
    const Bytes badAdditional =
        DNSTestMessage().header(5, 0x0100, 1, 0, 0, 1).question("a.b", 1).name("").u16(41);
    EXPECT_THROW(DNSWireCodec::buildLocalRewriteResponse(badAdditional, "10.0.0.1", 60), DNSWireError);
    // Where the other builders throw, buildErrorResponse returns an empty optional, so its callers
    // have to check the result before they use it.
    EXPECT_FALSE(DNSWireCodec::buildErrorResponse(truncated, DNSResponseCode::servFail));
    EXPECT_FALSE(DNSWireCodec::buildErrorResponse(noQuestion, DNSResponseCode::servFail));
    EXPECT_FALSE(DNSWireCodec::buildErrorResponse(badAdditional, DNSResponseCode::servFail));
}

TEST(DNSWireCodecReplies, SeveralQuestions) {
    const Bytes twoQuestions =
        DNSTestMessage().header(9, 0x0100, 2).question("first.example", 1).question("second.example", 28);
    // Answers carry only the first question, so that QDCOUNT 1 matches what follows.
    for (const auto& reply :
         {DNSWireCodec::buildLocalRewriteResponse(twoQuestions, "10.1.2.3", 30).wire,
          DNSWireCodec::buildSinkholeResponse(twoQuestions, SinkholeMode::zeroIP, 30),
          DNSWireCodec::buildSinkholeResponse(twoQuestions, SinkholeMode::nxdomain, 30)}) {
        const auto packet = DNSWireCodec::parse(reply);
        ASSERT_EQ(packet.questions.size(), 1u);
        EXPECT_EQ(packet.questions[0], (DNSQuestion{"first.example", 1, 1}));
        for (const auto& answer : packet.answers)
            EXPECT_EQ(answer.name, "first.example");
        // An answer takes 16 bytes: a 2-byte pointer, 10 fixed and 4 of address. The sum leaves no
        // room for leftover bytes of the second question.
        EXPECT_EQ(reply.size(), packet.questionSectionEndOffset + 16 * packet.answers.size());
    }
    // The error reply carries the whole question section with its count.
    const auto error = DNSWireCodec::buildErrorResponse(twoQuestions, DNSResponseCode::servFail);
    ASSERT_TRUE(error);
    // Only the two flag bytes change: 0x0100 becomes 0x8182, a response with RD and RA set and
    // code 2. The id, the count of 2 and both questions stay as sent.
    Bytes expected = twoQuestions;
    expected[2] = 0x81;
    expected[3] = 0x82;
    EXPECT_EQ(*error, expected);
}

TEST(DNSWireCodecReplies, ErrorReplyAndDroppedOPT) {
    const auto rdQuery = DNSWireCodec::buildQuery(0x4242, "example.com", DNSRecordType::aaaa, 1, true, true);
    const auto servFail = DNSWireCodec::buildErrorResponse(rdQuery, DNSResponseCode::servFail);
    ASSERT_TRUE(servFail);
    // The query ended with an OPT record, but the reply has an additional count of 0 and stops
    // after the question.
    EXPECT_EQ(hexFromBytes(*servFail),
              "4242"
              "8182"
              "0001"
              "0000"
              "0000"
              "0000"
              "076578616d706c6503636f6d00"
              "001c"
              "0001");

    const auto noRD = DNSWireCodec::buildQuery(0x4242, "example.com", DNSRecordType::a, 1, false, false);
    EXPECT_EQ(
        DNSWireCodec::parse(*DNSWireCodec::buildErrorResponse(noRD, DNSResponseCode::servFail)).header.flags,
        0x8082);

    // The query's OPT record is not echoed.
    const auto sinkhole =
        DNSWireCodec::parse(DNSWireCodec::buildSinkholeResponse(rdQuery, SinkholeMode::zeroIP, 60));
    EXPECT_EQ(sinkhole.header.arCount, 0);
    EXPECT_TRUE(sinkhole.additionals.empty());
}

TEST(DNSWireCodecExtractMinTTL, ClampsByAnswerAuthorityOrDefault) {
    // Only type and TTL matter to these cases; the type defaults to 1 (A).
    const auto record = [](std::uint32_t ttl, std::uint16_t type = 1) {
        return DNSResourceRecord{"x", type, 1, ttl, {}, ""};
    };
    // Fills in flags and records but leaves the header's counts at their defaults, so the cases
    // rest on the record lists themselves.
    const auto packet = [](std::uint16_t flags, std::vector<DNSResourceRecord> answers,
                           std::vector<DNSResourceRecord> authorities) {
        DNSPacket result;
        result.header.flags = flags;
        result.answers = std::move(answers);
        result.authorities = std::move(authorities);
        return result;
    };
    struct Case {
        const char* label;
        DNSPacket packet;
        std::uint32_t expected;
    };
    // With answers, their lowest TTL counts and authorities are ignored: 30, 10 and 90 give 10,
    // raised to the floor of 15. NXDOMAIN without answers uses the authority, capped at 300, so
    // 900 gives 300 although a TTL of 1 follows it. Success or SERVFAIL without answers takes the
    // default of 60, even if an authority record is there.
    const std::vector<Case> cases = {
        {"answers 30, 10, 90", packet(0x8180, {record(30), record(10, 5), record(90)}, {}), 15},
        {"answer inside the range", packet(0x8180, {record(120)}, {record(5)}), 120},
        {"answer above the cap", packet(0x8180, {record(7200)}, {}), 3600},
        // A TTL with its top bit set counts as 0 (RFC 2181 section 8), not as the largest.
        {"answer 2^31 - 1", packet(0x8180, {record(0x7FFFFFFF)}, {}), 3600},
        {"answer 2^31", packet(0x8180, {record(0x80000000)}, {}), 15},
        {"answers 2^32 - 1, 300", packet(0x8180, {record(0xFFFFFFFF), record(300)}, {}), 15},
        {"NXDOMAIN with authority 2^31 + 900", packet(0x8183, {}, {record(0x80000384, 6)}), 15},
        {"NXDOMAIN with authority 900", packet(0x8183, {}, {record(900, 6), record(1)}), 300},
        {"NXDOMAIN with authority 100", packet(0x8183, {}, {record(100, 2)}), 100},
        {"NXDOMAIN with authority 1", packet(0x8183, {}, {record(1, 6)}), 15},
        {"NXDOMAIN without authority", packet(0x8183, {}, {}), 60},
        {"NOERROR without answers", packet(0x8180, {}, {record(900, 6)}), 60},
        {"SERVFAIL", packet(0x8182, {}, {}), 60},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // The numbers after the packet are the default, the lowest and the highest TTL.
        EXPECT_EQ(DNSWireCodec::extractMinTTL(testCase.packet, 60, 15, 3600), testCase.expected);
    }
    // A default above the cap is capped; min(max(x, lo), hi) also when lo > hi.
    EXPECT_EQ(DNSWireCodec::extractMinTTL(packet(0x8180, {}, {}), 5000, 15, 3600), 3600u);
    // max(10, 500) is 500 and min(500, 100) is 100: the upper limit wins.
    EXPECT_EQ(DNSWireCodec::extractMinTTL(packet(0x8180, {record(10)}, {}), 60, 500, 100), 100u);
    // The default 60 is raised to 400, then the NXDOMAIN cap brings it down to 300, so that cap
    // applies without an authority record and beats the lower limit.
    EXPECT_EQ(DNSWireCodec::extractMinTTL(packet(0x8183, {}, {}), 60, 400, 3600), 300u);
}

TEST(DNSWireCodecPatchTransactionID, ReplacesTheFirstTwoBytes) {
    // Input with fewer than two bytes has no complete id and comes back unchanged instead of being
    // extended.
    EXPECT_EQ(DNSWireCodec::patchTransactionID(Bytes{0x12}, 0xFFFF), Bytes{0x12});
    EXPECT_EQ(DNSWireCodec::patchTransactionID(Bytes{}, 0xFFFF), Bytes{});
    // The high byte goes first, and the bytes after the id are kept.
    EXPECT_EQ(DNSWireCodec::patchTransactionID(Bytes{0x00, 0x00, 0x81}, 0xA1B2), (Bytes{0xA1, 0xB2, 0x81}));
}

TEST(DNSWireCodecAddresses, ConvertsAddressText) {
    EXPECT_EQ(DNSWireCodec::parseIPv4Bytes(" \t10.20.30.40\n"),
              (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
    const std::vector<std::string> badIPv4 = {
        "", "1.2.3", "256.1.1.1", "1.2.3.4.5", "::1", "1.2.3.4 x", std::string("1.2.3.4\0", 8)};
    for (const auto& text : badIPv4) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DNSWireCodec::parseIPv4Bytes(text));
    }
    // The leading bytes are U+2003, a Unicode space, which is trimmed like an ordinary one.
    const auto loopback = DNSWireCodec::parseIPv6Bytes("\xE2\x80\x83::1 ");
    ASSERT_TRUE(loopback);
    EXPECT_EQ((*loopback)[15], 1);
    EXPECT_EQ(DNSWireCodec::formatIPv6(*loopback), "::1");
    // An IPv4 address and an address with a zone are refused as well: the result is 16 bytes,
    // which have no room for a zone.
    for (const std::string text : {"", "1.2.3.4", "2001:db8::1::2", "fe80::1%eth0", "gggg::"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DNSWireCodec::parseIPv6Bytes(text));
    }
    EXPECT_EQ(DNSWireCodec::formatIPv6(Bytes(16, 0)), "::");
    // Input that is not 16 bytes long gives "::" instead of an error, so the text alone doesn't
    // tell it from the zero address.
    EXPECT_EQ(DNSWireCodec::formatIPv6(Bytes(4, 1)), "::");
    // The address has two runs of two zero groups; the first is shortened and the second written
    // out, as only one "::" may appear.
    EXPECT_EQ(
        DNSWireCodec::formatIPv6(*DNSWireCodec::parseIPv6Bytes("2001:0DB8:0000:0000:0001:0000:0000:0001")),
        "2001:db8::1:0:0:1");
}

TEST(DNSWireCodecDecodeResourceRecord, ReturnsRecordAndNextOffset) {
    // "mail" starts at 12, so offset 17 is the "example" label that the MX data points at.
    const Bytes message = DNSTestMessage()
                              .header(1, 0x8180, 0, 1)
                              .name("mail.example")
                              .recordFixed(15, 1, 77, 4)
                              .u16(10)
                              .pointer(17);
    const auto [record, next] = DNSWireCodec::decodeResourceRecord(message, 12);
    EXPECT_EQ(record, (DNSResourceRecord{"mail.example", 15, 1, 77, {0, 10, 0xC0, 17}, "10 example"}));
    // 14 bytes of name, 10 fixed and 4 of data lead from 12 to 40, the end of the message. The
    // offset follows the declared data length, not the end of the name that the pointer leads to.
    EXPECT_EQ(next, message.size());
}

}  // namespace
