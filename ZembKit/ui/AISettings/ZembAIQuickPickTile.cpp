#include "ZembKit/ui/AISettings/ZembAIQuickPickTile.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ZembKit/ui/AISettings/ZembAIChipLabel.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/Status/ZembStatusText.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr int padding = 11;
constexpr int tileMinimumHeight = 84;
constexpr qreal radius = 11;

}  // namespace

ZembAIQuickPickTile::ZembAIQuickPickTile(const QColor& accentColor, QWidget* parent)
    : QAbstractButton(parent), accentColor_(accentColor) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(5);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    title_ = new ZembStatusText({}, ZembTextStyle::systemFont(12.5, QFont::DemiBold), ZembGlassTokens::textPrimary(), 1,
                                Qt::ElideRight, this);
    title_->setObjectName(QStringLiteral("tileTitle"));
    top->addWidget(title_, 1);
    badge_ = new ZembAIChipLabel(ZembTextStyle::systemFont(10, QFont::DemiBold), 6.5, 2, this);
    badge_->setObjectName(QStringLiteral("tileBadge"));
    top->addWidget(badge_, 0, Qt::AlignVCenter);
    stack->addLayout(top);
    description_ = new ZembStatusText({}, ZembTextStyle::systemFont(11, QFont::Normal), ZembGlassTokens::textSecondary(),
                                      2, Qt::ElideRight, this);
    description_->setObjectName(QStringLiteral("tileDescription"));
    stack->addWidget(description_);
    stack->addStretch(1);
    modelName_ = new ZembStatusText({}, ZembTextStyle::systemFont(10.5, QFont::Medium), ZembGlassTokens::textMuted(), 1,
                                    Qt::ElideRight, this);
    modelName_->setObjectName(QStringLiteral("tileModel"));
    stack->addWidget(modelName_);
    for (QWidget* child : {static_cast<QWidget*>(title_), static_cast<QWidget*>(badge_),
                           static_cast<QWidget*>(description_), static_cast<QWidget*>(modelName_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZembAIQuickPickTile::setContent(Content content) {
    content_ = std::move(content);
    title_->setText(content_.title);
    badge_->setChip(content_.badge);
    description_->setText(content_.description);
    // Catalog and server names are plain text: ZembStatusText never reads markup.
    modelName_->setText(ZembCreditsUIFormatter::qt(content_.row.displayName));
    setAccessibleName(content_.title);
    update();
}

QColor ZembAIQuickPickTile::fillColour() const {
    return content_.selected ? zembAIWithOpacity(accentColor_, 0.16) : ZembGlassTokens::surface1();
}

QColor ZembAIQuickPickTile::borderColour() const {
    return content_.selected ? zembAIWithOpacity(accentColor_, 0.8) : ZembGlassTokens::borderSubtle();
}

QSize ZembAIQuickPickTile::sizeHint() const {
    QSize hint = layout()->sizeHint();
    hint.setHeight(std::max(hint.height(), tileMinimumHeight));
    return hint;
}

QSize ZembAIQuickPickTile::minimumSizeHint() const {
    QSize hint = layout()->minimumSize();
    hint.setHeight(std::max(hint.height(), tileMinimumHeight));
    return hint;
}

int ZembAIQuickPickTile::heightForWidth(int width) const {
    return std::max(layout()->totalHeightForWidth(width), tileMinimumHeight);
}

void ZembAIQuickPickTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ZembGlassShape::fillAndBorder(painter, QRectF(rect()), radius, fillColour(), borderColour());
}
