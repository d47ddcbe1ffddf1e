#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Where the user-perceived characters (extended grapheme clusters) of a UTF-8 text
// begin, as byte offsets, so that templates can count, cut and search by character.
class ZembGraphemeBoundaries {
public:
    explicit ZembGraphemeBoundaries(std::string_view text);

    // The number of characters.
    std::size_t count() const { return offsets_.size() - 1; }
    // The byte offset where character `index` begins; count() gives the text's end.
    std::size_t offset(std::size_t index) const { return offsets_[index]; }
    bool isBoundary(std::size_t byteOffset) const;

    static std::size_t characterCount(std::string_view text) { return ZembGraphemeBoundaries(text).count(); }

private:
    std::vector<std::size_t> offsets_;  // ascending, first 0, last the text's size
};
