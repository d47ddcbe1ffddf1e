// The configuration part of the view model against another writer of config.json: each
// save goes onto the version on disk when another program replaced it, and the settings
// in memory go when the file is as this program left it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "ZembDNS/ViewModel/VEZIzarevConfigPersistence.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

TEST(VEZIzarevConfigPersistence, EachSaveGoesOntoTheVersionItFindsAndRunsTheChangeOnce) {
    struct Case {
        const char* what;
        // What happens to the file between the load and the save.
        std::function<void(ViewModelTestHarness&)> meanwhile;
        VEZIzarevConfigPersistence::Written written;
        std::vector<std::string> expectedBlocklist;  // memory and, when saved, the file
        bool expectedShield;
        bool anotherProgramHolds = false;  // the writers' lock, through a descriptor of its own
    };
    using Written = VEZIzarevConfigPersistence::Written;
    const std::vector<Case> cases = {
        {"untouched: the settings in memory go",
         [](ViewModelTestHarness&) {},
         Written::yes,
         {"mine.example", "new.example"},
         true},
        // A change only in memory (left by an earlier failed save) does not survive another
        // program's version; keystrokes kept for the writer do (the next test).
        {"replaced by the tool: the change goes onto its version",
         [](ViewModelTestHarness& h) {
             ZembDNSConfig tool = h.readConfig();
             tool.shieldEnabled = false;
             h.writeConfig(tool);
         },
         Written::yes,
         {"new.example"},
         false},
        {"unreadable: the settings in memory go, the file is kept aside",
         [](ViewModelTestHarness& h) { std::ofstream(h.configFile(), std::ios::trunc) << "{ half"; },
         Written::yes,
         {"mine.example", "new.example"},
         true},
        {"the lock cannot be had: memory takes the change once",
         [](ViewModelTestHarness& h) {
             std::filesystem::remove(h.dataFolder() / "config.json.lock");
             std::filesystem::create_directory(h.dataFolder() / "config.json.lock");
         },
         Written::failed,
         {"mine.example", "new.example"},
         true},
        // Held by another program: not waited for; the caller hands the change to the writer.
        {"another program holds the lock: memory takes the change once, at once",
         [](ViewModelTestHarness&) {},
         Written::otherWriter,
         {"mine.example", "new.example"},
         true,
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ViewModelTestHarness harness;
        harness.writeConfig(harness.configOnFreePort());
        DNSConfigStore store(harness.dataFolder());
        VEZIzarevConfigPersistence persistence(store, [](ConfigSaveWriter::Outcome) {});
        ZembDNSConfig memory = persistence.load();
        memory.customBlocklist = {"mine.example"};  // a change of memory not yet written

        row.meanwhile(harness);
        int held = -1;
        if (row.anotherProgramHolds) {
            held = ::open((harness.dataFolder() / "config.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                          0600);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        int runs = 0;
        const VEZIzarevConfigPersistence::Mutation add = [&](ZembDNSConfig& config) {
            ++runs;
            config.customBlocklist.push_back("new.example");
        };
        persistence.nextGeneration();
        EXPECT_EQ(persistence.write(memory, &add, DNSConfigStore::LockWait::noneForAnotherProgram),
                  row.written);
        if (held >= 0)
            ::close(held);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(memory.customBlocklist, row.expectedBlocklist);
        EXPECT_EQ(memory.shieldEnabled, row.expectedShield);
        if (row.written == Written::yes) {
            EXPECT_EQ(harness.readConfig(), memory);
            EXPECT_FALSE(persistence.hasUnwrittenChanges(memory));
        }
    }
}

TEST(VEZIzarevConfigPersistence, AKeystrokeThatMeetsTheToolsVersionIsMergedOntoIt) {
    ViewModelTestHarness harness;
    harness.writeConfig(harness.configOnFreePort());
    DNSConfigStore store(harness.dataFolder());
    std::mutex mutex;
    std::optional<ConfigSaveWriter::Outcome> finished;
    VEZIzarevConfigPersistence persistence(store, [&](ConfigSaveWriter::Outcome outcome) {
        std::lock_guard lock(mutex);
        finished = std::move(outcome);
    });
    const auto nextOutcome = [&] {
        std::optional<ConfigSaveWriter::Outcome> taken;
        EXPECT_TRUE(runEventsUntil([&] {
            std::lock_guard lock(mutex);
            taken = std::exchange(finished, std::nullopt);
            return taken.has_value();
        }));
        return taken.value_or(ConfigSaveWriter::Outcome{});
    };
    ZembDNSConfig memory = persistence.load();
    const auto type = [&](const std::string& id) {
        persistence.nextGeneration();
        const VEZIzarevConfigPersistence::Mutation keystroke = [id](ZembDNSConfig& c) {
            c.upstream.nextDNSProfileID = id;
        };
        keystroke(memory);
        persistence.writeLater(memory, keystroke);
    };

    type("abc");
    EXPECT_EQ(persistence.finishBackgroundWrite(nextOutcome()), VEZIzarevConfigPersistence::Outcome::written);
    EXPECT_EQ(harness.readConfig().upstream.nextDNSProfileID, "abc");

    ZembDNSConfig tool = harness.readConfig();
    tool.shieldEnabled = false;
    harness.writeConfig(tool);
    type("abcd");
    ASSERT_EQ(persistence.finishBackgroundWrite(nextOutcome()), VEZIzarevConfigPersistence::Outcome::retry)
        << "the writer leaves another program's version alone";
    EXPECT_FALSE(harness.readConfig().shieldEnabled);
    EXPECT_EQ(harness.readConfig().upstream.nextDNSProfileID, "abc");
    ASSERT_EQ(persistence.write(memory, nullptr, DNSConfigStore::LockWait::store),
              VEZIzarevConfigPersistence::Written::yes);
    EXPECT_FALSE(memory.shieldEnabled) << "the tool's change is kept";
    EXPECT_EQ(memory.upstream.nextDNSProfileID, "abcd") << "and the keystroke goes onto it";
    EXPECT_EQ(harness.readConfig(), memory);
}
