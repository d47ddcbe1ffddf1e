#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "dns-core/cache/DNSCacheArena.hpp"

namespace {

struct Block {
    void* pointer;
    std::size_t size;
    std::uint8_t fill;
};

std::uint8_t fillFor(std::size_t index) {
    return static_cast<std::uint8_t>(index * 37 + 11);
}

bool holds(const Block& block) {
    const auto* bytes = static_cast<const std::uint8_t*>(block.pointer);
    for (std::size_t i = 0; i < block.size; ++i)
        if (bytes[i] != block.fill)
            return false;
    return true;
}

}  // namespace

// Every size class and both sides of each class edge, many blocks of each, written in
// full: no block overlaps another, each is 16-byte aligned, and once all are free the
// arena keeps at most one empty slab per size it served.
TEST(DNSCacheArena, BlocksOfEverySizeAreDistinctAlignedAndGoBack) {
    DNSCacheArena& arena = DNSCacheArena::shared();
    const std::size_t before = arena.mappedBytes();
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 100, 255, 256, 257, 300, 512, 513, 1000, 1024, 1025,
                                 2000, 4095, 4096, 4097, 65536, 70000};
    std::vector<Block> blocks;
    for (int round = 0; round < 600; ++round) {
        for (std::size_t size : sizes) {
            if (size > 4096 && round % 100 != 0)
                continue;  // the mapped-alone path needs few
            const std::size_t index = blocks.size();
            void* pointer = arena.allocate(size, 16);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(pointer) % 16, 0u) << size;
            std::memset(pointer, fillFor(index), size);
            blocks.push_back({pointer, size, fillFor(index)});
        }
    }
    EXPECT_GT(arena.mappedBytes(), before);
    for (const Block& block : blocks)
        ASSERT_TRUE(holds(block)) << block.size;

    // Free every other block, take the space again, then free everything.
    std::vector<Block> kept;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i % 2 == 0)
            arena.deallocate(blocks[i].pointer, blocks[i].size, 16);
        else
            kept.push_back(blocks[i]);
    }
    for (std::size_t i = 0; i < blocks.size() / 2; ++i) {
        const std::size_t size = sizes[i % std::size(sizes)];
        void* pointer = arena.allocate(size, 16);
        std::memset(pointer, 0xEE, size);
        kept.push_back({pointer, size, 0xEE});
    }
    for (const Block& block : kept) {
        ASSERT_TRUE(holds(block)) << block.size;
        arena.deallocate(block.pointer, block.size, 16);
    }
    // 15 sizes of at most 4 KB fall into 14 classes; one 64 KB slab of each may stay.
    EXPECT_LE(arena.mappedBytes(), before + 14 * 64 * 1024);
}

TEST(DNSCacheArena, ServesManyThreadsAtOnce) {
    DNSCacheArena& arena = DNSCacheArena::shared();
    const std::size_t before = arena.mappedBytes();
    std::vector<std::thread> threads;
    std::atomic<int> damaged{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&arena, &damaged, t] {
            std::vector<Block> mine;
            for (int i = 0; i < 20000; ++i) {
                const std::size_t size = 48 + (i * 7 + t) % 400;
                void* pointer = arena.allocate(size, 16);
                const auto fill = static_cast<std::uint8_t>(t * 50 + i);
                std::memset(pointer, fill, size);
                mine.push_back({pointer, size, fill});
                if (i % 3 == 2) {  // let some go while others are still held
                    const Block old = mine[mine.size() - 2];
                    damaged += holds(old) ? 0 : 1;
                    arena.deallocate(old.pointer, old.size, 16);
                    mine.erase(mine.end() - 2);
                }
            }
            for (const Block& block : mine) {
                damaged += holds(block) ? 0 : 1;
                arena.deallocate(block.pointer, block.size, 16);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_LE(arena.mappedBytes(), before + 44 * 64 * 1024);
}

TEST(DNSCacheArena, RefusesAlignmentItCannotGive) {
    EXPECT_THROW(static_cast<void>(DNSCacheArena::shared().allocate(64, 64)), std::bad_alloc);
}
