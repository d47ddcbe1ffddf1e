/*
 * Checks the plain tooltip text, the card page and the wrapping label. The label tests compare
 * ZembDNSWrappedLabel with a plain QLabel or with font metrics instead of fixed pixel numbers, so
 * they hold for whatever font the machine has. The page test shows a real page and runs the event
 * queue after each text change, because layout work arrives as posted events. Each test calls
 * studioApplication() before it makes a widget or measures text.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QTextDocument>

#include <functional>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembDNS/Widgets/ZembDNSWrappedLabel.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"

// What a tooltip shows, read as Qt reads it: markup when it looks like markup.
QString shownToolTip(const QString& toolTip) {
    // Markup is laid out and read back as plain text: an unescaped "<b>bold</b>.example" would
    // come back as "bold.example" and fail the comparison.
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

TEST(StudioTabPage, ToolTipsShowNamesAsWritten) {
    studioApplication();
    for (const QString& text : {QStringLiteral("<b>bold</b>.example"), QStringLiteral("a&amp;b.example"),
                                QStringLiteral("x<y>z"), QStringLiteral("plain.example")}) {
        EXPECT_EQ(shownToolTip(zembDNSPlainToolTip(text)), text) << text.toStdString();
    }
}

namespace {

// A card that can be squeezed: it prefers 200 high and accepts 50.
class SqueezableCard final : public QWidget {
public:
    QSize sizeHint() const override { return {300, 200}; }
    // The gap between 50 and 200 gives a layout room to shrink this card when a neighbour grows,
    // which is what the page test looks for.
    QSize minimumSizeHint() const override { return {100, 50}; }
};

// Counts the resizes a widget receives.
class ResizeCounter final : public QObject {
public:
    int resizes = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            ++resizes;
        return false;
    }
};

void runQueuedEvents() {
    // Handling one event can post another, as when a layout request passes from a child to its
    // parent, so a single pass may not be enough.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

}  // namespace

TEST(StudioTabPage, AGrowingCardLeavesTheCardsAboveItAlone) {
    studioApplication();
    ZembDNSTabPage page;
    page.resize(400, 300);
    auto* above = new SqueezableCard;
    auto* growing = new ZembDNSWrappedLabel;
    growing->setText(QStringLiteral("short"));
    page.addCard(above);
    page.addCard(growing);
    page.show();
    runQueuedEvents();
    ASSERT_EQ(above->height(), 200);

    ResizeCounter counter;
    // Installed after the first layout has settled, so the count starts at zero and a resize from
    // here on comes from the growing card.
    above->installEventFilter(&counter);
    for (const int words : {200, 400, 100, 800}) {
        QStringList text;
        for (int word = 0; word < words; ++word)
            text << QStringLiteral("10.%1.0.0/16,").arg(word % 250);
        growing->setText(text.join(QLatin1Char(' ')));
        runQueuedEvents();
        EXPECT_EQ(above->height(), 200) << words;
        EXPECT_EQ(counter.resizes, 0) << words;
        // The page holds the whole grown card.
        EXPECT_GE(page.widget()->height(), growing->geometry().bottom()) << words;
    }
}

TEST(StudioTabPage, AWrappedLabelMeasuresAsAQLabelAfterEveryChange) {
    studioApplication();
    ZembDNSWrappedLabel remembering;
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    const QString longText = QStringLiteral("203.0.113.0/24, ").repeated(60);
    struct Change {
        const char* name;
        std::function<void(QLabel&)> apply;
    } changes[] = {
        {"text", [&](QLabel& label) { label.setText(longText); }},
        {"longer text", [&](QLabel& label) { label.setText(longText + longText); }},
        {"font", [](QLabel& label) {
             QFont font = label.font();
             font.setPointSize(font.pointSize() + 6);
             label.setFont(font);
         }},
        {"margins", [](QLabel& label) { label.setContentsMargins(30, 30, 30, 30); }},
        {"style sheet", [](QLabel& label) { label.setStyleSheet(QStringLiteral("QLabel { padding: 24px; }")); }},
        {"short text", [](QLabel& label) { label.setText(QStringLiteral("one line")); }},
    };
    for (const Change& change : changes) {
        change.apply(remembering);
        change.apply(plain);
        // Width 120 comes back after 400, so a height kept for one width must not be returned for
        // another, nor one from before the change.
        for (const int width : {120, 400, 120})
            EXPECT_EQ(remembering.heightForWidth(width), plain.heightForWidth(width)) << change.name << " at " << width;
    }
}

TEST(StudioTabPage, AWrappedLabelsMinimumWidthFollowsItsWidestWord) {
    studioApplication();
    ZembDNSWrappedLabel label;
    label.setContentsMargins(10, 10, 10, 10);
    const QFontMetrics metrics(label.font());
    // The widest word stands last, after a space or a newline, so measuring the first word or the
    // whole text would give a wrong width.
    const struct {
        QString text;
        QString widest;
    } cases[] = {
        {QStringLiteral("i mmm"), QStringLiteral("mmm")},
        {QStringLiteral("203.0.113.0/24, 198.51.100.10/32,\n2001:db8:ffff:ffff::/64"),
         QStringLiteral("2001:db8:ffff:ffff::/64")},
        {QStringLiteral("x 10.0.0.0/8"), QStringLiteral("10.0.0.0/8")},
    };
    for (const auto& c : cases) {
        label.setText(c.text);
        // The widest word plus the 10 pixel margins on the left and right; the height below adds
        // the same 20 for top and bottom.
        const int expected = metrics.horizontalAdvance(c.widest) + 20;
        EXPECT_EQ(label.minimumSizeHint().width(), expected) << c.text.toStdString();
        EXPECT_EQ(label.minimumSizeHint().height(), metrics.height() + 20) << c.text.toStdString();
    }
}
