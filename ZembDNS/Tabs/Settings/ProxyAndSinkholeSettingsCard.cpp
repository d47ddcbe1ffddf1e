/*
 * Builds a settings card for the listen port, the answer mode for blocked names and the cache,
 * with a line of cache counters. Picks and toggles go to the view model's updateConfig, while the
 * flush button runs a command handed in by the caller. The view model's signals lead back to three
 * redraws: texts, config state and counters. The pill pickers know only positions, so the order of
 * portChoices and SinkholeMode::allCases is the link between a pill and its value. That order must
 * be the same when pills are made, titled, picked and selected.
 */
#include "ZembDNS/Tabs/Settings/ProxyAndSinkholeSettingsCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ZembDNS/Tabs/Settings/SettingsCardParts.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSPill.hpp"
#include "ZembDNS/Widgets/ZembDNSPillPicker.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSSwitch.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembQColor.hpp"

namespace {

QString sinkholeTitle(SinkholeMode mode, ZembLanguage language) {
    if (mode == SinkholeMode::nxdomain)
        return QStringLiteral("NXDOMAIN");  // the response code's name in every language
    return ZembDNSStudioText::text(language, "0.0.0.0 / :: (Fastest)", "0.0.0.0 / :: (En Hızlı)");
}

}  // namespace

// Gives two ports a translated note and any other port its bare number. Port 53 is below 1024, the
// range for which Unix-like systems by default ask for administrator rights. Since the notes are
// translated, redrawTexts has to ask for the labels again after a change of language.
QString ProxyAndSinkholeSettingsCard::portLabel(std::uint16_t port, ZembLanguage language) {
    if (port == 53)
        return ZembDNSStudioText::text(language, "53 (Admin)", "53 (Yönetici)");
    if (port == 5354)
        return ZembDNSStudioText::text(language, "5354 (Recommended)", "5354 (Önerilen)");
    return QString::fromStdString(ZembNumberFormat::integer(port));
}

QString ProxyAndSinkholeSettingsCard::cacheCountersText(const DNSCacheStats& stats, ZembLanguage language) {
    const std::int64_t total = stats.hits + stats.misses;
    // Before the first lookup the total is 0, and the rate is 0 instead of a division by zero. The
    // hits become a double before the division, so no fraction is lost: 3 hits and 1 miss give
    // 300.0 / 4 = 75.
    const double rate = total < 1 ? 0.0 : static_cast<double>(stats.hits) * 100.0 / static_cast<double>(total);
    // In the language's digits (English and Turkish plain, without grouping); the rate rounded
    // as "%.0f" does, its percent sign the catalog's.
    const std::string entries = ZembNumberText::integer(language, stats.entryCount);
    const std::string hits = ZembNumberText::integer(language, stats.hits);
    const std::string percent = ZembNumberText::decimal(language, rate, 0);
    // The placeholders are filled by position with entries, hits and percent. With 2 entries, 3
    // hits and 1 miss the English line reads "2 cached · 3 hits · 75% hit rate". Turkish puts the
    // percent sign before the number, so the sign belongs to each template and not to the number.
    return ZembDNSStudioText::text(
        language, zembTemplate("{0} cached · {1} hits · {2}% hit rate", {entries, hits, percent}),
        zembTemplate("{0} kayıt · {1} isabet · %{2} oran", {entries, hits, percent}));
}

ProxyAndSinkholeSettingsCard::ProxyAndSinkholeSettingsCard(VEZIzarevViewModel& viewModel,
                                                           const ZembDNSCommandActions& commands, QColor accent,
                                                           QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel) {
    setObjectName(QStringLiteral("proxyAndSinkholeSettingsCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "server.rack", 16, 14);
    title_ = card.title;
    QWidget* content = card.title->parentWidget();

    auto* topRow = new QHBoxLayout;
    topRow->setSpacing(16);
    auto* portBlock = new QVBoxLayout;
    portBlock->setSpacing(5);
    portCaption_ = makeZembDNSPlainLabel(content, ZembTextStyle::caption, ZembGlassTokens::textSecondary());
    portCaption_->setFont(ZembTextStyle::font(ZembTextStyle::caption, QFont::DemiBold));
    portCaption_->setObjectName(QStringLiteral("portCaption"));
    portBlock->addWidget(portCaption_);
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(6);
    // The same segmented pills as the sinkhole mode: the port in use is as plain to see. A
    // hand-written port (8053) selects none.
    QStringList portTitles;
    // One title for each entry of portChoices, in its order, so that pill number i stands for
    // portChoices[i].
    for (const std::uint16_t port : portChoices)
        portTitles << portLabel(port, viewModel.language());
    portPicker_ = new ZembDNSPillPicker(portTitles, false,
                                        zembQColor(ZembProductPalette(ZembProductPalette::deepCyan).accentColor()),
                                        content);
    portPicker_->setObjectName(QStringLiteral("portPicker"));
    // Object names are built from the port number and not from the pill's title, so they stay the
    // same in every language. The loop takes for granted that the picker made one pill for each
    // title.
    for (std::size_t index = 0; index < portChoices.size(); ++index)
        portPicker_->pills()[index]->setObjectName(QStringLiteral("portButton") +
                                                   QString::fromStdString(ZembNumberFormat::integer(portChoices[index])));
    // Turns the pill's position back into a port. The index isn't checked here, so the picker must
    // never hold more pills than portChoices has entries.
    connect(portPicker_, &ZembDNSPillPicker::picked, this, [this](int index) {
        const std::uint16_t port = portChoices[static_cast<std::size_t>(index)];
        if (viewModel_)
            viewModel_->updateConfig([port](ZembDNSConfig& config) { config.proxyPort = port; });
    });
    portRow->addWidget(portPicker_);
    portRow->addStretch(1);
    portBlock->addLayout(portRow);
    portHint_ = makeZembDNSPlainLabel(content, ZembTextStyle::caption2, ZembGlassTokens::textMuted());
    portHint_->setObjectName(QStringLiteral("portHint"));
    portHint_->setWordWrap(true);
    portBlock->addWidget(portHint_);
    topRow->addLayout(portBlock, 1);

    auto* sinkholeBlock = new QVBoxLayout;
    sinkholeBlock->setSpacing(5);
    sinkholeCaption_ = makeZembDNSPlainLabel(content, ZembTextStyle::caption, ZembGlassTokens::textSecondary());
    sinkholeCaption_->setFont(ZembTextStyle::font(ZembTextStyle::caption, QFont::DemiBold));
    sinkholeCaption_->setObjectName(QStringLiteral("sinkholeCaption"));
    sinkholeBlock->addWidget(sinkholeCaption_);
    // Copied in the order of allCases, which redrawTexts and redrawConfig walk again to find the
    // same pills.
    const std::vector<SinkholeMode> modes(SinkholeMode::allCases.begin(), SinkholeMode::allCases.end());
    QPointer<VEZIzarevViewModel> model = viewModel_;
    // The picker is given functions to title, read and write a mode. The last two hold a guarded
    // pointer: once the view model is gone, reading gives a default SinkholeMode and writing does
    // nothing.
    sinkholePicker_ = makePillPicker<SinkholeMode>(
        modes, [&viewModel](SinkholeMode mode) { return sinkholeTitle(mode, viewModel.language()); },
        [model] { return model ? model->config().sinkholeMode : SinkholeMode(); },
        [model](SinkholeMode mode) {
            if (model)
                model->updateConfig([mode](ZembDNSConfig& config) { config.sinkholeMode = mode; });
        },
        false, zembQColor(ZembProductPalette(ZembProductPalette::deepCyan).accentColor()), content);
    sinkholePicker_->setObjectName(QStringLiteral("sinkholePicker"));
    sinkholeBlock->addWidget(sinkholePicker_);
    topRow->addLayout(sinkholeBlock);
    card.column->addLayout(topRow);

    card.column->addWidget(makeSettingsDivider(content));

    auto* cacheRow = new QHBoxLayout;
    cacheRow->setSpacing(14);
    cacheToggle_ = new ZembDNSSwitch(QString(), accent, content);
    cacheToggle_->setObjectName(QStringLiteral("cacheToggle"));
    // The handler writes the config only; the switch is set from the stored value in redrawConfig.
    connect(cacheToggle_, &QAbstractButton::toggled, this, [this](bool on) {
        if (viewModel_)
            viewModel_->updateConfig([on](ZembDNSConfig& config) { config.cacheEnabled = on; });
    });
    cacheRow->addWidget(cacheToggle_);
    cacheRow->addStretch(1);
    cacheCounters_ = makeZembDNSPlainLabel(content, ZembTextStyle::caption, accent);
    cacheCounters_->setObjectName(QStringLiteral("cacheCounters"));
    cacheRow->addWidget(cacheCounters_);
    flushButton_ = new ZembGlassButton(QString(), false, content);
    flushButton_->setObjectName(QStringLiteral("flushButton"));
    // The action comes from the caller's commands, so this card neither knows how the cache is
    // emptied nor changes the counters itself.
    bindButtonToAction(flushButton_, commands.flushCache);
    cacheRow->addWidget(flushButton_);
    card.column->addLayout(cacheRow);

    // Each signal has its own redraw, so new traffic figures renew the counters line without
    // setting titles or selections again.
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &ProxyAndSinkholeSettingsCard::redrawTexts);
    connect(&viewModel, &VEZIzarevViewModel::configChanged, this, &ProxyAndSinkholeSettingsCard::redrawConfig);
    connect(&viewModel, &VEZIzarevViewModel::trafficStatsChanged, this,
            &ProxyAndSinkholeSettingsCard::redrawCounters);
    // The first fill must wait until every widget exists, since the redraws use them unchecked.
    // redrawTexts ends by drawing the counters, so they need no call of their own here.
    redrawTexts();
    redrawConfig();
}

// Sets every text of the card again in the current language, the pill titles included. The
// selection isn't touched, as a language change leaves the config's values alone.
void ProxyAndSinkholeSettingsCard::redrawTexts() {
    if (!viewModel_)
        return;
    const ZembLanguage language = viewModel_->language();
    const auto text = [language](std::string_view en, std::string_view tr) {
        return ZembDNSStudioText::text(language, en, tr);
    };
    title_->setText(text("Local Proxy, Sinkhole & TTL Cache", "Yerel Vekil, Kara Delik ve TTL Önbellek"));
    setZembDNSLabelText(portCaption_, text("Listen Port (127.0.0.1 · UDP+TCP)", "Dinleme Portu (127.0.0.1 · UDP+TCP)"));
    QStringList portTitles;
    for (const std::uint16_t port : portChoices)
        portTitles << portLabel(port, language);
    // The titles are replaced by position, so the list must have the same length and order as the
    // one the picker was made with.
    portPicker_->setTitles(portTitles);
    setZembDNSLabelText(portHint_,
                        text("Port 5354 avoids Avahi mDNS (UDP 5353) conflicts so both UDP and TCP run cleanly "
                             "without root.",
                             "5354 portu Avahi mDNS (UDP 5353) çakışmasını önler; hem UDP hem TCP root olmadan "
                             "sorunsuz çalışır."));
    setZembDNSLabelText(sinkholeCaption_, text("Blocked Domain Sinkhole Mode", "Engelli Alan Adı Yanıt Modu"));
    QStringList modes;
    // Same order as the modes given to the picker; another order would put a title on the pill of
    // a different mode.
    for (SinkholeMode::Value mode : SinkholeMode::allCases)
        modes << sinkholeTitle(mode, language);
    sinkholePicker_->setTitles(modes);
    cacheToggle_->setText(text("Enable In-Memory TTL DNS Cache", "Bellek İçi TTL DNS Önbelleğini Etkinleştir"));
    // The new caption may be wider or narrower than the old one, so the layout has to ask for the
    // size again.
    cacheToggle_->updateGeometry();
    flushButton_->setText(text("Flush Cache + resolvectl", "Önbelleği Temizle"));
    flushButton_->updateGeometry();
    // The counters line holds translated words and the language's own digits, so it changes with
    // the language even when the figures don't.
    redrawCounters();
}

// Finds the pill for each stored value by its position and selects it, then sets the cache switch.
// It reads the config afresh, so changes made outside the card show as well.
void ProxyAndSinkholeSettingsCard::redrawConfig() {
    if (!viewModel_)
        return;
    const ZembDNSConfig& config = viewModel_->config();
    // -1 stands for no pill and stays when the stored port isn't among the choices, so a port of
    // 8053 written by hand leaves every pill unselected instead of marking a wrong one.
    int port = -1;
    for (std::size_t index = 0; index < portChoices.size(); ++index)
        if (portChoices[index] == config.proxyPort)
            port = static_cast<int>(index);
    portPicker_->setSelectedIndex(port);
    // The same search over allCases, where the index found is the pill's position.
    int selected = -1;
    for (std::size_t index = 0; index < SinkholeMode::allCases.size(); ++index)
        if (SinkholeMode::allCases[index] == config.sinkholeMode)
            selected = static_cast<int>(index);
    sinkholePicker_->setSelectedIndex(selected);
    cacheToggle_->setOn(config.cacheEnabled);
}

// Runs on new traffic figures and at the end of redrawTexts. The font is chosen before the text is
// set, because it depends on the language and may change with it.
void ProxyAndSinkholeSettingsCard::redrawCounters() {
    if (!viewModel_)
        return;
    // The monospaced face has no Arabic script: a line in the language's own digits and words
    // takes the caption font, so that its figures and words share one face.
    const bool ownDigits = ZembNumberText::integer(viewModel_->language(), 0) != "0";
    // The test writes a zero in the current language: "0" means plain digits and the monospaced
    // face, any other result the caption font.
    const QFont font =
        ownDigits ? ZembTextStyle::font(ZembTextStyle::caption) : zembDNSMonospacedFont(ZembTextStyle::caption);
    // Traffic updates rarely come with a new language, so the font is set only when it differs.
    if (cacheCounters_->font() != font)
        cacheCounters_->setFont(font);
    setZembDNSLabelText(cacheCounters_, cacheCountersText(viewModel_->cacheStats(), viewModel_->language()));
}
