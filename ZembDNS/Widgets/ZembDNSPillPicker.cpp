/*
 * Lays out one pill per title on a dark rounded track. A click travels from the pill through
 * picked(index) to the caller, and the tint moves only when the caller answers with
 * setSelectedIndex(). The pills are made once in the constructor, so an index means the same
 * option for the picker's whole life.
 */
#include "ZembDNS/Widgets/ZembDNSPillPicker.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "ZembDNS/Widgets/ZembDNSPill.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

ZembDNSPillPicker::ZembDNSPillPicker(const QStringList& titles, bool compact, QColor accent, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(3);
    // Never stretched; squeezed only where a row has no room for every title, which then
    // ends in an ellipsis and is told whole in its tooltip.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    for (int index = 0; index < titles.size(); ++index) {
        auto* pill = new ZembDNSPill(titles[index], compact, accent, this);
        connect(pill, &QAbstractButton::clicked, this, [this, index] { emit picked(index); });
        row->addWidget(pill);
        pills_.push_back(pill);
    }
    if (titles.isEmpty())
        setMinimumSize(6, 6);
}

void ZembDNSPillPicker::setSelectedIndex(int index) {
    // An index outside the pills becomes -1: with three pills, 3 clears the tint just as -1 does.
    selected_ = index >= 0 && index < static_cast<int>(pills_.size()) ? index : -1;
    for (std::size_t i = 0; i < pills_.size(); ++i)
        pills_[i]->setSelected(static_cast<int>(i) == selected_);
}

void ZembDNSPillPicker::setTitles(const QStringList& titles) {
    // The number of pills stays as built: surplus titles are ignored, and pills beyond a shorter
    // list keep their old title.
    for (std::size_t i = 0; i < pills_.size() && i < static_cast<std::size_t>(titles.size()); ++i) {
        pills_[i]->setText(titles[static_cast<int>(i)]);
        pills_[i]->updateGeometry();
    }
}

void ZembDNSPillPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 9, 9);
    painter.fillPath(shape, QColor(0, 0, 0, qRound(0.26 * 255)));
    painter.setPen(QPen(ZembGlassTokens::borderSubtle(), 0.8));
    painter.drawPath(shape);
}
