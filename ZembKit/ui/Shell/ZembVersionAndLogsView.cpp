/*
 * Builds and refreshes a page with an application's version, its release history and its runtime
 * log, framed as a closable sheet or placed in a host page. Data goes one way: showing the page,
 * filtering, refreshing, copying or clearing updates the view state object, whose signals make the
 * show methods rebuild the matching list or button text. A language change throws the cards away
 * and refills new ones from that same state. The cards must exist before the lists are filled,
 * because the list and button pointers are set while the cards are built.
 */
#include "ZembKit/ui/Shell/ZembVersionAndLogsView.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ZembKit/core/Identity/ZembAppIdentity.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Versioning/ZembReleaseLogReader.hpp"
#include "ZembKit/ui/Emblem/ZembBrandMark.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackButton.hpp"
#include "ZembKit/ui/Shell/ZembPlainButtonText.hpp"
#include "ZembKit/ui/Shell/ZembLogFolderRevealer.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/Shell/ZembVersionLogRows.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembQColor.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembVersionBadge.hpp"

namespace {

// Empties the layout from the front: takeAt hands over the item and returns null once nothing is
// left, which ends the loop. The widget goes before its item, since the item is what leads to it.
// Widgets are deleted at once, so no pointer to an old row may be used afterwards. An item without
// a widget gives null, which delete accepts.
void clearLayout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Fills a list while it is hidden: a widget shown inside a visible window lays out every
// layout above it at once, so rows added to a shown list would lay the page out once per row.
class HiddenWhileFilled {
public:
    // The list is borrowed, not owned, and must outlive this object. Showing it again in the
    // destructor covers the early return for an empty list as well as the normal end of a fill.
    explicit HiddenWhileFilled(QWidget* list) : list_(list) { list_->hide(); }
    ~HiddenWhileFilled() { list_->show(); }
    // A copy would show the list when it went out of scope, possibly while the other object was
    // still having it filled.
    HiddenWhileFilled(const HiddenWhileFilled&) = delete;
    HiddenWhileFilled& operator=(const HiddenWhileFilled&) = delete;

private:
    QWidget* list_;
};

// A title and a value side by side on a small surface2 plate.
class InfoChip : public QWidget {
public:
    // The fixed size policy keeps the surrounding row from stretching the chip, so the plate stays
    // as wide as its two labels, the gap and the margins.
    InfoChip(const QString& title, const QString& value, QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        const qreal points = ZembTextStyle::metrics(ZembTextStyle::caption2).points;
        auto* titleLabel = zembPlainLabel(title + ":", ZembTextStyle::font(ZembTextStyle::caption2),
                                          ZembGlassTokens::textMuted(), this);
        titleLabel->setObjectName("zembChipTitle");
        auto* valueLabel =
            zembPlainLabel(value, zembMonospacedFont(points, QFont::Bold), ZembGlassTokens::textPrimary(), this);
        valueLabel->setObjectName("zembChipValue");
        row->addWidget(titleLabel);
        row->addWidget(valueLabel);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ZembGlassShape::roundedRect(QRectF(rect()), 6), ZembGlassTokens::surface2());
    }
};

// Hands back two things: the widget as the result and its layout through the reference. Passing a
// member such as releaseList_ therefore repoints it at the new list. The widget has no parent yet,
// so the caller must put it into something that takes it over.
QWidget* column(QVBoxLayout*& layout, int spacing) {
    auto* widget = new QWidget;
    widget->setAttribute(Qt::WA_TranslucentBackground);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

QWidget* card(QWidget* content, const char* name) {
    auto* glass = new ZembGlassCard(16, 14, content);
    glass->setObjectName(name);
    return glass;
}

}  // namespace

ZembVersionAndLogsView::ZembVersionAndLogsView(std::string appName, ZembAppVersion version,
                                               std::shared_ptr<ZembAppLogger> logger, ZembProductPalette palette,
                                               ZembLanguage language,
                                               std::vector<ZembReleaseLogRecord> fallbackReleases,
                                               std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      appName_(std::move(appName)),
      version_(std::move(version)),
      logger_(std::move(logger)),
      palette_(palette),
      language_(language),
      fallbackReleases_(std::move(fallbackReleases)),
      onClose_(std::move(onClose)),
      uiState_(new ZembVersionLogsViewState(this)) {
    setObjectName("zembVersionAndLogsView");
    // A sheet paints its own ground in paintEvent, so it is not marked translucent. Without a
    // close action the host's background stays visible behind the cards.
    setAttribute(Qt::WA_TranslucentBackground, !isSheet());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The scroll area has to exist before buildContent runs, which looks at scroll_ to decide
    // where the new body goes.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, which lets the wrapped texts use the room there is.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);
    buildContent();
    if (isSheet()) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        // The shortcut works while focus is in this view or a child of it, so Escape is not taken
        // from other widgets of the same window.
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, [this] { onClose_(); });
    }

    connect(uiState_, &ZembVersionLogsViewState::releasesChanged, this, &ZembVersionAndLogsView::showReleases);
    connect(uiState_, &ZembVersionLogsViewState::entriesChanged, this, &ZembVersionAndLogsView::showEntries);
    connect(uiState_, &ZembVersionLogsViewState::copiedToastChanged, this, &ZembVersionAndLogsView::showCopyText);
    // Both lists start with their empty texts; records and entries are first read when the view is
    // shown.
    showReleases();
    showEntries();
}

// Makes a new body with its cards and swaps it for the old one, at construction and after a
// language change. The lists come out empty and the copy button with its first label, so a caller
// that already has state must run the show methods afterwards.
void ZembVersionAndLogsView::buildContent() {
    ZembQtLayoutDirection::apply(*this, language_);
    // These point at buttons of the old body, which is deleted below; makeLogCard fills the vector
    // again.
    levelButtons_.clear();
    QVBoxLayout* content = nullptr;
    QWidget* body = column(content, 16);
    content->setContentsMargins(18, 18, 18, 18);
    if (isSheet())
        content->addWidget(makeHeader());
    content->addWidget(makeVersionCard());
    content->addWidget(makeReleaseCard());
    content->addWidget(makeLogCard());
    content->addStretch(1);
    if (scroll_) {
        scroll_->setWidget(body);  // the previous content goes with it
        body->setAutoFillBackground(false);  // the scroll area turns it on; the ground shows through
    } else {
        content->setContentsMargins(0, 0, 0, 0);
        // replaceWidget makes the new body a child of this view in the old one's place and returns
        // the old layout item, which the caller has to delete. It does not delete the old widget,
        // hence the next line.
        delete layout()->replaceWidget(body_, body);
        delete body_;
    }
    body_ = body;
}

// Moves the existing body out of the scroll area into this view's own layout, with its rows,
// filter and copy state intact. A second call finds no scroll area and returns.
void ZembVersionAndLogsView::embedInScrollingPage() {
    if (!scroll_)
        return;
    // takeWidget hands over ownership, so deleting the scroll area below leaves the body alive.
    QWidget* body = scroll_->takeWidget();
    body->layout()->setContentsMargins(0, 0, 0, 0);
    delete layout()->replaceWidget(scroll_, body);  // the scroll area's layout item is ours
    delete scroll_;
    // From here on buildContent takes its embedded branch.
    scroll_ = nullptr;
    // Losing its parent in takeWidget hid the body, so it has to be shown explicitly.
    body->show();
}

void ZembVersionAndLogsView::setLanguage(ZembLanguage language) {
    if (language == language_)
        return;
    language_ = language;
    // The texts are built with the cards; the shown state lives in uiState and stays.
    buildContent();
    // Refills the new widgets from the state, without reading the logger or the release records
    // again.
    showReleases();
    showEntries();
    showCopyText();
}

// The text is fixed for the language_ of the moment, so a later language change needs the widget
// rebuilt or its text set again.
QString ZembVersionAndLogsView::text(std::string_view en, std::string_view tr) const {
    return QString::fromStdString(zembText(en, tr, std::nullopt, language_));
}

// Built for a sheet alone, so onClose_ holds a callable when the close button runs it; calling an
// empty std::function would throw.
QWidget* ZembVersionAndLogsView::makeHeader() {
    auto* header = new QWidget;
    header->setObjectName("zembVersionLogsHeader");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // An application name that resolves to no identity still gets a mark, the one for the current
    // application.
    const std::optional<ZembAppIdentity> product = ZembAppIdentity::resolve(appName_);
    row->addWidget(new ZembBrandMark(24, product ? ZembBrandMarkStyle::app(*product) : ZembBrandMarkStyle::currentApp()));
    // The application's name, then the view's title.
    const std::string heading =
        zembJoined({appName_, zembText("Version & Logs", "Sürüm & Loglar", std::nullopt, language_)}, " \u00B7 ",
                   language_);
    auto* title = zembPlainLabel(QString::fromStdString(heading), ZembTextStyle::systemFont(16, QFont::Bold),
                                 Qt::white, header);
    title->setObjectName("zembVersionLogsTitle");
    row->addWidget(title);
    row->addStretch(1);
    auto* close = new ZembSymbolButton("xmark.circle.fill", 18, ZembGlassTokens::textSecondary(), header);
    close->setObjectName("zembSheetCloseButton");
    connect(close, &QAbstractButton::clicked, this, [this] { onClose_(); });
    row->addWidget(close);
    return header;
}

// The badge, the chips and the log file name are read once, while the card is built; reloadAll
// does not refresh them.
QWidget* ZembVersionAndLogsView::makeVersionCard() {
    const QColor accent = zembQColor(palette_.accentColor());
    QVBoxLayout* layout = nullptr;
    QWidget* content = column(layout, 10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* title = new ZembSymbolLabel("tag.fill", text("Version & Release Info", "Sürüm Bilgileri"),
                                      ZembTextStyle::font(ZembTextStyle::headline), accent, content);
    title->setObjectName("zembVersionCardTitle");
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    titleRow->addWidget(new ZembVersionBadge(version_, true, content));
    layout->addLayout(titleRow);

    auto* about = zembPlainLabel(
        text("Application version details, full release changelog from initial release to latest, and runtime logs.",
             "Uygulama sürüm bilgileri, ilk sürümden son sürüme kadar tüm değişiklik geçmişi ve çalışma logları."),
        ZembTextStyle::font(ZembTextStyle::caption), ZembGlassTokens::textSecondary(), content);
    about->setWordWrap(true);
    layout->addWidget(about);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(12);
    chips->addWidget(new InfoChip(text("Version", "Sürüm"), QString::fromStdString(version_.tag()), content));
    // "Build" in English and Turkish alike; the catalog languages say it in their own words.
    chips->addWidget(
        new InfoChip(text("Build", "Build"), "#" + QString::fromStdString(version_.buildNumber), content));
    chips->addStretch(1);
    auto* feedback = new ZembFeedbackButton(appName_, version_, ZembFeedbackKind::feature, language_,
                                            ZembFeedbackButtonStyle::labeledPill, std::nullopt, content);
    feedback->setObjectName("zembVersionFeedbackButton");
    chips->addWidget(feedback);
    // Shows the file name alone, not its path. The logger is used without a null check, here and
    // in the log methods, so whoever constructs the view must pass a real one.
    auto* file = zembPlainLabel(QString::fromStdString(logger_->currentLogFileURL().filename().string()),
                                zembMonospacedFont(ZembTextStyle::metrics(ZembTextStyle::caption2).points),
                                ZembGlassTokens::textMuted(), content);
    file->setObjectName("zembLogFileName");
    chips->addWidget(file);
    layout->addLayout(chips);
    return card(content, "zembVersionSummaryCard");
}

QWidget* ZembVersionAndLogsView::makeReleaseCard() {
    QVBoxLayout* layout = nullptr;
    QWidget* content = column(layout, 12);
    auto* title = new ZembSymbolLabel("clock.arrow.circlepath",
                                      text("Release History (CHANGELOG)", "Sürüm Geçmişi (Değişiklik Logu)"),
                                      ZembTextStyle::font(ZembTextStyle::headline), ZembGlassTokens::textPrimary(),
                                      content);
    title->setObjectName("zembReleaseCardTitle");
    layout->addWidget(title);
    // releaseList_ now points at the layout inside this list widget; showReleases gets back to the
    // widget through parentWidget().
    QWidget* list = column(releaseList_, 12);
    list->setParent(content);
    layout->addWidget(list);
    return card(content, "zembReleaseHistoryCard");
}

// The button has no parent yet and is adopted when its toolbar joins the card's layout. An empty
// label is allowed, as for the refresh button, which explains itself by symbol and tooltip.
ZembGlassButton* ZembVersionAndLogsView::makeButton(const QString& label, const char* symbol, const char* name) {
    auto* button = new ZembGlassButton(QString(), false);
    zembSetPlainButtonText(button, label);
    button->setSymbol(symbol);
    button->setFont(ZembTextStyle::font(ZembTextStyle::caption));
    button->setObjectName(name);
    return button;
}

QWidget* ZembVersionAndLogsView::makeLogCard() {
    QVBoxLayout* layout = nullptr;
    QWidget* content = column(layout, 12);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    auto* title = new ZembSymbolLabel("doc.text.magnifyingglass",
                                      text("Rotating Runtime Logs", "Uygulama Çalışma Logları"),
                                      ZembTextStyle::font(ZembTextStyle::headline), ZembGlassTokens::textPrimary(),
                                      content);
    title->setObjectName("zembLogCardTitle");
    toolbar->addWidget(title);
    toolbar->addStretch(1);

    auto* picker = new QWidget(content);
    picker->setObjectName("zembLevelPicker");
    picker->setFixedWidth(230);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(2);
    // The order matters: selectMinLevel matches buttons to ZembLogLevel::allCases() by index, so
    // this list must hold the same levels in the same order.
    const std::pair<ZembLogLevel, QString> choices[] = {
        {ZembLogLevel::debug, text("All", "Tümü")},
        {ZembLogLevel::info, "INFO+"},
        {ZembLogLevel::warn, "WARN+"},
        {ZembLogLevel::error, "ERROR"},
    };
    for (const auto& [level, label] : choices) {
        // The active segment comes from the state, so a card rebuilt for another language still
        // shows the filter in force.
        auto* segment = new ZembGlassButton(QString(), level == uiState_->selectedMinLevel, picker);
        zembSetPlainButtonText(segment, label);
        segment->setFont(ZembTextStyle::font(ZembTextStyle::caption));
        segment->setObjectName(QStringLiteral("zembLevel-") + QString::fromUtf8(level.rawValue()));
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The level is copied into the handler, since choices is a local array that is gone by the
        // time a click arrives.
        connect(segment, &QAbstractButton::clicked, this, [this, level = level] { selectMinLevel(level); });
        segments->addWidget(segment);
        levelButtons_.push_back(segment);
    }
    toolbar->addWidget(picker);

    auto* refresh = makeButton(QString(), "arrow.clockwise", "zembRefreshButton");
    refresh->setToolTip(text("Refresh logs", "Logları yenile"));
    connect(refresh, &QAbstractButton::clicked, this, &ZembVersionAndLogsView::reloadEntries);
    copyButton_ = makeButton(text("Copy", "Kopyala"), "doc.on.doc", "zembCopyButton");
    connect(copyButton_, &QAbstractButton::clicked, this, &ZembVersionAndLogsView::copyLog);
    auto* folder = makeButton(text("Folder", "Klasör"), "folder", "zembFolderButton");
    connect(folder, &QAbstractButton::clicked, this, &ZembVersionAndLogsView::revealLogFolder);
    auto* clear = makeButton(text("Clear", "Temizle"), "trash", "zembClearButton");
    connect(clear, &QAbstractButton::clicked, this, &ZembVersionAndLogsView::clearLog);
    for (QWidget* button : {static_cast<QWidget*>(refresh), static_cast<QWidget*>(copyButton_),
                            static_cast<QWidget*>(folder), static_cast<QWidget*>(clear)})
        toolbar->addWidget(button);
    layout->addLayout(toolbar);

    QWidget* list = column(entryList_, 4);
    list->setParent(content);
    layout->addWidget(list);
    return card(content, "zembRuntimeLogsCard");
}

// Takes effect at the next reloadAll. The member is an optional within an optional: never set
// means the reader's default place, while a call with nullopt counts as set and passes that
// nullopt on to the reader.
void ZembVersionAndLogsView::setReleaseResourceDirectory(std::optional<std::filesystem::path> directory) {
    releaseDirectory_ = std::move(directory);
}

// Reads the release records, then the log. An empty result is replaced by a copy of
// fallbackReleases_, which stays whole for the next reload; if that is empty too, the list shows
// its empty text.
void ZembVersionAndLogsView::reloadAll() {
    std::vector<ZembReleaseLogRecord> records =
        releaseDirectory_ ? ZembReleaseLogReader::loadBundled(appName_, *releaseDirectory_)
                          : ZembReleaseLogReader::loadBundled(appName_);
    uiState_->releases = records.empty() ? fallbackReleases_ : std::move(records);
    // The state must be complete before this line, because showReleases runs inside the emit.
    emit uiState_->releasesChanged();
    reloadEntries();
}

// Replaces the entries with a fresh read under the current filter, asking for at most 120. Entries
// logged later do not appear until the next call.
void ZembVersionAndLogsView::reloadEntries() {
    uiState_->entries = logger_->recentEntries(entryLimit, uiState_->selectedMinLevel);
    emit uiState_->entriesChanged();
}

// The level is stored first, because reloadEntries filters by it. With allCases() running debug,
// info, warn, error, picking warn turns segment 2 on and segments 0, 1 and 3 off.
void ZembVersionAndLogsView::selectMinLevel(ZembLogLevel level) {
    uiState_->selectedMinLevel = level;
    for (std::size_t i = 0; i < levelButtons_.size(); ++i)
        levelButtons_[i]->setActive(ZembLogLevel::allCases()[i] == level);
    reloadEntries();
}

// Exports straight from the logger, not from the shown list: the limit is 250 against the list's
// 120, and entries logged since the last refresh can be included. The level filter is the same.
void ZembVersionAndLogsView::copyLog() {
    const std::string plain = logger_->exportPlainText(copyLimit, uiState_->selectedMinLevel);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(plain));
    // Nothing here sets this back, so the button keeps its changed text, through a language change
    // too.
    uiState_->copiedToast = true;
    emit uiState_->copiedToastChanged();
}

// Reads again after clearing, so the list shows what the logger holds now. The chosen level stays.
void ZembVersionAndLogsView::clearLog() {
    logger_->clear();
    reloadEntries();
}

void ZembVersionAndLogsView::revealLogFolder() { ZembLogFolderRevealer::reveal(*logger_, this); }

// Rebuilds the whole list from the state. The hiding object is made before the old rows go, so
// removal and refill both happen out of sight.
void ZembVersionAndLogsView::showReleases() {
    QWidget* list = releaseList_->parentWidget();
    const HiddenWhileFilled filling(list);
    clearLayout(releaseList_);
    if (uiState_->releases.empty()) {
        auto* empty = zembPlainLabel(text("No release log records found for this build.",
                                          "Bu derleme için sürüm geçmişi kaydı bulunamadı."),
                                     ZembTextStyle::font(ZembTextStyle::caption), ZembGlassTokens::textSecondary(), list);
        empty->setObjectName("zembReleaseEmptyText");
        releaseList_->addWidget(empty);
        return;
    }
    const QColor accent = zembQColor(palette_.accentColor());
    // A row takes its language when constructed, which is why setLanguage runs this method again.
    for (const ZembReleaseLogRecord& record : uiState_->releases)
        releaseList_->addWidget(new ZembReleaseRow(record, language_, accent, list));
}

// Works like showReleases, but the rows get no language: only the empty text is translated.
void ZembVersionAndLogsView::showEntries() {
    QWidget* list = entryList_->parentWidget();
    const HiddenWhileFilled filling(list);
    clearLayout(entryList_);
    if (uiState_->entries.empty()) {
        auto* empty = zembPlainLabel(
            text("No runtime log entries match the filter yet.", "Filtreye uyan çalışma logu henüz yok."),
            ZembTextStyle::font(ZembTextStyle::caption), ZembGlassTokens::textSecondary(), list);
        empty->setObjectName("zembLogEmptyText");
        empty->setContentsMargins(0, 8, 0, 8);
        entryList_->addWidget(empty);
        return;
    }
    const QColor accent = zembQColor(palette_.accentColor());
    for (const ZembLogEntry& entry : uiState_->entries)
        entryList_->addWidget(new ZembLogRow(entry, accent, list));
}

// setLanguage needs this too, as a rebuilt button starts with the Copy text even after a copy was
// made.
void ZembVersionAndLogsView::showCopyText() {
    zembSetPlainButtonText(copyButton_, uiState_->copiedToast ? text("Copied", "Kopyalandı") : text("Copy", "Kopyala"));
    // The two texts can differ in width, so the toolbar has to ask for the button's size again.
    copyButton_->updateGeometry();
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored, and leave the lists as they were. A show made by the program reloads both.
void ZembVersionAndLogsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        reloadAll();
}

// The ground lies under the scroll area, whose viewport and body do not fill their own
// backgrounds, so it shows between the cards.
void ZembVersionAndLogsView::paintEvent(QPaintEvent*) {
    if (!isSheet())
        return;
    QPainter painter(this);
    ZembGroundBackground::paint(painter, QRectF(rect()), palette_, layoutDirection());
}
