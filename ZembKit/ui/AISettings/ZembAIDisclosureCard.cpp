/*
 * Ties a header button and a content widget built on demand to one flag of the shared state. A
 * click only writes the flag through setFlag_; the state's changed() signal then runs sync(),
 * which reads the flag back and adjusts header, body and spacing. The frame keeps no expanded
 * state of its own, so a flag changed elsewhere moves it in the same way. The state is held by
 * reference and must outlive the frame.
 */
#include "ZembKit/ui/AISettings/ZembAIDisclosureCard.hpp"

#include <QVBoxLayout>

#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal chevronPoints = 10.5;
constexpr int chevronWidth = 12;
constexpr qreal titlePoints = 12;
constexpr int headerSpacing = 7;
constexpr int expandedSpacing = 12;

}  // namespace

ZembAIDisclosureCard::ZembAIDisclosureCard(ZembAIUnifiedSettingsUIState& state, ZembAIUnifiedSettingsUIState::Flag flag,
                                           ZembAIUnifiedSettingsUIState::FlagSetter setFlag,
                                           std::function<QWidget*()> makeContent, QWidget* parent)
    : ZembGlassCard(12, 14, new QWidget, parent),
      state_(state),
      flag_(flag),
      setFlag_(setFlag),
      makeContent_(std::move(makeContent)) {
    stack_ = new QVBoxLayout(content());
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    header_ = new ZembCreditsDisclosureButton(chevronPoints, ZembGlassTokens::textSecondary(),
                                              ZembTextStyle::systemFont(titlePoints, QFont::DemiBold),
                                              ZembGlassTokens::textSecondary(), headerSpacing, content());
    header_->setObjectName(QStringLiteral("disclosureHeader"));
    if (auto* chevron = header_->findChild<QWidget*>(QStringLiteral("chevron")))
        chevron->setFixedWidth(chevronWidth);
    stack_->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, [this] { (state_.*setFlag_)(!isExpanded()); });
    connect(&state_, &ZembAIUnifiedSettingsUIState::changed, this, &ZembAIDisclosureCard::sync);
    // The flag may already be set, in which case the content is built right here.
    sync();
}

void ZembAIDisclosureCard::setTitle(const QString& title) {
    if (header_->label() != title)
        header_->setLabel(title);
}

QString ZembAIDisclosureCard::title() const {
    return header_->label();
}

bool ZembAIDisclosureCard::isExpanded() const {
    return (state_.*flag_)();
}

void ZembAIDisclosureCard::sync() {
    const bool expanded = isExpanded();
    // The second test compares having a body with being expanded, so the header is also refreshed
    // when only the body is out of step.
    if (header_->isExpanded() != expanded || !body_ != !expanded) {
        header_->setExpanded(expanded);
        header_->setTextColour(expanded ? ZembGlassTokens::textPrimary() : ZembGlassTokens::textSecondary());
    }
    if (expanded && !body_) {
        // A factory that returns null leaves body_ null, and the next sync() with the flag still
        // set calls it again.
        body_ = makeContent_();
        if (body_) {
            body_->setParent(content());
            stack_->addWidget(body_);
            // setParent() hides a widget, so it has to be shown again.
            body_->show();
        }
    } else if (!expanded && body_) {
        // Deleted later: the click that collapsed the frame may have come from inside it.
        body_->hide();
        body_->deleteLater();
        // Forgotten at once, though the widget lives until the event loop deletes it: expanding
        // again before then builds a new body.
        body_ = nullptr;
    }
    stack_->setSpacing(expanded ? expandedSpacing : 0);
}
