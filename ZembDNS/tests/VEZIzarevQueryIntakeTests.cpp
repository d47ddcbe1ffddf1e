/*
 * Feeds numbered log entries into an intake and checks that none is lost on the way to a take. One
 * test adds a burst larger than the intake holds whole, the other adds from four threads while the
 * main thread takes. A batch has two parts, the older queries in counted and the newest in
 * entries, so both tests add up the two sizes. The number in each domain makes order and gaps
 * checkable.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ZembDNS/ViewModel/VEZIzarevQueryIntake.hpp"

namespace {

DNSQueryLogEntry entry(int number) {
    DNSQueryLogEntry logged;
    logged.domain = "q" + std::to_string(number) + ".lan";
    logged.action = number % 2 ? DNSQueryAction::blocked : DNSQueryAction::cached;
    return logged;
}

}  // namespace

TEST(VEZIzarevQueryIntake, OneTakePerBurstAndAMainThreadFallingBehindLosesNoCount) {
    VEZIzarevQueryIntake intake;
    // Three times the limit plus 7: the burst overruns the held entries several times and does not
    // end on a multiple of the limit.
    const int total = 3 * static_cast<int>(VEZIzarevQueryIntake::maxHeldEntries) + 7;
    int schedules = 0;
    for (int number = 1; number <= total; ++number)
        schedules += intake.add(entry(number)) ? 1 : 0;
    EXPECT_EQ(schedules, 1) << "the whole burst waits for one take";

    VEZIzarevQueryIntake::Batch batch = intake.take();
    EXPECT_EQ(batch.counted.size() + batch.entries.size(), static_cast<std::size_t>(total));
    EXPECT_LE(batch.entries.size(), VEZIzarevQueryIntake::maxHeldEntries);
    EXPECT_GE(batch.entries.size(), 500u) << "at least the newest the log can show stay whole";
    EXPECT_EQ(batch.entries.back().domain, "q" + std::to_string(total) + ".lan");
    EXPECT_EQ(batch.counted.front().domain, "q1.lan");
    // Number 1 is odd, so entry() made it blocked: the action survives in the counted part.
    EXPECT_EQ(batch.counted.front().action, DNSQueryAction::blocked);
    // Oldest first, without gaps, across both parts.
    EXPECT_EQ(batch.entries.front().domain, "q" + std::to_string(batch.counted.size() + 1) + ".lan");

    EXPECT_TRUE(intake.add(entry(1))) << "after a take the next entry schedules again";
    intake.detach();
    EXPECT_FALSE(intake.add(entry(2)));
    EXPECT_TRUE(intake.take().empty());
}

TEST(VEZIzarevQueryIntake, EntriesFromManyThreadsAllArrive) {
    VEZIzarevQueryIntake intake;
    constexpr int perThread = 5000;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&intake, thread] {
            for (int number = 0; number < perThread; ++number)
                intake.add(entry(thread * perThread + number));
        });
    }
    std::size_t arrived = 0;
    auto takeAll = [&] {
        const auto batch = intake.take();
        arrived += batch.counted.size() + batch.entries.size();
    };
    for (auto& thread : threads) {
        takeAll();
        thread.join();
    }
    // Runs after the last join, so it collects whatever was added since the earlier takes.
    takeAll();
    EXPECT_EQ(arrived, 4u * perThread);
}
