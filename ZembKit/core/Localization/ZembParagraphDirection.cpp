/*
 * Decides which way a paragraph reads from the Unicode direction classes of its characters, and
 * puts a right-to-left mark in front of texts that would start from the wrong side. One walk skips
 * isolated parts and another looks into them; rightToLeft() combines both answers with a search
 * for right-to-left letters.
 */
#include "ZembKit/core/Localization/ZembParagraphDirection.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace {

// Calls visit with the class of each character outside isolates until it returns false. An isolate
// that is not closed hides the rest of the text.
template <typename Visit>
void eachOutsideIsolates(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int depth = 0;
    for (int32_t offset = 0; offset < length;) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        // U8_NEXT has already moved the offset past an ill-formed sequence, so skipping it cannot
        // loop forever.
        if (c < 0)
            continue;
        switch (u_charDirection(c)) {
            case U_LEFT_TO_RIGHT_ISOLATE:
            case U_RIGHT_TO_LEFT_ISOLATE:
            case U_FIRST_STRONG_ISOLATE:
                ++depth;
                continue;
            case U_POP_DIRECTIONAL_ISOLATE:
                // A pop without an open isolate is ignored; a negative depth would hide the
                // characters after it.
                if (depth > 0)
                    --depth;
                continue;
            default:
                break;
        }
        if (depth == 0 && !visit(u_charDirection(c)))
            return;
    }
}

}  // namespace

namespace ZembParagraphDirection {

Direction firstStrong(std::string_view text) {
    Direction found = Direction::none;
    eachOutsideIsolates(text, [&found](UCharDirection direction) {
        if (direction == U_LEFT_TO_RIGHT)
            found = Direction::leftToRight;
        else if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC)
            found = Direction::rightToLeft;
        return found == Direction::none;
    });
    return found;
}

Direction firstStrongWithinIsolates(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0)
            continue;
        const UCharDirection direction = u_charDirection(c);
        if (direction == U_LEFT_TO_RIGHT)
            return Direction::leftToRight;
        if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC)
            return Direction::rightToLeft;
    }
    return Direction::none;
}

bool holdsRightToLeftLetters(std::string_view text) {
    bool found = false;
    eachOutsideIsolates(text, [&found](UCharDirection direction) {
        found = direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
        return !found;
    });
    return found;
}

std::string rightToLeft(std::string_view text) {
    // A mark needs a left-to-right start in either reading and a right-to-left letter outside
    // isolates. "DNS عبر HTTPS" has both; "WireGuard" lacks the letter. A second call adds
    // nothing, because the mark is then the first strong character.
    if ((firstStrong(text) != Direction::leftToRight &&
         firstStrongWithinIsolates(text) != Direction::leftToRight) ||
        !holdsRightToLeftLetters(text))
        return std::string(text);
    std::string led;
    led.reserve(rightToLeftMark.size() + text.size());
    led.append(rightToLeftMark).append(text);
    return led;
}

}  // namespace ZembParagraphDirection
