/*
 * Shows the system's resolvers and a choice of connection, and turns that choice and the proxy
 * port into script texts for copying. The constructor builds the widgets once; three redraw
 * methods then fill them from the view model and the form. Signals decide which of them run: a
 * language change redraws texts and scripts, a config change the scripts, a system reading the
 * resolver row, notice and picker. The selection lives in the form, not in the picker, so a choice
 * travels to the form and returns through its change signal. Both pointers are guarded, and the
 * redraws do nothing once the view model is gone.
 */
#include "ZembDNS/Tabs/Settings/SystemDNSGuideCard.hpp"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembDNS/Tabs/Settings/SettingsFormState.hpp"
#include "ZembDNS/Tabs/Settings/SettingsCardParts.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "dns-core/config/LinuxSystemDNSScripts.hpp"
#include "dns-core/config/NetworkProfileService.hpp"

namespace {

// Gives a dash for an empty list so the row does not look blank; two resolvers a and b become "a,
// b".
QString joinedResolvers(const std::vector<std::string>& resolvers) {
    if (resolvers.empty())
        return QStringLiteral("\u2014");
    QStringList addresses;
    for (const std::string& address : resolvers)
        addresses << QString::fromStdString(address);
    return addresses.join(QStringLiteral(", "));
}

// HexArgb writes the alpha into the colour as well; a plain name() would drop it and turn a
// translucent token opaque.
QString colourStyle(const QColor& colour) {
    return QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb));
}

}  // namespace

SystemDNSGuideCard::SystemDNSGuideCard(VEZIzarevViewModel& viewModel, SettingsFormState& form, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), form_(&form) {
    setObjectName(QStringLiteral("systemDNSGuideCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "terminal.fill", 16, 12);
    title_ = card.title;
    // The title's parent is the card's inner widget, so the controls made below are parented there
    // and not to this outer widget.
    QWidget* content = card.title->parentWidget();

    pickerLabel_ = makeZembDNSPlainLabel(content, ZembTextStyle::callout, ZembGlassTokens::textPrimary());
    pickerLabel_->setObjectName(QStringLiteral("servicePickerLabel"));
    card.header->addWidget(pickerLabel_);
    servicePicker_ = new QComboBox(content);
    servicePicker_->setObjectName(QStringLiteral("servicePicker"));
    // A fixed width keeps a long connection name from stretching the header.
    servicePicker_->setFixedWidth(170);
    // Qt emits activated for a choice by the user and not for setCurrentIndex(), so redrawing the
    // picker does not write back to the form. The name is read from the item's data, the same
    // value that redrawSystemState() searches for.
    connect(servicePicker_, &QComboBox::activated, this, [this](int index) {
        if (form_ && index >= 0)
            form_->setSelectedNetworkService(servicePicker_->itemData(index).toString().toStdString());
    });
    card.header->addWidget(servicePicker_);
    inspectButton_ = new ZembGlassButton(QString(), false, content);
    inspectButton_->setObjectName(QStringLiteral("inspectButton"));
    inspectButton_->setSymbol("arrow.clockwise");
    // Starts a reading and returns; the card is drawn again when systemStateChanged arrives.
    connect(inspectButton_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->systemState().refreshSystemNetworkState();
    });
    card.header->addWidget(inspectButton_);

    auto* resolverRow = new QHBoxLayout;
    resolverRow->setSpacing(10);
    resolverCaption_ = makeZembDNSPlainLabel(content, ZembTextStyle::caption, ZembGlassTokens::textSecondary());
    resolverCaption_->setFont(ZembTextStyle::font(ZembTextStyle::caption, QFont::DemiBold));
    resolverCaption_->setObjectName(QStringLiteral("resolverCaption"));
    resolverRow->addWidget(resolverCaption_);
    resolverAddresses_ = makeZembDNSPlainLabel(content, ZembTextStyle::caption, ZembGlassTokens::textPrimary());
    resolverAddresses_->setFont(zembDNSMonospacedFont(ZembTextStyle::caption, QFont::Bold));
    resolverAddresses_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resolverAddresses_->setObjectName(QStringLiteral("resolverAddresses"));
    resolverRow->addWidget(resolverAddresses_);
    resolverRow->addStretch(1);
    card.column->addLayout(resolverRow);

    notice_ = makeZembDNSPlainLabel(content, ZembTextStyle::caption, ZembGlassTokens::warning());
    notice_->setObjectName(QStringLiteral("connectionNotice"));
    notice_->setWordWrap(true);
    // Hidden until connectionNotice() has text, so an empty label takes no room in the column.
    notice_->hide();
    card.column->addWidget(notice_);

    auto* scriptRow = new QHBoxLayout;
    scriptRow->setSpacing(12);
    scriptRow->setAlignment(Qt::AlignTop);
    auto* setupColumn = new QWidget(content);
    auto* rollbackColumn = new QWidget(content);
    // Equal stretch gives setup and rollback the same share of the width, and top alignment keeps
    // their title rows level when one script is longer.
    for (QWidget* column : {setupColumn, rollbackColumn}) {
        column->setAttribute(Qt::WA_TranslucentBackground);
        scriptRow->addWidget(column, 1, Qt::AlignTop);
    }
    setup_ = makeScriptBox(setupColumn, "setup");
    rollback_ = makeScriptBox(rollbackColumn, "rollback");
    // The lambdas pass the member box, so a click copies the text that box holds at that moment,
    // not the one it had when connected.
    connect(setup_.copy, &QAbstractButton::clicked, this, [this] { copyScript(setup_); });
    connect(rollback_.copy, &QAbstractButton::clicked, this, [this] { copyScript(rollback_); });
    card.column->addLayout(scriptRow);

    // The connections stand before the first draws below because redrawSystemState() may set the
    // selection and leave the drawing to the form's signal. Made later, that first signal would be
    // missed and the picker and resolvers would stay empty.
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &SystemDNSGuideCard::redrawTexts);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &SystemDNSGuideCard::redrawScripts);
    connect(&viewModel.systemState(), &VEZIzarevSystemState::systemStateChanged, this,
            &SystemDNSGuideCard::redrawSystemState);
    connect(&viewModel, &VEZIzarevViewModel::configChanged, this, &SystemDNSGuideCard::redrawScripts);
    connect(&form, &SettingsFormState::selectedNetworkServiceChanged, this, [this] {
        redrawSystemState();  // the picker shows the new selection
        redrawScripts();
    });
    redrawTexts();
    redrawSystemState();
    redrawScripts();
}

// Builds one title, copy button and script label into the given column and returns the pointers by
// value; the widgets themselves belong to the column. The name is a prefix for object names:
// "setup" gives "setupTitle", "setupCopyButton" and "setupScript". The texts are left empty for
// redrawTexts() and setScript().
SystemDNSGuideCard::ScriptBox SystemDNSGuideCard::makeScriptBox(QWidget* column, const char* name) {
    ScriptBox box;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    box.title = makeZembDNSPlainLabel(column, ZembTextStyle::caption, ZembGlassTokens::textSecondary());
    box.title->setFont(ZembTextStyle::font(ZembTextStyle::caption, QFont::DemiBold));
    box.title->setObjectName(QString::fromLatin1(name) + QStringLiteral("Title"));
    titleRow->addWidget(box.title);
    titleRow->addStretch(1);
    box.copy = new ZembGlassButton(QString(), false, column);
    box.copy->setSymbol("doc.on.doc");
    box.copy->setFont(ZembTextStyle::font(ZembTextStyle::caption2));
    box.copy->setObjectName(QString::fromLatin1(name) + QStringLiteral("CopyButton"));
    titleRow->addWidget(box.copy);
    layout->addLayout(titleRow);
    box.script = new QLabel(column);
    box.script->setObjectName(QString::fromLatin1(name) + QStringLiteral("Script"));
    box.script->setTextFormat(Qt::PlainText);  // connection names come from the system
    QFont mono = zembDNSMonospacedFont(ZembTextStyle::caption);
    mono.setPointSizeF(ZembTextStyle::systemFont(10.5, QFont::Normal).pointSizeF());  // the kit's points, as every text has them
    box.script->setFont(mono);
    box.script->setWordWrap(true);
    box.script->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Lets part of a script be selected by hand; the copy button takes the whole text from the
    // box's source instead.
    box.script->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.script->setMinimumHeight(88);
    box.script->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The alpha of 71 out of 255 is about 28 percent black, so the card behind still shows
    // through.
    box.script->setStyleSheet(QStringLiteral("color: %1; background: rgba(0, 0, 0, 71); border-radius: 8px; padding: 10px;")
                                  .arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    layout->addWidget(box.script);
    return box;
}

// Keeps source and label in step. Scripts should be changed through here, because copyScript()
// reads the source and would otherwise copy a text other than the one shown.
void SystemDNSGuideCard::setScript(ScriptBox& box, const QString& script) {
    box.source = script;
    setZembDNSLabelText(box.script, script);
}

// Puts the unaltered source on the clipboard and confirms it with a toast in the current language.
// Without the view model it returns before touching the clipboard.
void SystemDNSGuideCard::copyScript(const ScriptBox& box) {
    if (!viewModel_)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(box.source);
    viewModel_->showToast(
        ZembDNSStudioText::text(viewModel_->language(), "Copied command to clipboard", "Komut panoya kopyalandı")
            .toStdString(),
        false);
}

// Sets the texts that depend on the language alone, plus the notice, which depends on the language
// and the system state. The notice is therefore drawn here and in redrawSystemState(), both times
// from connectionNotice().
void SystemDNSGuideCard::redrawTexts() {
    if (!viewModel_)
        return;
    const ZembLanguage language = viewModel_->language();
    const auto text = [language](std::string_view en, std::string_view tr) {
        return ZembDNSStudioText::text(language, en, tr);
    };
    title_->setText(text("System DNS Inspector & Safe Rollback Guide",
                         "Sistem DNS Denetleyici & Güvenli Geri Alma Rehberi"));
    setZembDNSLabelText(pickerLabel_, text("Service", "Servis"));
    inspectButton_->setText(text("Inspect resolv.conf", "resolv.conf Denetle"));
    // The button's width depends on its text, so the layout is told to ask for its size again
    // after a change of language.
    inspectButton_->updateGeometry();
    setZembDNSLabelText(resolverCaption_, text("Active System Resolvers:", "Aktif Sistem Çözümleyiciler:"));
    setZembDNSLabelText(setup_.title, text("Verification & Split-DNS Commands", "Doğrulama & Bölünmüş DNS Komutları"));
    setZembDNSLabelText(rollback_.title,
                        text("Instant Safe Rollback (Restore DHCP DNS)", "Anında Güvenli Geri Alma (DHCP DNS)"));
    for (ZembGlassButton* copy : {setup_.copy, rollback_.copy}) {
        copy->setText(text("Copy", "Kopyala"));
        copy->updateGeometry();
    }
    const QString notice = connectionNotice();
    setZembDNSLabelText(notice_, notice);
    notice_->setVisible(!notice.isEmpty());
}

// Tells two cases apart when no connection is listed: NetworkManager missing, or present with
// nothing active. An empty result means there is nothing to say, and the callers hide the label on
// it.
QString SystemDNSGuideCard::connectionNotice() const {
    if (!viewModel_)
        return {};
    const SystemDNSStatus& status = viewModel_->systemState().systemDNSStatus();
    // Before the first reading nothing is known yet; with a connection listed there is
    // nothing to explain.
    if (!readingArrived_ || !status.networkServices.empty())
        return {};
    const ZembLanguage language = viewModel_->language();
    if (!status.networkManagerFound)
        return ZembDNSStudioText::text(language,
                                       "NetworkManager was not found: there is no connection to point at "
                                       "ZembDNS. Query ZembDNS directly.",
                                       "NetworkManager bulunamadı: ZembDNS'e yönlendirilecek bir bağlantı "
                                       "yok. ZembDNS'i doğrudan sorgulayın.");
    return ZembDNSStudioText::text(language,
                                   "NetworkManager lists no active connection: there is none to point at "
                                   "ZembDNS. Query ZembDNS directly.",
                                   "NetworkManager etkin bir bağlantı listelemiyor: ZembDNS'e "
                                   "yönlendirilecek bir bağlantı yok. ZembDNS'i "
                                   "doğrudan sorgulayın.");
}

// Draws what a system reading can change: notice, inspect button, resolvers and picker. It may
// also choose the first connection, in which case it ends early and is entered again through the
// form's signal.
void SystemDNSGuideCard::redrawSystemState() {
    if (!viewModel_ || !form_)
        return;
    const SystemDNSStatus& status = viewModel_->systemState().systemDNSStatus();
    // Once true this stays true, so a later refresh does not take the notice away while it runs.
    // It is set before connectionNotice() is called below, which returns nothing as long as it is
    // false.
    readingArrived_ = readingArrived_ || !viewModel_->systemState().isRefreshingSystemState();
    // The first listed connection once there is one: the scripts name nothing before.
    if (form_->selectedNetworkService().empty() && !status.networkServices.empty()) {
        // The signal runs its handler inside this call, so by the time it returns the card and the
        // scripts are already drawn with the new name. The nested call finds a selection and does
        // not come back to this branch.
        form_->setSelectedNetworkService(status.networkServices.front());
        return;  // the form's change signal draws the card again
    }
    const QString notice = connectionNotice();
    setZembDNSLabelText(notice_, notice);
    notice_->setVisible(!notice.isEmpty());
    // One reading at a time: a press while one runs would be ignored anyway.
    inspectButton_->setEnabled(!viewModel_->systemState().isRefreshingSystemState());
    setZembDNSLabelText(resolverAddresses_, joinedResolvers(status.activeResolvers));
    // The success colour marks that the system already resolves through this computer; otherwise
    // the addresses keep the normal text colour.
    setZembDNSStyleSheet(resolverAddresses_, colourStyle(status.pointsToLocalhost ? ZembGlassTokens::success()
                                                                                  : ZembGlassTokens::textPrimary()));
    // One row per listed connection; a stored selection the list no longer holds shows
    // as no row chosen, while the scripts keep naming it.
    const QSignalBlocker quiet(servicePicker_);
    // The blocker above holds to the end of the method, so clearing, filling and selecting send no
    // picker signals.
    QStringList rows;
    for (const std::string& service : status.networkServices)
        rows << QString::fromStdString(service);
    QStringList shown;
    for (int index = 0; index < servicePicker_->count(); ++index)
        shown << servicePicker_->itemData(index).toString();
    // The items are rebuilt when names or their order differ. An unchanged list is left alone, so
    // a reading that brings nothing new does not empty and refill the picker.
    if (shown != rows) {
        servicePicker_->clear();
        for (const QString& row : rows)
            servicePicker_->addItem(row, row);
    }
    // With rows "a" and "b" and "b" stored, findData() gives 1. For a name that is not listed it
    // gives -1, which Qt takes as no current row.
    servicePicker_->setCurrentIndex(
        servicePicker_->findData(QString::fromStdString(form_->selectedNetworkService()), Qt::UserRole,
                                 Qt::MatchExactly | Qt::MatchCaseSensitive));
    // Nothing to choose from: the chooser rests.
    servicePicker_->setEnabled(!rows.isEmpty());
}

// Writes both scripts from the selected connection, the port and the language. Without a
// connection it falls back to two direct queries and a rollback that consists of a comment.
void SystemDNSGuideCard::redrawScripts() {
    if (!viewModel_ || !form_)
        return;
    const std::string& service = form_->selectedNetworkService();
    const std::uint16_t port = viewModel_->config().proxyPort;
    // The rollback can be copied only when it names a connection. The setup button stays enabled,
    // since its fallback queries are still usable.
    rollback_.copy->setEnabled(!service.empty());
    if (service.empty()) {
        // No connection to name: only what works without one.
        const ZembLanguage language = viewModel_->language();
        // With port 5354 the setup text becomes the line "# Query ZembDNS directly on port 5354:"
        // followed by two dig commands, one for the blocked probe domain and one for the allowed
        // one.
        const std::string p = std::to_string(port);
        // Copied as drawn: the comment without the marks the translation lays it out with.
        const QString setup =
            "# " +
            QString::fromStdString(zembPlainText(
                ZembDNSStudioText::text(language, zembTemplate("Query ZembDNS directly on port {0}:", {p}),
                                        zembTemplate("ZembDNS'i doğrudan {0} portundan sorgulayın:", {p}))
                    .toStdString())) +
            "\n" +
            QString::fromStdString(
                NetworkProfileService::generateDigVerificationCommand(port, NetworkProfileService::blockedProbeDomain) +
                "\n" +
                NetworkProfileService::generateDigVerificationCommand(port, NetworkProfileService::allowedProbeDomain));
        setScript(setup_, setup);
        setScript(rollback_, "# " + QString::fromStdString(zembPlainText(
                                        ZembDNSStudioText::text(
                                            language, "No connection was changed: there is nothing to roll back.",
                                            "Hiçbir bağlantı değiştirilmedi: geri alınacak bir şey yok.")
                                            .toStdString())));
        return;
    }
    // The port goes into the setup script alone; the rollback needs just the connection and the
    // language.
    const ZembLanguage language = viewModel_->language();
    setScript(setup_, QString::fromStdString(LinuxSystemDNSScripts::setupScript(service, port, language)));
    setScript(rollback_, QString::fromStdString(LinuxSystemDNSScripts::rollbackScript(service, language)));
}
