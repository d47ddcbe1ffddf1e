// A stream row's two text lines sit in boxes as tall as their fonts, one above the other,
// inside the row's card; the same test runs again at 1.25× scaling (see CMakeLists).
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QStyleOptionViewItem>

#include "ZembDNS/Studio/ZembDNSQueryRowDelegate.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"

// Builds one delegate per language, takes its row height from the size hint, and checks the boxes
// that layout() returns for each width and action. The lower bounds are measured from the
// delegate's own fonts, so they follow the font and scaling in use instead of fixed pixel counts.
TEST(StudioQueryRowLayout, TheDomainAndDetailLinesHaveTheirFontsHeightWithoutOverlap) {
    studioApplication();
    const ZembLanguage languages[] = {ZembLanguage::en, ZembLanguage::tr};
    const int widths[] = {700, 1060, 1600};
    const DNSQueryAction actions[] = {DNSQueryAction::allowed, DNSQueryAction::blocked, DNSQueryAction::rewritten};
    for (const ZembLanguage language : languages) {
        const ZembDNSQueryRowDelegate delegate([language] { return language; }, QColor(56, 232, 255));
        const int rowHeight = delegate.sizeHint(QStyleOptionViewItem(), QModelIndex()).height();
        EXPECT_EQ(rowHeight, delegate.rowHeight());
        const int nameHeight = QFontMetrics(delegate.nameFont()).height();
        // The taller of the upstream and detail fonts sets the bound, so the detail box has room
        // for text in either.
        const int detailHeight =
            std::max(QFontMetrics(delegate.upstreamFont()).height(), QFontMetrics(delegate.detailFont()).height());
        for (const int width : widths) {
            for (const DNSQueryAction action : actions) {
                DNSQueryLogEntry entry;
                entry.domain = "descenders-gjpqy.example.org";
                entry.recordType = "AAAA";
                entry.action = action;
                entry.upstreamName = "Quad9";
                entry.answers = {"2001:db8::1"};
                // The row starts at three row heights, not zero: were rowHeight 50, its top would
                // be 150, and boxes placed without adding row.top() would fall outside the card.
                const QRect row(0, 3 * rowHeight, width, rowHeight);
                const QRect card = row.adjusted(0, 0, 0, -ZembDNSQueryRowDelegate::rowSpacing);
                const auto parts = delegate.layout(row, entry);
                SCOPED_TRACE(std::string(language.shortCode()) + " " + std::to_string(width));
                EXPECT_GE(parts.name.height(), nameHeight);
                EXPECT_GE(parts.detail.height(), detailHeight);
                // Boxes that merely touch pass: QRect::intersects needs a shared pixel, so one
                // ending at y 29 and another starting at 30 do not intersect.
                EXPECT_FALSE(parts.name.intersects(parts.detail));
                EXPECT_TRUE(card.contains(parts.name)) << "the domain line inside the card";
                EXPECT_TRUE(card.contains(parts.detail)) << "the detail line inside the card";
                EXPECT_TRUE(card.contains(parts.inspect));
            }
        }
    }
}
