// Changes set aside at the application's end: made later onto whatever config.json holds
// then, only what changed, and kept in a private file the store writes and reads back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/config/DNSConfigSetAside.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

TEST(DNSConfigSetAside, OnlyWhatChangedIsMadeOntoTheNewerFile) {
    using Change = std::function<void(ZembDNSConfig&)>;
    struct Case {
        const char* what;
        Change ours;      // base → changed
        Change theirs;    // base → onto (another program, later)
        Change expected;  // onto → result
    };
    const Case cases[] = {
        {"a value of ours, another of theirs", [](ZembDNSConfig& c) { c.shieldEnabled = false; },
         [](ZembDNSConfig& c) { c.cacheMaxEntries = 777; },
         [](ZembDNSConfig& c) { c.shieldEnabled = false; }},
        {"the same value: theirs stands, as another program changed it too",
         [](ZembDNSConfig& c) { c.cacheMaxEntries = 1000; }, [](ZembDNSConfig& c) { c.cacheMaxEntries = 2000; },
         [](ZembDNSConfig&) {}},
        {"entries added on both sides", [](ZembDNSConfig& c) { c.customBlocklist.push_back("ours.example"); },
         [](ZembDNSConfig& c) { c.customBlocklist.push_back("theirs.example"); },
         [](ZembDNSConfig& c) { c.customBlocklist.push_back("ours.example"); }},
        {"an entry we removed, one they added",
         [](ZembDNSConfig& c) { std::erase(c.customAllowlist, std::string("both.example")); },
         [](ZembDNSConfig& c) { c.customAllowlist.push_back("theirs.example"); },
         [](ZembDNSConfig& c) { std::erase(c.customAllowlist, std::string("both.example")); }},
        {"the upstream, one choice: theirs stands",
         [](ZembDNSConfig& c) { c.upstream.nextDNSProfileID = "abc123"; },
         [](ZembDNSConfig& c) { c.upstream.customDoTPort = 8853; }, [](ZembDNSConfig&) {}},
        {"nothing of ours", [](ZembDNSConfig&) {},
         [](ZembDNSConfig& c) { c.sinkholeMode = SinkholeMode::nxdomain; }, [](ZembDNSConfig&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZembDNSConfig base;
        base.customAllowlist = {"both.example"};
        DNSConfigSetAside setAside{.base = base, .changed = base, .setAsideAt = {}};
        c.ours(setAside.changed);
        ZembDNSConfig onto = base;
        c.theirs(onto);
        ZembDNSConfig expected = onto;
        c.expected(expected);
        const std::optional<ZembDNSConfig> applied = setAside.appliedTo(onto);
        ASSERT_TRUE(applied);
        EXPECT_EQ(*applied, expected);
        EXPECT_EQ(setAside.appliedTo(*applied), applied) << "made twice, the same";
    }
}

TEST(DNSConfigSetAside, TheStoreKeepsThemPrivateReadsThemBackAndRemovesThem) {
    ZembTemporaryHome home;
    DNSConfigStore store;
    EXPECT_EQ(store.setAsideURL(), store.baseDirectory() / "config.json.unsaved");
    EXPECT_FALSE(store.hasSetAside());
    EXPECT_FALSE(store.loadSetAside());
    DNSConfigSetAside setAside{.base = {},
                               .changed = {},
                               .setAsideAt = std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000))};
    setAside.changed.shieldEnabled = false;
    setAside.changed.localRewrites.push_back(DNSRewriteRule::make("nas.lan", "192.168.1.5"));
    ASSERT_TRUE(store.saveSetAside(setAside));
    EXPECT_EQ(std::filesystem::status(store.setAsideURL()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::optional<DNSConfigSetAside> read = store.loadSetAside();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->base, setAside.base);
    EXPECT_EQ(read->changed, setAside.changed);
    EXPECT_EQ(read->setAsideAt, setAside.setAsideAt);
    EXPECT_FALSE(std::filesystem::exists(store.configURL())) << "config.json is not touched";

    // Not such a file: not read, and left as it is.
    for (const char* text :
         {"", "{", "[]", "{\"base\": {}}", "{\"base\": {\"proxyPort\": \"x\"}, \"changed\": {}}"}) {
        SCOPED_TRACE(text);
        writeFile(store.setAsideURL(), text);
        EXPECT_TRUE(store.hasSetAside());
        EXPECT_FALSE(store.loadSetAside());
        EXPECT_EQ(contentsOf(store.setAsideURL()), text);
    }
    EXPECT_TRUE(store.removeSetAside());
    EXPECT_FALSE(store.hasSetAside());
    EXPECT_TRUE(store.removeSetAside()) << "none there is removed";
}
