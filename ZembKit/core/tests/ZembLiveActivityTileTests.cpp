/*
 * These tests follow a live activity tile from its constructor, through the JSON file that
 * ZembSuiteTelemetryBus keeps for it, to the list a reader gets back. Each bus test works in a
 * temporary home, so the bus folder starts out missing. Helpers build a tile that carries this
 * process's own pid, put raw files next to the ones the bus wrote, and reduce a result to its ids.
 * The reader is judged by what it leaves out as much as by its order: file name, contents, age and
 * a living writer all count. The last test also needs a session bus and runs the main loop until a
 * marker notice arrives.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"
#include "ZembKit/core/Telemetry/ZembSuiteTelemetryBus.hpp"
#include "support/ZembTemporaryHome.hpp"
#include "support/ZembTestClock.hpp"
#include "support/ZembTestSessionBus.hpp"

extern char** environ;
using namespace std::chrono;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using TimePoint = system_clock::time_point;
using Tone = ZembLiveActivityTile::Tone;

namespace {

// The default pid is that of the running test, which is alive throughout, so a tile passes the
// check on its writer unless a case gives another pid. Priority and stamp are left to the caller
// because the reader's order depends on them.
ZembLiveActivityTile tile(ZembSuiteApp app, TimePoint stamp, std::int64_t priority,
                          std::int32_t pid = static_cast<std::int32_t>(::getpid())) {
    return ZembLiveActivityTile(app, stamp, pid, "Shield on", "Kalkan açık", "12 blocked", "Cloudflare", 0.5,
                                std::nullopt, Tone::active, priority);
}

// An ofstream does not create folders, so the parents are made first. The stream is a temporary
// and is flushed and closed at the end of its statement, which puts the text in place before the
// next read.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string readFile(const fs::path& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Order and repeats are kept, so one comparison checks both the ranking and that two tiles of the
// same app stay separate.
std::vector<std::string> appsOf(const std::vector<ZembLiveActivityTile>& tiles) {
    std::vector<std::string> apps;
    for (const auto& t : tiles)
        apps.push_back(t.id());
    return apps;
}

}  // namespace

TEST(ZembLiveActivityTile, ConstructorHoldsProgressAndFillsTheSymbol) {
    const TimePoint now = zembWholeSecondsNow();
    struct Case {
        std::optional<double> given, stored;
    };
    // Values outside 0 to 1 move to the nearer end: 1.7 becomes 1.0 and -0.2 becomes 0.0. NaN
    // becomes 0.0, and an absent progress stays absent instead of turning into 0.
    const Case cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {std::nan(""), 0.0}, {0.25, 0.25}, {std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        const ZembLiveActivityTile built(ZembSuiteApp::zembDNS, now, 1, "", "", "", std::nullopt, c.given,
                                         std::nullopt, Tone::neutral, 0);
        // The -99 only labels the failure message of the case without a progress.
        EXPECT_EQ(built.progress, c.stored) << c.given.value_or(-99);
        const nlohmann::ordered_json written = built;
        EXPECT_EQ(written.contains("progress"), c.stored.has_value());
    }
    // Without a symbol of its own a tile takes one chosen for its app; the "star" tile below shows
    // that a given symbol wins.
    const ZembLiveActivityTile plain(ZembSuiteApp::zembDNS, now, 1, "", "", "", std::nullopt, std::nullopt,
                                     std::nullopt, Tone::neutral, 0);
    EXPECT_EQ(plain.symbolName, "lock.shield.fill");
    EXPECT_EQ(plain.id(), "ZembDNS");
    const ZembLiveActivityTile own(ZembSuiteApp::zembDNS, now, 1, "", "", "", std::nullopt, std::nullopt, "star",
                                   Tone::neutral, 0);
    EXPECT_EQ(own.symbolName, "star");

    // A decoded progress is kept as written; the file is compact with the app's raw value.
    nlohmann::json file = nlohmann::json::parse(ZembJSON::compact(nlohmann::ordered_json(tile(ZembSuiteApp::zembDNS, now, 62))));
    EXPECT_EQ(file["app"], "ZembDNS");
    EXPECT_EQ(file["tone"], "active");
    // The value goes in after encoding, so only the decoder sees it. The constructor would have
    // turned 1.7 into 1.0.
    file["progress"] = 1.7;
    EXPECT_EQ(file.get<ZembLiveActivityTile>().progress, 1.7);
}

TEST(ZembLiveActivityTile, PublishingOverwritesOneFilePerApplicationAndClearingRemovesIt) {
    ZembTemporaryHome home;
    const ZembSuiteTelemetryBus bus(home.path() / "board");
    const TimePoint now = zembWholeSecondsNow();
    // The file is named after the app's raw value in lower case: ZembDNS gives zembdns.json.
    const fs::path file = home.path() / "board/LiveTiles/zembdns.json";

    EXPECT_TRUE(bus.readLiveTiles(now, 60).empty());  // no folder yet
    bus.clearLiveTile(ZembSuiteApp::zembDNS);          // never published: nothing happens
    bus.publishLiveTile(tile(ZembSuiteApp::zembDNS, now - 1s, 10), false);
    bus.publishLiveTile(tile(ZembSuiteApp::zembDNS, now, 62), false);
    // The count covers the whole folder, so a temporary file left behind by a publish would fail
    // here as well as a second tile.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    const auto tiles = bus.readLiveTiles(now, 60);
    ASSERT_EQ(tiles.size(), 1u);
    // The comparison includes the timestamp. It needs a stamp in whole seconds, because a fraction
    // of a second would not survive the written date.
    EXPECT_EQ(tiles[0], tile(ZembSuiteApp::zembDNS, now, 62));
    EXPECT_TRUE(readFile(file).starts_with("{\"app\":\"ZembDNS\",\"timestamp\":"));

    // A tile without a JSON form (a progress set to NaN behind the constructor's back)
    // is not written, so the previous tile stays whole.
    ZembLiveActivityTile broken = tile(ZembSuiteApp::zembDNS, now, 70);
    broken.progress = std::nan("");
    bus.publishLiveTile(broken, false);
    // Priority 62 belongs to the last good tile; 70 would mean the broken one got through. at(0)
    // throws on an empty list, so a lost file also fails.
    EXPECT_EQ(bus.readLiveTiles(now, 60).at(0).priority, 62);

    bus.clearLiveTile(ZembSuiteApp::zembDNS);
    EXPECT_FALSE(fs::exists(file));
    // The folder outlives its last tile, so the next read meets an empty folder and not the
    // missing one from the start of the test.
    EXPECT_TRUE(fs::exists(file.parent_path()));
    EXPECT_TRUE(bus.readLiveTiles(now, 60).empty());  // an empty folder
}

TEST(ZembLiveActivityTile, ReaderKeepsFreshTilesOfLiveWritersBestFirst) {
    ZembTemporaryHome home;
    const ZembSuiteTelemetryBus bus(home.path() / "board");
    const fs::path folder = home.path() / "board/LiveTiles";
    const TimePoint now = zembWholeSecondsNow();
    auto text = [](const ZembLiveActivityTile& t) { return ZembJSON::compact(nlohmann::ordered_json(t)); };

    bus.publishLiveTile(tile(ZembSuiteApp::zembTask, now - 2s, 62), false);
    bus.publishLiveTile(tile(ZembSuiteApp::zembFocus, now - 1s, 62), false);
    bus.publishLiveTile(tile(ZembSuiteApp::zembDNS, now - 3s, 80), false);
    bus.publishLiveTile(tile(ZembSuiteApp::zembMusic, now + 5s, 1), false);  // 5 s ahead, limit 10
    // A second file naming an app already seen is a second tile; an upper-case extension counts.
    writeFile(folder / "copy.JSON", text(tile(ZembSuiteApp::zembDNS, now, 5)));

    // Left out: other names, damaged or unknown contents, old tiles, ended writers.
    const std::string good = text(tile(ZembSuiteApp::zembNet, now, 99));
    writeFile(folder / ".x.json", good);
    writeFile(folder / "a.json.bak", good);
    writeFile(folder / "a.txt", good);
    // A folder with a matching name has to be passed over without ending the scan.
    fs::create_directories(folder / "folder.json");
    nlohmann::json unknownTone = nlohmann::json::parse(good);
    unknownTone["tone"] = "loud";
    writeFile(folder / "tone.json", unknownTone.dump());
    nlohmann::json unknownApp = nlohmann::json::parse(good);
    // Raw app values are case-sensitive: the lower-case spelling used in file names is not
    // accepted inside the file.
    unknownApp["app"] = "zembnet";
    writeFile(folder / "app.json", unknownApp.dump());
    nlohmann::json noTitle = nlohmann::json::parse(good);
    noTitle.erase("titleTR");
    writeFile(folder / "title.json", noTitle.dump());
    nlohmann::json fractionalDate = nlohmann::json::parse(good);
    fractionalDate["timestamp"] = "2026-12-14T12:00:00.250Z";
    writeFile(folder / "date.json", fractionalDate.dump());
    writeFile(folder / "half.json", good.substr(0, good.size() / 2));
    // One second beyond the limit of 10 used in the read below.
    writeFile(folder / "old.json", text(tile(ZembSuiteApp::zembNet, now - 11s, 99)));
    // kill(2) takes 0 as the caller's own process group and a negative number as another group, so
    // a probe could succeed for either. Such pids have to be turned down by value.
    writeFile(folder / "pid0.json", text(tile(ZembSuiteApp::zembNet, now, 99, 0)));
    writeFile(folder / "negative.json", text(tile(ZembSuiteApp::zembNet, now, 99, -5)));
    writeFile(folder / "ended.json",
              text(tile(ZembSuiteApp::zembNet, now, 99, static_cast<std::int32_t>(zembEndedProcess()))));

    const auto tiles = bus.readLiveTiles(now, 10);
    // Priority decides first, so 80 leads and 5 and 1 close the list. The two tiles at 62 are
    // split by age: Focus, 1 s old, comes before Task, 2 s old.
    EXPECT_EQ(appsOf(tiles), (std::vector<std::string>{"ZembDNS", "ZembFocus", "ZembTask", "ZembDNS", "ZembMusic"}));
    ASSERT_EQ(tiles.size(), 5u);
    EXPECT_EQ(tiles[0].priority, 80);
    EXPECT_EQ(tiles[3].priority, 5);
    EXPECT_TRUE(fs::exists(folder / "old.json") && fs::exists(folder / "ended.json"));  // never deleted

    // A writer under another user (the probe refused for lack of permission) is alive.
    writeFile(folder / "other-user.json", text(tile(ZembSuiteApp::zembNet, now, 99, 4242)));
    // The probe returns 0 or an errno value. Pids other than 4242 still reach the real kill, so
    // the tiles of this process keep their standing during the second read.
    ZembLiveFreshness::ScopedSignalProbe probe([](std::int32_t pid) { return pid == 4242 ? EPERM : ::kill(pid, 0) == 0 ? 0 : errno; });
    EXPECT_EQ(bus.readLiveTiles(now, 10).front().id(), "ZembNet");
}

// On a bus of the program's own: on a shared one, any other program of the suite posts the
// same notice.
TEST(ZembLiveActivityTile, PublishingNotifiesPeersOnlyWhenAsked) {
    if (!ZembTestSessionBus::program().problem().empty())
        GTEST_SKIP() << ZembTestSessionBus::program().problem();
    ZembTemporaryHome home;
    const ZembSuiteTelemetryBus bus(home.path() / "board");
    std::vector<std::string> objects;
    auto& center = ZembDistributedNotificationCenter::defaultCenter();
    const auto token = center.addObserver(ZembSuiteTelemetryBus::telemetryUpdatedNotification,
                                          [&](const ZembDistributedNotification& n) { objects.push_back(n.object); });
    // A token of 0 is taken as a failed registration, and without an observer the wait below could
    // only time out.
    ASSERT_NE(token, 0u);
    bus.publishLiveTile(tile(ZembSuiteApp::zembDNS, zembWholeSecondsNow(), 1), false);
    bus.publishLiveTile(tile(ZembSuiteApp::zembDNS, zembWholeSecondsNow(), 2), true);
    center.post(ZembSuiteTelemetryBus::telemetryUpdatedNotification, "marker");
    // One sender's signals keep their order: once the marker is in, so is everything before it.
    // The limit only ends the wait for a lost notice.
    ASSERT_TRUE(
        ZembRunLoop::main().runUntil([&] { return !objects.empty() && objects.back() == "marker"; }, 120s));
    // Exactly two entries: the publish that asked for a notice, then the marker. A notice from the
    // first, silent publish would have come ahead of them and made three.
    EXPECT_EQ(objects, (std::vector<std::string>{"", "marker"}));
    EXPECT_TRUE(fs::exists(home.path() / "board/LiveTiles/zembdns.json"));
    // The observer writes into a local vector by reference, so it has to be gone before the vector
    // is.
    center.removeObserver(token);
}
