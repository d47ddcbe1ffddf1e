/*
 * Builds the wallet panel once and keeps it current through one redraw routine. The constructor
 * lays out both the connected and the disconnected section with empty captions, then refresh()
 * reads the store, picks the section to show and fills in its texts. Store changes, language
 * changes and a new language override all end in that same routine, so no widget keeps state of
 * its own about the account. Clicks travel the other way: the buttons call the store, and the
 * panel changes when the store observer reports back. The sign-in block is the one child replaced
 * at run time, whenever the visible section switches.
 */
#include "ZembKit/ui/Credits/ZembCreditsWalletPopover.hpp"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/ui/Credits/ZembCreditsLabel.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetEditorBlock.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetSummaryBlock.hpp"
#include "ZembKit/ui/Credits/ZembCreditsAuthBlock.hpp"
#include "ZembKit/ui/Credits/ZembCreditsStatusDot.hpp"
#include "ZembKit/ui/Credits/ZembCreditsStoreObserver.hpp"
#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/Credits/ZembCreditsWrappingText.hpp"
#include "ZembKit/ui/Credits/ZembLanguageAwareUIState.hpp"
#include "ZembKit/ui/ZembFittedLabels.hpp"
#include "ZembKit/ui/ZembFlowLayout.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassDivider.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPlainToolTip.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/ui/ZembTabOrder.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

namespace {

// Lower bounds, in points, to which the eliding labels may shrink their text: the balance goes
// from 22 down to 12, the dollar value from 11.5 and the held amount from 10.5 down to 8.
constexpr qreal minimumBalancePoints = 12;
constexpr qreal minimumDetailPoints = 8;

// A box of its own look behind its children: the balance card and the error banner.
class Box : public QWidget {
public:
    // The name becomes the object name, and the colours are fixed here: a later change in the
    // glass tokens does not reach a box already built.
    Box(const QString& name, qreal radius, QColor fill, QColor border, QWidget* parent)
        : QWidget(parent), radius_(radius), fill_(fill), border_(border) {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Runs before the children paint, so the labels in the box's layout appear on top of this
        // shape.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZembGlassShape::fillAndBorder(painter, QRectF(rect()), radius_, fill_, border_);
    }

private:
    qreal radius_;
    QColor fill_;
    QColor border_;
};

// The header's plain refresh control: the clockwise arrow, or a spinner while refreshing.
class PlainButton : public QAbstractButton {
public:
    // QAbstractButton brings no look and no size of its own, so the fixed policy makes the layout
    // keep to sizeHint(), and Return is wired up as a further way to press it.
    explicit PlainButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        ZembButtonKeys::activateOnReturn(*this);
    }
    // The symbol with room round it for the focus ring.
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent*) override {
        // The arrow and the spinner are child widgets that paint themselves, which leaves just the
        // focus ring to draw here.
        if (!hasFocus())
            return;
        QPainter painter(this);
        ZembFocusRing::draw(painter, QRectF(rect()), 6, ZembFocusRing::colour(*this));
    }
};

// Makes a named row whose buttons wrap to further lines when the width runs out. The layout comes
// back through the reference so the caller can add buttons; the row owns it, and the caller must
// place the row in a layout.
QWidget* flowRow(QWidget* parent, const QString& name, ZembFlowLayout*& flow) {
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    flow = new ZembFlowLayout(7, 7, row);
    flow->setContentsMargins(0, 0, 0, 0);
    return row;
}

// Converts micros to credits by dividing by the micros in one credit. With 12,500,000 micros and a
// unit of 10,000 the result is 1250. A unit of 0 or less counts as 1, which rules out a division
// by zero and a flipped sign.
double creditsOf(std::int64_t micros, std::int64_t unit) {
    return static_cast<double>(micros) / static_cast<double>(unit <= 1 ? 1 : unit);
}

}  // namespace

// Keeps a reference to the store, so the store must outlive this widget. The child widgets belong
// to the Qt parent tree and are freed with it.
ZembCreditsWalletPopover::ZembCreditsWalletPopover(ZembCreditsAccountStore& store, const QColor& accentColor,
                                                   std::optional<ZembLanguage> language, QWidget* parent)
    : QWidget(parent), store_(store), accent_(accentColor), languageOverride_(language) {
    setObjectName(QStringLiteral("creditsWalletPopover"));
    // Lets the slightly transparent fill of paintEvent() show what lies behind when the panel is a
    // window of its own.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(panelWidth);
    // Must exist before the first refresh(), which asks it for the display language.
    uiState_ = new ZembLanguageAwareUIState(this);
    connect(uiState_, &ZembLanguageAwareUIState::languageRevisionChanged, this, &ZembCreditsWalletPopover::refresh);
    // Both this and the language connection lead to refresh(), which uses the widgets created
    // below without null checks; those must all be built before either signal can arrive.
    observer_ = new ZembCreditsStoreObserver(store_, this);
    connect(observer_, &ZembCreditsStoreObserver::changed, this, &ZembCreditsWalletPopover::refresh);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    dot_ = new ZembCreditsStatusDot(8, this);
    dot_->setObjectName(QStringLiteral("statusDot"));
    header->addWidget(dot_);
    title_ = zembCreditsPlainLabel(this, QStringLiteral("title"), ZembTextStyle::systemFont(13.5, QFont::Bold),
                        ZembGlassTokens::textPrimary());
    // The stretch of 1 gives the title the spare width and so pushes the refresh control to the
    // right edge.
    header->addWidget(title_, 1);
    headerRefresh_ = new PlainButton(this);
    headerRefresh_->setObjectName(QStringLiteral("headerRefresh"));
    // Arrow and spinner share this layout, and refresh() shows exactly one of them. A hidden
    // widget takes no room, so the visible one sits in the centre. Margins of 2 leave 16 of the 20
    // pixels for a symbol of 12.
    auto* refreshLayout = new QHBoxLayout(headerRefresh_);
    refreshLayout->setContentsMargins(2, 2, 2, 2);
    refreshLayout->setAlignment(Qt::AlignCenter);
    refreshSymbol_ = new ZembCreditsSymbolView("arrow.clockwise", 12, ZembGlassTokens::textSecondary(), 0, headerRefresh_);
    // Pointer events over the arrow go straight to the button beneath it.
    refreshSymbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
    refreshLayout->addWidget(refreshSymbol_);
    refreshSpinner_ = new ZembSpinner(ZembGlassTokens::textSecondary(), 12, headerRefresh_);
    refreshSpinner_->setObjectName(QStringLiteral("headerSpinner"));
    refreshLayout->addWidget(refreshSpinner_);
    connect(headerRefresh_, &QAbstractButton::clicked, this, [this] { store_.refresh(); });
    header->addWidget(headerRefresh_);
    stack->addLayout(header);

    // Connected section.
    connected_ = new QWidget(this);
    connected_->setObjectName(QStringLiteral("connectedSection"));
    auto* connected = new QVBoxLayout(connected_);
    connected->setContentsMargins(0, 0, 0, 0);
    connected->setSpacing(12);
    auto* card = new Box(QStringLiteral("balanceCard"), 10, ZembGlassTokens::surface1(), ZembGlassTokens::borderSubtle(),
                         connected_);
    auto* cardStack = new QVBoxLayout(card);
    cardStack->setContentsMargins(10, 10, 10, 10);
    cardStack->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    // A balance too long for the panel is drawn smaller, and only past that elided with the
    // whole figure in the tooltip.
    credits_ = zembCreditsElidingLabel(card, QStringLiteral("credits"), ZembTextStyle::systemFont(22, QFont::Bold),
                                       ZembGlassTokens::textPrimary(), minimumBalancePoints);
    first->addWidget(credits_, 0, Qt::AlignBaseline);
    dollars_ = zembCreditsElidingLabel(card, QStringLiteral("dollars"), ZembTextStyle::systemFont(11.5, QFont::Normal),
                                       ZembGlassTokens::textSecondary(), minimumDetailPoints);
    first->addWidget(dollars_, 0, Qt::AlignBaseline);
    // Takes up the spare width so that the balance and its dollar value stay together at the left.
    first->addStretch(1);
    cardStack->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    email_ = zembCreditsPlainLabel(card, QStringLiteral("email"), ZembTextStyle::systemFont(11.5, QFont::Normal),
                        ZembGlassTokens::textSecondary());
    second->addWidget(email_);
    held_ = zembCreditsElidingLabel(card, QStringLiteral("held"), ZembTextStyle::systemFont(10.5, QFont::Normal),
                                    ZembGlassTokens::textMuted(), minimumDetailPoints);
    second->addWidget(held_);
    second->addStretch(1);
    cardStack->addLayout(second);
    connected->addWidget(card);
    // English and the empty name are starting values; the refresh() at the end of the constructor
    // passes the real language and store data when an account is connected.
    summary_ = new ZembAppBudgetSummaryBlock(QString(), std::nullopt, {}, ZembLanguage::en, connected_);
    connected->addWidget(summary_);
    connected->addWidget(zembGlassDivider(connected_));
    editor_ = new ZembAppBudgetEditorBlock(store_, ZembLanguage::en, connected_);
    connected->addWidget(editor_);
    connected->addWidget(zembGlassDivider(connected_));
    ZembFlowLayout* actions = nullptr;
    connected->addWidget(flowRow(connected_, QStringLiteral("actions"), actions));
    // The captions of this button and the ones after it stay empty until refresh() sets them,
    // which keeps a language change and the first display on one path.
    topUp_ = new ZembPrimaryButton(QString(), connected_);
    topUp_->setObjectName(QStringLiteral("topUp"));
    // The language is looked up at the click, not captured now, so the page opens in the language
    // the panel shows at that moment.
    connect(topUp_, &QAbstractButton::clicked, this, [this] { store_.openTopUpPage(displayLanguage()); });
    actions->addWidget(topUp_);
    manage_ = new ZembGlassButton(QString(), false, connected_);
    manage_->setObjectName(QStringLiteral("manageInPortal"));
    connect(manage_, &QAbstractButton::clicked, this, [this] { store_.openBudgetsPage(displayLanguage()); });
    actions->addWidget(manage_);
    refreshButton_ = new ZembGlassButton(QString(), false, connected_);
    refreshButton_->setObjectName(QStringLiteral("refresh"));
    connect(refreshButton_, &QAbstractButton::clicked, this, [this] { store_.refresh(); });
    actions->addWidget(refreshButton_);
    signOut_ = new ZembGlassButton(QString(), false, connected_);
    signOut_->setObjectName(QStringLiteral("signOut"));
    connect(signOut_, &QAbstractButton::clicked, this, [this] { store_.signOut(); });
    actions->addWidget(signOut_);
    // An empty place for the sign-in block. placeAuthBlock() puts the block here or in the
    // matching slot of the other section.
    connectedAuthSlot_ = new QVBoxLayout;
    connectedAuthSlot_->setContentsMargins(0, 0, 0, 0);
    connected->addLayout(connectedAuthSlot_);
    stack->addWidget(connected_);

    // Section without an account.
    disconnected_ = new QWidget(this);
    disconnected_->setObjectName(QStringLiteral("disconnectedSection"));
    auto* disconnected = new QVBoxLayout(disconnected_);
    disconnected->setContentsMargins(0, 0, 0, 0);
    disconnected->setSpacing(12);
    explanation_ = zembCreditsPlainLabel(disconnected_, QStringLiteral("explanation"), ZembTextStyle::systemFont(11.5, QFont::Normal),
                              ZembGlassTokens::textSecondary());
    explanation_->setWordWrap(true);
    disconnected->addWidget(explanation_);
    disconnectedAuthSlot_ = new QVBoxLayout;
    disconnectedAuthSlot_->setContentsMargins(0, 0, 0, 0);
    disconnected->addLayout(disconnectedAuthSlot_);
    disconnected->addWidget(zembGlassDivider(disconnected_));
    ZembFlowLayout* links = nullptr;
    disconnected->addWidget(flowRow(disconnected_, QStringLiteral("links"), links));
    topUpLink_ = new ZembGlassButton(QString(), false, disconnected_);
    // The connected section has a button of the same object name, and so has the portal button
    // below. A lookup by name has to start from the section to tell them apart.
    topUpLink_->setObjectName(QStringLiteral("topUp"));
    connect(topUpLink_, &QAbstractButton::clicked, this, [this] { store_.openTopUpPage(displayLanguage()); });
    links->addWidget(topUpLink_);
    manageLink_ = new ZembGlassButton(QString(), false, disconnected_);
    manageLink_->setObjectName(QStringLiteral("manageInPortal"));
    connect(manageLink_, &QAbstractButton::clicked, this, [this] { store_.openBudgetsPage(displayLanguage()); });
    links->addWidget(manageLink_);
    stack->addWidget(disconnected_);

    // Error banner.
    errorBanner_ =
        new Box(QStringLiteral("errorBanner"), 8,
                ZembGlassTokens::withOpacity(ZembGlassTokens::danger(), 0.16), Qt::transparent, this);
    // The banner's border colour is transparent, so the tinted fill alone marks it out from the
    // panel.
    auto* banner = new QHBoxLayout(errorBanner_);
    banner->setContentsMargins(8, 8, 8, 8);
    banner->setSpacing(6);
    banner->addWidget(new ZembCreditsSymbolView("exclamationmark.triangle.fill", 11, ZembGlassTokens::warning(), 1,
                                                errorBanner_),
                      0, Qt::AlignTop);
    errorText_ = new ZembCreditsWrappingText(ZembTextStyle::systemFont(11, QFont::Normal), ZembGlassTokens::textPrimary(),
                                            errorBanner_);
    errorText_->setObjectName(QStringLiteral("errorText"));
    // The text takes the width left by the warning symbol, and both align to the top so the symbol
    // stays beside the first line of a long error.
    banner->addWidget(errorText_, 1, Qt::AlignTop);
    stack->addWidget(errorBanner_);

    // Comes last because it uses every widget built above; it also creates the first sign-in
    // block.
    refresh();
}

ZembLanguage ZembCreditsWalletPopover::displayLanguage() const {
    return uiState_->displayLanguage(languageOverride_);
}

void ZembCreditsWalletPopover::setLanguageOverride(std::optional<ZembLanguage> language) {
    // An empty value drops the override, and the panel follows the current interface language
    // again.
    languageOverride_ = language;
    refresh();
}

void ZembCreditsWalletPopover::placeAuthBlock(bool connected) {
    // A section that comes on screen gets a fresh sign-in block, as a view newly placed does.
    if (shownConnected_ == connected && auth_)
        return;
    // The stored value starts out empty, which equals neither true nor false, so the first call
    // always builds a block. Later calls with the same state keep the block, and with it whatever
    // the user has begun there.
    shownConnected_ = connected;
    // Deletion is immediate and takes the block out of its old layout, so no pointer to it may be
    // kept across a change of section. On the first call the pointer is null and this does
    // nothing.
    delete auth_;
    auth_ = new ZembCreditsAuthBlock(store_, accent_, displayLanguage(), true);
    (connected ? connectedAuthSlot_ : disconnectedAuthSlot_)->addWidget(auth_);
}

// Safe to repeat at any time after construction: it sets each widget from the store's present
// state and adds nothing but the sign-in block. The order matters in places, since visibility is
// set before widths are measured, and the tab order and size follow once the contents are final.
void ZembCreditsWalletPopover::refresh() {
    using namespace ZembCreditsUIFormatter;
    const ZembLanguage language = displayLanguage();
    const auto t = [language](std::string_view en, std::string_view tr) { return zembCreditsText(en, tr, language); };

    // Indexed by the numeric value of the health status: 0 muted, 1 success, 2 warning, 3 danger.
    // A new or reordered status needs this table changed with it, as the index is not checked.
    static const QColor* const dots[] = {&ZembGlassTokens::textMuted(), &ZembGlassTokens::success(),
                                         &ZembGlassTokens::warning(), &ZembGlassTokens::danger()};
    dot_->setColour(*dots[static_cast<int>(store_.healthStatus())]);
    title_->setText(t("Zembrakor Credits", "Zembrakor Kredisi"));
    const bool refreshing = store_.isRefreshing().get();
    refreshSymbol_->setVisible(!refreshing);
    refreshSpinner_->setVisible(refreshing);
    // Disabled for as long as a refresh runs, so a second click cannot ask for another one.
    headerRefresh_->setEnabled(!refreshing);
    headerRefresh_->setToolTip(zembPlainToolTip(t("Refresh", "Yenile")));

    const auto& profile = store_.profile().get();
    // Being signed in is not enough: until a profile has arrived the disconnected section shows.
    // The branch below relies on this when it reads the profile without a further check.
    const bool connected = store_.isSignedIn().get() && profile.has_value();
    connected_->setVisible(connected);
    disconnected_->setVisible(!connected);
    // Has to precede the next line, because the sign-in block does not exist before the first
    // call. A kept block still needs the language set, since it was built in an earlier one.
    placeAuthBlock(connected);
    auth_->setLanguage(language);
    if (connected) {
        credits_->setText(creditsAmount(creditsOf(profile->availableMicros, profile->creditUnitMicros), language));
        // Micros are millionths of a dollar here, independent of the credit unit: 12,500,000 gives
        // "≈ $12.50" whatever number of credits that makes. A negative balance reads 0.00, in line
        // with the credits beside it, which formatCredits() also holds at 0.
        double dollars = static_cast<double>(profile->availableMicros) / 1'000'000.0;
        if (!std::isfinite(dollars) || dollars < 0)
            dollars = 0;
        dollars_->setText(QStringLiteral("≈ $") + qt(ZembNumberFormat::fixed(dollars, 2)));
        // Set before the width is worked out below, where a hidden label must count as 0.
        held_->setVisible(profile->heldMicros >= 1);
        const std::string heldAmount = formatCredits(creditsOf(profile->heldMicros, profile->creditUnitMicros), language);
        held_->setText(t(zembTemplate("· Held: {0}", {heldAmount}), zembTemplate("· Bloke: {0}", {heldAmount})));
        // The held amount takes at most half the row; the address the rest, elided in the middle.
        const int heldWidth = held_->isVisibleTo(this) ? std::min(held_->sizeHint().width(), (panelWidth - 2 * padding) / 2) : 0;
        const QString email = QString::fromStdString(profile->email.value_or(""));
        email_->setVisible(!email.isEmpty());
        // The 20 stands for the card's side margins of 10 each. With nothing held the address may
        // take 352 - 28 - 20 = 304 pixels. The full address goes into the tooltip, as the label
        // itself may hold a shortened one.
        email_->setText(email_->fontMetrics().elidedText(email, Qt::ElideMiddle, panelWidth - 2 * padding - 20 - heldWidth));
        email_->setToolTip(email.isEmpty() ? QString() : zembPlainToolTip(email));
        summary_->showStore(store_, language);
        editor_->setLanguage(language);
        topUp_->setText(t("Top Up ↗", "Kredi Yükle ↗"));
        manage_->setText(t("Manage in Portal ↗", "Portalda Yönet ↗"));
        refreshButton_->setText(t("Refresh", "Yenile"));
        refreshButton_->setEnabled(!refreshing);
        signOut_->setText(t("Sign Out", "Çıkış"));
    } else {
        explanation_->setText(
            t("Connect your portal.zembrakor.example account once to share Zembrakor AI credits and per-app spending "
              "limits across all Zembrakor apps.",
              "Tek seferde portal.zembrakor.example hesabınızı bağlayarak tüm Zembrakor uygulamalarında ortak AI kredisi "
              "ve uygulama bazlı harcama limiti kullanın."));
        topUpLink_->setText(t("Top Up ↗", "Kredi Yükle ↗"));
        manageLink_->setText(t("Manage in Portal ↗", "Portalda Yönet ↗"));
    }

    const auto& error = store_.lastError().get();
    // An error that is present but empty counts as none, so the banner never appears without text.
    const bool hasError = error && !error->empty();
    errorBanner_->setVisible(hasError);
    errorText_->setText(hasError ? QString::fromStdString(*error) : QString());
    // The sign-in block is made when its section comes on screen: Tab still reads top down.
    ZembTabOrder::followLayout(*this);
    // The texts and the visible section may have changed the height, so a surrounding layout has
    // to ask for the size hint again.
    updateGeometry();
    // A window of its own (the pill's popup) takes the height of what it now shows.
    if (isWindow() && isVisible())
        resize(sizeHint());
}

QSize ZembCreditsWalletPopover::sizeHint() const {
    // Wrapped text gets taller as it gets narrower, so the height is asked for at the fixed panel
    // width; the plain hint serves when nothing in the layout depends on width.
    return {panelWidth, layout()->hasHeightForWidth() ? layout()->heightForWidth(panelWidth)
                                                      : layout()->sizeHint().height()};
}

void ZembCreditsWalletPopover::paintEvent(QPaintEvent*) {
    // Fills the whole rectangle at 97 percent opacity, with square corners.
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(18 / 255.0, 21 / 255.0, 40 / 255.0, 0.97));
}

void ZembCreditsWalletPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The limit is in seconds. Anything the store changes as a result comes back through the
    // observer to refresh().
    store_.refreshIfStale(300);
}

void ZembCreditsWalletPopover::hideEvent(QHideEvent* event) {
    // Fires on every hide event, whether the panel was closed itself or a parent was hidden, so
    // receivers must expect it more than once in the panel's life.
    QWidget::hideEvent(event);
    emit closed();
}
