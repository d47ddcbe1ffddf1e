/*
 * Keeps the records and the slot table in step. Insertion looks the name up, grows the table if
 * needed, appends the record and only then places its slot. Growth rebuilds the slots from the
 * records alone, so each slot can be recomputed from the buffer. The low bits of a hash choose
 * where probing starts and its high half becomes the slot's tag.
 */
#include "dns-core/rules/DomainNameSet.hpp"

#include <limits>
#include <stdexcept>

namespace {

constexpr std::uint64_t hashSeed = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t multiplierA = 0xA0761D6478BD642Full;
constexpr std::uint64_t multiplierB = 0xE7037ED1A0B428DBull;

// Multiplies to 128 bits and folds the halves: cheap and mixes every input bit.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// The length must be at most 8; bytes not filled stay zero.
inline std::uint64_t load(const char* data, std::size_t length) {
    std::uint64_t word = 0;
    std::memcpy(&word, data, length);
    return word;
}

}  // namespace

DomainNameSet::DomainNameSet(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        insert(name);
}

std::uint64_t DomainNameSet::hash(std::string_view name) {
    const char* data = name.data();
    std::size_t remaining = name.size();
    // The length is part of the state because load() pads a short tail with zeros: without it "a"
    // and "a" followed by a zero byte would hash alike.
    std::uint64_t state = hashSeed ^ fold(remaining, multiplierB);
    // Stops with 1 to 16 bytes left for the tail: a 40-byte name takes two rounds and leaves 8.
    while (remaining > 16) {
        state = fold(load(data, 8) ^ multiplierA, load(data + 8, 8) ^ state);
        data += 16;
        remaining -= 16;
    }
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    if (remaining > 8) {
        first = load(data, 8);
        second = load(data + 8, remaining - 8);
    } else {
        first = load(data, remaining);
    }
    return fold(fold(first ^ multiplierA, second ^ state) ^ multiplierB, state);
}

bool DomainNameSet::insertHashed(std::string_view name, std::uint64_t nameHash, std::uint8_t value) {
    // The record keeps the length in one byte.
    if (name.size() > maximumNameLength)
        throw std::length_error("DomainNameSet holds names of at most 255 bytes");
    if (findValue(name, nameHash) != nullptr)
        return false;
    // A slot holds the offset plus one in 32 bits, so the buffer must stay below that range.
    if (records_.size() + recordHeader + name.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("DomainNameSet holds at most 4 GiB of names");
    // With 16 slots the 12th name still fits (48 against 48) and the 13th doubles the table. This
    // must precede the append, or rehash() would place the new record and place() would add it
    // again.
    if ((size_ + 1) * 4 > slots_.size() * 3)
        grow();
    auto record = static_cast<std::uint32_t>(records_.size());
    records_ += static_cast<char>(name.size());
    records_ += static_cast<char>(value);
    records_.append(name);
    ++size_;
    place(record + 1, nameHash);
    return true;
}

// Compares no names: the caller has ruled out a duplicate and left a free slot, without which the
// probe would never end.
void DomainNameSet::place(std::uint32_t record, std::uint64_t nameHash) {
    std::size_t mask = slots_.size() - 1;
    std::size_t position = nameHash & mask;
    while (slots_[position].record != 0)
        position = (position + 1) & mask;
    slots_[position] = Slot{record, static_cast<std::uint32_t>(nameHash >> 32)};
}

void DomainNameSet::reserve(std::size_t names, std::size_t characters) {
    records_.reserve(characters + names * recordHeader);
    std::size_t slotCount = 16;
    // For 1000 names 1024 slots are too few (3072 < 4000), so it takes 2048.
    while (slotCount * 3 < names * 4)
        slotCount *= 2;
    if (slotCount > slots_.size())
        rehash(slotCount);
}

void DomainNameSet::grow() {
    rehash(slots_.empty() ? 16 : slots_.size() * 2);
}

void DomainNameSet::rehash(std::size_t slotCount) {
    // Frees the old slots first, so both tables never occupy memory together.
    std::vector<Slot>().swap(slots_);
    slots_.assign(slotCount, Slot{});
    // The tag alone does not give a name's position, so every name is hashed again. In
    // batches: the slots of a batch are prefetched together, so their cache misses
    // overlap instead of following each other.
    constexpr std::size_t batchSize = 16;
    std::uint32_t records[batchSize];
    std::uint64_t hashes[batchSize];
    std::size_t offset = 0;
    while (offset < records_.size()) {
        std::size_t count = 0;
        for (; count < batchSize && offset < records_.size(); ++count) {
            std::string_view name = nameAt(records_.data() + offset);
            records[count] = static_cast<std::uint32_t>(offset + 1);
            hashes[count] = hash(name);
            __builtin_prefetch(&slots_[hashes[count] & (slots_.size() - 1)], 1);
            offset += recordHeader + name.size();
        }
        for (std::size_t i = 0; i < count; ++i)
            place(records[i], hashes[i]);
    }
}

bool operator==(const DomainNameSet& lhs, const DomainNameSet& rhs) {
    // Names are unique within a set, so with equal sizes one direction of containment is enough.
    if (lhs.size() != rhs.size())
        return false;
    for (std::string_view name : lhs) {
        if (!rhs.contains(name))
            return false;
    }
    return true;
}
