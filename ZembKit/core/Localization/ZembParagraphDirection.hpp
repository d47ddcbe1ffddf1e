#pragma once

#include <string>
#include <string_view>

// The direction a text's paragraph takes where a layout reads it from the text itself (a
// plain label, a tooltip, the desktop's tray): that of its first strong character, skipping
// what stands between an isolate and its pop (the values of a template).
namespace ZembParagraphDirection {

enum class Direction { none, leftToRight, rightToLeft };

// RIGHT-TO-LEFT MARK: a strong right-to-left character that shows nothing.
inline constexpr std::string_view rightToLeftMark = "\u200F";

Direction firstStrong(std::string_view text);
// The same, looking inside isolates too, as a layout that does not know them decides: Qt's
// text documents, which lay out a selectable label's text.
Direction firstStrongWithinIsolates(std::string_view text);
bool holdsRightToLeftLetters(std::string_view text);

// A right-to-left language's text with right-to-left words that a Latin word begins
// ("DNS عبر HTTPS …"), or a value isolated at its start whose first letter is Latin
// ("⁨zembdns-cli⁩ (العملية …", which a layout that does not know isolates would lay out
// left to right), led by a RIGHT-TO-LEFT MARK, so that it is laid out as the right-to-left
// paragraph it is wherever it is shown. Any other text comes back as it is: a name or a value
// alone ("WireGuard") reads left to right.
std::string rightToLeft(std::string_view text);

}  // namespace ZembParagraphDirection
