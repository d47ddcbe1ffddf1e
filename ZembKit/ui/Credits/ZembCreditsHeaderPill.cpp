/*
 * Paints a capsule button from values that refresh() works out beforehand. Store changes,
 * announced by the observer, and language changes both lead to refresh(), which reads the store,
 * fills the dot, border, label, tooltip and triangle fields, and then asks for a new layout and a
 * repaint. sizeHint and paintEvent read only those fields and the shared measures, so the two must
 * change together. A click goes to togglePopover, which creates a wallet popover each time it
 * opens one and tracks it through a guarded pointer.
 */
#include "ZembKit/ui/Credits/ZembCreditsHeaderPill.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Localization/ZembTextSeparator.hpp"
#include "ZembKit/ui/Credits/ZembCreditsStoreObserver.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/Credits/ZembCreditsWalletPopover.hpp"
#include "ZembKit/ui/Credits/ZembLanguageAwareUIState.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPlainToolTip.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

namespace {

// These measures are used by both sizeHint and paintEvent; the triangle is drawn 2 larger than its
// point size, and both count that.
constexpr qreal dotSide = 7;
constexpr qreal spacing = 5;
constexpr qreal horizontalPadding = 9;
constexpr qreal verticalPadding = 4.5;
constexpr qreal trianglePoints = 10;

// One source for the face, so the text is measured with the font it is painted in.
QFont labelFont() {
    return ZembTextStyle::systemFont(11.5, QFont::DemiBold);
}

}  // namespace

ZembCreditsHeaderPill::ZembCreditsHeaderPill(ZembCreditsAccountStore& store, const QColor& accentColor,
                                             std::optional<ZembLanguage> language, QWidget* parent)
    : QAbstractButton(parent), store_(store), accent_(accentColor), languageOverride_(language) {
    setObjectName(QStringLiteral("creditsHeaderPill"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setFont(labelFont());
    ZembButtonKeys::activateOnReturn(*this);
    uiState_ = new ZembLanguageAwareUIState(this);
    // An open popover was given its language when it was created, so it has to be told of a change
    // too.
    connect(uiState_, &ZembLanguageAwareUIState::languageRevisionChanged, this, [this] {
        refresh();
        if (popover_)
            popover_->setLanguageOverride(displayLanguage());
    });
    observer_ = new ZembCreditsStoreObserver(store_, this);
    connect(observer_, &ZembCreditsStoreObserver::changed, this, &ZembCreditsHeaderPill::refresh);
    connect(this, &QAbstractButton::clicked, this, &ZembCreditsHeaderPill::togglePopover);
    // Fills the fields once by hand, since the observer reports only later changes.
    refresh();
}

ZembCreditsHeaderPill::~ZembCreditsHeaderPill() {
    // The popover is created without a parent, so Qt would not delete it with the pill, and it
    // holds a reference to the same store. If it is already gone the guarded pointer is null and
    // the delete does nothing.
    delete popover_.data();
}

ZembLanguage ZembCreditsHeaderPill::displayLanguage() const {
    return uiState_->displayLanguage(languageOverride_);
}

void ZembCreditsHeaderPill::refresh() {
    using namespace ZembCreditsUIFormatter;
    const ZembLanguage language = displayLanguage();
    const ZembCreditsHealthStatus status = store_.healthStatus();
    // Each case sets both the dot and the border. Only warning and critical tint the border, with
    // critical the stronger at 0.65 against 0.55.
    switch (status) {
    case ZembCreditsHealthStatus::disconnected:
        dot_ = ZembGlassTokens::textMuted();
        border_ = ZembGlassTokens::borderSubtle();
        break;
    case ZembCreditsHealthStatus::healthy:
        dot_ = ZembGlassTokens::success();
        border_ = ZembGlassTokens::borderSubtle();
        break;
    case ZembCreditsHealthStatus::warning:
        dot_ = ZembGlassTokens::warning();
        border_ = ZembGlassTokens::withOpacity(ZembGlassTokens::warning(), 0.55);
        break;
    case ZembCreditsHealthStatus::critical:
        dot_ = ZembGlassTokens::danger();
        border_ = ZembGlassTokens::withOpacity(ZembGlassTokens::danger(), 0.65);
        break;
    }

    const auto& profile = store_.profile().get();
    const bool signedIn = store_.isSignedIn().get();
    const std::vector<ZembBudgetWarning> warnings = store_.budgetWarnings();
    // Signed in but with no profile loaded yet, the pill shows the same label and tooltip as when
    // signed out.
    if (signedIn && profile) {
        // A unit of 0, 1 or less counts as 1, which avoids a division by zero. With a unit of
        // 10,000 and 12,500,000 available, the amount is 1,250 credits.
        const double unit = static_cast<double>(profile->creditUnitMicros <= 1 ? 1 : profile->creditUnitMicros);
        label_ = creditsAmount(static_cast<double>(profile->availableMicros) / unit, language);
        // The amount, then the account's address, then the first warning.
        std::string tooltip = zembJoined(
            {label_.toStdString(), profile->email ? *profile->email : std::string(portalHost)}, ZembTextSeparator::parts(language), language);
        if (!warnings.empty())
            tooltip = zembJoined({tooltip, warnings.front().message}, " \u2014 ", language);
        tooltip_ = QString::fromStdString(tooltip);
    } else {
        label_ = zembCreditsText("Credits", "Kredi", language);
        tooltip_ =
            zembCreditsText(zembTemplate("Connect your {0} shared credits wallet", {portalHost}),
                            zembTemplate("{0} ortak kredi cüzdanınızı bağlayın", {portalHost}), language);
    }
    // Any one sign is enough, so a healthy status with a low balance still shows the triangle;
    // signed out, it stays hidden whatever the status.
    triangle_ = signedIn && ((profile && profile->lowBalance) || !warnings.empty() ||
                             status == ZembCreditsHealthStatus::warning || status == ZembCreditsHealthStatus::critical);
    // Only a critical status turns it to the danger colour; a low balance or a budget warning
    // alone keeps the warning colour.
    triangleColour_ = status == ZembCreditsHealthStatus::critical ? ZembGlassTokens::danger() : ZembGlassTokens::warning();
    setText(label_);
    setToolTip(zembPlainToolTip(tooltip_));
    // The label and the triangle change the width, so the layout must ask for the size hint again;
    // update() alone would repaint at the old size.
    updateGeometry();
    update();
}

QSize ZembCreditsHeaderPill::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    // Without the triangle the fixed part is 18 + 7 + 5 = 30 plus the text; the triangle adds 5 +
    // 12 = 17. Fractions round up so that the text is not cut.
    qreal width = 2 * horizontalPadding + dotSide + spacing + metrics.horizontalAdvance(label_);
    if (triangle_)
        width += spacing + trianglePoints + 2;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height() + 2 * verticalPadding)));
}

void ZembCreditsHeaderPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(ZembGlassShape::capsule(bounds), ZembGlassTokens::surface2());
    QPen pen(border_, 1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 is centred on its path, so the half-pixel inset keeps the whole stroke
    // inside the widget.
    painter.drawPath(ZembGlassShape::capsule(bounds.adjusted(0.5, 0.5, -0.5, -0.5)));

    // x moves from left to right past the dot, the text and the triangle, in the steps that
    // sizeHint adds up.
    qreal x = horizontalPadding;
    const qreal middle = bounds.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot_);
    painter.drawEllipse(QRectF(x, middle - dotSide / 2, dotSide, dotSide));
    x += dotSide + spacing;
    const QFontMetricsF metrics(labelFont());
    const qreal textWidth = metrics.horizontalAdvance(label_);
    painter.setFont(labelFont());
    painter.setPen(ZembGlassTokens::textPrimary());
    // The extra 1 in width keeps rounding from clipping the last glyph.
    painter.drawText(QRectF(x, 0, textWidth + 1, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
    x += textWidth + spacing;
    if (triangle_) {
        const qreal side = trianglePoints + 2;
        ZembSymbols::draw(painter, "exclamationmark.triangle.fill", QRectF(x, middle - side / 2, side, side),
                          triangleColour_);
    }
    if (hasFocus())
        ZembFocusRing::draw(painter, bounds, bounds.height() / 2, ZembFocusRing::colour(*this));
}

void ZembCreditsHeaderPill::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // New values come back through the observer and refresh(), so nothing else is updated here.
    store_.refreshIfStale(300);
}

void ZembCreditsHeaderPill::togglePopover() {
    if (popover_) {
        popover_->close();
        return;
    }
    auto* popover = new ZembCreditsWalletPopover(store_, accent_, displayLanguage());
    popover->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // Closing the popover deletes it, which clears popover_ and lets a later click open a fresh
    // one.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // The press that closes it by clicking the pill stays with it, so that click closes
    // rather than reopens.
    popover->setAttribute(Qt::WA_NoMouseReplay);
    popover_ = popover;
    // Gives the popover its size before it is placed and shown.
    popover->adjustSize();
    // Below the pill, centred on it, kept on its screen.
    const QPoint anchor = mapToGlobal(QPoint(width() / 2, height()));
    QPoint origin(anchor.x() - ZembCreditsWalletPopover::panelWidth / 2, anchor.y() + 4);
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the left edge between the screen's left side and the last position where the panel
        // still fits. On a screen narrower than the panel the upper limit would fall below the
        // lower one, which std::clamp does not allow, so std::max raises it to the left side.
        origin.setX(std::clamp(origin.x(), area.left(),
                               std::max(area.left(), area.right() - ZembCreditsWalletPopover::panelWidth)));
    }
    popover->move(origin);
    popover->show();
}
