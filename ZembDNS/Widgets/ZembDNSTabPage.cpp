#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembCodeSpanText.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembLineBreaks.hpp"

namespace {

// The page's column. When a card grows, the column is laid out once in the page's old
// height before the scroll area resizes the page: it lays out at the height it needs
// rather than squeezing every card for that moment (a jolt, and a repaint of them all).
// What falls below the page until then is not drawn.
class TabPageColumn final : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    void setGeometry(const QRect& rect) override {
        const int needed = hasHeightForWidth() ? totalHeightForWidth(rect.width()) : totalSizeHint().height();
        QVBoxLayout::setGeometry(needed > rect.height() ? QRect(rect.topLeft(), QSize(rect.width(), needed)) : rect);
    }
};

}  // namespace

ZembDNSTabPage::ZembDNSTabPage(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No Tab stop of its own (it would show no focus ring): Tab goes from the header to the
    // page's first control, and Page Up and Down still reach the page from its controls.
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }") +
                  zembDNSScrollBarStyle());
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabPage"));
    // The cards hang from the top: when one grows or shrinks, only what moved or came into
    // view repaints, not the whole visible page.
    page->setAttribute(Qt::WA_StaticContents);
    column_ = new TabPageColumn(page);
    column_->setContentsMargins(padding);
    column_->setSpacing(16);
    column_->addStretch(1);
    setWidget(page);
}

void ZembDNSTabPage::addCard(QWidget* card) {
    // Before the closing stretch, so short tabs keep their cards at the top.
    column_->insertWidget(column_->count() - 1, card);
}

ZembDNSTabCard makeZembDNSTabCard(QWidget* owner, const std::string& symbol, qreal padding, int spacing) {
    ZembDNSTabCard parts;
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(spacing);
    parts.header = new QHBoxLayout;
    parts.header->setSpacing(8);
    parts.title = new ZembSymbolLabel(symbol, QString(), ZembTextStyle::font(ZembTextStyle::headline),
                                      ZembGlassTokens::textPrimary(), content);
    parts.title->setObjectName(QStringLiteral("cardTitle"));
    parts.header->addWidget(parts.title);
    parts.header->addStretch(1);
    outer->addLayout(parts.header);
    parts.column = new QVBoxLayout;
    parts.column->setSpacing(spacing);
    outer->addLayout(parts.column);
    parts.card = new ZembGlassCard(padding, 14, content, owner);
    auto* fill = new QVBoxLayout(owner);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(parts.card);
    return parts;
}

namespace {

// A word-wrapped label asks for its text's one-line width, so a layout with room keeps it
// on one line and only a narrower one wraps it (QLabel's own hint for wrapped text is a
// guessed, narrow width that wraps short captions beside empty space). The width is rounded
// up: a line a fraction of a pixel wider than its rounded advance (Arabic figures) wraps.
class WrappingPlainLabel final : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        const QFontMetricsF metrics(font());
        int width = 0;
        for (const QString& line : text().split(QLatin1Char('\n')))
            width = std::max(width, static_cast<int>(std::ceil(metrics.horizontalAdvance(line))));
        width += margins.left() + margins.right() + 2 * margin();
        return {width, heightForWidth(width)};
    }
};

}  // namespace

QLabel* makeZembDNSPlainLabel(QWidget* parent, ZembTextStyle::Role role, const QColor& colour) {
    auto* label = new WrappingPlainLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ZembTextStyle::font(role));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    // A caption or title that is short in English may be long in other languages: it takes
    // more lines, never more width than its card has.
    label->setWordWrap(true);
    return label;
}

QFont zembDNSMonospacedFont(ZembTextStyle::Role role, QFont::Weight weight) {
    return zembDNSMonospacedFont(ZembTextStyle::metrics(role).points, weight);
}

QFont zembDNSMonospacedFont(qreal points, QFont::Weight weight) {
    // The kit's sizes are device-independent pixels: the same conversion as its text styles.
    QFont font = ZembTextStyle::systemFont(points, weight);
    font.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    font.setStyleHint(QFont::Monospace);
    return font;
}

void setZembDNSLabelText(QLabel* label, const QString& text) {
    // A wrapped label breaks Japanese between phrases only.
    const QString shown = label->wordWrap() ? ZembLineBreaks::joinUnbreakable(text) : text;
    if (label->text() != shown)
        label->setText(shown);
}

void setZembDNSCodeSpanText(QLabel* label, const QString& text) {
    if (label->text() != ZembCodeSpanText::html(text, label->layoutDirection()))
        ZembCodeSpanText::apply(*label, text);
}

QString zembDNSPlainToolTip(const QString& text) {
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

void setZembDNSStyleSheet(QWidget* widget, const QString& style) {
    if (widget->styleSheet() != style)
        widget->setStyleSheet(style);
}

QString zembDNSScrollBarStyle() {
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: 3px; min-height: 32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}
