/*
 * Dresses an existing line edit from outside, without subclassing it. apply sets font, colours and
 * margins once and installs the object as an event filter; from then on each paint event of the
 * field draws the background here before the line edit handles it. The field's own frame and base
 * are turned off so that they don't cover that background.
 */
#include "ZembKit/ui/ZembGlassInputField.hpp"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <cmath>

#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

ZembGlassInputField::ZembGlassInputField(QLineEdit* field, qreal cornerRadius)
    : QObject(field), cornerRadius_(cornerRadius) {}

ZembGlassInputField* ZembGlassInputField::apply(QLineEdit* field, qreal cornerRadius, qreal horizontalPadding,
                                                qreal verticalPadding) {
    // Parented to the field, which deletes it, so the caller may ignore the returned pointer.
    auto* look = new ZembGlassInputField(field, cornerRadius);
    field->setFrame(false);
    field->setAttribute(Qt::WA_TranslucentBackground);
    field->setAutoFillBackground(false);
    field->setFont(ZembTextStyle::systemFont(12.5, QFont::Normal));
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, ZembGlassTokens::textPrimary());
    palette.setColor(QPalette::PlaceholderText, ZembGlassTokens::textMuted());
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    const int horizontal = static_cast<int>(std::lround(horizontalPadding));
    const int vertical = static_cast<int>(std::lround(verticalPadding));
    field->setTextMargins(horizontal, vertical, horizontal, vertical);
    field->installEventFilter(look);
    return look;
}

bool ZembGlassInputField::eventFilter(QObject* watched, QEvent* event) {
    // The background goes down first; the line edit then paints its text over it.
    if (event->type() == QEvent::Paint) {
        auto* field = static_cast<QWidget*>(watched);
        // This painter must end before the line edit opens its own on the same widget; leaving the
        // block ends it.
        QPainter painter(field);
        ZembGlassShape::fillAndBorder(painter, QRectF(field->rect()), cornerRadius_, ZembGlassTokens::surface2(),
                                      ZembGlassTokens::borderSubtle());
        if (field->hasFocus())
            ZembFocusRing::draw(painter, QRectF(field->rect()), cornerRadius_, ZembFocusRing::colour(*field));
    }
    // Passes every event on, paint included; returning true there would leave the field without
    // its text.
    return false;
}
