/*
 * Stores distinct names in one character buffer and finds them through a linear-probing table.
 * insert() hashes a name, looks for it, grows the table if needed, appends the characters and
 * their end offset, and lets place() fill a slot. The low bits of the hash choose the starting
 * slot and the high half is the tag that find() compares before it reads a name. Names are not
 * removed, so an empty slot proves that a probed name is absent.
 */
#include "dns-core/DomainNameSet.hpp"

#include <cstring>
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

// Takes at most 8 bytes; shorter input leaves the remaining bytes of the word zero.
inline std::uint64_t load(const char* data, std::size_t length) {
    std::uint64_t word = 0;
    std::memcpy(&word, data, length);
    return word;
}

inline std::uint32_t tagOf(std::uint64_t nameHash) {
    return static_cast<std::uint32_t>(nameHash >> 32);
}

}  // namespace

DomainNameSet::DomainNameSet(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        insert(name);
}

std::uint64_t DomainNameSet::hash(std::string_view name) {
    const char* data = name.data();
    std::size_t remaining = name.size();
    std::uint64_t state = hashSeed ^ fold(remaining, multiplierB);
    while (remaining >= 16) {
        state = fold(load(data, 8) ^ multiplierA, load(data + 8, 8) ^ state);
        data += 16;
        remaining -= 16;
    }
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    // Up to 15 bytes are left. A 20-byte name takes one round of 16 and loads its last 4 into
    // first; with 9 or more left, second takes those beyond 8. The length is mixed in as well, so
    // zero padding does not make names of different lengths look alike.
    if (remaining > 8) {
        first = load(data, 8);
        second = load(data + 8, remaining - 8);
    } else {
        first = load(data, remaining);
    }
    return fold(fold(first ^ multiplierA, second ^ state) ^ multiplierB, state ^ name.size());
}

// The index must be below size(). With "a.com" and "b.org" ends_ is 5, 10, so at(1) is the 5
// characters from offset 5. The view points into characters_, which a later insert() may
// reallocate.
std::string_view DomainNameSet::at(std::size_t index) const {
    std::uint32_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(characters_).substr(start, ends_[index] - start);
}

std::optional<std::size_t> DomainNameSet::find(std::string_view name, std::uint64_t nameHash) const {
    if (slots_.empty())
        return std::nullopt;
    std::size_t mask = slots_.size() - 1;
    std::uint32_t tag = tagOf(nameHash);
    // Ends because insert() keeps at least a quarter of the slots empty.
    for (std::size_t position = nameHash & mask;; position = (position + 1) & mask) {
        const Slot& slot = slots_[position];
        if (slot.entry == 0)
            return std::nullopt;
        if (slot.tag == tag && at(slot.entry - 1) == name)
            return slot.entry - 1;
    }
}

void DomainNameSet::prefetch(std::uint64_t nameHash) const {
    if (!slots_.empty())
        __builtin_prefetch(&slots_[nameHash & (slots_.size() - 1)]);
}

bool DomainNameSet::insert(std::string_view name) {
    std::uint64_t nameHash = hash(name);
    if (find(name, nameHash))
        return false;
    // End offsets and slot entries are 32-bit, and an entry is the position plus one.
    if (characters_.size() + name.size() > std::numeric_limits<std::uint32_t>::max() ||
        ends_.size() + 1 >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("DomainNameSet holds at most 4 GiB of names");
    // Growth comes before the append, so place() has a free slot. With 16 slots the 12th name
    // still fits (48 > 48 is false) and the 13th doubles the table; an empty table starts at 16.
    if ((ends_.size() + 1) * 4 > slots_.size() * 3)
        grow();
    characters_.append(name);
    ends_.push_back(static_cast<std::uint32_t>(characters_.size()));
    place(static_cast<std::uint32_t>(ends_.size()), nameHash);
    return true;
}

void DomainNameSet::place(std::uint32_t entry, std::uint64_t nameHash) {
    std::size_t mask = slots_.size() - 1;
    std::size_t position = nameHash & mask;
    while (slots_[position].entry != 0)
        position = (position + 1) & mask;
    slots_[position] = Slot{entry, tagOf(nameHash)};
}

void DomainNameSet::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    // Rehashing needs each name's full hash again; the tag alone does not give the position.
    for (const Slot& slot : old) {
        if (slot.entry != 0)
            place(slot.entry, hash(at(slot.entry - 1)));
    }
}

bool operator==(const DomainNameSet& lhs, const DomainNameSet& rhs) {
    if (lhs.size() != rhs.size())
        return false;
    // Neither set holds duplicates, so equal sizes and one-way containment are enough.
    for (std::string_view name : lhs) {
        if (!rhs.contains(name))
            return false;
    }
    return true;
}
