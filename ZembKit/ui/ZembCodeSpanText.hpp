#pragma once

#include <QString>
#include <Qt>

class QLabel;

// Our own texts mark code with backticks ("Paste hosts (`0.0.0.0 ads.example`) …"). These
// show each such span in the monospaced face, without the backticks. Only for texts the
// program itself ships: user and network text stays plain (QLabel::setText with
// Qt::PlainText), never markup.
namespace ZembCodeSpanText {

// The text as rich text: every character escaped, each backtick-delimited span in the
// system's fixed-pitch family, line breaks kept. A backtick without a partner, and an
// empty pair, stay as written. In a right-to-left text each span is an isolated
// left-to-right run, so that a command or an address keeps its order.
QString html(const QString& text, Qt::LayoutDirection direction = Qt::LeftToRight);

// The text without the span delimiters, for tooltips and accessible names.
QString plain(const QString& text);

// Shows the text in the label as rich text with its spans monospaced, in the label's
// direction; links stay inert.
void apply(QLabel& label, const QString& text);

}  // namespace ZembCodeSpanText
