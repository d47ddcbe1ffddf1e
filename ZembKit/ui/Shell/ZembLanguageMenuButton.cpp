/*
 * Paints a pill with a globe and a short code, and opens a menu whose entries are built from
 * `language_` and the follow-system flag in `state_`. A choice runs from the triggered action
 * through ZembLanguageChoice to the host's callback. After construction `language_` changes only
 * in setLanguage(), so the pill shows the new code once the host calls that. A choice sets the
 * flag directly, while setLanguage() and showEvent() read it again from the stored preference.
 */
#include "ZembKit/ui/Shell/ZembLanguageMenuButton.hpp"

#include <QAction>
#include <QFontMetricsF>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembLanguageChoice.hpp"
#include "ZembKit/ui/Shell/ZembMenuScrolling.hpp"
#include "ZembKit/ui/Shell/ZembPlainMenuText.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

namespace {

// A check mark beside the chosen entry, in the menu's text colour.
QIcon checkMarkIcon(const QColor& colour, qreal devicePixelRatio) {
    constexpr int side = 16;
    // The pixmap is sized in device pixels and then given its ratio, so the tick keeps its 16-unit
    // coordinates and stays sharp: at a ratio of 2 it has 32 by 32 pixels.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tick;
    tick.moveTo(3.5, 8.5);
    tick.lineTo(6.5, 11.5);
    tick.lineTo(12.5, 4.5);
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

ZembLanguageMenuButton::ZembLanguageMenuButton(ZembLanguage language, std::function<void(ZembLanguage)> onSelect,
                                               QWidget* parent)
    : QAbstractButton(parent), language_(language), onSelect_(std::move(onSelect)), menu_(new QMenu(this)) {
    setFont(ZembTextStyle::systemFont(fontPoints, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    zembMakeMenuScroll(menu_);
    // Connected to the menu's own signal and not to the click, so the entries are also filled when
    // a caller opens menu() directly.
    connect(menu_, &QMenu::aboutToShow, this, &ZembLanguageMenuButton::renderMenu);
    connect(this, &QAbstractButton::clicked, this, [this] {
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        menu_->popup(mapToGlobal(rightToLeft ? rect().bottomRight() : rect().bottomLeft()));
    });
    applyLanguage();
}

// The binding is read once, here; later changes arrive through setLanguage(). Without a getter the
// button starts from ZembLanguage::current(), and an empty setter becomes an empty callback, which
// ZembLanguageChoice skips.
ZembLanguageMenuButton::ZembLanguageMenuButton(ZembLanguageBinding selection, QWidget* parent)
    : ZembLanguageMenuButton(selection.get ? selection.get() : ZembLanguage::current(), selection.set, parent) {}

void ZembLanguageMenuButton::setLanguage(ZembLanguage language) {
    // Never calls onSelect_, so a host can call setLanguage() from inside its own callback without
    // starting a loop.
    language_ = language;
    // Another control (a settings picker) may have chosen the system entry or left it.
    state_.syncFromDefaults();
    applyLanguage();
}

void ZembLanguageMenuButton::applyLanguage() {
    const Qt::LayoutDirection direction =
        language_.layoutDirection() == ZembLayoutDirection::rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    setLayoutDirection(direction);
    menu_->setLayoutDirection(direction);
    setToolTip(QString::fromStdString(zembText("Language", "Dil", std::nullopt, language_)));
    // The short code is painted by hand and never set as the button's text(), so assistive tools
    // need a name given explicitly.
    setAccessibleName(toolTip());
    // The size hint depends on the code: "ZH-TW" is wider than "DE". Without this call the layout
    // would keep the old width, as update() only repaints.
    updateGeometry();
    update();
}

QString ZembLanguageMenuButton::shortCode() const {
    return QString::fromUtf8(language_.shortCode());
}

void ZembLanguageMenuButton::chooseSystem() {
    // The flag changes, and emits if it was off, before the preference is stored; a slot on that
    // signal should take the value it is handed.
    state_.setFollowingSystem(true);
    ZembLanguageChoice::chooseSystem(onSelect_);
}

void ZembLanguageMenuButton::chooseLanguage(ZembLanguage language) {
    // Clearing the flag is the `between` step, so it happens after the language is stored and
    // before the host hears of it.
    ZembLanguageChoice::chooseLanguage(language, [this] { state_.setFollowingSystem(false); }, onSelect_);
}

void ZembLanguageMenuButton::renderMenu() {
    // clear() deletes the actions the menu owns and their connections with them, so repeated
    // openings neither pile up entries nor fire a choice twice.
    menu_->clear();
    const bool followsSystem = state_.isFollowingSystem();
    // Drawn anew at each opening, so the mark follows a changed palette or a move to a screen with
    // another pixel ratio.
    const QIcon mark = checkMarkIcon(menu_->palette().color(QPalette::WindowText), menu_->devicePixelRatioF());
    auto add = [this, &mark](const std::string& text, bool marked) {
        // An "&" in the text is doubled on the way in, or the menu would swallow it as a mnemonic.
        QAction* action = menu_->addAction(zembPlainMenuText(text));
        if (marked)
            action->setIcon(mark);
        return action;
    };
    connect(add(ZembLanguageChoice::systemEntryLabel(language_), followsSystem), &QAction::triggered, this,
            &ZembLanguageMenuButton::chooseSystem);
    menu_->addSeparator();
    for (ZembLanguage language : ZembLanguage::sortedCases()) {
        // While the system is followed, the language it resolves to stays unmarked, because the
        // mark already sits on the system entry.
        QAction* action = add(language.displayName(), !followsSystem && language == language_);
        connect(action, &QAction::triggered, this, [this, language] { chooseLanguage(language); });
    }
}

void ZembLanguageMenuButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // The preference may have changed while the button was hidden. No repaint is needed: the pill
    // does not draw the flag, and the menu reads it on opening.
    state_.syncFromDefaults();
}

QSize ZembLanguageMenuButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Padding, a globe as wide as fontPoints, a gap and the code: for a code 16 wide, 8 * 2 + 11 +
    // 4 + 16 = 47. Both sizes are rounded up so that fractional metrics do not cut the text.
    const qreal width = horizontalPadding * 2 + fontPoints + spacing + metrics.horizontalAdvance(shortCode());
    const qreal height = verticalPadding * 2 + std::max(fontPoints, metrics.height());
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void ZembLanguageMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    ZembGlassShape::fillAndBorder(painter, bounds, bounds.height() / 2, ZembGlassTokens::surface2(),
                                  ZembGlassTokens::borderSubtle());

    const QRectF content = bounds.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // The globe stands where reading starts. In a pill 47 wide the content runs from 8 to 39, so
    // the globe begins at 8, or at 28 from right to left; the text gets the remaining 16 past the
    // gap.
    const qreal globeX = rightToLeft ? content.right() - fontPoints : content.left();
    const QRectF globe(globeX, content.center().y() - fontPoints / 2, fontPoints, fontPoints);
    ZembSymbols::draw(painter, "globe", globe, ZembGlassTokens::textPrimary());

    const QRectF text = rightToLeft ? content.adjusted(0, 0, -(fontPoints + spacing), 0)
                                    : content.adjusted(fontPoints + spacing, 0, 0, 0);
    painter.setFont(font());
    painter.setPen(ZembGlassTokens::textPrimary());
    painter.drawText(text, Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft), shortCode());
    if (hasFocus())
        ZembFocusRing::draw(painter, bounds, bounds.height() / 2, ZembFocusRing::colour(*this));
}
