/*
 * Stacks three lines of text, label, value and optional detail, over a rounded tile that it paints
 * itself. The text widgets are made once in the constructor; setValues then changes them in place,
 * and the detail line is hidden rather than removed when there is nothing to show. The tile is
 * drawn through a shape cache kept by the pill.
 */
#include "ZembKit/ui/Status/ZembVirtualMemoryStatPill.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "ZembKit/ui/Status/ZembStatusFonts.hpp"
#include "ZembKit/ui/Status/ZembStatusText.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr int pillLineSpacing = 2;
constexpr int pillHorizontalPadding = 9;
constexpr int pillVerticalPadding = 7;
constexpr qreal radius = 8;

}  // namespace

ZembVirtualMemoryStatPill::ZembVirtualMemoryStatPill(const QString& label, const QString& value,
                                                     const std::optional<QString>& detail, const QColor& tint,
                                                     QWidget* parent)
    : QWidget(parent), tint_(tint) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Installed on the pill at once, so each addWidget below makes the pill the owner of the text
    // widget, which is created without a parent.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(pillHorizontalPadding, pillVerticalPadding, pillHorizontalPadding,
                              pillVerticalPadding);
    stack->setSpacing(pillLineSpacing);
    label_ = new ZembStatusText(label, ZembTextStyle::systemFont(9.5, QFont::Normal), ZembGlassTokens::textMuted());
    value_ = new ZembStatusText(value, ZembStatusFonts::monospaced(10.5, QFont::Bold), tint);
    detail_ = new ZembStatusText(detail.value_or(QString()), ZembStatusFonts::monospaced(9, QFont::Normal),
                                 ZembGlassTokens::textSecondary(), 1, Qt::ElideMiddle);
    stack->addWidget(label_);
    stack->addWidget(value_);
    stack->addWidget(detail_);
    // Once it is this pill's child: a widget without a parent would show as a window.
    detail_->setVisible(detail && !detail->isEmpty());
    // Tiles of one row are as tall as the tallest, their content at the top.
    stack->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ZembVirtualMemoryStatPill::setValues(const QString& label, const QString& value,
                                          const std::optional<QString>& detail, const QColor& tint) {
    label_->setText(label);
    value_->setText(value);
    value_->setColour(tint);
    detail_->setText(detail.value_or(QString()));
    // A hidden widget takes no room in the layout, so a pill without a detail leaves no blank
    // line.
    detail_->setVisible(detail && !detail->isEmpty());
    tint_ = tint;
}

// Asks whether the line was hidden on purpose, not whether it is on screen: isVisible would also
// be false while the pill itself has not been shown yet.
ZembStatusText* ZembVirtualMemoryStatPill::detailText() const { return detail_->isHidden() ? nullptr : detail_; }

void ZembVirtualMemoryStatPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    tile_.draw(painter, QRectF(rect()), radius, ZembGlassTokens::surface1(), Qt::transparent, devicePixelRatioF());
}
