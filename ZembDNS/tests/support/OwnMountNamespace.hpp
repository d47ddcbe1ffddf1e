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
        GTEST_SKIP() << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}
