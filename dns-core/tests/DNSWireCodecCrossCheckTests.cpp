// Cross-checks the codec against an independent implementation (dnspython): messages the
// codec writes are read by dnspython, and messages dnspython writes are read by the codec,
// field by field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "dns-core/rules/SinkholeMode.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"

namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Runs the dnspython side on the cases, handed over in a file of their own.
json runHelper(const char* mode, const json& cases) {
    // mkstemp replaces the six X characters in place, so the path has to be a writable string of
    // our own.
    std::string path = (std::filesystem::temp_directory_path() / "zemb-dnspython-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    // Only the unique name is needed; the stream below opens the file again by path.
    close(fd);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the helper reads it.
    std::ofstream(path) << cases.dump();
    const auto result = zembTestRun(
        {ZEMB_PYTHON, std::string(ZEMB_SOURCE_DIR) + "/dns-core/tests/dnspython_crosscheck.py", mode, path});
    // Removed before the exit code is looked at, so a failed helper run leaves no file behind.
    std::filesystem::remove(path);
    EXPECT_EQ(result.exitCode, 0) << "the dnspython helper failed (" << mode << "):\n" << result.output;
    // After a failure the empty array makes the caller's size check stop its test. On success the
    // output must be JSON and nothing else, or json::parse throws.
    return result.exitCode == 0 ? json::parse(result.output) : json::array();
}

// Compares one record as the codec read it with dnspython's view of it. With compareRdata false
// the raw data bytes are skipped, but formattedValue is still compared, so the content of the
// record stays covered.
void expectRecordMatches(const DNSResourceRecord& record, const json& expected, bool compareRdata) {
    EXPECT_EQ(record.name, expected.at("name").get<std::string>());
    EXPECT_EQ(record.typeRaw, expected.at("type").get<int>());
    EXPECT_EQ(record.classRaw, expected.at("class").get<int>());
    EXPECT_EQ(record.ttl, expected.at("ttl").get<std::uint32_t>());
    if (compareRdata) {
        EXPECT_EQ(hexFromBytes(record.rdata), expected.at("rdata").get<std::string>());
    }
    EXPECT_EQ(record.formattedValue, expected.at("formatted").get<std::string>())
        << "dnspython reads it as: " << expected.at("text").get<std::string>();
}

void expectSectionMatches(const std::vector<DNSResourceRecord>& records, const json& expected,
                          bool compareRdata) {
    // The size check guards the indexing below. ASSERT leaves only this helper, so the calling
    // test goes on with its next section.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        expectRecordMatches(records[i], expected[i], compareRdata);
    }
}

// Types whose data dnspython may compress; their data bytes differ from the canonical form.
bool mayHoldCompressedNames(std::uint16_t type) {
    // NS, CNAME, SOA, PTR, MX and SRV: their data holds a domain name, which may be a pointer on
    // the wire but is written out in the canonical form.
    return type == 2 || type == 5 || type == 6 || type == 12 || type == 15 || type == 33;
}

// One record in text form. Rows that give only type and text get the mixed-case owner, which also
// checks that the codec and the helper agree on letter case.
struct RecordRow {
    const char* type;
    const char* text;  // master-file text, read by dnspython
    const char* owner = "Mixed.Example.COM.";
    const char* recordClass = "IN";
};

// Raw strings pass backslashes on to dnspython, where \195\169 stands for the bytes C3 A9 in
// decimal and \255 for a byte that is not valid UTF-8. The \# form gives data as a length and hex
// digits, so types without a text form of their own can be listed, even with 0 bytes of data.
const std::vector<RecordRow> recordTable = {
    {"A", "192.0.2.1"},
    {"AAAA", "2001:db8::1"},
    {"AAAA", "2001:db8:0:0:1:0:0:1"},
    {"AAAA", "::ffff:192.0.2.1"},
    {"NS", "ns1.Example.com."},
    {"CNAME", "target.example.net."},
    {"SOA", "ns1.example.com. hostmaster.example.com. 2024010101 7200 3600 1209600 300"},
    {"PTR", "host.example.com.", "1.2.0.192.in-addr.arpa."},
    {"MX", "10 mail.example.com."},
    {"MX", "0 ."},
    {"TXT", R"("v=spf1 -all" "second string")"},
    {"TXT", R"("")"},
    {"TXT", R"("caf\195\169" "a\255b")"},
    {"TXT", R"("version")", "version.bind.", "CH"},
    {"TXT", R"("caf\195\169")", "\\195\\135AY.\\195\\150.example."},  // owner "ÇAY.Ö.example"
    {"SRV", "10 60 5060 sip.example.com.", "_sip._udp.example.com."},
    {"HTTPS", R"(1 . alpn="h2,h3" port=443)"},
    {"HTTPS",
     R"(1 . alpn="h2,h3" ipv4hint=192.0.2.1,192.0.2.2 ech=AAEC ipv6hint=2001:db8::1,2001:db8:0:0:1:0:0:1)"},
    {"HTTPS", "0 cdn.example.net."},
    {"HTTPS", R"(1 svc.example.com. mandatory=alpn,port alpn=h3 no-default-alpn port=8443 key65000=abc)"},
    {"CAA", R"(0 issue "letsencrypt.org")"},
    {"CAA", R"(128 iodef "mailto:security@example.com")"},
    {"CAA", R"(0 issuewild ";")"},
    {"SPF", R"("v=spf1 -all")"},
    {"TYPE65400",
     R"(\# 40 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324252627)"},
    {"TYPE65400", R"(\# 0)"},
};

json recordJSON(const RecordRow& row, const char* section, std::uint32_t ttl) {
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    return {{"section", section},       {"name", row.owner}, {"ttl", ttl},
            {"class", row.recordClass}, {"type", row.type},  {"text", row.text}};
}

// Hands the table to dnspython twice, without and with name compression, and compares the codec's
// reading of the returned bytes with dnspython's own account of them.
TEST(DNSWireCodecCrossCheck, ReadsWhatDnspythonWrites) {
    json cases = json::array();
    for (const bool compress : {false, true}) {
        for (std::size_t i = 0; i < recordTable.size(); ++i) {
            const auto& row = recordTable[i];
            // One message per row, so that a mismatch points at a single record. The explicit
            // json::array keeps the lone record a list of one, and the id and TTL vary with the
            // row.
            cases.push_back(
                {{"label", std::string(row.type) + " " + row.text + (compress ? " (compressed)" : "")},
                 {"id", 1000 + i},
                 {"flags", 0x8180},
                 {"compress", compress},
                 {"question", {{"name", row.owner}, {"type", 255}, {"class", 1}}},
                 {"records", json::array({recordJSON(row, "answer", 60 + i)})}});
        }
        // Every row in one message, spread over the three sections.
        json records = json::array();
        const char* sections[] = {"answer", "authority", "additional"};
        // Steps of three from a start of 0, 1 or 2 put each row into exactly one section: rows 0,
        // 3, 6 become answers, rows 1, 4, 7 authorities and rows 2, 5, 8 additionals.
        for (std::size_t s = 0; s < 3; ++s) {
            for (std::size_t i = s; i < recordTable.size(); i += 3) {
                // TTLs count down from 2^32 - 1, so row 3 gets 4294967292. They need the full
                // unsigned range, and since they differ, records in the wrong order would show.
                records.push_back(recordJSON(recordTable[i], sections[s], 4294967295u - i));
            }
        }
        cases.push_back({{"label", compress ? "all rows (compressed)" : "all rows"},
                         {"id", 65535},
                         {"flags", 0x8583},
                         {"compress", compress},
                         {"question", {{"name", "Example.COM."}, {"type", 65}, {"class", 1}}},
                         {"records", records}});
    }

    const json results = runHelper("write", cases);
    ASSERT_EQ(results.size(), cases.size());
    // Results are matched to cases by position, so the helper has to keep their order.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& input = cases[i];
        const auto& expected = results[i];
        SCOPED_TRACE(expected.at("label").get<std::string>());
        const Bytes wire = bytesFromHex(expected.at("wire").get<std::string>());
        const DNSPacket packet = DNSWireCodec::parse(wire);

        // The expected section counts come from dnspython's lists, not from the table. The cast
        // avoids a narrowing error in the braced DNSHeader below.
        const auto count = [&](const char* key) {
            return static_cast<std::uint16_t>(expected.at(key).size());
        };
        EXPECT_EQ(packet.header,
                  (DNSHeader{input.at("id").get<std::uint16_t>(), input.at("flags").get<std::uint16_t>(), 1,
                             count("answers"), count("authorities"), count("additionals")}));
        ASSERT_EQ(packet.questions.size(), 1u);
        EXPECT_EQ(packet.questions[0], (DNSQuestion{expected.at("questionName").get<std::string>(),
                                                    input["question"]["type"].get<std::uint16_t>(), 1}));
        EXPECT_EQ(packet.questionSectionEndOffset,
                  expected.at("questionSectionEndOffset").get<std::size_t>());

        const bool compressed = input.at("compress").get<bool>();
        // Decides for a whole section: with compression on, one record of such a type turns the
        // byte comparison off for its neighbours too. In the compressed message with all rows this
        // happens in each section, through SOA in the answers, NS in the authorities and CNAME in
        // the additionals. A compressed message with a lone A record still has its bytes compared.
        const auto compareRdata = [&](const std::vector<DNSResourceRecord>& records) {
            return !compressed ||
                   std::none_of(records.begin(), records.end(), [](const DNSResourceRecord& record) {
                       return mayHoldCompressedNames(record.typeRaw);
                   });
        };
        {
            SCOPED_TRACE("answers");
            expectSectionMatches(packet.answers, expected.at("answers"), compareRdata(packet.answers));
        }
        {
            SCOPED_TRACE("authorities");
            expectSectionMatches(packet.authorities, expected.at("authorities"),
                                 compareRdata(packet.authorities));
        }
        {
            SCOPED_TRACE("additionals");
            expectSectionMatches(packet.additionals, expected.at("additionals"),
                                 compareRdata(packet.additionals));
        }
    }
}

struct BuiltMessage {
    // Must be unique, since the spot checks look results up by it and take the first match.
    std::string label;
    Bytes wire;
    // What the message must carry besides what the codec reads back from it.
    std::uint16_t flags;
    // The EDNS version dnspython should report; -1 means that the message carries no OPT record.
    int edns = -1;
    bool dnssecOK = false;
};

// Builds one message per kind the codec can write, each with the flags and EDNS state it should
// have. These expectations are written by hand, so they don't depend on the codec reading its own
// output correctly.
std::vector<BuiltMessage> codecBuiltMessages() {
    std::vector<BuiltMessage> messages;
    std::uint16_t id = 1;
    for (const DNSRecordType type : DNSRecordType::allCases) {
        for (const bool rd : {false, true}) {
            for (const bool dnssec : {false, true}) {
                // TXT queries with RD use class 3 instead of 1, which proves that the class
                // argument reaches the wire; other combinations stay at class 1.
                const std::uint16_t qClass = type == DNSRecordType::txt && rd ? 3 : 1;
                // The name has spaces around it, capitals and a final dot; the spot check below
                // expects "host.example.org". Asking for DNSSEC adds the OPT record, hence EDNS
                // version 0 instead of -1.
                messages.push_back(
                    {"query " + std::string(type.name()) + (rd ? " RD" : "") + (dnssec ? " DO" : ""),
                     DNSWireCodec::buildQuery(id++, " Host.Example.ORG. ", type, qClass, rd, dnssec),
                     static_cast<std::uint16_t>(rd ? 0x0100 : 0), dnssec ? 0 : -1, dnssec});
            }
        }
    }
    messages.push_back(
        {"query for the root", DNSWireCodec::buildQuery(77, ".", DNSRecordType::ns, 1, true, false), 0x0100});

    // The replies below start from a query that carries an OPT record, while their expected edns
    // stays at -1: a reply must not copy that record.
    const auto query = [](DNSRecordType type) {
        return DNSWireCodec::buildQuery(0xCAFE, "Blocked.Example.NET", type, 1, true, true);
    };
    // 0x8580 is response 0x8000, authoritative 0x0400, recursion desired 0x0100 and recursion
    // available 0x0080. Sinkhole and error replies below lack the authoritative bit.
    messages.push_back(
        {"rewrite A", DNSWireCodec::buildLocalRewriteResponse(query(DNSRecordType::a), "192.0.2.7", 60).wire,
         0x8580});
    messages.push_back(
        {"rewrite AAAA",
         DNSWireCodec::buildLocalRewriteResponse(query(DNSRecordType::aaaa), "2001:db8::7", 3600).wire,
         0x8580});
    // An address can't answer an MX question, so this reply has the same flags but an empty answer
    // section.
    messages.push_back(
        {"rewrite MX",
         DNSWireCodec::buildLocalRewriteResponse(query(DNSRecordType::mx), "192.0.2.7", 60).wire, 0x8580});
    messages.push_back(
        {"sinkhole nxdomain",
         DNSWireCodec::buildSinkholeResponse(query(DNSRecordType::a), SinkholeMode::nxdomain, 60), 0x8183});
    // HTTPS is included because it has no zero address to give: its reply must be a success
    // without answers.
    for (const DNSRecordType type : {DNSRecordType::a, DNSRecordType::aaaa, DNSRecordType::https}) {
        messages.push_back({"sinkhole zero IP " + std::string(type.name()),
                            DNSWireCodec::buildSinkholeResponse(query(type), SinkholeMode::zeroIP, 60),
                            0x8180});
    }
    for (const DNSResponseCode code :
         {DNSResponseCode::servFail, DNSResponseCode::refused, DNSResponseCode::formErr}) {
        // The response code fills the low four bits, so SERVFAIL gives 0x8180 | 2 = 0x8182. The
        // optional is dereferenced directly, which needs a query that the codec itself can parse.
        messages.push_back({"error " + std::string(code.label()),
                            *DNSWireCodec::buildErrorResponse(query(DNSRecordType::caa), code),
                            static_cast<std::uint16_t>(0x8180 | code.rawValue())});
    }
    return messages;
}

// Takes the other direction: bytes written by the codec are read by dnspython, and both that
// reading and the codec's own are held against the declared expectations.
TEST(DNSWireCodecCrossCheck, DnspythonReadsWhatTheCodecWrites) {
    const auto messages = codecBuiltMessages();
    json cases = json::array();
    for (const auto& message : messages)
        cases.push_back({{"label", message.label}, {"wire", hexFromBytes(message.wire)}});
    const json results = runHelper("read", cases);
    ASSERT_EQ(results.size(), messages.size());

    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& message = messages[i];
        const auto& seen = results[i];
        SCOPED_TRACE(message.label);
        const DNSPacket packet = DNSWireCodec::parse(message.wire);

        EXPECT_EQ(seen.at("id").get<std::uint16_t>(), packet.header.id);
        // Both readers are compared with the declared flags rather than with each other, so an
        // error they had in common would still be noticed.
        EXPECT_EQ(seen.at("flags").get<std::uint16_t>(), message.flags);
        EXPECT_EQ(packet.header.flags, message.flags);
        EXPECT_EQ(seen.at("opcode").get<int>(), 0);
        EXPECT_EQ(seen.at("rcode").get<int>(), packet.header.rawRCode());
        EXPECT_EQ(seen.at("edns").get<int>(), message.edns);
        if (message.edns >= 0) {
            EXPECT_EQ(seen.at("payload").get<int>(), 1232);
        }
        EXPECT_EQ(seen.at("dnssecOK").get<bool>(), message.dnssecOK);

        const auto& questions = seen.at("questions");
        ASSERT_EQ(questions.size(), packet.questions.size());
        for (std::size_t q = 0; q < questions.size(); ++q) {
            EXPECT_EQ(questions[q].at("name").get<std::string>(), packet.questions[q].name);
            EXPECT_EQ(questions[q].at("type").get<std::uint16_t>(), packet.questions[q].qTypeRaw);
            EXPECT_EQ(questions[q].at("class").get<std::uint16_t>(), packet.questions[q].qClassRaw);
        }
        // Data bytes can be compared here because the answers the codec built are A and AAAA
        // records, whose data holds no names.
        expectSectionMatches(packet.answers, seen.at("answers"), true);
        EXPECT_TRUE(seen.at("authorities").empty());
        EXPECT_TRUE(seen.at("additionals").empty());
        // The OPT record is dnspython's EDNS state, not an additional record.
        EXPECT_EQ(packet.additionals.size(), message.edns >= 0 ? 1u : 0u);
    }

    // Spot checks of what dnspython saw, beyond agreement with the codec.
    const auto find = [&](const std::string& label) -> const json& {
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (messages[i].label == label)
                return results[i];
        }
        throw std::out_of_range(label);
    };
    EXPECT_EQ(find("query HTTPS RD DO").at("questions")[0],
              json({{"name", "host.example.org"}, {"type", 65}, {"class", 1}}));
    // CAA is type 257, which fits only when both bytes of the type field are written.
    EXPECT_EQ(find("query CAA").at("questions")[0].at("type"), 257);
    EXPECT_EQ(find("query TXT RD").at("questions")[0].at("class"), 3);
    // The root is the empty string in both readings, not ".".
    EXPECT_EQ(find("query for the root").at("questions")[0].at("name"), "");
    EXPECT_EQ(find("rewrite A").at("answers")[0].at("text"), "192.0.2.7");
    EXPECT_EQ(find("rewrite A").at("answers")[0].at("name"), "blocked.example.net");
    EXPECT_EQ(find("rewrite AAAA").at("answers")[0].at("text"), "2001:db8::7");
    EXPECT_EQ(find("rewrite AAAA").at("answers")[0].at("ttl"), 3600);
    EXPECT_TRUE(find("rewrite MX").at("answers").empty());
    EXPECT_EQ(find("sinkhole nxdomain").at("rcode"), 3);
    EXPECT_EQ(find("sinkhole zero IP AAAA").at("answers")[0].at("text"), "::");
    EXPECT_TRUE(find("sinkhole zero IP HTTPS").at("answers").empty());
    EXPECT_EQ(find("error SERVFAIL").at("rcode"), 2);
}

}  // namespace
