/*
 * Runs the real tool against a config.json that is contended, locked by a killed process, not a
 * regular file, too large, or on a full disk, and checks the exit code, the messages and what is
 * left in the data folder. Each test has a home of its own, shared by the tool processes and any
 * DNSConfigStore opened in the test. Reading commands must leave an unreadable file in place; the
 * next write sets it aside under a new name and stores fresh settings. One test covers the
 * escaping of control characters in output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/tests/support/ZembTestChildProcess.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

namespace {

namespace fs = std::filesystem;

// Lists the set-aside files by the beginning of their name, whatever their type. Directory order
// is unspecified, so callers check that there is exactly one before they use its path.
std::vector<fs::path> unreadableCopies(const fs::path& folder) {
    std::vector<fs::path> copies;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().filename().string().starts_with("config.json.unreadable-"))
            copies.push_back(item.path());
    return copies;
}

// The tool and the application write config.json at the same time: every change of every
// writer stays, and a reader never finds the file half written.
TEST(ZembDNSCLIConfigFile, ConcurrentWritersLoseNoChange) {
    CLITestHome home;
    constexpr int toolRunsPerRound = 100;
    constexpr int storeChangesPerRound = 30;
    constexpr int parallelRuns = 6;
    // Repeated rounds are for catching a rare interleaving, which the release run does; under
    // the sanitizers every tool start costs about 0.2 s of processor time, and one
    // round of the same concurrent writers shows a memory fault on these paths as well.
#if defined(ZEMB_ADDRESS_SANITIZER)
    constexpr int rounds = 1;
#else
    constexpr int rounds = 3;
#endif
    // Grows over the rounds, as the home and its file are never reset: each round adds 100 + 30
    // names, so three rounds end with 390. A later round that dropped an earlier change would
    // show.
    std::set<std::string> expected;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> writing{true};
        std::atomic<int> invalidReads{0};
        // Reads every version of the file it catches (a new inode, time or size), sampling
        // every millisecond rather than spinning a core the writers need.
        std::thread reader([&] {
            // All zero, so the first file found counts as new and is read.
            std::tuple<ino_t, long, long, off_t> lastRead{};
            while (writing) {
                struct stat info {};
                // Before the first write there may be no file: stat then fails and the sample
                // counts as neither valid nor invalid.
                if (::stat(home.configFile().c_str(), &info) == 0 &&
                    std::tuple(info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size) != lastRead) {
                    // Remembered before the file is read: if a writer replaces it in between, the
                    // next sample differs from this one and the new version is read as well.
                    lastRead = {info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size};
                    // Text that does not parse and JSON that does not convert to a configuration
                    // both throw, and both count as an invalid read.
                    try {
                        (void)nlohmann::json::parse(contentsOf(home.configFile())).get<ZembDNSConfig>();
                    } catch (const std::exception&) {
                        ++invalidReads;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::vector<std::thread> tools;
        std::atomic<int> failedRuns{0};
        for (int lane = 0; lane < parallelRuns; ++lane) {
            tools.emplace_back([&, lane] {
                // Each lane steps by the number of lanes: lane 0 runs n = 0, 6, ... 96 and lane 5
                // runs n = 5, 11, ... 95, so together they cover 0 to 99 once each.
                for (int n = lane; n < toolRunsPerRound; n += parallelRuns) {
                    // Round and number make each name unique, so a lost change shows as a missing
                    // name.
                    const std::string pattern = "tool" + std::to_string(round) + "-" + std::to_string(n) + ".test";
                    const CLIRun run = home.run({"rewrite", "add", pattern, "10.0.0.1"});
                    if (run.exitCode != 0 || run.out != "Added rewrite: " + pattern + " -> 10.0.0.1\n")
                        ++failedRuns;
                }
            });
        }
        // Plays the application: a store in this process that competes for the same file with up
        // to six tool processes.
        std::thread application([&] {
            // Waits for the lock as long as the tool does: seven writers at once on a loaded
            // machine under the sanitizers can keep one waiting past the application's limit.
            DNSConfigStore store(home.dataFolder(), DNSConfigStore::commandLineLockWait);
            for (int n = 0; n < storeChangesPerRound; ++n) {
                const std::string pattern = "app" + std::to_string(round) + "-" + std::to_string(n) + ".test";
                EXPECT_TRUE(store.update([&](ZembDNSConfig& config, bool) {
                    config.localRewrites.push_back(DNSRewriteRule::make(pattern, "10.0.0.2"));
                    config.shieldEnabled = !config.shieldEnabled;
                })) << store.lastSaveError();
            }
        });
        for (std::thread& tool : tools)
            tool.join();
        application.join();
        // Cleared only after all writers are joined, so the reader samples throughout the writing;
        // its loop ends on this flag, so it must come before the reader's join.
        writing = false;
        reader.join();
        EXPECT_EQ(failedRuns, 0);
        EXPECT_EQ(invalidReads, 0);
        for (int n = 0; n < toolRunsPerRound; ++n)
            expected.insert("tool" + std::to_string(round) + "-" + std::to_string(n) + ".test");
        for (int n = 0; n < storeChangesPerRound; ++n)
            expected.insert("app" + std::to_string(round) + "-" + std::to_string(n) + ".test");
        std::set<std::string> stored;
        for (const DNSRewriteRule& rule : home.readConfig().localRewrites)
            stored.insert(rule.domainPattern);
        // Equality of the sets catches a lost name as well as an unexpected one.
        EXPECT_EQ(stored, expected);
    }
}

// A child stops in the middle of an update and is killed there. The next tool run must still be
// able to write, and must find the configuration as it was before the child's update.
TEST(ZembDNSCLIConfigFile, AWriterKilledWhileHoldingTheLockBlocksNobody) {
    CLITestHome home;
    ASSERT_EQ(home.run({"rewrite", "add", "first.test", "10.0.0.1"}).exitCode, 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Taken before the fork, since getpid in the child would give the child's own number.
    const pid_t testProgram = ::getpid();
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ZembTestChildProcess::endWithParent(testProgram);
        ::close(ready[0]);
        // The byte is written from inside the change function, so its arrival proves that the
        // update is under way. The function never returns, so the update cannot go on to save.
        DNSConfigStore(home.dataFolder()).update([&](ZembDNSConfig&, bool) {
            (void)!::write(ready[1], "x", 1);
            for (;;)
                ::pause();
        });
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent's write end is closed above, so a child that died before writing makes this read
    // return 0 and fails the test instead of hanging it.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);  // the child holds the lock now
    ::close(ready[0]);
    // SIGKILL cannot be caught, so none of the child's own cleanup runs.
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    // Waits until the child is really gone, so that the next run does not meet a process still
    // ending.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);

    const CLIRun run = home.run({"rewrite", "add", "second.test", "10.0.0.2"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Exactly first.test and second.test: nothing stored earlier was lost.
    EXPECT_EQ(home.readConfig().localRewrites.size(), 2u);
}

TEST(ZembDNSCLIConfigFile, NotARegularFileIsToldAndSetAsideUnread) {
    struct Case {
        const char* what;
        // Puts the odd object where config.json belongs; only the symbolic link uses the target.
        std::function<void(const fs::path& at, const fs::path& target)> make;
    } cases[] = {
        {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
        {"a symbolic link", [](const fs::path& at, const fs::path& target) { fs::create_symlink(target, at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLITestHome home;
        // The target is a valid configuration, so following the link would load it without a
        // warning and the test would notice.
        const fs::path target = home.root() / "target.json";
        ZembDNSConfig linked;
        linked.customBlocklist = {"only-in-the-target.test"};
        writeFile(target, nlohmann::json(linked).dump());
        fs::create_directories(home.dataFolder());
        c.make(home.configFile(), target);

        const CLIRun status = home.run({"status"});
        EXPECT_EQ(status.exitCode, 0);
        EXPECT_TRUE(status.out.starts_with("ZembDNS Shield: ON")) << status.out;
        EXPECT_EQ(status.err,
                  "Warning: The configuration could not be read (config.json is " + std::string(c.what) +
                      ", not a regular file); the default settings are shown, and the next change keeps "
                      "it aside.\n");
        // status only reads, so the object must still be in its place.
        EXPECT_TRUE(unreadableCopies(home.dataFolder()).empty());

        const CLIRun write = home.run({"shield", "off"});
        EXPECT_EQ(write.exitCode, 0) << write.err;
        const std::vector<fs::path> copies = unreadableCopies(home.dataFolder());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_NE(write.err.find("was kept as " + copies[0].string()), std::string::npos) << write.err;
        EXPECT_FALSE(home.readConfig().shieldEnabled);
        // The write left a regular, readable file, so the warning is gone.
        EXPECT_EQ(home.run({"status"}).err, "");
        // The link itself was moved: no file in the data folder holds its target's text.
        for (const auto& item : fs::recursive_directory_iterator(home.dataFolder())) {
            // symlink_status does not follow links, so the moved link is skipped, and so is the
            // FIFO, whose opening for reading would block without a writer.
            if (fs::symlink_status(item.path()).type() == fs::file_type::regular) {
                EXPECT_EQ(contentsOf(item.path()).find("only-in-the-target"), std::string::npos) << item.path();
            }
        }
        EXPECT_EQ(contentsOf(target), nlohmann::json(linked).dump());
    }
}

TEST(ZembDNSCLIConfigFile, AFullDiskGivesTheRealReason) {
    CLITestHome home;
    fs::create_directories(home.dataFolder());
    // A tiny file system over the data folder, filled up, in a mount namespace of the run's own.
    const std::string fillThenRun =
        "mount -t tmpfs -o size=16k,mode=0700 tmpfs \"$0\" && "
        "{ head -c 65536 /dev/zero > \"$0/filler\" 2>/dev/null; exec \"$@\"; }";
    // For sh -c, the first word after the script becomes $0, here the data folder to mount over,
    // and the words after it become "$@", the command that exec starts. The filler asks for 64 KiB
    // on a 16 KiB file system; head then fails, but the semicolon lets the command run anyway.
    const std::vector<std::string> prefix = {"-rm", "/bin/sh", "-c", fillThenRun, home.dataFolder().string()};
    std::vector<std::string> probe = prefix;
    // Makes the whole setup with a harmless command first, so a machine that refuses the namespace
    // or the mount skips the test instead of failing it.
    probe.push_back("true");
    if (!fs::exists("/usr/bin/unshare") ||
        ZembProcessRunner::run("/usr/bin/unshare", probe, std::nullopt, std::nullopt, true).exitCode != 0)
        GTEST_SKIP() << "no mount namespace here";
    for (const bool json : {false, true}) {
        std::vector<std::string> arguments = prefix;
        arguments.insert(arguments.end(), {ZEMB_CLI_PATH, "rewrite", "add", "full.test", "10.0.0.1"});
        if (json)
            arguments.push_back("--json");
        // Started directly rather than through home.run, so the environment has to point the tool
        // at the data folder that the mount covers.
        const ZembProcessResult run = ZembProcessRunner::run(
            "/usr/bin/unshare", arguments, std::nullopt,
            std::map<std::string, std::string>{{"XDG_DATA_HOME", home.dataHome().string()},
                                               {"HOME", (home.root() / "home").string()}},
            true);
        EXPECT_EQ(run.exitCode, 1);
        if (json) {
            EXPECT_EQ(run.stdout, "{\"error\":\"Failed to persist rewrite rule. No space left on device.\",\"ok\":false,"
                                  "\"summary\":\"Failed to persist rewrite rule. No space left on device.\"}\n");
        } else {
            EXPECT_EQ(run.stderr, "Error: Failed to persist rewrite rule. No space left on device.\n");
        }
    }
}

TEST(ZembDNSCLIConfigFile, SuccessLinesEscapeControlCharactersLikeErrorLines) {
    CLITestHome home;
    ASSERT_EQ(home.run({"rewrite", "add", "nas.test", "10.0.0.1"}).exitCode, 0);
    // The pattern is put in lower case before it is printed, so "[2J" comes back as "[2j". The
    // bytes c2 9b are the UTF-8 form of the control character U+009B, which must be escaped like
    // the ASCII ones.
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"rewrite", "remove", "evil\x1b[2J.test"}, "Removed 0 rewrite rule(s) matching 'evil\\u001b[2j.test'.\n"},
        {{"rewrite", "remove", "a\nFAKE: b.test"}, "Removed 0 rewrite rule(s) matching 'a\\nfake: b.test'.\n"},
        {{"rewrite", "remove", "c\rd\xc2\x9b.test"}, "Removed 0 rewrite rule(s) matching 'c\\rd\\u009b.test'.\n"},
    };
    for (const auto& c : cases) {
        const CLIRun run = home.run(c.arguments);
        // Removing a pattern that matches nothing is a success with a count of 0.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, c.out);
    }
    // Tab-separated columns stay as they are.
    EXPECT_NE(home.run({"profiles"}).out.find(" home\tHome\n"), std::string::npos);
}

// A config.json larger than a configuration can be is not read, said so, and set aside by
// renaming (never copied) at the next write; the upstream report has its own, smaller
// limit (see the status tests).
TEST(ZembDNSCLIConfigFile, ALargerThanPossibleFileIsRefusedAndRenamedAside) {
    CLITestHome home;
    std::filesystem::create_directories(home.dataFolder());
    // Sparse: no disk is used, and a read of it would take a long while.
    writeFile(home.configFile(), "{");
    // One byte above the limit, the smallest size that must be refused.
    std::filesystem::resize_file(home.configFile(), DNSConfigStore::maximumConfigFileSize + 1);
    // Taken before any run, for the comparison at the end: a rename within a file system keeps the
    // inode, while a copy would get a new one.
    struct stat original {};
    ASSERT_EQ(::stat(home.configFile().c_str(), &original), 0);
    const std::string warning = "Warning: The configuration could not be read (config.json is larger than 64 MiB, "
                                "more than a configuration holds); the default settings are shown, and the next "
                                "change keeps it aside.\n";
    const CLIRun status = home.run({"status"});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(status.err, warning);
    const CLIRun verdict = home.run({"test", "a.zemb.test"});
    // status shows the defaults and succeeds, but a verdict on a domain fails when the
    // configuration could not be read.
    EXPECT_EQ(verdict.exitCode, 1);

    const CLIRun write = home.run({"shield", "off"});
    EXPECT_EQ(write.exitCode, 0) << write.err;
    EXPECT_FALSE(home.readConfig().shieldEnabled);
    const std::vector<fs::path> kept = unreadableCopies(home.dataFolder());
    ASSERT_EQ(kept.size(), 1u);
    struct stat aside {};
    ASSERT_EQ(::stat(kept[0].c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, original.st_ino) << "renamed, not copied";
    EXPECT_EQ(aside.st_size, original.st_size);
}

}  // namespace
