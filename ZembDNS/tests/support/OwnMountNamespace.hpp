#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"

// A test that mounts (a read-only folder, a small full file system) runs in a mount
// namespace of its own, so nothing it mounts is seen outside it: the test program runs
// the test again, alone, under unshare (as root a mount namespace, otherwise a user
// namespace that maps this user to root), and that run does the test.

inline bool inOwnMountNamespace() {
    return std::getenv("ZEMB_OWN_MOUNT_NAMESPACE") != nullptr;
}

// The output of the run in a namespace of its own as this test quotes it: every line
// indented, so that its GoogleTest lines (its closing summary above all) never read as
// this program's own.
inline std::string quotedOwnNamespaceRun(const std::string& output) {
    std::string quoted = "the run in its own mount namespace printed:\n";
    for (std::size_t start = 0; start < output.size();) {
        const std::size_t end = output.find('\n', start);
        const std::size_t next = end == std::string::npos ? output.size() : end + 1;
        quoted += "    | ";
        quoted.append(output, start, next - start);
        start = next;
    }
    if (quoted.back() != '\n')
        quoted += '\n';
    return quoted;
}

// Runs the test in progress again in a namespace of its own and reports its result as
// this test's; skipped, with the reason, where the system makes none.
inline void rerunInOwnMountNamespace() {
    const std::vector<std::string> unshare =
        ::geteuid() == 0 ? std::vector<std::string>{"unshare", "-m"} : std::vector<std::string>{"unshare", "-r", "-m"};
    std::vector<std::string> probe = unshare;
    probe.push_back("true");
    if (!zembTestHasProgram("unshare") || zembTestRun(probe).exitCode != 0)
        GTEST_SKIP() << "this machine makes no mount namespace for the test";
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> argv = unshare;
    argv.insert(argv.end(), {"env", "ZEMB_OWN_MOUNT_NAMESPACE=1", std::filesystem::read_symlink("/proc/self/exe").string(),
                             std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
    const ZembTestRunResult run = zembTestRun(argv);
    if (run.exitCode == 0 && run.output.find("[  SKIPPED ]") != std::string::npos)
        GTEST_SKIP() << quotedOwnNamespaceRun(run.output);
    EXPECT_EQ(run.exitCode, 0) << quotedOwnNamespaceRun(run.output);
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << quotedOwnNamespaceRun(run.output);
}
