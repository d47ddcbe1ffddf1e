/*
 * Checks two text encoders against exact output: Base64 in both directions, and the XML form of a
 * property list. Both tests pair known good results with input that must be refused, Base64 by an
 * empty optional and the property list by an exception.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ZembKit/core/Support/ZembBase64.hpp"
#include "ZembKit/core/Support/ZembPropertyList.hpp"

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(ZembBase64, EncodesAndDecodesStrictly) {
    // RFC 4648's test vectors.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(ZembBase64::encode(bytes(plain)), encoded);
        EXPECT_EQ(ZembBase64::decode(encoded), bytes(plain)) << encoded;
    }
    // 0xFB 0xFF splits into the six-bit groups 62, 63 and 60, which reaches + and /, the two
    // symbols that the URL-safe alphabet replaces.
    EXPECT_EQ(ZembBase64::encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
    EXPECT_EQ(ZembBase64::decode("+/8="), (std::vector<std::uint8_t>{0xFB, 0xFF}));
    // Missing or misplaced padding, whitespace, data after the padding and the URL-safe - and _
    // are each refused, not repaired.
    for (const char* bad :
         {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm 9v", "Z===", "====", "Zg==Zm9v", "Zm9-", "Zm9_", "Zm=v"})
        EXPECT_EQ(ZembBase64::decode(bad), std::nullopt) << bad;
}

TEST(ZembPropertyList, WritesSortedTabIndentedEscapedXML) {
    using P = ZembPropertyList;
    // The keys are given out of order, so the sorted output below can't come from insertion order.
    const P tree = P::dictionary({
        {"b", P::array({P::string("A&B <x>"), P::integer(-7), P::boolean(true)})},
        {"a", P::boolean(false)},
        {"Z", P::dictionary({})},
        {"empty", P::array({})},
        {"\xC3\xA9", P::string("\xC3\xA9")},  // é sorts after every ASCII key
    });
    EXPECT_EQ(tree.xml(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>Z</key>\n"
              "\t<dict/>\n"
              "\t<key>a</key>\n"
              "\t<false/>\n"
              "\t<key>b</key>\n"
              "\t<array>\n"
              "\t\t<string>A&amp;B &lt;x&gt;</string>\n"
              "\t\t<integer>-7</integer>\n"
              "\t\t<true/>\n"
              "\t</array>\n"
              "\t<key>empty</key>\n"
              "\t<array/>\n"
              "\t<key>\xC3\xA9</key>\n"
              "\t<string>\xC3\xA9</string>\n"
              "</dict>\n"
              "</plist>\n");
    // Building these trees must not throw; the check sits in xml(). A control character that XML
    // 1.0 forbids, a byte that is not UTF-8 and a repeated key each raise the error.
    for (const P& bad : {P::string("bell\x07"), P::string("\xFF"),
                         P::dictionary({{"k", P::integer(1)}, {"k", P::integer(2)}})})
        EXPECT_THROW(bad.xml(), ZembPropertyListError);
}

}  // namespace
