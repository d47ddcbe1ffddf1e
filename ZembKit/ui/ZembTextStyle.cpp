#include "ZembKit/ui/ZembTextStyle.hpp"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <array>

namespace {

constexpr std::array<ZembTextStyle::Metrics, 11> table{{
    {26, QFont::Normal},    // largeTitle
    {22, QFont::Normal},    // title
    {17, QFont::Normal},    // title2
    {15, QFont::Normal},    // title3
    {13, QFont::Bold},      // headline
    {13, QFont::Normal},    // body
    {12, QFont::Normal},    // callout
    {11, QFont::Normal},    // subheadline
    {10, QFont::Normal},    // footnote
    {10, QFont::Normal},    // caption
    {10, QFont::Medium},    // caption2
}};

// Qt sizes fonts in typographic points (1/72 inch) scaled by the screen's logical DPI;
// the design's points are device-independent pixels.
qreal logicalDpi() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* screen = app->primaryScreen())
            return screen->logicalDotsPerInchY();
    }
    return 96;
}

}  // namespace

ZembTextStyle::Metrics ZembTextStyle::metrics(Role role) { return table[role]; }

QFont ZembTextStyle::font(Role role) { return font(role, table[role].weight); }

QFont ZembTextStyle::font(Role role, QFont::Weight weight) { return systemFont(table[role].points, weight); }

QFont ZembTextStyle::systemFont(qreal points, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(points * 72 / logicalDpi());
    font.setWeight(weight);
    return font;
}
