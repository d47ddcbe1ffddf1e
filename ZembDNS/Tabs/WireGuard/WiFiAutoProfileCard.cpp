/*
 * Shows the current Wi-Fi network, the profile tiles and the rules that tie an SSID pattern to a
 * profile. Configuration and system state come from the view model, while the rule being typed
 * lives in a separate form object, so it does not depend on these widgets. User actions go to one
 * of the two, and their change signals lead to redraw, which copies the state back. Handlers use
 * signals that only the user triggers, so redraw can write to the widgets without causing new
 * changes. The rule rows are handled apart in redrawRules, which rebuilds them only when something
 * they show has changed.
 */
#include "ZembDNS/Tabs/WireGuard/WiFiAutoProfileCard.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "ZembDNS/Tabs/WireGuard/NetworkProfileTile.hpp"
#include "ZembDNS/Tabs/WireGuard/WiFiRuleFormState.hpp"
#include "ZembDNS/Tabs/WireGuard/WiFiRuleRow.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardTabParts.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSBusyControl.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSSymbolView.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembDNS/Widgets/ZembDNSCheckBox.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

namespace {

constexpr int chooserWidth = 150;

}  // namespace

// Builds everything except the rule rows and leaves the texts empty for redraw. Both the view
// model and the form are kept as pointers and checked before each use.
WiFiAutoProfileCard::WiFiAutoProfileCard(VEZIzarevViewModel& viewModel, QColor accent,
                                         WiFiRuleFormState& form, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent), form_(&form) {
    setObjectName(QStringLiteral("WiFiAutoProfileCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "wifi", 16, 12);
    title_ = card.title;
    QWidget* content = card.card->content();

    // The current network: a capsule of the Wi-Fi symbol and the name, then refresh.
    auto* capsule =
        new ZembDNSRoundedPlate(ZembGlassTokens::surface2(), ZembDNSRoundedPlate::capsule, content);
    capsule->setObjectName(QStringLiteral("wifiNetworkCapsule"));
    auto* capsuleRow = new QHBoxLayout(capsule);
    capsuleRow->setContentsMargins(10, 5, 10, 5);
    capsuleRow->setSpacing(6);
    const QFont nameFont =
        zembDNSMonospacedFont(ZembTextStyle::metrics(ZembTextStyle::caption).points, QFont::Bold);
    networkSymbol_ =
        new ZembDNSSymbolView("wifi.circle.fill", QFontMetrics(nameFont).height(), accent, capsule);
    networkName_ = makeWireGuardLabel(capsule, nameFont, ZembGlassTokens::textPrimary());
    networkName_->setObjectName(QStringLiteral("wifiNetworkName"));
    capsuleRow->addWidget(networkSymbol_);
    capsuleRow->addWidget(networkName_);
    card.header->addWidget(capsule);
    refresh_ = new ZembGlassButton(QString(), false, content);
    refresh_->setObjectName(QStringLiteral("wifiRefreshButton"));
    refresh_->setSymbol("arrow.clockwise");
    card.header->addWidget(refresh_);
    // Only starts a new reading. The result arrives through systemStateChanged, which redraws the
    // card.
    connect(refresh_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->systemState().refreshSystemNetworkState();
    });

    // The switch only stores the flag; the rules are evaluated at the next reading.
    autoSwitch_ = new ZembDNSCheckBox(content);
    autoSwitch_->setObjectName(QStringLiteral("wifiAutoSwitch"));
    autoSwitch_->setFont(ZembTextStyle::font(ZembTextStyle::body));
    autoSwitch_->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; }").arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    card.column->addWidget(autoSwitch_);
    // clicked comes only from the user, unlike toggled, so the setChecked in redraw does not write
    // the configuration again.
    connect(autoSwitch_, &QCheckBox::clicked, this, [this](bool on) {
        if (viewModel_)
            viewModel_->updateConfig([on](ZembDNSConfig& config) { config.autoSwitchWiFiProfiles = on; });
    });

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(10);
    // Tile, grid column and allCases entry share one index. Equal stretch, together with the
    // tiles' ignored width, gives columns of equal width.
    for (std::size_t index = 0; index < NetworkProfileKind::allCases.size(); ++index) {
        const NetworkProfileKind kind = NetworkProfileKind::allCases[index];
        tiles_[index] = new NetworkProfileTile(kind, accent, content);
        grid->addWidget(tiles_[index], 0, static_cast<int>(index));
        grid->setColumnStretch(static_cast<int>(index), 1);
        // kind is captured by value, since the loop variable is gone by the time of a click. The
        // tile is not marked here: the mark moves when redraw sees the new active kind in the
        // configuration.
        connect(tiles_[index], &QAbstractButton::clicked, this, [this, kind] {
            if (viewModel_)
                viewModel_->switchProfile(kind);
        });
    }
    card.column->addLayout(grid);

    auto* divider = new QWidget(content);
    divider->setObjectName(QStringLiteral("wifiDivider"));
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(ZembGlassTokens::borderSubtle().name(QColor::HexArgb)));
    card.column->addWidget(divider);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    pattern_ = new QLineEdit(content);
    pattern_->setObjectName(QStringLiteral("wifiPatternField"));
    zembGlassInputField(pattern_);
    // The tab page's style sheet would give the field an opaque base over the glass.
    pattern_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                                .arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    addRow->addWidget(pattern_, 1);
    chooser_ = new QComboBox(content);
    chooser_->setObjectName(QStringLiteral("wifiProfileChooser"));
    // A fixed width keeps the chooser steady when its names change with the language, and the
    // pattern field takes the rest of the row.
    chooser_->setFixedWidth(chooserWidth);
    // The names are left empty and set by redraw. The entries must stay in the order of allCases,
    // because a position is turned into a kind and back by index alone.
    for (NetworkProfileKind kind : NetworkProfileKind::allCases)
        chooser_->addItem(QString(), QString::fromUtf8(kind.rawValue()));
    addRow->addWidget(chooser_);
    add_ = new ZembGlassButton(QString(), true, content);
    add_->setObjectName(QStringLiteral("wifiAddRuleButton"));
    addRow->addWidget(add_);
    card.column->addLayout(addRow);

    // The form holds the text, not the field. Each edit is stored there, and the redraw that
    // follows finds both equal and leaves the field as it is.
    connect(pattern_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (form_)
            form_->setNewSSIDPattern(text);
    });
    // activated is emitted only for a choice by the user, so the setCurrentIndex in redraw does
    // not write back to the form.
    connect(chooser_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // The bounds are checked while the index is still signed: cast first, -1 would become a
        // huge position.
        if (form_ && index >= 0 && index < static_cast<int>(NetworkProfileKind::allCases.size()))
            form_->setNewRuleProfile(NetworkProfileKind::allCases[static_cast<std::size_t>(index)]);
    });
    connect(add_, &QAbstractButton::clicked, this, &WiFiAutoProfileCard::addRule);
    // Changes made to the form from code reach the widgets this way, such as the clearing of the
    // pattern after a rule was added.
    connect(&form, &WiFiRuleFormState::newSSIDPatternChanged, this, &WiFiAutoProfileCard::redraw);
    connect(&form, &WiFiRuleFormState::newRuleProfileChanged, this, &WiFiAutoProfileCard::redraw);

    // Return does nothing: only the button adds a rule.
    ruleList_ = new QVBoxLayout;
    ruleList_->setSpacing(5);
    card.column->addLayout(ruleList_);

    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &WiFiAutoProfileCard::redraw);
    connect(&viewModel, &VEZIzarevViewModel::configChanged, this, &WiFiAutoProfileCard::redraw);
    connect(&viewModel.systemState(), &VEZIzarevSystemState::systemStateChanged, this,
            &WiFiAutoProfileCard::redraw);
    redraw();
}

// Copies the view model and the form into the widgets, whichever signal called it. Values are
// compared first where setting them again would disturb the user or cost a relayout.
void WiFiAutoProfileCard::redraw() {
    if (!viewModel_ || !form_)
        return;
    const VEZIzarevViewModel& viewModel = *viewModel_;
    const ZembLanguage language = viewModel.language();
    auto text = [language](std::string_view en, std::string_view tr) {
        return ZembDNSStudioText::text(language, en, tr);
    };
    title_->setText(text("Wi-Fi SSID Auto-Profile Engine", "Wi-Fi SSID Otomatik Profil Motoru"));

    // An SSID is any 32 bytes; the reading has made it valid UTF-8, shown as plain text.
    const auto& ssid = viewModel.systemState().systemDNSStatus().currentSSID;
    // The SSID is optional. Without one the capsule says that the name is hidden or the link is
    // wired, as the two cases cannot be told apart here.
    setZembDNSLabelText(networkName_, ssid ? QString::fromStdString(*ssid)
                                           : text("SSID Hidden / Ethernet", "SSID Gizli / Ethernet"));
    // Disabled while a reading is running, so a second one cannot be started from here.
    setZembDNSEnabledKeepingFocus(refresh_, !viewModel.systemState().isRefreshingSystemState());

    if (autoSwitch_->isChecked() != viewModel.config().autoSwitchWiFiProfiles)
        autoSwitch_->setChecked(viewModel.config().autoSwitchWiFiProfiles);
    // "&" would mark a shortcut letter: doubled, it is shown as itself.
    const QString switchText = text(
                                   "Automatically switch DNS upstream, blocklists & WireGuard advisory when "
                                   "Wi-Fi SSID matches a rule",
                                   "Wi-Fi SSID bir kuralla eşleştiğinde üst DNS, engel listesi ve WireGuard "
                                   "önerisini otomatik değiştir")
                                   .replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Both sides carry the doubled form, since that is what the box was given. In English
    // "blocklists & WireGuard" is held as "blocklists && WireGuard"; compared undoubled, it would
    // differ on every redraw.
    if (autoSwitch_->text() != switchText)
        autoSwitch_->setText(switchText);

    for (NetworkProfileTile* tile : tiles_) {
        // Exactly the tiles whose kind equals the configured one are marked active, so the
        // previous tile loses its mark in the same pass.
        tile->setState(tile->kind() == viewModel.config().activeProfileKind, language);
        tile->setToolTip(QString::fromStdString(viewModel.profileTooltip(tile->kind())));
    }

    pattern_->setPlaceholderText(
        text("SSID pattern (e.g. *Starbucks* or Home-5G)", "SSID deseni (örn. *Kafe* veya Ev-5G)"));
    // setText moves the cursor to the end and drops the undo history, so an equal text is left
    // alone. Otherwise typing in the middle of a pattern would make the cursor jump.
    if (pattern_->text() != form_->newSSIDPattern())
        pattern_->setText(form_->newSSIDPattern());
    for (std::size_t index = 0; index < NetworkProfileKind::allCases.size(); ++index) {
        const NetworkProfileKind kind = NetworkProfileKind::allCases[index];
        chooser_->setItemText(static_cast<int>(index), QString::fromStdString(kind.localizedTitle(language)));
    }
    const auto chosen = std::find(NetworkProfileKind::allCases.begin(), NetworkProfileKind::allCases.end(),
                                  static_cast<NetworkProfileKind::Value>(form_->newRuleProfile()));
    // The distance from the start is the chooser's position, as its entries were added in the same
    // order: the third kind gives 2.
    chooser_->setCurrentIndex(static_cast<int>(chosen - NetworkProfileKind::allCases.begin()));
    if (const QString addText = text("Add SSID Rule", "SSID Kuralı Ekle"); add_->text() != addText) {
        add_->setText(addText);
        add_->updateGeometry();
    }

    redrawRules();
}

// Called only from redraw, after its null checks, so it uses the view model without checking
// again.
void WiFiAutoProfileCard::redrawRules() {
    const VEZIzarevViewModel& viewModel = *viewModel_;
    const auto& matched = viewModel.systemState().lastMatchedWiFiRule();
    // Only the id is kept, copied into an optional, so that "no match" can be compared like any
    // other value.
    std::optional<std::string> matchedID = matched ? std::optional<std::string>(matched->id) : std::nullopt;
    // Language, rules and matched id are all that a row is built from here. If the three are
    // unchanged the rows stay, so a refresh or a keystroke in the form does not replace them.
    if (shownLanguage_ == viewModel.language() && shownRules_ == viewModel.config().wifiRules &&
        shownMatchedID_ == matchedID)
        return;
    // Stored before the rows are built, because the loop below reads the rules and the language
    // from these copies.
    shownLanguage_ = viewModel.language();
    shownRules_ = viewModel.config().wifiRules;
    shownMatchedID_ = matchedID;

    // The old rows go later: the click that removed a rule may still be running in one.
    for (WiFiRuleRow* row : rows_) {
        ruleList_->removeWidget(row);
        // Deletion waits for the event loop, and a row still belongs to the card until then.
        // Without hiding it, it would stay visible although it has left the layout.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    // The title's parent also serves as the rows' parent, so Qt owns them and rows_ only refers to
    // them.
    QWidget* content = title_->parentWidget();
    for (const WiFiProfileRule& rule : shownRules_) {
        // The badge follows the last evaluation's rule by id alone.
        auto* row =
            new WiFiRuleRow(rule, matchedID && *matchedID == rule.id, *shownLanguage_, accent_, content);
        // The row only asks for removal and passes the rule along. Its widget goes when a later
        // redraw finds that the rules differ from the stored ones.
        connect(row, &WiFiRuleRow::removeRequested, this, [this](const WiFiProfileRule& removed) {
            if (viewModel_)
                viewModel_->systemState().removeWiFiRule(removed);
        });
        ruleList_->addWidget(row);
        rows_.push_back(row);
    }
}

// Sends the form's pattern and profile to the view model. The new row is not created here but by
// redrawRules, once the configuration holds the rule.
void WiFiAutoProfileCard::addRule() {
    if (!viewModel_ || !form_)
        return;
    // Handed over untrimmed: the view model cleans it and ignores a blank one.
    viewModel_->systemState().addWiFiRule(form_->newSSIDPattern().toStdString(), form_->newRuleProfile());
    // Cleared whether or not the rule was accepted, so a blank pattern ends as an empty field too.
    // The chosen profile is kept for the next rule.
    form_->setNewSSIDPattern(QString());
}
