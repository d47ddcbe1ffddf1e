/*
 * Checks a set of names that keeps insertion order and holds one byte value beside each name.
 * Small cases fix the rules for repeats, the empty name, values, the length limit and equality. A
 * long random run then feeds the same names to two sets and to a std::unordered_set, whose answers
 * are taken as correct.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "dns-core/rules/DomainNameSet.hpp"

TEST(DomainNameSet, KeepsEachNameOnceInInsertionOrder) {
    DomainNameSet set;
    EXPECT_FALSE(set.contains("a.example"));
    EXPECT_TRUE(set.insert("b.example"));
    EXPECT_TRUE(set.insert("a.example"));
    EXPECT_FALSE(set.insert("b.example"));
    EXPECT_TRUE(set.insert(""));
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(""));
    // A match needs the full length: neither a prefix of a stored name nor a longer name that
    // starts with it counts.
    EXPECT_FALSE(set.contains("a.exampl"));
    EXPECT_FALSE(set.contains("a.example.x"));
    std::vector<std::string_view> names(set.begin(), set.end());
    EXPECT_EQ(names, (std::vector<std::string_view>{"b.example", "a.example", ""}));
}

TEST(DomainNameSet, KeepsAValueBytePerName) {
    DomainNameSet set;
    set.insert("a.example", 7);
    set.insert("b.example");
    // A repeated insert returns false and keeps the first value, so 9 is dropped and 7 stays.
    EXPECT_FALSE(set.insert("a.example", 9));
    ASSERT_NE(set.findValue("a.example"), nullptr);
    EXPECT_EQ(*set.findValue("a.example"), 7);
    *set.findValue("a.example") = 200;
    EXPECT_EQ(*set.findValue("a.example"), 200);
    EXPECT_EQ(*set.findValue("b.example"), 0);
    EXPECT_EQ(set.findValue("c.example"), nullptr);
    // a.example went in first, so begin() stands on it and shows the 200 written through the
    // findValue pointer.
    EXPECT_EQ(DomainNameSet::valueAt(set.begin()), 200);
    // Equality compares names only.
    EXPECT_EQ(set, (DomainNameSet{"b.example", "a.example"}));
}

TEST(DomainNameSet, RefusesNamesLongerThan255Bytes) {
    DomainNameSet set;
    EXPECT_TRUE(set.insert(std::string(255, 'a')));
    EXPECT_THROW(set.insert(std::string(256, 'a')), std::length_error);
    // The refused name must leave no trace, so only the 255-byte one is counted.
    EXPECT_EQ(set.size(), 1u);
    EXPECT_TRUE(set.contains(std::string(255, 'a')));
}

TEST(DomainNameSet, EqualityIgnoresOrder) {
    EXPECT_EQ((DomainNameSet{"a.example", "b.example"}), (DomainNameSet{"b.example", "a.example"}));
    EXPECT_NE((DomainNameSet{"a.example", "b.example"}), (DomainNameSet{"a.example", "c.example"}));
    EXPECT_NE((DomainNameSet{"a.example"}), (DomainNameSet{"a.example", "b.example"}));
    EXPECT_EQ(DomainNameSet{}, DomainNameSet{});
}

// Growth and collisions: agrees with a standard set over many names of every length,
// including names that differ only near the end or in one byte of a 16-byte block.
TEST(DomainNameSet, AgreesWithAStandardSetWhileGrowing) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(0, 80);
    std::uniform_int_distribution<int> letter('a', 'f');
    DomainNameSet set;
    // Reserved too small on purpose: it must still grow past the reservation.
    DomainNameSet reserved;
    reserved.reserve(1000, 20000);
    std::unordered_set<std::string> reference;
    std::vector<std::string> probes;
    for (int i = 0; i < 60000; ++i) {
        std::string name(static_cast<std::size_t>(length(random)), 'x');
        for (char& c : name)
            c = static_cast<char>(letter(random));
        // Lengths 0 and 1 allow just seven different names, so repeats do turn up among 60000
        // draws.
        bool isNew = reference.insert(name).second;
        EXPECT_EQ(set.insert(name), isNew);
        EXPECT_EQ(reserved.insert(name), isNew);
        probes.push_back(name);
        // One byte longer than a stored name, the variant is usually absent, but it may have been
        // drawn too, so the reference decides.
        std::string variant = name + "a";
        probes.push_back(variant);
    }
    ASSERT_EQ(set.size(), reference.size());
    EXPECT_EQ(reserved, set);
    for (const std::string& name : probes)
        ASSERT_EQ(set.contains(name), reference.contains(name)) << name;
    for (std::string_view name : set)
        ASSERT_TRUE(reference.contains(std::string(name)));
}

TEST(DomainNameSet, HashesDependOnEveryByte) {
    std::unordered_set<std::uint64_t> hashes;
    std::string base(40, 'a');
    hashes.insert(DomainNameSet::hash(base));
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::string changed = base;
        changed[i] = 'b';
        hashes.insert(DomainNameSet::hash(changed));
    }
    for (std::size_t n = 0; n < base.size(); ++n)
        hashes.insert(DomainNameSet::hash(std::string_view(base).substr(0, n)));
    // The base, 40 one-byte changes and 40 prefixes of length 0 to 39 make 81 inputs; any
    // collision would shrink the set.
    EXPECT_EQ(hashes.size(), 1 + 2 * base.size());
}
