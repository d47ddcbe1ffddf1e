#pragma once

#include <array>
#include <cstddef>
#include <memory_resource>
#include <mutex>

// Memory for what the cache keeps, in pages of its own. Cached answers outlive the
// queries that brought them: taken from the general heap, they would lie scattered over
// the pages a burst of queries used, and none of those pages could go back to the system
// after the burst. Here they sit together in 64 KB slabs of one block size each (blocks
// of up to 4 KB; larger ones are mapped alone), and a slab whose blocks are all free is
// returned, but for one kept per size so that a steady store and evict cycle does not
// map and unmap.
//
// Safe to use from any thread. Blocks are 16-byte aligned.
class DNSCacheArena final : public std::pmr::memory_resource {
public:
    // The process's one arena. Never destroyed: threads' tables may hold entries until
    // the threads end, after static destruction has begun.
    static DNSCacheArena& shared();

    // Bytes mapped from the system now.
    std::size_t mappedBytes() const;

    DNSCacheArena(const DNSCacheArena&) = delete;
    DNSCacheArena& operator=(const DNSCacheArena&) = delete;

private:
    struct Slab;
    struct FreeBlock {
        FreeBlock* next;
    };
    static constexpr std::size_t slabSize = 64 * 1024;
    static constexpr std::size_t largestBlock = 4096;
    static constexpr std::size_t alignment = 16;
    // 16-byte steps to 256, then 32 to 512, 64 to 1024 and 256 to 4096.
    static constexpr std::size_t classCount = 16 + 8 + 8 + 12;

    DNSCacheArena() = default;
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* pointer, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override;

    static std::size_t classOf(std::size_t bytes);
    static std::size_t blockSize(std::size_t sizeClass);
    Slab* mapSlab(std::size_t sizeClass);
    void unmapSlab(Slab* slab);
    void unlink(Slab* slab);

    mutable std::mutex mutex_;
    std::array<Slab*, classCount> available_{};  // slabs with a free block, per class
    std::size_t mappedBytes_ = 0;
};
