/*
 * Starts real programs such as /bin/sh, cat and env through ZembProcessRunner::run and checks what
 * comes back: exit codes, captured bytes, live output, errors and the effect of a cancel. Scripted
 * cases go through the sh helper, while tests of launching, input, environment and working folder
 * call run directly. The cancel tests that race a live child put the run on a second thread, share
 * a ZembProcessCancellation with it, and use isCancelledError to turn the outcome into a bool. The
 * last test needs no process and checks only the texts and fields of ZembProcessError.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembProcessRunnerTests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Paths go in through arguments and scripts read them as "$1", so no path has to be quoted into
// the script text.
ZembProcessResult sh(const std::string& script, std::vector<std::string> arguments = {},
                     bool captureFullStdout = false,
                     const std::shared_ptr<ZembProcessCancellation>& cancellation = nullptr,
                     const std::function<void(const std::string&)>& onOutput = nullptr) {
    // With -c, the shell takes the first word after the script as $0. The extra "sh" fills that
    // place, so arguments[0] arrives as $1.
    std::vector<std::string> all{"-c", script, "sh"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return ZembProcessRunner::run("/bin/sh", all, std::nullopt, std::nullopt, captureFullStdout, cancellation,
                                  onOutput);
}

// The chmod sets the mode exactly, whatever the umask left on the new file. An existing file is
// truncated and rewritten.
void writeFile(const fs::path& path, const std::string& contents, mode_t mode = 0644) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the mode changes.
    std::ofstream(path, std::ios::binary) << contents;
    ::chmod(path.c_str(), mode);
}

// A normal return and a ZembProcessError of another kind both give false. Other exceptions pass
// through, and under std::async they come out again at the future's get().
bool isCancelledError(const std::function<void()>& body) {
    try {
        body();
    } catch (const ZembProcessError& error) {
        // The kind is compared, not the text, because the description changes with the language.
        return error.kind() == ZembProcessError::Kind::cancelled;
    }
    return false;
}

}  // namespace

// Only stdout has a switch for full capture. Stderr is cut to its last 32768 bytes in both rounds.
TEST(ZembProcessRunner, KeepsTheLastBytesOfEachStreamUnlessAllStdoutIsAsked) {
    ZembTemporaryHome home;
    std::string data(150000, '\0');
    // Each block of 256 bytes runs through all byte values, and i / 256 shifts the next block by
    // one: byte 0 is 0, byte 1 is 131, byte 256 is 1. A tail taken from the wrong offset therefore
    // does not match, and zero bytes and invalid UTF-8 are covered as well.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    fs::path file = home.path() / "data";
    writeFile(file, data);
    const std::string written = data.substr(0, 100000);
    // The expected tail starts at byte 67232 of the 100000 that head prints, not of the 150000 in
    // the file.
    const std::string tail = written.substr(100000 - 32768);

    for (bool captureFullStdout : {false, true}) {
        SCOPED_TRACE(captureFullStdout);
        ZembProcessResult result =
            sh("head -c 100000 \"$1\"; head -c 100000 \"$1\" >&2", {file.string()}, captureFullStdout);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.stdout.size(), captureFullStdout ? 100000u : 32768u);
        // A plain == inside EXPECT_TRUE keeps a mismatch from dumping up to 100000 binary bytes
        // into the test log.
        EXPECT_TRUE(result.stdout == (captureFullStdout ? written : tail));
        EXPECT_EQ(result.stderr.size(), 32768u);
        EXPECT_TRUE(result.stderr == tail);
    }
}

// A non-zero exit makes run return, not throw. Death by a signal gives the bare signal number, so
// SIGKILL is 9 here, where a shell's $? would show 137.
TEST(ZembProcessRunner, ExitCodesAndSignalsAreResults) {
    struct Case {
        std::string script;
        std::int32_t exitCode;
    };
    const std::vector<Case> cases = {
        {"printf done", 0},         {"exit 3", 3}, {"exit 255", 255}, {"kill -USR1 $$", SIGUSR1},
        {"kill -KILL $$", SIGKILL},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.script);
        ZembProcessResult result = sh(test.script);
        EXPECT_EQ(result.exitCode, test.exitCode);
    }
    // printf adds no newline, so this also shows that the capture adds none.
    EXPECT_EQ(sh("printf done").stdout, "done");
}

TEST(ZembProcessRunner, LaunchFailuresAreThePlatformsErrors) {
    ZembTemporaryHome home;
    fs::path plain = home.path() / "plain";
    // Without any execute bit the file cannot be run, not even by root, although its first line
    // names an interpreter.
    writeFile(plain, "#!/bin/sh\n", 0644);
    struct Case {
        std::string name;
        fs::path executable;
        std::optional<fs::path> workingDirectory;
        std::errc expected;
    };
    // The missing working folder is paired with /bin/true, so that the "no such file" error comes
    // from the folder and not from the program.
    const std::vector<Case> cases = {
        {"missing program", home.path() / "no-such-tool", std::nullopt, std::errc::no_such_file_or_directory},
        {"not executable", plain, std::nullopt, std::errc::permission_denied},
        {"a folder", home.path(), std::nullopt, std::errc::permission_denied},
        {"missing working folder", "/bin/true", home.path() / "gone", std::errc::no_such_file_or_directory},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        try {
            ZembProcessRunner::run(test.executable, {}, test.workingDirectory);
            // Reached when run returns at all, for instance if a failed start were reported as an
            // exit code.
            ADD_FAILURE() << "launched";
        } catch (const ZembProcessError& error) {
            ADD_FAILURE() << "not the platform's error: " << error.description();
        } catch (const std::system_error& error) {
            // Comparing two error_code values compares their categories too.
            // make_error_code(std::errc) uses the generic category, so the same errno thrown under
            // system_category would not match.
            EXPECT_EQ(error.code(), std::make_error_code(test.expected)) << error.what();
        }
    }
}

TEST(ZembProcessRunner, ChildReadsEndOfInputAtOnce) {
    // Our own standard input is a pipe with data that stays open: a child that inherited
    // it would print the data and then wait.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Seven bytes fit in the pipe's buffer, so the write returns although nobody is reading yet.
    ASSERT_EQ(::write(fds[1], "leaked\n", 7), 7);
    // Descriptor 0 belongs to the whole process, so it is kept here and put back after the run,
    // before the checks.
    int savedInput = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    std::promise<void> finished;
    // This thread alone closes the write end: as soon as finished is set, or after 60 seconds if
    // run has not returned by then.
    std::thread watchdog([&, done = finished.get_future()] {
        done.wait_for(60s);
        ::close(fds[1]);
    });

    // Without arguments cat copies its standard input, so anything it could read there would show
    // up in stdout.
    ZembProcessResult result = ZembProcessRunner::run("/bin/cat");
    // Must come before the join, which would otherwise wait out the watchdog's 60 seconds.
    finished.set_value();
    watchdog.join();
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdout, "");
}

TEST(ZembProcessRunner, WorkingDirectoryAndEnvironmentOverlay) {
    ZembTemporaryHome home;
    ::setenv("ZEMB_RUNNER_KEPT", "kept", 1);
    ::setenv("ZEMB_RUNNER_SWAPPED", "old", 1);
    // Text after the last newline is dropped: "a\nb\n" gives a and b, with no empty third entry.
    auto linesOf = [](const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    };
    // Whole lines are compared, so a count of 1 also rules out a variable that is listed twice.
    auto count = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::count(lines.begin(), lines.end(), line);
    };

    auto inherited = linesOf(ZembProcessRunner::run("/usr/bin/env").stdout);
    EXPECT_EQ(count(inherited, "ZEMB_RUNNER_SWAPPED=old"), 1);
    EXPECT_EQ(count(inherited, "ZEMB_RUNNER_KEPT=kept"), 1);

    // One entry replaces an inherited variable and one is new. The value "a=b" holds an equals
    // sign, which is allowed because only the first one ends the name.
    std::map<std::string, std::string> overlay{{"ZEMB_RUNNER_SWAPPED", "new"}, {"ZEMB_RUNNER_ADDED", "a=b"}};
    auto overlaid = linesOf(ZembProcessRunner::run("/usr/bin/env", {}, home.path(), overlay).stdout);
    EXPECT_EQ(count(overlaid, "ZEMB_RUNNER_SWAPPED=new"), 1);
    EXPECT_EQ(count(overlaid, "ZEMB_RUNNER_SWAPPED=old"), 0);
    EXPECT_EQ(count(overlaid, "ZEMB_RUNNER_ADDED=a=b"), 1);
    EXPECT_EQ(count(overlaid, "ZEMB_RUNNER_KEPT=kept"), 1);
    // The replaced variable keeps the count the same and the added one raises it by one, so
    // nothing else was lost or gained.
    EXPECT_EQ(overlaid.size(), inherited.size() + 1);

    EXPECT_EQ(ZembProcessRunner::run("/bin/pwd", {}, home.path()).stdout, home.path().string() + "\n");
    // Written out, the entry would be A=B=c, which a program reads as variable A with value B=c. A
    // name with an equals sign is therefore refused.
    EXPECT_THROW(ZembProcessRunner::run("/usr/bin/env", {}, std::nullopt,
                                        std::map<std::string, std::string>{{"A=B", "c"}}),
                 std::invalid_argument);
    // The explicit length keeps the zero byte inside the string. Program arguments are C strings,
    // so the child would see just "a"; the call throws instead.
    EXPECT_THROW(ZembProcessRunner::run("/bin/echo", {std::string("a\0b", 3)}), std::invalid_argument);
    ::unsetenv("ZEMB_RUNNER_KEPT");
    ::unsetenv("ZEMB_RUNNER_SWAPPED");
}

TEST(ZembProcessRunner, LiveOutputComesFromBothStreamsOffTheCallingThread) {
    ZembTemporaryHome home;
    fs::path seen = home.path() / "seen";
    std::mutex lock;
    std::string received;
    bool offCallingThread = true;
    const auto caller = std::this_thread::get_id();
    // Called while run is still in progress, so the lock guards received and offCallingThread. The
    // flag is sticky: one call on the caller's thread turns it false for good.
    auto onOutput = [&](const std::string& text) {
        std::lock_guard guard(lock);
        received += text;
        offCallingThread = offCallingThread && std::this_thread::get_id() != caller;
        // The marker file is what releases the script, so it is written only after text from both
        // streams has arrived.
        if (received.find("out") != std::string::npos && received.find("err") != std::string::npos)
            writeFile(seen, "");
    };
    // The child waits (boundedly) until both chunks have been shown, so the test does
    // not depend on how fast the reader is.
    ZembProcessResult result =
        sh("printf out; printf err >&2; i=0; while [ ! -e \"$1\" ] && [ $i -lt 600 ]; do sleep 0.05; "
           "i=$((i+1)); done",
           {seen.string()}, false, nullptr, onOutput);
    EXPECT_EQ(result.stdout, "out");
    EXPECT_EQ(result.stderr, "err");
    std::lock_guard guard(lock);
    // The two streams are separate pipes with no order between them, so either may be shown first.
    EXPECT_TRUE(received == "outerr" || received == "errout") << received;
    EXPECT_TRUE(offCallingThread);
}

// The byte C3 opens a two-byte character and E2 82 are the first two bytes of a three-byte one;
// neither is ever completed.
TEST(ZembProcessRunner, ChunkCutInsideACharacterIsCapturedButNotShown) {
    std::atomic<int> calls = 0;
    ZembProcessResult result = sh("printf 'ok\\303'; printf '\\342\\202' >&2", {}, false, nullptr,
                                  [&](const std::string&) { ++calls; });
    // Even the complete "ok" is not shown, because it came in the same chunk as the cut character.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(result.stdout, "ok\xC3");
    EXPECT_EQ(result.stdoutString(), "ok\uFFFD");
    EXPECT_EQ(result.stderr, "\xE2\x82");
    // Only the first three bytes, the length of U+FFFD in UTF-8, are compared below. How many
    // replacement characters stand for the two stray bytes is left open.
    EXPECT_EQ(result.stderrString().find("ok"), std::string::npos);
    EXPECT_EQ(result.stderrString().substr(0, 3), "\uFFFD");
}

TEST(ZembProcessRunner, CancelledTokenStartsNothing) {
    ZembTemporaryHome home;
    fs::path marker = home.path() / "started";
    auto token = std::make_shared<ZembProcessCancellation>();
    EXPECT_FALSE(token->isCancelled());
    token->cancel();
    // A second cancel must be harmless and leave the token cancelled.
    token->cancel();
    EXPECT_TRUE(token->isCancelled());
    // The token is not used up by the run it stops: a second run with it is refused too.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_TRUE(isCancelledError([&] { sh("touch \"$1\"", {marker.string()}, false, token); }));
    EXPECT_FALSE(fs::exists(marker));
}

// A cancel signals the child at once, and a script's helper with it: each is gone before a
// watchdog dozens of times what its end takes on a loaded machine (bench/ProcessCancel: under
// 0.3 s at load 30), though either would outlast every bound here by far; a cancel that is
// only looked at now and then leaves it running past the watchdog. The run then ends as
// cancelled.
TEST(ZembProcessRunner, CancelEndsTheChildAndWhatItStartedPromptly) {
    constexpr auto watchdog = 10s;
    struct Case {
        std::string label;
        std::string script;  // prints the process id to watch, then waits
    };
    // exec keeps the shell's process id, so $$ names the sleep itself. In the second case $! names
    // a process that is not the runner's direct child.
    const std::vector<Case> cases = {
        {"the child", "echo $$; exec sleep 300"},
        // As tools written in shell do.
        {"the script's helper", "sleep 600 & echo $!; wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto token = std::make_shared<ZembProcessCancellation>();
        std::promise<pid_t> started;
        std::once_flag once;
        // Declared after started and once, which its thread uses by reference. If an ASSERT leaves
        // early, the future's destructor waits for the run before those two are destroyed.
        auto running = std::async(std::launch::async, [&] {
            return isCancelledError([&] {
                sh(c.script, {}, false, token, [&](const std::string& chunk) {
                    // Output may arrive in several calls, and setting a promise twice throws,
                    // hence call_once. atoi stops at the newline after the number.
                    std::call_once(once, [&] { started.set_value(static_cast<pid_t>(std::atoi(chunk.c_str()))); });
                });
            });
        });
        auto startedPID = started.get_future();
        ASSERT_EQ(startedPID.wait_for(60s), std::future_status::ready);
        const pid_t pid = startedPID.get();
        ASSERT_GT(pid, 0);
        // Watched through a pidfd: it tells when the process ends, and never names another.
        const int watch = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        // The reaper below signals and closes this descriptor, so it must be valid first.
        ASSERT_GE(watch, 0);
        // Whatever happens below, the process does not outlive the test.
        const std::unique_ptr<const int, void (*)(const int*)> reaper(&watch, [](const int* fd) {
            ::syscall(SYS_pidfd_send_signal, *fd, SIGKILL, nullptr, 0);
            ::close(*fd);
        });

        token->cancel();
        pollfd ended{watch, POLLIN, 0};
        // A pidfd becomes readable when its process ends, so 1 means it ended within the 10
        // seconds and 0 that time ran out.
        EXPECT_EQ(::poll(&ended, 1, std::chrono::milliseconds(watchdog).count()), 1) << "it outlived the cancel";
        ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
        EXPECT_TRUE(running.get());
    }
}

TEST(ZembProcessRunner, CancelAtAnyMomentAroundTheStartEndsTheChild) {
    // Cancels land before, during and after the spawn; one that found no running child
    // yet must still end it, or that run would take the full 30 seconds.
    for (int attempt = 0; attempt < 40; ++attempt) {
        // A cancelled token stays cancelled, so each attempt needs its own.
        auto token = std::make_shared<ZembProcessCancellation>();
        auto running = std::async(std::launch::async, [&] {
            return isCancelledError([&] {
                ZembProcessRunner::run("/bin/sleep", {"30"}, std::nullopt, std::nullopt, false, token);
            });
        });
        // Delays run from 0 to 1950 microseconds in steps of 50, to spread the cancels over the
        // start of the child.
        std::this_thread::sleep_for(std::chrono::microseconds(attempt * 50));
        token->cancel();
        ASSERT_EQ(running.wait_for(60s), std::future_status::ready) << "attempt " << attempt;
        EXPECT_TRUE(running.get());
    }
}

// The shell exits at once, but its background process inherits both output pipes. They reach end
// of file only when that process closes them too, so the run cannot take that as its sign to
// finish.
TEST(ZembProcessRunner, GrandchildHoldingThePipesDoesNotHoldTheRun) {
    struct Case {
        std::string name;
        std::string script;
    };
    const std::vector<Case> cases = {
        {"idle grandchild", "sleep 30 & echo $! >&2; echo done >&2"},
        {"grandchild that keeps writing", "timeout 30 yes & echo $! >&2; echo done >&2"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto running = std::async(std::launch::async, [&] { return sh(test.script); });
        ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
        ZembProcessResult result = running.get();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_LE(result.stdout.size(), ZembProcessRunner::tailLimit);
        // The script prints the grandchild's id first, so stderr looks like "1234\ndone\n" and
        // atoi reads the id from its start.
        EXPECT_NE(result.stderr.find("\ndone\n"), std::string::npos);
        pid_t grandchild = std::atoi(result.stderr.c_str());
        // atoi gives 0 when there is no number, and kill with 0 would signal the test's own
        // process group.
        ASSERT_GT(grandchild, 0) << result.stderr;
        ::kill(grandchild, SIGTERM);
    }
}

TEST(ZembProcessError, Descriptions) {
    struct Case {
        ZembProcessError error;
        std::string english;
        std::string turkish;
    };
    // For nonZeroExit, stderr with its outer whitespace removed is the message in both languages,
    // and the exit code is named only when nothing is left. Trimming covers Unicode spaces such as
    // U+00A0, U+2028 and U+3000, while spaces inside the text stay.
    const std::vector<Case> cases = {
        {ZembProcessError::binaryNotFound("wg"), "Required executable 'wg' was not found.",
         "Gerekli 'wg' aracı bulunamadı."},
        {ZembProcessError::cancelled(), "Operation cancelled.", "İşlem iptal edildi."},
        {ZembProcessError::nonZeroExit(2, " \n\t\r\n"), "Process exited with code 2.",
         "Process exited with code 2."},
        {ZembProcessError::nonZeroExit(-1, ""), "Process exited with code -1.",
         "Process exited with code -1."},
        {ZembProcessError::nonZeroExit(1, "\n  boom: bad input \n"), "boom: bad input", "boom: bad input"},
        {ZembProcessError::nonZeroExit(1, "\u00A0\u2028hata\u3000"), "hata", "hata"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.english);
        EXPECT_EQ(test.error.description(ZembLanguage::en), test.english);
        EXPECT_EQ(test.error.description(ZembLanguage::tr), test.turkish);
        EXPECT_EQ(test.error.description(), test.error.description(ZembLanguage::current()));
        // what() is English whatever the current language is, unlike description() without an
        // argument.
        EXPECT_STREQ(test.error.what(), test.english.c_str());
    }
    auto failure = ZembProcessError::nonZeroExit(7, "bad");
    EXPECT_EQ(failure.kind(), ZembProcessError::Kind::nonZeroExit);
    EXPECT_EQ(failure.code(), 7);
    EXPECT_EQ(failure.stderrText(), "bad");
    EXPECT_EQ(ZembProcessError::binaryNotFound("wg").name(), "wg");
}

}  // namespace ZembProcessRunnerTests
