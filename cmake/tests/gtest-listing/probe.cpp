// Cases of every outcome the listing script must tell apart; the check script names
// what ctest must report for each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

TEST(Probe, Passes) {}

TEST(Probe, Skips) {
    GTEST_SKIP() << "nothing to run here";
}

TEST(Probe, Fails) {
    ADD_FAILURE() << "fails on purpose";
}

// A failure stays a failure when the case skips afterwards.
TEST(Probe, FailsThenSkips) {
    ADD_FAILURE() << "fails on purpose";
    GTEST_SKIP() << "and then skips";
}

// The end of a child run that skipped, as a case quotes or logs it: only the program's
// own closing summary says whether the case skipped.
constexpr const char* childSkipSummary =
    "[==========] 1 test from 1 test suite ran. (0 ms total)\n"
    "[  PASSED  ] 0 tests.\n"
    "[  SKIPPED ] 1 test, listed below:\n"
    "[  SKIPPED ] Probe.ChildSkips\n";

TEST(Probe, FailsQuotingAChildsSkip) {
    ADD_FAILURE() << "the child ended 1:\n" << childSkipSummary;
}

TEST(Probe, FailsAfterLoggingAChildsSkip) {
    std::cout << childSkipSummary << std::flush;
    ADD_FAILURE() << "fails on purpose";
}

TEST(Probe, PassesAfterLoggingAChildsSkip) {
    std::cout << childSkipSummary << std::flush;
}

// A skip that the program's end then fails, as a leak report or a check at exit does.
TEST(Probe, SkipsThenExitFails) {
    std::atexit([] { std::_Exit(1); });
    GTEST_SKIP() << "and the program then exits 1";
}

// The exit status ctest takes for a skip, from the program itself: a failure.
TEST(Probe, Exits77) {
    std::exit(77);
}

// A helper another case would run as its child: never a test of its own.
TEST(Probe, DISABLED_Child) {
    ADD_FAILURE() << "a child helper ran on its own";
}

class ProbeParam : public ::testing::TestWithParam<int> {};

TEST_P(ProbeParam, Case) {
    EXPECT_EQ(GetParam(), 1) << "a disabled instance ran";
}

INSTANTIATE_TEST_SUITE_P(Values, ProbeParam, ::testing::Values(1, 2), [](const auto& info) {
    return info.param == 1 ? std::string("Enabled") : std::string("DISABLED_Off");
});

// Named as suites the tree runs whole, as one test each: skipped only when every case of
// it skipped, failed when one skipped and another failed.
TEST(ResolverActions, Skips) {
    GTEST_SKIP() << "nothing to run here";
}

TEST(ResolverActions, Fails) {
    ADD_FAILURE() << "fails on purpose";
}

TEST(ZembKeychainStoreTest, Skips) {
    GTEST_SKIP() << "nothing to run here";
}

TEST(ZembKeychainStoreTest, SkipsToo) {
    GTEST_SKIP() << "nothing to run here";
}
