/*
 * Tests how record data becomes display text and what is shown when the data does not fit its
 * type. A helper places the data behind a header and a known name, so that compression pointers
 * have something to refer to, and calls DNSWireCodec::formatRData on that range. Two tables cover
 * the ordinary types and the service binding parameters; the last test passes ranges that reach
 * beyond the message. The common fallback is "0x" and hex digits, though some types keep what they
 * could read before the fault.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns-core/wire/DNSRecordFormatter.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Offset 12 holds "mail.example" (offset 17: "example") for compressed names in the data.
constexpr std::uint16_t mailExample = 12;
// The label "mail" takes five bytes with its length byte, so the next label starts at 12 + 5 = 17.
// Both offsets depend on the name that format() writes after the 12-byte header.
constexpr std::uint16_t example = 17;

// The data starts at offset 26, after 12 header bytes and the 14 bytes of the name. The length
// passed on covers rdata alone; the bytes in `after` are in the message but outside the record's
// declared data.
std::string format(std::uint16_t type, const Bytes& rdata, const Bytes& after = {}) {
    DNSTestMessage message;
    message.header(1, 0x8180, 0).name("mail.example");
    const std::size_t start = message.size();
    message.bytes(rdata).bytes(after);
    return DNSWireCodec::formatRData(type, message, start, static_cast<std::uint16_t>(rdata.size()));
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const auto& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Adds no length byte. Cases write it themselves, which lets them declare a length that doesn't
// match the text.
Bytes text(std::string_view value) {
    return Bytes(value.begin(), value.end());
}

std::string repeat(std::string_view part, int count) {
    std::string result;
    for (int i = 0; i < count; ++i)
        result += part;
    return result;
}

// Encodes key and length as 16-bit big-endian numbers ahead of the value: param(3, {1, 0xBB})
// gives 00 03 00 02 01 BB, which is port 0x01BB = 443.
Bytes param(std::uint16_t key, const Bytes& value) {
    return concat({{static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key),
                    static_cast<std::uint8_t>(value.size() >> 8), static_cast<std::uint8_t>(value.size())},
                   value});
}

const Bytes rootTarget = {0x00, 0x01, 0x00};  // priority 1, target "."

struct Case {
    const char* label;
    std::uint16_t type;
    Bytes rdata;
    std::string expected;
    Bytes after = {};  // message bytes after the data
};

TEST(DNSRecordFormatter, FormatsEachTypeOrFallsBackToHex) {
    // Fixed-size types need their exact length, so an A record of 5 bytes is shown as hex. TXT
    // instead keeps the strings before an overrunning one. The SOA numbers are five 32-bit values,
    // 20 bytes after the two names, so 19 bytes fall back to hex. Hex output stops after 32 bytes
    // and adds an ellipsis (E2 80 A6): 32 bytes are shown whole, 40 are cut. Quotes inside a CAA
    // value are not escaped.
    const std::vector<Case> cases = {
        {"A", 1, {0x7F, 0, 0, 1}, "127.0.0.1"},
        {"A with 5 bytes", 1, {1, 2, 3, 4, 0xAB}, "0x01020304ab"},
        {"AAAA zero", 28, Bytes(16, 0), "::"},
        {"AAAA", 28, {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
        {"AAAA with 15 bytes", 28, Bytes(15, 0), "0x" + std::string(30, '0')},
        {"NS compressed", 2, {0xC0, mailExample}, "mail.example"},
        {"CNAME upper case", 5, concat({{3}, text("WWW"), {0xC0, example}}), "www.example"},
        {"PTR root", 12, {0}, ""},
        // The name is read at the data's start whatever RDLENGTH says.
        {"NS longer than its data", 2, {3}, "abc", concat({text("abc"), {0}})},
        {"CNAME with a bad pointer", 5, {0xC0, 0xFF}, "0xc0ff"},
        {"TXT two strings", 16, concat({{3}, text("abc"), {2}, text("de")}), "abc de"},
        {"TXT second string overruns", 16, concat({{3}, text("abc"), {5}, text("x")}), "abc"},
        {"TXT empty", 16, {}, ""},
        {"TXT empty string kept", 16, concat({{0, 1}, text("a")}), " a"},
        {"TXT invalid UTF-8", 16, {2, 'a', 0xFE}, "a\xEF\xBF\xBD"},
        {"TXT quotes and spaces as they are", 16, concat({{5}, text("a \"b\"")}), "a \"b\""},
        {"MX", 15, {0, 10, 0xC0, mailExample}, "10 mail.example"},
        {"MX with 2 bytes", 15, {0, 10}, "0x000a"},
        {"MX root exchange", 15, {0, 10, 0}, "10 "},
        {"MX bad exchange", 15, {0, 10, 0x41}, "0x000a41"},
        {"SRV", 33, {0, 1, 0, 2, 0x01, 0xBB, 0xC0, mailExample}, "1 2 443 mail.example"},
        {"SRV with 6 bytes", 33, {0, 1, 0, 2, 0x01, 0xBB}, "0x0001000201bb"},
        {"SOA", 6, concat({{0xC0, mailExample, 0xC0, example}, Bytes(19, 0), {42}}),
         "mail.example example 0 0 0 0 42"},
        {"SOA 19 bytes after RNAME", 6, concat({{0xC0, mailExample, 0}, Bytes(19, 1)}),
         "0xc00c00" + repeat("01", 19)},
        {"SOA bad RNAME", 6, concat({{0xC0, mailExample, 0xC0, 0xF0}, Bytes(20, 0)}),
         "0xc00cc0f0" + repeat("00", 20)},
        {"CAA", 257, concat({{0, 5}, text("issue"), text("letsencrypt.org")}), "0 issue \"letsencrypt.org\""},
        {"CAA critical with quote", 257, concat({{128, 5}, text("iodef"), text("a\"b")}),
         "128 iodef \"a\"b\""},
        {"CAA empty value", 257, concat({{0, 3}, text("tag")}), "0 tag \"\""},
        {"CAA tag length 0", 257, {0, 0, 'x'}, "0x000078"},
        {"CAA tag past end", 257, {0, 4, 'a', 'b'}, "0x00046162"},
        {"CAA with 1 byte", 257, {0}, "0x00"},
        {"unknown type, 40 bytes", 99, Bytes(40, 0xAB), "0x" + repeat("ab", 32) + "\xE2\x80\xA6"},
        {"unknown type, 32 bytes", 99, Bytes(32, 0x01), "0x" + repeat("01", 32)},
        {"unknown type, no data", 99, {}, "0x"},
        {"SVCB is not formatted", 64, rootTarget, "0x000100"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        EXPECT_EQ(format(testCase.type, testCase.rdata, testCase.after), testCase.expected);
    }
}

TEST(DNSRecordFormatter, FormatsServiceBindingParameters) {
    const Bytes v6 = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Keys 1, 3, 4 and 6 are shown by name when their value is well formed, and key 5 by name with
    // its size. Other keys, and ports or hints of a wrong size, appear as keyN with the byte
    // count: a 3-byte port gives "key3=3B". An alpn list without a complete id adds no item. A
    // parameter that runs past the end stops the list but keeps the items before it, while a
    // target name that can't be read turns the whole record into hex.
    const std::vector<Case> cases = {
        {"alpn and port", 65,
         concat({rootTarget, param(1, concat({{2}, text("h2"), {2}, text("h3")})), param(3, {1, 0xBB})}),
         "1 . alpn=h2,h3 port=443"},
        {"alpn and ipv4hint", 65,
         concat({rootTarget, param(1, concat({{2}, text("h2"), {2}, text("h3")})), param(4, {192, 0, 2, 1})}),
         "1 . alpn=h2,h3 ipv4hint=192.0.2.1"},
        {"alias mode", 65, concat({{0, 0}, {3}, text("svc"), {0xC0, example}}), "0 svc.example"},
        {"compressed target", 65, {0, 2, 0xC0, mailExample}, "2 mail.example"},
        {"empty alpn adds no item", 65, concat({rootTarget, param(1, {}), param(3, {0, 53})}), "1 . port=53"},
        {"alpn stops at an overrunning id", 65,
         concat({rootTarget, param(1, concat({{2}, text("h2"), {9}, text("x")}))}), "1 . alpn=h2"},
        {"alpn whose only id overruns", 65, concat({rootTarget, param(1, {5, 'a'})}), "1 ."},
        {"key 7", 65, concat({rootTarget, param(7, {1, 2, 3})}), "1 . key7=3B"},
        {"mandatory", 65, concat({rootTarget, param(0, {0, 1})}), "1 . key0=2B"},
        {"key 65535", 65, concat({rootTarget, param(65535, {})}), "1 . key65535=0B"},
        {"ech", 65, concat({rootTarget, param(5, Bytes(64, 7))}), "1 . ech=64B"},
        {"port of 3 bytes", 65, concat({rootTarget, param(3, {0, 1, 2})}), "1 . key3=3B"},
        {"two ipv4hints", 65, concat({rootTarget, param(4, {192, 0, 2, 1, 192, 0, 2, 2})}),
         "1 . ipv4hint=192.0.2.1,192.0.2.2"},
        {"ipv4hint of 6 bytes", 65, concat({rootTarget, param(4, Bytes(6, 1))}), "1 . key4=6B"},
        {"ipv4hint of 0 bytes", 65, concat({rootTarget, param(4, {})}), "1 . key4=0B"},
        {"two ipv6hints", 65, concat({rootTarget, param(6, concat({v6, Bytes(16, 0)}))}),
         "1 . ipv6hint=2001:db8::1,::"},
        {"ipv6hint of 8 bytes", 65, concat({rootTarget, param(6, Bytes(8, 0))}), "1 . key6=8B"},
        {"parameter running past the end stops", 65,
         concat({rootTarget, param(3, {1, 0xBB}), {0, 7, 0, 9, 1}}), "1 . port=443"},
        {"fewer than 4 bytes left are ignored", 65, concat({rootTarget, param(3, {1, 0xBB}), {0, 7, 0}}),
         "1 . port=443"},
        {"2 bytes", 65, {0, 1}, "0x0001"},
        {"bad target", 65, {0, 1, 0x45}, "0x000145"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        EXPECT_EQ(format(testCase.type, testCase.rdata, testCase.after), testCase.expected);
    }
}

TEST(DNSRecordFormatter, DataOutsideTheMessageNeverReadsPastIt) {
    // The message is 15 bytes long, and the pointer C0 0C at offset 12 refers to itself, so
    // following it blindly would not end. The name is rejected and hex is shown for the three
    // bytes present, although ten were declared.
    const Bytes message = DNSTestMessage().header(1, 0, 0).bytes({0xC0, 0x0C, 0x01});
    EXPECT_EQ(DNSWireCodec::formatRData(2, message, 12, 10), "0xc00c01");
    EXPECT_EQ(DNSWireCodec::formatRData(1, message, 100, 4), "0x");
    // SIZE_MAX + 65535 wraps round to 65534, so a bounds check that adds offset and length would
    // compare the wrong number. No byte is available to print, yet the ellipsis appears because
    // the declared length exceeds 32; the declared 4 bytes in the call before give a bare "0x".
    EXPECT_EQ(DNSWireCodec::formatRData(16, message, SIZE_MAX, 65535), "0x\xE2\x80\xA6");
}

}  // namespace
