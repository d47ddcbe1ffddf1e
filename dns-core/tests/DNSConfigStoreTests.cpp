#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZembKit/core/Formatting/ZembChecksum.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestChildProcess.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string sha256(const fs::path& file) { return ZembChecksum::sha256(file, 65536); }

json fileJSON(const fs::path& file) {
    auto parsed = ZembJSON::parse(contentsOf(file));
    return parsed.value_or(json());
}

std::vector<fs::path> unreadableCopies(const fs::path& folder) {
    std::vector<fs::path> copies;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().filename().string().starts_with("config.json.unreadable-"))
            copies.push_back(item.path());
    return copies;
}

json legacyPlaceholder(const std::string& id) {
    WireGuardConfig profile = WireGuardConfig::make(id, "ZembShield Tunnel", {});
    profile.peers.front().name = "Primary Exit";
    return profile;
}

json ownProfile(const std::string& id) { return WireGuardConfig::make(id, "Home", {}); }

const std::string idA = "11111111-1111-4111-8111-111111111111";
const std::string idB = "22222222-2222-4222-8222-222222222222";
const std::string idC = "33333333-3333-4333-8333-333333333333";

class DNSConfigStoreTests : public ::testing::Test {
protected:
    ZembTestFolder folder{"dns-config-store"};
    fs::path data = fs::path(folder.path()) / "Zembrakor" / "ZembDNS";
    DNSConfigStore store{data};

    void store_(const json& stored) {
        fs::create_directories(data);
        writeFile(store.configURL(), stored.dump(2));
    }

    // A child process that takes the writers' lock and holds it until it is killed; its
    // pid once it holds the lock, or -1.
    pid_t holdTheLockInAnotherProcess() {
        int ready[2];
        if (::pipe(ready) != 0)
            return -1;
        const pid_t testProgram = ::getpid();
        const pid_t holder = ::fork();
        if (holder == 0) {
            ZembTestChildProcess::endWithParent(testProgram);
            ::close(ready[0]);
            DNSConfigStore(data).update([&](ZembDNSConfig&, bool) {
                (void)!::write(ready[1], "x", 1);
                for (;;)
                    ::pause();
            });
            ::_exit(1);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool holding = holder > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        return holding ? holder : -1;
    }
};

TEST_F(DNSConfigStoreTests, DefaultFolderIsUnderApplicationSupport) {
    ZembTemporaryHome home;
    DNSConfigStore defaults;
    EXPECT_EQ(defaults.baseDirectory(), home.path() / ".local/share/Zembrakor/ZembDNS");
    EXPECT_EQ(defaults.configURL().filename(), "config.json");
    EXPECT_EQ(defaults.statsURL().filename(), "stats-24h.json");
    EXPECT_EQ(store.baseDirectory(), data);  // a given folder is used as it is
}

TEST_F(DNSConfigStoreTests, NoFileGivesDefaultsAndCreatesNothing) {
    ZembDNSConfig config = store.loadConfig();
    EXPECT_EQ(config.schemaVersion, 2);
    EXPECT_EQ(config.proxyPort, 5354);
    EXPECT_EQ(config.remoteSubscriptions.size(), 3u);
    EXPECT_TRUE(store.loadStats24h(std::chrono::system_clock::now()).buckets.empty());
    EXPECT_FALSE(fs::exists(fs::path(folder.path()) / "Zembrakor"));
}

TEST_F(DNSConfigStoreTests, LoadingMigratesAndAppliesThePortRule) {
    struct Case {
        const char* what;
        json stored;
        std::int64_t schema;
        std::uint16_t port;
        bool rewritten;  // written back at once
        std::int64_t fileSchema;
        std::uint16_t filePort;
    } cases[] = {
        {"empty object", json::object(), 2, 5354, true, 2, 5354},
        {"schema 1 mDNS port", {{"schemaVersion", 1}, {"proxyPort", 5353}}, 2, 5354, true, 2, 5354},
        {"schema 0", {{"schemaVersion", 0}, {"proxyPort", 6000}}, 2, 6000, true, 2, 6000},
        {"schema 2 mDNS port", {{"schemaVersion", 2}, {"proxyPort", 5353}}, 2, 5353, false, 2, 5353},
        {"newer schema", {{"schemaVersion", 3}, {"proxyPort", 5355}}, 3, 5355, false, 3, 5355},
        {"schema 2 port 80", {{"schemaVersion", 2}, {"proxyPort", 80}}, 2, 5354, false, 2, 80},
        {"schema 2 port 53", {{"schemaVersion", 2}, {"proxyPort", 53}}, 2, 53, false, 2, 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store_(c.stored);
        const std::string before = sha256(store.configURL());
        ZembDNSConfig config = store.loadConfig();
        EXPECT_EQ(config.schemaVersion, c.schema);
        EXPECT_EQ(config.proxyPort, c.port);
        EXPECT_EQ(sha256(store.configURL()) != before, c.rewritten);
        json written = fileJSON(store.configURL());
        EXPECT_EQ(written.value("schemaVersion", -1), c.fileSchema);
        EXPECT_EQ(written.value("proxyPort", 0), c.filePort);
        if (c.rewritten) {
            EXPECT_EQ(written.size(), 21u);  // every key but the absent selection
            EXPECT_FALSE(written.contains("selectedWireGuardConfigID"));
        }
        // The newer version survives a save too: the store never lowers it.
        ASSERT_TRUE(store.saveConfig(config));
        EXPECT_EQ(fileJSON(store.configURL()).value("schemaVersion", -1), c.schema);
        EXPECT_TRUE(unreadableCopies(data).empty());
    }
}

TEST_F(DNSConfigStoreTests, MigrationDropsThePlaceholderTunnelAndRepairsTheSelection) {
    struct Case {
        const char* what;
        json profiles;
        std::optional<std::string> selection;
        std::int64_t schema;
        std::vector<std::string> ids;
        std::optional<std::string> expected;
    } cases[] = {
        {"only the placeholder, selected", json::array({legacyPlaceholder(idA)}), idA, 1, {}, std::nullopt},
        {"placeholder first and selected", json::array({legacyPlaceholder(idA), ownProfile(idB)}), idA, 1, {idB}, idB},
        {"placeholder, other selected", json::array({legacyPlaceholder(idA), ownProfile(idB)}), idB, 1, {idB}, idB},
        {"nothing removed, dangling selection", json::array({ownProfile(idB)}), idC, 1, {idB}, idC},
        {"schema 2 keeps the placeholder", json::array({legacyPlaceholder(idA)}), idA, 2, {idA}, idA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json stored = {{"schemaVersion", c.schema}, {"wireGuardConfigs", c.profiles}};
        if (c.selection)
            stored["selectedWireGuardConfigID"] = *c.selection;
        store_(stored);
        ZembDNSConfig config = store.loadConfig();
        std::vector<std::string> ids;
        for (const WireGuardConfig& profile : config.wireGuardConfigs)
            ids.push_back(profile.id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(config.selectedWireGuardConfigID, c.expected);
        // What was written back reads the same.
        ZembDNSConfig again = store.loadConfig();
        EXPECT_EQ(again.wireGuardConfigs, config.wireGuardConfigs);
        EXPECT_EQ(again.selectedWireGuardConfigID, config.selectedWireGuardConfigID);
    }
}

TEST_F(DNSConfigStoreTests, AnUnreadableFileIsKeptBeforeTheFirstSaveReplacesIt) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"unknown sinkhole mode", R"({"schemaVersion": 2, "sinkholeMode": "blackhole", "customBlocklist": ["a.test"]})"},
        {"bad WireGuard profile", R"({"schemaVersion": 2, "wireGuardConfigs": [{"id": "X"}]})"},
        {"not JSON", "{\"schemaVersion\": 2, \"customBl"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        fs::create_directories(data);
        writeFile(store.configURL(), c.bytes);
        const std::string before = sha256(store.configURL());

        ZembDNSConfig config = store.loadConfig();
        EXPECT_TRUE(config.customBlocklist.empty());
        EXPECT_EQ(config.sinkholeMode, SinkholeMode::zeroIP);
        EXPECT_EQ(sha256(store.configURL()), before);  // untouched until a save
        EXPECT_TRUE(unreadableCopies(data).empty());

        const auto saveStarted = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        ASSERT_TRUE(store.saveConfig(config));
        const auto saveEnded = std::chrono::system_clock::now();
        std::vector<fs::path> copies = unreadableCopies(data);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(contentsOf(copies[0]), c.bytes);
        EXPECT_EQ(modeOf(copies[0]), 0600);
        EXPECT_EQ(store.lastPreservedUnreadableConfig(), copies[0]);
        // "config.json.unreadable-20261214T101500Z": the UTC time of the save.
        const std::string name = copies[0].filename().string();
        bool named = false;
        for (auto t = saveStarted; t <= saveEnded; t += std::chrono::seconds(1))
            named = named || name == DNSConfigStore::unreadableCopyName(t);
        EXPECT_TRUE(named) << name;
        EXPECT_EQ(fileJSON(store.configURL()).value("schemaVersion", -1), 2);

        // The file reads now: later saves copy nothing.
        ASSERT_TRUE(store.saveConfig(config));
        EXPECT_EQ(unreadableCopies(data).size(), 1u);
        EXPECT_EQ(store.lastPreservedUnreadableConfig(), std::nullopt);
    }
    EXPECT_EQ(DNSConfigStore::unreadableCopyName(*ZembISO8601::parse("2026-12-14T10:15:07Z")),
              "config.json.unreadable-20261214T101507Z");
}

// Runs `body` in a child process with a mount namespace of its own (root, or a user
// namespace for anyone else); the child's exit code is what it returns, 99 when the
// namespace cannot be had.
int inPrivateMounts(const std::function<int()>& body) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t testProgram = ::getpid();
    pid_t child = ::fork();
    if (child == 0) {
        int flags = CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER);
        if (::unshare(flags) != 0)
            ::_exit(99);
        if (uid != 0) {
            writeFile("/proc/self/setgroups", "deny");
            writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(99);
        // Here: a user namespace of its own clears the parent-death signal.
        ZembTestChildProcess::endWithParent(testProgram);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST_F(DNSConfigStoreTests, AFileThatCannotBeKeptIsNotReplaced) {
    // A small file system: 5 pages hold the 3-page unreadable file and a new 1-page
    // configuration, but not a 3-page copy of the old one.
    fs::create_directories(data);
    const std::string unreadable = std::string(12 * 1024 - 1, 'x') + "{";
    const int outcome = inPrivateMounts([&] {
        for (std::string size : {"20k", "64k"}) {
            if (::mount("tmpfs", data.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) != 0)
                return 99;
            writeFile(store.configURL(), unreadable);
            const bool saved = DNSConfigStore(data).saveConfig(ZembDNSConfig{});
            const bool kept = !unreadableCopies(data).empty();
            const bool untouched = contentsOf(store.configURL()) == unreadable;
            ::umount(data.c_str());
            if (size == "20k" && (saved || kept || !untouched))
                return 1;  // replaced, or left a partial copy
            if (size == "64k" && !(saved && kept && !untouched))
                return 2;  // with room the same save succeeds
        }
        return 0;
    });
    if (outcome == 99)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(outcome, 0) << "1: a file was replaced without its copy; 2: the save failed with room";
}

TEST_F(DNSConfigStoreTests, EveryIdIsWrittenOnlyInAFormTheReaderTakesBack) {
    using Set = std::function<void(ZembDNSConfig&, const std::string&)>;
    using Get = std::function<std::string(const ZembDNSConfig&)>;
    struct Record {
        const char* what;
        Set set;
        Get get;
    };
    const Record records[] = {
        {"rewrite rule",
         [](ZembDNSConfig& c, const std::string& id) { c.localRewrites = {DNSRewriteRule::make("a.test", "10.0.0.1", "", true, id)}; },
         [](const ZembDNSConfig& c) { return c.localRewrites.at(0).id; }},
        {"remote subscription", [](ZembDNSConfig& c, const std::string& id) { c.remoteSubscriptions.at(0).id = id; },
         [](const ZembDNSConfig& c) { return c.remoteSubscriptions.at(0).id; }},
        {"Wi-Fi rule", [](ZembDNSConfig& c, const std::string& id) { c.wifiRules.at(0).id = id; },
         [](const ZembDNSConfig& c) { return c.wifiRules.at(0).id; }},
        {"WireGuard profile",
         [](ZembDNSConfig& c, const std::string& id) { c.wireGuardConfigs = {WireGuardConfig::make(id, "Home", {})}; },
         [](const ZembDNSConfig& c) { return c.wireGuardConfigs.at(0).id; }},
        {"WireGuard peer",
         [](ZembDNSConfig& c, const std::string& id) {
             c.wireGuardConfigs = {WireGuardConfig::make(idA, "Home", {})};
             c.wireGuardConfigs[0].peers.at(0).id = id;
         },
         [](const ZembDNSConfig& c) { return c.wireGuardConfigs.at(0).peers.at(0).id; }},
        {"selected tunnel",
         [](ZembDNSConfig& c, const std::string& id) {
             c.wireGuardConfigs = {WireGuardConfig::make(idA, "Home", {})};
             c.selectedWireGuardConfigID = id;
         },
         [](const ZembDNSConfig& c) { return c.selectedWireGuardConfigID.value_or(""); }},
    };
    const std::string lower = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    const std::string upper = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    for (const Record& record : records) {
        SCOPED_TRACE(record.what);
        fs::remove_all(data);
        ZembDNSConfig config;
        config.customBlocklist = {"kept.test"};
        record.set(config, idB);
        ASSERT_TRUE(store.saveConfig(config));
        ZembDNSConfig loaded = store.loadConfig();
        EXPECT_EQ(loaded, config);  // the whole record round-trips, not just the id
        EXPECT_EQ(record.get(loaded), idB);

        // Either case is a UUID; the file holds the upper-case form.
        record.set(config, lower);
        ASSERT_TRUE(store.saveConfig(config));
        EXPECT_EQ(record.get(store.loadConfig()), upper);
        EXPECT_EQ(contentsOf(store.configURL()).find(lower), std::string::npos);

        // What the reader refuses is never written: the save fails and the file that
        // reads stays, so the next load does not fall back to the defaults.
        const std::string before = sha256(store.configURL());
        for (const std::string& bad : {std::string("tunnel-1"), std::string(""), upper + " "}) {
            record.set(config, bad);
            EXPECT_FALSE(store.saveConfig(config)) << bad;
            EXPECT_EQ(sha256(store.configURL()), before) << bad;
            EXPECT_EQ(store.loadConfig().customBlocklist, std::vector<std::string>{"kept.test"}) << bad;
        }
        EXPECT_THROW(nlohmann::json(config).dump(), nlohmann::json::exception);
    }
}

TEST_F(DNSConfigStoreTests, SavingAppliesThePortRuleToACopyAndKeepsFilesPrivate) {
    ::umask(022);
    ZembDNSConfig config;
    config.proxyPort = 1000;
    ASSERT_TRUE(store.saveConfig(config));
    EXPECT_EQ(config.proxyPort, 1000);
    EXPECT_EQ(fileJSON(store.configURL()).value("proxyPort", 0), 5354);
    EXPECT_EQ(store.loadConfig().proxyPort, 5354);

    DNSStats24h stats;
    stats.record(DNSQueryAction::blocked, "a.test", std::chrono::system_clock::now());
    ASSERT_TRUE(store.saveStats24h(stats));
    EXPECT_EQ(modeOf(data), 0700);
    EXPECT_EQ(modeOf(data.parent_path()), 0700);
    EXPECT_EQ(modeOf(store.configURL()), 0600);
    EXPECT_EQ(modeOf(store.statsURL()), 0600);
    // Pretty and sorted: one key per line, "allowedQueries" before "blockedQueries".
    const std::string text = contentsOf(store.statsURL());
    EXPECT_NE(text.find('\n'), std::string::npos);
    EXPECT_LT(text.find("allowedQueries"), text.find("blockedQueries"));

    // A folder that is a file: false, nothing thrown.
    fs::remove_all(data);
    writeFile(data, "not a folder");
    EXPECT_FALSE(store.saveConfig(config));
    EXPECT_FALSE(store.saveStats24h(stats));
    EXPECT_EQ(store.loadConfig().proxyPort, 5354);
}

TEST_F(DNSConfigStoreTests, StatisticsLoadPrunedOrEmpty) {
    const auto now = *ZembISO8601::parse("2026-12-14T12:30:00Z");
    const std::int64_t hour = DNSStats24h::hourNumber(now);
    DNSStats24h stats;
    stats.buckets = {{.hourEpoch = hour - 30, .totalQueries = 1, .blockedQueries = 1},
                     {.hourEpoch = hour - 23, .totalQueries = 2, .allowedQueries = 2}};
    stats.topBlockedCounts = {{"a.test", 7}};
    ASSERT_TRUE(store.saveStats24h(stats));
    // Written unpruned, loaded pruned; the names stay.
    EXPECT_EQ(fileJSON(store.statsURL())["buckets"].size(), 2u);
    DNSStats24h loaded = store.loadStats24h(now);
    ASSERT_EQ(loaded.buckets.size(), 1u);
    EXPECT_EQ(loaded.buckets[0], stats.buckets[1]);
    EXPECT_EQ(loaded.topBlockedCounts, stats.topBlockedCounts);
    loaded = store.loadStats24h(now + std::chrono::hours(48));
    EXPECT_TRUE(loaded.buckets.empty());
    EXPECT_EQ(loaded.topBlockedCounts.at("a.test"), 7);

    for (const char* bad : {R"({"buckets": []})", "[]", "{", R"({"buckets": [{}], "topBlockedCounts": {}})"}) {
        writeFile(store.statsURL(), bad);
        EXPECT_EQ(store.loadStats24h(now), DNSStats24h{}) << bad;
        EXPECT_EQ(contentsOf(store.statsURL()), bad);
    }
}

// Runs body on a thread with a stack of `bytes`, as in a program started under a small
// stack limit.
void onSmallStack(std::size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(::pthread_attr_init(&attributes), 0);
    ASSERT_EQ(::pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(::pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    ::pthread_join(thread, nullptr);
    ::pthread_attr_destroy(&attributes);
}

// Files whose arrays and objects nest past the readers' limit are refused before anything
// is built from them, with the reason where the reader tells one; none costs memory or
// stack in proportion to its brackets.
TEST_F(DNSConfigStoreTests, FilesNestedPastTheLimitAreRefusedUnbuilt) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string deep =
        "config.json does not read as a configuration: its arrays and objects nest deeper than " +
        std::to_string(ZembJSON::maximumDepth) + " levels";
    struct Case {
        std::string what;
        std::string text;
        bool tooDeep;
    };
    const std::string entry = R"({"schemaVersion": 2, "customBlocklist": )";
    const std::vector<Case> cases = {
        {"an entry at the limit", entry + nested(ZembJSON::maximumDepth - 1) + "}", false},
        {"an entry past the limit", entry + nested(ZembJSON::maximumDepth) + "}", true},
        // The configuration's size limit, all brackets.
        {"64 MiB of [", std::string(DNSConfigStore::maximumConfigFileSize, '['), true},
    };
    fs::create_directories(data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(store.configURL(), c.text);
        EXPECT_TRUE(store.loadConfig().customBlocklist.empty());
        EXPECT_EQ(store.lastLoadProblem() == deep, c.tooDeep) << store.lastLoadProblem().value_or("no problem");
    }

    // A pid nested as deep as the report's 64 KiB allow, read on a 256 KiB stack.
    const std::size_t depth = (DNSConfigStore::maximumUpstreamHealthFileSize - 64) / 2;
    writeFile(store.upstreamHealthURL(), R"({"failing": false, "reason": "", "pid": )" + nested(depth) + "}");
    std::optional<DNSUpstreamHealthReport> report{DNSUpstreamHealthReport{}};
    onSmallStack(256 << 10, [&] { report = store.loadUpstreamHealth(); });
    EXPECT_EQ(report, std::nullopt);
}

// What reading a file may cost is bounded by its size: a file whose values would cost far
// more memory than its bytes is refused unbuilt, with the reason; one of real entries that
// size reads.
TEST_F(DNSConfigStoreTests, FlatFilesThatWouldCostTooMuchMemoryAreRefusedUnbuilt) {
    const auto withBlocklist = [](const std::string& item, std::size_t bytes) {
        std::string text = R"({"schemaVersion": 2, "customBlocklist": [)" + item;
        while (text.size() + item.size() + 3 <= bytes)
            text += "," + item;
        return text + "]}";
    };
    struct Case {
        std::string what;
        std::string text;
        std::size_t lines;  // read; none when the file is refused
    };
    const std::vector<Case> cases = {
        {"12 MB of zeros", withBlocklist("0", 12'000'000), 0},
        {"12 MB of empty objects", withBlocklist("{}", 12'000'000), 0},
        {"12 MB of host names", withBlocklist("\"name-000001.example\"", 12'000'000), 545'452},
    };
    fs::create_directories(data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(store.configURL(), c.text);
        const ZembDNSConfig config = store.loadConfig();
        EXPECT_EQ(config.customBlocklist.size(), c.lines);
        const std::string problem = store.lastLoadProblem().value_or("");
        if (c.lines > 0) {
            EXPECT_EQ(problem, "");
            continue;
        }
        EXPECT_TRUE(problem.starts_with("config.json does not read as a configuration: reading its values would "
                                        "take about "))
            << problem;
        EXPECT_TRUE(problem.ends_with(" MiB of memory, more than 8 times its size")) << problem;
    }
}

// A file of a million entries that are no rule reads without them; they are all counted and
// the first few named, in the order of the file, so telling them costs a few lines.
TEST_F(DNSConfigStoreTests, EntriesLeftOutAreCountedAndTheFirstFewNamed) {
    const auto repeated = [](const std::string& item, std::size_t count) {
        std::string text = item;
        for (std::size_t i = 1; i < count; ++i)
            text += "," + item;
        return text;
    };
    struct Case {
        std::string what;
        std::string text;
        std::size_t count;
        std::vector<std::string> named;
    };
    const std::vector<Case> cases = {
        {"a million empty lines",
         R"({"schemaVersion": 2, "customBlocklist": ["kept.example",)" + repeated(R"("")", 1'000'000) + "]}",
         1'000'000,
         {R"(customBlocklist[1]: "" is no rule this list can read)",
          R"(customBlocklist[2]: "" is no rule this list can read)",
          R"(customBlocklist[3]: "" is no rule this list can read)",
          R"(customBlocklist[4]: "" is no rule this list can read)",
          R"(customBlocklist[5]: "" is no rule this list can read)"}},
        {"a million numbers", R"({"schemaVersion": 2, "customAllowlist": [)" + repeated("7", 1'000'000) + R"(, "kept.example"]})",
         1'000'000,
         {"customAllowlist[0]: type must be string, but is number",
          "customAllowlist[1]: type must be string, but is number",
          "customAllowlist[2]: type must be string, but is number",
          "customAllowlist[3]: type must be string, but is number",
          "customAllowlist[4]: type must be string, but is number"}},
        {"a few, all named",
         R"({"schemaVersion": 2, "enabledCategories": ["ads", "newer"], "mobileConfigExcludedSSIDs": [" ", "Cafe"],
             "customBlocklist": [1, "kept.example"]})",
         3,
         {R"(enabledCategories[1]: "newer" is no category this version knows)",
          "customBlocklist[0]: type must be string, but is number",
          "mobileConfigExcludedSSIDs[0]: the network name is blank"}},
    };
    fs::create_directories(data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(store.configURL(), c.text);
        const ZembDNSConfig config = store.loadConfig();
        EXPECT_EQ(store.lastLoadProblem(), std::nullopt);
        EXPECT_EQ(config.customBlocklist.size() + config.customAllowlist.size(), 1u);
        const ZembDNSConfig::SkippedEntries skipped = store.lastLoadSkippedEntries();
        EXPECT_EQ(skipped.count, c.count);
        EXPECT_EQ(skipped.named, c.named);
        // A save keeps the file aside, whole, as one read in part.
        ASSERT_TRUE(store.saveConfig(config));
        ASSERT_TRUE(store.lastPreservedUnreadableConfig().has_value());
        EXPECT_EQ(fs::file_size(*store.lastPreservedUnreadableConfig()), c.text.size());
        fs::remove(*store.lastPreservedUnreadableConfig());
    }
}

// However many saves find config.json unreadable, a few copies stay: the first, which
// holds the settings as they were when they were lost (the message of its save named it),
// and the newest; each one removed is named for the caller to tell. A copy that is a folder
// (kept by renaming) is never removed.
TEST_F(DNSConfigStoreTests, TheFirstAndTheNewestUnreadableCopiesAreKeptAndEachRemovalIsTold) {
    fs::create_directories(data / "config.json.unreadable-20000101T000000Z");
    std::vector<fs::path> kept;
    std::vector<std::vector<fs::path>> removed;
    for (int save = 0; save < 6; ++save) {
        writeFile(store.configURL(), "not JSON " + std::to_string(save));
        ASSERT_TRUE(store.saveConfig(ZembDNSConfig{}));
        ASSERT_TRUE(store.lastPreservedUnreadableConfig().has_value());
        kept.push_back(*store.lastPreservedUnreadableConfig());
        removed.push_back(store.lastRemovedUnreadableCopies());
    }
    std::vector<std::string> contents;
    for (const fs::path& copy : unreadableCopies(data))
        contents.push_back(fs::is_directory(copy) ? copy.filename().string() : contentsOf(copy));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"config.json.unreadable-20000101T000000Z", "not JSON 0",
                                                  "not JSON 4", "not JSON 5"}));
    EXPECT_EQ(contentsOf(kept.front()), "not JSON 0") << "the copy the first save named";
    EXPECT_EQ(contentsOf(kept.back()), "not JSON 5");
    EXPECT_EQ(removed, (std::vector<std::vector<fs::path>>{{}, {}, {}, {kept[1]}, {kept[2]}, {kept[3]}}));
    // A save that keeps no copy removes none.
    ASSERT_TRUE(store.saveConfig(ZembDNSConfig{}));
    EXPECT_TRUE(store.lastRemovedUnreadableCopies().empty());
}

// The application and the command-line tool save and load the same folder at the same
// time: every load must see one whole configuration, never half a file or defaults.
int saveAndLoadMany(const fs::path& folder, int child) {
    DNSConfigStore store(folder);
    ZembDNSConfig config;
    for (int i = 0; i < 200; ++i)
        config.localRewrites.push_back(
            DNSRewriteRule::make("host" + std::to_string(i) + ".child" + std::to_string(child) + ".test",
                                 "10.0.0.1", "note"));
    for (int round = 0; round < 150; ++round) {
        config.customBlocklist = {"child" + std::to_string(child) + "-" + std::to_string(round) + ".test"};
        if (!store.saveConfig(config))
            return 2;
        ZembDNSConfig loaded = store.loadConfig();
        if (loaded.customBlocklist.size() != 1 || loaded.localRewrites.size() != 200)
            return 3;
        if (store.lastPreservedUnreadableConfig())
            return 4;
    }
    return 0;
}

TEST_F(DNSConfigStoreTests, TwoProcessesSavingAndLoadingNeverSeeHalfAFile) {
    ASSERT_TRUE(store.saveConfig(ZembDNSConfig{}));
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t testProgram = ::getpid();
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ZembTestChildProcess::endWithParent(testProgram);
            ::_exit(saveAndLoadMany(data, child));
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2 save failed, 3 a load saw no whole file, 4 a copy was made";
    }
    ZembDNSConfig last = store.loadConfig();
    EXPECT_EQ(last.customBlocklist.size(), 1u);
    EXPECT_EQ(last.localRewrites.size(), 200u);
    EXPECT_TRUE(fileJSON(store.configURL()).is_object());
    // Neither copies nor temporary files are left behind; the writers' lock file stays.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(data))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config.json", "config.json.lock"}));
    EXPECT_EQ(modeOf(store.lockURL()), 0600);
}

TEST_F(DNSConfigStoreTests, ThreadsOfOneStoreAreSerialised) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            ZembDNSConfig config;
            for (int round = 0; round < 25; ++round) {
                config.customAllowlist = {"t" + std::to_string(t) + ".example"};
                EXPECT_TRUE(store.saveConfig(config));
                EXPECT_EQ(store.loadConfig().customAllowlist.size(), 1u);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
}

// Adds `count` rewrites named "<tag>-<n>.test" through update(), each in its own
// read-change-replace; 0 when every one was saved. The lock is waited for as long as the
// command-line tool waits: five writers taking it in turns on a loaded machine kept one
// waiting past the application's 5 s.
int addRewrites(const fs::path& folder, const std::string& tag, int count) {
    DNSConfigStore store(folder, DNSConfigStore::commandLineLockWait);
    for (int n = 0; n < count; ++n) {
        const std::string pattern = tag + "-" + std::to_string(n) + ".test";
        if (!store.update([&](ZembDNSConfig& config, bool) {
                config.localRewrites.push_back(DNSRewriteRule::make(pattern, "10.0.0.1"));
            }))
            return 2;
    }
    return 0;
}

TEST_F(DNSConfigStoreTests, UpdatesOfManyProcessesAndThreadsAllLand) {
    constexpr int perWriter = 40;
    std::vector<pid_t> children;
    for (int child = 0; child < 3; ++child) {
        const pid_t testProgram = ::getpid();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ZembTestChildProcess::endWithParent(testProgram);
            ::_exit(addRewrites(data, "process" + std::to_string(child), perWriter));
        }
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] { EXPECT_EQ(addRewrites(data, "thread" + std::to_string(t), perWriter), 0); });
    for (std::thread& thread : threads)
        thread.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "an update failed";
    }
    const ZembDNSConfig stored = store.loadConfig();
    std::set<std::string> patterns;
    for (const DNSRewriteRule& rule : stored.localRewrites)
        patterns.insert(rule.domainPattern);
    EXPECT_EQ(patterns.size(), 5u * perWriter);
    for (const char* tag : {"process0", "process2", "thread1"})
        EXPECT_TRUE(patterns.contains(std::string(tag) + "-" + std::to_string(perWriter - 1) + ".test")) << tag;
}

TEST_F(DNSConfigStoreTests, AWriterThatCannotGetTheLockFailsAndAKilledHolderBlocksNobody) {
    ASSERT_TRUE(store.saveConfig(ZembDNSConfig{}));
    const pid_t holder = holdTheLockInAnotherProcess();
    ASSERT_GT(holder, 0);

    DNSConfigStore impatient(data, std::chrono::milliseconds(50));
    ZembDNSConfig changed;
    changed.customBlocklist = {"changed.test"};
    EXPECT_FALSE(impatient.saveConfig(changed));
    EXPECT_NE(impatient.lastSaveError().find("config.json.lock"), std::string::npos) << impatient.lastSaveError();
    EXPECT_FALSE(impatient.update([](ZembDNSConfig& config, bool) { config.customBlocklist = {"lost.test"}; }));
    EXPECT_TRUE(store.loadConfig().customBlocklist.empty());  // readers take no lock

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(impatient.saveConfig(changed)) << impatient.lastSaveError();
    EXPECT_EQ(impatient.lastSaveError(), "");
    EXPECT_EQ(store.loadConfig().customBlocklist, std::vector<std::string>{"changed.test"});
}

// The application's main thread never waits for another program's hold on the writers'
// lock (a zembdns-cli write stopped with Ctrl+Z): its save fails at once, unchanged, and
// says why. A writer of its own process is waited for: it lets go after its one write.
TEST_F(DNSConfigStoreTests, AWriterThatMustNotWaitFailsAtOnceOnlyForAnotherProgram) {
    ASSERT_TRUE(store.saveConfig(ZembDNSConfig{}));
    const pid_t holder = holdTheLockInAnotherProcess();
    ASSERT_GT(holder, 0);

    // The store's own wait is long: a failure at its end would not say "another program".
    DNSConfigStore mainThread(data, std::chrono::hours(1));
    bool ran = false;
    EXPECT_FALSE(mainThread.update([&](ZembDNSConfig&, bool) { ran = true; },
                                   DNSConfigStore::LockWait::noneForAnotherProgram));
    EXPECT_FALSE(ran) << "nothing is read or changed without the lock";
    EXPECT_TRUE(mainThread.lastSaveMetOtherWriter());
    EXPECT_EQ(mainThread.lastSaveError(), "Another program holds config.json.lock");
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);

    // Held by another thread of this process, through a store of its own.
    DNSConfigStore worker(data);
    std::atomic<bool> holding = false;
    std::atomic<bool> release = false;
    std::thread writer([&] {
        worker.update([&](ZembDNSConfig& config, bool) {
            config.customBlocklist.push_back("worker.test");
            holding = true;
            while (!release)
                std::this_thread::yield();
        });
    });
    while (!holding)
        std::this_thread::yield();
    std::thread releaser([&] { release = true; });
    const auto written =
        mainThread.update([](ZembDNSConfig& config, bool) { config.customBlocklist.push_back("main.test"); },
                          DNSConfigStore::LockWait::noneForAnotherProgram);
    releaser.join();
    writer.join();
    ASSERT_TRUE(written) << mainThread.lastSaveError();
    EXPECT_FALSE(mainThread.lastSaveMetOtherWriter());
    EXPECT_EQ(store.loadConfig().customBlocklist, (std::vector<std::string>{"worker.test", "main.test"}));
}

// A writer that keeps its change until written waits past its lockWait for as long as
// another program holds the lock, says once who holds it (as the lock table names the
// process), and writes as soon as the lock is free; asked to give up, it stops waiting.
TEST_F(DNSConfigStoreTests, APatientWriterWaitsOutAnotherProgramAndSaysWhoHoldsTheLock) {
    ASSERT_TRUE(store.saveConfig(ZembDNSConfig{}));
    std::string command;
    std::getline(std::ifstream("/proc/self/comm"), command);  // the holder is a copy of this program
    struct Case {
        const char* how;
        bool giveUp;
    };
    for (const Case& row : {Case{"the holder ends", false}, Case{"the writer gives up", true}}) {
        SCOPED_TRACE(row.how);
        EXPECT_EQ(store.writersLockHolder(), std::nullopt) << "free";
        const pid_t holder = holdTheLockInAnotherProcess();
        ASSERT_GT(holder, 0);
        EXPECT_EQ(store.writersLockHolder(), (DNSConfigStore::LockHolder{holder, command}));

        DNSConfigStore patient(data, std::chrono::milliseconds(50));
        std::atomic<int> told = 0;
        std::optional<DNSConfigStore::LockHolder> named;
        std::atomic<bool> giveUp = false;
        std::optional<ZembDNSConfig> written;
        // Given up and joined however the test ends.
        std::jthread writer([&](std::stop_token stop) {
            written =
                patient.update([](ZembDNSConfig& config, bool) { config.customBlocklist = {"patient.test"}; },
                               DNSConfigStore::PatientWait{
                                   .stillHeld =
                                       [&](const std::optional<DNSConfigStore::LockHolder>& holding) {
                                           named = holding;
                                           ++told;
                                       },
                                   .abandoned = [&] { return giveUp.load() || stop.stop_requested(); }});
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (told == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        EXPECT_EQ(told, 1);
        // Given up while the lock is still held, or waited out until it is free.
        if (row.giveUp) {
            giveUp = true;
            writer.join();
        }
        ASSERT_EQ(::kill(holder, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(holder, &status, 0), holder);
        if (!row.giveUp)
            writer.join();
        EXPECT_EQ(told, 1) << "told once";
        EXPECT_EQ(named, (DNSConfigStore::LockHolder{holder, command}));
        EXPECT_EQ(written.has_value(), !row.giveUp);
        EXPECT_EQ(patient.lastSaveMetOtherWriter(), row.giveUp);
        EXPECT_EQ(store.loadConfig().customBlocklist,
                  row.giveUp ? std::vector<std::string>{} : std::vector<std::string>{"patient.test"});
        ASSERT_TRUE(store.saveConfig(ZembDNSConfig{}));
    }
}

namespace {

int frozenWriterPipe = -1;

// In a writer whose file size limit stopped its write partway: says so through the pipe,
// then waits to be killed, its temporary file half-written and the writers' lock held.
void reportFrozenWrite(int) {
    (void)!::write(frozenWriterPipe, "x", 1);
    for (;;)
        ::pause();
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

}  // namespace

// A writer of either file killed in the middle of a large save leaves its temporary file
// behind; the next writer to take the lock removes it, and nothing that merely looks alike
// (a user's ".config.json.backup" least of all).
TEST_F(DNSConfigStoreTests, AWriterKilledMidSaveLeavesNoTemporaryFileAfterTheNextSave) {
    ZembDNSConfig large;  // about 13 MB as JSON
    for (int i = 0; i < 300000; ++i)
        large.customBlocklist.push_back("blocked-" + std::to_string(i) + ".large.example.test");
    DNSStats24h largeStats;  // about 12 MB as JSON
    for (int i = 0; i < 300000; ++i)
        largeStats.topBlockedCounts["blocked-" + std::to_string(i) + ".large.example.test"] = i + 1;

    struct Case {
        const char* file;
        std::function<void(DNSConfigStore&)> largeSave;
        std::function<bool(DNSConfigStore&)> nextSave;
    };
    const std::vector<Case> cases = {
        {"config.json", [&](DNSConfigStore& writer) { writer.saveConfig(large); },
         [](DNSConfigStore& writer) {
             ZembDNSConfig after;
             after.customAllowlist = {"after.test"};
             return writer.saveConfig(after);
         }},
        {"stats-24h.json", [&](DNSConfigStore& writer) { writer.saveStats24h(largeStats); },
         [](DNSConfigStore& writer) { return writer.saveStats24h(DNSStats24h{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(data);
        ZembDNSConfig before;
        before.customAllowlist = {"before.test"};
        ASSERT_TRUE(store.saveConfig(before));
        ASSERT_TRUE(store.saveStats24h(DNSStats24h{}));
        const std::set<std::string> saved = namesIn(data);

        constexpr rlim_t writtenBeforeTheKill = 4 << 20;
        int frozen[2];
        ASSERT_EQ(::pipe(frozen), 0);
        const pid_t testProgram = ::getpid();
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ZembTestChildProcess::endWithParent(testProgram);
            // The file size limit halts the write at a known point: the next write past it
            // raises SIGXFSZ, whose handler reports and waits for the kill.
            ::close(frozen[0]);
            frozenWriterPipe = frozen[1];
            ::signal(SIGXFSZ, reportFrozenWrite);
            const rlimit limit{writtenBeforeTheKill, writtenBeforeTheKill};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            DNSConfigStore own(data);
            c.largeSave(own);
            ::_exit(1);
        }
        ::close(frozen[1]);
        char byte = 0;
        ASSERT_EQ(::read(frozen[0], &byte, 1), 1) << "the writer was not stopped in its write";
        ::close(frozen[0]);
        std::set<std::string> names = namesIn(data);
        ASSERT_EQ(names.size(), saved.size() + 1);  // the files, their lock and the temporary file
        std::string temporary;
        for (const std::string& name : names)
            if (!saved.contains(name))
                temporary = name;
        const std::string prefix = "." + std::string(c.file) + ".zembdns-partial-";
        ASSERT_TRUE(temporary.starts_with(prefix) && temporary.size() == prefix.size() + 6) << temporary;
        EXPECT_EQ(fs::file_size(data / temporary), writtenBeforeTheKill);
        // While the writer holds the lock, no other writer gets in to sweep its file.
        DNSConfigStore impatient(data, std::chrono::milliseconds(50));
        EXPECT_FALSE(impatient.saveStats24h(DNSStats24h{}));
        EXPECT_TRUE(fs::exists(data / temporary));
        ASSERT_EQ(::kill(writer, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(namesIn(data), names);  // left behind, and both files as they were
        EXPECT_EQ(store.loadConfig().customAllowlist, before.customAllowlist);
        EXPECT_EQ(store.loadStats24h(std::chrono::system_clock::now()).topBlockedCounts.size(), 0u);
        EXPECT_EQ(namesIn(data), names);  // a load takes no lock and removes nothing

        // Names that only look alike, older programs' temporary names, the user's own
        // backups and a folder stay.
        const std::vector<std::string> alike = {
            ".config.json.backup",   ".stats-24h.json.backup", ".config.json.AbC123",
            ".stats-24h.json.AbC123", ".config.json.zembdns-partial-AbC12",
            ".config.json.zembdns-partial-AbC1234", "config.json.zembdns-partial-AbC123",
            ".config.json.zembdns-partial-AbC-12", ".other.json.zembdns-partial-AbC123"};
        for (const std::string& name : alike)
            writeFile(data / name, "x");
        fs::create_directory(data / ".config.json.zembdns-partial-Dir123");

        // The next writer of either file sweeps the temporary file of both.
        DNSConfigStore next(data);
        ASSERT_TRUE(cases[(&c == &cases[0]) ? 1 : 0].nextSave(next)) << next.lastSaveError();
        std::set<std::string> expected = saved;
        expected.insert(alike.begin(), alike.end());
        expected.insert(".config.json.zembdns-partial-Dir123");
        EXPECT_EQ(namesIn(data), expected);
        for (const std::string& name : alike)
            EXPECT_EQ(contentsOf(data / name), "x") << name;
    }
}

TEST_F(DNSConfigStoreTests, AnythingButARegularFileIsSetAsideByItsNameUnread) {
    const fs::path secret = fs::path(folder.path()) / "secret.txt";
    writeFile(secret, "root:secret-bytes-never-copied\n");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        fs::file_type keptAs;
    } cases[] = {
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, fs::file_type::directory},
        {"a symbolic link", [&](const fs::path& at) { fs::create_symlink(secret, at); }, fs::file_type::symlink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        fs::create_directories(data);
        c.make(store.configURL());

        // Never waits on a pipe, never reads through a link.
        EXPECT_EQ(store.loadConfig().customBlocklist, ZembDNSConfig{}.customBlocklist);
        EXPECT_EQ(store.lastLoadProblem(), "config.json is " + std::string(c.what) + ", not a regular file");
        EXPECT_TRUE(DNSConfigStore::isUnreadableConfigFile(store.configURL()));

        ZembDNSConfig config;
        config.customBlocklist = {"kept.test"};
        ASSERT_TRUE(store.update([&](ZembDNSConfig& stored, bool fromFile) {
            EXPECT_FALSE(fromFile);
            stored.customBlocklist = config.customBlocklist;
        })) << store.lastSaveError();
        const std::vector<fs::path> copies = unreadableCopies(data);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(store.lastPreservedUnreadableConfig(), copies[0]);
        store.update([](ZembDNSConfig&, bool fromFile) { EXPECT_TRUE(fromFile); });
        EXPECT_EQ(fs::symlink_status(copies[0]).type(), c.keptAs);
        EXPECT_EQ(fs::symlink_status(store.configURL()).type(), fs::file_type::regular);
        EXPECT_EQ(store.loadConfig().customBlocklist, config.customBlocklist);
        EXPECT_EQ(store.lastLoadProblem(), std::nullopt);
        // No file in the data folder holds the link's target.
        for (const auto& item : fs::recursive_directory_iterator(data)) {
            if (fs::symlink_status(item.path()).type() == fs::file_type::regular) {
                EXPECT_EQ(contentsOf(item.path()).find("secret-bytes"), std::string::npos) << item.path();
            }
        }
        EXPECT_EQ(contentsOf(secret), "root:secret-bytes-never-copied\n");
    }
}

TEST_F(DNSConfigStoreTests, AFullDiskIsReportedAsSuch) {
    fs::create_directories(data);
    ZembDNSConfig large;
    for (int i = 0; i < 200; ++i)
        large.customBlocklist.push_back("blocked-name-" + std::to_string(i) + ".example.test");
    const int outcome = inPrivateMounts([&] {
        if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=4k,mode=0700") != 0)
            return 99;
        DNSConfigStore small(data);
        const bool saved = small.saveConfig(large);
        const std::string reason = small.lastSaveError();
        const bool leftovers = fs::exists(store.configURL()) || std::distance(fs::directory_iterator(data), {}) != 1;
        ::umount(data.c_str());
        if (saved)
            return 1;
        if (reason != "No space left on device")
            return 2;
        return leftovers ? 3 : 0;
    });
    if (outcome == 99)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(outcome, 0) << "1: saved; 2: another reason given; 3: a file other than the lock was left";
}

// What a process started by statusUnderMemoryLimit does once its address space is bounded,
// named in its environment with the store's folder and the number of names config.json
// holds: "load" loads config.json, "update" also adds a line to it.
int boundedStoreWork(const std::string& work, const fs::path& folder, std::size_t names) {
    DNSConfigStore own(folder);
    const ZembDNSConfig loaded = own.loadConfig();
    const std::string problem = own.lastLoadProblem().value_or("");
    const bool outOfMemory = problem.find("not enough memory") != std::string::npos;
    if (!problem.empty() && !outOfMemory)
        return 10;
    if (problem.empty() && loaded.customBlocklist.size() != names && loaded.localRewrites.size() != names)
        return 11;
    if (work == "load")
        return outOfMemory ? 1 : 0;
    const std::optional<ZembDNSConfig> written = own.update([](ZembDNSConfig& config, bool stored) {
        if (!stored)
            ::_exit(12);  // defaults would have stood in for the user's file
        config.customAllowlist.push_back("added.example");
    });
    if (own.lastPreservedUnreadableConfig())
        return 13;
    if (written)
        return 0;
    return own.lastSaveError().starts_with("There is not enough memory to") ? 1 : 14;
}

constexpr const char* boundedWorkVariable = "ZEMB_TEST_BOUNDED_STORE_WORK";

// The test program started again by statusUnderMemoryLimit does its work before anything
// else (its heap as fresh as a program's), and ends.
const bool startedForBoundedWork = [] {
    const char* request = std::getenv(boundedWorkVariable);
    if (!request)
        return false;
    std::istringstream fields(request);
    std::size_t headroom = 0, names = 0;
    std::string work, folder;
    fields >> headroom >> work >> names >> folder;
    unsigned long long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE)) + headroom);
    const rlimit bound{limit, limit};
    if (::setrlimit(RLIMIT_AS, &bound) != 0)
        ::_exit(99);
    try {
        ::_exit(boundedStoreWork(work, folder, names));
    } catch (...) {
        ::_exit(97);  // an exception left the store
    }
}();

// Runs boundedStoreWork in a process of its own (this program started again) whose address
// space may grow by `headroom` bytes past what it holds when it starts; how it ended.
int statusUnderMemoryLimit(std::size_t headroom, const std::string& work, std::size_t names, const fs::path& folder) {
    const std::string request =
        std::to_string(headroom) + " " + work + " " + std::to_string(names) + " " + folder.string();
    const pid_t testProgram = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ZembTestChildProcess::endWithParent(testProgram);
        ::setenv(boundedWorkVariable, request.c_str(), 1);
        ::execl("/proc/self/exe", "dnscoreTests", static_cast<char*>(nullptr));
        ::_exit(98);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// A pretty configuration file of `count` entries under `key`, each made by `entry`.
std::string configWith(const std::string& key, std::size_t count, const std::function<std::string(std::size_t)>& entry) {
    std::string text = "{\n  \"schemaVersion\": 2,\n  \"" + key + "\": [";
    for (std::size_t index = 0; index < count; ++index)
        text += (index == 0 ? "\n    " : ",\n    ") + entry(index);
    return text + "\n  ]\n}\n";
}

std::string numbered(const char* format, std::size_t index) {
    char text[64];
    std::snprintf(text, sizeof text, format, index);
    return text;
}

// An accepted file costs a few times its size to read, whatever it holds: its text, and its
// entries as the configuration keeps them, never a tree of them beside both.
TEST_F(DNSConfigStoreTests, ReadingAFileCostsAFewTimesItsSize) {
#ifdef ZEMB_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory aside and ends the program when memory runs out";
#endif
    struct Case {
        std::string what;
        std::string text;
        std::size_t names;  // block names or rewrites read
    };
    std::string unknownMembers = "{\n  \"schemaVersion\": 2";
    for (std::size_t index = 0; index < 1'000'000; ++index)
        unknownMembers += numbered(",\n  \"k%07zu\": 0", index);
    unknownMembers += "\n}\n";
    const std::vector<Case> cases = {
        {"400,000 block names",
         configWith("customBlocklist", 400'000, [](std::size_t i) { return numbered("\"b%07zu.test.io\"", i); }),
         400'000},
        {"100,000 rewrites",
         configWith("localRewrites", 100'000,
                    [](std::size_t i) {
                        return numbered("{\"id\": \"00000000-0000-4000-8000-%012zu\", ", i) +
                               numbered("\"domainPattern\": \"r%07zu.lan\", ", i) +
                               "\"targetIP\": \"10.0.0.1\", \"note\": \"\", \"isEnabled\": true}";
                    }),
         100'000},
        {"a million members no reader knows", unknownMembers, 0},
    };
    fs::create_directories(data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(store.configURL(), c.text);
        const std::size_t budget = 4 * c.text.size() + (std::size_t{16} << 20);
        const int status = statusUnderMemoryLimit(budget, "load", c.names, data);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not read within 4 times its size; 11: read in part; 97: an "
                                             "exception left the store";
    }
}

// Memory that runs out while config.json is read or written is told as such: the program
// does not end, the file is neither set aside as unreadable nor replaced by defaults, and
// no change is reported as saved that was not. Tried at many limits, so that memory runs
// out at every step of a read and a write.
TEST_F(DNSConfigStoreTests, MemoryRunningOutIsToldAndNeverTakenForTheFilesFault) {
#ifdef ZEMB_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory aside and ends the program when memory runs out";
#endif
    constexpr std::size_t names = 50'000;
    fs::create_directories(data);
    const std::string text =
        configWith("customBlocklist", names, [](std::size_t i) { return numbered("\"b%07zu.test.io\"", i); });
    writeFile(store.configURL(), text);
    const std::string original = sha256(store.configURL());
    std::set<int> outcomes;
    // From a megabyte (the test's own few allocations must succeed) to where the write
    // passes, with room for what the program maps the first time it needs more.
    for (std::size_t headroom = std::size_t{1} << 20; headroom <= (std::size_t{32} << 20) + 8 * text.size();
         headroom += text.size()) {
        SCOPED_TRACE("headroom " + std::to_string(headroom));
        const int status = statusUnderMemoryLimit(headroom, "update", names, data);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        const int outcome = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcomes.insert(outcome);
        EXPECT_TRUE(outcome == 0 || outcome == 1)
            << outcome << "; 10: another load problem; 11: read in part; 12: defaults changed; 13: set aside; 14: another save "
               "error; 97: an exception left the store";
        EXPECT_TRUE(unreadableCopies(data).empty());
        for (const fs::path& copy : unreadableCopies(data))
            fs::remove(copy);
        if (outcome != 0) {
            EXPECT_EQ(sha256(store.configURL()), original);
            writeFile(store.configURL(), text);
        } else {
            const ZembDNSConfig saved = store.loadConfig();
            EXPECT_EQ(saved.customBlocklist.size(), names);
            EXPECT_EQ(saved.customAllowlist, std::vector<std::string>{"added.example"});
            writeFile(store.configURL(), text);
        }
    }
    // Both ends were met: memory ran out, and sufficed.
    EXPECT_EQ(outcomes, (std::set<int>{0, 1}));
}

}  // namespace
