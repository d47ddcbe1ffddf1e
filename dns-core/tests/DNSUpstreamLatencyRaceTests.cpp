/*
 * Runs the resolver's benchmark of the six presets against a local server and checks the results,
 * their order and their JSON form. Address overrides send each preset's host names to a listener
 * of that server or to a closed port, so a test chooses which probes answer. The server and its
 * certificate are shared by the whole fixture, and SSL_CERT_FILE must point at its CA file before
 * a test makes its resolver. Probes run against real time, so those tests check the order against
 * measured latencies. Sorting and coding are tested apart, on results built by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dns-core/diagnostics/DNSBenchmarkResult.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DNSBenchmarkResult and not move into the unnamed one below.
void PrintTo(const DNSBenchmarkResult& result, std::ostream* out) {
    *out << "{" << result.id << ", " << result.preset.rawValue() << ", ";
    // A failed probe has no latency, and reading the empty optional would be undefined.
    if (result.latencyMs)
        *out << *result.latencyMs << " ms, ";
    *out << (result.succeeded ? "succeeded" : "failed") << ", sample \""
         << result.resolvedSample.value_or("(none)") << "\", error \""
         << result.errorMessage.value_or("(none)") << "\"}";
}

namespace {

using Preset = DNSUpstreamPreset;
using DoTMode = ResolverUpstreamServer::DoTMode;

// Only NextDNS uses it: it becomes the path "/zembtest" in the DoH URL and the first label of the
// DoT host name.
constexpr std::string_view profileID = "zembtest";

std::string dohHost(Preset preset) {
    const std::string url =
        *DNSUpstreamConfiguration::make(preset, DNSProtocolMode::dohPOST, profileID).resolvedDoHURL();
    const std::size_t begin = url.find("://") + 3;
    return url.substr(begin, url.find('/', begin) - begin);
}

// May equal dohHost() for the same preset, which is why the order in which overrides are filled
// matters below.
std::string dotHost(Preset preset) {
    return DNSUpstreamConfiguration::make(preset, DNSProtocolMode::dotTLS, profileID)
        .resolvedDoTEndpoint()
        .host;
}

// Reduces results to their IDs in order, so that a failed order check prints a short list of
// names.
std::vector<std::string> ids(const std::vector<DNSBenchmarkResult>& results) {
    std::vector<std::string> out;
    for (const DNSBenchmarkResult& result : results)
        out.push_back(result.id);
    return out;
}

// Takes the enum values so that a test can write a plain braced list; each is converted to a
// preset to get its raw value.
std::vector<std::string> ids(std::initializer_list<Preset::Value> presets) {
    std::vector<std::string> out;
    for (Preset preset : presets)
        out.push_back(std::string(preset.rawValue()));
    return out;
}

// A successful result with a chosen latency, for tests that need exact numbers and no network.
DNSBenchmarkResult answered(Preset preset, double latencyMs) {
    return DNSBenchmarkResult::make(preset, latencyMs, true, "192.0.2.1", std::nullopt);
}

// The matching failure: no latency, no sample, only an error text.
DNSBenchmarkResult failed(Preset preset) {
    return DNSBenchmarkResult::make(preset, std::nullopt, false, std::nullopt,
                                    "DNS transport failed: Connection refused");
}

}  // namespace

// Every preset's host names point at one local server (or at a closed port) through the
// resolver's address overrides; its certificate holds all of them.
class UpstreamLatencyRace : public testing::Test {
protected:
    // Two servers answer late, so the answered probes differ in latency. How late each
    // probe finishes on a loaded machine is not exact, so the tests check the order
    // against the measured latencies; the exact order for given latencies is the sort's
    // own test below.
    static constexpr int adGuardDelayMs = 200;
    // Twice the other delay, so that with all three answering, cloudflare, adGuard and quad9
    // normally finish well apart.
    static constexpr int quad9DelayMs = 400;

    static void SetUpTestSuite() {
        ResolverUpstreamServer::Options options;
        // Both names are needed: for NextDNS the DoH host is "dns.nextdns.io" and the DoT host
        // "zembtest.dns.nextdns.io", and a name missing from the certificate would fail the TLS
        // check.
        for (Preset preset : Preset::benchmarkPresets) {
            options.certificateHostNames.push_back(dohHost(preset));
            options.certificateHostNames.push_back(dotHost(preset));
        }
        // Delays are keyed by DoH host name, so they slow one preset without holding up the
        // others.
        options.zoneDelaysMs = {{dohHost(Preset::adGuard), adGuardDelayMs},
                                {dohHost(Preset::quad9), quad9DelayMs}};
        server_ = std::make_unique<ResolverUpstreamServer>(options);
    }
    static void TearDownTestSuite() { server_.reset(); }
    // OpenSSL reads its trusted certificates from this file, which makes the server's own
    // certificate acceptable. The 1 replaces a value that is already set.
    void SetUp() override { ::setenv("SSL_CERT_FILE", server_->caFile().c_str(), 1); }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    // DoH host names of the presets in `answering` reach the server's zone replies, every
    // other host name a closed port; nothing leaves the machine.
    static std::unique_ptr<EncryptedDNSResolver> dohResolver(const std::set<Preset::Value>& answering) {
        // Nothing listens there, so a connection is refused at once and the probe fails without
        // waiting for a timeout.
        const std::uint16_t closed = LoopbackTestClient::unusedPort();
        EncryptedDNSResolver::AddressOverrides overrides;
        for (Preset preset : Preset::benchmarkPresets) {
            overrides[dotHost(preset)] = {"127.0.0.1", closed};
        }
        // This loop must come second. Where a preset uses one name for both protocols, the later
        // entry wins, and here that has to be the HTTPS port.
        for (Preset preset : Preset::benchmarkPresets) {
            overrides[dohHost(preset)] = {"127.0.0.1",
                                          answering.contains(preset) ? server_->httpsPort() : closed};
        }
        // Each resolver gets a cache of its own, so no answer carries over from another test.
        return std::make_unique<EncryptedDNSResolver>(std::make_shared<DNSCache>(100), overrides);
    }
    // Answered probes first, by latency; a slowed server's probe took at least its delay;
    // then the failed ones in the given order.
    static void expectRaceOrder(const std::vector<DNSBenchmarkResult>& results,
                                const std::set<Preset::Value>& answering,
                                const std::vector<std::string>& failedOrder) {
        // The indexing below depends on this size. A failed ASSERT leaves only this helper, so the
        // calling test still runs on.
        ASSERT_EQ(results.size(), answering.size() + failedOrder.size());
        std::set<Preset::Value> answeredFirst;
        for (std::size_t i = 0; i < answering.size(); ++i) {
            SCOPED_TRACE(results[i].id);
            answeredFirst.insert(results[i].preset);
            ASSERT_TRUE(results[i].latencyMs.has_value());
            EXPECT_GE(*results[i].latencyMs, 0.1);
            if (i > 0) {
                // Equal latencies are allowed, as two probes may measure the same value.
                EXPECT_LE(*results[i - 1].latencyMs, *results[i].latencyMs);
            }
            if (results[i].preset == Preset::adGuard) {
                // Only a lower bound: load on the machine can make a probe slower, but not faster
                // than the server's delay.
                EXPECT_GE(*results[i].latencyMs, adGuardDelayMs);
            }
            if (results[i].preset == Preset::quad9) {
                EXPECT_GE(*results[i].latencyMs, quad9DelayMs);
            }
        }
        // A set drops repeats, so equality here proves that the leading results are exactly the
        // answering presets, once each.
        EXPECT_EQ(answeredFirst, answering);
        // Failed probes have no latency to compare, so their order can be checked exactly.
        EXPECT_EQ(
            ids(std::vector(results.begin() + static_cast<std::ptrdiff_t>(answering.size()), results.end())),
            failedOrder);
    }
    static std::set<Preset::Value> allPresets() {
        return std::set<Preset::Value>(Preset::benchmarkPresets.begin(), Preset::benchmarkPresets.end());
    }

    // Created once for all tests of the fixture and released in TearDownTestSuite; the tests only
    // read its ports and its CA file.
    static inline std::unique_ptr<ResolverUpstreamServer> server_;
};

TEST_F(UpstreamLatencyRace, ProbesEveryPresetOverDoHPostInBothDoHModes) {
    auto resolver = dohResolver(allPresets());
    struct Case {
        std::string probe;
        DNSProtocolMode mode;
        // The sample for the name asked, from a preset whose DoH path is /dns-query; "" for
        // an answer without records.
        std::string name;
    };
    // The empty name asks for the root, shown as ".". The "nx" name gets an answer without
    // records, which still counts as success and gives the sample "NXDOMAIN".
    const std::vector<Case> cases = {
        {"a.zemb.test", DNSProtocolMode::dohPOST, "a.zemb.test"},
        {"a.zemb.test", DNSProtocolMode::dohGET, "a.zemb.test"},
        // Passed to the codec as given, which normalises it.
        {" \tA.Zemb.TEST.\n", DNSProtocolMode::dohGET, "a.zemb.test"},
        {"", DNSProtocolMode::dohPOST, "."},
        {"nx.zemb.test", DNSProtocolMode::dohPOST, ""},
    };
    // One resolver serves all rows, and "a.zemb.test" is asked more than once. Were a repeat
    // answered from the cache, adGuard and quad9 would come in under their delays and
    // expectRaceOrder would fail.
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.probe + "\" " + std::string(c.mode.rawValue()));
        const std::vector<DNSBenchmarkResult> results =
            resolver->benchmarkPresetsSync(c.probe, std::string(profileID), c.mode);
        // Compared without order, since the finishing order depends on timing; expectRaceOrder
        // checks the order below.
        EXPECT_THAT(ids(results), testing::UnorderedElementsAre("cloudflare", "cloudflareMalware", "quad9",
                                                                "mullvadAdBlock", "adGuard", "nextDNS"));
        for (const DNSBenchmarkResult& result : results) {
            SCOPED_TRACE(result.id);
            EXPECT_EQ(result.id, result.preset.rawValue());
            EXPECT_TRUE(result.succeeded);
            ASSERT_TRUE(result.latencyMs.has_value());
            EXPECT_GE(*result.latencyMs, 0.1);
            EXPECT_EQ(result.errorMessage, std::nullopt);
            // The NextDNS preset puts the profile ID in the path.
            const std::string path = result.preset == Preset::nextDNS ? "/zembtest" : "/dns-query";
            // The sample repeats the request as the server saw it, for example "POST /zembtest
            // a.zemb.test do=0". "POST" is expected in the GET mode too.
            EXPECT_EQ(result.resolvedSample,
                      c.name.empty() ? "NXDOMAIN" : "POST " + path + " " + c.name + " do=0");
        }
        expectRaceOrder(results, allPresets(), {});
    }
}

TEST_F(UpstreamLatencyRace, ProbesEveryPresetOverDoTInTheDoTMode) {
    // The DoT host names reach DoT zone replies; host names that serve only DoH reach a closed
    // port, and the names both use reach the DoT listener, where an HTTPS request would fail.
    const std::uint16_t closed = LoopbackTestClient::unusedPort();
    EncryptedDNSResolver::AddressOverrides overrides;
    for (Preset preset : Preset::benchmarkPresets)
        overrides[dohHost(preset)] = {"127.0.0.1", closed};
    // The reverse of dohResolver(): the DoT entries come last, so a name shared by both protocols
    // reaches the DoT listener.
    for (Preset preset : Preset::benchmarkPresets)
        overrides[dotHost(preset)] = {"127.0.0.1", server_->dotPort(DoTMode::zone)};
    EncryptedDNSResolver resolver(std::make_shared<DNSCache>(100), overrides);

    const std::vector<DNSBenchmarkResult> results =
        resolver.benchmarkPresetsSync("a.zemb.test", std::string(profileID), DNSProtocolMode::dotTLS);
    EXPECT_THAT(ids(results), testing::UnorderedElementsAre("cloudflare", "cloudflareMalware", "quad9",
                                                            "mullvadAdBlock", "adGuard", "nextDNS"));
    for (const DNSBenchmarkResult& result : results) {
        SCOPED_TRACE(result.id);
        EXPECT_TRUE(result.succeeded);
        // The text "DoT" comes from the DoT zone replies, so it proves which transport was used.
        EXPECT_EQ(result.resolvedSample, "DoT a.zemb.test do=0");
        EXPECT_EQ(result.errorMessage, std::nullopt);
    }
}

TEST_F(UpstreamLatencyRace, OrdersAnsweredProbesByLatencyThenFailedOnesByDisplayName) {
    struct Case {
        std::string label;
        std::set<Preset::Value> answering;
        std::vector<std::string> failedOrder;
    };
    // The last row shows that finishing order does not decide: quad9 answers after at least 400
    // ms, long after the five refused probes can have failed, and must still come first.
    const std::vector<Case> cases = {
        {"all fail",
         {},
         ids({Preset::adGuard, Preset::cloudflare, Preset::cloudflareMalware, Preset::mullvadAdBlock,
              Preset::nextDNS, Preset::quad9})},
        {"three answer",
         {Preset::quad9, Preset::cloudflare, Preset::adGuard},
         ids({Preset::cloudflareMalware, Preset::mullvadAdBlock, Preset::nextDNS})},
        {"the slowest answers",
         {Preset::quad9},
         ids({Preset::adGuard, Preset::cloudflare, Preset::cloudflareMalware, Preset::mullvadAdBlock,
              Preset::nextDNS})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto resolver = dohResolver(c.answering);
        const std::vector<DNSBenchmarkResult> results =
            resolver->benchmarkPresetsSync("a.zemb.test", std::string(profileID), DNSProtocolMode::dohPOST);
        expectRaceOrder(results, c.answering, c.failedOrder);
        for (const DNSBenchmarkResult& result : results) {
            SCOPED_TRACE(result.id);
            // Success, latency and sample go together: a result has all three or none, and a
            // failed one carries an error instead.
            EXPECT_EQ(result.succeeded, c.answering.contains(result.preset));
            EXPECT_EQ(result.latencyMs.has_value(), result.succeeded);
            EXPECT_EQ(result.resolvedSample.has_value(), result.succeeded);
            if (!result.succeeded) {
                // This is libcurl's own text for a refused connection, so another kind of failure,
                // such as a bad certificate, would not match.
                EXPECT_THAT(result.errorMessage,
                            testing::Optional(testing::HasSubstr("Couldn't connect to server")));
            }
        }
    }
}

TEST_F(UpstreamLatencyRace, AnUnencodableProbeFailsEveryPresetAlike) {
    auto resolver = dohResolver(allPresets());
    // A DNS label holds at most 63 bytes, so this one of 64 cannot be encoded. Every preset could
    // answer here, so the failure must come from the name and not from the network.
    const std::string probe = std::string(64, 'a') + ".zemb.test";
    const std::vector<DNSBenchmarkResult> results =
        resolver->benchmarkPresetsSync(probe, std::string(profileID), DNSProtocolMode::dohPOST);
    std::vector<DNSBenchmarkResult> expected;
    // In the order of the display names, because whole results are compared, position included.
    for (Preset preset : {Preset::adGuard, Preset::cloudflare, Preset::cloudflareMalware,
                          Preset::mullvadAdBlock, Preset::nextDNS, Preset::quad9}) {
        expected.push_back(DNSBenchmarkResult::make(preset, std::nullopt, false, std::nullopt,
                                                    "Invalid domain name '" + probe + "'."));
    }
    EXPECT_EQ(results, expected);
}

TEST(DNSBenchmarkResultOrder, SortsStablyByLatencyThenDisplayName) {
    struct Case {
        std::string label;
        std::vector<DNSBenchmarkResult> finishingOrder;
        std::vector<std::string> sorted;
    };
    // In the first row adGuard leads with 2 ms, and the three results at 5 ms stay as they came:
    // quad9 before cloudflare, although its display name sorts later. Names decide only among
    // failed results.
    const std::vector<Case> cases = {
        {"equal latencies keep their finishing order",
         {answered(Preset::quad9, 5), answered(Preset::cloudflare, 5), answered(Preset::adGuard, 2),
          answered(Preset::nextDNS, 5)},
         ids({Preset::adGuard, Preset::quad9, Preset::cloudflare, Preset::nextDNS})},
        {"answered before failed, failed by display name",
         {failed(Preset::quad9), failed(Preset::nextDNS), answered(Preset::mullvadAdBlock, 40.5),
          failed(Preset::adGuard), answered(Preset::cloudflareMalware, 0.1), failed(Preset::cloudflare)},
         ids({Preset::cloudflareMalware, Preset::mullvadAdBlock, Preset::adGuard, Preset::cloudflare,
              Preset::nextDNS, Preset::quad9})},
        // "Cloudflare 1.1.1.1" < "Cloudflare Security": "1" sorts before "S".
        {"display names by code point",
         {failed(Preset::cloudflareMalware), failed(Preset::cloudflare)},
         ids({Preset::cloudflare, Preset::cloudflareMalware})},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The table is const and the sort works in place, so it needs a copy.
        std::vector<DNSBenchmarkResult> results = c.finishingOrder;
        DNSBenchmarkResult::sortFastestFirst(results);
        EXPECT_EQ(ids(results), c.sorted);
    }
    // Equal latencies must answer false, as a sort needs a strict order. A comparison with "<="
    // would return true here and give the sort contradictory answers.
    EXPECT_FALSE(
        DNSBenchmarkResult::isOrderedBefore(answered(Preset::quad9, 5), answered(Preset::adGuard, 5)));
    // For the same reason a result never comes before itself.
    EXPECT_FALSE(DNSBenchmarkResult::isOrderedBefore(failed(Preset::quad9), failed(Preset::quad9)));
}

TEST(DNSBenchmarkResultCoding, WritesOnlyPresentOptionalsAndReadsBackEqual) {
    struct Case {
        std::string label;
        DNSBenchmarkResult result;
        nlohmann::json json;
    };
    // The ID is stored on its own, next to the preset. With the two set apart, a decoder that
    // derived the ID from the preset would be caught. The latency 12.25 is exact in binary, so it
    // can be compared for equality.
    DNSBenchmarkResult renamed = answered(Preset::quad9, 12.25);
    renamed.id = "kept-as-stored";
    const std::vector<Case> cases = {
        {"success",
         answered(Preset::adGuard, 12.25),
         {{"id", "adGuard"},
          {"preset", "adGuard"},
          {"latencyMs", 12.25},
          {"succeeded", true},
          {"resolvedSample", "192.0.2.1"}}},
        {"failure",
         failed(Preset::nextDNS),
         {{"id", "nextDNS"},
          {"preset", "nextDNS"},
          {"succeeded", false},
          {"errorMessage", "DNS transport failed: Connection refused"}}},
        {"an id that is not the preset's",
         renamed,
         {{"id", "kept-as-stored"},
          {"preset", "quad9"},
          {"latencyMs", 12.25},
          {"succeeded", true},
          {"resolvedSample", "192.0.2.1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Checks writing and reading separately, then a round trip through text. A round trip
        // alone would miss a mistake made the same way in both directions.
        EXPECT_EQ(nlohmann::json(c.result), c.json);
        EXPECT_EQ(c.json.get<DNSBenchmarkResult>(), c.result);
        EXPECT_EQ(nlohmann::json::parse(nlohmann::json(c.result).dump()).get<DNSBenchmarkResult>(), c.result);
    }

    // Missing or null optionals read as absent.
    EXPECT_EQ(
        (nlohmann::json{{"id", "quad9"}, {"preset", "quad9"}, {"succeeded", false}, {"latencyMs", nullptr}})
            .get<DNSBenchmarkResult>(),
        DNSBenchmarkResult::make(Preset::quad9, std::nullopt, false, std::nullopt, std::nullopt));
}

TEST(DNSBenchmarkResultCoding, RefusesMissingOrMistypedRequiredKeys) {
    // The smallest valid record: just the three required keys, with no latency, sample or error.
    const nlohmann::json valid = {{"id", "quad9"}, {"preset", "quad9"}, {"succeeded", true}};
    struct Case {
        std::string label;
        nlohmann::json json;
    };
    // Both helpers change a copy, so each row has a single fault.
    const auto without = [&](const char* key) {
        nlohmann::json json = valid;
        json.erase(key);
        return json;
    };
    const auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json json = valid;
        json[key] = std::move(value);
        return json;
    };
    const std::vector<Case> cases = {
        {"no id", without("id")},
        {"no preset", without("preset")},
        {"no succeeded", without("succeeded")},
        {"unknown preset", with("preset", "Quad9")},
        {"custom id number", with("id", 7)},
        {"succeeded as a number", with("succeeded", 1)},
        {"latency as text", with("latencyMs", "12")},
        {"sample as a number", with("resolvedSample", 1)},
        {"not an object", nlohmann::json::array()},
    };
    // Shows first that the base record is accepted, so a refusal below can only come from the
    // row's own change.
    EXPECT_NO_THROW(valid.get<DNSBenchmarkResult>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The type matters here: an unknown preset such as "Quad9" must raise the JSON library's
        // exception as well, so that callers can catch one type for every bad record.
        EXPECT_THROW(c.json.get<DNSBenchmarkResult>(), nlohmann::json::exception);
    }
}

TEST_F(UpstreamLatencyRace, EndsWithSixFailuresWhenTheResolverShutsDown) {
    EncryptedDNSResolver::AddressOverrides overrides;
    for (Preset preset : Preset::benchmarkPresets) {
        // Both names lead to the silent listener, so no probe can finish by itself during the
        // test.
        overrides[dohHost(preset)] = {"127.0.0.1", server_->dotPort(DoTMode::silent)};
        overrides[dotHost(preset)] = {"127.0.0.1", server_->dotPort(DoTMode::silent)};
    }
    auto resolver = std::make_unique<EncryptedDNSResolver>(std::make_shared<DNSCache>(100), overrides);
    // The callback may run on a thread of the resolver, so the list it fills is guarded.
    std::mutex mutex;
    std::vector<std::vector<DNSBenchmarkResult>> calls;
    resolver->benchmarkPresets("a.zemb.test", std::string(profileID), DNSProtocolMode::dotTLS,
                               [&](std::vector<DNSBenchmarkResult> results) {
                                   std::lock_guard lock(mutex);
                                   calls.push_back(std::move(results));
                               });
    // Gives the probes time to start, so that the shutdown meets them while they wait for a reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Ends the resolver while `mutex` and `calls` still exist. Left to the end of the scope it
    // would be destroyed after them, and the callback would write into dead objects. The checks
    // below read `calls` without the lock, which relies on no callback running once this returns.
    resolver.reset();

    // The callback must come exactly once: none would leave a caller waiting forever, and six
    // would mean one call per probe.
    ASSERT_EQ(calls.size(), 1u);
    // Interrupted probes are sorted like other failures, by display name.
    EXPECT_EQ(ids(calls[0]), ids({Preset::adGuard, Preset::cloudflare, Preset::cloudflareMalware,
                                  Preset::mullvadAdBlock, Preset::nextDNS, Preset::quad9}));
    for (const DNSBenchmarkResult& result : calls[0])
        EXPECT_EQ(result.errorMessage, "DNS transport failed: the resolver was shut down");
}
