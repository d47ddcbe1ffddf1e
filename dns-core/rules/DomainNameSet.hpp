#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A set of names kept compactly: each name as one record [length][value][characters]
// back to back in one buffer, plus an open-addressing table of 8-byte slots that point
// at the records. Subscribed lists hold a million names and more; a node-based set of
// std::string would cost about three times the memory. Names keep their insertion
// order, which is also the order of iteration. Names are at most 255 bytes long.
//
// Each name carries one byte of value for the owner's use (kinds of rule, a category);
// equality ignores it. Lookups take a precomputed hash(), so that a caller asking
// several sets about the same name hashes it once, and prefetch() lets it start the
// memory loads of several lookups before waiting on the first.
class DomainNameSet {
public:
    static constexpr std::size_t maximumNameLength = 255;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const { return nameAt(records_ + offset_); }
        const_iterator& operator++() {
            offset_ += recordHeader + static_cast<unsigned char>(records_[offset_]);
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const const_iterator& lhs, const const_iterator& rhs) {
            return lhs.offset_ == rhs.offset_;
        }

    private:
        friend class DomainNameSet;
        const_iterator(const char* records, std::size_t offset) : records_(records), offset_(offset) {}
        const char* records_ = nullptr;
        std::size_t offset_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;

    DomainNameSet() = default;
    DomainNameSet(std::initializer_list<std::string_view> names);

    // Returns whether the name was new; a name already present keeps its value. Throws
    // std::length_error for a name longer than 255 bytes or past 4 GiB of records.
    bool insert(std::string_view name, std::uint8_t value = 0) {
        return insertHashed(name, hash(name), value);
    }
    // insert() with the name's hash() already computed, as a caller that prefetched the
    // slots of a batch of names has it.
    bool insertHashed(std::string_view name, std::uint64_t nameHash, std::uint8_t value = 0);
    // Room for `names` names of `characters` bytes in all, so that filling the set does
    // not move it: the copies left behind by growing would stay resident in the heap.
    void reserve(std::size_t names, std::size_t characters);

    bool contains(std::string_view name) const { return findValue(name, hash(name)) != nullptr; }
    bool contains(std::string_view name, std::uint64_t nameHash) const {
        return findValue(name, nameHash) != nullptr;
    }

    // The value byte of the name, or null when the name is absent.
    const std::uint8_t* findValue(std::string_view name, std::uint64_t nameHash) const {
        if (size_ == 0)
            return nullptr;
        std::size_t mask = slots_.size() - 1;
        auto tag = static_cast<std::uint32_t>(nameHash >> 32);
        for (std::size_t position = nameHash & mask;; position = (position + 1) & mask) {
            Slot slot = slots_[position];
            if (slot.record == 0)
                return nullptr;
            if (slot.tag == tag) {
                const char* record = records_.data() + slot.record - 1;
                if (static_cast<unsigned char>(record[0]) == name.size() &&
                    std::memcmp(record + recordHeader, name.data(), name.size()) == 0)
                    return reinterpret_cast<const std::uint8_t*>(record + 1);
            }
        }
    }
    std::uint8_t* findValue(std::string_view name, std::uint64_t nameHash) {
        return const_cast<std::uint8_t*>(std::as_const(*this).findValue(name, nameHash));
    }
    std::uint8_t* findValue(std::string_view name) { return findValue(name, hash(name)); }

    void prefetch(std::uint64_t nameHash) const {
        if (size_ != 0)
            __builtin_prefetch(&slots_[nameHash & (slots_.size() - 1)]);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return {records_.data(), 0}; }
    const_iterator end() const { return {records_.data(), records_.size()}; }
    // The value byte of the name an iterator is at.
    static std::uint8_t valueAt(const_iterator position) {
        return static_cast<std::uint8_t>(position.records_[position.offset_ + 1]);
    }

    // Same names, in any order; values are not compared.
    friend bool operator==(const DomainNameSet& lhs, const DomainNameSet& rhs);

    static std::uint64_t hash(std::string_view name);

private:
    static constexpr std::size_t recordHeader = 2;  // length, value

    struct Slot {
        std::uint32_t record = 0;  // offset of the record + 1; 0 marks an empty slot
        std::uint32_t tag = 0;     // high half of the hash, so most misses never read a record
    };

    static std::string_view nameAt(const char* record) {
        return {record + recordHeader, static_cast<unsigned char>(record[0])};
    }
    void grow();
    void rehash(std::size_t slotCount);
    void place(std::uint32_t record, std::uint64_t nameHash);

    std::string records_;
    std::size_t size_ = 0;
    std::vector<Slot> slots_;  // power-of-two size, at most 3/4 full
};
