#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/wire/DNSReplyEDNS.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"
#include "dns-core/forwarder/LoopbackSocket.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/LocalUnboundResolverTest.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace LocalDNSProxyServerTests {

// Readable status mismatches (found by argument-dependent lookup, so not in the
// anonymous namespace).
void PrintTo(const ProxyRuntimeSnapshot& snapshot, std::ostream* stream) {
    *stream << "{running " << snapshot.isRunning << ", port " << snapshot.listeningPort << ", udp "
            << snapshot.udpActive << ", tcp " << snapshot.tcpActive << ", error "
            << (snapshot.lastError ? "\"" + *snapshot.lastError + "\"" : std::string("none")) << "}";
}

namespace {

using namespace std::chrono_literals;
using LoopbackTestClient::Bytes;
using RuntimeConfig = LocalDNSProxyServer::RuntimeConfig;

constexpr std::uint16_t typeA = 1;
constexpr std::uint16_t typeMX = 15;
constexpr std::uint16_t typeAAAA = 28;

Bytes query(std::uint16_t id, std::string_view name, std::uint16_t type) {
    return DNSTestMessage().header(id, 0x0100, 1).question(name, type).wire();
}

// What the forwarder reported through its callbacks, in order. Shared with the
// callbacks, so a query that finishes after the test still has somewhere to report.
class Recorder {
public:
    static std::shared_ptr<Recorder> attachedTo(LocalDNSProxyServer& server) {
        auto recorder = std::make_shared<Recorder>();
        server.setCallbacks(
            [recorder](const DNSQueryLogEntry& entry) {
                std::lock_guard lock(recorder->mutex_);
                recorder->entries_.push_back(entry);
            },
            [recorder](const ProxyRuntimeSnapshot& status) {
                std::lock_guard lock(recorder->mutex_);
                recorder->statuses_.push_back(status);
            });
        return recorder;
    }

    std::vector<DNSQueryLogEntry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<ProxyRuntimeSnapshot> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        statuses_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<DNSQueryLogEntry> entries_;
    std::vector<ProxyRuntimeSnapshot> statuses_;
};

// A port something else holds: a bound UDP socket, a listening TCP socket, or both. The
// port is one where both protocols were free a moment ago, so only the held one fails.
class PortHolder {
public:
    PortHolder(bool udp, bool tcp) {
        while (true) {
            const int probe = LoopbackSocket::bound(SOCK_DGRAM, 0);
            if (probe < 0)
                throw std::runtime_error("could not hold a port");
            port_ = LoopbackSocket::port(probe);
            const int stream = LoopbackSocket::bound(SOCK_STREAM, port_);
            if (stream < 0) {
                ::close(probe);
                continue;
            }
            if (udp) {
                udp_ = probe;
            } else {
                ::close(probe);
            }
            if (tcp) {
                tcp_ = stream;
                ::listen(tcp_, 1);
            } else {
                ::close(stream);
            }
            return;
        }
    }
    ~PortHolder() {
        if (udp_ >= 0)
            ::close(udp_);
        if (tcp_ >= 0)
            ::close(tcp_);
    }
    std::uint16_t port() const { return port_; }

private:
    int udp_ = -1;
    int tcp_ = -1;
    std::uint16_t port_ = 0;
};

// What dig or kdig printed about one exchange.
struct ClientAnswer {
    std::string status;  // "NOERROR"
    int id = -1;
    std::string flags;                 // "qr rd ra"
    std::string transport;             // "UDP" or "TCP", of the exchange that answered
    std::vector<std::string> answers;  // the data of each answer line
    std::string output;
};

enum class Client { dig, kdig };

ClientAnswer ask(Client client, std::uint16_t port, std::string_view name, std::string_view type,
                 std::vector<std::string> options = {}) {
    std::vector<std::string> argv;
    if (client == Client::dig) {
        argv = {"dig",      "@127.0.0.1", "-p", std::to_string(port), std::string(name), std::string(type),
                "+tries=1", "+time=5"};
    } else {
        argv = {"kdig",     "@127.0.0.1", "-p", std::to_string(port), std::string(name), std::string(type),
                "+retry=0", "+time=5"};
    }
    argv.insert(argv.end(), options.begin(), options.end());
    const auto result = zembTestRun(argv);

    ClientAnswer answer;
    answer.output = result.output;
    // The last header printed is the one of the exchange that answered.
    const std::regex header(R"(status: ([A-Z]+)[,;] id: (\d+))");
    for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), header);
         it != std::sregex_iterator(); ++it) {
        answer.status = (*it)[1];
        answer.id = std::stoi((*it)[2]);
    }
    const std::regex flags(R"(;; [Ff]lags: ([a-z ]*);)");
    for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), flags);
         it != std::sregex_iterator(); ++it)
        answer.flags = (*it)[1];
    const std::regex transport(R"(\((UDP|TCP)\))");
    for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), transport);
         it != std::sregex_iterator(); ++it)
        answer.transport = (*it)[1];

    std::istringstream lines(result.output);
    std::string line;
    bool inAnswers = false;
    while (std::getline(lines, line)) {
        if (line.find("ANSWER SECTION:") != std::string::npos) {
            inAnswers = true;
            answer.answers.clear();  // only the last exchange counts
            continue;
        }
        if (inAnswers && (line.empty() || line.starts_with(";"))) {
            inAnswers = false;
            continue;
        }
        if (inAnswers)
            answer.answers.push_back(line.substr(line.find_last_of(" \t") + 1));
    }
    return answer;
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The forwarder with real engines, and the local unbound behind the resolver: the
// Cloudflare preset's host name is sent to it through the resolver's override map.
class ForwarderTest : public LocalUnboundResolverTest {
protected:
    static void SetUpTestSuite() { startUnbound({"cloudflare-dns.com"}); }

    void SetUp() override {
        LocalUnboundResolverTest::SetUp();
        blocklist_ = std::make_shared<BlocklistEngine>(
            std::set<BlocklistCategory>{BlocklistCategory::ads},
            std::vector<std::string>{"ads.zemb.test", "both.zemb.test", "wild.zemb.test"},
            std::vector<std::string>{"a.wild.zemb.test"});
        blocklist_->setRemoteList("remote-1", "Test Remote List",
                                  BlocklistEngine::parseRules("||tracker.zemb.test^"));
        rewrites_ = std::make_shared<DNSRewriteEngine>(std::vector<DNSRewriteRule>{
            DNSRewriteRule::make("printer.lan", "192.168.1.10"),
            DNSRewriteRule::make("both.zemb.test", "10.1.2.3"),
            DNSRewriteRule::make("*.v6.lan", "fd00::5"),
        });
        server_ = LocalDNSProxyServer::create(blocklist_, resolver_, rewrites_, config());
        recorder_ = Recorder::attachedTo(*server_);
    }

    void TearDown() override {
        server_->stop();
        server_.reset();
        LocalUnboundResolverTest::TearDown();
    }

    static RuntimeConfig config(bool shieldEnabled = true, SinkholeMode mode = SinkholeMode::zeroIP,
                                bool cacheEnabled = true) {
        return RuntimeConfig{
            .shieldEnabled = shieldEnabled,
            .upstream =
                DNSUpstreamConfiguration::make(DNSUpstreamPreset::cloudflare, DNSProtocolMode::dohPOST),
            .sinkholeMode = mode,
            .cacheEnabled = cacheEnabled,
        };
    }
    static std::string upstreamName() { return config().upstream.displaySummary(); }

    // The one entry a query logged.
    DNSQueryLogEntry onlyEntry() {
        const auto entries = recorder_->entries();
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? DNSQueryLogEntry{} : entries.back();
    }

    std::uint16_t startOnFreePort() {
        server_->start(0);
        const auto status = server_->currentStatus();
        EXPECT_TRUE(status.udpActive && status.tcpActive) << status.lastError.value_or("");
        return status.listeningPort;
    }

    std::shared_ptr<BlocklistEngine> blocklist_;
    std::shared_ptr<DNSRewriteEngine> rewrites_;
    std::shared_ptr<LocalDNSProxyServer> server_;
    std::shared_ptr<Recorder> recorder_;
};

TEST_F(ForwarderTest, EachBranchAnswersAndLogsAsItShould) {
    struct Expected {
        DNSQueryAction action;
        std::string responseCode;
        std::vector<std::string> answers;
        std::string upstreamName;
        std::optional<std::string> matchedRule;
        std::optional<std::string> categoryName;
        int replyRCode;
        int replyAnswers;
    };
    struct Case {
        std::string label;
        std::string name;
        std::uint16_t type;
        RuntimeConfig config;
        Expected expected;
    };
    // What each kind of answer shares. A block or an upstream answer replies with the
    // logged answers and the code's number.
    const auto replyRCode = [](const std::string& responseCode) {
        return responseCode == "NXDOMAIN" ? 3 : 0;
    };
    const auto rewritten = [](std::vector<std::string> answers, std::string rule, int replyAnswers) {
        return Expected{DNSQueryAction::rewritten,
                        "NOERROR",
                        std::move(answers),
                        "Local Rewrite",
                        std::move(rule),
                        "Rewrite",
                        0,
                        replyAnswers};
    };
    const auto blocked = [&](std::string_view name, std::string category, std::string responseCode,
                             std::vector<std::string> answers) {
        const int replyAnswers = static_cast<int>(answers.size());
        return Expected{DNSQueryAction::blocked,
                        responseCode,
                        std::move(answers),
                        "ZembDNS Shield",
                        blocklist_->evaluate(name).rule(),
                        std::move(category),
                        replyRCode(responseCode),
                        replyAnswers};
    };
    const auto allowed = [&](std::string responseCode, std::vector<std::string> answers) {
        const int replyAnswers = static_cast<int>(answers.size());
        return Expected{DNSQueryAction::allowed,  responseCode, std::move(answers),
                        upstreamName(),           std::nullopt, std::nullopt,
                        replyRCode(responseCode), replyAnswers};
    };
    const RuntimeConfig noCache = config(true, SinkholeMode::zeroIP, false);
    const RuntimeConfig nxdomain = config(true, SinkholeMode::nxdomain);
    const std::vector<Case> cases = {
        {"rewrite", "printer.lan", typeA, config(),
         rewritten({"192.168.1.10"}, "printer.lan \u2192 192.168.1.10", 1)},
        {"rewrite to IPv4 asked for AAAA", "printer.lan", typeAAAA, config(),
         rewritten({"NODATA (192.168.1.10)"}, "printer.lan \u2192 192.168.1.10", 0)},
        {"wildcard rewrite to IPv6", "host.v6.lan", typeAAAA, config(),
         rewritten({"fd00::5"}, "*.v6.lan \u2192 fd00::5", 1)},
        {"rewrite beats a block, shield on", "both.zemb.test", typeA, config(),
         rewritten({"10.1.2.3"}, "both.zemb.test \u2192 10.1.2.3", 1)},
        {"rewrite beats a block, shield off", "both.zemb.test", typeA, config(false),
         rewritten({"10.1.2.3"}, "both.zemb.test \u2192 10.1.2.3", 1)},
        {"custom block, A, zero address", "ads.zemb.test", typeA, config(),
         blocked("ads.zemb.test", "Custom", "NOERROR", {"0.0.0.0"})},
        {"custom block, AAAA, zero address", "x.ads.zemb.test", typeAAAA, config(),
         blocked("x.ads.zemb.test", "Custom", "NOERROR", {"::"})},
        {"custom block, MX, zero address", "ads.zemb.test", typeMX, config(),
         blocked("ads.zemb.test", "Custom", "NOERROR", {})},
        {"custom block, A, NXDOMAIN", "ads.zemb.test", typeA, nxdomain,
         blocked("ads.zemb.test", "Custom", "NXDOMAIN", {})},
        {"custom block, MX, NXDOMAIN", "ads.zemb.test", typeMX, nxdomain,
         blocked("ads.zemb.test", "Custom", "NXDOMAIN", {})},
        {"built-in category", "stats.doubleclick.net", typeA, config(),
         blocked("stats.doubleclick.net", "ads", "NOERROR", {"0.0.0.0"})},
        {"remote list", "x.tracker.zemb.test", typeA, config(),
         blocked("x.tracker.zemb.test", "Test Remote List", "NOERROR", {"0.0.0.0"})},
        {"allowlisted under a blocked name", "a.wild.zemb.test", typeA, noCache,
         allowed("NOERROR", {"192.0.2.9"})},
        {"shield off resolves blocked names", "b.wild.zemb.test", typeA,
         config(false, SinkholeMode::zeroIP, false), allowed("NOERROR", {"192.0.2.9"})},
        {"upstream NXDOMAIN", "nx.zemb.test", typeA, noCache, allowed("NXDOMAIN", {})},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        recorder_->clear();
        server_->updateRuntimeConfig(entry.config);
        const auto reply =
            server_->processQueryPacketSync(query(0x1234, entry.name, entry.type), "Self-Test");
        ASSERT_TRUE(reply);
        const DNSPacket packet = DNSWireCodec::parse(*reply);
        EXPECT_EQ(packet.header.id, 0x1234);
        EXPECT_EQ(packet.header.rawRCode(), entry.expected.replyRCode);
        EXPECT_EQ(packet.answers.size(), static_cast<std::size_t>(entry.expected.replyAnswers));
        ASSERT_EQ(packet.questions.size(), 1u);
        EXPECT_EQ(packet.questions[0].name, entry.name);

        const DNSQueryLogEntry logged = onlyEntry();
        EXPECT_EQ(logged.domain, entry.name);
        EXPECT_EQ(logged.recordType, DNSRecordType::displayName(entry.type));
        EXPECT_EQ(logged.action, entry.expected.action);
        EXPECT_EQ(logged.responseCode, entry.expected.responseCode);
        EXPECT_EQ(logged.answers, entry.expected.answers);
        EXPECT_EQ(logged.upstreamName, entry.expected.upstreamName);
        EXPECT_EQ(logged.matchedRule, entry.expected.matchedRule);
        EXPECT_EQ(logged.categoryName, entry.expected.categoryName);
        EXPECT_EQ(logged.clientAddress, "Self-Test");
        EXPECT_GE(logged.latencyMs, entry.expected.action == DNSQueryAction::allowed ? 0.1 : 0.05);
        EXPECT_TRUE(zembCanonicalUUID(logged.id));
    }
}

// The user's rewrites come first, also for the machine's own names (RFC 6761): served and
// logged like any rewrite. A machine's own name no rewrite takes is answered here, whatever
// the shield and its block rules say, and is neither sent upstream nor logged; so is the
// status probe ("localhost" with its private-use type), whatever the rewrites. A name
// that merely contains "localhost" goes the usual way.
TEST_F(ForwarderTest, RewritesComeFirstAndTheMachinesOwnNamesAreAnsweredHereUnlogged) {
    rewrites_->updateRules({DNSRewriteRule::make("localhost", "10.9.9.9"),
                            DNSRewriteRule::make("dev.localhost", "10.0.0.5"),
                            DNSRewriteRule::make("*.v6.localhost", "fd00::7")});
    blocklist_->updateConfiguration({BlocklistCategory::ads}, {"printer.localhost"}, {});
    const std::uint16_t probeType = LocalDNSProxyServer::listenerProbeType;
    struct Case {
        const char* name;
        std::uint16_t type;
        RuntimeConfig config;
        std::vector<std::string> answers;
        bool logged;  // as a rewrite
    };
    const std::vector<Case> cases = {
        {"localhost", typeA, config(), {"10.9.9.9"}, true},
        {"Dev.LocalHost.", typeA, config(false), {"10.0.0.5"}, true},
        {"a.v6.localhost", typeAAAA, config(), {"fd00::7"}, true},
        {"localhost", probeType, config(), {}, false},
        {"printer.localhost", typeA, config(), {"127.0.0.1"}, false},
        {"other.localhost", typeAAAA, config(), {"::1"}, false},
        {"other.localhost", typeMX, config(), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type));
        recorder_->clear();
        server_->updateRuntimeConfig(c.config);
        const auto reply = server_->processQueryPacketSync(query(7, c.name, c.type), "Self-Test");
        ASSERT_TRUE(reply);
        const DNSPacket packet = DNSWireCodec::parse(*reply);
        EXPECT_EQ(packet.header.id, 7);
        EXPECT_EQ(packet.header.rawRCode(), 0);
        std::vector<std::string> answers;
        for (const auto& record : packet.answers)
            answers.push_back(record.formattedValue);
        EXPECT_EQ(answers, c.answers);
        const auto entries = recorder_->entries();
        ASSERT_EQ(entries.size(), c.logged ? 1u : 0u) << "logged, so counted";
        if (c.logged) {
            EXPECT_EQ(entries[0].action, DNSQueryAction::rewritten);
        }
    }
    // The probe over the listener on both transports, as status asks it, and a name that
    // is not the machine's own.
    server_->updateRuntimeConfig(config());
    const std::uint16_t port = startOnFreePort();
    recorder_->clear();
    const auto udp = LoopbackTestClient::udpExchange(port, query(8, "localhost", probeType));
    ASSERT_TRUE(udp);
    EXPECT_EQ(DNSWireCodec::parse(*udp).header.id, 8);
    const auto tcp = LoopbackTestClient::tcpExchange(port, LoopbackTestClient::framed(query(9, "localhost", probeType)));
    ASSERT_GE(tcp.received.size(), 14u);
    EXPECT_EQ(DNSWireCodec::parse({tcp.received.begin() + 2, tcp.received.end()}).header.id, 9);
    ASSERT_TRUE(server_->processQueryPacketSync(query(10, "localhost.zemb.test", typeA), "Self-Test"));
    const auto entries = recorder_->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].domain, "localhost.zemb.test");
}

TEST_F(ForwarderTest, TheCacheAnswersTheSecondQueryOnlyWhenEnabled) {
    for (bool cacheEnabled : {true, false}) {
        SCOPED_TRACE(cacheEnabled ? "cache on" : "cache off");
        cache_->flush();
        recorder_->clear();
        server_->updateRuntimeConfig(config(true, SinkholeMode::zeroIP, cacheEnabled));
        const auto first = server_->processQueryPacketSync(query(1, "a.zemb.test", typeA), "Self-Test");
        const auto second = server_->processQueryPacketSync(query(2, "a.zemb.test", typeA), "Self-Test");
        ASSERT_TRUE(first && second);
        EXPECT_EQ(DNSWireCodec::parse(*second).header.id, 2);
        const auto entries = recorder_->entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].action, DNSQueryAction::allowed);
        EXPECT_EQ(entries[0].upstreamName, upstreamName());
        EXPECT_EQ(entries[1].action, cacheEnabled ? DNSQueryAction::cached : DNSQueryAction::allowed);
        EXPECT_EQ(entries[1].upstreamName, cacheEnabled ? "TTL Cache" : upstreamName());
        EXPECT_EQ(entries[1].answers, std::vector<std::string>{"192.0.2.1"});
    }
}

// A cached answer's records carry the time they have left, counted from when unbound's
// reply arrived, in whole seconds and never below 0; OPT's TTL field (its flags) stays.
// The forwarder's own answers keep their fixed TTL and never enter the cache. The cache
// reads a clock that the test moves by hand.
TEST_F(ForwarderTest, CachedAnswersCarryTheTimeTheyHaveLeft) {
    const auto start = DNSCache::Clock::now();
    auto clock = std::make_shared<std::atomic<DNSCache::TimePoint>>(start);
    cache_ = std::make_shared<DNSCache>(1000, [clock] { return clock->load(); });
    resolver_ = std::make_shared<EncryptedDNSResolver>(cache_, overrides_);
    server_->stop();
    server_ = LocalDNSProxyServer::create(blocklist_, resolver_, rewrites_, config());
    recorder_ = Recorder::attachedTo(*server_);

    using Section = std::vector<DNSResourceRecord> DNSPacket::*;
    struct Row {
        const char* label;
        const char* name;
        Section section;  // of the record whose TTL is read: the first one there
        std::array<std::uint32_t, 3> ttl;  // at +0, +3 s and +12 s
        DNSQueryAction later;              // the action of the queries at +3 s and +12 s
    };
    const auto cached = DNSQueryAction::cached;
    const Row rows[] = {
        {"answer, TTL 300", "a.zemb.test", &DNSPacket::answers, {300, 297, 288}, cached},
        {"answer, TTL 5 (kept 15 s): 0 once its time is up", "short-ttl.zemb.test", &DNSPacket::answers,
         {5, 2, 0}, cached},
        // Read as 0 (RFC 2181 section 8), passed on and kept so: never a value near 2^31.
        {"answer, TTL 2^31 (kept 15 s)", "top-bit-ttl.zemb.test", &DNSPacket::answers, {0, 0, 0}, cached},
        {"answer, TTL 2^32 - 1 (kept 15 s)", "max-ttl.zemb.test", &DNSPacket::answers, {0, 0, 0}, cached},
        {"authority SOA of an NXDOMAIN", "nx.zemb.test", &DNSPacket::authorities, {120, 117, 108}, cached},
        {"rewrite", "printer.lan", &DNSPacket::answers, {60, 60, 60}, DNSQueryAction::rewritten},
        {"sinkhole", "ads.zemb.test", &DNSPacket::answers, {60, 60, 60}, DNSQueryAction::blocked},
    };
    const std::array<std::chrono::seconds, 3> steps = {0s, 3s, 12s};
    std::uint16_t id = 0;
    for (std::size_t step = 0; step < steps.size(); ++step) {
        clock->store(start + steps[step]);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.label) + " at +" + std::to_string(steps[step].count()) + " s");
            recorder_->clear();
            // With EDNS and the DO bit, so that every reply carries an OPT record.
            const Bytes asked = DNSTestMessage()
                                    .header(++id, 0x0100, 1, 0, 0, 1)
                                    .question(row.name, typeA)
                                    .u8(0).recordFixed(DNSRecordType::optRaw, 1232, 0x00008000, 0)
                                    .wire();
            const auto reply = server_->processQueryPacketSync(asked, "Self-Test");
            ASSERT_TRUE(reply);
            const DNSPacket packet = DNSWireCodec::parse(*reply);
            EXPECT_EQ(packet.header.id, id);
            ASSERT_FALSE((packet.*row.section).empty());
            EXPECT_EQ((packet.*row.section).front().ttl, row.ttl[step]);
            ASSERT_EQ(packet.additionals.size(), 1u);
            EXPECT_EQ(packet.additionals[0].typeRaw, DNSRecordType::optRaw);
            EXPECT_EQ(packet.additionals[0].ttl, 0x00008000u);
            const auto entries = recorder_->entries();
            ASSERT_EQ(entries.size(), 1u);
            const bool upstream = step == 0 && row.later == cached;
            EXPECT_EQ(entries[0].action, upstream ? DNSQueryAction(DNSQueryAction::allowed) : row.later);
        }
    }
    EXPECT_EQ(cache_->stats().entryCount, 5);  // the five upstream answers, nothing else
}

// Two queries for one name through dnspython, the second answered from the cache: each
// reply carries an OPT record exactly when its query did, and the cached one carries the
// second query's payload size (the first is the upstream's own reply).
TEST_F(ForwarderTest, ACachedReplyCarriesTheClientsOwnEDNS) {
    const std::uint16_t port = startOnFreePort();
    static constexpr char script[] = R"(
import json, sys
import dns.message, dns.query
port, tcp, sizes = int(sys.argv[1]), sys.argv[2] == "tcp", json.loads(sys.argv[3])
seen = []
for size in sizes:
    query = dns.message.make_query("a.zemb.test", "A", use_edns=size is not None,
                                   payload=size or 1232)
    ask = dns.query.tcp if tcp else dns.query.udp
    reply = ask(query, "127.0.0.1", port=port, timeout=10)
    seen.append(None if reply.edns < 0 else reply.payload)
print(json.dumps(seen))
)";
    struct Case {
        const char* label;
        const char* transport;
        const char* sizes;  // the payload size of each query in turn, null without EDNS
    };
    const std::vector<Case> cases = {
        {"EDNS, then plain, over UDP", "udp", "[1400, null]"},
        {"plain, then EDNS, over UDP", "udp", "[null, 1400]"},
        {"EDNS with another size from the cache, over TCP", "tcp", "[4096, 1300]"},
        {"EDNS, then plain, over TCP", "tcp", "[1232, null]"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        cache_->flush();
        recorder_->clear();
        const auto result = zembTestRun({ZEMB_PYTHON, "-c", script, std::to_string(port), entry.transport, entry.sizes});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const auto seen = nlohmann::json::parse(result.output);
        const auto sizes = nlohmann::json::parse(entry.sizes);
        ASSERT_EQ(seen.size(), 2u) << result.output;
        EXPECT_EQ(seen[0].is_null(), sizes[0].is_null()) << result.output;
        EXPECT_EQ(seen[1], sizes[1]) << result.output;
        const auto entries = recorder_->entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1].action, DNSQueryAction::cached);
    }
}

// unbound answers with TTLs of 2^31 and 2^32 - 1; a client of the forwarder reads 0
// (RFC 2181 section 8) from the forwarded reply and from the cached one alike, over UDP
// and TCP, never a value that a reader taking the field as signed sees as negative or
// that jumps to 2^31 - 1 as it is counted down.
TEST_F(ForwarderTest, TTLsWithTheTopBitSetReachClientsAsZero) {
    const std::uint16_t port = startOnFreePort();
    static constexpr char script[] = R"(
import json, sys
import dns.message, dns.query
port, tcp, name = int(sys.argv[1]), sys.argv[2] == "tcp", sys.argv[3]
ask = dns.query.tcp if tcp else dns.query.udp
seen = []
for _ in range(2):
    reply = ask(dns.message.make_query(name, "A"), "127.0.0.1", port=port, timeout=10)
    seen.append([[rrset.ttl, [item.address for item in rrset]] for rrset in reply.answer])
print(json.dumps(seen))
)";
    struct Case {
        std::string_view name;
        const char* address;
    };
    for (const Case c :
         {Case{LocalUnbound::topBitTTLName, "192.0.2.4"}, Case{LocalUnbound::maxTTLName, "192.0.2.5"}}) {
        for (const char* transport : {"udp", "tcp"}) {
            SCOPED_TRACE(std::string(c.name) + " over " + transport);
            cache_->flush();
            recorder_->clear();
            const auto result = zembTestRun(
                {ZEMB_PYTHON, "-c", script, std::to_string(port), transport, std::string(c.name)});
            ASSERT_EQ(result.exitCode, 0) << result.output;
            const nlohmann::json expected = {{0, {c.address}}};
            EXPECT_EQ(nlohmann::json::parse(result.output), nlohmann::json({expected, expected}))
                << result.output;
            const auto entries = recorder_->entries();
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[0].action, DNSQueryAction::allowed);
            EXPECT_EQ(entries[1].action, DNSQueryAction::cached);
        }
    }
}

// The answers the forwarder builds itself (rewrite, sinkhole, SERVFAIL, a reply cut
// down to TC over UDP) carry its own OPT record exactly when the query carried one: the
// forwarder's payload size whatever the client announced, and the client's DO bit.
TEST_F(ForwarderTest, BuiltAnswersCarryTheForwardersOwnOPTRecord) {
    const std::uint16_t port = startOnFreePort();
    static constexpr char script[] = R"(
import json, sys
import dns.flags, dns.message, dns.query, dns.rcode
port, name, tcp, edns = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "tcp", sys.argv[4] == "edns"
query = dns.message.make_query(name, "A", use_edns=edns, payload=1400, want_dnssec=edns)
if tcp:
    reply = dns.query.tcp(query, "127.0.0.1", port=port, timeout=10)
else:
    reply = dns.query.udp(query, "127.0.0.1", port=port, timeout=10)
print(json.dumps({"rcode": dns.rcode.to_text(reply.rcode()), "tc": bool(reply.flags & dns.flags.TC),
                  "payload": None if reply.edns < 0 else reply.payload,
                  "do": bool(reply.ednsflags & dns.flags.DO)}))
)";
    const RuntimeConfig failing = [] {
        RuntimeConfig config = ForwarderTest::config();
        config.upstream = DNSUpstreamConfiguration::make(
            DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
            "https://127.0.0.1:" + std::to_string(LoopbackTestClient::unusedPort()) + "/dns-query");
        return config;
    }();
    struct Case {
        const char* label;
        const char* name;
        const char* transport;
        SinkholeMode mode;
        bool upstreamFails;
        const char* rcode;
        bool truncated;
    };
    const std::vector<Case> cases = {
        {"rewrite", "printer.lan", "udp", SinkholeMode::zeroIP, false, "NOERROR", false},
        {"sinkhole, zero address", "ads.zemb.test", "udp", SinkholeMode::zeroIP, false, "NOERROR", false},
        {"sinkhole, NXDOMAIN over TCP", "ads.zemb.test", "tcp", SinkholeMode::nxdomain, false, "NXDOMAIN", false},
        {"upstream failure", "a.zemb.test", "udp", SinkholeMode::zeroIP, true, "SERVFAIL", false},
        {"too large for the datagram", "big.zemb.test", "udp", SinkholeMode::zeroIP, false, "NOERROR", true},
    };
    for (const auto& entry : cases) {
        for (bool edns : {true, false}) {
            SCOPED_TRACE(std::string(entry.label) + (edns ? " with EDNS" : " without EDNS"));
            cache_->flush();
            server_->updateRuntimeConfig(entry.upstreamFails ? failing : config(true, entry.mode));
            const auto result = zembTestRun({ZEMB_PYTHON, "-c", script, std::to_string(port), entry.name,
                                             entry.transport, edns ? "edns" : "plain"});
            ASSERT_EQ(result.exitCode, 0) << result.output;
            const auto seen = nlohmann::json::parse(result.output);
            EXPECT_EQ(seen["rcode"], entry.rcode) << result.output;
            EXPECT_EQ(seen["tc"], entry.truncated) << result.output;
            if (edns) {
                EXPECT_EQ(seen["payload"], DNSReplyEDNS::ownPayloadSize) << result.output;
                EXPECT_EQ(seen["do"], true) << result.output;
            } else {
                EXPECT_TRUE(seen["payload"].is_null()) << result.output;
            }
        }
    }
}

TEST_F(ForwarderTest, UpstreamFailureGivesServFailWithTheQuestion) {
    // A DoH server that is not there.
    RuntimeConfig failing = config();
    failing.upstream = DNSUpstreamConfiguration::make(
        DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
        "https://127.0.0.1:" + std::to_string(LoopbackTestClient::unusedPort()) + "/dns-query");
    server_->updateRuntimeConfig(failing);
    const Bytes sent = query(0xBEEF, "a.zemb.test", typeA);
    const auto reply = server_->processQueryPacketSync(sent, "Self-Test");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, *DNSWireCodec::buildErrorResponse(sent, DNSResponseCode::servFail));
    const DNSQueryLogEntry logged = onlyEntry();
    EXPECT_EQ(logged.action, DNSQueryAction::failed);
    EXPECT_EQ(logged.responseCode, "SERVFAIL");
    // The resolver's error, libcurl's text for the refused connection.
    ASSERT_EQ(logged.answers.size(), 1u);
    EXPECT_THAT(logged.answers[0], testing::HasSubstr("Couldn't connect to server"));
    EXPECT_GE(logged.latencyMs, 0.05);
    EXPECT_EQ(logged.upstreamName, failing.upstream.displaySummary());
    EXPECT_FALSE(logged.matchedRule || logged.categoryName);

    // The same through a real client: dig only accepts a reply with its own ID.
    const std::uint16_t port = startOnFreePort();
    for (Client client : {Client::dig, Client::kdig}) {
        const auto answer = ask(client, port, "a.zemb.test", "A");
        EXPECT_EQ(answer.status, "SERVFAIL") << answer.output;
    }
}

TEST_F(ForwarderTest, QueriesWithoutAQuestionGetNoReplyAndNoEntry) {
    const std::vector<Bytes> cases = {
        Bytes{0x12, 0x34, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},           // 12 bytes, no question
        Bytes{0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0},           // a question announced, none there
        Bytes{0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 63, 'a'},  // label runs past the end
        Bytes{1, 2, 3},
    };
    for (const auto& packet : cases) {
        EXPECT_FALSE(server_->processQueryPacketSync(packet, "Self-Test"));
    }
    EXPECT_TRUE(recorder_->entries().empty());
}

TEST_F(ForwarderTest, RealClientsOverUDPAndTCP) {
    const std::uint16_t port = startOnFreePort();
    struct Case {
        std::string label;
        std::string name;
        std::string type;
        SinkholeMode mode;
        std::string status;
        std::vector<std::string> answers;
    };
    const std::vector<Case> cases = {
        {"rewritten", "printer.lan", "A", SinkholeMode::zeroIP, "NOERROR", {"192.168.1.10"}},
        {"blocked, zero address", "ads.zemb.test", "A", SinkholeMode::zeroIP, "NOERROR", {"0.0.0.0"}},
        {"blocked, zero address AAAA", "ads.zemb.test", "AAAA", SinkholeMode::zeroIP, "NOERROR", {"::"}},
        {"blocked, NXDOMAIN", "ads.zemb.test", "A", SinkholeMode::nxdomain, "NXDOMAIN", {}},
        {"allowed by unbound", "a.zemb.test", "A", SinkholeMode::zeroIP, "NOERROR", {"192.0.2.1"}},
        {"allowed by unbound, AAAA", "a.zemb.test", "AAAA", SinkholeMode::zeroIP, "NOERROR", {"2001:db8::1"}},
    };
    for (Client client : {Client::dig, Client::kdig}) {
        for (bool tcp : {false, true}) {
            for (const auto& entry : cases) {
                SCOPED_TRACE(std::string(client == Client::dig ? "dig " : "kdig ") + (tcp ? "TCP " : "UDP ") +
                             entry.label);
                server_->updateRuntimeConfig(config(true, entry.mode));
                const auto answer = ask(client, port, entry.name, entry.type, {tcp ? "+tcp" : "+notcp"});
                EXPECT_EQ(answer.status, entry.status) << answer.output;
                EXPECT_EQ(answer.answers, entry.answers) << answer.output;
                EXPECT_EQ(answer.transport, tcp ? "TCP" : "UDP") << answer.output;
            }
        }
    }
    // Every exchange logged one entry with the client's address; the allowed name came
    // from unbound once and from the cache afterwards.
    const auto entries = recorder_->entries();
    ASSERT_EQ(entries.size(), 4 * cases.size());
    int fromUpstream = 0;
    int fromCache = 0;
    for (const auto& logged : entries) {
        EXPECT_TRUE(logged.clientAddress.starts_with("127.0.0.1:")) << logged.clientAddress;
        if (logged.domain == "a.zemb.test" && logged.recordType == "A") {
            fromUpstream += logged.action == DNSQueryAction::allowed;
            fromCache += logged.action == DNSQueryAction::cached;
        }
    }
    EXPECT_EQ(fromUpstream, 1);
    EXPECT_EQ(fromCache, 3);
}

TEST_F(ForwarderTest, LargeAnswersAreTruncatedOverUDPAndCompleteOverTCP) {
    const std::uint16_t port = startOnFreePort();
    std::vector<std::string> all;
    for (int host = 1; host <= LocalUnbound::bigRecordCount; ++host)
        all.push_back("198.51.100." + std::to_string(host));
    for (Client client : {Client::dig, Client::kdig}) {
        SCOPED_TRACE(client == Client::dig ? "dig" : "kdig");
        // Over UDP alone the client sees the truncated reply: TC set, no answers.
        const auto truncated = ask(client, port, "big.zemb.test", "A", {"+ignore", "+notcp"});
        EXPECT_EQ(truncated.status, "NOERROR") << truncated.output;
        EXPECT_NE(truncated.flags.find("tc"), std::string::npos) << truncated.output;
        EXPECT_TRUE(truncated.answers.empty()) << truncated.output;
        // Left to itself the client retries over TCP and gets every record.
        const auto retried = ask(client, port, "big.zemb.test", "A");
        EXPECT_EQ(retried.transport, "TCP") << retried.output;
        EXPECT_EQ(sorted(retried.answers), sorted(all)) << retried.output;
        const auto overTCP = ask(client, port, "big.zemb.test", "A", {"+tcp"});
        EXPECT_EQ(sorted(overTCP.answers), sorted(all)) << overTCP.output;
    }
    // A client that takes big datagrams gets the whole reply over UDP.
    const auto large = ask(Client::dig, port, "big.zemb.test", "A", {"+bufsize=4096", "+notcp", "+ignore"});
    EXPECT_EQ(large.transport, "UDP") << large.output;
    EXPECT_EQ(large.answers.size(), all.size()) << large.output;
}

TEST_F(ForwarderTest, TCPLengthBounds) {
    const std::uint16_t port = startOnFreePort();
    auto framedWithLength = [](std::size_t length) {
        Bytes message = query(0x0A0B, "printer.lan", typeA);
        message.resize(length, 0);  // bytes past the question are not read
        return LoopbackTestClient::framed(message);
    };
    struct Case {
        const char* label;
        Bytes raw;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"11 bytes", LoopbackTestClient::framed(Bytes(11, 0)), false},
        {"12 bytes without a question", LoopbackTestClient::framed(Bytes(12, 0)), false},
        {"a query padded to 4096 bytes", framedWithLength(4096), true},
        {"4097 bytes", framedWithLength(4097), false},
        {"announces 256 and sends 100", Bytes{0x01, 0x00, 1, 2, 3}, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        recorder_->clear();
        const auto result = LoopbackTestClient::tcpExchange(port, entry.raw, true);
        EXPECT_TRUE(result.closedByServer);
        EXPECT_EQ(!result.received.empty(), entry.answered);
        EXPECT_EQ(recorder_->entries().size(), entry.answered ? 1u : 0u);
        if (entry.answered) {
            const Bytes reply(result.received.begin() + 2, result.received.end());
            EXPECT_EQ(result.received[0] << 8 | result.received[1], static_cast<int>(reply.size()));
            EXPECT_EQ(DNSWireCodec::parse(reply).header.id, 0x0A0B);
        }
    }
}

// A TCP client that connects, writes some bytes and then keeps silent.
class SilentTCPClient {
public:
    SilentTCPClient(std::uint16_t port, const Bytes& sent) {
        // Before connecting: the server may accept before connect() returns here.
        connectedAt_ = std::chrono::steady_clock::now();
        descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (descriptor_ < 0 || ::connect(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("could not connect");
        if (!sent.empty() && ::send(descriptor_, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size()))
            throw std::runtime_error("could not send");
    }
    ~SilentTCPClient() { ::close(descriptor_); }
    SilentTCPClient(const SilentTCPClient&) = delete;
    SilentTCPClient& operator=(const SilentTCPClient&) = delete;

    // Waits (up to the bound) for the server to close the connection; when it did, how
    // long after the connect.
    std::optional<std::chrono::steady_clock::duration> closedByServer(std::chrono::milliseconds bound = 30s) {
        pollfd watched{descriptor_, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(bound.count())) != 1)
            return std::nullopt;
        std::uint8_t byte;
        if (::recv(descriptor_, &byte, 1, MSG_DONTWAIT) > 0)
            return std::nullopt;  // the server sent something: not a close
        return std::chrono::steady_clock::now() - connectedAt_;
    }
    bool open() {
        pollfd watched{descriptor_, POLLIN, 0};
        return ::poll(&watched, 1, 0) == 0;
    }

    // Waits (up to the bound) until `count` of the clients have been closed by the
    // server without a reply; how many were.
    static std::size_t awaitClosed(const std::vector<std::unique_ptr<SilentTCPClient>>& clients, std::size_t count,
                                   std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        std::vector<bool> settled(clients.size(), false);
        std::size_t closed = 0;
        while (closed < count) {
            std::vector<pollfd> watched;
            std::vector<std::size_t> which;
            for (std::size_t i = 0; i < clients.size(); ++i) {
                if (!settled[i]) {
                    watched.push_back({clients[i]->descriptor_, POLLIN, 0});
                    which.push_back(i);
                }
            }
            const auto left = std::max<std::chrono::milliseconds::rep>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                       .count());
            if (watched.empty() || ::poll(watched.data(), watched.size(), static_cast<int>(left)) <= 0)
                break;
            for (std::size_t j = 0; j < watched.size(); ++j) {
                if (watched[j].revents == 0)
                    continue;
                settled[which[j]] = true;
                std::uint8_t byte;
                closed += ::recv(watched[j].fd, &byte, 1, MSG_DONTWAIT) <= 0;
            }
        }
        return closed;
    }

private:
    int descriptor_ = -1;
    std::chrono::steady_clock::time_point connectedAt_;
};

// More silent clients than the cap: the longest idle go first, and a new TCP client
// and a forwarded UDP query are answered all the while.
TEST_F(ForwarderTest, TCPClientsBeyondTheCapCloseTheLongestIdle) {
    constexpr std::size_t cap = 8;
    constexpr std::size_t silent = 20;
    server_->stop();
    server_ = LocalDNSProxyServer::create(blocklist_, resolver_, rewrites_, config(), {},
                                          TCPClientLimits{.maxConnections = cap, .idleTimeout = 600s});
    recorder_ = Recorder::attachedTo(*server_);
    const std::uint16_t port = startOnFreePort();

    std::vector<std::unique_ptr<SilentTCPClient>> clients;
    for (std::size_t i = 0; i < silent; ++i)
        clients.push_back(std::make_unique<SilentTCPClient>(port, Bytes{0x00, 0x20}));
    const auto answered = LoopbackTestClient::tcpExchange(
        port, LoopbackTestClient::framed(query(0x0C0D, "a.zemb.test", typeA)), false, 30s);
    ASSERT_GT(answered.received.size(), 2u);
    EXPECT_EQ(DNSWireCodec::parse(Bytes(answered.received.begin() + 2, answered.received.end())).header.id, 0x0C0D);
    const auto overUDP = ask(Client::dig, port, "long-ttl.zemb.test", "A", {"+notcp"});
    EXPECT_EQ(overUDP.answers, std::vector<std::string>{"192.0.2.3"}) << overUDP.output;

    // The new client took the place of one more: the oldest silent + 1 have gone.
    const std::size_t shed = silent - cap + 1;
    for (std::size_t i = 0; i < shed; ++i)
        EXPECT_TRUE(clients[i]->closedByServer()) << "client " << i;
    for (std::size_t i = shed; i < silent; ++i)
        EXPECT_TRUE(clients[i]->open()) << "client " << i;
}

// A client that stops sending, before its length or in the middle of its message, is
// closed once the idle timeout has passed; others are served meanwhile.
TEST_F(ForwarderTest, IdleTCPClientsAreClosedAfterTheTimeout) {
    constexpr auto idleTimeout = 1500ms;
    server_->stop();
    server_ = LocalDNSProxyServer::create(blocklist_, resolver_, rewrites_, config(), {},
                                          TCPClientLimits{.maxConnections = 0, .idleTimeout = idleTimeout});
    recorder_ = Recorder::attachedTo(*server_);
    const std::uint16_t port = startOnFreePort();
    const Bytes whole = LoopbackTestClient::framed(query(0x0E0F, "printer.lan", typeA));
    struct Case {
        const char* label;
        Bytes sent;
    };
    const std::vector<Case> cases = {
        {"nothing sent", {}},
        {"the length alone", Bytes(whole.begin(), whole.begin() + 2)},
        {"half of the message", Bytes(whole.begin(), whole.begin() + whole.size() / 2)},
    };
    std::vector<std::unique_ptr<SilentTCPClient>> clients;
    for (const auto& entry : cases)
        clients.push_back(std::make_unique<SilentTCPClient>(port, entry.sent));
    const auto answered = LoopbackTestClient::tcpExchange(port, whole, false, 30s);
    EXPECT_GT(answered.received.size(), 2u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        const auto closedAfter = clients[i]->closedByServer();
        ASSERT_TRUE(closedAfter);
        EXPECT_GE(*closedAfter, idleTimeout);
    }
    EXPECT_TRUE(recorder_->entries().size() == 1u);
}

// One program holds more busy TCP connections than the cap while the upstream never
// answers: connections waiting for it stop at their own cap (three quarters of the
// total) and the rest are closed, so new clients still get in and have what can be
// answered locally answered; UDP goes on as before.
TEST_F(ForwarderTest, ASilentUpstreamLeavesTCPSlotsForLocalAnswers) {
    constexpr std::size_t cap = 16;
    constexpr std::size_t waitingCap = cap * 3 / 4;
    constexpr std::size_t held = 24;
    constexpr std::size_t probes = 5;
    // A DoH server that takes the connection and never says a word.
    const int silent = LoopbackSocket::bound(SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    ASSERT_EQ(::listen(silent, 256), 0);
    RuntimeConfig config = ForwarderTest::config();
    config.upstream = DNSUpstreamConfiguration::make(
        DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
        "https://127.0.0.1:" + std::to_string(LoopbackSocket::port(silent)) + "/dns-query");
    server_->stop();
    server_ = LocalDNSProxyServer::create(blocklist_, resolver_, rewrites_, config, {},
                                          TCPClientLimits{.maxConnections = cap});
    recorder_ = Recorder::attachedTo(*server_);
    const std::uint16_t port = startOnFreePort();

    std::vector<std::unique_ptr<SilentTCPClient>> clients;
    for (std::size_t i = 0; i < held; ++i)
        clients.push_back(std::make_unique<SilentTCPClient>(
            port, LoopbackTestClient::framed(query(static_cast<std::uint16_t>(i), "held.zemb.test", typeA))));
    // Those beyond the waiting cap are closed unanswered; the others wait (and, should
    // the machine stall past the upstream's time limit, get their SERVFAIL instead).
    EXPECT_EQ(SilentTCPClient::awaitClosed(clients, held - waitingCap, 30s), held - waitingCap);

    for (std::size_t i = 0; i < probes; ++i) {
        SCOPED_TRACE("probe " + std::to_string(i));
        const auto answered = LoopbackTestClient::tcpExchange(
            port, LoopbackTestClient::framed(query(0x0D00, "printer.lan", typeA)), false, 30s);
        ASSERT_GT(answered.received.size(), 2u);
        const auto reply = DNSWireCodec::parse(Bytes(answered.received.begin() + 2, answered.received.end()));
        EXPECT_EQ(reply.header.id, 0x0D00);
        ASSERT_EQ(reply.answers.size(), 1u);
    }
    const auto overUDP = ask(Client::dig, port, "ads.zemb.test", "A", {"+notcp"});
    EXPECT_EQ(overUDP.answers, std::vector<std::string>{"0.0.0.0"}) << overUDP.output;
    // No waiting connection was closed to make room.
    EXPECT_EQ(SilentTCPClient::awaitClosed(clients, held, 0ms), held - waitingCap);
    clients.clear();
    ::close(silent);
}

TEST_F(ForwarderTest, SurvivesRandomAndTruncatedPackets) {
    const std::uint16_t port = startOnFreePort();
    std::mt19937 random(20261214);
    auto bytes = [&](std::size_t count) {
        Bytes data(count);
        for (auto& byte : data)
            byte = static_cast<std::uint8_t>(random());
        return data;
    };
    const std::vector<Bytes> valid = {
        query(1, "a.zemb.test", typeA),
        query(2, "printer.lan", typeA),
        query(3, "ads.zemb.test", typeAAAA),
        DNSTestMessage()
            .header(4, 0x0100, 1, 0, 0, 1)
            .question("a.zemb.test", typeA)
            .name("")
            .u16(41)
            .u16(4096)
            .u32(0)
            .u16(0)
            .wire(),
    };
    // Random bytes, valid queries cut short or with random bytes in place, and valid
    // headers with random bodies.
    auto packet = [&](int i) {
        const Bytes& base = valid[i % valid.size()];
        switch (i % 4) {
            case 0:
                return bytes(random() % 120);
            case 1:
                return Bytes(base.begin(),
                             base.begin() + static_cast<std::ptrdiff_t>(random() % base.size()));
            case 2: {
                Bytes mutated = base;
                for (int flips = 0; flips < 3; ++flips)
                    mutated[random() % mutated.size()] = static_cast<std::uint8_t>(random());
                return mutated;
            }
            default: {
                Bytes mixed(base.begin(), base.begin() + 12);
                const Bytes tail = bytes(random() % 300);
                mixed.insert(mixed.end(), tail.begin(), tail.end());
                return mixed;
            }
        }
    };
    for (int i = 0; i < 3000; ++i)
        LoopbackTestClient::udpSend(port, packet(i));
    for (int i = 0; i < 400; ++i) {
        Bytes raw;
        switch (i % 3) {
            case 0:
                raw = bytes(random() % 64);  // a random length prefix and too few bytes
                break;
            case 1:
                raw = LoopbackTestClient::framed(packet(i));
                break;
            default:
                raw = LoopbackTestClient::framed(packet(i));
                raw.resize(random() % raw.size());
                break;
        }
        LoopbackTestClient::tcpExchange(port, raw, true, 2000ms);
    }

    for (Client client : {Client::dig, Client::kdig}) {
        for (const char* transport : {"+notcp", "+tcp"}) {
            const auto answer = ask(client, port, "a.zemb.test", "A", {transport});
            EXPECT_EQ(answer.answers, std::vector<std::string>{"192.0.2.1"}) << answer.output;
        }
    }
    const auto status = server_->currentStatus();
    EXPECT_TRUE(status.udpActive && status.tcpActive);
}

TEST_F(ForwarderTest, StatusBeforeAndAfterStartAndStop) {
    const ProxyRuntimeSnapshot initial{false, 5354, false, false, std::nullopt};
    EXPECT_EQ(server_->currentStatus(), initial);
    EXPECT_TRUE(recorder_->statuses().empty());

    server_->start(0);
    const std::uint16_t port = server_->currentStatus().listeningPort;
    ASSERT_NE(port, 0);
    EXPECT_EQ(recorder_->statuses(), (std::vector<ProxyRuntimeSnapshot>{
                                         {false, 5354, false, false, std::nullopt},
                                         {true, port, true, false, std::nullopt},
                                         {true, port, true, true, std::nullopt},
                                     }));

    // Starting again while running: the old listeners go without a word, then the new
    // ones report.
    recorder_->clear();
    server_->start(port);
    EXPECT_EQ(recorder_->statuses(), (std::vector<ProxyRuntimeSnapshot>{
                                         {false, port, false, false, std::nullopt},
                                         {true, port, true, false, std::nullopt},
                                         {true, port, true, true, std::nullopt},
                                     }));

    recorder_->clear();
    server_->stop();
    const ProxyRuntimeSnapshot stopped{false, port, false, false, std::nullopt};
    EXPECT_EQ(server_->currentStatus(), stopped);
    EXPECT_EQ(recorder_->statuses(), std::vector<ProxyRuntimeSnapshot>{stopped});
    EXPECT_TRUE(LoopbackTestClient::portIsFree(port));
    // Another test running alongside may bind the freed port and answer, so what shows
    // that this forwarder is deaf is its own log staying empty.
    LoopbackTestClient::udpExchange(port, query(1, "printer.lan", typeA), 200ms);
    EXPECT_TRUE(recorder_->entries().empty());
}

TEST_F(ForwarderTest, ListenerFailuresInTheStatus) {
    const std::string inUse = std::error_code(EADDRINUSE, std::system_category()).message();
    {
        SCOPED_TRACE("both listeners fail: another forwarder holds the port");
        auto other = LocalDNSProxyServer::create(blocklist_, resolver_, rewrites_, config());
        other->start(0);
        const std::uint16_t port = other->currentStatus().listeningPort;
        server_->start(port);
        const std::string p = std::to_string(port);
        EXPECT_EQ(server_->currentStatus(),
                  (ProxyRuntimeSnapshot{
                      false, port, false, false,
                      "UDP :" + p + " \u2014 " + inUse + " \u00B7 TCP :" + p + " \u2014 " + inUse}));
        // The other forwarder keeps every query.
        EXPECT_TRUE(LoopbackTestClient::udpExchange(port, query(1, "printer.lan", typeA)));
        other->stop();
    }
    for (bool udpHeld : {false, true}) {
        SCOPED_TRACE(udpHeld ? "UDP failed, TCP ready" : "UDP ready, TCP failed");
        PortHolder holder(udpHeld, !udpHeld);
        server_->start(holder.port());
        const std::string failed =
            (udpHeld ? "UDP :" : "TCP :") + std::to_string(holder.port()) + " \u2014 " + inUse;
        EXPECT_EQ(server_->currentStatus(),
                  (ProxyRuntimeSnapshot{true, holder.port(), !udpHeld, udpHeld, failed}));
        if (!udpHeld) {
            EXPECT_TRUE(LoopbackTestClient::udpExchange(holder.port(), query(1, "printer.lan", typeA)));
        }
    }
    server_->stop();
    EXPECT_EQ(server_->currentStatus().lastError, std::nullopt);
}

TEST_F(ForwarderTest, CallbacksMayCallBackIntoTheForwarder) {
    // A status callback that reads the status, and a query callback that changes the
    // settings, run without deadlock.
    std::vector<ProxyRuntimeSnapshot> seen;
    server_->setCallbacks(
        [this](const DNSQueryLogEntry&) {
            server_->updateRuntimeConfig(config(true, SinkholeMode::nxdomain));
        },
        [&](const ProxyRuntimeSnapshot&) { seen.push_back(server_->currentStatus()); });
    const std::uint16_t port = startOnFreePort();
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(ask(Client::dig, port, "ads.zemb.test", "A").answers, std::vector<std::string>{"0.0.0.0"});
    EXPECT_EQ(ask(Client::dig, port, "ads.zemb.test", "A").status, "NXDOMAIN");
    server_->setCallbacks(nullptr, nullptr);  // `seen` goes with this scope
}

TEST_F(ForwarderTest, ACallbackMayStopTheForwarderFromAListenerThread) {
    // The query callback runs on the listener thread that received the query; stopping
    // there must neither wait for that thread nor leave the port taken.
    std::mutex mutex;
    std::condition_variable stopped;
    int stops = 0;
    server_->setCallbacks(
        [&](const DNSQueryLogEntry&) {
            server_->stop();
            std::lock_guard lock(mutex);
            ++stops;
            stopped.notify_all();
        },
        nullptr);
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP" : "UDP");
        const std::uint16_t port = startOnFreePort();
        const Bytes sent = query(9, "printer.lan", typeA);
        if (tcp) {
            LoopbackTestClient::tcpExchange(port, LoopbackTestClient::framed(sent));
        } else {
            // No reply comes (the forwarder stopped first); the callback is the event.
            LoopbackTestClient::udpExchange(port, sent, 500ms);
        }
        {
            std::unique_lock lock(mutex);
            EXPECT_TRUE(stopped.wait_for(lock, 30s, [&] { return stops == (tcp ? 2 : 1); })) << stops;
        }
        EXPECT_FALSE(server_->currentStatus().isRunning);
        EXPECT_TRUE(LoopbackTestClient::portIsFree(port));
    }
    server_->setCallbacks(nullptr, nullptr);
}

// Sends every datagram from one loopback socket, then collects the replies by ID until
// `expected` replies arrived or none came for `quiet` (a generous bound, not a guess at
// how long the answers take: every expected reply normally arrives well before it).
std::map<std::uint16_t, Bytes> udpBurst(std::uint16_t port, const std::vector<Bytes>& datagrams,
                                        std::size_t expected, std::chrono::milliseconds quiet = 15s) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int buffer = 4 << 20;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    for (const Bytes& datagram : datagrams)
        ::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&server),
                 sizeof server);
    std::map<std::uint16_t, Bytes> replies;
    pollfd readable{socket, POLLIN, 0};
    while (replies.size() < expected && ::poll(&readable, 1, static_cast<int>(quiet.count())) > 0) {
        Bytes reply(65535);
        const ssize_t length = ::recv(socket, reply.data(), reply.size(), 0);
        if (length < 12)
            continue;
        reply.resize(static_cast<std::size_t>(length));
        replies[static_cast<std::uint16_t>(reply[0] << 8 | reply[1])] = std::move(reply);
    }
    ::close(socket);
    return replies;
}

TEST_F(ForwarderTest, ResponsesInABurstGetNoReplyAndDisturbNoOtherQuery) {
    // A message with QR set is no query: forwarded, it made the upstream close the shared
    // HTTP/2 connection under every other query in flight.
    // Shield and cache off: every query goes upstream.
    server_->updateRuntimeConfig(config(false, SinkholeMode::zeroIP, false));
    const std::uint16_t port = startOnFreePort();
    constexpr std::uint16_t ordinary = 300;
    constexpr std::uint16_t responseIDBase = 60000;
    std::vector<Bytes> burst;
    for (std::uint16_t i = 0; i < ordinary; ++i) {
        burst.push_back(query(i, "n" + std::to_string(i) + ".wild.zemb.test", typeA));
        if (i % 60 == 30) {
            const auto id = static_cast<std::uint16_t>(responseIDBase + i);
            burst.push_back(DNSTestMessage().header(id, 0x8180, 1).question("qr.wild.zemb.test", typeA).wire());
        }
    }
    const auto replies = udpBurst(port, burst, ordinary);
    std::size_t answered = 0;
    for (const auto& [id, reply] : replies) {
        if (id >= responseIDBase) {
            ADD_FAILURE() << "a response got a reply, id " << id;
            continue;
        }
        const DNSPacket packet = DNSWireCodec::parse(reply);
        ASSERT_EQ(packet.answers.size(), 1u) << "id " << id << " rcode " << int(packet.header.rawRCode());
        EXPECT_EQ(packet.answers[0].formattedValue, "192.0.2.9");
        EXPECT_EQ(packet.questions.at(0).name, "n" + std::to_string(id) + ".wild.zemb.test");
        ++answered;
    }
    EXPECT_EQ(answered, ordinary);
    // Every entry is logged before its reply goes out.
    const auto entries = recorder_->entries();
    EXPECT_EQ(entries.size(), ordinary);
    for (const DNSQueryLogEntry& entry : entries) {
        EXPECT_NE(entry.domain, "qr.wild.zemb.test");
        EXPECT_EQ(entry.action, DNSQueryAction::allowed);
    }
}

// One name of 128 labels of 63 bytes (8,193 bytes in wire form) as the question, then
// 4,094 CNAME records pointing at it: 65,531 bytes that cost a whole-message parse half
// a second and 100 MB.
Bytes overlongNameMessage() {
    std::string name;
    for (int label = 0; label < 128; ++label)
        name += (label ? "." : "") + std::string(63, static_cast<char>('a' + label % 26));
    DNSTestMessage message;
    message.header(0x0BAD, 0x0100, 1, 4094).question(name, typeA);
    // The first record's data is "abcde" and the long name, which pads the message to its
    // size; the others point at the long name.
    message.pointer(12).recordFixed(5, 1, 60, 8).u8(5).text("abcde").pointer(12);
    Bytes wire = message.wire();
    for (int i = 1; i < 4094; ++i) {
        const Bytes record = DNSTestMessage().pointer(12).recordFixed(5, 1, 60, 2).pointer(12).wire();
        wire.insert(wire.end(), record.begin(), record.end());
    }
    return wire;
}

TEST_F(ForwarderTest, AQueryCostsOnlyItsQuestion) {
    const Bytes hostile = overlongNameMessage();
    ASSERT_EQ(hostile.size(), 65531u);
    // A name longer than a name may be: unanswered and unlogged, like any unreadable query.
    EXPECT_FALSE(server_->processQueryPacketSync(hostile, "Self-Test"));
    EXPECT_TRUE(recorder_->entries().empty());

    // Records after the question are never read: a query with garbage there is answered.
    Bytes trailing = query(0x7777, "printer.lan", typeA);
    trailing[7] = 1;  // one answer record announced, a few stray bytes there
    trailing.insert(trailing.end(), {0xC0, 0xFF, 0x00});
    const auto reply = server_->processQueryPacketSync(trailing, "Self-Test");
    ASSERT_TRUE(reply);
    EXPECT_EQ(DNSWireCodec::parse(*reply).answers.at(0).formattedValue, "192.168.1.10");
    recorder_->clear();

    // Sent over TCP 1,000 times while ordinary queries keep being answered.
    const std::uint16_t port = startOnFreePort();
    const Bytes framed = LoopbackTestClient::framed(hostile);
    std::atomic<bool> done{false};
    std::atomic<int> repliedTo{0};
    // Stopped and joined however the test ends.
    std::jthread sender([&](std::stop_token stop) {
        for (int i = 0; i < 1000 && !stop.stop_requested(); ++i) {
            const auto result = LoopbackTestClient::tcpExchange(port, framed, true, 10000ms);
            if (!result.received.empty())
                ++repliedTo;
        }
        done = true;
    });
    int ordinaryAnswered = 0;
    do {
        const auto answer = LoopbackTestClient::udpExchange(port, query(0x4242, "a.zemb.test", typeA), 10000ms);
        ASSERT_TRUE(answer);
        EXPECT_EQ(DNSWireCodec::parse(*answer).answers.at(0).formattedValue, "192.0.2.1");
        ++ordinaryAnswered;
    } while (!done);
    sender.join();
    EXPECT_GE(ordinaryAnswered, 1);
    EXPECT_EQ(repliedTo.load(), 0);
    for (const DNSQueryLogEntry& entry : recorder_->entries())
        EXPECT_EQ(entry.domain, "a.zemb.test");
}

TEST(DNSQueryAction, RawValues) {
    const std::vector<std::pair<DNSQueryAction, std::string>> table = {
        {DNSQueryAction::allowed, "allowed"}, {DNSQueryAction::blocked, "blocked"},
        {DNSQueryAction::cached, "cached"},   {DNSQueryAction::rewritten, "rewritten"},
        {DNSQueryAction::failed, "failed"},
    };
    ASSERT_EQ(DNSQueryAction::allCases.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(DNSQueryAction::allCases[i], table[i].first);
        EXPECT_EQ(table[i].first.rawValue(), table[i].second);
        EXPECT_EQ(DNSQueryAction::fromRaw(table[i].second), table[i].first);
        EXPECT_EQ(nlohmann::json(table[i].first), table[i].second);
        EXPECT_EQ(nlohmann::json(table[i].second).get<DNSQueryAction>(), table[i].first);
    }
    for (const char* raw : {"Allowed", "allow", "", "blocked "}) {
        EXPECT_FALSE(DNSQueryAction::fromRaw(raw));
        EXPECT_THROW(nlohmann::json(raw).get<DNSQueryAction>(), nlohmann::json::exception);
    }
}

TEST(DNSQueryLogEntry, FormattedLatency) {
    const std::vector<std::pair<double, std::string>> table = {
        {0.05, "0.1 ms"}, {0.44, "0.4 ms"}, {0.96, "1.0 ms"},
        {1, "1 ms"},      {12.4, "12 ms"},  {999.6, "1000 ms"},
    };
    for (const auto& [latency, text] : table)
        EXPECT_EQ(DNSQueryLogEntry{.latencyMs = latency}.formattedLatency(), text) << latency;
}

TEST(DNSQueryLogEntry, JSONRoundTripAndOptionalKeys) {
    const DNSQueryLogEntry full{
        .id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        .timestamp = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797232308123)),
        .domain = "printer.lan",
        .recordType = "A",
        .action = DNSQueryAction::rewritten,
        .responseCode = "NOERROR",
        .answers = {"192.168.1.10"},
        .latencyMs = 0.05,
        .upstreamName = "Local Rewrite",
        .matchedRule = "printer.lan \u2192 192.168.1.10",
        .categoryName = "Rewrite",
        .clientAddress = "127.0.0.1:53000",
    };
    DNSQueryLogEntry bare = full;
    bare.action = DNSQueryAction::allowed;
    bare.matchedRule.reset();
    bare.categoryName.reset();

    for (const auto& entry : {full, bare}) {
        const nlohmann::json json = entry;
        EXPECT_EQ(json.at("id"), entry.id);
        EXPECT_EQ(json.at("timestamp"), "2026-12-14T07:11:48.123Z");
        EXPECT_EQ(json.at("action"), entry.action.rawValue());
        EXPECT_EQ(json.contains("matchedRule"), entry.matchedRule.has_value());
        EXPECT_EQ(json.contains("categoryName"), entry.categoryName.has_value());
        EXPECT_EQ(json.size(), entry.matchedRule ? 12u : 10u);
        EXPECT_EQ(json.get<DNSQueryLogEntry>(), entry);
    }

    const nlohmann::json json = full;
    for (const char* key : {"id", "timestamp", "domain", "recordType", "action", "responseCode", "answers",
                            "latencyMs", "upstreamName", "clientAddress"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(missing.get<DNSQueryLogEntry>(), nlohmann::json::exception) << key;
    }
    for (const auto& [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"id", "not-a-uuid"}, {"action", "dropped"}, {"timestamp", "yesterday"}, {"latencyMs", "1"}}) {
        nlohmann::json wrong = json;
        wrong[key] = value;
        EXPECT_THROW(wrong.get<DNSQueryLogEntry>(), nlohmann::json::exception) << key;
    }
}

}  // namespace

}  // namespace LocalDNSProxyServerTests
