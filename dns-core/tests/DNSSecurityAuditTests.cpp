/*
 * Checks the security audit by its finished reports, down to the English and Turkish wording. The
 * fixture keeps one local upstream server for the whole suite and gives each test a new resolver;
 * an audit sends its queries to that server and judges the listener state, the blocklist engine
 * and the system resolvers from the arguments it is handed. Tests of those local findings use an
 * upstream that refuses the connection, so they need no answer. The last test uses the
 * asynchronous call and shuts the resolver down while its queries are pending.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dns-core/diagnostics/DNSSecurityAudit.hpp"
#include "dns-core/diagnostics/DNSSecurityAuditReport.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"

// GoogleTest finds this printer by argument-dependent lookup, so it must stand in the namespace of
// the check type; inside the unnamed namespace below it would not be found. It writes both
// languages, so that a failed comparison of whole checks shows which text differs.
void PrintTo(const DNSSecurityAuditCheck& check, std::ostream* out) {
    *out << "{" << check.id << ", " << check.status.rawValue() << ", \"" << check.titleEN << "\" / \""
         << check.titleTR << "\", \"" << check.detailEN << "\" / \"" << check.detailTR << "\"}";
}

namespace {

using Status = DNSSecurityAuditCheck::Status;
using Category = BlocklistCategory;

// Must equal the name the audit itself probes, since the expected texts are built from it. The
// blocklist test also uses it as a custom block and as an exact allow entry.
const std::string probeHost = "pagead2.googlesyndication.com";

// Keeps the order of the report, so comparing the result checks the order of the rows as well as
// their presence.
std::vector<std::string> checkIDs(const DNSSecurityAuditReport& report) {
    std::vector<std::string> ids;
    for (const DNSSecurityAuditCheck& check : report.checks)
        ids.push_back(check.id);
    return ids;
}

// The pointer refers into the report passed in: keep that report in a named variable for as long
// as the pointer is used. Null means there is no such row, so callers assert before they
// dereference.
const DNSSecurityAuditCheck* findCheck(const DNSSecurityAuditReport& report, std::string_view id) {
    for (const DNSSecurityAuditCheck& check : report.checks) {
        if (check.id == id)
            return &check;
    }
    return nullptr;
}

// The flags are independent, which allows half-working states such as a running forwarder with UDP
// alone. The port is fixed because the expected titles name 5354.
ProxyRuntimeSnapshot proxyOn5354(bool isRunning, bool udpActive, bool tcpActive,
                                 std::optional<std::string> lastError = std::nullopt) {
    ProxyRuntimeSnapshot snapshot;
    snapshot.isRunning = isRunning;
    snapshot.listeningPort = 5354;
    snapshot.udpActive = udpActive;
    snapshot.tcpActive = tcpActive;
    snapshot.lastError = std::move(lastError);
    return snapshot;
}

// The default is port 53 because the system DNS row passes with no other port; the listener row
// itself also passes on 5354.
ProxyRuntimeSnapshot readyProxy(std::uint16_t port = 53) {
    return {.isRunning = true,
            .listeningPort = port,
            .udpActive = true,
            .tcpActive = true,
            .lastError = std::nullopt};
}

// The flag is taken as given and not worked out from the list, so each caller must keep the two in
// agreement.
SystemDNSStatus systemResolvers(std::vector<std::string> resolvers, bool pointsToLocalhost) {
    SystemDNSStatus status;
    status.activeResolvers = std::move(resolvers);
    status.pointsToLocalhost = pointsToLocalhost;
    return status;
}

// Takes any URL text without checking it, which lets a test pass one that is not https and see how
// the audit reports it.
DNSUpstreamConfiguration customDoH(const std::string& url, DNSProtocolMode mode = DNSProtocolMode::dohPOST) {
    return DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, mode, "", url);
}

DNSUpstreamConfiguration customDoT(std::uint16_t port) {
    return DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "",
                                          "127.0.0.1", port);
}

}  // namespace

TEST(DNSSecurityAuditText, WritesWholeMillisecondsAsPrintfRoundsThem) {
    struct Case {
        double latencyMs;
        std::string text;
    };
    // Exact halves go to the even neighbour, as printf does in the default rounding mode: 0.5
    // gives 0, while 1.5 gives 2 and 999.5 gives 1000. Adding a half and cutting off would turn
    // 0.5 into 1.
    const std::vector<Case> cases = {
        {23.4, "23 ms"}, {23.6, "24 ms"},    {0.1, "0 ms"},     {0.5, "0 ms"},
        {1.5, "2 ms"},   {999.5, "1000 ms"}, {6000, "6000 ms"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DNSSecurityAudit::formattedMilliseconds(c.latencyMs), c.text) << c.latencyMs;

    // Built straight from its arguments, with no query sent. The address appears twice in the text
    // for two reasons: first as part of the upstream's name, then in brackets as the sample
    // answer.
    const DNSSecurityAuditCheck check = DNSSecurityAudit::upstreamAnswered(
        DNSUpstreamConfiguration::make(DNSUpstreamPreset::quad9, DNSProtocolMode::dohGET), 23.6, "9.9.9.9");
    EXPECT_EQ(check.titleEN, "Encrypted Upstream (DoH (GET))");
    EXPECT_EQ(check.detailEN, "Quad9 9.9.9.9 responded in 24 ms (9.9.9.9).");
    EXPECT_EQ(check.detailTR, "Quad9 9.9.9.9 24 ms içinde yanıt verdi (9.9.9.9).");
}

TEST(DNSSecurityAuditText, StatusRawValuesAndLanguages) {
    // Walks allCases, so a status added to that list is covered here without a change.
    for (Status status : Status::allCases)
        EXPECT_EQ(Status::fromRaw(status.rawValue()), status);
    EXPECT_EQ(Status(Status::warning).rawValue(), "warning");
    // Raw values match exactly: neither another case nor a trailing blank is accepted.
    EXPECT_EQ(Status::fromRaw("Passed"), std::nullopt);
    EXPECT_EQ(Status::fromRaw("failed "), std::nullopt);
    // One status is built from the constant and one from text. Equal values must hash alike, or a
    // hashed container would miss the entry.
    EXPECT_EQ(std::hash<Status>()(Status::failed), std::hash<Status>()(*Status::fromRaw("failed")));

    const DNSSecurityAuditCheck check = DNSSecurityAudit::dnssec(true);
    EXPECT_EQ(check.title(ZembLanguage::en), "DNSSEC Signature Validation (AD Flag)");
    EXPECT_EQ(check.title(ZembLanguage::tr), "DNSSEC İmza Doğrulaması (AD Bayrağı)");
    EXPECT_EQ(check.detail(ZembLanguage::en),
              "Upstream returned Authenticated Data (AD=1) for DNSSEC-signed zone cloudflare.com.");
    EXPECT_EQ(check.detail(ZembLanguage::tr),
              "Üst DNS, DNSSEC imzalı cloudflare.com için Authenticated Data (AD=1) döndürdü.");
}

// The upstream is resolver_upstream_server.py by address; "/ad" answers with the AD bit
// set, "/dns-query" and the DoT zone listener without it. Each TXT answer names how the
// query came, its name and its DO bit.
class SecurityAudit : public testing::Test {
protected:
    // The server is shared by the tests of the suite, so it is started once. Nothing a test does
    // may leave it in a state that changes the answers for the next one.
    static void SetUpTestSuite() { server_ = std::make_unique<ResolverUpstreamServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        ::setenv("SSL_CERT_FILE", server_->caFile().c_str(), 1);
        // Built after the variable is set, so the test CA is already in place for whatever TLS
        // setup the resolver does. The new cache keeps stored answers from reaching the next test.
        resolver_ = std::make_unique<EncryptedDNSResolver>(std::make_shared<DNSCache>(100));
    }
    // Undoes SetUp in reverse order: the resolver goes first, while the CA path is still set. The
    // shutdown test has already emptied the pointer by then, and resetting an empty unique_ptr
    // does nothing.
    void TearDown() override {
        resolver_.reset();
        ::unsetenv("SSL_CERT_FILE");
    }

    // The defaults make the three local rows pass: both listeners ready on port 53, a loopback
    // resolver, and the Ads list with the shield on. A test that changes only the upstream can
    // therefore read its effect from passedCount, which starts at 3.
    DNSSecurityAuditReport audit(const DNSUpstreamConfiguration& upstream,
                                 const ProxyRuntimeSnapshot& proxy = readyProxy(),
                                 const SystemDNSStatus& system = systemResolvers({"127.0.0.1"}, true)) {
        return resolver_->runSecurityAuditSync(upstream, proxy, system, adsEngine_, true);
    }
    // The five checks of an audit whose upstream answered; the round trip as its texts write it.
    static std::string answeredIn(const DNSSecurityAuditReport& report) {
        // Uses EXPECT, since a function that returns a string cannot use ASSERT. A wrong row count
        // thus does not stop the caller, so callers that index into the rows assert the size
        // themselves.
        EXPECT_EQ(checkIDs(report),
                  (std::vector<std::string>{"upstream", "dnssec", "local-proxy", "blocklist", "system-dns"}));
        EXPECT_TRUE(report.upstreamRTTMs.has_value());
        // The -1 stands in for a missing time, so that the function can still return a text after
        // the failed expectation above. Callers need the text because the time differs on each
        // run.
        return DNSSecurityAudit::formattedMilliseconds(report.upstreamRTTMs.value_or(-1));
    }
    // Fails at once: nothing listens there. Leaves the findings made from the arguments.
    static DNSUpstreamConfiguration unreachable() { return customDoT(LoopbackTestClient::unusedPort()); }

    // Being inline, the static member needs no definition outside the class. It is empty until
    // SetUpTestSuite has run, so it must not be used to initialise other statics.
    static inline std::unique_ptr<ResolverUpstreamServer> server_;
    std::unique_ptr<EncryptedDNSResolver> resolver_;
    // One built-in category and no custom entries: enough to block the probe host, and its rule
    // count equals builtInCount for Ads.
    BlocklistEngine adsEngine_{{Category::ads}, {}, {}};
};

TEST_F(SecurityAudit, BuildsTheWholeReportAgainstALocalUpstream) {
    const DNSUpstreamConfiguration upstream = customDoH(server_->httpsURL("/ad"));
    // The two clock readings enclose the call, so ranAt must fall between them. This proves that
    // the time is taken during the audit without fixing its value.
    const auto before = std::chrono::system_clock::now();
    const DNSSecurityAuditReport report = audit(upstream);
    const auto after = std::chrono::system_clock::now();

    ASSERT_TRUE(report.upstreamRTTMs.has_value());
    // A floor of a tenth of a millisecond rules out a time left at zero.
    EXPECT_GE(*report.upstreamRTTMs, 0.1);
    EXPECT_GE(report.ranAt, before);
    EXPECT_LE(report.ranAt, after);
    const std::string ms = DNSSecurityAudit::formattedMilliseconds(*report.upstreamRTTMs);
    // The count is asked of the engine and not written out, so a longer built-in list does not
    // break the expected text.
    const std::string rules = std::to_string(BlocklistEngine::builtInCount(Category::ads));
    // The start time and the round trip are copied from the report because they vary; the rest is
    // fixed text. The echoed samples show two queries: cloudflare.com with the DO bit set, for the
    // upstream and DNSSEC rows, and whoami.akamai.net without it, for the observed resolver.
    const DNSSecurityAuditReport expected{
        .ranAt = report.ranAt,
        .upstreamRTTMs = report.upstreamRTTMs,
        .dnssecAuthenticated = true,
        .observedResolverIP = "POST /ad whoami.akamai.net do=0",
        .checks =
            {
                {"upstream", "Encrypted Upstream (DoH (POST))", "Şifreli Üst DNS (DoH (POST))",
                 "127.0.0.1 responded in " + ms + " (POST /ad cloudflare.com do=1).",
                 "127.0.0.1 " + ms + " içinde yanıt verdi (POST /ad cloudflare.com do=1).", Status::passed},
                {"dnssec", "DNSSEC Signature Validation (AD Flag)", "DNSSEC İmza Doğrulaması (AD Bayrağı)",
                 "Upstream returned Authenticated Data (AD=1) for DNSSEC-signed zone cloudflare.com.",
                 "Üst DNS, DNSSEC imzalı cloudflare.com için Authenticated Data (AD=1) döndürdü.",
                 Status::passed},
                {"local-proxy", "Local Shield Listener (127.0.0.1:53)",
                 "Yerel Kalkan Dinleyici (127.0.0.1:53)",
                 "Both UDP and TCP DNS listeners are active and ready for dig / local apps.",
                 "Hem UDP hem TCP DNS dinleyicisi aktif; dig ve yerel uygulamalar için hazır.",
                 Status::passed},
                {"blocklist", "Ad & Tracker Blocklist Engine", "Reklam & İzleyici Engel Motoru",
                 rules + " active rules loaded; probe pagead2.googlesyndication.com is blocked in <1ms.",
                 rules + " aktif kural yüklü; pagead2.googlesyndication.com <1ms içinde engelleniyor.",
                 Status::passed},
                {"system-dns", "System DNS Routing", "Sistem DNS Yönlendirmesi",
                 "System resolvers point to localhost (127.0.0.1).",
                 "Sistem çözümleyicileri localhost'a yönlü (127.0.0.1).", Status::passed},
            },
    };
    EXPECT_EQ(report, expected);
    EXPECT_EQ(report.passedCount(), 5);
}

TEST_F(SecurityAudit, ReportsTheAnsweringUpstreamAndItsADBit) {
    struct Case {
        std::string label;
        DNSUpstreamConfiguration upstream;
        std::string mode;
        std::string summary;
        std::string sample;
        bool authenticated;
        std::optional<std::string> observed;
    };
    // The DoT port is picked at run time, so the title and the summary below are put together from
    // this value.
    const std::uint16_t zone = server_->dotPort(ResolverUpstreamServer::DoTMode::zone);
    // The sample echoes the path the query took, so a GET sent as a POST, or a DoH query sent over
    // DoT, would fail the comparison even though an answer arrived. A DoH summary holds the host
    // alone; the DoT summary holds the port too.
    const std::vector<Case> cases = {
        {"AD set", customDoH(server_->httpsURL("/ad")), "DoH (POST)", "127.0.0.1",
         "POST /ad cloudflare.com do=1", true, "POST /ad whoami.akamai.net do=0"},
        {"AD set, over GET", customDoH(server_->httpsURL("/ad"), DNSProtocolMode::dohGET), "DoH (GET)",
         "127.0.0.1", "GET /ad cloudflare.com do=1", true, "GET /ad whoami.akamai.net do=0"},
        {"AD clear", customDoH(server_->httpsURL("/dns-query")), "DoH (POST)", "127.0.0.1",
         "POST /dns-query cloudflare.com do=1", false, "POST /dns-query whoami.akamai.net do=0"},
        // A custom DoT port is named in the title: the port really used.
        {"DoT on another port", customDoT(zone), "DoT (TLS:" + std::to_string(zone) + ")",
         "DoT 127.0.0.1:" + std::to_string(zone), "DoT cloudflare.com do=1", false,
         "DoT whoami.akamai.net do=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DNSSecurityAuditReport report = audit(c.upstream);
        const std::string ms = answeredIn(report);
        ASSERT_EQ(report.checks.size(), 5u);
        EXPECT_EQ(report.checks[0],
                  (DNSSecurityAuditCheck{
                      "upstream", "Encrypted Upstream (" + c.mode + ")", "Şifreli Üst DNS (" + c.mode + ")",
                      c.summary + " responded in " + ms + " (" + c.sample + ").",
                      c.summary + " " + ms + " içinde yanıt verdi (" + c.sample + ").", Status::passed}));
        // A clear AD bit is a warning and not a failure: the name did resolve, and the text allows
        // for a provider that does not report validation.
        const DNSSecurityAuditCheck dnssec =
            c.authenticated
                ? DNSSecurityAuditCheck{"dnssec",
                                        "DNSSEC Signature Validation (AD Flag)",
                                        "DNSSEC İmza Doğrulaması (AD Bayrağı)",
                                        "Upstream returned Authenticated Data (AD=1) for DNSSEC-signed zone "
                                        "cloudflare.com.",
                                        "Üst DNS, DNSSEC imzalı cloudflare.com için Authenticated Data "
                                        "(AD=1) "
                                        "döndürdü.",
                                        Status::passed}
                : DNSSecurityAuditCheck{
                      "dnssec",
                      "DNSSEC Signature Validation (AD Flag)",
                      "DNSSEC İmza Doğrulaması (AD Bayrağı)",
                      "Upstream resolved cloudflare.com without setting AD=1 (provider may not "
                      "advertise DNSSEC AD).",
                      "Üst DNS yanıt verdi ancak AD=1 bayrağı göndermedi (sağlayıcı DNSSEC AD "
                      "işaretlemiyor olabilir).",
                      Status::warning};
        EXPECT_EQ(report.checks[1], dnssec);
        EXPECT_EQ(report.dnssecAuthenticated, c.authenticated);
        EXPECT_EQ(report.observedResolverIP, c.observed);
        // A clear bit costs the DNSSEC row alone, so 5 passes become 4; the upstream row still
        // passes.
        EXPECT_EQ(report.passedCount(), c.authenticated ? 5 : 4);
    }
}

// An upstream that answers with an error code for the probe name, which exists, resolved
// nothing (it failed, or it filters the name): it is reachable but no pass, and its
// answer's AD bit (set in the refusal here) tells nothing of validation.
TEST_F(SecurityAudit, AnAnswerWithoutRecordsIsNoResolution) {
    struct Case {
        std::string path;
        std::string code;
    };
    // The three codes are handled alike and differ only in the name that is put into the texts.
    const std::vector<Case> cases = {{"/servfail", "SERVFAIL"}, {"/refused", "REFUSED"}, {"/nxdomain", "NXDOMAIN"}};
    for (const auto& [path, code] : cases) {
        SCOPED_TRACE(path);
        const DNSSecurityAuditReport report = audit(customDoH(server_->httpsURL(path)));
        const std::string ms = answeredIn(report);
        ASSERT_EQ(report.checks.size(), 5u);
        // The row fails although a round trip was measured. Its text says "answered" and gives the
        // time, which keeps this case apart from "Failed to reach" for an upstream that sent
        // nothing.
        EXPECT_EQ(
            report.checks[0],
            (DNSSecurityAuditCheck{
                "upstream", "Encrypted Upstream (DoH (POST))", "Şifreli Üst DNS (DoH (POST))",
                "127.0.0.1 answered " + code + " for cloudflare.com in " + ms + ", without resolving it.",
                "127.0.0.1, cloudflare.com için " + ms + " içinde " + code +
                    " yanıtı verdi ve adı çözümlemedi.",
                Status::failed}));
        // The row stays in the report as a warning, because an error answer is no evidence for or
        // against validation. An unreachable upstream, by contrast, leaves the row out.
        EXPECT_EQ(
            report.checks[1],
            (DNSSecurityAuditCheck{
                "dnssec", "DNSSEC Signature Validation (AD Flag)", "DNSSEC İmza Doğrulaması (AD Bayrağı)",
                "AD=1 cannot be judged: the upstream answered " + code + " for cloudflare.com.",
                "AD=1 değerlendirilemedi: üst DNS cloudflare.com için " + code + " yanıtı verdi.",
                Status::warning}));
        EXPECT_FALSE(report.dnssecAuthenticated);
        EXPECT_EQ(report.observedResolverIP, std::nullopt);
        // The three passes are the local rows: listener, blocklist and system DNS.
        EXPECT_EQ(report.passedCount(), 3);
    }
}

// A public name resolves to a public address. An answer with no record, or with only
// addresses no public name has (the sinkholes filters answer a blocked name with, loopback,
// private, link-local, multicast, reserved), resolved nothing; one public address among
// them is a resolution, and the row names it.
TEST_F(SecurityAudit, AnAddressNoPublicNameHasIsNoResolution) {
    struct Case {
        std::string addresses;  // as the upstream answers, "" for no record
        std::optional<std::string> resolvedTo;  // the row's sample when it passes
    };
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"0.0.0.0", std::nullopt},
        {"::", std::nullopt},
        {"0.0.0.0,::", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {"127.9.9.9", std::nullopt},
        {"::1", std::nullopt},
        {"10.1.2.3", std::nullopt},
        {"172.31.0.1", std::nullopt},
        {"192.168.1.1", std::nullopt},
        {"100.64.0.1", std::nullopt},
        {"fd00::53", std::nullopt},
        {"169.254.1.1", std::nullopt},
        {"fe80::1", std::nullopt},
        {"224.0.0.1", std::nullopt},
        {"ff02::1", std::nullopt},
        {"255.255.255.255", std::nullopt},
        {"240.0.0.1", std::nullopt},
        {"192.0.2.1", std::nullopt},
        {"2001:db8::1", std::nullopt},
        {"::ffff:127.0.0.1", std::nullopt},
        {"104.16.132.229", "104.16.132.229"},
        {"172.32.0.1", "172.32.0.1"},
        {"2606:4700::6810:84e5", "2606:4700::6810:84e5"},
        {"0.0.0.0,104.16.133.229", "104.16.133.229"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addresses);
        // An empty list cannot be written as a path element, so it is sent to "/nodata" instead.
        const DNSSecurityAuditReport report =
            audit(customDoH(server_->httpsURL(c.addresses.empty() ? "/nodata" : "/address/" + c.addresses)));
        const std::string ms = answeredIn(report);
        ASSERT_EQ(report.checks.size(), 5u);
        const std::string first = c.addresses.substr(0, c.addresses.find(','));
        // Both rows start from the outcome for an unresolved name; the branches below fill in the
        // texts and, for a public address, raise the upstream row to passed.
        DNSSecurityAuditCheck upstream{"upstream", "Encrypted Upstream (DoH (POST))", "Şifreli Üst DNS (DoH (POST))",
                                       "", "", Status::failed};
        DNSSecurityAuditCheck dnssec{"dnssec", "DNSSEC Signature Validation (AD Flag)",
                                     "DNSSEC İmza Doğrulaması (AD Bayrağı)", "", "", Status::warning};
        if (c.resolvedTo) {
            upstream.status = Status::passed;
            upstream.detailEN = "127.0.0.1 responded in " + ms + " (" + *c.resolvedTo + ").";
            upstream.detailTR = "127.0.0.1 " + ms + " içinde yanıt verdi (" + *c.resolvedTo + ").";
            // These answers come without the AD bit, so even a resolved name leaves the DNSSEC row
            // at a warning.
            dnssec.detailEN =
                "Upstream resolved cloudflare.com without setting AD=1 (provider may not advertise DNSSEC AD).";
            dnssec.detailTR =
                "Üst DNS yanıt verdi ancak AD=1 bayrağı göndermedi (sağlayıcı DNSSEC AD işaretlemiyor olabilir).";
        } else if (c.addresses.empty()) {
            // With no record there is no address to quote, so this case has its own wording. Used
            // here, the branch below would leave a gap where the address belongs.
            upstream.detailEN = "127.0.0.1 answered with no address for cloudflare.com (" + ms + ").";
            upstream.detailTR = "127.0.0.1, cloudflare.com için adres içermeyen bir yanıt verdi (" + ms + ").";
            dnssec.detailEN = "AD=1 cannot be judged: the upstream answered with no address for cloudflare.com.";
            dnssec.detailTR = "AD=1 değerlendirilemedi: üst DNS cloudflare.com için adres içermeyen bir yanıt verdi.";
        } else {
            upstream.detailEN = "127.0.0.1 answered cloudflare.com with " + first + " in " + ms +
                                ": a blocked or local address, which no public name resolves to.";
            upstream.detailTR = "127.0.0.1, cloudflare.com için " + ms + " içinde " + first +
                                " yanıtı verdi: engellenmiş ya da yerel bir adres; hiçbir genel ad buna çözümlenmez.";
            dnssec.detailEN = "AD=1 cannot be judged: the upstream answered " + first + " for cloudflare.com.";
            dnssec.detailTR = "AD=1 değerlendirilemedi: üst DNS cloudflare.com için " + first + " yanıtı verdi.";
        }
        EXPECT_EQ(report.checks[0], upstream);
        EXPECT_EQ(report.checks[1], dnssec);
        // The three local rows pass either way; a public address adds the upstream row. The DNSSEC
        // row counts in neither case.
        EXPECT_EQ(report.passedCount(), c.resolvedTo ? 4 : 3);
    }
}

TEST_F(SecurityAudit, AnUnreachableUpstreamLeavesFourChecks) {
    struct Case {
        std::string label;
        DNSUpstreamConfiguration upstream;
        std::string mode;
        std::string summary;
        std::string error;
    };
    // One closed port serves both cases. Only the DoT case depends on the refused connection: the
    // other is turned down for its URL, as the expected error shows.
    const std::uint16_t closed = LoopbackTestClient::unusedPort();
    const std::string plainURL = "http://127.0.0.1:" + std::to_string(closed) + "/dns-query";
    // The two errors differ in kind: one is a transport failure, the other an invalid endpoint.
    // For the refused URL the summary falls back to "Custom DoH", and the URL itself appears in
    // the error.
    const std::vector<Case> cases = {
        {"nothing listening", customDoT(closed), "DoT (TLS:" + std::to_string(closed) + ")",
         "DoT 127.0.0.1:" + std::to_string(closed), "DNS transport failed: Connection refused"},
        {"a DoH URL that is not https", customDoH(plainURL, DNSProtocolMode::dohGET), "DoH (GET)",
         "Custom DoH", "Invalid encrypted DNS endpoint: " + plainURL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DNSSecurityAuditReport report = audit(c.upstream);
        // The DNSSEC row is absent and not a warning, since there was no answer to look at. Later
        // rows move up by one, which is why tests on such reports look rows up by ID.
        EXPECT_EQ(checkIDs(report),
                  (std::vector<std::string>{"upstream", "local-proxy", "blocklist", "system-dns"}));
        EXPECT_EQ(report.checks.at(0),
                  (DNSSecurityAuditCheck{"upstream", "Encrypted Upstream (" + c.mode + ")",
                                         "Şifreli Üst DNS (" + c.mode + ")",
                                         "Failed to reach " + c.summary + ": " + c.error,
                                         c.summary + " erişilemedi: " + c.error, Status::failed}));
        // No time is reported for a failed query, so a reader of the report must not expect a
        // value here.
        EXPECT_EQ(report.upstreamRTTMs, std::nullopt);
        EXPECT_FALSE(report.dnssecAuthenticated);
        EXPECT_EQ(report.observedResolverIP, std::nullopt);
        EXPECT_EQ(report.passedCount(), 3);
    }
}

TEST_F(SecurityAudit, JudgesTheForwarderListeners) {
    struct Case {
        std::string label;
        ProxyRuntimeSnapshot proxy;
        Status status;
        std::string detailEN;
        std::string detailTR;
    };
    const std::string both = "Both UDP and TCP DNS listeners are active and ready for dig / local apps.";
    const std::string bothTR = "Hem UDP hem TCP DNS dinleyicisi aktif; dig ve yerel uygulamalar için hazır.";
    // The active transports decide the status: both pass, one is a warning, none is a failure. An
    // error text changes the wording alone, and only when a transport is down: it then replaces
    // the detail in both languages, untranslated. With both transports up, an old error is
    // ignored.
    const std::vector<Case> cases = {
        {"both ready", readyProxy(5354), Status::passed, both, bothTR},
        {"both ready, stale error", proxyOn5354(true, true, true, "UDP listener failed: Address in use"),
         Status::passed, both, bothTR},
        {"UDP only", proxyOn5354(true, true, false), Status::warning,
         "Active transports: UDP. Switch port to 5354 if UDP 5353 conflicts with mDNS.",
         "Aktif taşıma: UDP. UDP 5353 mDNS çakışması varsa 5354 portunu seçin."},
        {"TCP only", proxyOn5354(true, false, true), Status::warning,
         "Active transports: TCP. Switch port to 5354 if UDP 5353 conflicts with mDNS.",
         "Aktif taşıma: TCP. UDP 5353 mDNS çakışması varsa 5354 portunu seçin."},
        {"TCP only, with an error", proxyOn5354(true, false, true, "UDP listener failed: Address in use"),
         Status::warning, "UDP listener failed: Address in use", "UDP listener failed: Address in use"},
        {"stopped", proxyOn5354(false, false, false), Status::failed,
         "Active transports: None. Switch port to 5354 if UDP 5353 conflicts with mDNS.",
         "Aktif taşıma: Yok. UDP 5353 mDNS çakışması varsa 5354 portunu seçin."},
        {"stopped with an error", proxyOn5354(false, false, false, "Port 5354 is in use."), Status::failed,
         "Port 5354 is in use.", "Port 5354 is in use."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The upstream plays no part in this row, so one that refuses at once keeps the test
        // quick.
        const DNSSecurityAuditReport report = audit(unreachable(), c.proxy);
        const DNSSecurityAuditCheck* check = findCheck(report, "local-proxy");
        ASSERT_NE(check, nullptr);
        // The port in both titles comes from the snapshot, so it reads 5354 here and 53 in the
        // full report.
        EXPECT_EQ(*check, (DNSSecurityAuditCheck{"local-proxy", "Local Shield Listener (127.0.0.1:5354)",
                                                 "Yerel Kalkan Dinleyici (127.0.0.1:5354)", c.detailEN,
                                                 c.detailTR, c.status}));
    }
}

// The probe host lies under "googlesyndication.com" of the built-in Ads list.
TEST_F(SecurityAudit, ProbesTheBlocklistEngine) {
    struct Case {
        std::string label;
        std::set<BlocklistCategory> categories;
        std::vector<std::string> blocklist;
        std::vector<std::string> allowlist;
        bool shieldEnabled;
        bool blocked;
        std::int64_t ruleCount;
    };
    const std::int64_t ads = BlocklistEngine::builtInCount(Category::ads);
    const std::int64_t trackers = BlocklistEngine::builtInCount(Category::trackers);
    // Allow entries count as rules too, hence ads + 1 when one is added. An allow entry beats the
    // block, whether it names the parent domain or, with "=", the exact host. A custom block
    // passes with Ads off: the row judges whether the probe host is blocked, not which list did
    // it.
    const std::vector<Case> cases = {
        {"Ads on", {Category::ads}, {}, {}, true, true, ads},
        {"Ads off", {Category::trackers}, {}, {}, true, false, trackers},
        {"no rules at all", {}, {}, {}, true, false, 0},
        {"Ads on, parent allowed", {Category::ads}, {}, {"googlesyndication.com"}, true, false, ads + 1},
        {"Ads on, host allowed exactly", {Category::ads}, {}, {"=" + probeHost}, true, false, ads + 1},
        {"Ads off, custom block", {}, {probeHost}, {}, true, true, 1},
        // A paused shield blocks nothing, whatever its rules say.
        {"Ads on, shield paused", {Category::ads}, {}, {}, false, false, ads},
        {"custom block, shield paused", {}, {probeHost}, {}, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const BlocklistEngine engine(c.categories, c.blocklist, c.allowlist);
        // Settles the table's count against the engine first, so that a wrong number stops here
        // and does not show up as a puzzling difference in the texts.
        ASSERT_EQ(engine.totalActiveRuleCount(), c.ruleCount);
        // Calls the resolver directly, because the fixture's audit method fixes both the engine
        // and the shield switch.
        const DNSSecurityAuditReport report = resolver_->runSecurityAuditSync(
            unreachable(), readyProxy(), systemResolvers({"127.0.0.1"}, true), engine, c.shieldEnabled);
        const DNSSecurityAuditCheck* check = findCheck(report, "blocklist");
        ASSERT_NE(check, nullptr);
        const std::string n = std::to_string(c.ruleCount);
        // The paused shield is tested before the block result. With Ads on and the shield paused
        // the engine still holds its rules, and the text still gives their number, but the row
        // must not pass.
        const DNSSecurityAuditCheck expected =
            !c.shieldEnabled
                ? DNSSecurityAuditCheck{"blocklist",
                                        "Ad & Tracker Blocklist Engine",
                                        "Reklam & İzleyici Engel Motoru",
                                        "The shield is paused: no name is blocked, " + probeHost + " included (" +
                                            n + " rules loaded).",
                                        "Kalkan duraklatıldı: " + probeHost +
                                            " dahil hiçbir ad engellenmiyor (" + n + " kural yüklü).",
                                        Status::warning}
            : c.blocked
                ? DNSSecurityAuditCheck{"blocklist",
                                        "Ad & Tracker Blocklist Engine",
                                        "Reklam & İzleyici Engel Motoru",
                                        n + " active rules loaded; probe " + probeHost +
                                            " is blocked in <1ms.",
                                        n + " aktif kural yüklü; " + probeHost + " <1ms içinde engelleniyor.",
                                        Status::passed}
                : DNSSecurityAuditCheck{
                      "blocklist",
                      "Ad & Tracker Blocklist Engine",
                      "Reklam & İzleyici Engel Motoru",
                      n + " rules loaded; Ads category is currently disabled (" + probeHost + " allowed).",
                      n + " kural yüklü; Reklam kategorisi şu an kapalı (" + probeHost + " izinli).",
                      Status::warning};
        EXPECT_EQ(*check, expected);
    }
}

// Passing needs both the loopback address among the system resolvers and a forwarder on
// port 53: they cannot ask any other port.
TEST_F(SecurityAudit, JudgesTheSystemResolvers) {
    struct Case {
        std::string label;
        SystemDNSStatus system;
        std::uint16_t forwarderPort;
        Status status;
        std::string detailEN;
        std::string detailTR;
    };
    // Builds the warning around the resolver list, which is the one part that varies; the advice
    // about port 53 is the same whether the resolvers or the forwarder's port are the cause.
    const auto warningEN = [](const std::string& resolvers) {
        return "Current DHCP/system resolvers: " + resolvers +
               ". Use port 53 and the System DNS guide in Settings to route this computer through ZembDNS.";
    };
    const auto warningTR = [](const std::string& resolvers) {
        return "Mevcut sistem DNS: " + resolvers +
               ". Bu bilgisayarı ZembDNS üzerinden yönlendirmek için Ayarlar'da 53 portunu ve Sistem DNS "
               "rehberini kullanın.";
    };
    // The first and third cases have the same resolvers and differ in the forwarder's port alone,
    // 53 against 5354, which turns the pass into a warning. The fourth keeps port 53 and changes
    // the resolvers. An empty list is written as a word, translated in each language, so the
    // sentence has no gap.
    const std::vector<Case> cases = {
        {"loopback and another, port 53", systemResolvers({"127.0.0.1", "192.168.1.1"}, true), 53,
         Status::passed, "System resolvers point to localhost (127.0.0.1, 192.168.1.1).",
         "Sistem çözümleyicileri localhost'a yönlü (127.0.0.1, 192.168.1.1)."},
        {"IPv6 loopback, port 53", systemResolvers({"::1"}, true), 53, Status::passed,
         "System resolvers point to localhost (::1).", "Sistem çözümleyicileri localhost'a yönlü (::1)."},
        {"loopback, forwarder on 5354", systemResolvers({"127.0.0.1", "192.168.1.1"}, true), 5354,
         Status::warning, warningEN("127.0.0.1, 192.168.1.1"), warningTR("127.0.0.1, 192.168.1.1")},
        {"other resolvers, port 53", systemResolvers({"192.168.1.1", "9.9.9.9"}, false), 53, Status::warning,
         warningEN("192.168.1.1, 9.9.9.9"), warningTR("192.168.1.1, 9.9.9.9")},
        {"none known", systemResolvers({}, false), 53, Status::warning, warningEN("Unknown"),
         warningTR("Bilinmiyor")},
        {"none known, forwarder on 5354", systemResolvers({}, false), 5354, Status::warning,
         warningEN("Unknown"), warningTR("Bilinmiyor")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The same port goes into a snapshot with both listeners ready, so the listener state
        // cannot be what changes this row.
        const DNSSecurityAuditReport report = audit(unreachable(), readyProxy(c.forwarderPort), c.system);
        const DNSSecurityAuditCheck* check = findCheck(report, "system-dns");
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(*check,
                  (DNSSecurityAuditCheck{"system-dns", "System DNS Routing", "Sistem DNS Yönlendirmesi",
                                         c.detailEN, c.detailTR, c.status}));
    }
}

// The second query starts from the first one's completion; shutting the resolver down
// fails both, and the report still arrives exactly once.
TEST_F(SecurityAudit, EndsWithAReportWhenTheResolverShutsDown) {
    // Two upstreams that leave the query waiting, one over DoT and one over DoH, so that both
    // transports are caught by the shutdown.
    const std::vector<DNSUpstreamConfiguration> silent = {
        customDoT(server_->dotPort(ResolverUpstreamServer::DoTMode::silent)),
        customDoH(server_->httpsURL("/hang")),
    };
    // Shared and const, since runSecurityAudit returns before the audit is done and the engine has
    // to stay alive until then. The synchronous call can take a plain reference.
    auto engine = std::make_shared<const BlocklistEngine>(
        std::set<BlocklistCategory>{Category::ads}, std::vector<std::string>{}, std::vector<std::string>{});
    // The completions may run on another thread than the test, so they append under the lock. They
    // hold references to these two locals, which must therefore outlive the resolver's last
    // completion.
    std::mutex mutex;
    std::vector<DNSSecurityAuditReport> reports;
    for (const DNSUpstreamConfiguration& upstream : silent) {
        resolver_->runSecurityAudit(upstream, readyProxy(), systemResolvers({"127.0.0.1"}, true), engine, true,
                                    [&](DNSSecurityAuditReport report) {
                                        std::lock_guard lock(mutex);
                                        reports.push_back(std::move(report));
                                    });
    }
    // Gives both audits time to get their first query under way, so that the shutdown meets
    // pending work and not calls that have yet to begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Destroying the resolver is the shutdown. The lines below read the reports without the lock,
    // so they depend on each completion having run before this returns.
    resolver_.reset();

    // Two audits, two reports: a lost completion would give fewer, and one called twice would give
    // more.
    ASSERT_EQ(reports.size(), silent.size());
    for (const DNSSecurityAuditReport& report : reports) {
        EXPECT_EQ(checkIDs(report),
                  (std::vector<std::string>{"upstream", "local-proxy", "blocklist", "system-dns"}));
        // Only the end is compared, because the start of the text names the upstream, which
        // differs between the two reports.
        EXPECT_THAT(report.checks.at(0).detailEN,
                    testing::EndsWith(": DNS transport failed: the resolver was shut down"));
        EXPECT_EQ(report.observedResolverIP, std::nullopt);
    }
}
