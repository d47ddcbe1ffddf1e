/*
 * Builds the divider from a plain widget with no paint code: automatic background filling covers
 * it with its palette's Window colour, here the border colour.
 */
#include "ZembKit/ui/ZembGlassDivider.hpp"

#include <QPalette>
#include <QWidget>

#include "ZembKit/ui/ZembGlassTokens.hpp"

QWidget* zembGlassDivider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, ZembGlassTokens::borderSubtle());
    line->setPalette(palette);
    return line;
}
