/*
 * Draws the three window controls as painted discs and turns their clicks into close, minimise and
 * zoom calls on the window that parents them. The group places its buttons once in the
 * constructor, then watches the window through an event filter to hide in full screen and stay
 * above later content. Hover is tracked on the group, not on one disc, so the three glyphs appear
 * and vanish together.
 */
#include "ZembKit/ui/Shell/ZembWindowButtons.hpp"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

ZembWindowButton::ZembWindowButton(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(diameter, diameter);
    // Indexed by the value of Kind, so the names must keep the order of the enum: close, minimize,
    // zoom.
    static const char* const names[] = {"zembCloseButton", "zembMinimizeButton", "zembZoomButton"};
    setObjectName(names[static_cast<int>(kind)]);
}

QColor ZembWindowButton::discColour() const {
    switch (kind_) {
    case Kind::close:
        return ZembGlassTokens::danger();
    case Kind::minimize:
        return ZembGlassTokens::warning();
    case Kind::zoom:
        return ZembGlassTokens::success();
    }
    return ZembGlassTokens::textMuted();
}

void ZembWindowButton::setGlyphShown(bool shown) {
    if (shown == glyphShown_)
        return;
    glyphShown_ = shown;
    update();
}

void ZembWindowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel is left free on each side so the antialiased edge is not cut off: a 14 pixel
    // button gets a 12 pixel disc.
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? discColour().darker(125) : discColour());
    painter.drawEllipse(disc);
    if (hasFocus())
        ZembFocusRing::draw(painter, QRectF(rect()), width() / 2.0, ZembFocusRing::colour(*this));
    if (!glyphShown_)
        return;
    QPainterPath glyph;
    const QPointF c = disc.center();
    // On a 12 pixel disc r is 2.88, so the cross reaches 2.88 from the centre along both axes and
    // the straight bars 3.456.
    const qreal r = disc.width() * 0.24;
    if (kind_ == Kind::close) {
        glyph.moveTo(c + QPointF(-r, -r));
        glyph.lineTo(c + QPointF(r, r));
        glyph.moveTo(c + QPointF(r, -r));
        glyph.lineTo(c + QPointF(-r, r));
    } else {
        glyph.moveTo(c + QPointF(-r * 1.2, 0));
        glyph.lineTo(c + QPointF(r * 1.2, 0));
        // Minimise keeps the bar alone; zoom adds the upright stroke that turns it into a plus.
        if (kind_ == Kind::zoom) {
            glyph.moveTo(c + QPointF(0, -r * 1.2));
            glyph.lineTo(c + QPointF(0, r * 1.2));
        }
    }
    painter.setPen(QPen(QColor(0, 0, 0, 150), 1.3, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(glyph);
}

ZembWindowButtons::ZembWindowButtons(QWidget* window) : QWidget(window), window_(window) {
    setObjectName("zembWindowButtons");
    setAttribute(Qt::WA_TranslucentBackground);
    const int top = centerY - ZembWindowButton::diameter / 2;
    const ZembWindowButton::Kind kinds[] = {ZembWindowButton::Kind::close, ZembWindowButton::Kind::minimize,
                                            ZembWindowButton::Kind::zoom};
    for (int i = 0; i < 3; ++i) {
        // The button is owned by the group through its Qt parent, so nothing here deletes it.
        buttons_[i] = new ZembWindowButton(kinds[i], this);
        buttons_[i]->move(leadingInset + i * pitch, top);
    }
    // With the current constants the discs start at x 21, 43 and 65 and y 19, and the group
    // measures 85 by 52.
    setGeometry(0, 0, leadingInset + 2 * pitch + ZembWindowButton::diameter + 6, 2 * centerY);
    // The group's own empty space must not swallow clicks meant for the header below.
    setMask(QRegion(buttons_[0]->geometry().united(buttons_[2]->geometry()).adjusted(-3, -3, 3, 3)));

    connect(buttons_[0], &QAbstractButton::clicked, window, &QWidget::close);
    connect(buttons_[1], &QAbstractButton::clicked, window, &QWidget::showMinimized);
    // Passing the window as context drops the connection when the window is destroyed, so the
    // captured pointer is not used after that.
    connect(buttons_[2], &QAbstractButton::clicked, window, [window] { zoom(window); });
    window->installEventFilter(this);
    // The filter reports only later changes, so a window already in full screen has to be checked
    // here.
    setVisible(!(window->windowState() & Qt::WindowFullScreen));
    raise();
}

void ZembWindowButtons::zoom(QWidget* window) {
    if (window->windowState() & Qt::WindowMaximized) {
        window->showNormal();
    } else {
        window->showMaximized();
    }
}

void ZembWindowButtons::enterEvent(QEnterEvent*) { showGlyphs(true); }

// Qt sends no leave event to a parent when the pointer moves onto its child, so the glyphs stay
// while it goes from disc to disc.
void ZembWindowButtons::leaveEvent(QEvent*) { showGlyphs(false); }

void ZembWindowButtons::showGlyphs(bool shown) {
    for (ZembWindowButton* button : buttons_)
        button->setGlyphShown(shown);
}

bool ZembWindowButtons::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::WindowStateChange) {
            // Full screen hides the buttons, as the header then starts at its margin.
            setVisible(!(window_->windowState() & Qt::WindowFullScreen));
        } else if (event->type() == QEvent::ChildAdded) {
            // Content added later must not cover the buttons.
            raise();
        }
    }
    // The base filter returns false, so the window still handles the events watched here.
    return QWidget::eventFilter(watched, event);
}
