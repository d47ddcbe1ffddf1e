#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A set of names kept compactly: every name's characters back to back in one buffer,
// plus an open-addressing table of 8-byte slots. Subscribed lists hold a million names
// and more, and a node-based set of std::string costs about three times the memory.
// Names keep their insertion order, which is also the order of iteration.
//
// Lookups can take a precomputed hash(), so that a caller asking several sets about
// the same name hashes it once; prefetch() lets it start the memory loads of several
// lookups before waiting on the first.
class DomainNameSet {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const { return set_->at(index_); }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++index_;
            return old;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class DomainNameSet;
        const_iterator(const DomainNameSet* set, std::size_t index) : set_(set), index_(index) {}
        const DomainNameSet* set_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;

    DomainNameSet() = default;
    DomainNameSet(std::initializer_list<std::string_view> names);

    // Returns whether the name was new. Throws std::length_error when the set would
    // hold more than 4 GiB of characters.
    bool insert(std::string_view name);
    bool contains(std::string_view name) const { return find(name, hash(name)).has_value(); }
    bool contains(std::string_view name, std::uint64_t nameHash) const {
        return find(name, nameHash).has_value();
    }
    // The position of the name in insertion order, if present.
    std::optional<std::size_t> find(std::string_view name) const { return find(name, hash(name)); }
    std::optional<std::size_t> find(std::string_view name, std::uint64_t nameHash) const;
    void prefetch(std::uint64_t nameHash) const;

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view at(std::size_t index) const;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Same names, in any order.
    friend bool operator==(const DomainNameSet& lhs, const DomainNameSet& rhs);

    static std::uint64_t hash(std::string_view name);

private:
    struct Slot {
        std::uint32_t entry = 0;  // position + 1; 0 marks an empty slot
        std::uint32_t tag = 0;    // high half of the hash, so most misses never read the name
    };

    void grow();
    void place(std::uint32_t entry, std::uint64_t nameHash);

    std::string characters_;
    std::vector<std::uint32_t> ends_;  // end offset of each name in characters_
    std::vector<Slot> slots_;          // power-of-two size, at most 3/4 full
};
