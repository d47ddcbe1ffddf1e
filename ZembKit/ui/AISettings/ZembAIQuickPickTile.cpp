/*
 * Draws a selectable tile with a title, a badge, a description and a model name, and makes its
 * height follow its width. arrange holds the whole layout and serves two uses: heightForWidth runs
 * it to measure, while resizeEvent and setContent run it to place the children. The badge sits
 * beside the title when both fit and below it otherwise. The children paint their own text;
 * paintEvent adds the frame, whose colours depend on whether the content is selected, and the
 * focus ring.
 */
#include "ZembKit/ui/AISettings/ZembAIQuickPickTile.hpp"

#include <QPainter>
#include <algorithm>

#include "ZembKit/ui/AISettings/ZembAIChipLabel.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/Status/ZembStatusText.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

namespace {

constexpr int padding = 11;
// The least height arrange returns, however little text there is.
constexpr int tileMinimumHeight = 84;
constexpr int tileStackSpacing = 5;
constexpr int titleGap = 6;
constexpr int wrappedBadgeGap = 4;
constexpr qreal tileRadius = 11;

}  // namespace

ZembAIQuickPickTile::ZembAIQuickPickTile(const QColor& accentColor, QWidget* parent)
    : QAbstractButton(parent), accentColor_(accentColor) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth, and a narrow tile would not grow
    // for wrapped text.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    ZembButtonKeys::activateOnReturn(*this);
    title_ = new ZembStatusText({}, ZembTextStyle::systemFont(12.5, QFont::DemiBold), ZembGlassTokens::textPrimary(), 1,
                                Qt::ElideRight, this);
    title_->setObjectName(QStringLiteral("tileTitle"));
    badge_ = new ZembAIChipLabel(ZembTextStyle::systemFont(10, QFont::DemiBold), 6.5, 2, this);
    badge_->setObjectName(QStringLiteral("tileBadge"));
    description_ = new ZembStatusText({}, ZembTextStyle::systemFont(11, QFont::Normal), ZembGlassTokens::textSecondary(),
                                      2, Qt::ElideRight, this);
    description_->setObjectName(QStringLiteral("tileDescription"));
    modelName_ = new ZembStatusText({}, ZembTextStyle::systemFont(10.5, QFont::Medium), ZembGlassTokens::textMuted(), 1,
                                    Qt::ElideRight, this);
    modelName_->setObjectName(QStringLiteral("tileModel"));
    // Mouse events pass through the children to the button, so a click on the text presses the
    // tile. The casts give the braced list one element type.
    for (QWidget* child : {static_cast<QWidget*>(title_), static_cast<QWidget*>(badge_),
                           static_cast<QWidget*>(description_), static_cast<QWidget*>(modelName_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool ZembAIQuickPickTile::badgeBesideTitle(int width) const {
    const int inner = width - 2 * padding;
    // With a title 80 wide and a badge 50 wide, the line needs 80 + 6 + 50 = 136, so the tile must
    // be at least 158 wide with its padding.
    return title_->sizeHint().width() + titleGap + badge_->sizeHint().width() <= inner;
}

// Returns the height needed at this width and moves the children only if place is true. Measuring
// and placing share the same steps so that they cannot drift apart; a change to the spacing
// belongs in here.
int ZembAIQuickPickTile::arrange(int width, bool place) {
    const int inner = std::max(0, width - 2 * padding);
    const QSize titleSize = title_->sizeHint();
    const QSize badgeSize = badge_->sizeHint();
    int y = padding;
    if (badgeBesideTitle(width)) {
        // The taller of the two sets the line's height and the other is centred in it: a title 16
        // high beside a badge 18 high starts 1 lower.
        const int line = std::max(titleSize.height(), badgeSize.height());
        if (place) {
            title_->setGeometry(padding, y + (line - titleSize.height()) / 2, inner - badgeSize.width() - titleGap,
                                titleSize.height());
            badge_->setGeometry(padding + inner - badgeSize.width(), y + (line - badgeSize.height()) / 2,
                                badgeSize.width(), badgeSize.height());
        }
        y += line;
    } else {
        if (place) {
            title_->setGeometry(padding, y, inner, titleSize.height());
            // The badge may be wider than a very narrow tile, so its width is cut to the inner
            // width.
            badge_->setGeometry(padding, y + titleSize.height() + wrappedBadgeGap, std::min(badgeSize.width(), inner),
                                badgeSize.height());
        }
        y += titleSize.height() + wrappedBadgeGap + badgeSize.height();
    }
    y += tileStackSpacing;
    const int descriptionHeight = description_->heightForWidth(inner);
    if (place)
        description_->setGeometry(padding, y, inner, descriptionHeight);
    y += descriptionHeight + tileStackSpacing;
    const int nameHeight = modelName_->sizeHint().height();
    const int height = std::max(y + nameHeight + padding, tileMinimumHeight);
    // The name keeps to the bottom: the space between stretches.
    if (place)
        modelName_->setGeometry(padding, std::max(y, this->height() - padding - nameHeight), inner, nameHeight);
    return height;
}

void ZembAIQuickPickTile::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    arrange(width(), true);
}

void ZembAIQuickPickTile::setContent(Content content) {
    content_ = std::move(content);
    title_->setText(content_.title);
    badge_->setChip(content_.badge);
    description_->setText(content_.description);
    // Catalog and server names are plain text: ZembStatusText never reads markup.
    modelName_->setText(ZembCreditsUIFormatter::qt(content_.row.displayName));
    setAccessibleName(content_.title);
    // New text can change the size hints, so the layout is told. The children are also placed at
    // once, because no resizeEvent comes if the tile keeps its size.
    updateGeometry();
    arrange(width(), true);
    update();
}

QColor ZembAIQuickPickTile::fillColour() const {
    return content_.selected ? zembAIWithOpacity(accentColor_, 0.16) : ZembGlassTokens::surface1();
}

QColor ZembAIQuickPickTile::borderColour() const {
    return content_.selected ? zembAIWithOpacity(accentColor_, 0.8) : ZembGlassTokens::borderSubtle();
}

QSize ZembAIQuickPickTile::sizeHint() const {
    // Just wide enough for the badge to stay beside the title, since badgeBesideTitle accepts an
    // exact fit.
    const int width = 2 * padding + title_->sizeHint().width() + titleGap + badge_->sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize ZembAIQuickPickTile::minimumSizeHint() const {
    // Room for the badge alone: at this width the badge always goes below the title, and the
    // height is worked out for that arrangement.
    const int width = 2 * padding + badge_->sizeHint().width();
    return {width, heightForWidth(width)};
}

int ZembAIQuickPickTile::heightForWidth(int width) const {
    // The cast only lets a const method share arrange; with place false no child is moved and no
    // member is written.
    return const_cast<ZembAIQuickPickTile*>(this)->arrange(width, false);
}

void ZembAIQuickPickTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before drawing, so it applies to the frame; the child widgets paint themselves with
    // their own painters.
    if (!isEnabled())
        painter.setOpacity(ZembGlassTokens::disabledOpacity);
    ZembGlassShape::fillAndBorder(painter, QRectF(rect()), tileRadius, fillColour(), borderColour());
    if (hasFocus())
        ZembFocusRing::draw(painter, QRectF(rect()), tileRadius, ZembFocusRing::colour(*this));
}
