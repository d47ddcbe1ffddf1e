/*
 * Checks the value types of the DNS wire model with no network involved: record types, response
 * codes, displayed answers, resource records and wire errors. The record type and response code
 * tests walk a table and take each row through number, text and JSON, encoding and decoding, so a
 * change made in one direction only fails here. Displayed answers go through JSON whole and then
 * with one part spoiled at a time, which pins what the decoder must refuse. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dns-core/wire/DNSAnswerDisplay.hpp"
#include "dns-core/wire/DNSMessage.hpp"
#include "dns-core/wire/DNSRecordType.hpp"
#include "dns-core/wire/DNSResponseCode.hpp"
#include "dns-core/wire/DNSWireError.hpp"

namespace {

using nlohmann::json;

TEST(DNSRecordType, CasesNumbersAndNames) {
    struct Case {
        DNSRecordType type;
        std::uint16_t number;
        const char* name;
    };
    // The rows follow the order of allCases, which the loop compares index by index. That order is
    // not numeric: CAA (257) comes before ANY (255).
    const std::vector<Case> table = {
        {DNSRecordType::a, 1, "A"},         {DNSRecordType::ns, 2, "NS"},
        {DNSRecordType::cname, 5, "CNAME"}, {DNSRecordType::soa, 6, "SOA"},
        {DNSRecordType::ptr, 12, "PTR"},    {DNSRecordType::mx, 15, "MX"},
        {DNSRecordType::txt, 16, "TXT"},    {DNSRecordType::aaaa, 28, "AAAA"},
        {DNSRecordType::srv, 33, "SRV"},    {DNSRecordType::https, 65, "HTTPS"},
        {DNSRecordType::caa, 257, "CAA"},   {DNSRecordType::any, 255, "ANY"},
    };
    const auto& all = DNSRecordType::allCases;
    // Fatal on purpose: the loop indexes allCases with the table's size, so a shorter list would
    // be read past its end.
    ASSERT_EQ(all.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(all[i], table[i].type);
        EXPECT_EQ(table[i].type.rawValue(), table[i].number);
        EXPECT_EQ(table[i].type.id(), table[i].number);
        EXPECT_EQ(table[i].type.name(), table[i].name);
        EXPECT_EQ(DNSRecordType::fromRaw(table[i].number), table[i].type);
        EXPECT_EQ(DNSRecordType::displayName(table[i].number), table[i].name);
        EXPECT_EQ(json(table[i].type), json(table[i].number));
        EXPECT_EQ(json(table[i].number).get<DNSRecordType>(), table[i].type);
    }
    // Copied into a vector so that it can be compared with one. The expected order differs from
    // allCases, and ANY is left out.
    const std::vector<DNSRecordType> selectable(DNSRecordType::lookupSelectableCases.begin(),
                                                DNSRecordType::lookupSelectableCases.end());
    EXPECT_EQ(selectable, (std::vector<DNSRecordType>{
                              DNSRecordType::a, DNSRecordType::aaaa, DNSRecordType::cname, DNSRecordType::txt,
                              DNSRecordType::mx, DNSRecordType::ns, DNSRecordType::srv, DNSRecordType::soa,
                              DNSRecordType::ptr, DNSRecordType::https, DNSRecordType::caa}));
    // An unknown number gives no type, yet displayName still gives a text for it: "TYPE" and the
    // number in decimal, up to both ends of the 16-bit range.
    EXPECT_FALSE(DNSRecordType::fromRaw(64));
    EXPECT_EQ(DNSRecordType::displayName(99), "TYPE99");
    EXPECT_EQ(DNSRecordType::displayName(0), "TYPE0");
    EXPECT_EQ(DNSRecordType::displayName(65535), "TYPE65535");
    // The range has to be checked before the value is narrowed to 16 bits: 65537 would wrap to 1
    // and pass as A, and 1.5 would be cut to 1 as well. 99 fits the range but is no known type, so
    // decoding refuses what displayName accepts.
    for (const auto& bad : {json(99), json(-1), json(65537), json("A"), json(1.5), json(nullptr)}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_THROW(bad.get<DNSRecordType>(), std::exception);
    }
}

TEST(DNSResponseCode, ValuesLabelsAndCoding) {
    // A row's index is its expected code, so the order matters: NXDOMAIN stands fourth and is
    // therefore checked against 3.
    const std::vector<std::pair<DNSResponseCode, const char*>> table = {
        {DNSResponseCode::noError, "NOERROR"},   {DNSResponseCode::formErr, "FORMERR"},
        {DNSResponseCode::servFail, "SERVFAIL"}, {DNSResponseCode::nxDomain, "NXDOMAIN"},
        {DNSResponseCode::notImp, "NOTIMP"},     {DNSResponseCode::refused, "REFUSED"},
    };
    for (std::size_t value = 0; value < table.size(); ++value) {
        const auto [code, label] = table[value];
        SCOPED_TRACE(label);
        EXPECT_EQ(code.rawValue(), value);
        EXPECT_EQ(code.label(), label);
        EXPECT_EQ(DNSResponseCode::fromRaw(static_cast<std::uint8_t>(value)), code);
        EXPECT_EQ(json(code), json(value));
        EXPECT_EQ(json(value).get<DNSResponseCode>(), code);
    }
    // 6 is the first number after the table and 255 the largest that fits the 8-bit argument.
    EXPECT_FALSE(DNSResponseCode::fromRaw(6));
    EXPECT_FALSE(DNSResponseCode::fromRaw(255));
    EXPECT_THROW(json(6).get<DNSResponseCode>(), std::exception);
    // The JSON form is the number alone; the label is not accepted in its place.
    EXPECT_THROW(json("NOERROR").get<DNSResponseCode>(), std::exception);
}

TEST(DNSAnswerDisplay, CodingUsesFiveKeys) {
    // The TTL is the largest 32-bit value, 4294967295, so a signed or narrower type on the way to
    // JSON and back would show.
    const DNSAnswerDisplay answer{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "example.com", "HTTPS", 4294967295u,
                                  "1 . alpn=h2"};
    const json encoded = answer;
    EXPECT_EQ(encoded, json::parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "example.com",
                                       "typeName": "HTTPS", "ttl": 4294967295, "value": "1 . alpn=h2"})"));
    EXPECT_EQ(encoded.get<DNSAnswerDisplay>(), answer);
    json lowerCaseID = encoded;
    // Only the case of the id's hex digits changes, and the decoded answer must still equal the
    // original.
    lowerCaseID["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_EQ(lowerCaseID.get<DNSAnswerDisplay>(), answer);

    for (const char* key : {"id", "name", "typeName", "ttl", "value"}) {
        SCOPED_TRACE(key);
        // Each round starts from the full object, so exactly one key is missing and a failure
        // points at that key.
        json missing = encoded;
        missing.erase(key);
        EXPECT_THROW(missing.get<DNSAnswerDisplay>(), std::exception);
    }
    // One step outside the range on both sides, then a string and a fraction. Narrowed to 32 bits
    // unchecked, 4294967296 would turn into 0.
    for (const auto& ttl : {json(-1), json(4294967296), json("60"), json(1.5)}) {
        SCOPED_TRACE(ttl.dump());
        json bad = encoded;
        bad["ttl"] = ttl;
        EXPECT_THROW(bad.get<DNSAnswerDisplay>(), std::exception);
    }
    // The third and fourth ids have the right length of 36 with hyphens in the right places, so a
    // check of shape alone would let them through; the G and the braces are not hex digits.
    for (const auto& id : {json("not-a-uuid"), json("E621E1F8C36C495A93FC0C247A3E6E5F"),
                           json("E621E1F8-C36C-495A-93FC-0C247A3E6E5G"),
                           json("{621E1F8-C36C-495A-93FC-0C247A3E6E5}"), json(5)}) {
        SCOPED_TRACE(id.dump());
        json bad = encoded;
        bad["id"] = id;
        EXPECT_THROW(bad.get<DNSAnswerDisplay>(), std::exception);
    }
}

TEST(DNSResourceRecord, DisplayEntryCarriesTheRecordWithAFreshID) {
    const DNSResourceRecord record{"cdn.example", 99, 1, 42, {1, 2}, "0x0102"};
    const auto first = record.displayEntry();
    const auto second = record.displayEntry();
    EXPECT_EQ(first.name, "cdn.example");
    EXPECT_EQ(first.typeName, "TYPE99");
    EXPECT_EQ(first.ttl, 42u);
    EXPECT_EQ(first.value, "0x0102");
    // Every call makes a new id, so two rows made from one record stay distinct.
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.id.size(), 36u);
    // The decoder refuses malformed ids, so decoding the entry also checks the form of the
    // generated one, beyond its length of 36.
    EXPECT_NO_THROW(json(first).get<DNSAnswerDisplay>());
}

TEST(DNSWireError, DescriptionsAndEquality) {
    // The payload appears in the text unchanged: the invalid name keeps its outer spaces inside
    // the quotes.
    const std::vector<std::pair<DNSWireError, std::string>> table = {
        {DNSWireError::packetTooShort(11), "DNS packet too short (11 bytes)."},
        {DNSWireError::invalidLabelLength(69), "Invalid DNS label length (69)."},
        {DNSWireError::labelOutOfBounds(40), "DNS label extends past packet boundary at offset 40."},
        {DNSWireError::compressionPointerOutOfBounds(500),
         "DNS compression pointer targets out-of-bounds offset 500."},
        {DNSWireError::compressionLoopDetected(12), "DNS compression pointer loop detected at offset 12."},
        {DNSWireError::invalidDomainName(" a..b "), "Invalid domain name ' a..b '."},
        {DNSWireError::truncatedQuestion(), "DNS question section is truncated."},
        {DNSWireError::truncatedResourceRecord(), "DNS resource record section is truncated."},
        {DNSWireError::missingQuestion(), "DNS packet contains no question entry."},
    };
    for (const auto& [error, description] : table) {
        EXPECT_EQ(error.description(), description);
        // Code that catches a plain std::exception must see the same text. EXPECT_STREQ compares
        // the characters; EXPECT_EQ on two C strings would compare the pointers.
        EXPECT_STREQ(error.what(), description.c_str());
    }
    // Equality needs the same kind and the same payload: another offset, another kind with the
    // same offset, or a name in another case makes a different error.
    EXPECT_NE(DNSWireError::labelOutOfBounds(12), DNSWireError::labelOutOfBounds(13));
    EXPECT_NE(DNSWireError::labelOutOfBounds(12), DNSWireError::compressionLoopDetected(12));
    EXPECT_NE(DNSWireError::invalidDomainName("a"), DNSWireError::invalidDomainName("A"));
}

}  // namespace
