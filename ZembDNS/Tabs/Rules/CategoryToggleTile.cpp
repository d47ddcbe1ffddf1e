/*
 * Draws one category as a button with a symbol, a wrapped title, an on or off mark, a short
 * description and a count. The owner passes state and texts through display, which changes only
 * what differs and has the description fitted again when its text is new. A resize fits it again
 * too, since the line breaks depend on the width. Painting takes its fill and border from the
 * enabled state, and the size methods keep the tile at or above its minimum height.
 */
#include "ZembDNS/Tabs/Rules/CategoryToggleTile.hpp"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ZembDNS/Tabs/Rules/RulesTabParts.hpp"
#include "ZembDNS/Widgets/ZembDNSSymbolView.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

// Mouse events pass through the label to the tile below, so a click on the text still presses the
// button.
QLabel* tileLabel(QWidget* parent, const QFont& font, const QColor& colour) {
    auto* label = makeZembDNSPlainLabel(parent, ZembTextStyle::caption, colour);
    label->setFont(font);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

CategoryToggleTile::CategoryToggleTile(BlocklistCategory category, QColor accent, QWidget* parent)
    : QAbstractButton(parent), category_(category), accent_(accent) {
    setObjectName(QStringLiteral("categoryTile.") + QString::fromUtf8(category.rawValue()));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(minimumTileHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(11, 11, 11, 11);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    const QFont titleFont = ZembTextStyle::systemFont(12.5, QFont::DemiBold);
    symbol_ = new ZembDNSSymbolView(std::string(category.symbolName()), QFontMetrics(titleFont).height(),
                                    ZembGlassTokens::textMuted(), this);
    // Wrapped over a second line when too long for the tile: a title is never cut (the
    // Turkish telemetry title is at the window's smallest width).
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setFont(titleFont);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Ignored keeps a long title's preferred width from widening the tile. A fresh QSizePolicy has
    // height-for-width off, so it is switched on again below; without it the layout would not
    // reserve the height of a second title line.
    QSizePolicy titlePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titlePolicy.setHeightForWidth(true);  // as a wrapped label's own
    title_->setSizePolicy(titlePolicy);
    mark_ =
        new ZembDNSSymbolView("circle", QFontMetrics(titleFont).height(), ZembGlassTokens::textMuted(), this);
    // Top alignment holds the symbol and the mark beside the title's first line when the title
    // wraps. Both are sized to the title font's height.
    top->addWidget(symbol_, 0, Qt::AlignTop);
    top->addWidget(title_, 1);
    top->addWidget(mark_, 0, Qt::AlignTop);
    column->addLayout(top);
    description_ = tileLabel(this, ZembTextStyle::systemFont(10.5, QFont::Normal), ZembGlassTokens::textSecondary());
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(description_);
    count_ = tileLabel(this, zembDNSMonospacedFont(10), ZembGlassTokens::textMuted());
    column->addWidget(count_);
    // Takes up the spare height when a taller tile sets the row's height, so the labels stay
    // together at the top.
    column->addStretch(1);
}

bool CategoryToggleTile::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && !title_->toolTip().isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), title_->toolTip(), this);
        return true;
    }
    return QAbstractButton::event(event);
}

// Repaints only when the state flips, since fill and border depend on nothing else that is passed
// in here.
void CategoryToggleTile::display(bool enabled, const QString& title, const QString& description, const QString& count) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        symbol_->setColour(enabled ? accent_ : ZembGlassTokens::textMuted());
        mark_->setSymbol(enabled ? "checkmark.circle.fill" : "circle");
        mark_->setColour(enabled ? ZembGlassTokens::success() : ZembGlassTokens::textMuted());
        update();
    }
    setZembDNSLabelText(title_, title);
    // Compared with the full text kept here and not with the label's, which may hold a shortened
    // form and would then differ at each call.
    if (fullDescription_ != description) {
        fullDescription_ = description;
        fitDescription();
    }
    setZembDNSLabelText(count_, count);
}

QColor CategoryToggleTile::fill() const {
    return enabled_ ? zembDNSFaded(accent_, 0.16) : ZembGlassTokens::surface1();
}

QColor CategoryToggleTile::border() const {
    return enabled_ ? zembDNSFaded(accent_, 0.6) : ZembGlassTokens::borderSubtle();
}

QSize CategoryToggleTile::sizeHint() const {
    QSize size = layout()->sizeHint();
    size.setHeight(std::max(size.height(), minimumTileHeight));
    return size;
}

int CategoryToggleTile::heightForWidth(int width) const {
    return std::max(layout()->totalHeightForWidth(width), minimumTileHeight);
}

// The small fixed width lets the grid make its columns narrower than the labels would ask for; the
// height still follows the content, down to the tile's minimum.
QSize CategoryToggleTile::minimumSizeHint() const {
    QSize size = layout()->minimumSize();
    size.setWidth(10);
    size.setHeight(std::max(size.height(), minimumTileHeight));
    return size;
}

void CategoryToggleTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill());
    painter.drawRoundedRect(QRectF(rect()), 11, 11);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border(), 1));
    // A 1-pixel pen covers half a pixel on each side of its path, so the path is moved in by 0.5:
    // on a tile 200 wide it runs from 0.5 to 199.5 and the stroke stays inside. The radius shrinks
    // by the same 0.5 to follow the fill's curve.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10.5, 10.5);
    if (hasFocus())
        ZembFocusRing::draw(painter, QRectF(rect()), 11, ZembFocusRing::colour(*this));
}

void CategoryToggleTile::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    fitDescription();
}

void CategoryToggleTile::fitDescription() {
    // Two lines at most: a longer description ends in an ellipsis on its second line and is
    // told whole in the label's tooltip.
    const QFontMetrics metrics(description_->font());
    // Two lines of the font, or taller where a script's own font is (Thai, Devanagari).
    qreal twoLines = 2 * metrics.lineSpacing();
    const int width = description_->contentsRect().width();
    QString shown = fullDescription_;
    // Before the label has a width there is nothing to wrap against, so the full text is set and
    // the height limit comes from the font alone.
    if (width > 0) {
        QTextLayout layout(fullDescription_, description_->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        // Lines can only be created between beginLayout and endLayout. Each gets its width before
        // the next is asked for, because that width decides where the next line starts.
        layout.beginLayout();
        QTextLine first = layout.createLine();
        if (first.isValid()) {
            first.setLineWidth(width);
            QTextLine second = layout.createLine();
            if (second.isValid()) {
                second.setLineWidth(width);
                twoLines = std::max(twoLines, first.height() + second.height());
                // The third line is created only to learn whether text is left over. If it is, and
                // the second line starts at character 40, characters 0 to 39 stay as they are and
                // all from 40 on is elided to one line's width.
                if (layout.createLine().isValid())
                    shown = fullDescription_.left(second.textStart()) +
                            metrics.elidedText(fullDescription_.mid(second.textStart()), Qt::ElideRight, width);
            }
        }
        layout.endLayout();
    }
    // Rounded up, so that a height of 27.4 gives 28 and the second line does not lose its lowest
    // pixels.
    description_->setMaximumHeight(static_cast<int>(std::ceil(twoLines)));
    setZembDNSLabelText(description_, shown);
    const QString tip = shown == fullDescription_ ? QString() : zembDNSPlainToolTip(fullDescription_);
    if (description_->toolTip() != tip)
        description_->setToolTip(tip);
}
