#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ZembKit/core/Support/ZembSnapshot.hpp"

namespace {

struct Pair {
    int first = 0;
    int second = 0;
};

std::shared_ptr<const Pair> pair(int value) {
    return std::make_shared<const Pair>(Pair{value, value});
}

TEST(ZembSnapshot, EachSnapshotReadsItsOwnLatestValue) {
    // Two snapshots of one type share a thread's copy: reading them in turn, and one made
    // where another was freed, must never hand out the other's value.
    ZembSnapshot<Pair> a(pair(1));
    ZembSnapshot<Pair> b(pair(2));
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(a.read().first, 1);
        EXPECT_EQ(b.read().first, 2);
    }
    b.publish(pair(3));
    EXPECT_EQ(a.read().first, 1);
    EXPECT_EQ(b.read().first, 3);
    EXPECT_EQ(b.load()->first, 3);
    for (int i = 0; i < 3; ++i) {
        auto replaced = std::make_unique<ZembSnapshot<Pair>>(pair(10 + i));
        EXPECT_EQ(replaced->read().first, 10 + i);
    }

    // A value published on another thread is what this thread reads next.
    std::thread([&] { a.publish(pair(4)); }).join();
    EXPECT_EQ(a.read().first, 4);
}

TEST(ZembSnapshot, ReadersSeeWholeValuesInPublicationOrder) {
    constexpr int last = 2000;
    ZembSnapshot<Pair> snapshot(pair(0));
    std::atomic<int> torn{0};
    std::atomic<int> backwards{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            int seen = 0;
            while (seen < last) {
                const Pair& value = snapshot.read();
                torn += value.first != value.second;
                backwards += value.first < seen;
                seen = value.first;
            }
        });
    }
    for (int i = 1; i <= last; ++i)
        snapshot.publish(pair(i));
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
}

}  // namespace
