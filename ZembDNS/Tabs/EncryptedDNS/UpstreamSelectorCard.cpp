/*
 * Builds the upstream settings card and keeps it in step with the view model's config. Control
 * runs in a loop: an input changes the config through the view model, a change signal calls
 * redraw, and redraw writes the stored values back into the widgets. The exceptions are a custom
 * entry still being typed and one the resolver refused, which redraw leaves in their fields.
 * commitEndpoint tries a URL or host on a copy of the upstream settings before applying it, and
 * the refused texts it records drive the lines under the fields.
 */
#include "ZembDNS/Tabs/EncryptedDNS/UpstreamSelectorCard.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSCardParts.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSPresetTile.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSField.hpp"
#include "ZembDNS/Widgets/ZembDNSPillPicker.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"

using namespace EncryptedDNSCardParts;

namespace {

// Makes a caption for the custom block; a width of 0 leaves it at its natural width. The text is
// read as Latin-1, so a UTF-8 literal with Turkish letters would come out garbled here. The
// constructor passes empty text, and redraw sets the translated captions.
QLabel* fieldCaption(QWidget* parent, const char* text, int width) {
    auto* caption = new QLabel(QString::fromLatin1(text), parent);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(ZembTextStyle::font(ZembTextStyle::caption, QFont::DemiBold));
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    if (width > 0)
        caption->setFixedWidth(width);
    return caption;
}

// The preset's tagline: its badge text in the interface language (written here beside its
// Turkish, so the catalogs find it).
QString presetBadge(DNSUpstreamPreset preset, ZembLanguage language) {
    // With no default label, a preset added without a badge falls through to the return below the
    // switch and shows the preset's own badge text, which takes no language.
    switch (preset) {
        case DNSUpstreamPreset::cloudflare:
            return text(language, "No-Logs \u00B7 Fastest", "Kayıt Yok · En Hızlı");
        case DNSUpstreamPreset::cloudflareMalware:
            return text(language, "Malware Filter", "Zararlı Yazılım Filtresi");
        case DNSUpstreamPreset::cloudflareFamily:
            return text(language, "Malware + Family", "Zararlı + Aile");
        case DNSUpstreamPreset::quad9:
            return text(language, "Swiss \u00B7 Threat Intel", "İsviçre · Tehdit Verisi");
        case DNSUpstreamPreset::mullvadAdBlock:
            return text(language, "Sweden \u00B7 Strict Privacy", "İsveç · Sıkı Gizlilik");
        case DNSUpstreamPreset::adGuard:
            return text(language, "Built-in AdBlock", "Yerleşik Reklam Engeli");
        case DNSUpstreamPreset::nextDNS:
            return text(language, "Profile Cloud Filter", "Profilli Bulut Filtresi");
        case DNSUpstreamPreset::custom:
            return text(language, "User Endpoint", "Kullanıcı Uç Noktası");
    }
    return QString::fromUtf8(preset.badgeText());
}

}  // namespace

// Makes each widget once; later changes only refill, show or hide them. The tiles, fields and
// labels belong to their Qt parents, so the raw pointers kept in members are not deleted here.
UpstreamSelectorCard::UpstreamSelectorCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent) {
    setObjectName(QStringLiteral("UpstreamSelectorCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "lock.icloud.fill", 16, 14);
    title_ = card.title;
    QWidget* content = card.card->content();

    std::vector<DNSProtocolMode> modes(DNSProtocolMode::allCases.begin(), DNSProtocolMode::allCases.end());
    // The picker's callbacks hold a QPointer instead of the reference, as a callback could
    // otherwise run after the view model is destroyed. Without a model the getter returns a
    // default mode and the setter does nothing.
    QPointer<VEZIzarevViewModel> model(&viewModel);
    protocolPicker_ = makePillPicker<DNSProtocolMode>(
        modes, [](DNSProtocolMode mode) { return QString::fromUtf8(mode.shortLabel()); },
        [model] { return model ? model->config().upstream.protocolMode : DNSProtocolMode(); },
        [model](DNSProtocolMode mode) {
            if (model)
                model->updateConfig([mode](ZembDNSConfig& config) { config.upstream.protocolMode = mode; });
        },
        false, accent, content);
    protocolPicker_->setObjectName(QStringLiteral("protocolPicker"));
    card.header->addWidget(protocolPicker_);

    protocolDescription_ = makeZembDNSPlainLabel(content, ZembTextStyle::caption, ZembGlassTokens::textSecondary());
    protocolDescription_->setObjectName(QStringLiteral("protocolDescription"));
    card.column->addWidget(protocolDescription_);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(10);
    constexpr int columns = 4;
    // Tiles fill the grid row by row: index 5 gives row 5 / 4 = 1 and column 5 % 4 = 1. A click
    // only tells the view model; the selected look is set by redraw from the stored preset.
    for (std::size_t index = 0; index < DNSUpstreamPreset::allCases.size(); ++index) {
        const DNSUpstreamPreset preset = DNSUpstreamPreset::allCases[index];
        auto* tile = new EncryptedDNSPresetTile(preset, accent, content);
        connect(tile, &QAbstractButton::clicked, this, [this, preset] {
            if (viewModel_)
                viewModel_->resolverTools().selectUpstreamPreset(preset);
        });
        grid->addWidget(tile, static_cast<int>(index) / columns, static_cast<int>(index) % columns);
        tiles_.push_back(tile);
    }
    for (int column = 0; column < columns; ++column)
        grid->setColumnStretch(column, 1);
    card.column->addLayout(grid);

    // NextDNS row.
    nextDNSRow_ = surfaceBlock(content, "nextDNSRow", 10);
    auto* nextRow = new QHBoxLayout(nextDNSRow_);
    nextRow->setContentsMargins(10, 10, 10, 10);
    nextRow->setSpacing(10);
    auto* nextCaption = new QLabel(QStringLiteral("NextDNS Profile ID:"), nextDNSRow_);
    nextCaption->setTextFormat(Qt::PlainText);
    nextCaption->setFont(ZembTextStyle::font(ZembTextStyle::callout, QFont::DemiBold));
    nextCaption->setStyleSheet(QStringLiteral("color: %1;").arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    nextRow->addWidget(nextCaption);
    nextDNSField_ = makeZembDNSField(nextDNSRow_, "nextDNSField", QStringLiteral("e.g. a1b2c3"));
    nextDNSField_->setFixedWidth(220);
    // textEdited fires for the user's typing but not for setText, so redraw refilling the field
    // cannot start another config update.
    connect(nextDNSField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (viewModel_)
            viewModel_->updateConfigSavingLater(
                [id = text.toStdString()](ZembDNSConfig& config) { config.upstream.nextDNSProfileID = id; });
    });
    nextRow->addWidget(nextDNSField_);
    nextDNSAddress_ = makeZembDNSPlainLabel(nextDNSRow_, ZembTextStyle::caption, ZembGlassTokens::textMuted());
    nextDNSAddress_->setObjectName(QStringLiteral("nextDNSAddress"));
    nextDNSAddress_->setFont(zembDNSMonospacedFont(ZembTextStyle::caption));
    nextRow->addWidget(nextDNSAddress_);
    nextRow->addStretch(1);
    card.column->addWidget(nextDNSRow_);

    // Custom endpoint block: both rows whatever the protocol.
    customBlock_ = surfaceBlock(content, "customEndpointBlock", 10);
    auto* customColumn = new QVBoxLayout(customBlock_);
    customColumn->setContentsMargins(10, 10, 10, 10);
    customColumn->setSpacing(8);
    auto* dohRow = new QHBoxLayout;
    dohRow->setSpacing(10);
    dohCaption_ = fieldCaption(customBlock_, "", 0);
    dohRow->addWidget(dohCaption_);
    dohField_ =
        makeZembDNSField(customBlock_, "customDoHField", QStringLiteral("https://dns.example/dns-query"));
    // editingFinished can come on Return and again when focus leaves. For an accepted entry the
    // repeat ends at commitEndpoint's equality test, since the text then matches the stored one.
    connect(dohField_, &QLineEdit::editingFinished, this, [this] { commitEndpoint(dohField_); });
    dohRow->addWidget(dohField_, 1);
    customColumn->addLayout(dohRow);
    dohProblem_ = makeZembDNSPlainLabel(customBlock_, ZembTextStyle::caption, ZembGlassTokens::danger());
    dohProblem_->setObjectName(QStringLiteral("customDoHProblem"));
    dohProblem_->hide();
    customColumn->addWidget(dohProblem_);
    auto* dotRow = new QHBoxLayout;
    dotRow->setSpacing(10);
    dotHostCaption_ = fieldCaption(customBlock_, "", 0);
    dotRow->addWidget(dotHostCaption_);
    dotHostField_ = makeZembDNSField(customBlock_, "customDoTHostField", QStringLiteral("dot.example"));
    connect(dotHostField_, &QLineEdit::editingFinished, this, [this] { commitEndpoint(dotHostField_); });
    dotRow->addWidget(dotHostField_, 1);
    portCaption_ = fieldCaption(customBlock_, "", 0);
    dotRow->addWidget(portCaption_);
    portField_ = makeZembDNSField(customBlock_, "customDoTPortField", QStringLiteral("853"));
    portField_->setFixedWidth(72);
    connect(portField_, &QLineEdit::editingFinished, this, &UpstreamSelectorCard::commitPort);
    dotRow->addWidget(portField_);
    customColumn->addLayout(dotRow);
    dotHostProblem_ = makeZembDNSPlainLabel(customBlock_, ZembTextStyle::caption, ZembGlassTokens::danger());
    dotHostProblem_->setObjectName(QStringLiteral("customDoTHostProblem"));
    dotHostProblem_->hide();
    customColumn->addWidget(dotHostProblem_);
    card.column->addWidget(customBlock_);

    // Both signals have the same type, which is what lets one loop connect them. The redraw call
    // below must stay after the last widget is made, because redraw uses the widget pointers
    // without checking them.
    for (auto signal : {&VEZIzarevViewModel::configChanged, &VEZIzarevViewModel::languageChanged})
        connect(&viewModel, signal, this, &UpstreamSelectorCard::redraw);
    redraw();
}

// Reads the port, limits it to the valid range and puts the stored value back in the field. For
// example 70000 is stored as 65535 and 0 as 1, while "abc" fails to parse and leaves the config as
// it was.
void UpstreamSelectorCard::commitPort() {
    if (!viewModel_)
        return;
    // The user's locale reads the number, group separators included ("5.300" in German).
    bool parsed = false;
    const qlonglong entered = QLocale().toLongLong(portField_->text().trimmed(), &parsed);
    if (parsed) {
        // Clamped while still 64 bits wide: cast first, 70000 would wrap to 4464 and pass for a
        // port the user had chosen.
        const auto port = static_cast<std::uint16_t>(std::clamp<qlonglong>(entered, 1, 65535));
        viewModel_->updateConfig([port](ZembDNSConfig& config) { config.upstream.customDoTPort = port; });
    }
    // Shown ungrouped, as stored; text that was no number gives way to the stored port.
    portField_->setText(QString::number(viewModel_->config().upstream.customDoTPort));
}

// Ends in one of three ways: an entry equal to the stored one clears an earlier refusal, one the
// resolver cannot use is recorded and not applied, and one it accepts is stored. The field pointer
// chooses between URL and host, so anything but dohField_ is taken as the DoT host. The comparison
// is exact, without trimming, so a trailing space counts as a change.
void UpstreamSelectorCard::commitEndpoint(QLineEdit* field, bool hiding) {
    if (!viewModel_)
        return;
    const std::string typed = field->text().toStdString();
    const bool url = field == dohField_;
    QString& refused = url ? refusedDoH_ : refusedDoTHost_;
    const DNSUpstreamConfiguration& stored = viewModel_->config().upstream;
    if (typed == (url ? stored.customDoHURL : stored.customDoTHost)) {
        refused.clear();  // back to the address in use
        showRefusals();
        return;  // Return or a focus change on an unchanged entry changes nothing
    }
    // The resolver's own rule, for the protocol the field serves.
    DNSUpstreamConfiguration candidate = stored;
    // The candidate is a trial copy, so the preset and protocol forced on it never reach the
    // config. The check has to judge the field being committed: if DoT is stored and a URL was
    // typed, the mode becomes dohPOST for the test, while a stored DoH mode is kept. A host is
    // tested under dotTLS in every case.
    candidate.preset = DNSUpstreamPreset::custom;
    if (url) {
        candidate.customDoHURL = typed;
        if (candidate.protocolMode == DNSProtocolMode::dotTLS)
            candidate.protocolMode = DNSProtocolMode::dohPOST;
    } else {
        candidate.customDoTHost = typed;
        candidate.protocolMode = DNSProtocolMode::dotTLS;
    }
    if (EncryptedDNSResolver::endpointFailure(candidate)) {
        // Set before showRefusals and refusalText run, as both read it. While it is not empty,
        // redraw also leaves the field's text alone.
        refused = field->text();
        showRefusals();
        // The card going out of sight cannot show its line: a toast says it, once the
        // window has done hiding (or closing).
        if (hiding) {
            const QPointer<VEZIzarevViewModel> model = viewModel_;
            // The message is built now, while the card still holds the refused entry, and the
            // timer's context is the view model. The toast therefore does not need this card to
            // exist when the timer fires.
            QTimer::singleShot(0, model.data(), [model, message = refusalText(url).toStdString()] {
                if (model)
                    model->showToast(message, true);
            });
        }
        return;
    }
    // Cleared before the update, so a redraw that follows it finds no refusal and may show the
    // stored text again.
    refused.clear();
    showRefusals();
    viewModel_->updateConfig([url, typed](ZembDNSConfig& config) {
        (url ? config.upstream.customDoHURL : config.upstream.customDoTHost) = typed;
    });
}

// Names the recorded entry, not the field's present text, so the line keeps saying what was
// refused while the user types on. It is built anew at each call and so follows the language;
// without a view model it uses ZembLanguage::current().
QString UpstreamSelectorCard::refusalText(bool url) const {
    const ZembLanguage language = viewModel_ ? viewModel_->language() : ZembLanguage::current();
    const std::string entry = (url ? refusedDoH_ : refusedDoTHost_).toStdString();
    if (url)
        return text(language,
                    zembTemplate("{0} cannot be used: a DoH address starts with https:// and names a host. The "
                                 "upstream in use stays.",
                                 {entry}),
                    zembTemplate("{0} kullanılamaz: DoH adresi https:// ile başlar ve bir sunucu adı içerir. "
                                 "Kullanılan üst DNS değişmez.",
                                 {entry}));
    return text(language,
                zembTemplate("{0} cannot be used: a DoT host is a host name or an IP address, without scheme, "
                             "port or path. The upstream in use stays.",
                             {entry}),
                zembTemplate("{0} kullanılamaz: DoT sunucusu şema, port ya da yol içermeyen bir sunucu adı veya IP "
                             "adresidir. Kullanılan üst DNS değişmez.",
                             {entry}));
}

// Brings both lines into step with the recorded entries: an empty one clears and hides its label.
// commitEndpoint calls it after a change to either entry, and redraw calls it so that a visible
// line is retranslated when the language changes.
void UpstreamSelectorCard::showRefusals() {
    const std::pair<QLabel*, bool> problems[] = {{dohProblem_, true}, {dotHostProblem_, false}};
    for (const auto& [label, url] : problems) {
        const bool refused = !(url ? refusedDoH_ : refusedDoTHost_).isEmpty();
        setZembDNSLabelText(label, refused ? refusalText(url) : QString());
        label->setVisible(refused);
    }
}

// Runs whichever preset is chosen. Untouched fields hold the stored texts, so an ordinary hide
// ends at the equality test in commitEndpoint and leaves the config alone.
void UpstreamSelectorCard::hideEvent(QHideEvent* event) {
    // Leaving the tab or closing the window keeps what was typed, as leaving the field does.
    commitEndpoint(dohField_, true);
    commitEndpoint(dotHostField_, true);
    QWidget::hideEvent(event);
}

// Refills the card from the config and the language. It is connected to configChanged, so it must
// not change the config itself, as that could lead straight back here.
void UpstreamSelectorCard::redraw() {
    if (!viewModel_)
        return;
    const VEZIzarevViewModel& vm = *viewModel_;
    const ZembLanguage language = vm.language();
    const DNSUpstreamConfiguration& upstream = vm.config().upstream;
    title_->setText(text(language, "Encrypted Upstream Resolver (DoH / DoT)", "Şifreli Üst DNS Çözümleyici (DoH / DoT)"));
    const auto& modes = DNSProtocolMode::allCases;
    // The distance from begin is the pill's index, because the pills were made from the same
    // allCases in the same order.
    protocolPicker_->setSelectedIndex(
        static_cast<int>(std::find(modes.begin(), modes.end(), upstream.protocolMode) - modes.begin()));
    // Each pill names the port its protocol would really use (a custom DoT server's own).
    QStringList modeTitles;
    for (DNSProtocolMode mode : modes) {
        // Each title is asked of a copy that differs only in its mode, so naming the other
        // protocols does not touch the one in use.
        DNSUpstreamConfiguration withMode = upstream;
        withMode.protocolMode = mode;
        modeTitles << QString::fromStdString(withMode.protocolLabel());
    }
    protocolPicker_->setTitles(modeTitles);
    setZembDNSLabelText(protocolDescription_, QString::fromStdString(upstream.localizedProtocolDescription(language)));
    for (EncryptedDNSPresetTile* tile : tiles_) {
        tile->setSelected(tile->preset() == upstream.preset);
        tile->setBadge(presetBadge(tile->preset(), language));
        tile->setSubtitle(QString::fromStdString(tile->preset().localizedSubtitle(language)));
    }
    setZembDNSLabelText(dohCaption_, text(language, "Custom DoH URL:", "Özel DoH Adresi:"));
    setZembDNSLabelText(dotHostCaption_, text(language, "Custom DoT Host:", "Özel DoT Sunucusu:"));
    setZembDNSLabelText(portCaption_, text(language, "Port:", "Port:"));
    // The two field captions share one width, the wider one's (at least 120), so the fields align.
    const int captionWidth = std::max({120, dohCaption_->sizeHint().width(), dotHostCaption_->sizeHint().width()});
    dohCaption_->setFixedWidth(captionWidth);
    dotHostCaption_->setFixedWidth(captionWidth);
    // The preset has a single value, so at most one of these two blocks is visible.
    nextDNSRow_->setVisible(upstream.preset == DNSUpstreamPreset::nextDNS);
    customBlock_->setVisible(upstream.preset == DNSUpstreamPreset::custom);
    // This field has no focus check, unlike the custom ones: each edit goes into the config at
    // once, so the stored id keeps up with the typing.
    setZembDNSFieldText(nextDNSField_, QString::fromStdString(upstream.nextDNSProfileID));
    setZembDNSLabelText(nextDNSAddress_, QString::fromStdString(upstream.resolvedDoHURL().value_or("")));
    // An entry being typed is not overwritten; it shows the stored value once committed. A
    // refused one stays for the user to mend.
    if (!dohField_->hasFocus() && refusedDoH_.isEmpty())
        setZembDNSFieldText(dohField_, QString::fromStdString(upstream.customDoHURL));
    if (!dotHostField_->hasFocus() && refusedDoTHost_.isEmpty())
        setZembDNSFieldText(dotHostField_, QString::fromStdString(upstream.customDoTHost));
    showRefusals();
    // A port being typed is not overwritten; it shows the stored value once committed.
    if (!portField_->hasFocus())
        setZembDNSFieldText(portField_, QString::number(upstream.customDoTPort));
}
