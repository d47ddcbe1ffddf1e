/*
 * Shows the view model's WireGuard draft as a form with a preview, and carries edits back into it.
 * Change signals from the view model, its WireGuard editor and the form state meet in
 * scheduleRedraw(), which queues one redraw(); that writes the draft into the widgets. The redraw
 * also compares a few draft values with those it saw last and asks for a save when they differ, so
 * drawing is part of the save path. Address, DNS and MTU lie outside that comparison and ask for
 * their own saves.
 */
#include "ZembDNS/Tabs/WireGuard/WireGuardStudioCard.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "ZembDNS/Tabs/WireGuard/WiFiRuleFormState.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardFieldText.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardLabeledField.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardPeerEditor.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardPreviewPanel.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSField.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembFlowLayout.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"

namespace {

// The widest a tunnel's name is shown in the chooser.
constexpr int chooserNameWidth = 220;

using WireGuardFieldText::joinedList;
using WireGuardFieldText::splitList;

// The MTU shown while none is set (its placeholder too).
constexpr std::int64_t shownDefaultMTU = 1420;

// The button starts without text or parent: the layout it is added to gives it a parent, and
// redraw() writes its caption so that a language change can replace it.
ZembGlassButton* glassButton(const char* objectName, bool active, std::string symbol = {}) {
    auto* button = new ZembGlassButton(QString(), active);
    button->setObjectName(QString::fromLatin1(objectName));
    if (!symbol.empty())
        button->setSymbol(std::move(symbol));
    return button;
}

ZembPrimaryButton* primaryButton(const char* objectName) {
    auto* button = new ZembPrimaryButton(QString());
    button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

// A button's text, resized only when it changes.
void setButtonText(QAbstractButton* button, const QString& text) {
    // Every redraw passes through here, so an unchanged caption returns early and does not make
    // the layout measure the button again.
    if (button->text() == text)
        return;
    button->setText(text);
    button->updateGeometry();
}

// A list field shows the joined list, except while the user types a text that already
// reads as that list (a just-typed comma or blank stays until the next character).
void showListField(QLineEdit* field, const std::vector<std::string>& items) {
    if (field->hasFocus() && splitList(field->text()) == items)
        return;
    setZembDNSFieldText(field, joinedList(items));
}

}  // namespace

WireGuardStudioCard::WireGuardStudioCard(VEZIzarevViewModel& viewModel, QColor accent, WiFiRuleFormState& form, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent), form_(&form) {
    setObjectName(QStringLiteral("WireGuardStudioCard"));
    // The empty state, the chooser and the editor are all built once and share one column.
    // redraw() switches between them by visibility alone, so their pointers stay valid for the
    // card's lifetime.
    ZembDNSTabCard card = makeZembDNSTabCard(this, "key.horizontal.fill", 16, 12);
    title_ = card.title;
    buildHeader(card.header);
    emptyState_ = buildEmptyState();
    card.column->addWidget(emptyState_);
    chooser_ = new QWidget;
    chooser_->setObjectName(QStringLiteral("tunnelChooser"));
    // Many tunnels wrap into more rows rather than widening the page.
    chooserRow_ = new ZembFlowLayout(6, 6, chooser_);
    chooserRow_->setContentsMargins(0, 0, 0, 0);
    card.column->addWidget(chooser_);
    editor_ = buildEditor();
    card.column->addWidget(editor_);

    // These connections lead to scheduleRedraw() rather than redraw(), because one user action can
    // raise several of the signals.
    connect(&viewModel, &VEZIzarevViewModel::configChanged, this, &WireGuardStudioCard::scheduleRedraw);
    connect(&viewModel.wireGuard(), &VEZIzarevWireGuardEditor::wireGuardChanged, this,
            &WireGuardStudioCard::scheduleRedraw);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &WireGuardStudioCard::scheduleRedraw);
    connect(&form, &WiFiRuleFormState::showMobileQRCodeChanged, this, &WireGuardStudioCard::scheduleRedraw);
    // The first drawing is direct, not queued, so the card is filled before it is first shown. It
    // must come last, as redraw() uses the widgets built above without null checks. watched_ is
    // still empty here, so this pass records values and saves nothing.
    redraw();
}

void WireGuardStudioCard::buildHeader(QHBoxLayout* header) {
    newButton_ = glassButton("newTunnelButton", false);
    importButton_ = glassButton("importConfButton", false);
    keysButton_ = glassButton("generateKeysButton", true);
    qrButton_ = glassButton("qrButton", false, "qrcode");
    // The same in both languages, so it is set once here; the other captions are left to redraw().
    qrButton_->setText(QStringLiteral("QR"));
    exportButton_ = primaryButton("exportConfButton");
    trashButton_ = glassButton("deleteTunnelButton", false, "trash");
    for (QWidget* button : std::initializer_list<QWidget*>{newButton_, importButton_, keysButton_, qrButton_,
                                                          exportButton_, trashButton_})
        header->addWidget(button);

    connectAction(newButton_, &VEZIzarevWireGuardEditor::createNewWireGuardConfig);
    connectAction(importButton_, &VEZIzarevWireGuardEditor::importWireGuardConfFile);
    connectAction(keysButton_, &VEZIzarevWireGuardEditor::generateKeysForDraft);
    // The click changes only the shared form state. The button's active look and the switch
    // between text and code follow when showMobileQRCodeChanged brings a redraw.
    connect(qrButton_, &QAbstractButton::clicked, this, [this] {
        if (form_)
            form_->setShowMobileQRCode(!form_->showMobileQRCode());
    });
    connectAction(exportButton_, &VEZIzarevWireGuardEditor::exportWireGuardConfFile);
    connectAction(trashButton_,
                  &VEZIzarevWireGuardEditor::deleteSelectedWireGuardConfig);  // at once, without asking
}

// Takes a pointer to a member function, so one helper serves every editor action without
// arguments. The view model is looked up through the QPointer at click time, so a click after its
// destruction does nothing.
void WireGuardStudioCard::connectAction(QAbstractButton* button, void (VEZIzarevWireGuardEditor::*action)()) {
    connect(button, &QAbstractButton::clicked, this, [this, action] {
        if (viewModel_)
            (viewModel_->wireGuard().*action)();
    });
}

// Offers the same two actions as the header's new and import buttons, through separate widgets.
// The texts stay empty until redraw() finds no stored tunnel.
QWidget* WireGuardStudioCard::buildEmptyState() {
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("wireGuardEmptyState"));
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(0, 26, 0, 26);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignHCenter);
    auto* symbol = new ZembSymbolLabel("key.horizontal.fill", QString(), ZembTextStyle::systemFont(28, QFont::Normal),
                                       ZembGlassTokens::textMuted(), empty);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    emptyText_ = makeZembDNSPlainLabel(empty, ZembTextStyle::callout, ZembGlassTokens::textSecondary());
    emptyText_->setObjectName(QStringLiteral("emptyStateText"));
    emptyText_->setAlignment(Qt::AlignHCenter);
    emptyText_->setWordWrap(true);
    column->addWidget(emptyText_);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // This stretch and the one after the buttons share the spare width equally, which keeps the
    // pair centred.
    row->addStretch(1);
    createButton_ = primaryButton("createTunnelButton");
    importFileButton_ = glassButton("importConfFileButton", false);
    row->addWidget(createButton_);
    row->addWidget(importFileButton_);
    row->addStretch(1);
    column->addLayout(row);
    connectAction(createButton_, &VEZIzarevWireGuardEditor::createNewWireGuardConfig);
    connectAction(importFileButton_, &VEZIzarevWireGuardEditor::importWireGuardConfFile);
    return empty;
}

// Lays out the form on the left and the preview on the right, then wires the fields. Text fields
// store into the draft on every keystroke; the MTU waits until editing ends.
QWidget* WireGuardStudioCard::buildEditor() {
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("wireGuardEditor"));
    auto* row = new QHBoxLayout(editor);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto* left = new QWidget(editor);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    nameField_ = makeZembDNSField(nullptr, "tunnelNameField", QStringLiteral("My WireGuard Tunnel"));
    nameField_->unsetLayoutDirection();  // the user's name for the tunnel, in the window's direction
    column->addWidget(labeledField(QString(), nameField_, &nameCaption_));
    privateKeyField_ = makeZembDNSField(nullptr, "privateKeyField", QStringLiteral("Base64 32-byte key"), 11);
    column->addWidget(labeledField(QStringLiteral("Interface PrivateKey (Curve25519)"), privateKeyField_));

    derivedRow_ = new QFrame(left);
    derivedRow_->setObjectName(QStringLiteral("derivedKeyRow"));
    QColor tint = ZembGlassTokens::success();
    tint.setAlphaF(0.1f);
    // The selector limits the tint to this frame. A bare background rule would also apply to the
    // labels and the button inside it.
    derivedRow_->setStyleSheet(
        QStringLiteral("#derivedKeyRow { background: %1; border-radius: 8px; }").arg(wireGuardStyleColour(tint)));
    auto* derived = new QHBoxLayout(derivedRow_);
    derived->setContentsMargins(8, 8, 8, 8);
    derived->setSpacing(6);
    derivedCaption_ = makeZembDNSPlainLabel(derivedRow_, ZembTextStyle::caption2, ZembGlassTokens::success());
    derivedCaption_->setFont(ZembTextStyle::font(ZembTextStyle::caption2, QFont::Bold));
    derived->addWidget(derivedCaption_);
    derivedKey_ = makeZembDNSPlainLabel(derivedRow_, ZembTextStyle::caption, ZembGlassTokens::textPrimary());
    derivedKey_->setObjectName(QStringLiteral("derivedPublicKey"));
    derivedKey_->setFont(zembDNSMonospacedFont(10.5));
    derivedKey_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    derived->addWidget(derivedKey_);
    derived->addStretch(1);
    auto* copyKey = glassButton("copyPublicKeyButton", false, "doc.on.doc");
    derived->addWidget(copyKey);
    column->addWidget(derivedRow_);
    // The key is taken from the view model's draft, not from the label, so the copy does not
    // depend on what was last drawn.
    connect(copyKey, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->wireGuard().copyDraftPublicKey();
    });

    addressField_ =
        makeZembDNSField(nullptr, "addressField", QStringLiteral("10.66.66.2/32, fd42:42:42::2/128"), 11.5);
    column->addWidget(labeledField(QStringLiteral("Interface Address (CIDR)"), addressField_));
    auto* dnsRow = new QHBoxLayout;
    dnsRow->setSpacing(8);
    dnsField_ = makeZembDNSField(nullptr, "dnsField", QStringLiteral("127.0.0.1"), 11.5);
    dnsRow->addWidget(labeledField(QStringLiteral("DNS"), dnsField_), 1);
    mtuField_ = makeZembDNSField(nullptr, "mtuField", QStringLiteral("1420"));
    mtuField_->setFixedWidth(80);
    matchWireGuardFieldHeight(mtuField_, dnsField_);
    dnsRow->addWidget(labeledField(QStringLiteral("MTU"), mtuField_), 0, Qt::AlignVCenter);
    column->addLayout(dnsRow);

    divider_ = new QFrame(left);
    divider_->setObjectName(QStringLiteral("peerDivider"));
    divider_->setFixedHeight(1);
    divider_->setStyleSheet(QStringLiteral("background: %1;").arg(wireGuardStyleColour(ZembGlassTokens::borderSubtle())));
    column->addWidget(divider_);
    peerEditor_ = new WireGuardPeerEditor(*viewModel_, left);
    column->addWidget(peerEditor_);
    column->addStretch(1);
    // Both columns have stretch 1, so they share the width evenly, and the top alignment keeps the
    // shorter one from being centred beside the taller.
    row->addWidget(left, 1, Qt::AlignTop);

    preview_ = new WireGuardPreviewPanel(*viewModel_, editor);
    row->addWidget(preview_, 1, Qt::AlignTop);

    // Written straight into the draft; the watcher in redraw() saves.
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!viewModel_)
            return;
        // The draft is copied, changed and handed back as a whole. Starting from the current draft
        // keeps the fields this form does not show, such as further peers.
        WireGuardConfig draft = viewModel_->wireGuard().wireGuardDraft();
        draft.name = text.toStdString();
        viewModel_->wireGuard().setWireGuardDraft(std::move(draft));
    });
    // textEdited comes from user input and not from setText(), so a redraw that fills the field
    // does not return here as an edit.
    connect(privateKeyField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!viewModel_)
            return;
        WireGuardConfig draft = viewModel_->wireGuard().wireGuardDraft();
        draft.interface.privateKey = text.toStdString();
        viewModel_->wireGuard().setWireGuardDraft(std::move(draft));
    });
    // These two fields go through commitListField(), which also asks for the save, because the
    // watcher does not compare the lists.
    connect(addressField_, &QLineEdit::textEdited, this, [this] { commitListField(addressField_, true); });
    connect(dnsField_, &QLineEdit::textEdited, this, [this] { commitListField(dnsField_, false); });
    // Once editing ends, the field takes the draft's joined form, so a trailing comma that
    // showListField() left alone disappears. The text is set directly because Return also ends
    // editing while the field keeps the focus, and showListField() would then skip it.
    connect(addressField_, &QLineEdit::editingFinished, this, [this] {
        if (viewModel_)
            setZembDNSFieldText(addressField_,
                                joinedList(viewModel_->wireGuard().wireGuardDraft().interface.addresses));
    });
    connect(dnsField_, &QLineEdit::editingFinished, this, [this] {
        if (viewModel_)
            setZembDNSFieldText(dnsField_,
                                joinedList(viewModel_->wireGuard().wireGuardDraft().interface.dnsServers));
    });
    // Committed at the end of editing, so the "14" on the way to "1420" is never stored as an MTU.
    connect(mtuField_, &QLineEdit::editingFinished, this, &WireGuardStudioCard::commitMTU);
    return editor;
}

// Parses the whole field again on each keystroke and replaces one of the two lists; `addresses`
// picks the interface addresses, otherwise the DNS servers.
void WireGuardStudioCard::commitListField(QLineEdit* field, bool addresses) {
    if (!viewModel_)
        return;
    WireGuardConfig draft = viewModel_->wireGuard().wireGuardDraft();
    (addresses ? draft.interface.addresses : draft.interface.dnsServers) = splitList(field->text());
    viewModel_->wireGuard().setWireGuardDraft(std::move(draft));
    // Without this request an edited list would change the draft but start no save of its own:
    // Watched holds neither addresses nor DNS servers.
    viewModel_->wireGuard().saveWireGuardDraftLater();
}

void WireGuardStudioCard::commitMTU() {
    // Focus loss without an edit stores nothing: an unset MTU stays unset.
    if (!viewModel_ || !mtuField_->isModified())
        return;
    // Return and the later loss of focus each report the end of editing. Clearing the flag makes
    // the second report a no-op instead of another save.
    mtuField_->setModified(false);
    WireGuardConfig draft = viewModel_->wireGuard().wireGuardDraft();
    const auto value = WireGuardFieldText::readInteger(mtuField_->text());
    if (!value) {
        // Not an integer: the draft keeps its value, and the field shows it again.
        setZembDNSFieldText(mtuField_,
                            WireGuardFieldText::shownInteger(draft.interface.mtu.value_or(shownDefaultMTU)));
        return;
    }
    // Stored as entered, without a range check: the validation list warns.
    draft.interface.mtu = *value;
    viewModel_->wireGuard().setWireGuardDraft(std::move(draft));
    // Editing is finished here, so this uses the plain save, unlike the list fields, which ask for
    // the later one on every keystroke.
    viewModel_->wireGuard().saveWireGuardDraft();
}

// The flag stays set from the first signal until redraw() runs, so three signals in one turn of
// the event loop queue a single call.
void WireGuardStudioCard::scheduleRedraw() {
    if (redrawPending_)
        return;
    redrawPending_ = true;
    // Queuing also lets the code that raised the signal finish first. A chooser button's click can
    // lead to a redraw that deletes that very button, which must not happen inside its own
    // handler.
    QMetaObject::invokeMethod(this, &WireGuardStudioCard::redraw, Qt::QueuedConnection);
}

// Compares the draft with the values seen at the previous redraw and asks for a save if they
// differ. For example, the first pass with "Home" only records it, and a later pass with "Home 2"
// saves once. The caller must have checked viewModel_.
void WireGuardStudioCard::saveOnWatchedChange() {
    if (viewModel_->config().wireGuardConfigs.empty()) {
        watched_.reset();  // the editor is hidden: nothing to save, and its next showing is a first one
        return;
    }
    const WireGuardConfig& draft = viewModel_->wireGuard().wireGuardDraft();
    Watched now{draft.name, draft.interface.privateKey, std::nullopt, std::nullopt};
    // Only the first peer is watched, the one the editor shows. Without peers both values stay
    // empty optionals, which differ from empty strings, so gaining or losing the first peer counts
    // as a change.
    if (!draft.peers.empty()) {
        now.peerPublicKey = draft.peers.front().publicKey;
        now.peerEndpoint = draft.peers.front().endpoint;
    }
    // Worked out before watched_ is replaced below. An empty watched_ means the editor has just
    // appeared, and that is not a change.
    const bool changed = watched_ && *watched_ != now;
    watched_ = std::move(now);
    if (!changed)
        return;
    // This redraw shows the saved state: the save's own signals need no further one.
    redrawPending_ = true;
    viewModel_->wireGuard().saveWireGuardDraftLater();
    // Must be cleared again: scheduleRedraw() returns early while the flag is set, and only a
    // redraw would reset it, so no later change would be drawn.
    redrawPending_ = false;
}

void WireGuardStudioCard::redraw() {
    // Cleared before anything else, even before the early return, so that a signal raised while
    // drawing can queue the next redraw.
    redrawPending_ = false;
    if (!viewModel_ || !form_)
        return;
    // Runs before the check for stored tunnels because it is needed without any too: that is when
    // it forgets the watched values.
    saveOnWatchedChange();
    const ZembLanguage language = viewModel_->language();
    const auto text = [&](std::string_view en, std::string_view tr) { return ZembDNSStudioText::text(language, en, tr); };
    // Decides between the two faces of the card. The new and import buttons stay visible in both,
    // since they need no existing tunnel.
    const bool stored = !viewModel_->config().wireGuardConfigs.empty();

    title_->setText(text("WireGuard .conf Studio", "WireGuard .conf Stüdyosu"));
    setButtonText(newButton_, text("New Tunnel", "Yeni Tünel"));
    setButtonText(importButton_, text("Import .conf", ".conf İçe Aktar"));
    setButtonText(keysButton_, text("Generate Keys", "Anahtar Üret"));
    setButtonText(exportButton_, text("Export .conf", ".conf Dışa Aktar"));
    qrButton_->setToolTip(text("Show Mobile WireGuard QR Code", "Mobil WireGuard QR Kodunu Göster"));
    trashButton_->setToolTip(text("Delete Tunnel", "Tüneli Sil"));
    qrButton_->setActive(form_->showMobileQRCode());
    for (QWidget* button : std::initializer_list<QWidget*>{keysButton_, qrButton_, exportButton_, trashButton_})
        button->setVisible(stored);

    emptyState_->setVisible(!stored);
    // With one stored tunnel there is nothing to choose, so the editor appears without the
    // chooser.
    chooser_->setVisible(viewModel_->config().wireGuardConfigs.size() >= 2);
    editor_->setVisible(stored);
    if (!stored) {
        // The hidden editor is not updated on this path. Its old contents are replaced by the
        // first redraw that finds a stored tunnel.
        setZembDNSCodeSpanText(emptyText_, text("No WireGuard tunnels saved yet. Create a fresh Curve25519 tunnel or import "
                                             "an existing `.conf` file.",
                                             "Henüz kayıtlı WireGuard tüneli yok. Yeni bir Curve25519 tüneli oluşturun "
                                             "veya mevcut bir `.conf` dosyasını içe aktarın."));
        setButtonText(createButton_, text("Create Tunnel (Curve25519)", "Yeni Tünel Oluştur (Curve25519)"));
        setButtonText(importFileButton_, text("Import .conf File", ".conf Dosyası İçe Aktar"));
        return;
    }
    showChooser();
    showInterface();
}

void WireGuardStudioCard::showChooser() {
    const auto& tunnels = viewModel_->config().wireGuardConfigs;
    // The old buttons and chooserTunnels_ are left as they are while hidden. They still match each
    // other, so the comparison below works when a second tunnel appears.
    if (tunnels.size() < 2)
        return;
    std::vector<std::pair<std::string, std::string>> listed;
    listed.reserve(tunnels.size());
    for (const auto& tunnel : tunnels)
        listed.emplace_back(tunnel.id, tunnel.name);
    // The buttons are rebuilt only when an id, a name or the order differs. Choosing another
    // tunnel leaves this list equal and changes just the active button below.
    if (listed != chooserTunnels_) {
        for (ZembGlassButton* button : chooserButtons_)
            delete button;
        chooserButtons_.clear();
        for (const auto& [id, name] : listed) {
            // A long name is cut, whole in the tooltip.
            const QString full = QString::fromStdString(name);
            auto* button = new ZembGlassButton(QString(), false, chooser_);
            // A name that fits comes back unchanged, so comparing it with the full name tells
            // whether a tooltip is needed.
            const QString shown = button->fontMetrics().elidedText(full, Qt::ElideRight, chooserNameWidth);
            button->setText(shown);
            if (shown != full)
                button->setToolTip(zembDNSPlainToolTip(full));
            button->setObjectName(QStringLiteral("tunnelChooserButton"));
            button->setProperty("tunnelID", QString::fromStdString(id));
            // The handler keeps its own copy of the id and looks the tunnel up when clicked. A
            // copy of the tunnel itself would go stale as soon as its keys or peers were edited,
            // because such edits do not rebuild the buttons. An id that is no longer stored is
            // ignored.
            connect(button, &QAbstractButton::clicked, this, [this, id = id] {
                if (!viewModel_)
                    return;
                const auto& stored = viewModel_->config().wireGuardConfigs;
                const auto tunnel = std::find_if(stored.begin(), stored.end(),
                                                 [&](const WireGuardConfig& candidate) { return candidate.id == id; });
                if (tunnel != stored.end())
                    viewModel_->wireGuard().selectWireGuardConfig(*tunnel);
            });
            chooserRow_->addWidget(button);
            chooserButtons_.push_back(button);
            button->show();  // now, not on a later turn of the event loop
        }
        chooserTunnels_ = std::move(listed);
    }
    // chooserButtons_ and chooserTunnels_ run in parallel: the same index means the same tunnel,
    // so they must be changed together. This part runs even without a rebuild, since the draft may
    // now be another tunnel.
    const std::string& draftID = viewModel_->wireGuard().wireGuardDraft().id;
    for (std::size_t index = 0; index < chooserButtons_.size(); ++index)
        chooserButtons_[index]->setActive(chooserTunnels_[index].first == draftID);
}

// Copies the draft into the form and the preview. redraw() calls it only after it has checked the
// pointers and found a stored tunnel.
void WireGuardStudioCard::showInterface() {
    const WireGuardConfig& draft = viewModel_->wireGuard().wireGuardDraft();
    const ZembLanguage language = viewModel_->language();
    setZembDNSLabelText(nameCaption_, ZembDNSStudioText::text(language, "Tunnel Name", "Tünel Adı"));
    setZembDNSFieldText(nameField_, QString::fromStdString(draft.name));
    setZembDNSFieldText(privateKeyField_, QString::fromStdString(draft.interface.privateKey));

    const auto& derived = viewModel_->wireGuard().draftPublicKey();
    // Without a derived key the whole row is hidden, so a key left in the label from an earlier
    // draft is not seen.
    derivedRow_->setVisible(derived.has_value());
    if (derived) {
        setZembDNSLabelText(derivedCaption_, ZembDNSStudioText::text(language, "Derived PublicKey:", "Türetilen PublicKey:"));
        setZembDNSLabelText(derivedKey_, QString::fromStdString(*derived));
    }
    showListField(addressField_, draft.interface.addresses);
    showListField(dnsField_, draft.interface.dnsServers);
    // Half-typed MTU text is not in the draft yet, so a redraw during typing would erase it. An
    // unset MTU is shown as 1420, but the draft keeps it unset.
    if (!mtuField_->hasFocus())
        setZembDNSFieldText(mtuField_,
                            WireGuardFieldText::shownInteger(draft.interface.mtu.value_or(shownDefaultMTU)));

    const bool hasPeer = !draft.peers.empty();
    divider_->setVisible(hasPeer);
    peerEditor_->setVisible(hasPeer);
    // front() needs at least one peer. Further peers stay in the draft without being shown here.
    if (hasPeer)
        peerEditor_->showPeer(draft.peers.front());
    // The null pointer is what tells the panel that the QR view is off. The conditional also means
    // the code is not requested from the view model unless it will be shown.
    preview_->showDraft(
        viewModel_->wireGuard().draftConfText(), viewModel_->wireGuard().wireGuardIssues(), language,
        form_->showMobileQRCode() ? &viewModel_->wireGuard().wireGuardDraftQRCode() : nullptr);
}
