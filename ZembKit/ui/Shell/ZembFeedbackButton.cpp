/*
 * Offers the user a way to send feedback, as a labelled pill or a small symbol chip. The wrapper
 * holds one inner button, answers its click by calling the feedback service with the stored
 * application name, version, kind and language, and rewrites the texts when the language changes.
 * The chip is a button of its own that works out its size from its font, paints itself and takes
 * clicks within a capsule.
 */
#include "ZembKit/ui/Shell/ZembFeedbackButton.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>
#include <utility>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackServiceDesktop.hpp"
#include "ZembKit/ui/Shell/ZembPlainButtonText.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

ZembFeedbackButton::ZembFeedbackButton(std::string appName, ZembAppVersion version, ZembFeedbackKind kind,
                                       ZembLanguage language, ZembFeedbackButtonStyle style,
                                       std::optional<std::string> baseURL, QWidget* parent)
    : QWidget(parent),
      appName_(std::move(appName)),
      version_(std::move(version)),
      kind_(kind),
      language_(language),
      style_(style),
      baseURL_(std::move(baseURL)) {
    if (style_ == ZembFeedbackButtonStyle::labeledPill) {
        auto* pill = new ZembGlassButton(QString(), false, this);
        pill->setSymbol(symbolName);
        pill->setFont(ZembTextStyle::font(ZembTextStyle::caption, QFont::Medium));
        button_ = pill;
    } else {
        button_ = new ZembFeedbackChip(this);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    // Fixed in both directions, so a wider parent leaves the button at its size hint instead of
    // stretching it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyTexts();
    // The members are read at the click, so a language set later is the one passed to the service.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        ZembFeedbackService::openInBrowser(appName_, version_, kind_, language_, baseURL_);
    });
}

void ZembFeedbackButton::setLanguage(ZembLanguage language) {
    language_ = language;
    applyTexts();
}

QString ZembFeedbackButton::tooltipText(ZembLanguage language) {
    return QString::fromStdString(zembText("Listening to you — Report a bug or share an idea",
                                           "Sizi dinliyoruz — Hata bildir veya fikir paylaş", std::nullopt, language));
}

QString ZembFeedbackButton::titleText(ZembLanguage language) {
    return QString::fromStdString(
        zembText("Send Feedback & Ideas", "Geri Bildirim & Fikir Gönder", std::nullopt, language));
}

void ZembFeedbackButton::applyTexts() {
    button_->setToolTip(tooltipText(language_));
    if (style_ == ZembFeedbackButtonStyle::labeledPill) {
        zembSetPlainButtonText(button_, titleText(language_));
    } else {
        // The chip shows only a symbol, so screen readers get the tooltip's words as its name; the
        // pill has its visible title.
        button_->setAccessibleName(tooltipText(language_));
    }
    // Title lengths differ between languages, so the layout has to ask for the size again.
    button_->updateGeometry();
}

ZembFeedbackChip::ZembFeedbackChip(QWidget* parent) : QAbstractButton(parent) {
    setFont(ZembTextStyle::systemFont(symbolPoints, QFont::DemiBold));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The symbol's box follows the font's height, as a symbol set in that font would.
qreal ZembFeedbackChip::symbolSide() const {
    // Rounded to a whole number: a font height of 16.4 gives a side of 16.
    return std::round(QFontMetricsF(font()).height());
}

QSize ZembFeedbackChip::sizeHint() const {
    const qreal side = symbolSide();
    return QSize(static_cast<int>(std::ceil(side + 2 * horizontalPadding)),
                 static_cast<int>(std::ceil(side + 2 * verticalPadding)));
}

bool ZembFeedbackChip::hitButton(const QPoint& position) const {
    // Clicks in the corners outside the rounded ends miss the chip, although they lie in its
    // rectangle.
    return ZembGlassShape::capsule(QRectF(rect())).contains(QPointF(position));
}

void ZembFeedbackChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // Half the height makes the ends full semicircles: a chip 24 high has a radius of 12.
    const qreal radius = bounds.height() / 2;
    ZembGlassShape::fillAndBorder(painter, bounds, radius, ZembGlassTokens::surface2(), ZembGlassTokens::borderSubtle());
    const qreal side = symbolSide();
    const QRectF box(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
    ZembSymbols::draw(painter, ZembFeedbackButton::symbolName, box, ZembGlassTokens::textSecondary());
    if (hasFocus())
        ZembFocusRing::draw(painter, bounds, radius, ZembFocusRing::colour(*this));
}
