/*
 * Builds the profile card once and then only refreshes its texts and the bootstrap line. The
 * constructor creates the labels and buttons without wording, connects them and calls redraw(),
 * which also runs whenever the view model reports a new configuration or language. Clicks go
 * straight to the view model's export and install calls. The excluded-networks text takes another
 * path: a user's edit goes to the shared form state and then to the view model, while a change of
 * the form state is written back into the field. Neither redraw() nor a fill from the form state
 * stores the list.
 */
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSProfileCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSCardParts.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSTabFormState.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSField.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"

using namespace EncryptedDNSCardParts;

EncryptedDNSProfileCard::EncryptedDNSProfileCard(VEZIzarevViewModel& viewModel, QColor accent,
                                                 EncryptedDNSTabFormState& form, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent), form_(&form) {
    setObjectName(QStringLiteral("EncryptedDNSProfileCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "checkmark.seal.fill", 16, 11);
    title_ = card.title;
    QWidget* content = card.card->content();

    description_ = titleWithDescription(card, 3, "profileDescription");
    card.header->setSpacing(10);
    exportButton_ = new ZembGlassButton(QString(), false, content);
    exportButton_->setObjectName(QStringLiteral("exportProfileButton"));
    exportButton_->setSymbol("square.and.arrow.up");
    // viewModel_ is a QPointer, so it turns null once the view model is destroyed and a late click
    // does nothing.
    connect(exportButton_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->exportEncryptedDNSMobileConfig();
    });
    card.header->addWidget(exportButton_);
    saveButton_ = new ZembPrimaryButton(QString(), content);
    saveButton_->setObjectName(QStringLiteral("saveProfileButton"));
    connect(saveButton_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->installEncryptedDNSMobileConfig();
    });
    card.header->addWidget(saveButton_);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    fieldLabel_ = new QLabel(content);
    fieldLabel_->setTextFormat(Qt::PlainText);
    fieldLabel_->setFont(ZembTextStyle::font(ZembTextStyle::caption, QFont::DemiBold));
    // HexArgb keeps the colour's alpha in the style sheet; the default name() would drop it and
    // draw the text opaque.
    fieldLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(ZembGlassTokens::textSecondary().name(QColor::HexArgb)));
    row->addWidget(fieldLabel_);
    excludedField_ = makeZembDNSField(content, "excludedSSIDsField", QString());
    excludedField_->setFont(zembDNSMonospacedFont(11.5));
    // The form state may already hold text, and its signal reports only later changes, so the
    // field is filled once by hand.
    excludedField_->setText(form.excludedSSIDsCSV());
    // Only the user's edits store the list: programmatic fills would split a stored name
    // that holds a comma.
    connect(excludedField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The form state comes first. Its signal fires inside this call, so the write-back
        // connected below runs with the text just typed before the view model hears of the edit.
        // Text equal to the stored one raises no signal.
        if (form_)
            form_->setExcludedSSIDsCSV(text);
        if (viewModel_)
            viewModel_->updateMobileConfigExcludedSSIDs(text.toStdString());
    });
    // form_ needs no null check here: the form state itself emits the signal, so it is alive while
    // the lambda runs.
    connect(&form, &EncryptedDNSTabFormState::excludedSSIDsCSVChanged, this,
            [this] { setZembDNSFieldText(excludedField_, form_->excludedSSIDsCSV()); });
    // Only the field stretches and takes the spare width; the label before it and the bootstrap
    // line after it get none.
    row->addWidget(excludedField_, 1);
    bootstrap_ = makeZembDNSPlainLabel(content, ZembTextStyle::caption2, accent);
    bootstrap_->setObjectName(QStringLiteral("bootstrapLine"));
    bootstrap_->setFont(zembDNSMonospacedFont(ZembTextStyle::caption2));
    row->addWidget(bootstrap_);
    card.column->addLayout(row);

    // The loop works because both signals have the same member-pointer type; a signal with
    // arguments would need its own connect.
    for (auto signal : {&VEZIzarevViewModel::configChanged, &VEZIzarevViewModel::languageChanged})
        connect(&viewModel, signal, this, &EncryptedDNSProfileCard::redraw);
    // Must stay last: redraw() uses all the labels, both buttons and the field without null
    // checks.
    redraw();
}

// Safe to repeat at any time for the user's input: it replaces the field's placeholder but leaves
// its text alone.
void EncryptedDNSProfileCard::redraw() {
    if (!viewModel_)
        return;
    const VEZIzarevViewModel& vm = *viewModel_;
    const ZembLanguage language = vm.language();
    const DNSUpstreamConfiguration& upstream = vm.config().upstream;
    title_->setText(text(language, "Native macOS & iOS Encrypted DNS Profile (.mobileconfig)",
                         "Yerleşik macOS & iOS Şifreli DNS Profili (.mobileconfig)"));
    const std::string summary = upstream.displaySummary();
    // Only dotTLS reads as DoT; whatever other mode is set is shown as DoH.
    const std::string protocol = upstream.protocolMode == DNSProtocolMode::dotTLS ? "DoT" : "DoH";
    setZembDNSLabelText(
        description_,
        text(language,
             zembTemplate("Activates system-wide {0} ({1}) directly in Apple mDNSResponder with zero root "
                          "daemon — survives reboot & works across Safari, Chrome, and Terminal.",
                          {summary, protocol}),
             zembTemplate("Seçili {0} ({1}) sağlayıcısını root olmadan doğrudan Apple mDNSResponder "
                          "üzerinden tüm Mac'te etkinleştirir; yeniden başlatmada korunur ve iPhone/iPad'e "
                          "AirDrop ile aktarılabilir.",
                          {summary, protocol})));
    exportButton_->setText(text(language, "Export .mobileconfig", ".mobileconfig Dışa Aktar"));
    saveButton_->setText(text(language, "Save to Profiles Folder", "Profiller Klasörüne Kaydet"));
    setZembDNSLabelText(fieldLabel_,
                        text(language, "Bypass on Wi-Fi SSIDs (optional):", "Hariç Tutulan Wi-Fi SSID'leri (opsiyonel):"));
    excludedField_->setPlaceholderText(text(language, "e.g. Corp-WiFi, Hotel-Guest (comma separated)",
                                            "örn. Sirket-WiFi, Otel-Misafir (virgülle ayırın)"));
    const auto addresses = upstream.preset.bootstrapIPs();
    QStringList shown;
    // At most two addresses are shown: a preset with four lists its first two, one with a single
    // address lists just that. The length is passed along, so the conversion does not rely on a
    // terminating zero.
    for (std::size_t index = 0; index < std::min<std::size_t>(2, addresses.size()); ++index)
        shown << QString::fromUtf8(addresses[index].data(), static_cast<qsizetype>(addresses[index].size()));
    // A preset without bootstrap addresses hides the line and clears it, so the previous preset's
    // addresses do not linger in the label.
    bootstrap_->setVisible(!shown.isEmpty());
    setZembDNSLabelText(bootstrap_, shown.isEmpty() ? QString() : QStringLiteral("Bootstrap: ") + shown.join(", "));
}
