#include "ZembKit/ui/ZembGlassCard.hpp"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

ZembGlassCard::ZembGlassCard(qreal padding, qreal cornerRadius, QWidget* content, QWidget* parent)
    : QWidget(parent), padding_(padding), cornerRadius_(cornerRadius), content_(content) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    const int margin = static_cast<int>(std::lround(padding));
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    if (content_)
        layout->addWidget(content_);
}

void ZembGlassCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ZembGlassShape::fillAndBorder(painter, QRectF(rect()), cornerRadius_, ZembGlassTokens::surface1(),
                                  ZembGlassTokens::borderSubtle());
}
