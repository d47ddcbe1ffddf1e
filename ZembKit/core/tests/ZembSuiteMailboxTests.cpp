/*
 * Checks how applications hand commands to each other through files: an envelope is encoded as
 * JSON, enqueue puts it into the target's single slot file, and peek or consume reads it back,
 * judging target, age and form. The moment that counts as now is passed in, so results do not
 * depend on the real clock. The first tests settle the text form, the fixture tests follow a slot
 * in a temporary home, and the race tests run consumes against a writer that keeps replacing the
 * slot.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

namespace {

// The text must be one that parse accepts, as the result is dereferenced without a check.
TimePoint at(std::string_view text) {
    return *ZembISO8601::parse(text);
}

const TimePoint noon = at("2026-12-14T12:00:00Z");

// Builds a command without process id or name. Each call makes a new id, so envelopes built from
// the same arguments can still be told apart, which the slot and race tests rely on.
ZembSuiteCommandEnvelope envelope(ZembSuiteApp target = ZembSuiteApp::zembDNS, TimePoint timestamp = noon,
                                  std::optional<std::string> payload = std::nullopt) {
    return {
        zembMakeUUID(), timestamp,    ZembSuiteApp::zembKill, target, ZembSuiteCommandKind::dnsToggleShield,
        std::nullopt,   std::nullopt, std::move(payload)};
}

// Directory iteration has no defined order, hence the sort before names are compared with a list.
// A missing folder throws, so it has to exist.
std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ZembSuiteCommandEnvelope, WritesTheMailboxForm) {
    struct Case {
        std::string name;
        ZembSuiteCommandEnvelope envelope;
        std::string expected;
    };
    const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const std::vector<Case> cases = {
        {"every field, in field order",
         {id, at("2026-12-14T05:52:54Z"), ZembSuiteApp::vidoREV, ZembSuiteApp::zembDNS,
          ZembSuiteCommandKind::dnsSwitchProfile, 812, "Home \"Wi-Fi\"", "on"},
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":"2026-12-14T05:52:54Z","sourceApp":"VidoREV",)"
         R"("targetApp":"ZembDNS","kind":"dnsSwitchProfile","targetPID":812,"targetName":"Home \"Wi-Fi\"",)"
         R"("payload":"on"})"},
        {"absent optionals left out, fractions of a second dropped",
         {id, at("2026-12-14T05:52:54.987Z"), ZembSuiteApp::zembKill, ZembSuiteApp::vidoREV,
          ZembSuiteCommandKind::ramThawAll, std::nullopt, std::nullopt, std::nullopt},
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":"2026-12-14T05:52:54Z","sourceApp":"ZembKill",)"
         R"("targetApp":"VidoREV","kind":"ramThawAll"})"},
        {"negative and empty values are still values",
         {id, at("2026-12-14T05:52:54Z"), ZembSuiteApp::zembKill, ZembSuiteApp::zembKill,
          ZembSuiteCommandKind::killProcessTree, -1, "", ""},
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":"2026-12-14T05:52:54Z","sourceApp":"ZembKill",)"
         R"("targetApp":"ZembKill","kind":"killProcessTree","targetPID":-1,"targetName":"","payload":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.envelope.encoded(), c.expected);
    }
    // The bytes ff and fe occur nowhere in UTF-8, so this payload cannot become JSON text. All
    // else is copied from the first case, which encodes, so the refusal can only come from the
    // payload.
    auto broken = cases[0].envelope;
    broken.payload = std::string("\xff\xfe");
    EXPECT_EQ(broken.encoded(), std::nullopt);
}

TEST(ZembSuiteCommandEnvelope, ReadsOnlyWholeEnvelopes) {
    // Left open on purpose: without the closing brace, each case can append its own keys and end
    // the object itself.
    const std::string head =
        R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","timestamp":"2026-12-14T05:52:54Z","sourceApp":"ZembKill",)"
        R"("targetApp":"ZembDNS")";
    struct Case {
        std::string name;
        std::string text;
        bool readable;
    };
    // A pid must be a whole number that fits a signed 32-bit integer: 3000000000 exceeds the
    // maximum of 2147483647 and makes the envelope unreadable instead of wrapping to a negative
    // pid.
    const std::vector<Case> cases = {
        {"required keys only", head + R"(,"kind":"dnsToggleShield"})", true},
        {"nulls read as absent",
         head + R"(,"kind":"dnsToggleShield","targetPID":null,"targetName":null,"payload":null})", true},
        {"unknown keys ignored", head + R"(,"kind":"dnsToggleShield","priority":9,"extra":{"a":null}})",
         true},
        {"keys in any order",
         R"({"kind":"dnsToggleShield","targetApp":"ZembDNS","sourceApp":"ZembKill",)"
         R"("timestamp":"2026-12-14T05:52:54Z","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})",
         true},
        {"no id",
         R"({"timestamp":"2026-12-14T05:52:54Z","sourceApp":"ZembKill","targetApp":"ZembDNS",)"
         R"("kind":"dnsToggleShield"})",
         false},
        {"malformed id",
         R"({"id":"E621E1F8","timestamp":"2026-12-14T05:52:54Z","sourceApp":"ZembKill",)"
         R"("targetApp":"ZembDNS","kind":"dnsToggleShield"})",
         false},
        {"no kind", head + "}", false},
        {"kind of a newer sibling", head + R"(,"kind":"dnsFlushCache"})", false},
        {"kind in other letter case", head + R"(,"kind":"DnsToggleShield"})", false},
        {"unknown application",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":"2026-12-14T05:52:54Z",)"
         R"("sourceApp":"ZembNope","targetApp":"ZembDNS","kind":"dnsToggleShield"})",
         false},
        {"pid as text", head + R"(,"kind":"dnsToggleShield","targetPID":"812"})", false},
        {"pid with a fraction", head + R"(,"kind":"dnsToggleShield","targetPID":812.5})", false},
        {"pid beyond 32 bits", head + R"(,"kind":"dnsToggleShield","targetPID":3000000000})", false},
        {"payload as a number", head + R"(,"kind":"dnsToggleShield","payload":1})", false},
        {"timestamp with a fraction",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
         R"("timestamp":"2026-12-14T05:52:54.5Z","sourceApp":"ZembKill",)"
         R"("targetApp":"ZembDNS","kind":"dnsToggleShield"})",
         false},
        {"timestamp as a number",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":786801174,)"
         R"("sourceApp":"ZembKill","targetApp":"ZembDNS","kind":"dnsToggleShield"})",
         false},
        {"not an object", "[1,2]", false},
        {"not JSON", "{\"id\":", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = ZembSuiteCommandEnvelope::decode(c.text);
        EXPECT_EQ(decoded.has_value(), c.readable);
        if (decoded) {
            // Upper case is expected even for texts built from head, which spells the id in lower
            // case, so decode has to normalise the letters.
            EXPECT_EQ(decoded->id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
            EXPECT_EQ(decoded->timestamp, at("2026-12-14T05:52:54Z"));
            EXPECT_EQ(decoded->kind, ZembSuiteCommandKind::dnsToggleShield);
            EXPECT_EQ(decoded->targetPID, std::nullopt);
            EXPECT_EQ(decoded->targetName, std::nullopt);
            EXPECT_EQ(decoded->payload, std::nullopt);
        }
    }
    // Round trip of every field.
    const ZembSuiteCommandEnvelope full{zembMakeUUID(),
                                        noon,
                                        ZembSuiteApp::zembTask,
                                        ZembSuiteApp::zembFocus,
                                        ZembSuiteCommandKind::focusToggleShield,
                                        2,
                                        "Deep work",
                                        "{\"a\":1}"};
    EXPECT_EQ(ZembSuiteCommandEnvelope::decode(*full.encoded()), full);
}

// The home is made first because a bus without an argument has to place its folder below it. An
// explicit base replaces that whole path and gets only Commands appended.
TEST(ZembSuiteCommandBus, PlacesTheMailboxUnderTheSuiteFolder) {
    ZembTemporaryHome home;
    const ZembSuiteCommandBus bus;
    const fs::path expected = home.path() / ".local/share/Zembrakor/SuiteTelemetry/Commands";
    EXPECT_EQ(bus.commandsDirectory(), expected);
    EXPECT_EQ(bus.mailboxFile(ZembSuiteApp::zembDNS), expected / "zembdns-cmd.json");
    EXPECT_EQ(bus.mailboxFile(ZembSuiteApp::vidoREV), expected / "vidorev-cmd.json");
    EXPECT_FALSE(fs::exists(home.path() / ".local/share/Zembrakor"));  // making the bus writes nothing
    EXPECT_EQ(ZembSuiteCommandBus(home.path() / "base").commandsDirectory(), home.path() / "base/Commands");
}

// Members are initialised in the order of declaration: base_ needs home_, and bus_ and slot_ need
// base_, so the order must stay. The levels a/b do not exist at first, which makes enqueue create
// the whole chain.
class ZembSuiteMailbox : public ::testing::Test {
protected:
    ZembTemporaryHome home_;
    const fs::path base_ = home_.path() / "a/b/SuiteTelemetry";
    const ZembSuiteCommandBus bus_{base_};
    const fs::path slot_ = base_ / "Commands/zembdns-cmd.json";
};

// The slot has to be the only entry afterwards, so a helper file used while writing must be gone
// when enqueue returns.
TEST_F(ZembSuiteMailbox, EnqueueMakesThePrivateFolderChainAndFile) {
    const auto sent = envelope(ZembSuiteApp::zembDNS, noon, "on");
    ASSERT_TRUE(bus_.enqueue(sent));
    EXPECT_EQ(modeOf(base_ / "Commands"), 0700u);
    EXPECT_EQ(modeOf(slot_), 0600u);
    EXPECT_EQ(contentsOf(slot_), *sent.encoded());
    EXPECT_EQ(contentsOf(slot_).find("null"), std::string::npos);
    EXPECT_EQ(folderEntries(base_ / "Commands"), std::vector<std::string>{"zembdns-cmd.json"});
    EXPECT_EQ(bus_.peekPendingCommand(ZembSuiteApp::zembDNS, noon, 25), sent);
}

// Two ways to fail: a file occupies the folder's name, or the envelope cannot be encoded, here
// because c3 opens a two-byte UTF-8 sequence that nothing completes. The second must leave the
// waiting command in place, so a failed enqueue may not clear the slot first.
TEST_F(ZembSuiteMailbox, EnqueueFailsWithoutTouchingTheSlot) {
    fs::create_directories(base_);
    writeFile(base_ / "Commands", "a file where the folder should be");
    EXPECT_FALSE(bus_.enqueue(envelope()));

    fs::remove(base_ / "Commands");
    const auto waiting = envelope();
    ASSERT_TRUE(bus_.enqueue(waiting));
    auto unsendable = envelope();
    unsendable.targetName = std::string("\xc3");
    EXPECT_FALSE(bus_.enqueue(unsendable));
    EXPECT_EQ(bus_.peekPendingCommand(ZembSuiteApp::zembDNS, noon, 25), waiting);
}

// A slot keeps only the latest command: second replaces first, which is not delivered, while
// forOther lies in a file of its own and is not disturbed.
TEST_F(ZembSuiteMailbox, OneSlotPerTargetAndConsumeEmptiesIt) {
    const auto first = envelope();
    const auto second = envelope();
    const auto forOther = envelope(ZembSuiteApp::vidoREV);
    ASSERT_TRUE(bus_.enqueue(first));
    ASSERT_TRUE(bus_.enqueue(forOther));
    ASSERT_TRUE(bus_.enqueue(second));
    EXPECT_EQ(bus_.consumePendingCommand(ZembSuiteApp::zembDNS, noon, 25), second);
    EXPECT_EQ(bus_.consumePendingCommand(ZembSuiteApp::zembDNS, noon, 25), std::nullopt);
    EXPECT_EQ(bus_.consumePendingCommand(ZembSuiteApp::vidoREV, noon, 25), forOther);
    EXPECT_TRUE(folderEntries(base_ / "Commands").empty());  // no claimed leftovers
    EXPECT_EQ(bus_.peekPendingCommand(ZembSuiteApp::zembDNS, noon, 25), std::nullopt);
}

// Cases write the slot directly, so that text enqueue would not produce can be judged too. The
// limit of 25 seconds is inclusive and holds in both directions: 25 seconds either side of noon is
// accepted, 26 is not.
TEST_F(ZembSuiteMailbox, JudgesAgeTargetAndForm) {
    const std::string valid = *envelope().encoded();
    // If from does not occur in the valid text, find gives npos and replace throws out_of_range,
    // so a case that no longer fits the envelope fails loudly instead of testing unchanged text.
    auto replaced = [&](std::string from, std::string to) {
        std::string text = valid;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string name;
        std::string contents;
        TimePoint now;
        bool accepted;
    };
    // The year 1700 lies about 327 years before noon, while a signed 64-bit count of nanoseconds
    // reaches only about 292 years either way, so a plain subtraction could overflow and make the
    // command look fresh. 15:00 at +03:00 is noon UTC, yet the offset form is refused.
    const std::vector<Case> cases = {
        {"fresh", valid, noon, true},
        {"age exactly at the limit", valid, noon + 25s, true},
        {"one second older", valid, noon + 26s, false},
        {"up to the limit in the future", valid, noon - 25s, true},
        {"further in the future", valid, noon - 26s, false},
        {"another target", replaced("\"targetApp\":\"ZembDNS\"", "\"targetApp\":\"ZembVM\""), noon, false},
        {"unknown kind", replaced("dnsToggleShield", "dnsFlushEverything"), noon, false},
        {"dated 1700: too old, whatever a clock can count", replaced("2026-12-14T12:00:00Z", "1700-01-01T00:00:00Z"),
         noon, false},
        {"dated 2261: too new", replaced("2026-12-14T12:00:00Z", "2261-12-31T23:59:59Z"), noon, false},
        {"zone offset for the same moment", replaced("2026-12-14T12:00:00Z", "2026-12-14T15:00:00+03:00"), noon,
         false},
        {"lower-case t and z", replaced("2026-12-14T12:00:00Z", "2026-12-14t12:00:00z"), noon, false},
        {"damaged", valid.substr(0, valid.size() / 2), noon, false},
        {"empty", "", noon, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(slot_.parent_path());
        writeFile(slot_, c.contents);
        // Peek judges alike and leaves the file, whatever the outcome.
        EXPECT_EQ(bus_.peekPendingCommand(ZembSuiteApp::zembDNS, c.now, 25).has_value(), c.accepted);
        EXPECT_TRUE(fs::exists(slot_));
        // Consume takes every readable file, accepted or not.
        EXPECT_EQ(bus_.consumePendingCommand(ZembSuiteApp::zembDNS, c.now, 25).has_value(), c.accepted);
        EXPECT_TRUE(folderEntries(slot_.parent_path()).empty());
    }
}

TEST_F(ZembSuiteMailbox, RefusesAnOversizedEnvelopeUnread) {
    // An envelope with a payload as large as a sibling may send, and one past the limit.
    struct Case {
        std::string name;
        std::size_t payloadBytes;
        bool accepted;
    };
    // Each x stays one byte on disk: 61440 of them plus the short fields remain below 65536, while
    // 65536 exceed it as soon as the fields are added. Enqueue accepts all three sizes; the limit
    // applies on reading.
    for (const Case& c : {Case{"60 KiB payload", 60 * 1024, true}, Case{"past 64 KiB", 64 * 1024, false},
                          Case{"1 MB", 1000 * 1000, false}}) {
        SCOPED_TRACE(c.name);
        const auto sent = envelope(ZembSuiteApp::zembDNS, noon, std::string(c.payloadBytes, 'x'));
        ASSERT_TRUE(bus_.enqueue(sent));
        EXPECT_EQ(bus_.peekPendingCommand(ZembSuiteApp::zembDNS, noon, 25).has_value(), c.accepted);
        EXPECT_EQ(bus_.consumePendingCommand(ZembSuiteApp::zembDNS, noon, 25), c.accepted ? std::optional(sent) : std::nullopt);
        EXPECT_TRUE(folderEntries(slot_.parent_path()).empty());  // taken either way
    }
}

// What is refused here stays in place, whereas consume removes outdated, damaged or oversized
// files. The difference is that those are plain files of the current user.
TEST_F(ZembSuiteMailbox, LeavesAloneWhatIsNotItsOwnPlainFile) {
    const std::string valid = *envelope().encoded();
    const fs::path elsewhere = home_.path() / "elsewhere.json";
    writeFile(elsewhere, valid);
    struct Case {
        std::string name;
        std::function<bool()> make;  // false: cannot be made here
    };
    // Opening a named pipe for reading normally blocks until a writer appears, so a bus that did
    // so would hang this test instead of failing it.
    const std::vector<Case> cases = {
        {"link to a valid envelope",
         [&] {
             fs::create_symlink(elsewhere, slot_);
             return true;
         }},
        {"named pipe", [&] { return ::mkfifo(slot_.c_str(), 0600) == 0; }},
        {"folder", [&] { return fs::create_directory(slot_); }},
        {"another user's file",
         [&] {
             writeFile(slot_, valid);
             // Without root the chown is not tried and the result is false. The file just written
             // then still belongs to the current user and would be accepted, so the loop deletes
             // it and skips the case.
             return ::geteuid() == 0 && ::chown(slot_.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(slot_.parent_path());
        if (!c.make()) {
            fs::remove_all(slot_);
            continue;  // needs root to give a file away
        }
        EXPECT_EQ(bus_.peekPendingCommand(ZembSuiteApp::zembDNS, noon, 25), std::nullopt);
        EXPECT_EQ(bus_.consumePendingCommand(ZembSuiteApp::zembDNS, noon, 25), std::nullopt);
        EXPECT_EQ(folderEntries(slot_.parent_path()), std::vector<std::string>{"zembdns-cmd.json"});
        fs::remove_all(slot_);
    }
    // remove_all deletes a link and not its target, so a difference here would mean that peek or
    // consume had reached through the link.
    EXPECT_EQ(contentsOf(elsewhere), valid);
}

namespace {

// A folder for racing writers and readers, memory-backed when the machine has it: cheap
// flushes make the writes land often inside a consume, where a fault would show.
class ZembSuiteMailboxRace : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path shm = "/dev/shm";
        std::string pattern =
            ((fs::is_directory(shm) ? shm : fs::temp_directory_path()) / "zemb-race-XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so base_ can be set only afterwards.
        // If it fails, the fatal assertion keeps the test body from running with an empty base_.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    fs::path base_;
};

}  // namespace

// A sender may replace the waiting command while the target consumes it. The command it
// wrote last must then be returned by a later consume: never deleted unread after the
// sender was told it was on disk. A target consumes in a tight loop while a sender writes
// pairs of commands; after each pair the sender waits for one whole consume that began
// after its second write, which must have returned that command by then.
TEST_F(ZembSuiteMailboxRace, NoCommandIsLostToARacingConsume) {
    const ZembSuiteCommandBus bus(base_);

    constexpr int rounds = 3000;
    // started rises before a consume and finished after it, both on one thread, so they differ by
    // at most one. This state is declared ahead of the consumer thread so that the thread is
    // joined before the state is destroyed.
    std::atomic<std::uint64_t> started = 0;
    std::atomic<std::uint64_t> finished = 0;
    std::mutex mutex;
    std::set<std::string> returned;
    // Stopped and joined however the test ends.
    std::jthread consumer([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            started.fetch_add(1);
            if (auto taken = bus.consumePendingCommand(ZembSuiteApp::zembDNS, noon, 25)) {
                std::lock_guard lock(mutex);
                returned.insert(taken->id);
            }
            // Counted after the id is stored, so whoever sees the new count also finds the id. In
            // the other order a command that was returned could be reported as lost.
            finished.fetch_add(1);
            finished.notify_all();
        }
    });
    int lost = 0;
    for (int round = 0; round < rounds && lost == 0; ++round) {
        const auto first = envelope();
        const auto second = envelope();
        ASSERT_TRUE(bus.enqueue(first));
        ASSERT_TRUE(bus.enqueue(second));
        // Read after the second write. With started at 7, consume 7 may have looked at the slot
        // too early, so the loop waits until finished reaches 8, as consume 8 began after the
        // write. wait returns at once if finished no longer equals seen, so a change between load
        // and wait is not missed.
        const std::uint64_t before = started.load();
        for (std::uint64_t seen = finished.load(); seen <= before; seen = finished.load())
            finished.wait(seen);
        std::lock_guard lock(mutex);
        // Only second has to turn up; first may rightly have been replaced before a consume saw
        // it.
        if (!returned.contains(second.id))
            ++lost;
    }
    // Stopped before the folder is listed, so that no consume is still holding a claimed name at
    // that point.
    consumer.request_stop();
    consumer.join();
    EXPECT_EQ(lost, 0) << "a command written while a consume ran was deleted unread";
    EXPECT_TRUE(folderEntries(base_ / "Commands").empty());
}

// Whatever a consume claims is removed, even when something else was swapped into the slot
// between its look and its claim: a writer swaps a named pipe and a command into the slot
// by turns while the target consumes, and no claimed name may stay behind.
TEST_F(ZembSuiteMailboxRace, NothingClaimedIsLeftBehind) {
    const ZembSuiteCommandBus bus(base_);
    // This command makes the Commands folder, which mkfifo and writeFile need for their entries.
    ASSERT_TRUE(bus.enqueue(envelope()));
    const fs::path slot = bus.mailboxFile(ZembSuiteApp::zembDNS);
    const fs::path pipe = base_ / "Commands/pipe";
    const fs::path file = base_ / "Commands/file";
    const std::string valid = *envelope().encoded();

    constexpr int swaps = 20000;
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        for (int i = 0; i < swaps; ++i) {
            // Each entry is prepared under its own name and moved over the slot by rename, which
            // replaces the old one in a single step, so a consume cannot meet a half-written
            // command.
            if (i % 2 == 0) {
                ::mkfifo(pipe.c_str(), 0600);
                ::rename(pipe.c_str(), slot.c_str());
            } else {
                writeFile(file, valid);
                ::rename(file.c_str(), slot.c_str());
            }
        }
        done = true;
    });
    while (!done)
        bus.consumePendingCommand(ZembSuiteApp::zembDNS, noon, 25);
    swapper.join();
    // The last swap, i = 19999, is odd and puts a command into the slot, perhaps after the final
    // consume. That is no leftover; remove just returns false if the slot is already empty.
    fs::remove(slot);
    std::vector<std::string> leftovers;
    for (const auto& name : folderEntries(base_ / "Commands")) {
        if (name != "pipe" && name != "file")
            leftovers.push_back(name);
    }
    // The message is built only when the expectation fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(leftovers.empty()) << leftovers.size() << " claimed names left, first " << leftovers.front();
}
