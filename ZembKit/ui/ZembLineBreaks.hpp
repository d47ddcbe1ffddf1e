#pragma once

#include <QString>

// Where Japanese text may wrap. Qt's line breaking follows Unicode's default rules, which
// break Japanese between any two characters ("ヒッ|ト数"); Japanese wraps between phrases, as
// ICU's phrase line breaks for Japanese ("ja@lw=phrase") say. Chinese and Korean may break
// between characters and syllables, as Qt does.
namespace ZembLineBreaks {

// The text with a word joiner (U+2060, invisible) between two East Asian characters
// wherever Japanese allows no break there, so Qt's wrapping breaks only between phrases.
// A space between a figure and Japanese becomes a no-break space, so a count stays with its
// word. Japanese is told by its kana; any other text comes back as it is. A text joined once
// comes back the same, and word joiners it had of its own stay.
QString joinUnbreakable(const QString& text);

}  // namespace ZembLineBreaks
