/*
 * Builds a settings card with a language row and a row of three switches, and keeps both in step
 * with the view model. User input goes out through the picker's callback and the toggled handlers.
 * The state comes back through languageChanged, configChanged and launchAtLoginChanged, which lead
 * to redrawTexts or redrawSwitches. Both redraws use the child widgets unchecked, so they may run
 * only once the constructor has made them all.
 */
#include "ZembDNS/Tabs/Settings/AppBehaviorAndLanguageCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ZembDNS/Tabs/Settings/SettingsCardParts.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSSwitch.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/Shell/ZembLanguagePicker.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

AppBehaviorAndLanguageCard::AppBehaviorAndLanguageCard(VEZIzarevViewModel& viewModel, QColor accent,
                                                       QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel) {
    setObjectName(QStringLiteral("appBehaviorAndLanguageCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "slider.horizontal.3", 16, 12);
    title_ = card.title;
    // The rest of the card's widgets become children of the title's parent, so they sit in the
    // same content area and Qt deletes them with it.
    QWidget* content = card.title->parentWidget();

    auto* languageRow = new QHBoxLayout;
    languageRow->setSpacing(16);
    languageCaption_ = makeZembDNSPlainLabel(content, ZembTextStyle::callout, ZembGlassTokens::textPrimary());
    languageCaption_->setObjectName(QStringLiteral("languageCaption"));
    languageRow->addWidget(languageCaption_);
    // The picker stores the choice through ZembLanguage (keeping "system" when that entry
    // is picked); the view model then takes the language and every view redraws.
    QPointer<VEZIzarevViewModel> model = viewModel_;
    // The callback keeps its own guarded pointer, which turns null when the view model is
    // destroyed, so a later pick does nothing.
    languagePicker_ = new ZembLanguagePicker(
        std::nullopt, viewModel.language(), false,
        [model](ZembLanguage language) {
            if (model)
                model->setLanguage(language);
        },
        content);
    languagePicker_->setObjectName(QStringLiteral("languagePicker"));
    languageRow->addWidget(languagePicker_);
    languageRow->addStretch(1);
    auto* reminder = makeZembDNSPlainLabel(content, ZembTextStyle::caption2, ZembGlassTokens::textMuted());
    reminder->setFont(zembDNSMonospacedFont(ZembTextStyle::caption2));
    // Lets the user select the command names with the mouse and copy them.
    reminder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reminder->setObjectName(QStringLiteral("cliReminder"));
    reminder->setText(QString::fromUtf8(cliReminder));
    languageRow->addWidget(reminder);
    card.column->addLayout(languageRow);

    card.column->addWidget(makeSettingsDivider(content));

    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(24);
    // The three switches start without text; redrawTexts at the end of the constructor gives them
    // their captions.
    launchAtLogin_ = new ZembDNSSwitch(QString(), accent, content);
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLoginSwitch"));
    // The switch has already moved when toggled arrives, but the attempt may leave the system's
    // state as it was. Reading the state back at once puts the switch right without waiting for
    // launchAtLoginChanged.
    connect(launchAtLogin_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!viewModel_)
            return;
        viewModel_->systemState().setLaunchAtLogin(on);
        redrawSwitches();  // what the system holds after the attempt, also when unchanged
    });
    menuBarOnly_ = new ZembDNSSwitch(QString(), accent, content);
    menuBarOnly_->setObjectName(QStringLiteral("menuBarOnlySwitch"));
    // This switch and the next write a config field by way of updateConfig, with the new value
    // captured by copy. Unlike start at login, they have no outcome to read back here.
    connect(menuBarOnly_, &QAbstractButton::toggled, this, [this](bool on) {
        if (viewModel_)
            viewModel_->updateConfig([on](ZembDNSConfig& config) { config.startInMenuBarOnly = on; });
    });
    hideTaskbarIcon_ = new ZembDNSSwitch(QString(), accent, content);
    hideTaskbarIcon_->setObjectName(QStringLiteral("hideTaskbarIconSwitch"));
    connect(hideTaskbarIcon_, &QAbstractButton::toggled, this, [this](bool on) {
        if (viewModel_)
            viewModel_->updateConfig([on](ZembDNSConfig& config) { config.hideDockIcon = on; });
    });
    for (ZembDNSSwitch* toggle : {launchAtLogin_, menuBarOnly_, hideTaskbarIcon_})
        switchRow->addWidget(toggle);
    switchRow->addStretch(1);
    card.column->addLayout(switchRow);

    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &AppBehaviorAndLanguageCard::redrawTexts);
    connect(&viewModel, &VEZIzarevViewModel::configChanged, this, &AppBehaviorAndLanguageCard::redrawSwitches);
    // Start at login is held by the system state and not by the config, so configChanged alone
    // wouldn't cover it.
    connect(&viewModel.systemState(), &VEZIzarevSystemState::launchAtLoginChanged, this,
            &AppBehaviorAndLanguageCard::redrawSwitches);
    // The signals tell of later changes only, so these two calls show the first texts and switch
    // positions.
    redrawTexts();
    redrawSwitches();
}

// Sets the card's texts again in the view model's current language, except for the command
// reminder, which has one text for every language. Once the view model is gone, the last texts
// stay.
void AppBehaviorAndLanguageCard::redrawTexts() {
    if (!viewModel_)
        return;
    const ZembLanguage language = viewModel_->language();
    const auto text = [language](std::string_view en, std::string_view tr) {
        return ZembDNSStudioText::text(language, en, tr);
    };
    title_->setText(text("Application, CLI & Language Preferences", "Uygulama, CLI ve Dil Tercihleri"));
    setZembDNSLabelText(languageCaption_, text("Interface Language", "Arayüz Dili"));
    // Keeps the picker in step when the language was changed somewhere else than in this card.
    languagePicker_->setLanguage(language);
    launchAtLogin_->setText(text("Launch at Login", "Oturum Açılışında Başlat"));
    menuBarOnly_->setText(text("Start in Menu Bar Only", "Yalnızca Üst Çubukta Başlat"));
    hideTaskbarIcon_->setText(text("Hide Taskbar Icon", "Görev Çubuğu İkonunu Gizle"));
    // A caption's length differs between languages, so the layout is told to ask each switch for
    // its size again.
    for (ZembDNSSwitch* toggle : {launchAtLogin_, menuBarOnly_, hideTaskbarIcon_})
        toggle->updateGeometry();
}

// Reads all three positions from their sources rather than from the switches, so it can run after
// any change, also one made outside this card.
void AppBehaviorAndLanguageCard::redrawSwitches() {
    if (!viewModel_)
        return;
    launchAtLogin_->setOn(viewModel_->systemState().launchAtLogin());
    menuBarOnly_->setOn(viewModel_->config().startInMenuBarOnly);
    hideTaskbarIcon_->setOn(viewModel_->config().hideDockIcon);
}
