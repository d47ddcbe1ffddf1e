/*
 * Finds the character boundaries of a text once, in the constructor, and answers later queries
 * from the sorted list. Pure ASCII is handled by a simple loop, and other text goes through ICU's
 * character break iterator.
 */
#include "ZembKit/core/Support/ZembGraphemeBoundaries.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace {

// Creating a break iterator loads rule data; each thread keeps one.
icu::BreakIterator* characterIterator() {
    // If creation fails, the null pointer is kept for the thread's lifetime and creation is not
    // tried again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            created.reset();
        return created;
    }();
    return iterator.get();
}

}  // namespace

ZembGraphemeBoundaries::ZembGraphemeBoundaries(std::string_view text) {
    offsets_.reserve(text.size() + 1);
    // The leading 0 is present even for empty text, so count() gives 0 there.
    offsets_.push_back(0);
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    icu::BreakIterator* iterator = ascii ? nullptr : characterIterator();
    if (iterator == nullptr) {
        // In ASCII every byte is a character, except that CR LF is one.
        for (std::size_t i = 1; i <= text.size(); ++i) {
            // "a\r\nb" yields offsets 0, 1, 3 and 4, which is three characters.
            if (i < text.size() && text[i - 1] == '\r' && text[i] == '\n')
                continue;
            offsets_.push_back(i);
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        // The whole text then counts as one character.
        offsets_.push_back(text.size());
        return;
    }
    iterator->setText(utext, status);
    // Over a UTF-8 UText the iterator reports byte positions, so they are stored unconverted.
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        offsets_.push_back(static_cast<std::size_t>(end));
    }
    // Detach the iterator before the UText goes away.
    iterator->setText(icu::UnicodeString());
    utext_close(utext);
    if (offsets_.back() != text.size())
        offsets_.push_back(text.size());
}

bool ZembGraphemeBoundaries::isBoundary(std::size_t byteOffset) const {
    // The binary search depends on the offsets being ascending.
    return std::binary_search(offsets_.begin(), offsets_.end(), byteOffset);
}
