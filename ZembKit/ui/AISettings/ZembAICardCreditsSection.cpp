/*
 * Presents the credits account and switches between a signed-in and a signed-out form as the
 * account store dictates. The constructor builds the header, both forms and the error box once,
 * with their texts still empty; render fills them and decides what is visible, so it has to run
 * before the section has anything to say. The sign-in block and the budget editor are made and
 * dropped during render instead, through one shared helper. Clicks call the store or flip a flag
 * in the card's UI state, and the display catches up at the next render.
 */
#include "ZembKit/ui/AISettings/ZembAICardCreditsSection.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetEditorBlock.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetSummaryBlock.hpp"
#include "ZembKit/ui/Credits/ZembCreditsAuthBlock.hpp"
#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"
#include "ZembKit/ui/Credits/ZembCreditsLabel.hpp"
#include "ZembKit/ui/Credits/ZembCreditsStatusDot.hpp"
#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/Credits/ZembCreditsWrappingText.hpp"
#include "ZembKit/ui/Status/ZembStatusCapsuleLabel.hpp"
#include "ZembKit/ui/ZembFittedLabels.hpp"
#include "ZembKit/ui/ZembFlowLayout.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassDivider.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

// The margins are set to zero because a layout placed on a widget otherwise takes the style's own,
// which would add to the card's padding.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* stack = new QVBoxLayout(owner);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

// Used both for the glass card and for the row width in resizeEvent; the two must agree, or the
// limit on the buttons is worked out from the wrong width.
constexpr int cardPadding = 16;
// Lower limits for shrinking a long amount: the balance starts at 21 and may go down to 12, the
// dollar text below starts at 12 and may go down to 8.
constexpr qreal minimumBalancePoints = 12;
constexpr qreal minimumDetailPoints = 8;

// The last error's red box: danger at 0.16 behind its children, corner radius 8.
class ErrorBox : public QWidget {
public:
    explicit ErrorBox(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("errorBanner")); }

protected:
    // Qt paints a widget's children after the widget itself, so the symbol and the text come out
    // on top of this fill.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ZembGlassShape::roundedRect(QRectF(rect()), 8),
                         ZembGlassTokens::withOpacity(ZembGlassTokens::danger(), 0.16));
    }
};

// Makes an embedded block when it comes on screen and drops it, with its state, when it
// leaves; deleted later, since the click that removed it may have come from inside it.
template <class Block, class Make>
void placeBlock(Block*& block, bool shown, QVBoxLayout* slot, Make make) {
    if (!shown) {
        if (block) {
            // deleteLater waits for the event loop, so without this the block would stay visible
            // until then.
            block->hide();
            block->deleteLater();
            // Cleared at once through the reference, although the old block still awaits deletion.
            // A later call with shown set then makes a new block rather than reuse the dying one.
            block = nullptr;
        }
        return;
    }
    // Only a missing block is made. Repeated renders with shown still true leave the present one,
    // and what was typed in it, alone.
    if (!block) {
        block = make();
        slot->addWidget(block);
        // A widget created inside a parent that is already visible starts hidden, so it is shown
        // explicitly.
        block->show();
    }
}

// There is no default case, so a compiler can warn when a new status is not handled. Disconnected,
// and any value outside the four, ends in the muted colour.
QColor dotColour(ZembCreditsHealthStatus status) {
    switch (status) {
        case ZembCreditsHealthStatus::healthy:
            return ZembGlassTokens::success();
        case ZembCreditsHealthStatus::warning:
            return ZembGlassTokens::warning();
        case ZembCreditsHealthStatus::critical:
            return ZembGlassTokens::danger();
        case ZembCreditsHealthStatus::disconnected:
            break;
    }
    return ZembGlassTokens::textMuted();
}

}  // namespace

ZembAICardCreditsSection::ZembAICardCreditsSection(ZembAIUnifiedSettingsCard& card) : ZembAICardSection(card) {
    setObjectName(QStringLiteral("creditsSection"));
    auto* content = new QWidget;
    auto* frame = column(this, 0);
    frame->addWidget(new ZembGlassCard(cardPadding, 14, content, this));
    auto* stack = column(content, 12);

    // Header: health, title, and Refresh or the badge.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    dot_ = new ZembCreditsStatusDot(9, content);
    dot_->setObjectName(QStringLiteral("statusDot"));
    header->addWidget(dot_);
    title_ = zembCreditsPlainLabel(content, QStringLiteral("title"), ZembTextStyle::systemFont(13.5, QFont::Bold),
                                   ZembGlassTokens::textPrimary());
    // On a narrow card the title takes a second line rather than push the card wider.
    title_->setWordWrap(true);
    // The stretch gives the title the spare width and keeps Refresh or the badge at the far edge.
    header->addWidget(title_, 1);
    refresh_ = new ZembGlassButton(QString(), false, content);
    refresh_->setObjectName(QStringLiteral("refresh"));
    refresh_->setFont(ZembTextStyle::systemFont(11.5, QFont::Medium));
    // Lies on the button outside any layout; showRefreshing gives it its position.
    refreshSpinner_ = new ZembSpinner(ZembGlassTokens::textSecondary(), miniSpinnerSide, refresh_);
    refreshSpinner_->setObjectName(QStringLiteral("refreshSpinner"));
    refreshSpinner_->hide();
    connect(refresh_, &QAbstractButton::clicked, this, [this] { this->card().creditsStore().refresh(); });
    header->addWidget(refresh_);
    // Shares the header with Refresh. Render makes exactly one of the two visible, depending on
    // whether the store is signed in.
    notConnected_ = new ZembStatusCapsuleLabel(QString(), ZembTextStyle::systemFont(11, QFont::Medium),
                                               ZembGlassTokens::textSecondary(), ZembGlassTokens::surface2(), 9, 3,
                                               content);
    notConnected_->setObjectName(QStringLiteral("notConnected"));
    header->addWidget(notConnected_);
    stack->addLayout(header);

    // Signed in with a profile.
    signedIn_ = new QWidget(content);
    signedIn_->setObjectName(QStringLiteral("signedInForm"));
    auto* signedIn = column(signedIn_, 12);
    auto* balanceRow = new QHBoxLayout;
    balanceRow->setSpacing(12);
    auto* balance = new QVBoxLayout;
    balance->setSpacing(3);
    auto* amounts = new QHBoxLayout;
    amounts->setSpacing(8);
    QFont creditsFont = ZembTextStyle::systemFont(21, QFont::Bold);
    // Matters only if the wanted family is not found: it then steers Qt to a sans serif
    // replacement.
    creditsFont.setStyleHint(QFont::SansSerif);
    // A balance too long for the card is drawn smaller, then elided with the whole figure in
    // the tooltip: it never widens the card.
    credits_ = zembCreditsElidingLabel(signedIn_, QStringLiteral("credits"), creditsFont, ZembGlassTokens::textPrimary(),
                                       minimumBalancePoints);
    // Both amounts align on the baseline, so the 21 point and 12 point texts stand on one line
    // despite their different heights. The stretch after them keeps them together at the start.
    amounts->addWidget(credits_, 0, Qt::AlignBaseline);
    dollars_ = zembCreditsElidingLabel(signedIn_, QStringLiteral("dollars"), ZembTextStyle::systemFont(12, QFont::Normal),
                                       ZembGlassTokens::textSecondary(), minimumDetailPoints);
    amounts->addWidget(dollars_, 0, Qt::AlignBaseline);
    amounts->addStretch(1);
    balance->addLayout(amounts);
    // A long address wraps, anywhere if it must, rather than widen the card.
    email_ = new ZembCreditsWrappingText(ZembTextStyle::systemFont(11.5, QFont::Normal), ZembGlassTokens::textSecondary(),
                                         signedIn_);
    email_->setObjectName(QStringLiteral("email"));
    balance->addWidget(email_);
    balanceRow->addLayout(balance, 1);
    // The buttons have a widget of their own so that resizeEvent can limit their joint width,
    // which is what makes the flow layout wrap.
    auto* actions = new QWidget(signedIn_);
    actions_ = actions;
    actions->setObjectName(QStringLiteral("accountActions"));
    auto* flow = new ZembFlowLayout(6, 6, actions);
    flow->setContentsMargins(0, 0, 0, 0);
    topUp_ = new ZembPrimaryButton(QString(), actions);
    topUp_->setObjectName(QStringLiteral("topUp"));
    // The language is read at the click, not when the button is made, so the page opens in the
    // language then in use.
    connect(topUp_, &QAbstractButton::clicked, this,
            [this] { this->card().creditsStore().openTopUpPage(this->card().language()); });
    flow->addWidget(topUp_);
    spending_ = new ZembGlassButton(QString(), false, actions);
    spending_->setObjectName(QStringLiteral("spending"));
    connect(spending_, &QAbstractButton::clicked, this,
            [this] { this->card().creditsStore().openBudgetsPage(this->card().language()); });
    flow->addWidget(spending_);
    signOut_ = new ZembGlassButton(QString(), false, actions);
    signOut_->setObjectName(QStringLiteral("signOut"));
    connect(signOut_, &QAbstractButton::clicked, this, [this] { this->card().creditsStore().signOut(); });
    flow->addWidget(signOut_);
    balanceRow->addWidget(actions, 0, Qt::AlignVCenter);
    signedIn->addLayout(balanceRow);
    // Kept as a member because render hides it together with the summary; otherwise a line would
    // remain with nothing under it.
    summaryDivider_ = zembGlassDivider(signedIn_);
    summaryDivider_->setObjectName(QStringLiteral("summaryDivider"));
    signedIn->addWidget(summaryDivider_);
    // Starts empty, and English is just an initial value: the render that makes it visible also
    // hands it the store and the current language.
    summary_ = new ZembAppBudgetSummaryBlock(QString(), std::nullopt, {}, ZembLanguage::en, signedIn_);
    signedIn->addWidget(summary_);
    editorToggle_ = new ZembCreditsDisclosureButton(9.5, ZembGlassTokens::textMuted(),
                                                    ZembTextStyle::systemFont(11.5, QFont::Medium),
                                                    ZembGlassTokens::textSecondary(), 5, signedIn_);
    editorToggle_->setObjectName(QStringLiteral("budgetEditorToggle"));
    // Flips the flag only. The editor itself is made or dropped when render passes the flag to
    // placeEditor.
    connect(editorToggle_, &QAbstractButton::clicked, this, [this] {
        auto& state = this->card().uiState();
        state.setShowBudgetEditor(!state.showBudgetEditor());
    });
    signedIn->addWidget(editorToggle_);
    // Marks the editor's place under the toggle while there is no editor, and gives placeBlock a
    // layout to add it to.
    editorSlot_ = new QVBoxLayout;
    editorSlot_->setContentsMargins(0, 0, 0, 0);
    signedIn->addLayout(editorSlot_);
    stack->addWidget(signedIn_);

    // Signed out, or signed in without a profile.
    signedOut_ = new QWidget(content);
    signedOut_->setObjectName(QStringLiteral("signedOutForm"));
    auto* signedOut = column(signedOut_, 12);
    invitation_ = new ZembCreditsWrappingText(ZembTextStyle::systemFont(12, QFont::Normal),
                                              ZembGlassTokens::textSecondary(), signedOut_);
    invitation_->setObjectName(QStringLiteral("invitation"));
    signedOut->addWidget(invitation_);
    authSlot_ = new QVBoxLayout;
    authSlot_->setContentsMargins(0, 0, 0, 0);
    signedOut->addLayout(authSlot_);
    stack->addWidget(signedOut_);

    // The store's last error, under either form.
    errorBanner_ = new ErrorBox(content);
    auto* banner = new QHBoxLayout(errorBanner_);
    banner->setContentsMargins(9, 9, 9, 9);
    banner->setSpacing(6);
    // Aligned to the top so that the symbol stays beside the first line when a long error wraps.
    banner->addWidget(new ZembCreditsSymbolView("exclamationmark.triangle.fill", 11, ZembGlassTokens::warning(), 1,
                                                errorBanner_),
                      0, Qt::AlignTop);
    errorText_ = new ZembCreditsWrappingText(ZembTextStyle::systemFont(11.5, QFont::Normal),
                                             ZembGlassTokens::textPrimary(), errorBanner_);
    errorText_->setObjectName(QStringLiteral("errorText"));
    banner->addWidget(errorText_, 1, Qt::AlignTop);
    stack->addWidget(errorBanner_);
}

// With 12,345,678 micros available and a unit of 1,000 micros the result is 12,345.678 credits,
// which the formatter turns into the language's text.
QString ZembAICardCreditsSection::creditsText(std::int64_t availableMicros, std::int64_t creditUnitMicros,
                                              ZembLanguage language) {
    // A unit of 0, 1 or less counts as 1, so the division never meets zero and a negative unit
    // cannot flip the sign.
    const double unit = creditUnitMicros < 2 ? 1.0 : static_cast<double>(creditUnitMicros);
    const double credits = static_cast<double>(availableMicros) / unit;
    return ZembCreditsUIFormatter::creditsAmount(credits, language);
}

QString ZembAICardCreditsSection::dollarsText(std::int64_t availableMicros) {
    // A dollar is 1,000,000 micros: 12,345,678 gives 12.345678 and the text "≈ $12.35".
    double dollars = static_cast<double>(availableMicros) / 1'000'000.0;
    // A negative balance reads "≈ $0.00" here, while creditsText passes its negative figure on to
    // the formatter.
    if (!std::isfinite(dollars) || dollars < 0)
        dollars = 0;
    return QStringLiteral("≈ $") + QString::fromStdString(ZembNumberFormat::fixed(dollars, 2));
}

// Render sets the button's text before calling this with false; only the symbol is restored here.
// With true, both text and symbol are blanked to make room for the spinner.
void ZembAICardCreditsSection::showRefreshing(bool refreshing) {
    // While refreshing the label is the spinner alone; the button keeps its width.
    if (refreshing) {
        refresh_->setMinimumSize(refresh_->sizeHint());
        refresh_->setText(QString());
        refresh_->setSymbol(std::string());
        const QSize side = refreshSpinner_->sizeHint();
        // Centred in the minimum size just set, since the layout may not have applied it yet. With
        // a minimum of 90 by 28 and a spinner of 12 by 12 this is (39, 8).
        refreshSpinner_->move((refresh_->minimumWidth() - side.width()) / 2,
                              (refresh_->minimumHeight() - side.height()) / 2);
    } else {
        // Lifts the fixed minimum so that the label decides the size again, for example after a
        // change of language.
        refresh_->setMinimumSize(0, 0);
        if (refresh_->symbol().empty())
            refresh_->setSymbol("arrow.clockwise");
    }
    refreshSpinner_->setVisible(refreshing);
    // Disabled for the duration, so a second click cannot ask for another refresh.
    refresh_->setEnabled(!refreshing);
}

void ZembAICardCreditsSection::placeAuthBlock(bool shown, ZembLanguage language) {
    // A form that comes on screen gets a fresh sign-in block with a state of its own.
    placeBlock(auth_, shown, authSlot_, [&] {
        return new ZembCreditsAuthBlock(card().creditsStore(), card().accentColor(), language, false, signedOut_);
    });
    // A block kept from an earlier render still has the language it was made with, so the current
    // one is set each time. The editor below is treated the same way.
    if (auth_)
        auth_->setLanguage(language);
}

void ZembAICardCreditsSection::placeEditor(bool shown, ZembLanguage language) {
    // The editor's own state goes with it when it is collapsed.
    placeBlock(editor_, shown, editorSlot_,
               [&] { return new ZembAppBudgetEditorBlock(card().creditsStore(), language, signedIn_); });
    if (editor_)
        editor_->setLanguage(language);
}

void ZembAICardCreditsSection::resizeEvent(QResizeEvent* event) {
    ZembAICardSection::resizeEvent(event);
    // The buttons take at most three fifths of the row and wrap below that: the balance keeps
    // room to be read on a narrow card.
    const int row = width() - 2 * cardPadding;
    // A section 432 wide leaves a row of 400 and a limit of 240. On a very narrow card the minimum
    // hint wins: a row of 100 would give 60, but a hint of 90 keeps the limit at 90.
    actions_->setMaximumWidth(std::max(actions_->minimumSizeHint().width(), row * 3 / 5));
}

// Reads everything from the store and the UI state and ignores the model rows. It may run any
// number of times, since the widgets are reused and placeBlock leaves a block that is still
// wanted.
void ZembAICardCreditsSection::render(const std::vector<ZembUnifiedModelRowItem>&, ZembLanguage language) {
    ZembAIUnifiedSettingsCard& card = this->card();
    const ZembCreditsAccountStore& store = card.creditsStore();

    dot_->setColour(dotColour(store.healthStatus()));
    title_->setText(card.t("1. Zembrakor Account (Easiest Way)", "1. Zembrakor Hesabı (En Kolay Yol)"));
    const bool signedIn = store.isSignedIn().get();
    refresh_->setVisible(signedIn);
    notConnected_->setVisible(!signedIn);
    if (signedIn) {
        const bool refreshing = store.isRefreshing().get();
        // Left out while refreshing, when showRefreshing wants the button blank. Otherwise the
        // text must be back before the call below.
        if (!refreshing)
            refresh_->setText(card.t("Refresh", "Yenile"));
        showRefreshing(refreshing);
    } else {
        notConnected_->setText(card.t("Not connected", "Bağlı değil"));
    }

    const auto& profile = store.profile().get();
    // Signed in but without a profile counts as the signed-out form: the header then offers
    // Refresh while the invitation and sign-in block stand below it.
    const bool signedInForm = signedIn && profile.has_value();
    signedIn_->setVisible(signedInForm);
    signedOut_->setVisible(!signedInForm);
    placeAuthBlock(!signedInForm, language);
    // Needs both conditions. Signing out drops the editor even if the flag stays on, and the next
    // sign-in then makes a new one with fresh state.
    placeEditor(signedInForm && card.uiState().showBudgetEditor(), language);
    if (signedInForm) {
        // The profile is dereferenced only in this branch, where signedInForm guarantees that it
        // holds a value.
        credits_->setText(creditsText(profile->availableMicros, profile->creditUnitMicros, language));
        dollars_->setText(dollarsText(profile->availableMicros));
        // A missing address and an empty one are treated alike: the label is hidden, so it leaves
        // no blank line under the amounts.
        const QString email = QString::fromStdString(profile->email.value_or(std::string()));
        email_->setText(email);
        email_->setVisible(!email.isEmpty());
        topUp_->setText(card.t("Top Up ↗", "Kredi Yükle ↗"));
        spending_->setText(card.t("Spending ↗", "Harcama Özeti ↗"));
        signOut_->setText(card.t("Sign Out", "Çıkış"));
        // Either a warning or a budget for this application is enough; with neither, the divider
        // and the summary both go.
        const bool hasSummary = !store.budgetWarnings().empty() || store.currentAppBudget().has_value();
        summaryDivider_->setVisible(hasSummary);
        summary_->setVisible(hasSummary);
        if (hasSummary)
            summary_->showStore(store, language);
        // Reads the same flag as placeEditor above, so the arrow and the editor cannot disagree
        // within one render.
        editorToggle_->setExpanded(card.uiState().showBudgetEditor());
        editorToggle_->setLabel(card.t("Spending limits & low-balance alerts", "Harcama limiti ve düşük bakiye uyarısı"));
    } else {
        // Only the form on screen gets its texts. The hidden one may hold old ones, which the
        // render that shows it replaces.
        invitation_->setText(card.t("Use all AI models right away with one account — no API keys or technical setup "
                                    "needed.",
                                    "API anahtarı veya teknik kurulum gerekmeden tek hesapla tüm AI modellerini hemen "
                                    "kullanın."));
    }

    const auto& error = store.lastError().get();
    // An absent error and an empty string both mean there is nothing to report, so no empty red
    // box appears.
    const bool hasError = error && !error->empty();
    errorBanner_->setVisible(hasError);
    // Emptied along with hiding, so an old message does not linger in the hidden label.
    errorText_->setText(hasError ? QString::fromStdString(*error) : QString());
}
