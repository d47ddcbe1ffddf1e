/*
 * Paints stock Qt controls as translucent glass and measures them to match. apply() installs the
 * style and its palettes; from then on Qt calls the draw functions, which paint the elements they
 * know and pass the rest to Fusion through QProxyStyle. Translucent tokens are painted directly
 * where a control lies on the window, and flattened to opaque colours by over() for menus,
 * tooltips and the palette. The accent comes from the style option's palette, as standardPalette()
 * filled it. Painting, hit areas and size hints share the constants below, so a change to one of
 * them moves all three.
 */
#include "ZembKit/ui/ZembGlassStyle.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>
#include <algorithm>

#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembQColor.hpp"

namespace {

// A 16 box centred in an indicator of 22 leaves 3 on each side, the room drawIndicator() uses for
// the focus ring.
constexpr qreal boxSide = 16;
constexpr qreal boxRadius = 4;
// subControlRect() gives this strip to the arrow and takes it from the text, and
// sizeFromContents() adds it to the width, so the label and the chevron don't overlap.
constexpr int comboArrowWidth = 26;
constexpr int comboTextInset = 10;
constexpr int fieldTextInset = 8;
constexpr int comboTextSlack = 4;
// Shortest handle a long document can shrink to, so that it can still be grabbed; pixelMetric()
// reports the same number to Qt.
constexpr int scrollBarSliderMinimum = 24;
constexpr qreal selectionOpacity = 0.30;
constexpr int menuItemMinimumHeight = 24;

// `top` laid over the opaque `base`: what the eye sees, as an opaque colour, for surfaces
// that have no ground behind them (windows of their own).
QColor over(const QColor& base, const QColor& top) {
    // Plain source-over blending per channel: white at 0.10 over a channel of 0.20 gives 0.10 +
    // 0.20 * 0.90 = 0.28. The alpha of `base` is ignored, so a translucent base would come out as
    // if it were solid.
    const qreal alpha = top.alphaF();
    return QColor::fromRgbF(top.redF() * alpha + base.redF() * (1 - alpha),
                            top.greenF() * alpha + base.greenF() * (1 - alpha),
                            top.blueF() * alpha + base.blueF() * (1 - alpha), 1);
}

// The cast yields null for a null widget too, so a focus rectangle requested without a widget is
// still drawn by drawPrimitive().
bool ownsItsFocusRing(const QWidget* widget) { return qobject_cast<const QAbstractButton*>(widget) != nullptr; }

// A downward chevron centred in `box`.
void drawChevron(QPainter* painter, const QRectF& box, const QColor& colour) {
    // The mark is 8 wide and 4 high whatever the size of `box`. Pen and brush stay changed
    // afterwards, so the caller has to save and restore the painter.
    const QPointF centre = box.center();
    QPainterPath path;
    path.moveTo(centre + QPointF(-4, -2));
    path.lineTo(centre + QPointF(0, 2));
    path.lineTo(centre + QPointF(4, -2));
    painter->setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
}

}  // namespace

// QProxyStyle takes ownership of the Fusion instance created here, so the style has no base to
// delete itself.
ZembGlassStyle::ZembGlassStyle(ZembProductPalette palette)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), productPalette_(palette) {}

void ZembGlassStyle::apply(ZembProductPalette product) {
    auto* style = new ZembGlassStyle(product);
    QApplication::setStyle(style);  // the application owns it from here
    const QPalette palette = style->standardPalette();
    // This has to come before the loop: setting the palette without a class name clears the
    // palettes set for single classes, so in the other order the ones below would be lost.
    QApplication::setPalette(palette);
    // A desktop's platform theme may keep palettes of its own for these; the glass wins.
    for (const char* className : {"QMenu", "QMenuBar", "QComboBox", "QAbstractItemView", "QLineEdit"})
        QApplication::setPalette(palette, className);
    // Tooltips keep a palette of their own. Qt paints them from its inactive group, which
    // standardPalette() fills with the same colours as the active one.
    QToolTip::setPalette(palette);
}

QColor ZembGlassStyle::groundColour() const { return zembQColor(productPalette_.groundStops().middle); }

QColor ZembGlassStyle::popupColour() const { return over(groundColour(), ZembGlassTokens::surface2()); }

// Every translucent token is flattened over the ground first, because Fusion and plain widgets
// paint palette colours without knowing what lies behind them. Nothing is cached: each call builds
// the palette again from the product palette.
QPalette ZembGlassStyle::standardPalette() const {
    const QColor ground = groundColour();
    const QColor popup = popupColour();
    const QColor accent = zembQColor(productPalette_.accentColor());
    const QColor text = over(ground, ZembGlassTokens::textPrimary());
    const QColor muted = over(ground, ZembGlassTokens::textMuted());

    QPalette palette;
    // All three groups are filled, so an inactive window looks like an active one. Only the text
    // roles and the highlight differ when disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, ground);
        palette.setColor(group, QPalette::WindowText, disabled ? muted : text);
        palette.setColor(group, QPalette::Base, popup);
        palette.setColor(group, QPalette::AlternateBase, over(ground, ZembGlassTokens::surface1()));
        palette.setColor(group, QPalette::Text, disabled ? muted : text);
        palette.setColor(group, QPalette::PlaceholderText, muted);
        palette.setColor(group, QPalette::Button, popup);
        palette.setColor(group, QPalette::ButtonText, disabled ? muted : text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        // The disabled group loses the accent here, which is why the drawing code asks for the
        // Active group by name when it needs the accent.
        palette.setColor(group, QPalette::Highlight, disabled ? over(ground, ZembGlassTokens::surface3()) : accent);
        // Text on a selection lies on the full accent, so it takes a colour of the ground instead
        // of the light text colour. drawIndicator() uses the same role for its tick, dot and dash.
        // Menus replace it, since their highlight is only a soft tint.
        palette.setColor(group, QPalette::HighlightedText, zembQColor(productPalette_.groundStops().bottomRight));
        palette.setColor(group, QPalette::ToolTipBase, over(ground, ZembGlassTokens::surface3()));
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::LinkVisited, accent);
        palette.setColor(group, QPalette::Light, over(ground, ZembGlassTokens::borderStrong()));
        palette.setColor(group, QPalette::Midlight, over(ground, ZembGlassTokens::borderSubtle()));
        palette.setColor(group, QPalette::Mid, over(ground, ZembGlassTokens::surface3()));
        // darker(160) divides the colour's HSV value by 1.6, so a value of 80 becomes 50.
        palette.setColor(group, QPalette::Dark, ground.darker(160));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    return palette;
}

void ZembGlassStyle::polish(QWidget* widget) {
    // The base class goes first, so that Fusion's own setup of the widget can't undo the attribute
    // set below. WA_Hover makes Qt repaint a widget when the pointer enters or leaves it; without
    // it a change of State_MouseOver could stay unseen until some other repaint.
    QProxyStyle::polish(widget);
    // Hover changes how the scroll bar's handle and the boxes are drawn.
    if (qobject_cast<QScrollBar*>(widget) || qobject_cast<QComboBox*>(widget) || qobject_cast<QCheckBox*>(widget) ||
        qobject_cast<QRadioButton*>(widget))
        widget->setAttribute(Qt::WA_Hover);
}

// Shared by framed line edits and choosers, so both get the same body. The caller passes the
// accent because only it holds the style option. The ring is painted after the fill and border,
// which would otherwise cover it.
void ZembGlassStyle::drawField(QPainter* painter, const QRectF& rect, bool focused, bool enabled,
                               const QColor& accent) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    ZembGlassShape::fillAndBorder(*painter, rect, fieldRadius,
                                  enabled ? ZembGlassTokens::surface2() : ZembGlassTokens::surface1(),
                                  ZembGlassTokens::borderSubtle());
    if (focused)
        ZembFocusRing::draw(*painter, rect, fieldRadius, accent);
    painter->restore();
}

// Draws check boxes, item view checks and, with `round`, radio buttons. The body comes first, then
// the mark, then the ring; each uses the geometry worked out at the top, so the drawing scales
// with the rectangle it is given.
void ZembGlassStyle::drawIndicator(QPainter* painter, const QStyleOption* option, bool round) const {
    const QRectF area(option->rect);
    // The shorter side decides the size. At 22 or more the box is 16; below that it is the side
    // less 2, but at least 8, so a side of 13 gives a box of 11. Such small indicators have no
    // room for a ring and get none.
    const qreal side = std::min(area.width(), area.height());
    // The box keeps room around it for the ring when the indicator has it (a check box's).
    const qreal box = side >= indicatorSize ? boxSide : std::max<qreal>(side - 2, 8);
    const QRectF boxRect(area.center() - QPointF(box / 2, box / 2), QSizeF(box, box));
    const bool enabled = option->state & State_Enabled;
    // A partly checked box counts as on for the fill, and only its mark tells it from a checked
    // one.
    const bool on = option->state & (State_On | State_NoChange);
    // Taken from the Active group even for a disabled control: the Disabled group holds a grey
    // highlight, and the lower opacity set below already does the fading.
    const QColor accent = option->palette.color(QPalette::Active, QPalette::Highlight);
    const qreal radius = round ? box / 2 : boxRadius;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter->setOpacity(0.45);
    if (on) {
        ZembGlassShape::fillAndBorder(*painter, boxRect, radius, accent, Qt::transparent);
    } else {
        const bool hovered = option->state & State_MouseOver;
        ZembGlassShape::fillAndBorder(*painter, boxRect, radius,
                                      hovered ? ZembGlassTokens::surface3() : ZembGlassTokens::surface2(),
                                      ZembGlassTokens::borderStrong());
    }
    const QColor mark = option->palette.color(QPalette::Active, QPalette::HighlightedText);
    // The order of these tests matters: a round indicator that is on gets the dot, then the
    // partial state gets its dash whether the shape is round or square, and what remains on gets
    // the tick. For a box of 16 the dot's radius is 3.2.
    if (round && (option->state & State_On)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(mark);
        painter->drawEllipse(boxRect.center(), box * 0.2, box * 0.2);
    } else if (option->state & State_NoChange) {
        // The dash leaves 0.28 of the box free at each end, so in a box of 16 it is about 7 long,
        // plus its round caps.
        painter->setPen(QPen(mark, 2, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(QPointF(boxRect.left() + box * 0.28, boxRect.center().y()),
                          QPointF(boxRect.right() - box * 0.28, boxRect.center().y()));
    } else if (option->state & State_On) {
        // The tick's points are fractions of the box, so it scales with it. In a box of 16 they
        // are (4, 8.32), (6.88, 11.2) and (12.16, 5.28) from the top left corner.
        QPainterPath tick;
        tick.moveTo(boxRect.left() + box * 0.25, boxRect.top() + box * 0.52);
        tick.lineTo(boxRect.left() + box * 0.43, boxRect.top() + box * 0.70);
        tick.lineTo(boxRect.left() + box * 0.76, boxRect.top() + box * 0.33);
        painter->setPen(QPen(mark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
    }
    if ((option->state & State_HasFocus) && side >= indicatorSize) {
        // Full opacity again, so that the fading of a disabled indicator does not weaken the ring.
        painter->setOpacity(1);
        // The ring's square reaches its width plus 1 beyond the box on each side: 16 + 2 * (width
        // + 1). It stays inside an indicator of 22 as long as ZembFocusRing::width is at most 2.
        // The corner radius below grows by the same amount, which keeps the ring's corners
        // concentric with the box's.
        const qreal ringSide = box + 2 * (ZembFocusRing::width + 1);
        const QRectF ring(area.center() - QPointF(ringSide / 2, ringSide / 2), QSizeF(ringSide, ringSide));
        ZembFocusRing::draw(*painter, ring, round ? ringSide / 2 : radius + ZembFocusRing::width + 1, accent);
    }
    painter->restore();
}

void ZembGlassStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    switch (element) {
    case PE_PanelLineEdit: {
        // A frameless line edit (inside a chooser or a spin box, or one with its own look)
        // lets what is behind it show.
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // A line width of 0 marks a frameless edit, for which nothing at all is painted.
        // subElementRect() makes the same test, so the text inset and the frame come and go
        // together.
        if (frame && frame->lineWidth > 0)
            drawField(painter, QRectF(option->rect), option->state & State_HasFocus, option->state & State_Enabled,
                      option->palette.color(QPalette::Active, QPalette::Highlight));
        return;
    }
    // Nothing to add: drawField() has already painted the border together with the fill.
    case PE_FrameLineEdit:
        return;
    case PE_FrameFocusRect:
        // Buttons and boxes draw their ring on their own shape.
        if (ownsItsFocusRing(widget))
            return;
        // This is the ring for focus rectangles of widgets other than buttons, with a small fixed
        // radius since their shape isn't known here.
        ZembFocusRing::draw(*painter, QRectF(option->rect), 4,
                            option->palette.color(QPalette::Active, QPalette::Highlight));
        return;
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
        drawIndicator(painter, option, false);
        return;
    case PE_IndicatorRadioButton:
        drawIndicator(painter, option, true);
        return;
    case PE_PanelButtonCommand: {
        // A checkable button that is on looks just like one being pressed.
        const bool down = option->state & (State_Sunken | State_On);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (!(option->state & State_Enabled))
            painter->setOpacity(0.5);
        ZembGlassShape::fillAndBorder(*painter, QRectF(option->rect), fieldRadius,
                                      down ? ZembGlassTokens::surface3() : ZembGlassTokens::surface2(),
                                      down ? ZembGlassTokens::borderStrong() : ZembGlassTokens::borderSubtle());
        // Drawn before restore(), so the ring of a disabled button would be faded along with its
        // body.
        if (option->state & State_HasFocus)
            ZembFocusRing::draw(*painter, QRectF(option->rect), fieldRadius,
                                option->palette.color(QPalette::Active, QPalette::Highlight));
        painter->restore();
        return;
    }
    case PE_PanelMenu:
    case PE_FrameMenu: {
        // Menus are windows of their own: an opaque glass colour and a strong border.
        painter->save();
        // Only the panel is filled. The frame element adds just the outline, so it can be painted
        // over a finished panel without wiping it.
        if (element == PE_PanelMenu)
            painter->fillRect(option->rect, popupColour());
        painter->setPen(over(popupColour(), ZembGlassTokens::borderStrong()));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the line on the
        // outermost pixels: for a width of 100 it runs from 0.5 to 99.5 and is not cut off at the
        // window's edge.
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    }
    case PE_PanelTipLabel:
        painter->save();
        // The ground comes from the option's palette, not from popupColour(), so a tooltip given a
        // palette of its own keeps it, and the border is blended over that same colour.
        painter->fillRect(option->rect, option->palette.color(QPalette::ToolTipBase));
        painter->setPen(over(option->palette.color(QPalette::ToolTipBase), ZembGlassTokens::borderStrong()));
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    // Left unpainted, so what is behind the corner between two scroll bars shows through.
    case PE_PanelScrollAreaCorner:
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void ZembGlassStyle::drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    // Without the menu item option there is no type or text to work with, so Fusion gets the call
    // unchanged.
    if (!item) {
        QProxyStyle::drawControl(CE_MenuItem, option, painter, widget);
        return;
    }
    // Separators are drawn whole here and never reach Fusion: a fill in the panel's colour, then a
    // hairline that stops 8 short of either side.
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        painter->save();
        painter->fillRect(option->rect, popupColour());
        const qreal y = QRectF(option->rect).center().y();
        painter->setPen(QPen(over(popupColour(), ZembGlassTokens::borderSubtle()), 1));
        painter->drawLine(QPointF(option->rect.left() + 8, y), QPointF(option->rect.right() - 8, y));
        painter->restore();
        return;
    }
    // Fusion lays the entry out; the glass decides its colours: a soft accent under the
    // entry the pointer or the keys are on, the text staying light.
    QStyleOptionMenuItem glass = *item;
    const QColor accent = item->palette.color(QPalette::Active, QPalette::Highlight);
    // The option is const, so the colours go into a copy. Setting a role without a group changes
    // it in all groups, so it holds whatever state Fusion picks. With an opaque accent, a channel
    // of 1.0 over a popup channel of 0.2 becomes 0.3 + 0.2 * 0.7 = 0.44.
    glass.palette.setColor(QPalette::Highlight,
                           over(popupColour(), ZembGlassTokens::withOpacity(accent, selectionOpacity)));
    glass.palette.setColor(QPalette::HighlightedText, over(popupColour(), ZembGlassTokens::textPrimary()));
    glass.palette.setColor(QPalette::Window, popupColour());
    glass.palette.setColor(QPalette::Button, popupColour());
    // The shortcut after the tab is key names read left to right ("Ctrl+,"): in a
    // right-to-left menu it stands in its own left-to-right isolate, or its neutral marks take
    // the menu's direction (",+Ctrl").
    if (const qsizetype tab = glass.text.indexOf(u'\t'); tab >= 0 && glass.direction == Qt::RightToLeft)
        glass.text = glass.text.left(tab + 1) + QChar(0x2066) + glass.text.mid(tab + 1) + QChar(0x2069);
    // The tab itself stays outside the isolate, so Fusion still finds it and splits the label from
    // the shortcut there. U+2066 opens the isolate and U+2069 closes it; text without a tab goes
    // through unchanged.
    QProxyStyle::drawControl(CE_MenuItem, &glass, painter, widget);
}

void ZembGlassStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    switch (element) {
    case CE_MenuItem:
        drawMenuItem(option, painter, widget);
        return;
    case CE_MenuEmptyArea:
        painter->fillRect(option->rect, popupColour());
        return;
    case CE_MenuBarEmptyArea:
        // The menu bar is part of its window, so it takes the ground's colour where a menu takes
        // the popup's.
        painter->fillRect(option->rect, groundColour());
        return;
    // Only a right-to-left button with both an icon and a text, and without a menu arrow, is laid
    // out here. Each other label breaks out of the switch and goes to Fusion.
    case CE_PushButtonLabel:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && button->direction == Qt::RightToLeft && !button->icon.isNull() && !button->text.isEmpty() &&
            !(button->features & QStyleOptionButton::HasMenu)) {
            drawRightToLeftButtonLabel(*button, painter);
            return;
        }
        break;
    case CE_MenuBarItem: {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (!item)
            break;
        // The same recolouring as in drawMenuItem(), but blended over the ground, because that is
        // what lies behind the bar's entries.
        QStyleOptionMenuItem glass = *item;
        const QColor accent = item->palette.color(QPalette::Active, QPalette::Highlight);
        glass.palette.setColor(QPalette::Highlight,
                               over(groundColour(), ZembGlassTokens::withOpacity(accent, selectionOpacity)));
        glass.palette.setColor(QPalette::HighlightedText, over(groundColour(), ZembGlassTokens::textPrimary()));
        glass.palette.setColor(QPalette::Window, groundColour());
        glass.palette.setColor(QPalette::Button, groundColour());
        QProxyStyle::drawControl(element, &glass, painter, widget);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ZembGlassStyle::drawRightToLeftButtonLabel(const QStyleOptionButton& button, QPainter* painter) const {
    // Qt right-aligns the text of a right-to-left button with an icon, and the painter's
    // right-to-left direction turns that into the left end of the contents, under the frame
    // (the "לא" of a dialog's Yes and No, whose buttons carry the icon theme's icons). The
    // icon and the text are drawn here as one group centred in the contents, the icon leading
    // on the right.
    const QRect contents = button.rect;
    const bool enabled = button.state & State_Enabled;
    // Disabled wins over focus, and the Active icon needs both focus and an active window.
    const QIcon::Mode mode = !enabled ? QIcon::Disabled
                             : (button.state & State_HasFocus) && (button.state & State_Active) ? QIcon::Active
                                                                                                : QIcon::Normal;
    // The pixmap is asked for at the device's pixel ratio to stay sharp, so its raw size may be
    // larger than the layout's. deviceIndependentSize() brings it back: 32 pixels at a ratio of 2
    // count as 16 below.
    const QPixmap pixmap = button.icon.pixmap(button.iconSize, painter->device()->devicePixelRatio(), mode,
                                              button.state & State_On ? QIcon::On : QIcon::Off);
    const QSize iconSize = pixmap.deviceIndependentSize().toSize();
    // The same flags measure and draw the text. If they differed over the mnemonic's ampersand,
    // the measured width would not fit what is drawn.
    const int textFlags = Qt::AlignVCenter | Qt::TextSingleLine |
                          (styleHint(SH_UnderlineShortcut, &button, nullptr) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
    const int textWidth = button.fontMetrics.boundingRect(contents, textFlags, button.text).width();
    // The spacing QPushButton::sizeHint() counts between the icon and the text.
    constexpr int iconSpacing = 4;
    // In contents 100 wide, a text of 40 and an icon of 16 make a group of 60: the text starts at
    // 20, the icon at 64, and 20 remain on the right. A group wider than the contents starts at
    // their left edge and runs over on the right.
    const int groupWidth = iconSize.width() + iconSpacing + textWidth;
    const int left = contents.x() + std::max(0, (contents.width() - groupWidth) / 2);
    const QRect textRect(left, contents.y(), textWidth, contents.height());
    const QRect iconRect(left + textWidth + iconSpacing, contents.y() + (contents.height() - iconSize.height()) / 2,
                         iconSize.width(), iconSize.height());
    painter->drawPixmap(iconRect, pixmap);
    // Centred in a rectangle of exactly its own width, the text stays put in either direction,
    // whereas a left or right alignment would be mirrored. Going through proxy() lets a style
    // wrapped around this one take part.
    proxy()->drawItemText(painter, textRect, textFlags | Qt::AlignHCenter, button.palette, enabled, button.text,
                          QPalette::ButtonText);
}

void ZembGlassStyle::drawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const {
    // Both rectangles come from subControlRect(), which Qt also asks when it looks for what the
    // pointer hit, so the handle seen is the handle that can be dragged.
    const QRectF groove(subControlRect(CC_ScrollBar, option, SC_ScrollBarGroove, widget));
    const QRectF slider(subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget));
    const bool enabled = option->state & State_Enabled;
    // The handle lights up only when it is itself the active part, not when the pointer is over
    // the empty groove.
    const bool engaged = (option->activeSubControls & SC_ScrollBarSlider) &&
                         (option->state & (State_MouseOver | State_Sunken));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // The inset of 2 on each side makes a capsule 6 thick in a bar of 10.
    painter->fillPath(ZembGlassShape::capsule(groove.adjusted(2, 2, -2, -2)), ZembGlassTokens::surface1());
    // With nothing to scroll, subControlRect() returns an empty handle and only the groove is
    // painted.
    if (!slider.isEmpty())
        painter->fillPath(ZembGlassShape::capsule(slider.adjusted(2, 2, -2, -2)),
                          !enabled ? ZembGlassTokens::surface3()
                          : engaged ? ZembGlassTokens::textMuted()
                                    : ZembGlassTokens::borderStrong());
    painter->restore();
}

void ZembGlassStyle::drawComboBox(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const {
    const bool enabled = option->state & State_Enabled;
    // drawField() restores the painter before it returns, so antialiasing has to be switched on
    // again for the chevron. The label is not painted here: QComboBox draws it as a control
    // element of its own.
    drawField(painter, QRectF(option->rect), option->state & State_HasFocus, enabled,
              option->palette.color(QPalette::Active, QPalette::Highlight));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    drawChevron(painter, QRectF(subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget)),
                enabled ? ZembGlassTokens::textSecondary() : ZembGlassTokens::textMuted());
    painter->restore();
}

void ZembGlassStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const {
    // The helpers rely on the option having this type, since subControlRect() makes the same cast
    // to find their parts; an option that fails it goes to Fusion.
    if (control == CC_ScrollBar && qstyleoption_cast<const QStyleOptionSlider*>(option)) {
        drawScrollBar(option, painter, widget);
        return;
    }
    if (control == CC_ComboBox && qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
        drawComboBox(option, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect ZembGlassStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                     const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar)
            return QProxyStyle::subControlRect(control, option, subControl, widget);
        // No step arrows: the groove is the whole bar and the handle's length shows the
        // visible share of the content.
        const QRect bounds = bar->rect;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const int length = horizontal ? bounds.width() : bounds.height();
        // Widened to 64 bits before subtracting, because a range from the lowest to the highest
        // int would overflow an int, as could the product below.
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        int handle = length;
        if (range > 0) {
            // At least 1, so that a page step of zero or less can't give a zero or negative share.
            const qint64 visible = std::max(bar->pageStep, 1);
            // The content is the range plus one page. A bar 200 long with a range of 300 and a
            // page of 100 gets a handle of 200 * 100 / 400 = 50.
            handle = static_cast<int>(qint64(length) * visible / (range + visible));
            // A range of 10000 in that bar would give a handle of 1, which is raised to 24. The
            // lower bound is itself capped at the length, because std::clamp needs its bounds in
            // order: a bar only 10 long gets a handle of 10.
            handle = std::clamp(handle, std::min(scrollBarSliderMinimum, length), length);
        }
        // The handle's start moves over the length it leaves free. With a handle of 50 in 200,
        // position 150 of 0 to 300 gives 75, and upsideDown counts from the other end.
        const int start =
            sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown);
        // Turns a start and an extent along the bar into a rectangle over its full thickness, so
        // the cases below need not care about the orientation.
        auto span = [&](int from, int extent) {
            return horizontal ? QRect(bounds.left() + from, bounds.top(), extent, bounds.height())
                              : QRect(bounds.left(), bounds.top() + from, bounds.width(), extent);
        };
        switch (subControl) {
        case SC_ScrollBarGroove:
            return bounds;
        case SC_ScrollBarSlider:
            return range > 0 ? span(start, handle) : QRect();
        case SC_ScrollBarSubPage:
            // Together with the handle, the two page areas cover the bar without gap or overlap: 0
            // to 75, 75 to 125 and 125 to 200 in the example above.
            return span(0, start);
        case SC_ScrollBarAddPage:
            return span(start + handle, length - start - handle);
        default:
            return QRect();  // the step arrows
        }
    }
    if (control == CC_ComboBox && qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
        const QRect bounds = option->rect;
        switch (subControl) {
        case SC_ComboBoxFrame:
        case SC_ComboBoxListBoxPopup:
            return bounds;
        case SC_ComboBoxArrow:
            // QRect::right() is the last pixel inside, hence the + 1: in bounds 100 wide from 0
            // the arrow covers 74 to 99. visualRect() mirrors it to 0 to 25 in a right-to-left
            // layout.
            return visualRect(option->direction, bounds,
                              QRect(bounds.right() - comboArrowWidth + 1, bounds.top(), comboArrowWidth,
                                    bounds.height()));
        case SC_ComboBoxEditField:
            // Ends right before the arrow: in the same bounds the text runs from 10 to 73, and it
            // is mirrored along with the arrow.
            return visualRect(option->direction, bounds,
                              bounds.adjusted(comboTextInset, 2, -comboArrowWidth, -2));
        default:
            break;
        }
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QRect ZembGlassStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    if (element == SE_LineEditContents) {
        // A framed field keeps its text clear of the rounded edge and the ring.
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame && frame->lineWidth > 0)
            return option->rect.adjusted(fieldTextInset, 0, -fieldTextInset, 0);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

int ZembGlassStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return scrollBarExtent;
    case PM_ScrollBarSliderMin:
        return scrollBarSliderMinimum;
    // Check boxes and radio buttons get the full 22, the size from which drawIndicator() leaves
    // room for the ring and draws it.
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return indicatorSize;
    case PM_MenuPanelWidth:
        // Matches the one-pixel outline that drawPrimitive() paints around a menu.
        return 1;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        return 4;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize ZembGlassStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                       const QWidget* widget) const {
    // Fusion's size is the starting point, and the cases below only ever raise it, so nothing ends
    // up smaller than Fusion would make it.
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    switch (type) {
    case CT_ComboBox:
        // Room for the text inset and the chevron, and some slack: the chooser measures its
        // widest item in whole pixels, a pixel short of what the label needs at times.
        result.setWidth(std::max(result.width(), size.width() + comboTextInset + comboArrowWidth + comboTextSlack));
        result.setHeight(std::max(result.height(), size.height() + 10));
        break;
    case CT_LineEdit:
        // Makes up for the inset that subElementRect() takes from both sides: contents 100 wide
        // need a field of at least 116.
        result.setWidth(std::max(result.width(), size.width() + 2 * fieldTextInset));
        result.setHeight(std::max(result.height(), size.height() + 10));
        break;
    case CT_MenuItem:
        // Separators keep Fusion's height; other entries get at least 24.
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item && item->menuItemType != QStyleOptionMenuItem::Separator)
            result.setHeight(std::max(result.height(), menuItemMinimumHeight));
        break;
    default:
        break;
    }
    return result;
}
