/*
 * Checks how text with backtick spans becomes rich text for a label, and plain text without the
 * marks. shownRuns() lets QTextDocument parse the generated HTML and reads back which pieces use
 * the fixed font, so the tests compare what is shown and stay independent of the exact markup.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <utility>
#include <vector>

#include "ZembKit/ui/ZembCodeSpanText.hpp"

namespace {

using Runs = std::vector<std::pair<QString, bool>>;  // text, monospaced

// What a label shows for the rich text: its runs of plain and monospaced text.
Runs shownRuns(const QString& html) {
    // A piece counts as monospaced only if its format names this very family; another family in
    // the markup would count as plain.
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QTextDocument document;
    document.setHtml(html);
    Runs runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const bool mono = fragment.charFormat().fontFamilies().toStringList().contains(fixed);
            // Neighbours of one kind are joined, also across blocks, so the result does not depend
            // on how the document splits its fragments.
            if (!runs.empty() && runs.back().second == mono)
                runs.back().first += fragment.text();
            else
                runs.emplace_back(fragment.text(), mono);
        }
    }
    return runs;
}

}  // namespace

TEST(ZembCodeSpanText, BacktickSpansShowMonospacedWithoutTheirBackticks) {
    struct Row {
        QString text;
        Runs shown;
        QString plain;
    };
    // A line break inside a block is held by QTextDocument as U+2028, so the shown text has that
    // character where plain() keeps the newline.
    const QChar lineSeparator(0x2028);
    const Row rows[] = {
        {"Paste hosts (`0.0.0.0 ads.example`) …",
         {{"Paste hosts (", false}, {"0.0.0.0 ads.example", true}, {") …", false}},
         "Paste hosts (0.0.0.0 ads.example) …"},
        {"(`wg-quick up`) or `wg show`",
         {{"(", false}, {"wg-quick up", true}, {") or ", false}, {"wg show", true}},
         "(wg-quick up) or wg show"},
        {"`dig`", {{"dig", true}}, "dig"},
        // Markup characters are text, inside a span and out.
        {"a <b>&amp; `x<i>y</i>`", {{"a <b>&amp; ", false}, {"x<i>y</i>", true}}, "a <b>&amp; x<i>y</i>"},
        // A lone backtick and an empty pair are written as they are.
        {"lone ` tick", {{"lone ` tick", false}}, "lone ` tick"},
        {"empty `` pair", {{"empty `` pair", false}}, "empty `` pair"},
        {"`a` then `b", {{"a", true}, {" then `b", false}}, "a then `b"},
        {QString("two\nlines `x`"), {{QString("two") + lineSeparator + "lines ", false}, {"x", true}},
         QString("two\nlines x")},
        {"", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(shownRuns(ZembCodeSpanText::html(row.text)), row.shown);
        EXPECT_EQ(ZembCodeSpanText::plain(row.text), row.plain);
    }
}

TEST(ZembCodeSpanText, ApplyShowsRichTextWithInertLinks) {
    QLabel label;
    // Switched on first, so that finding it off afterwards proves apply() did it.
    label.setOpenExternalLinks(true);
    ZembCodeSpanText::apply(label, "Run `<a href=\"https://example.com\">x</a>`");
    EXPECT_EQ(label.textFormat(), Qt::RichText);
    EXPECT_FALSE(label.openExternalLinks());
    QTextDocument document;
    document.setHtml(label.text());
    // The tag comes back as literal characters, so it was escaped and never became an anchor.
    EXPECT_EQ(document.toPlainText(), "Run <a href=\"https://example.com\">x</a>");
}
