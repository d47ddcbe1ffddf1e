/*
 * These tests pin down the JSON contract of the live status records: which keys a record needs,
 * which values it refuses, what it writes and in which order. Sample builders supply one full JSON
 * object per record kind, and decode and encode carry them through the record types and back. Two
 * different rules run through the cases: constructors pull values into range, while most decoders
 * keep what was written, with the focus and task records bounding values on both paths. Later
 * tests cover figures computed from the fields. The last two cover freshness, which looks at the
 * timestamp first and at the sending process only if the time is acceptable.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Telemetry/VidoREVLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembFocusLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembKillLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"
#include "ZembKit/core/Telemetry/ZembMixerLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembMusicLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembPulseLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembTaskLiveStatus.hpp"

extern char** environ;
using namespace std::chrono;
using TimePoint = system_clock::time_point;
using nlohmann::json;

namespace {

// These two constants name the same instant, once as a value and once as text, and must be changed
// together. Whole seconds are needed, since the decoders refuse a date with a fraction.
const TimePoint now = sys_days{2026y / December / 14} + 12h;
const std::string nowText = "2026-12-14T12:00:00Z";

template <class T>
std::optional<T> decode(const json& object) {
    // Only the JSON library's own exceptions count as a refusal. A decoder that reports a bad date
    // or an oversized number with another exception type would escape from here and fail the test.
    try {
        return object.get<T>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

template <class T>
json encode(const T& record) {
    // The record passes through its compact text, so what is compared is what a reader would
    // parse. The result is a plain json object, which sorts its keys; tests of key order use
    // ordered_json directly.
    nlohmann::ordered_json written = record;
    return json::parse(ZembJSON::compact(written));
}

// The pid of a process that has ended and been reaped.
pid_t endedProcess() {
    // posix_spawn takes argv as pointers to non-const char, so the path sits in a writable array
    // instead of a string literal.
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0)
        return -1;
    // The wait is essential: an ended child that nobody has collected keeps its pid, and kill with
    // signal 0 still succeeds for it. Only after waitpid does the pid stop answering.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// The volume of 1.25 is deliberate in its range: a channel may go up to 2, unlike the master
// volume, which stops at 1.
json mixerItemJSON() {
    return {{"id", "c1"},      {"bundleID", "org.example.player"}, {"appName", "Player"}, {"isPlayingAudio", true},
            {"isMuted", false}, {"volume", 1.25},                    {"rmsLevel", 0.5}};
}

// The channel list is spelled json::array so that a list holding a single object stays a list.
json mixerJSON() {
    return {{"timestamp", nowText},
            {"senderPID", 42},
            {"masterVolume", 0.5},
            {"outputDeviceName", "Speakers"},
            {"channels", json::array({mixerItemJSON()})}};
}

json musicJSON() {
    return {{"timestamp", nowText}, {"senderPID", 42},       {"title", "Song"},       {"artist", "Band"},
            {"album", "Album"},     {"qualityBadge", "Hi-Res"}, {"isPlaying", true},    {"elapsedSeconds", 30},
            {"durationSeconds", 120}, {"volume", 0.8}};
}

json pulseJSON() {
    return {{"timestamp", nowText},   {"senderPID", 42},       {"cpuTotalPercent", 12.5}, {"gpuTotalPercent", 3},
            {"memoryUsedPercent", 61}, {"swapUsedBytes", 1024}, {"cpuTempCelsius", 55.5}, {"gpuTempCelsius", 48},
            {"socTempCelsius", 50},   {"fanMaxRPM", 1800},     {"systemWatts", 21.5},     {"healthScore", 93},
            {"thermalState", "nominal"}, {"nvmeHealthPercent", 99}};
}

json killJSON() {
    return {{"timestamp", nowText},
            {"senderPID", 42},
            {"totalProcessCount", 400},
            {"unresponsiveCount", 1},
            {"problematicCount", 2},
            {"unresponsiveAppNames", {"Editor"}},
            {"memoryLeakCount", 0},
            {"autoFrozenPIDs", {101, 102}},
            {"activeFocusProfileName", "Deep work"},
            {"reclaimedFocusBytes", 5000000},
            {"listeningPortCount", 7}};
}

// There is no senderPID here. The sample is also nested in ramJSON, where the enclosing record
// carries the sender.
json progressJSON() {
    return {{"timestamp", nowText},   {"isRunning", true},      {"isCompletedSummary", false},
            {"stepIndex", 2},         {"totalSteps", 4},        {"fractionCompleted", 0.5},
            {"phaseTitleEN", "Freeze"}, {"phaseTitleTR", "Dondur"}, {"detailEN", "Two apps"},
            {"detailTR", "İki uygulama"}, {"allocatedBytes", 1000}, {"targetBytes", 4000},
            {"frozenAppNames", {"Editor"}}, {"livePressure", "warning"}};
}

// Several byte counts exceed 2147483647, so their fields need 64 bits. The object has 27 keys, one
// of them the nested progress; the test of written fields counts on that number.
json ramJSON() {
    return {{"timestamp", nowText},
            {"senderPID", 42},
            {"physicalTotalBytes", 16000000000},
            {"physicalUsedBytes", 9000000000},
            {"compressedBytes", 1000000000},
            {"usedPercent", 56.25},
            {"swapTotalBytes", 2000000000},
            {"swapUsedBytes", 500000000},
            {"swapFileCount", 2},
            {"swapEncrypted", true},
            {"pressureLevel", "normal"},
            {"healthScore", 88},
            {"activeDiskPoolCount", 1},
            {"diskPoolVirtualBytes", 20000000000},
            {"diskPoolActualDiskBytes", 3000000000},
            {"diskPoolNames", {"Pool"}},
            {"mountedSparseDiskCount", 1},
            {"sparseDiskVirtualBytes", 10000000000},
            {"sparseDiskActualBytes", 6000000000},
            {"sparseDiskNames", {"Work"}},
            {"mountedRAMDiskCount", 0},
            {"ramDiskTotalBytes", 0},
            {"ramDiskNames", json::array()},
            {"frozenAppCount", 1},
            {"frozenPIDs", {4242}},
            {"reclaimedFromFrozenBytes", 700000000},
            {"offloadProgress", progressJSON()}};
}

// Every key of `full` is removed in turn: the record must then fail to decode unless
// the key is one of `optionalKeys`; and the full object must survive a round trip.
template <class T>
void checkKeys(const char* name, const json& full, const std::set<std::string>& optionalKeys) {
    // If the full sample is refused, the ASSERT below leaves only this helper, so the calling test
    // goes on to its other records.
    const auto decoded = decode<T>(full);
    ASSERT_TRUE(decoded) << name;
    // Records are compared here, not JSON texts. A tolerant record writes defaults for fields that
    // its sample left out, so the texts may differ while the records are equal.
    EXPECT_EQ(decode<T>(encode(*decoded)), decoded) << name << " round trip";
    for (const auto& [key, value] : full.items()) {
        json without = full;
        without.erase(key);
        // The comparison works both ways: a required key that may go missing fails, and so does an
        // optional key that turns out to be needed. Only keys present in the sample are tried, so
        // a new field has to be added to its sample to be covered.
        EXPECT_EQ(decode<T>(without).has_value(), optionalKeys.contains(key)) << name << " without " << key;
        json nulled = full;
        // A null is held to the same rule as a missing key: fine for an optional field, fatal for
        // a required one.
        nulled[key] = nullptr;
        EXPECT_EQ(decode<T>(nulled).has_value(), optionalKeys.contains(key)) << name << " with null " << key;
    }
}

// The parameter has to be ordered_json. A plain json object iterates in alphabetical order and
// would hide the order in which fields were written.
std::vector<std::string> keysInOrder(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

}  // namespace

TEST(ZembLiveStatusRecords, StrictRecordsNeedEveryRequiredKeyAndRoundTrip) {
    // checkKeys removes top-level keys only, so the nested records, here the mixer channel and
    // further down the offload progress and the frame, are checked on their own. An empty set
    // means that each key of the sample is required.
    checkKeys<ZembMixerAudioAppItem>("mixer channel", mixerItemJSON(), {});
    checkKeys<ZembMixerLiveStatus>("mixer", mixerJSON(), {});
    checkKeys<ZembMusicLiveStatus>("music", musicJSON(), {});
    checkKeys<ZembPulseLiveStatus>(
        "pulse", pulseJSON(),
        {"cpuTempCelsius", "gpuTempCelsius", "socTempCelsius", "fanMaxRPM", "systemWatts", "nvmeHealthPercent"});
    checkKeys<ZembKillLiveStatus>("kill", killJSON(), {"activeFocusProfileName"});
    checkKeys<VidoREVOffloadLiveProgress>("offload progress", progressJSON(), {});
    checkKeys<VidoREVLiveStatus>("ram", ramJSON(), {"offloadProgress"});
    checkKeys<ZembScreenRect>("frame", json{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}, {});
}

TEST(ZembLiveStatusRecords, TolerantRecordsNeedOnlyTimestampAndSender) {
    // A few fields are enough for a tolerant record. The others take their defaults on the first
    // decode and are written out with the rest, so the round trip still compares equal.
    const json focus = {{"timestamp", nowText}, {"senderPID", 42}, {"isRunning", true}, {"activeTaskID", "T1"},
                        {"focusScorePercent", 70}};
    checkKeys<ZembFocusLiveStatus>("focus", focus, {"isRunning", "activeTaskID", "focusScorePercent"});
    const json task = {{"timestamp", nowText},
                       {"senderPID", 42},
                       {"overdueCount", 3},
                       {"miniPanelFrame", {{"x", 0}, {"y", 0}, {"width", 300}, {"height", 200}}}};
    checkKeys<ZembTaskLiveStatus>("task", task, {"overdueCount", "miniPanelFrame"});
}

TEST(ZembLiveStatusRecords, ValuesThatDoNotFitTheirFieldFailTheWholeRecord) {
    struct Case {
        const char* what;
        std::function<bool()> decodes;
    };
    // The object is taken by value, so each case changes its own copy of a full sample and the
    // changed field is the only possible reason for a refusal.
    auto with = [](json object, const json::json_pointer& at, json value) {
        object[at] = std::move(value);
        return object;
    };
    // Each case breaks one thing. 3000000000 is above 2147483647, the largest 32-bit pid, and the
    // JSON library's plain conversion would wrap it without an error; 3e9 tests the same limit for
    // a number stored as floating point. Likewise 88.5 has to be refused for an integer field,
    // where a plain conversion would quietly give 88.
    const Case cases[] = {
        {"ram sender 3e9", [&] { return decode<VidoREVLiveStatus>(with(ramJSON(), "/senderPID"_json_pointer, 3000000000)).has_value(); }},
        {"ram frozen pid 3e9", [&] { return decode<VidoREVLiveStatus>(with(ramJSON(), "/frozenPIDs/0"_json_pointer, 3e9)).has_value(); }},
        {"kill frozen pid 3e9", [&] { return decode<ZembKillLiveStatus>(with(killJSON(), "/autoFrozenPIDs/1"_json_pointer, 3000000000)).has_value(); }},
        {"music sender as text", [&] { return decode<ZembMusicLiveStatus>(with(musicJSON(), "/senderPID"_json_pointer, "42")).has_value(); }},
        {"fraction for an integer", [&] { return decode<VidoREVLiveStatus>(with(ramJSON(), "/healthScore"_json_pointer, 88.5)).has_value(); }},
        {"fractional-second date", [&] { return decode<ZembMusicLiveStatus>(with(musicJSON(), "/timestamp"_json_pointer, "2026-12-14T12:00:00.5Z")).has_value(); }},
        {"progress without livePressure", [&] {
             // The progress may be missing or null as a whole, but once present it has to be
             // complete. Its failure takes the enclosing record down with it instead of leaving
             // the field empty.
             json ram = ramJSON();
             ram["offloadProgress"].erase("livePressure");
             return decode<VidoREVLiveStatus>(ram).has_value();
         }},
        {"partial frame", [&] {
             // The frame follows the same rule as the progress: optional for the task record, yet
             // without its height it fails the record.
             json task = {{"timestamp", nowText}, {"senderPID", 1}, {"miniPanelFrame", {{"x", 0}, {"y", 0}, {"width", 3}}}};
             return decode<ZembTaskLiveStatus>(task).has_value();
         }},
        {"focus isRunning as text", [&] {
             // Tolerance covers absence, not a wrong type: a missing isRunning gets its default,
             // while a text in its place fails the record.
             return decode<ZembFocusLiveStatus>({{"timestamp", nowText}, {"senderPID", 1}, {"isRunning", "yes"}}).has_value();
         }},
        {"focus without sender", [&] { return decode<ZembFocusLiveStatus>({{"timestamp", nowText}}).has_value(); }},
        {"focus score as fraction", [&] {
             return decode<ZembFocusLiveStatus>({{"timestamp", nowText}, {"senderPID", 1}, {"focusScorePercent", 50.5}}).has_value();
         }},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.decodes()) << c.what;
    // An integer is a fine double, and unknown keys are ignored.
    json music = musicJSON();
    // The volume is written as the integer 1 and has to be accepted for a floating-point field.
    // The extra key lets a newer writer add fields without locking out this reader.
    music["volume"] = 1;
    music["extra"] = {1, 2};
    EXPECT_TRUE(decode<ZembMusicLiveStatus>(music));
}

TEST(ZembLiveStatusRecords, ConstructorsClampWhileDecodersKeepWhatWasWritten) {
    struct Case {
        const char* what;
        double built, expectedBuilt;
    };
    const ZembMixerAudioAppItem base("c", "b", "a", true, false, 1, 0);
    // Channel volumes are held to 0 to 2: 3.5 becomes 2, -0.2 becomes 0, and 1.5 passes unchanged.
    const Case volumes[] = {{"channel 3.5", 3.5, 2}, {"channel -0.2", -0.2, 0}, {"channel 1.5", 1.5, 1.5}};
    for (const Case& c : volumes)
        EXPECT_EQ(ZembMixerAudioAppItem("c", "b", "a", true, false, c.built, 0).volume, c.expectedBuilt) << c.what;
    // The level has a floor but no ceiling: -1 becomes 0, while 9 stays 9.
    EXPECT_EQ(ZembMixerAudioAppItem("c", "b", "a", true, false, 1, -1).rmsLevel, 0);
    EXPECT_EQ(ZembMixerAudioAppItem("c", "b", "a", true, false, 1, 9).rmsLevel, 9);
    EXPECT_EQ(ZembMixerLiveStatus(now, 1, 1.4, "d", {}).masterVolume, 1);
    EXPECT_EQ(ZembMixerLiveStatus(now, 1, -1, "d", {}).masterVolume, 0);
    json loud = mixerItemJSON();
    // 7 is far outside the constructor's range and still comes out of the decoder as 7. Code that
    // uses a decoded volume cannot assume it lies between 0 and 2.
    loud["volume"] = 7;
    EXPECT_EQ(decode<ZembMixerAudioAppItem>(loud)->volume, 7);
    json quiet = mixerJSON();
    quiet["masterVolume"] = 1.4;
    EXPECT_EQ(decode<ZembMixerLiveStatus>(quiet)->masterVolume, 1.4);

    // Both times are raised to 0 and the volume of 1.5 is cut to 1 in a single call, so the three
    // bounds are seen to work independently.
    const ZembMusicLiveStatus music(now, 1, "t", "a", "b", "q", true, -5, -1, 1.5);
    EXPECT_EQ(music.elapsedSeconds, 0);
    EXPECT_EQ(music.durationSeconds, 0);
    EXPECT_EQ(music.volume, 1);
    EXPECT_EQ(ZembMusicLiveStatus(now, 1, "t", "a", "b", "q", true, 0, 0, -0.5).volume, 0);

    auto progress = [](std::int64_t step, std::int64_t total, double fraction) {
        return VidoREVOffloadLiveProgress(now, true, false, step, total, fraction, "", "", "", "", 0, 0, {}, "");
    };
    // The total is raised to at least 1, for 0 and for negative numbers alike.
    EXPECT_EQ(progress(1, 0, 0).totalSteps, 1);
    EXPECT_EQ(progress(1, -3, 0).totalSteps, 1);
    // The step is not tied to the total: step 7 of 4 stays as given.
    EXPECT_EQ(progress(7, 4, 0).stepIndex, 7);
    EXPECT_EQ(progress(7, 4, 0).totalSteps, 4);
    // As with a tile's progress, NaN is stored as 0, and values outside 0 to 1 go to the nearer
    // end.
    const std::pair<double, double> fractions[] = {{-0.2, 0}, {1.5, 1}, {std::nan(""), 0}, {0.4, 0.4}};
    for (const auto& [given, stored] : fractions)
        EXPECT_EQ(progress(1, 1, given).fractionCompleted, stored) << given;
    json raw = progressJSON();
    // A decoded progress can hold a total of 0 and a fraction above 1, so a division by totalSteps
    // needs its own check.
    raw["totalSteps"] = 0;
    raw["fractionCompleted"] = 1.7;
    const auto decoded = decode<VidoREVOffloadLiveProgress>(raw);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->totalSteps, 0);
    EXPECT_EQ(decoded->fractionCompleted, 1.7);

    // NaN is not equal even to itself, so this comparison can hold only if the height really was
    // replaced by 0. The position is left alone; the negative width becomes 0.
    EXPECT_EQ(ZembScreenRect(1, 2, -5, std::nan("")), ZembScreenRect(1, 2, 0, 0));
    EXPECT_EQ(decode<ZembScreenRect>({{"x", 1}, {"y", 2}, {"width", -5}, {"height", 3}})->width, -5);
}

TEST(ZembLiveStatusRecords, FocusAndTaskDefaultsAndBounds) {
    // The null here also shows that an optional text given as null ends up absent, the same as
    // when the key is left out.
    const auto focus = decode<ZembFocusLiveStatus>({{"timestamp", nowText}, {"senderPID", 42}, {"activeTaskID", nullptr}});
    ASSERT_TRUE(focus);
    // A default-constructed record is the reference for the decoder's defaults. Only the timestamp
    // and the sender have to be filled in, because these are the two values that the decoder
    // insists on.
    ZembFocusLiveStatus idle;
    idle.timestamp = now;
    idle.senderPID = 42;
    EXPECT_EQ(*focus, idle);
    EXPECT_EQ(focus->sessionModeRaw, "pomodoro25");
    EXPECT_EQ(focus->remainingSeconds, 1500);
    EXPECT_EQ(focus->totalSeconds, 1500);
    EXPECT_FALSE(focus->activeTaskID);

    const auto task = decode<ZembTaskLiveStatus>({{"timestamp", nowText}, {"senderPID", 42}});
    ASSERT_TRUE(task);
    // These two are the task defaults that are not zero. The table below passes them to the
    // constructor again, so a changed default has to be changed there too.
    EXPECT_EQ(task->dailyCapacityMinutes, 360);
    EXPECT_EQ(task->nextBestTaskMinutes, 25);
    EXPECT_EQ(task->openTodayCount + task->completedTodayCount + task->overdueCount + task->inProgressCount +
                  task->plannedMinutesToday,
              0);
    EXPECT_FALSE(task->miniPanelFrame || task->studioWindowFrame || task->nextBestTaskID);

    // The same bound, whether the value comes through the decoder or the constructor.
    struct Bound {
        // Selects the record type: true for the task record, false for the focus record.
        bool task;
        const char* key;
        double given, stored;
    };
    // Most lower bounds are 0, but a few are not: totalSeconds starts at 1, dailyCapacityMinutes
    // at 30 and nextBestTaskMinutes at 5, so 3 minutes become 5. The score is also capped, which
    // turns 140 into 100.
    const Bound bounds[] = {
        {false, "remainingSeconds", -30, 0},    {false, "totalSeconds", 0, 1},
        {false, "focusScorePercent", 140, 100}, {false, "focusScorePercent", -5, 0},
        {false, "lockedAppsCount", -2, 0},      {false, "currentStreakDays", -1, 0},
        {false, "todayProductiveSeconds", -12.5, 0},
        {true, "dailyCapacityMinutes", 10, 30}, {true, "dailyCapacityMinutes", 0, 30},
        {true, "nextBestTaskMinutes", 0, 5},    {true, "nextBestTaskMinutes", 3, 5},
        {true, "overdueCount", -1, 0},          {true, "plannedMinutesToday", -9, 0},
    };
    for (const Bound& b : bounds) {
        json given = {{"timestamp", nowText}, {"senderPID", 42}};
        // The value is stored as a double, so an integer field receives 140.0. The decoder has to
        // take a floating-point number with a whole value, even though it refuses 50.5.
        given[b.key] = b.given;
        // Gives the tested value for the key under test and the default for the others. The built
        // record can then match the decoded one in full, provided these fallbacks equal the
        // decoder's own defaults.
        auto integer = [&](const char* key, std::int64_t fallback) {
            return given.contains(key) ? static_cast<std::int64_t>(given[key].get<double>()) : fallback;
        };
        json decoded, built;
        if (b.task) {
            decoded = encode(*decode<ZembTaskLiveStatus>(given));
            // The arguments are positional and many share a type, so a swapped pair would compile.
            // The comparison of whole records at the end of the loop is what catches it.
            built = encode(ZembTaskLiveStatus(now, 42, 0, 0, integer("overdueCount", 0), 0,
                                              integer("plannedMinutesToday", 0), integer("dailyCapacityMinutes", 360),
                                              {}, {}, integer("nextBestTaskMinutes", 25), {}, {}, false));
        } else {
            decoded = encode(*decode<ZembFocusLiveStatus>(given));
            built = encode(ZembFocusLiveStatus(now, 42, false, false, "pomodoro25", integer("remainingSeconds", 1500),
                                               integer("totalSeconds", 1500), "", {}, {}, {}, false,
                                               integer("lockedAppsCount", 0), 0, false, false,
                                               integer("focusScorePercent", 0), 0, integer("currentStreakDays", 0),
                                               given.value("todayProductiveSeconds", 0.0), false));
        }
        // Reading the field as a double works for integer and fractional fields alike, so one
        // table serves both.
        EXPECT_EQ(decoded[b.key].get<double>(), b.stored) << "decoded " << b.key << " " << b.given;
        // Compares all fields, not just the tested one, so a bound that disturbs a neighbouring
        // field is noticed as well.
        EXPECT_EQ(built, decoded) << "built " << b.key << " " << b.given;
    }
}

TEST(ZembLiveStatusRecords, WritesFieldsInOrderAndLeavesAbsentOptionalsOut) {
    ZembFocusLiveStatus focus;
    focus.timestamp = now;
    focus.senderPID = 42;
    const nlohmann::ordered_json focusJSON = focus;
    const auto focusKeys = keysInOrder(focusJSON);
    // The constructor takes 21 values; the three optional texts checked below are absent, which
    // leaves 18 keys.
    EXPECT_EQ(focusKeys.size(), 18u);
    EXPECT_EQ(focusKeys.front(), "timestamp");
    EXPECT_EQ(focusKeys.back(), "isDockedInsideZembTask");
    for (const char* absent : {"activeTaskID", "activeTaskTitle", "activeProjectName"})
        EXPECT_FALSE(focusJSON.contains(absent)) << absent;

    const nlohmann::ordered_json taskJSON = ZembTaskLiveStatus();
    EXPECT_FALSE(taskJSON.contains("miniPanelFrame") || taskJSON.contains("studioWindowFrame"));

    const auto ram = *decode<VidoREVLiveStatus>(ramJSON());
    // A copy with only the progress removed, used both for the written form and as the expected
    // result of decoding a null progress.
    VidoREVLiveStatus withoutProgress = ram;
    withoutProgress.offloadProgress.reset();
    const nlohmann::ordered_json ramWritten = withoutProgress;
    // The sample's 27 keys less the absent offloadProgress.
    EXPECT_EQ(ramWritten.size(), 26u);
    EXPECT_EQ(keysInOrder(ramWritten)[2], "physicalTotalBytes");
    EXPECT_EQ(ZembJSON::compact(ramWritten).find("null"), std::string::npos);
    // Equality has to notice the progress. If it did not, the comparison with the decoded null
    // progress below would prove nothing.
    EXPECT_NE(ram, withoutProgress);

    json nullProgress = ramJSON();
    nullProgress["offloadProgress"] = nullptr;
    EXPECT_EQ(decode<VidoREVLiveStatus>(nullProgress), withoutProgress);

    // The pulse sample fills its optional readings, so the list shows that they are written in
    // their own places among the required fields and not gathered at the end.
    const nlohmann::ordered_json pulseWritten = *decode<ZembPulseLiveStatus>(pulseJSON());
    EXPECT_EQ(keysInOrder(pulseWritten),
              (std::vector<std::string>{"timestamp", "senderPID", "cpuTotalPercent", "gpuTotalPercent",
                                        "memoryUsedPercent", "swapUsedBytes", "cpuTempCelsius", "gpuTempCelsius",
                                        "socTempCelsius", "fanMaxRPM", "systemWatts", "healthScore", "thermalState",
                                        "nvmeHealthPercent"}));
    EXPECT_TRUE(ZembJSON::compact(pulseWritten).starts_with(R"({"timestamp":"2026-12-14T12:00:00Z","senderPID":42,)"));
    // A number without a JSON form fails the encoding rather than writing null.
    ZembMusicLiveStatus broken(now, 1, "t", "a", "b", "q", true, 1, 2, 0.5);
    // Set after construction, so the value reaches the encoder whatever the constructor does with
    // it. The JSON library itself would print an infinite number as null, so the refusal has to
    // come from the record's own conversion.
    broken.elapsedSeconds = std::numeric_limits<double>::infinity();
    EXPECT_THROW(nlohmann::ordered_json{broken}, json::exception);
}

TEST(ZembLiveStatusRecords, DerivedFigures) {
    // The three channels are playing, playing but muted, and silent but muted. Only the first
    // counts as actively playing, while the muted count takes the last two, whether they play or
    // not.
    const std::vector<ZembMixerAudioAppItem> channels = {
        {"1", "a", "A", true, false, 1, 0}, {"2", "b", "B", true, true, 1, 0}, {"3", "c", "C", false, true, 1, 0}};
    const ZembMixerLiveStatus mixer(now, 1, 0.5, "d", channels);
    EXPECT_EQ(mixer.activePlayingCount(), 1);
    EXPECT_EQ(mixer.mutedCount(), 2);

    struct Music {
        double elapsed, duration, progress;
    };
    // 30 of 120 seconds gives 0.25. A duration of 0 gives 0 instead of a division by zero, and 130
    // of 120 is held to 1.
    for (const Music m : {Music{30, 120, 0.25}, Music{30, 0, 0}, Music{130, 120, 1}, Music{0, 120, 0}})
        EXPECT_EQ(ZembMusicLiveStatus(now, 1, "", "", "", "", true, m.elapsed, m.duration, 1).progress(), m.progress)
            << m.elapsed << "/" << m.duration;

    struct Focus {
        std::int64_t remaining, total;
        double progress;
    };
    // Progress is the part already used up: with 300 of 1500 seconds left it is 1 - 0.2 = 0.8. A
    // total of 0 with nothing remaining counts as finished, and 2000 left of 1500 would be
    // negative and is held to 0.
    for (const Focus f : {Focus{300, 1500, 0.8}, Focus{0, 0, 1}, Focus{2000, 1500, 0}, Focus{1500, 1500, 0}}) {
        ZembFocusLiveStatus status;
        status.remainingSeconds = f.remaining;
        status.totalSeconds = f.total;  // set directly: the constructor would already raise 0 to 1
        EXPECT_DOUBLE_EQ(status.progress(), f.progress) << f.remaining << "/" << f.total;
    }

    struct Temperatures {
        std::optional<double> cpu, soc, gpu, headline;
    };
    // The headline is the first reading present in the order cpu, soc, gpu; it is not the highest
    // of them by rule. With no reading at all the result is empty rather than 0.
    const Temperatures temperatures[] = {
        {70, 60, 50, 70}, {std::nullopt, 60, 50, 60}, {std::nullopt, std::nullopt, 50, 50}, {}};
    for (const Temperatures& t : temperatures) {
        ZembPulseLiveStatus pulse;
        pulse.cpuTempCelsius = t.cpu;
        pulse.socTempCelsius = t.soc;
        pulse.gpuTempCelsius = t.gpu;
        EXPECT_EQ(pulse.headlineTempCelsius(), t.headline);
    }

    VidoREVLiveStatus ram;
    EXPECT_FALSE(ram.hasVirtualDiskExpansion());
    // Negative counts can arrive because the field is assigned directly here, and they must count
    // as no disk.
    ram.activeDiskPoolCount = -1;
    ram.mountedSparseDiskCount = -4;
    EXPECT_FALSE(ram.hasVirtualDiskExpansion());
    // One real RAM disk is enough even with the negative counts still set. A plain sum would be -1
    // - 4 + 1 = -4 and would wrongly say no.
    ram.mountedRAMDiskCount = 1;
    EXPECT_TRUE(ram.hasVirtualDiskExpansion());
    ram.diskPoolVirtualBytes = 20;
    ram.sparseDiskVirtualBytes = 10;
    ram.diskPoolActualDiskBytes = 3;
    ram.sparseDiskActualBytes = 6;
    // The RAM disk size is set to show that it stays out of both totals: 20 + 10 = 30 for the
    // capacity and 3 + 6 = 9 for the space used on disk.
    ram.ramDiskTotalBytes = 1000;
    EXPECT_EQ(ram.totalVirtualPoolCapacityBytes(), 30);
    EXPECT_EQ(ram.totalVirtualDiskActualBytes(), 9);
    // Adding the 10 that is still set would overflow a signed 64-bit number, so the sum stops at
    // the largest value.
    ram.diskPoolVirtualBytes = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(ram.totalVirtualPoolCapacityBytes(), std::numeric_limits<std::int64_t>::max());
}

TEST(ZembLiveFreshness, JudgesTheClockThenTheSender) {
    const std::int32_t self = ::getpid();
    // Obtained once, before the table is built. The spawn helper returns -1 on failure, which the
    // check below turns into a stop; otherwise the ended-sender case would only repeat the one for
    // -1.
    const pid_t ended = endedProcess();
    ASSERT_GT(ended, 0);
    struct Case {
        const char* what;
        double ageSeconds;  // negative: in the future
        std::int32_t pid;
        double maxAge;
        bool fresh;
    };
    // The limit is inclusive and applies in both directions: 5 s ahead passes a limit of 5 but not
    // one of 4.9. A NaN limit accepts nothing, even at age 0. The last three cases have a perfect
    // timestamp, so only the sender can make them fail.
    const Case cases[] = {
        {"exactly at the limit", 20, self, 20, true},
        {"5 s in the future, limit 5", -5, self, 5, true},
        {"5 s in the future, limit 4.9", -5, self, 4.9, false},
        {"10 s in the future, limit 5", -10, self, 5, false},
        {"30 s old, limit 20", 30, self, 20, false},
        {"30 s old, limit 60", 30, self, 60, true},
        {"limit not a number", 0, self, std::nan(""), false},
        {"sender 0", 0, 0, 60, false},
        {"sender -1", 0, -1, 60, false},
        {"sender ended", 0, static_cast<std::int32_t>(ended), 60, false},
    };
    // Far-apart dates are judged without overflowing the clock's arithmetic.
    const TimePoint earliest = system_clock::time_point::min() + 1s;
    // The distance between these two points does not fit the clock's own duration type, so a
    // direct subtraction would overflow. A wrapped result could look small or negative and pass
    // the limit.
    EXPECT_FALSE(ZembLiveFreshness::isFresh(earliest, self, system_clock::time_point::max(), 1e9));
    // An infinite limit accepts any age, so the same pair of dates is now fresh.
    EXPECT_TRUE(ZembLiveFreshness::isFresh(earliest, self, system_clock::time_point::max(),
                                           std::numeric_limits<double>::infinity()));
    for (const Case& c : cases) {
        // Subtracting a negative age moves the stamp ahead: -5 gives now plus 5 s. The cast is
        // needed because a duration in double does not convert to the clock's integer ticks by
        // itself.
        const TimePoint stamp = now - duration_cast<system_clock::duration>(duration<double>(c.ageSeconds));
        EXPECT_EQ(ZembLiveFreshness::isFresh(stamp, c.pid, now, c.maxAge), c.fresh) << c.what;
        // Every record kind answers through the same test.
        ZembMusicLiveStatus music;
        ZembKillLiveStatus kill;
        VidoREVLiveStatus ram;
        ZembTaskLiveStatus task;
        // Only the timestamp and the sender are filled in. The answer must match the direct call,
        // so no other field of these records may influence it.
        music.timestamp = kill.timestamp = ram.timestamp = task.timestamp = stamp;
        music.senderPID = kill.senderPID = ram.senderPID = task.senderPID = c.pid;
        EXPECT_EQ(music.isFresh(now, c.maxAge), c.fresh) << c.what;
        EXPECT_EQ(kill.isFresh(now, c.maxAge), c.fresh) << c.what;
        EXPECT_EQ(ram.isFresh(now, c.maxAge), c.fresh) << c.what;
        EXPECT_EQ(task.isFresh(now, c.maxAge), c.fresh) << c.what;
    }
}

TEST(ZembLiveFreshness, AProcessOfAnotherUserCountsAsAlive) {
    // As root kill(2) never refuses, so the refusal is stood in; pid 1 exists either way
    // (refused for an ordinary user, delivered for root).
    EXPECT_TRUE(ZembLiveFreshness::isPIDAlive(1));
    int probes = 0;
    {
        // EPERM means that the process exists but may not be signalled, so it counts as alive;
        // ESRCH means that there is no such process. The stub answers ESRCH for each pid except
        // 4242.
        ZembLiveFreshness::ScopedSignalProbe probe([&](std::int32_t pid) {
            ++probes;
            return pid == 4242 ? EPERM : ESRCH;
        });
        EXPECT_TRUE(ZembLiveFreshness::isPIDAlive(4242));
        EXPECT_FALSE(ZembLiveFreshness::isPIDAlive(4243));
        // The age is 0, so the outcome rests on the probe alone and shows that isFresh uses the
        // replaced one too.
        EXPECT_TRUE(ZembLiveFreshness::isFresh(now, 4242, now, 1));
        // Outside the limit nothing is sent at all.
        const int before = probes;
        // At 30 s against a limit of 20 the timestamp already decides, and the unchanged count
        // shows that the sender was not probed.
        EXPECT_FALSE(ZembLiveFreshness::isFresh(now - 30s, 4242, now, 20));
        EXPECT_EQ(probes, before);
    }
    // The stub would have answered ESRCH for this pid, so a true result proves that leaving the
    // scope removed it.
    EXPECT_TRUE(ZembLiveFreshness::isPIDAlive(::getpid()));  // the system probe is back
}
