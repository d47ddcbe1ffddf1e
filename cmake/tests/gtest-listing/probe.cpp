// Cases of every outcome the listing script must tell apart; the check script names
// what ctest must report for each.
#include <gtest/gtest.h>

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
