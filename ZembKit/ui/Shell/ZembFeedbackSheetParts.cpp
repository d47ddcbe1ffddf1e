/*
 * Paints and sizes the small custom widgets of the feedback composer from the colours and state
 * each one holds. Size hints and paint code add up the same paddings, spacings and font metrics,
 * so a change to one side must be matched on the other. Checking a kind tile or making the
 * prominent button busy changes its preferred size, so both ask the layout for a new pass. The
 * plate paints a rounded background, and the screenshot tile extends it with a thumbnail, a size
 * label and a remove button.
 */
#include "ZembKit/ui/Shell/ZembFeedbackSheetParts.hpp"
#include "ZembKit/ui/Shell/ZembVersionLogRows.hpp"
#include "ZembKit/ui/Shell/ZembPlainButtonText.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal tileHorizontalPadding = 10;
constexpr qreal tileVerticalPadding = 8;
constexpr qreal tileSpacing = 8;
constexpr qreal tileRadius = 10;
constexpr qreal tileSymbolPoints = 13;
constexpr qreal prominentHorizontalPadding = 14;
constexpr qreal prominentVerticalPadding = 7;
constexpr qreal prominentSpacing = 6;
constexpr qreal prominentRadius = 6;

// Rounds up, never to nearest, so fractional text widths are not cut: 100.2 by 15.5 becomes 101 by
// 16.
QSize ceilSize(qreal width, qreal height) {
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

}  // namespace

QLabel* zembFeedbackLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    // Server and user texts must never be read as markup.
    return zembPlainLabel(text, font, colour, parent);
}

// Works on its own copy of the font, so the caller's stays as it was. Only the family list is
// replaced; the style hint guides Qt's fallback if that family cannot be matched.
QFont zembFeedbackMonospaced(QFont font) {
    font.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    font.setStyleHint(QFont::Monospace);
    return font;
}

ZembFeedbackSymbolView::ZembFeedbackSymbolView(std::string name, qreal side, QColor colour, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), side_(side), colour_(colour) {
    setAttribute(Qt::WA_TranslucentBackground);
    // With a fixed policy the layout keeps the widget at sizeHint(), which keeps the symbol
    // square.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The colour does not affect the size, so a repaint is enough and no new layout is requested.
void ZembFeedbackSymbolView::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

QSize ZembFeedbackSymbolView::sizeHint() const {
    return ceilSize(side_, side_);
}

void ZembFeedbackSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ZembSymbols::draw(painter, name_, QRectF(rect()), colour_);
}

ZembFeedbackSymbolButton::ZembFeedbackSymbolButton(std::string name, qreal side, QColor colour, QWidget* parent)
    : QAbstractButton(parent), name_(std::move(name)), side_(side), colour_(colour) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ZembFeedbackSymbolButton::sizeHint() const {
    return ceilSize(side_, side_);
}

void ZembFeedbackSymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A press shows only as a fade to 60 per cent; hover and focus have no look of their own.
    if (isDown())
        painter.setOpacity(0.6);
    ZembSymbols::draw(painter, name_, QRectF(rect()), colour_);
}

ZembFeedbackKindTile::ZembFeedbackKindTile(ZembFeedbackKind kind, ZembLanguage language, QColor accent,
                                           QWidget* parent)
    : QAbstractButton(parent), kind_(kind), accent_(accent) {
    zembSetPlainButtonText(this, QString::fromStdString(ZembFeedbackKinds::title(kind, language)));
    setCheckable(true);
    // Auto-exclusive buttons exclude each other only among siblings, so tiles that form one choice
    // must share a parent widget.
    setAutoExclusive(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The title is heavier when checked, so the preferred width changes with the state and the
    // layout has to ask again.
    connect(this, &QAbstractButton::toggled, this, [this] { updateGeometry(); });
}

QColor ZembFeedbackKindTile::symbolColour() const {
    return isChecked() ? accent_ : ZembGlassTokens::textSecondary();
}

QColor ZembFeedbackKindTile::fillColour() const {
    return isChecked() ? ZembGlassTokens::surface3() : ZembGlassTokens::surface1();
}

QColor ZembFeedbackKindTile::outlineColour() const {
    if (!isChecked())
        return ZembGlassTokens::borderSubtle();
    QColor outline = accent_;
    outline.setAlphaF(0.85f);
    return outline;
}

// Used for both measuring and painting, so the width in sizeHint() belongs to the weight that is
// drawn.
QFont ZembFeedbackKindTile::titleFont() const {
    return ZembTextStyle::font(ZembTextStyle::caption, isChecked() ? QFont::DemiBold : QFont::Medium);
}

// Padding, symbol, gap and title in a row: a title 60 wide gives 2 * 10 + 13 + 8 + 60 = 101. The
// height follows the taller of symbol and text line.
QSize ZembFeedbackKindTile::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    return ceilSize(2 * tileHorizontalPadding + tileSymbolPoints + tileSpacing + metrics.horizontalAdvance(text()),
                    2 * tileVerticalPadding + std::max<qreal>(tileSymbolPoints, metrics.height()));
}

// Lets a layout squeeze the tile far below its title's width; paintEvent() then shortens the
// title. The height is not given up.
QSize ZembFeedbackKindTile::minimumSizeHint() const {
    return QSize(10, sizeHint().height());
}

void ZembFeedbackKindTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    ZembGlassShape::fillAndBorder(painter, bounds, tileRadius, fillColour(), outlineColour());
    const QRectF inner = bounds.adjusted(tileHorizontalPadding, tileVerticalPadding, -tileHorizontalPadding,
                                         -tileVerticalPadding);
    // In a tile 120 by 32 the inner area runs from 10 to 110, the symbol from 10 to 23 and the
    // title from 31 to 110, 79 wide.
    QRectF symbol(inner.left(), inner.center().y() - tileSymbolPoints / 2, tileSymbolPoints, tileSymbolPoints);
    QRectF title(symbol.right() + tileSpacing, inner.top(), inner.right() - symbol.right() - tileSpacing,
                 inner.height());
    // Mirrors the row by moving both rectangles with their widths kept. The symbol must move
    // first, because the title is placed against its new left edge.
    if (isRightToLeft()) {
        symbol.moveRight(inner.right());
        title.moveRight(symbol.left() - tileSpacing);
    }
    ZembSymbols::draw(painter, ZembFeedbackKinds::symbolName(kind_), symbol, symbolColour());
    painter.setFont(titleFont());
    painter.setPen(ZembGlassTokens::textPrimary());
    const QString line = QFontMetricsF(titleFont()).elidedText(text(), Qt::ElideRight, title.width());
    painter.drawText(title, Qt::AlignVCenter | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft), line);
}

ZembFeedbackProminentButton::ZembFeedbackProminentButton(const QString& text, QColor accent, QWidget* parent)
    : QAbstractButton(parent), accent_(accent) {
    zembSetPlainButtonText(this, text);
    // sizeHint() and paintEvent() both read font(), so setting it once here keeps the measured and
    // the drawn text the same.
    setFont(ZembTextStyle::font(ZembTextStyle::callout, QFont::DemiBold));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    spinner_.setInterval(80);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make one full turn in 960 ms.
        spinnerStep_ = (spinnerStep_ + 1) % 12;
        update();
    });
}

// Only the look changes: the button stays clickable unless the caller also disables it. The step
// is not reset, so a later busy period goes on from the last spoke.
void ZembFeedbackProminentButton::setBusy(bool busy) {
    busy_ = busy;
    if (busy) {
        spinner_.start();
    } else {
        spinner_.stop();
    }
    // The spinner needs room beside the text, so the preferred width grows or shrinks with the
    // state.
    updateGeometry();
    update();
}

QSize ZembFeedbackProminentButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The spinner is as wide as a text line is high, plus the gap: a line height of 16 adds 22.
    const qreal spinner = busy_ ? metrics.height() + prominentSpacing : 0;
    return ceilSize(2 * prominentHorizontalPadding + spinner + metrics.horizontalAdvance(text()),
                    2 * prominentVerticalPadding + metrics.height());
}

void ZembFeedbackProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled takes precedence over pressed. The opacity holds for the whole painter, so
    // background, spinner and text fade together.
    if (!isEnabled())
        painter.setOpacity(0.55);
    else if (isDown())
        painter.setOpacity(0.8);
    const QRectF bounds(rect());
    ZembGlassShape::fillAndBorder(painter, bounds, prominentRadius, accent_, Qt::transparent);
    const QFontMetricsF metrics(font());
    const qreal spinner = busy_ ? metrics.height() + prominentSpacing : 0;
    const qreal content = spinner + metrics.horizontalAdvance(text());
    // Spinner and text are centred as one block, and x is the block's left edge in both layout
    // directions.
    qreal x = bounds.center().x() - content / 2;
    if (busy_) {
        // Twelve spokes, the brightest one moving round.
        const qreal side = metrics.height();
        // The spinner leads the text, so in right-to-left layouts it sits at the block's right
        // end.
        const QPointF centre(isRightToLeft() ? x + content - side / 2 : x + side / 2, bounds.center().y());
        for (int spoke = 0; spoke < 12; ++spoke) {
            painter.save();
            painter.translate(centre);
            painter.rotate(spoke * 30.0);
            QColor colour(Qt::white);
            // The spoke at spinnerStep_ is the faintest and the one just before it the brightest.
            // At step 3, spoke 3 gives 0 and alpha 0.25, while spoke 2 gives 11 and alpha 1.
            // Adding 12 keeps the remainder from going negative.
            colour.setAlphaF(static_cast<float>(0.25 + 0.75 * ((spoke - spinnerStep_ + 12) % 12) / 11.0));
            painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
            // Each spoke is drawn pointing up from the translated origin; the rotation of 30
            // degrees per spoke spreads them round the circle.
            painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.45));
            painter.restore();
        }
        // Left to right, the text starts after the spinner. Right to left, it already starts at x
        // and the spinner's share is taken off the far end by the width below.
        if (!isRightToLeft())
            x += spinner;
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(QRectF(x, bounds.top(), content - spinner, bounds.height()), Qt::AlignCenter, text());
}

ZembFeedbackPlate::ZembFeedbackPlate(qreal radius, QColor fill, QColor outline, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(fill), outline_(outline) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void ZembFeedbackPlate::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ZembGlassShape::fillAndBorder(painter, QRectF(rect()), radius_, fill_, outline_);
}

// Copies the screenshot's id, so the owner can tell which attachment a tile stands for after the
// list has changed.
ZembFeedbackScreenshotTile::ZembFeedbackScreenshotTile(const ZembFeedbackScreenshot& screenshot, QWidget* parent)
    : ZembFeedbackPlate(10, ZembGlassTokens::surface1(), Qt::transparent, parent), id_(screenshot.id) {
    // The fixed width of 124 is the 112 wide thumbnail plus a margin of 6 on each side; change
    // them together.
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    QImage image;
    // Bytes that do not decode leave thumbnail_ null, and the tile then shows only the row with
    // size and remove button.
    if (image.loadFromData(screenshot.data.data(), static_cast<int>(screenshot.data.size()))) {
        // Scaled to fill the frame, cut to it, then to the rounded rectangle.
        const QImage filled = image.scaled(thumbnailSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QPixmap clipped(thumbnailSize);
        clipped.fill(Qt::transparent);
        QPainter painter(&clipped);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(ZembGlassShape::roundedRect(QRectF(QPointF(0, 0), QSizeF(thumbnailSize)), 8));
        // The offsets are zero or negative and centre the overflow: a square image becomes 112 by
        // 112, is drawn at y = -22 and loses 22 rows at the top and at the bottom.
        painter.drawImage(QPointF((thumbnailSize.width() - filled.width()) / 2.0,
                                  (thumbnailSize.height() - filled.height()) / 2.0),
                          filled);
        // Painting must end before the pixmap is handed to the label.
        painter.end();
        thumbnail_ = new QLabel(this);
        thumbnail_->setObjectName("feedbackThumbnail");
        thumbnail_->setFixedSize(thumbnailSize);
        thumbnail_->setPixmap(clipped);
        column->addWidget(thumbnail_);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* size = zembFeedbackLabel(QString::fromStdString(screenshot.formattedSize()),
                                   zembFeedbackMonospaced(ZembTextStyle::font(ZembTextStyle::caption2)),
                                   ZembGlassTokens::textMuted(), this);
    size->setObjectName("feedbackScreenshotSize");
    row->addWidget(size);
    row->addStretch(1);
    const qreal captionPoints = ZembTextStyle::metrics(ZembTextStyle::caption).points;
    // The tile connects no action to this button; the owner does so through removeButton().
    remove_ = new ZembFeedbackSymbolButton("xmark.circle.fill", captionPoints + 2, ZembGlassTokens::danger(), this);
    remove_->setObjectName("feedbackRemoveScreenshot");
    row->addWidget(remove_);
    column->addLayout(row);
}
