/*
 * Shows the query log as a list of rows, with a header for searching, filtering, exporting and
 * clearing, and a hint page while there are no rows. The header writes to the shared query log,
 * and the log's signals bring changes made elsewhere back into the header. Rows reach the list
 * through the stream model, which is told to hold while the pointer or the keyboard is on them.
 * Row buttons and row keys end in the same buttonClicked signal, whose handler in the constructor
 * calls the view model. The texts are set in retranslate(), which runs again on a change of
 * language, proxy status or waiting count.
 */
#include "ZembDNS/Studio/ZembDNSLiveQueryStreamCard.hpp"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ZembDNS/Studio/ZembDNSQueryListView.hpp"
#include "ZembDNS/Studio/ZembDNSQueryRowDelegate.hpp"
#include "ZembDNS/Studio/ZembDNSQueryStreamModel.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSPillPicker.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"
#include "dns-core/config/NetworkProfileService.hpp"

namespace {

// Without a fixed format QLabel guesses, and a text that looks like markup would be rendered as
// rich text.
QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// Builds the widgets first, then the connections, and calls retranslate() and updateBody() last,
// because those two use the labels, the picker, the model and the stacked pages without checking
// them for null.
ZembDNSLiveQueryStreamCard::ZembDNSLiveQueryStreamCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    title_ = plainLabel(this);
    title_->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    header->addWidget(title_);
    // In the header, whose height never changes: showing it moves no row.
    newRows_ = new ZembGlassButton(QString(), true, this);
    newRows_->setObjectName(QStringLiteral("newRowsButton"));
    static_cast<ZembGlassButton*>(newRows_)->setSymbol("arrow.down.circle");
    newRows_->hide();
    header->addWidget(newRows_);
    header->addStretch(1);
    search_ = new QLineEdit(this);
    search_->setFixedWidth(210);
    ZembQtLayoutDirection::keepLeftToRight(*search_);  // a name is searched for
    VEZIzarevQueryLog& log = viewModel.queryLog();
    // The callbacks below hold guarded pointers, which turn null when the log or the view model is
    // destroyed; each callback checks before use and otherwise falls back to a default or does
    // nothing.
    QPointer<VEZIzarevQueryLog> queryLog(&log);
    search_->setText(QString::fromStdString(log.searchText()));
    // textEdited fires for the user's typing only, not for setText(), so copying the log's search
    // text back into the field does not send it to the log a second time.
    connect(search_, &QLineEdit::textEdited, this, [queryLog](const QString& text) {
        if (queryLog)
            queryLog->setSearchText(text.toStdString());
    });
    header->addWidget(search_);
    // The picker is later selected by the mode's integer value, so the order of allCases has to
    // match those values; otherwise the wrong pill would light up.
    const std::vector<QueryLogFilterMode> modes(QueryLogFilterMode::allCases.begin(), QueryLogFilterMode::allCases.end());
    QPointer<VEZIzarevViewModel> vm(&viewModel);
    picker_ = makePillPicker<QueryLogFilterMode>(
        modes, [vm](QueryLogFilterMode mode) { return ZembDNSStudioText::filterLabel(mode, vm ? vm->language() : ZembLanguage::current()); },
        [queryLog] { return queryLog ? queryLog->filterMode() : QueryLogFilterMode(QueryLogFilterMode::all); },
        [queryLog](QueryLogFilterMode mode) {
            if (queryLog)
                queryLog->setFilterMode(mode);
        },
        true, accent, this);
    header->addWidget(picker_);
    auto* csv = new ZembGlassButton(QStringLiteral("CSV"), false, this);
    csv->setSymbol("tablecells");
    auto* json = new ZembGlassButton(QStringLiteral("JSON"), false, this);
    json->setSymbol("curlybraces");
    clear_ = new ZembGlassButton(QString(), false, this);
    static_cast<ZembGlassButton*>(clear_)->setSymbol("trash");
    // The log itself is the receiver here, so Qt drops these three connections when it is
    // destroyed and no guard is needed.
    connect(csv, &QAbstractButton::clicked, &log, &VEZIzarevQueryLog::exportCSV);
    connect(json, &QAbstractButton::clicked, &log, &VEZIzarevQueryLog::exportJSON);
    connect(clear_, &QAbstractButton::clicked, &log, &VEZIzarevQueryLog::clear);
    header->addWidget(csv);
    header->addWidget(json);
    header->addWidget(clear_);
    column->addLayout(header);

    body_ = new QStackedWidget(this);
    model_ = new ZembDNSQueryStreamModel(log, this);
    delegate_ = new ZembDNSQueryRowDelegate([vm] { return vm ? vm->language() : ZembLanguage::current(); }, accent, this);
    list_ = new ZembDNSQueryListView(body_);
    list_->setModel(model_);
    // The rows read as a log, left to right in every language: times, names, addresses.
    ZembQtLayoutDirection::keepLeftToRight(*list_);
    list_->setItemDelegate(delegate_);
    // The view measures one row and takes its size for the others, which keeps a long log cheap to
    // lay out. It holds only as long as the delegate gives rows the same height.
    list_->setUniformItemSizes(true);
    list_->setResizeMode(QListView::Adjust);  // rows follow the window's width
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setMinimumHeight(240);
    // A callback and not a stored answer, so the delegate can ask again after the rules change.
    // With the view model gone, a name counts as not blocked.
    delegate_->setBlocksNow([vm](const std::string& name) { return vm && vm->blocksNow(name); });
    // Two filters are needed: a scroll area's mouse enter and leave events go to its viewport,
    // while keyboard focus belongs to the list itself.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    connect(list_, &ZembDNSQueryListView::rowKeyPressed, this, &ZembDNSLiveQueryStreamCard::act);
    // Must follow setModel(), which gives the view a new selection model. The entry's id is
    // remembered rather than its row, because the row number can mean another entry after a
    // refresh; keepCurrentEntry() uses the id to find it again. Without a valid current row the id
    // becomes empty.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        currentId_ = current.isValid() && current.row() < model_->rowCount() ? model_->entry(current.row()).id
                                                                            : std::string();
    });
    connect(newRows_, &QAbstractButton::clicked, model_, &ZembDNSQueryStreamModel::showWaiting);
    // The button's text contains the count, so the texts are rebuilt along with its visibility; at
    // zero the button disappears.
    connect(model_, &ZembDNSQueryStreamModel::waitingCountChanged, this, [this](int count) {
        newRows_->setVisible(count > 0);
        retranslate();
    });
    // Serves mouse and keyboard alike, since act() emits this same signal for a key. The type
    // matters only for inspecting; blocking and allowing go by name alone.
    connect(delegate_, &ZembDNSQueryRowDelegate::buttonClicked, this,
            [this](ZembDNSQueryRowDelegate::Button button, const QString& domain, const QString& type) {
                if (!viewModel_)
                    return;
                const std::string name = domain.toStdString();
                switch (button) {
                    case ZembDNSQueryRowDelegate::Button::inspect:
                        viewModel_->resolverTools().inspectDomainInLookup(name, type.toStdString());
                        break;
                    case ZembDNSQueryRowDelegate::Button::block:
                        viewModel_->quickBlockDomain(name);
                        break;
                    case ZembDNSQueryRowDelegate::Button::allow:
                        viewModel_->quickAllowDomain(name);
                        break;
                }
            });
    // The list has to be added first: updateBody() selects the pages by number, 0 for the list and
    // 1 for the empty hint.
    body_->addWidget(list_);

    auto* empty = new QWidget(body_);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(0, 28, 0, 28);
    emptyColumn->setSpacing(10);
    emptyHint_ = plainLabel(empty);
    emptyHint_->setWordWrap(true);
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setMaximumWidth(640);
    emptyHint_->setMinimumWidth(520);  // a centred wrapped label would otherwise take its narrowest width
    emptyHint_->setStyleSheet(QStringLiteral("color: %1;").arg(ZembGlassTokens::textSecondary().name(QColor::HexArgb)));
    emptyColumn->addWidget(emptyHint_, 0, Qt::AlignHCenter);
    auto* digRow = new QHBoxLayout;
    digRow->setSpacing(8);
    digCommand_ = plainLabel(empty);
    digCommand_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    digCommand_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    digCommand_->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name()));
    auto* copy = new ZembGlassButton(QString(), false, empty);
    copy->setObjectName(QStringLiteral("copyExampleDigButton"));
    copy->setSymbol("doc.on.doc");
    connect(copy, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->copyDigCommand(exampleDomain);
    });
    digRow->addStretch(1);
    digRow->addWidget(digCommand_);
    digRow->addWidget(copy);
    digRow->addStretch(1);
    emptyColumn->addLayout(digRow);
    body_->addWidget(empty);
    column->addWidget(body_, 1);

    connect(model_, &ZembDNSQueryStreamModel::refreshed, this, &ZembDNSLiveQueryStreamCard::updateBody);
    connect(model_, &ZembDNSQueryStreamModel::refreshed, this, &ZembDNSLiveQueryStreamCard::keepCurrentEntry);
    // A name blocked or allowed since its row came changes the row's button.
    connect(&viewModel, &VEZIzarevViewModel::configChanged, model_, &ZembDNSQueryStreamModel::repaintAll);
    connect(&viewModel, &VEZIzarevViewModel::ruleCountChanged, model_, &ZembDNSQueryStreamModel::repaintAll);
    // Brings the header in line when the search or filter was changed somewhere other than in this
    // card.
    connect(&log, &VEZIzarevQueryLog::queryFilterChanged, this, [this, queryLog] {
        if (!queryLog)
            return;
        const QString text = QString::fromStdString(queryLog->searchText());
        // While the user types, the field already has this text. Setting it again would move the
        // cursor to the end in the middle of an edit, so it is skipped when equal.
        if (search_->text() != text)
            search_->setText(text);
        picker_->setSelectedIndex(static_cast<int>(queryLog->filterMode()));
    });
    // The rows stay; their texts are drawn in the new language.
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, model_, &ZembDNSQueryStreamModel::repaintAll);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &ZembDNSLiveQueryStreamCard::retranslate);
    connect(&viewModel, &VEZIzarevViewModel::proxyStatusChanged, this, &ZembDNSLiveQueryStreamCard::retranslate);
    retranslate();
    updateBody();
}

// Only observes: it returns false on every path, so the list and its viewport still handle their
// events. Hiding counts as leaving, so pointerOverRows_ does not stay set for rows that are no
// longer on screen. The flag is changed before updateHold() reads it.
bool ZembDNSLiveQueryStreamCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::Enter)
            pointerOverRows_ = true;
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
            pointerOverRows_ = false;
        else
            return false;
        updateHold();
    } else if (watched == list_) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut || event->type() == QEvent::Hide)
            updateHold();
    }
    return false;
}

// Works the hold out afresh from pointer, focus and visibility instead of counting reasons, so
// repeated calls do no harm. For example, when the pointer leaves while the list still has the
// focus, the hold stays. A hidden list gives no hold, whatever the other two say.
void ZembDNSLiveQueryStreamCard::updateHold() {
    // Held while a click or a key could land on a row: a row must not move under either.
    model_->setHeld((pointerOverRows_ || list_->hasFocus()) && list_->isVisible());
}

// Runs after each refresh to keep the keyboard's row on the same entry. If the current row was 2
// with id "q7" and "q7" is now at row 5, the search moves the current index to 5. When no row has
// that id any more, the index is left where it is.
void ZembDNSLiveQueryStreamCard::keepCurrentEntry() {
    const QModelIndex current = list_->currentIndex();
    if (currentId_.empty() || !current.isValid())
        return;
    // The usual case, where the entry did not move, ends here without searching the rows. The row
    // count is checked first because the index may lie beyond a list that has become shorter.
    if (current.row() < model_->rowCount() && model_->entry(current.row()).id == currentId_)
        return;
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (model_->entry(row).id == currentId_) {
            list_->setCurrentIndex(model_->index(row));
            return;
        }
    }
}

// Turns a key on a row into the signal the row's button would send, so both take one path. A row
// outside the model, or a view model that is gone, makes the key do nothing. Inspect works on each
// row, whatever its verdict button.
void ZembDNSLiveQueryStreamCard::act(ZembDNSQueryListView::RowKey key, int row) {
    if (!viewModel_ || row < 0 || row >= model_->rowCount())
        return;
    const DNSQueryLogEntry& entry = model_->entry(row);
    const std::optional<ZembDNSQueryRowDelegate::Button> offered = delegate_->verdictFor(entry);
    // Both texts are converted before the signal goes out, so what the handler does to the rows
    // cannot change them.
    const QString domain = QString::fromStdString(entry.domain);
    const QString type = QString::fromStdString(entry.recordType);
    // A key does what the row's button offers, nothing else: B on a row that offers Allow
    // (its name is blocked now) would change nothing.
    switch (key) {
        case ZembDNSQueryListView::RowKey::inspect:
            emit delegate_->buttonClicked(ZembDNSQueryRowDelegate::Button::inspect, domain, type);
            break;
        case ZembDNSQueryListView::RowKey::block:
            if (offered == ZembDNSQueryRowDelegate::Button::block)
                emit delegate_->buttonClicked(*offered, domain, type);
            break;
        case ZembDNSQueryListView::RowKey::allow:
            if (offered == ZembDNSQueryRowDelegate::Button::allow)
                emit delegate_->buttonClicked(*offered, domain, type);
            break;
    }
}

// Compares with the list itself and not with a page number, so the answer does not depend on the
// order of the pages.
bool ZembDNSLiveQueryStreamCard::showsEmptyState() const {
    return body_->currentWidget() != list_;
}

// Goes by the model's rows, not by the log's entries: 0 rows select page 1, 12 rows select page 0.
void ZembDNSLiveQueryStreamCard::updateBody() {
    body_->setCurrentIndex(model_->rowCount() == 0 ? 1 : 0);
}

// Safe to repeat at any time, as it only sets texts from the current state. Once the view model is
// gone the last texts simply stay.
void ZembDNSLiveQueryStreamCard::retranslate() {
    if (!viewModel_)
        return;
    const ZembLanguage language = viewModel_->language();
    title_->setText(ZembDNSStudioText::text(language, "Live DNS Query Stream", "Canlı DNS Sorgu Akışı"));
    search_->setPlaceholderText(
        ZembDNSStudioText::text(language, "Filter domain, record, rule...", "Alan adı, kayıt, kural ara..."));
    // Built in the order of allCases, the same order the picker was created with, so each title
    // lands on its own mode.
    QStringList titles;
    for (QueryLogFilterMode mode : QueryLogFilterMode::allCases)
        titles << ZembDNSStudioText::filterLabel(mode, language);
    picker_->setTitles(titles);
    clear_->setToolTip(ZembDNSStudioText::text(language, "Clear stream", "Akışı temizle"));
    // "500+ new" only when more came at once than the log keeps.
    const int waiting = model_->waitingCount();
    const std::string count =
        ZembNumberText::count(language, waiting) + (model_->waitingIsLowerBound() ? "+" : "");
    // The number chooses the plural form, while the prepared count string fills {0}; 3 waiting
    // rows read "3 new" in English and "3 yeni" in Turkish.
    newRows_->setText(QString::fromStdString(
        zembPlural(static_cast<double>(waiting), "{0} new", "{0} new", "{0} yeni", {count}, language)));
    newRows_->setToolTip(ZembDNSStudioText::text(language, "Show the new queries", "Yeni sorguları göster"));
    // Read anew on each call, so the hint and the example command name the same port after a
    // change of proxy status.
    const std::uint16_t port = viewModel_->proxyStatus().listeningPort;
    setZembDNSLabelText(emptyHint_, ZembDNSStudioText::emptyStreamHint(port, language));
    digCommand_->setText(
        QString::fromStdString(NetworkProfileService::generateDigVerificationCommand(port, exampleDomain)));
}
