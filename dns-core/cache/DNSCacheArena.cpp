/*
 * Serves each request from the free list or the uncarved tail of a slab of the fitting block size,
 * and finds a freed block's slab by clearing the low 16 bits of its address. A slab sits in its
 * class's available_ list while it can serve a block, leaves it when full and returns with the
 * next free. One mutex guards the lists, the slab heads and the byte count; mapSlab(), unmapSlab()
 * and unlink() run with it held. Requests above 4096 bytes bypass the slabs, so a block must be
 * freed with the size it was requested with.
 */
#include "dns-core/cache/DNSCacheArena.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#if defined(ZEMB_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define ZEMB_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define ZEMB_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define ZEMB_POISON(address, size) ((void)(address), (void)(size))
#define ZEMB_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

// The head of each slab, at its start; blocks follow from `firstBlock`.
struct DNSCacheArena::Slab {
    Slab* previous = nullptr;
    Slab* next = nullptr;
    // Linked through the first bytes of the freed blocks themselves, the last one freed in front.
    FreeBlock* freeBlocks = nullptr;
    std::uint32_t used = 0;
    std::uint32_t carved = 0;  // blocks handed out at least once; the rest were never touched
    std::uint32_t capacity = 0;
    std::uint16_t sizeClass = 0;
    bool listed = false;  // in available_: it has a free or uncarved block
};

namespace {

// A multiple of 16, as is every block size, which keeps each block 16-byte aligned.
constexpr std::size_t firstBlock = 64;
static_assert(sizeof(void*) * 8 <= firstBlock);

std::size_t pageRounded(std::size_t bytes) {
    constexpr std::size_t page = 4096;
    return (bytes + page - 1) & ~(page - 1);
}

void* mapped(std::size_t bytes) {
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not a null pointer.
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    return memory;
}

}  // namespace

DNSCacheArena& DNSCacheArena::shared() {
    static DNSCacheArena* const arena = new DNSCacheArena;
    return *arena;
}

std::size_t DNSCacheArena::mappedBytes() const {
    std::lock_guard lock(mutex_);
    return mappedBytes_;
}

// Rounds up to a class for 1 to 4096 bytes: 300 gives 16 + 75 / 32 - 1 = 17, and blockSize(17) is
// 256 + 2 * 32 = 320. 4096 gives 43, the last class.
std::size_t DNSCacheArena::classOf(std::size_t bytes) {
    if (bytes <= 256)
        return (bytes + 15) / 16 - 1;
    if (bytes <= 512)
        return 16 + (bytes - 256 + 31) / 32 - 1;
    if (bytes <= 1024)
        return 24 + (bytes - 512 + 63) / 64 - 1;
    return 32 + (bytes - 1024 + 255) / 256 - 1;
}

std::size_t DNSCacheArena::blockSize(std::size_t sizeClass) {
    if (sizeClass < 16)
        return (sizeClass + 1) * 16;
    if (sizeClass < 24)
        return 256 + (sizeClass - 15) * 32;
    if (sizeClass < 32)
        return 512 + (sizeClass - 23) * 64;
    return 1024 + (sizeClass - 31) * 256;
}

DNSCacheArena::Slab* DNSCacheArena::mapSlab(std::size_t sizeClass) {
    // Twice the size, then trimmed to an aligned slab, so a block finds its slab by masking.
    auto* raw = static_cast<std::byte*>(mapped(2 * slabSize));
    const auto address = reinterpret_cast<std::uintptr_t>(raw);
    // From 0x13000 this gives 0x20000: 0xD000 bytes go at the head and 0x3000 at the tail.
    const std::uintptr_t aligned = (address + slabSize - 1) & ~(std::uintptr_t(slabSize) - 1);
    if (const std::size_t head = aligned - address; head != 0)
        ::munmap(raw, head);
    if (const std::size_t tail = address + 2 * slabSize - (aligned + slabSize); tail != 0)
        ::munmap(reinterpret_cast<void*>(aligned + slabSize), tail);

    auto* slab = new (reinterpret_cast<void*>(aligned)) Slab;
    slab->sizeClass = static_cast<std::uint16_t>(sizeClass);
    slab->capacity = static_cast<std::uint32_t>((slabSize - firstBlock) / blockSize(sizeClass));
    ZEMB_POISON(reinterpret_cast<std::byte*>(slab) + firstBlock, slabSize - firstBlock);
    mappedBytes_ += slabSize;
    return slab;
}

void DNSCacheArena::unmapSlab(Slab* slab) {
    // Lifts the poison before the range goes back, so that a later mapping at this address does
    // not start out poisoned.
    ZEMB_UNPOISON(slab, slabSize);
    ::munmap(slab, slabSize);
    mappedBytes_ -= slabSize;
}

void DNSCacheArena::unlink(Slab* slab) {
    if (slab->previous)
        slab->previous->next = slab->next;
    else
        available_[slab->sizeClass] = slab->next;
    if (slab->next)
        slab->next->previous = slab->previous;
    slab->previous = slab->next = nullptr;
    slab->listed = false;
}

void* DNSCacheArena::do_allocate(std::size_t bytes, std::size_t requestedAlignment) {
    if (requestedAlignment > alignment)
        throw std::bad_alloc();
    if (bytes > largestBlock) {
        void* memory = mapped(pageRounded(bytes));
        std::lock_guard lock(mutex_);
        mappedBytes_ += pageRounded(bytes);
        return memory;
    }
    // Zero bytes would wrap classOf() below class 0, so they take the smallest block.
    const std::size_t sizeClass = classOf(bytes == 0 ? 1 : bytes);
    const std::size_t size = blockSize(sizeClass);
    std::lock_guard lock(mutex_);
    Slab* slab = available_[sizeClass];
    if (!slab) {
        // A failed mapping throws here, before any list has changed.
        slab = mapSlab(sizeClass);
        slab->listed = true;
        available_[sizeClass] = slab;
    }
    std::byte* block;
    if (FreeBlock* free = slab->freeBlocks) {
        slab->freeBlocks = free->next;
        block = reinterpret_cast<std::byte*>(free);
    } else {
        // Carves only when no freed block is left, so pages not needed yet stay untouched.
        block = reinterpret_cast<std::byte*>(slab) + firstBlock + std::size_t(slab->carved) * size;
        ++slab->carved;
    }
    ++slab->used;
    // A full slab leaves the list, so the head of a list can serve the next request without a
    // search.
    if (!slab->freeBlocks && slab->carved == slab->capacity)
        unlink(slab);
    ZEMB_UNPOISON(block, size);
    return block;
}

void DNSCacheArena::do_deallocate(void* pointer, std::size_t bytes, std::size_t) {
    if (bytes > largestBlock) {
        ::munmap(pointer, pageRounded(bytes));
        std::lock_guard lock(mutex_);
        mappedBytes_ -= pageRounded(bytes);
        return;
    }
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(pointer) & ~(std::uintptr_t(slabSize) - 1));
    std::lock_guard lock(mutex_);
    // The link stays readable; the rest of a free block is poisoned for the sanitizer.
    ZEMB_POISON(pointer, blockSize(slab->sizeClass));
    ZEMB_UNPOISON(pointer, sizeof(FreeBlock));
    auto* free = static_cast<FreeBlock*>(pointer);
    free->next = slab->freeBlocks;
    slab->freeBlocks = free;
    --slab->used;
    // An unlisted slab was full until this free; it goes to the front of its class again.
    if (!slab->listed) {
        slab->next = available_[slab->sizeClass];
        if (slab->next)
            slab->next->previous = slab;
        available_[slab->sizeClass] = slab;
        slab->listed = true;
    }
    // Unmaps an empty slab only if its class lists another one; the sole listed slab stays for the
    // next store.
    if (slab->used == 0 && (available_[slab->sizeClass] != slab || slab->next)) {
        unlink(slab);
        unmapSlab(slab);
    }
}

// Blocks return to the lists and byte count of the arena they came from, so only the same object
// is equal.
bool DNSCacheArena::do_is_equal(const std::pmr::memory_resource& other) const noexcept {
    return this == &other;
}
