/*
 * Checks the LZFSE decoder from two sides: streams spelled out by hand with known output, and
 * streams made by a test encoder that must decode back to their input. Small helpers assemble
 * block headers and LZVN payloads, and others patch single header fields of a valid stream to
 * break one rule at a time. Truncated, damaged and corrupted input must end in the decoder's own
 * error type, and the corruption cases also fix which kind of error is reported.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ZembKit/core/Localization/ZembLZFSE.hpp"
#include "ZembKit/core/tests/support/LZFSETestEncoder.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembLZFSETests {

namespace {

using Block = LZFSETestEncoder::Block;
using Kind = ZembLZFSEError::Kind;

// Views the string's bytes as unsigned without copying them, so the decoder reads exactly
// bytes.size() bytes. The limit caps the output size; exceeding it is reported as tooLarge.
std::string decode(const std::string& bytes, std::size_t limit = ZembLZFSE::defaultMaximumOutputSize) {
    return ZembLZFSE::decode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        limit);
}

// Little-endian, as the block headers need it: 9 becomes 09 00 00 00. The list of four characters
// keeps zero bytes, which a C string would cut off.
std::string u32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// Builds one LZVN block: magic, decoded size, payload size, payload. The payload size is always
// computed from the payload, while rawBytes is taken as given, so a test can announce a wrong
// output length on purpose. The caller appends the end marker to the payload and "bvx$" to the
// stream.
std::string lzvn(std::uint32_t rawBytes, const std::string& payload) {
    return "bvxn" + u32(rawBytes) + u32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// The LZVN end marker takes eight bytes, 06 and seven zeros. The length is given because the
// literal alone would stop at the first zero.
const std::string eos("\x06\0\0\0\0\0\0\0", 8);

// A payload that uses every LZVN instruction form once, spelled out byte by byte.
std::string everyLZVNInstruction() {
    // The output adds up to 20 + 5 + 5 + 5 + 18 + 20 + 3 = 76 bytes, the size announced where this
    // payload is used. The order matters: three instructions reuse the distance 21 set by the
    // small-distance one, and the final distance 73 is exactly the output length at that point, so
    // the last match starts at the very first byte.
    std::string p;
    // The second byte is the literal count minus 16, so 04 stands for 20.
    p += "\xe0\x04";  // 20 literals
    p += "ABCDEFGHIJKLMNOPQRST";
    // 48 splits into bits 01 001 000: one literal, a match length of 1 + 3, and the high distance
    // bits zero; 15 hex is the low distance byte, 21. With 21 bytes written after the "x", the
    // match copies "ABCD" from the start.
    p += "\x48\x15x";  // small distance: 1 literal, match 4 at distance 21
    p += "\x0e";       // no operation
    p += "\x86yz";     // previous distance: 2 literals, match 3
    p += "\xf5";       // match 5 at the previous distance
    p += "\xf0\x02";   // match 18 at the previous distance
    // Bits 101 00 100 and 000010 01: the length bits 100 and 01 join to 17, plus 3 gives 20, and
    // the distance is 2. The match is longer than its distance, so it repeats "JK" ten times by
    // reading bytes it has just written.
    p += "\xa4\x09";   // medium distance: match 20 at distance 2
    // The third byte of the medium-distance instruction, the high part of its distance. It is
    // added by count because appending the literal "\0" would add nothing.
    p += std::string(1, '\0');
    p += std::string("\x07\x49\x00", 3);  // large distance: match 3 at distance 73
    return p + eos;
}

struct Fixture {
    std::string name;
    std::string bytes;
    std::string expected;
};

TEST(ZembLZFSE, DecodesHandMadeStreams) {
    // "\xe3" stands apart from "abc" because a, b and c are hex digits and would be read into the
    // escape. In the small-distance fixture, 18 03 means a match of 6 at distance 3, turning "abc"
    // into nine bytes. The last fixture uses the same match with no literals: its block announces
    // 6 bytes, not 9, since the "abc" it copies belongs to the uncompressed block before it.
    const std::vector<Fixture> fixtures = {
        {"empty stream", "bvx$", ""},
        {"uncompressed block", "bvx-" + u32(5) + "hello" + "bvx$", "hello"},
        {"bytes after the end are ignored", "bvx-" + u32(2) + "hi" + "bvx$trailing", "hi"},
        {"LZVN literals and a small-distance match",
         lzvn(9,
              "\xe3"
              "abc\x18\x03" +
                  eos) +
             "bvx$",
         "abcabcabc"},
        {"every LZVN instruction", lzvn(76, everyLZVNInstruction()) + "bvx$",
         "ABCDEFGHIJKLMNOPQRST"
         "xABCD"
         "yzGHI"
         "JKLMN"
         "OPQRSTxABCDyzGHIJK"
         "JKJKJKJKJKJKJKJKJKJK"
         "ABC"},
        {"a match reaches into the previous block",
         "bvx-" + u32(3) + "abc" + lzvn(6, "\x18\x03" + eos) + "bvx$", "abcabcabc"},
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(decode(f.bytes), f.expected);
    }
}

// Repetitive text in the shape of a language catalog. The numbers vary from entry to entry and the
// dash and ß take several bytes in UTF-8, so matches are frequent but broken up by literals.
std::string catalogText() {
    std::string text = "{\n  \"code\": \"de\",\n  \"strings\": {\n";
    for (int i = 0; i < 120; ++i) {
        text += "    \"Blocked " + std::to_string(i) + " of the queries\": \"" + std::to_string(i * 7) +
                " Anfragen blockiert – Straße\",\n";
    }
    return text + "    \"Ende\": \"End\"\n  }\n}\n";
}

// Gives 3 x 256 = 768 bytes. 37 is odd and so shares no factor with 256, which makes each round
// pass through all 256 values once: 0, 37, 74 and so on, then 1, 38, 75 in the second round.
std::string allBytes() {
    std::string s;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b)
            s += static_cast<char>((b * 37 + round) & 0xff);
    }
    return s;
}

TEST(ZembLZFSE, RoundTripsEveryBlockKind) {
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"empty", ""},
        {"one byte", "x"},
        {"short text", "Blocked 5 of 10"},
        {"catalog", catalogText()},
        {"long runs", std::string(5000, 'a') + std::string(3000, 'b') + "end"},
        {"all byte values", allBytes()},
        {"literal run longer than one instruction", allBytes().substr(0, 700) + allBytes().substr(0, 700)},
    };
    const std::vector<std::pair<std::string, Block>> blocks = {
        {"uncompressed", Block::uncompressed},
        {"LZVN", Block::lzvn},
        {"compressed v1", Block::compressedV1},
        {"compressed v2", Block::compressedV2},
    };
    // Pairs each input with each block kind; the trace names the pair, since a failure inside the
    // loops would otherwise not say which one broke.
    for (const auto& [inputName, input] : inputs) {
        for (const auto& [blockName, block] : blocks) {
            SCOPED_TRACE(inputName + " / " + blockName);
            const std::string encoded = LZFSETestEncoder::encode(input, block);
            EXPECT_EQ(decode(encoded), input);
        }
    }
    // The compressor is real: repetitive text shrinks.
    EXPECT_LT(LZFSETestEncoder::encode(catalogText(), Block::compressedV2).size(), catalogText().size() / 2);
    EXPECT_LT(LZFSETestEncoder::encode(catalogText(), Block::lzvn).size(), catalogText().size() / 2);
}

TEST(ZembLZFSE, ChainedBlocksOfDifferentKinds) {
    const std::string a = catalogText(), b = "plain tail", c = catalogText().substr(100, 900);
    // The single-block builders add no end marker, so it is appended once after the last block.
    // Output must simply continue across the change from one block kind to the next.
    const std::string stream = LZFSETestEncoder::compressedBlock(a, 2) +
                               LZFSETestEncoder::uncompressedBlock(b) + LZFSETestEncoder::lzvnBlock(c) +
                               LZFSETestEncoder::endOfStream();
    EXPECT_EQ(decode(stream), a + b + c);
}

TEST(ZembLZFSE, EveryTruncationIsAnError) {
    const std::vector<std::string> streams = {
        LZFSETestEncoder::encode("hello world", Block::uncompressed),
        lzvn(76, everyLZVNInstruction()) + "bvx$",
        LZFSETestEncoder::encode(catalogText().substr(0, 800), Block::compressedV1),
        LZFSETestEncoder::encode(catalogText(), Block::compressedV2),
    };
    for (const auto& stream : streams) {
        // Runs from the empty prefix to one byte short of the whole, so even a stream missing just
        // the final "$" has to throw. Any error kind is accepted here.
        for (std::size_t length = 0; length < stream.size(); ++length) {
            SCOPED_TRACE(length);
            // A fresh copy of exactly `length` bytes lets ASan catch any read beyond it.
            const std::string prefix = stream.substr(0, length);
            EXPECT_THROW(decode(prefix), ZembLZFSEError);
        }
    }
}

TEST(ZembLZFSE, DamagedBytesNeverCrash) {
    const std::vector<std::string> streams = {
        lzvn(76, everyLZVNInstruction()) + "bvx$",
        LZFSETestEncoder::encode(catalogText().substr(0, 600), Block::compressedV1),
        LZFSETestEncoder::encode(catalogText(), Block::compressedV2),
    };
    for (const auto& stream : streams) {
        for (std::size_t i = 0; i < stream.size(); ++i) {
            // Flips the lowest bit, the highest bit or all eight bits of one byte, always starting
            // from an intact copy so that damage does not add up.
            for (const std::uint8_t mask : {0x01, 0x80, 0xff}) {
                std::string damaged = stream;
                damaged[i] = static_cast<char>(damaged[i] ^ mask);
                // Decoding may succeed, for instance when the changed byte is a plain literal, or
                // throw the decoder's error. Another exception type escapes and fails the test.
                // The limit of 1 MiB bounds the output when the damage hits a size field.
                try {
                    (void)decode(damaged, 1 << 20);
                } catch (const ZembLZFSEError&) {
                }
            }
        }
    }
}

// Works on its own copy, so the valid stream can be reused for the next case. The offset has to
// lie inside the stream; it is not checked.
std::string withByte(std::string bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = static_cast<char>(value);
    return bytes;
}

// Replaces four bytes with four, so the fields behind the patched one keep their offsets.
std::string withU32(std::string bytes, std::size_t at, std::uint32_t value) {
    bytes.replace(at, 4, u32(value));
    return bytes;
}

// Reads eight bytes as a little-endian number, starting with the highest, at + 7, and shifting
// down to at. The cast to an unsigned byte keeps values from 0x80 up from being sign-extended over
// the bits already read.
std::uint64_t u64At(const std::string& bytes, std::size_t at) {
    std::uint64_t v = 0;
    for (std::size_t i = 8; i-- > 0;)
        v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

// Sets the highest unused bit of the literal stream's last byte, which must stay zero.
std::string withPaddingBitSet(std::string v2) {
    // Offsets count from the start of the stream, so this needs a v2 block as the first one. The
    // first packed field holds the literal payload size in bits 20 to 39 and the literal bit
    // count, stored plus 7, in bits 60 to 62. A stored 5 thus means -2: the top two bits of the
    // last literal byte are unused.
    const std::uint64_t v0 = u64At(v2, 8);
    const std::uint64_t headerSize = u64At(v2, 24) & 0xffffffff;
    const int literalBits = static_cast<int>((v0 >> 60) & 7) - 7;
    const std::uint64_t literalPayload = (v0 >> 20) & 0xfffff;
    EXPECT_LT(literalBits, 0) << "the fixture needs padding in its literal stream";
    // The literal stream begins right after the header, so its last byte is at header size +
    // payload size - 1.
    const std::size_t last = static_cast<std::size_t>(headerSize + literalPayload - 1);
    v2[last] = static_cast<char>(v2[last] | 0x80);
    return v2;
}

TEST(ZembLZFSE, RejectsCorruptedStreams) {
    const std::string v1 = LZFSETestEncoder::encode(catalogText(), Block::compressedV1);
    const std::string v2 = LZFSETestEncoder::encode(catalogText(), Block::compressedV2);
    struct Case {
        std::string name;
        std::string bytes;
        Kind kind;
    };
    // The LZVN cases get a correct payload size from lzvn(), so the fault lies in the instructions
    // or the announced output. In "distance beyond the output", 08 04 asks for 4 bytes at distance
    // 4 when only 3 are written. The shortened end marker leaves 3 of its 8 bytes and counts as
    // truncated, whereas a byte after a complete marker counts as corrupted. The v1 and v2 cases
    // patch one spot of an otherwise valid stream.
    const std::vector<Case> cases = {
        {"empty input", "", Kind::truncated},
        {"no end-of-stream block", "bvx-" + u32(1) + "a", Kind::truncated},
        {"unknown block magic", "bvxZ" + u32(0) + "bvx$", Kind::corrupted},
        {"uncompressed block claims more bytes than present", "bvx-" + u32(100) + "abc", Kind::truncated},
        {"undefined LZVN instruction", lzvn(1, "\x70" + eos) + "bvx$", Kind::corrupted},
        {"LZVN match before any output", lzvn(4, "\x08\x01" + eos) + "bvx$", Kind::corrupted},
        {"LZVN repeats a distance never given", lzvn(4, "\xf4" + eos) + "bvx$", Kind::corrupted},
        {"LZVN distance beyond the output",
         lzvn(7,
              "\xe3"
              "abc\x08\x04" +
                  eos) +
             "bvx$",
         Kind::corrupted},
        {"LZVN output longer than announced",
         lzvn(2,
              "\xe3"
              "abc" +
                  eos) +
             "bvx$",
         Kind::corrupted},
        {"LZVN output shorter than announced",
         lzvn(5,
              "\xe3"
              "abc" +
                  eos) +
             "bvx$",
         Kind::corrupted},
        {"LZVN payload continues after its end",
         lzvn(3,
              "\xe3"
              "abc" +
                  eos + "\x0e") +
             "bvx$",
         Kind::corrupted},
        {"LZVN end marker cut short",
         lzvn(3, std::string("\xe3"
                             "abc\x06\0\0",
                             7)) +
             "bvx$",
         Kind::truncated},
        {"output above the limit", "bvx-" + u32(2000) + std::string(2000, 'a') + "bvx$", Kind::tooLarge},
        {"compressed block larger than the limit", withU32(v2, 4, 5000), Kind::tooLarge},
        {"v2 header size below its fixed part", withU32(v2, 24, 10), Kind::corrupted},
        {"v2 L state out of range", withByte(v2, 28, 0xff), Kind::corrupted},
        {"v2 padding bit set", withPaddingBitSet(v2), Kind::corrupted},
        {"v1 literal padding out of range", withU32(v1, 28, 5), Kind::corrupted},
        {"v1 frequencies above the state count", withByte(v1, 50, 200), Kind::corrupted},
        {"v1 payload sizes disagree", withU32(v1, 8, 1), Kind::corrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases expecting tooLarge run with a limit of 1000, below their 2000 and 5000 bytes; the
        // others get 1 MiB, so the limit does not hide the fault they are about.
        try {
            (void)decode(c.bytes, c.kind == Kind::tooLarge ? 1000 : 1 << 20);
            ADD_FAILURE() << "decoded without error";
        } catch (const ZembLZFSEError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.description();
        }
    }
}

}  // namespace

}  // namespace ZembLZFSETests
