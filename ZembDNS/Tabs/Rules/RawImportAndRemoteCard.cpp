/*
 * Builds the card that takes pasted rule text and remote list addresses, and hands both to the
 * view model's rules object. What the user types is read from the shared form state, not from the
 * widgets, when a button is clicked. News comes back as signals: a changed config or remote import
 * refreshes the subscription rows, and a changed language rewrites the card's texts and then the
 * rows. A click on a row carries only the id of its list, which is looked up again in the current
 * config before anything is done.
 */
#include "ZembDNS/Tabs/Rules/RawImportAndRemoteCard.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ZembDNS/Tabs/Rules/BlocklistsFormState.hpp"
#include "ZembDNS/Tabs/Rules/RemoteSubscriptionRow.hpp"
#include "ZembDNS/Tabs/Rules/RulesTabParts.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSField.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

namespace {

// The stored subscription a row stands for, or none once it is gone.
std::optional<RemoteBlocklistSubscription> storedList(const VEZIzarevViewModel& viewModel, const std::string& id) {
    // The result is a copy, so it stays valid even if the operation it is passed to changes the
    // stored lists.
    for (const auto& list : viewModel.config().remoteSubscriptions) {
        if (list.id == id)
            return list;
    }
    return std::nullopt;
}

}  // namespace

// The form is kept by reference and must outlive the card. The view model is held through a
// QPointer and may go first, which is why the slots test it.
RawImportAndRemoteCard::RawImportAndRemoteCard(VEZIzarevViewModel& viewModel, QColor accent, BlocklistsFormState& form,
                                               QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent), form_(form) {
    setObjectName(QStringLiteral("rawImportAndRemoteCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "square.and.arrow.down.fill", 16, 14);
    title_ = card.title;

    auto* pasteSection = new QVBoxLayout;
    pasteSection->setSpacing(8);
    // The labels and buttons here are made without text; redrawTexts fills them in at the end of
    // the constructor.
    pasteHint_ = makeZembDNSPlainLabel(card.card, ZembTextStyle::caption, ZembGlassTokens::textSecondary());
    pasteHint_->setWordWrap(true);
    pasteSection->addWidget(pasteHint_);
    auto* editorBox = new ZembDNSRoundedPlate(8, card.card);
    editorBox->setLook(ZembGlassTokens::surface1(), ZembGlassTokens::borderSubtle());
    editorBox->setFixedHeight(78);
    auto* editorLayout = new QVBoxLayout(editorBox);
    editorLayout->setContentsMargins(6, 6, 6, 6);
    paste_ = new QPlainTextEdit(editorBox);
    paste_->setObjectName(QStringLiteral("pasteImportEditor"));
    paste_->setFont(zembDNSMonospacedFont(11.5));
    ZembQtLayoutDirection::keepLeftToRight(*paste_);  // hosts lines and rules
    // The plate around the editor draws the surface and the border, so the editor gives up its own
    // frame and background.
    paste_->setFrameShape(QFrame::NoFrame);
    paste_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                              .arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    // Tab leaves the box, as in every other field; a pasted list keeps its own tabs.
    paste_->setTabChangesFocus(true);
    editorBox->setFocusRingFor(paste_);
    editorLayout->addWidget(paste_);
    pasteSection->addWidget(editorBox);
    bindRulesField(paste_, form_, BlocklistsFormState::pasteImportText);
    auto* importRow = new QHBoxLayout;
    importRow->addStretch(1);
    import_ = new ZembPrimaryButton(QString(), card.card);
    import_->setObjectName(QStringLiteral("importRulesButton"));
    connect(import_, &QAbstractButton::clicked, this, &RawImportAndRemoteCard::importPaste);
    importRow->addWidget(import_);
    pasteSection->addLayout(importRow);
    card.column->addLayout(pasteSection);
    // Disabled while the editor holds nothing but blanks.
    auto followPaste = [this](BlocklistsFormState::Field field) {
        // The signal reports changes to other fields of the form too, and those have no say over
        // the import button.
        if (field != BlocklistsFormState::pasteImportText)
            return;
        const std::string text = form_.value(field).toStdString();
        // A text of two spaces and a line break trims to nothing and disables the button; one
        // letter among blanks enables it.
        import_->setEnabled(!ZembUnicode::trimmingWhitespaceAndNewlines(text).empty());
    };
    connect(&form_, &BlocklistsFormState::valueChanged, this, followPaste);
    // Called once by hand: the form may already hold text when the card is built, and no change
    // signal would tell of it.
    followPaste(BlocklistsFormState::pasteImportText);

    auto* divider = new ZembDNSRoundedPlate(0, card.card);
    divider->setLook(ZembGlassTokens::borderSubtle());
    divider->setFixedHeight(1);
    card.column->addWidget(divider);

    auto* remote = new QVBoxLayout;
    remote->setSpacing(8);
    remoteTitle_ = makeZembDNSPlainLabel(card.card, ZembTextStyle::subheadline, ZembGlassTokens::textPrimary());
    remoteTitle_->setFont(ZembTextStyle::font(ZembTextStyle::subheadline, QFont::Bold));
    remote->addWidget(remoteTitle_);
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    name_ = makeZembDNSField(card.card, "remoteNameField");
    name_->unsetLayoutDirection();  // the user's name for the list, in the window's direction
    name_->setFixedWidth(180);
    bindRulesField(name_, form_, BlocklistsFormState::newRemoteName);
    url_ = makeZembDNSField(card.card, "remoteURLField");
    url_->setPlaceholderText(QStringLiteral("https://..."));
    bindRulesField(url_, form_, BlocklistsFormState::newRemoteURL);
    subscribe_ = new ZembGlassButton(QString(), true, card.card);
    subscribe_->setObjectName(QStringLiteral("subscribeButton"));
    connect(subscribe_, &QAbstractButton::clicked, this, &RawImportAndRemoteCard::subscribe);
    addRow->addWidget(name_);
    // The address field takes the width left over by the fixed name field and the button.
    addRow->addWidget(url_, 1);
    addRow->addWidget(subscribe_);
    remote->addLayout(addRow);
    rowsColumn_ = new QVBoxLayout;
    rowsColumn_->setSpacing(8);
    remote->addLayout(rowsColumn_);
    card.column->addLayout(remote);

    // Both signals are needed: the lists come from the config, while the running download and the
    // installed copies come from the rules object.
    connect(&viewModel, &VEZIzarevViewModel::configChanged, this, &RawImportAndRemoteCard::showSubscriptions);
    connect(&viewModel.rules(), &VEZIzarevRules::remoteImportChanged, this,
            &RawImportAndRemoteCard::showSubscriptions);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &RawImportAndRemoteCard::redrawTexts);
    // Has to come after all the widgets are made, since it writes to them without testing for
    // null.
    redrawTexts();
    showSubscriptions();
}

void RawImportAndRemoteCard::importPaste() {
    if (!viewModel_)
        return;
    // The text goes over as typed, blanks included; trimming serves only to decide whether the
    // button is enabled.
    viewModel_->rules().importRawBlocklistText(
        form_.value(BlocklistsFormState::pasteImportText).toStdString());
    form_.setValue(BlocklistsFormState::pasteImportText, QString());
}

void RawImportAndRemoteCard::subscribe() {
    if (!viewModel_)
        return;
    // Both values are copied out before the fields are emptied, as the form would otherwise have
    // nothing left to hand on.
    const std::string name = form_.value(BlocklistsFormState::newRemoteName).toStdString();
    const std::string url = form_.value(BlocklistsFormState::newRemoteURL).toStdString();
    // Emptied first: the add may start a download whose end redraws this card.
    form_.setValue(BlocklistsFormState::newRemoteName, QString());
    form_.setValue(BlocklistsFormState::newRemoteURL, QString());
    viewModel_->rules().addRemoteSubscription(name, url);
}

// Works in two stages: first the rows are brought in line with the stored lists, by id and order,
// then every row is given its current data. After the first stage rows_[i] stands for lists[i],
// and the second stage depends on that.
void RawImportAndRemoteCard::showSubscriptions() {
    if (!viewModel_)
        return;
    const VEZIzarevViewModel& vm = *viewModel_;
    const auto& lists = vm.config().remoteSubscriptions;
    // Rows are kept while the lists keep their order; otherwise made anew.
    bool sameLists = rows_.size() == lists.size();
    // Equal sizes are a condition of entering the loop, so rows_[index] stays in range. With rows
    // a, b and lists b, a it stops after index 0 and all rows are rebuilt; a new name or a flipped
    // switch leaves the ids alone and keeps them.
    for (std::size_t index = 0; sameLists && index < lists.size(); ++index)
        sameLists = rows_[index]->subscriptionID() == lists[index].id;
    if (!sameLists) {
        // Later: the row whose button asked for the change may still be in its signal.
        for (RemoteSubscriptionRow* row : rows_) {
            // Taken out of the layout and hidden at once, because deleteLater only acts once
            // control is back in the event loop and the old row would stay on screen beside the
            // new ones until then.
            rowsColumn_->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        rows_.clear();
        for (const auto& list : lists) {
            auto* row = new RemoteSubscriptionRow(accent_, this);
            // A copy, since `list` refers into the config and the click handlers live on long
            // after this loop.
            const std::string id = list.id;
            auto act = [this, id](void (VEZIzarevRules::*operation)(const RemoteBlocklistSubscription&)) {
                if (!viewModel_)
                    return;
                // The operation gets the subscription as it is stored now, not as it was when the
                // row was made. A click for a list that is already gone does nothing.
                if (auto stored = storedList(*viewModel_, id))
                    (viewModel_->rules().*operation)(*stored);
            };
            // `act` is captured by value, so each connection has its own copy of the id.
            connect(row, &RemoteSubscriptionRow::toggleClicked, this,
                    [act] { act(&VEZIzarevRules::toggleRemoteSubscription); });
            connect(row, &RemoteSubscriptionRow::refreshClicked, this,
                    [act] { act(&VEZIzarevRules::refreshRemoteSubscription); });
            connect(row, &RemoteSubscriptionRow::removeClicked, this,
                    [act] { act(&VEZIzarevRules::removeRemoteSubscription); });
            rowsColumn_->addWidget(row);
            rows_.push_back(row);
        }
    }
    // One download blocks the refresh button of every row, but the spinner shows only in the row
    // being fetched: with lists a and b and b downloading, both buttons are disabled and b alone
    // spins.
    const bool busy = vm.rules().isImportingRemoteList();
    for (std::size_t index = 0; index < lists.size(); ++index)
        rows_[index]->display(lists[index], vm.rules().installedList(lists[index].id),
                              vm.rules().damagedCopy(lists[index].id), busy,
                              vm.rules().importingListID() == lists[index].id, vm.language());
}

// Runs at construction and on each language change. The address placeholder is missing here
// because it is the same in every language and is set once in the constructor.
void RawImportAndRemoteCard::redrawTexts() {
    if (!viewModel_)
        return;
    using ZembDNSStudioText::text;
    const ZembLanguage language = viewModel_->language();
    title_->setText(text(language, "Hosts / Adblock Importer & Remote URL Subscriptions",
                         "Hosts / Adblock İçe Aktarıcı & Uzak URL Abonelikleri"));
    setZembDNSCodeSpanText(pasteHint_,
                        text(language,
                             "Paste hosts (`0.0.0.0 ads.example`) or Adblock (`||tracker.example^`, "
                             "`@@||safe.example^`) lines:",
                             "Hosts (`0.0.0.0 ads.example`) veya Adblock (`||tracker.example^`, "
                             "`@@||safe.example^`) satırlarını yapıştırın:"));
    import_->setText(text(language, "Parse & Import Rules", "Kuralları Ayrıştır ve Ekle"));
    setZembDNSLabelText(remoteTitle_,
                        text(language, "Remote HTTPS Blocklist Subscriptions", "Uzak HTTPS Engel Listesi Abonelikleri"));
    name_->setPlaceholderText(text(language, "List Name", "Liste Adı"));
    subscribe_->setText(text(language, "Subscribe & Fetch", "Ekle ve İndir"));
    showSubscriptions();  // the rows' counts and status lines
}
