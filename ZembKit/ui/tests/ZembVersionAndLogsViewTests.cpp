/*
 * Tests the version and log viewer through what a user touches and sees: entries or release
 * records are written, buttons are found by object name and clicked, and labels, rows, tooltips
 * and the clipboard are read back. The fixture keeps a logger in a temporary home, and makeView
 * builds views on it. Entries written after a view is up are followed by a refresh or reload
 * before they are checked. Further tests open the view as a sheet from the version badge, then
 * close it, reopen it and switch its language. The last one stands in for the desktop to see where
 * the folder button leads.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDialog>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QUrl>
#include <fstream>

#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestSessionBus.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackButton.hpp"
#include "ZembKit/ui/Shell/ZembLogFolderRevealer.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/Shell/ZembVersionAndLogsView.hpp"
#include "ZembKit/ui/Shell/ZembVersionBadgeButton.hpp"
#include "ZembKit/ui/Shell/ZembVersionLogRows.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/tests/support/ZembQtWait.hpp"

namespace fs = std::filesystem;

namespace {

// Searches the whole tree below root, so a test needs only the object name and not the layout. No
// match gives an empty list, which is how tests check that a text is absent.
QStringList labelTexts(const QWidget* root, const QString& name) {
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>(name))
        texts << label->text();
    return texts;
}

// The rows still belong to the view. Reloading can replace them, so the tests fetch the list again
// after each reload instead of keeping old pointers.
std::vector<ZembLogRow*> logRows(const QWidget* view) {
    const QList<ZembLogRow*> rows = view->findChildren<ZembLogRow*>();
    return {rows.begin(), rows.end()};
}

// Builds a record for the fixture's application, with only the version, build and texts varying.
// The day is build % 9 + 1, which stays within 1 to 9 and so fits the single digit after the 0:
// build 12 gives 3 + 1, day 04.
ZembReleaseLogRecord release(std::string version, std::int64_t build, std::string summary,
                             std::vector<std::string> details = {}) {
    ZembReleaseLogRecord record;
    record.timestamp = "2026-12-0" + std::to_string(build % 9 + 1) + "T10:00:00+00:00";
    record.app = "ZembDNS";
    record.toVersion = std::move(version);
    record.toBuild = build;
    record.bumpKind = "minor";
    record.section = "Added";
    record.summary = std::move(summary);
    record.details = std::move(details);
    return record;
}

// Catches what the desktop would open, so no test starts a file manager.
class URLCatcher : public QObject {
    Q_OBJECT

public:
    // The handler is set for the whole process and found by the slot's name, so the string must
    // match the slot below. The destructor removes it again, or later file links would be sent to
    // an object that is gone.
    URLCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~URLCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// A file manager on the test bus that records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // The last call wins: both slots overwrite these fields, and an empty method means that no
    // call has arrived.
    QStringList shown;
    QString method;

public slots:
    // D-Bus finds the slot by its name and argument types, so the unused second string must stay
    // in the signature.
    void ShowItems(const QStringList& uris, const QString&) {
        method = "ShowItems";
        shown = uris;
    }
    void ShowFolders(const QStringList& uris, const QString&) {
        method = "ShowFolders";
        shown = uris;
    }
};

class ZembVersionAndLogsViewTest : public testing::Test {
protected:
    // The version is fixed at 2.3.1 and build 77, which appears in exported lines as [v2.3.1#77].
    // The logger takes its directory from home, so home has to exist before it.
    ZembVersionAndLogsViewTest()
        : logger(std::make_shared<ZembAppLogger>("ZembDNS", home.path() / "logs", 8 * 1024 * 1024, 5,
                                                 [] { return ZembAppVersion{"2.3.1", "77"}; })) {}

    // Entries "entry 0" … oldest first, the level cycling debug, info, warn, error.
    void writeEntries(int count) {
        // The level follows i % 4, so a count divisible by four gives equal shares: 300 entries
        // hold 75 of each level. Entry 299 is an error, because 299 % 4 = 3.
        for (int i = 0; i < count; ++i)
            logger->log(ZembLogLevel::allCases()[i % 4], "proxy", "entry " + std::to_string(i));
    }

    // Shows the view at a fixed size, since row heights depend on the width. Without an onClose
    // action the view counts as embedded and has no header row.
    std::unique_ptr<ZembVersionAndLogsView> makeView(ZembLanguage language = ZembLanguage::en,
                                                     std::vector<ZembReleaseLogRecord> fallback = {},
                                                     std::function<void()> onClose = {}) {
        auto view = std::make_unique<ZembVersionAndLogsView>("ZembDNS", ZembAppVersion{"2.3.1", "77"}, logger,
                                                             ZembProductPalette::deepCyan, language, std::move(fallback),
                                                             std::move(onClose));
        // Points at a directory that is never created, so the releases come from the fallback and
        // not from files of the running build. It is set before show, because the view loads its
        // content when shown.
        view->setReleaseResourceDirectory(home.path() / "no-resources");
        view->resize(900, 700);
        view->show();
        return view;
    }

    // Must stay above logger: members are built in this order and destroyed in reverse, so the
    // logger is released before the temporary home goes away.
    ZembTemporaryHome home;
    std::shared_ptr<ZembAppLogger> logger;
};

}  // namespace

// A symbol passes if its outline has both width and height and stays inside the symbol box, with
// one unit of tolerance on each side for curves that touch the edge.
TEST(ZembVersionAndLogsSymbols, EverySymbolTheViewerNamesIsDrawn) {
    for (const char* name : {"tag.fill", "clock.arrow.circlepath", "doc.text.magnifyingglass", "arrow.clockwise",
                             "doc.on.doc", "folder", "trash", "xmark.circle.fill"}) {
        const QRectF bounds = ZembSymbols::path(name).boundingRect();
        EXPECT_FALSE(bounds.isEmpty()) << name;
        EXPECT_TRUE(QRectF(0, 0, ZembSymbols::boxSize, ZembSymbols::boxSize).adjusted(-1, -1, 1, 1).contains(bounds))
            << name << " leaves its box";
    }
}

// Of 300 entries the newest 120 are listed, newest first: 299 down to 180.
TEST_F(ZembVersionAndLogsViewTest, ListsTheNewest120AndFiltersByLevel) {
    writeEntries(300);
    auto view = makeView();
    std::vector<ZembLogRow*> rows = logRows(view.get());
    ASSERT_EQ(rows.size(), 120u);
    EXPECT_EQ(rows.front()->messageText(), "entry 299");
    EXPECT_EQ(rows.back()->messageText(), "entry 180");
    EXPECT_EQ(rows.front()->categoryText(), "[proxy]");
    // The rows draw their texts: no label per row to lay out for every width.
    for (ZembLogRow* row : rows)
        ASSERT_TRUE(row->findChildren<QWidget*>().isEmpty());

    struct Row {
        const char* button;
        QStringList levels;
        std::size_t count;  // 300 entries hold 75 of each level
    };
    // The filter has to run before the cut to 120. The newest 120 entries hold only 30 errors, yet
    // the error level must list all 75. Warn and above would match 150 and info and above 225, so
    // both stop at 120.
    const Row rows_[] = {
        {"zembLevel-warn", {"WARN", "ERROR"}, 120},
        {"zembLevel-error", {"ERROR"}, 75},
        {"zembLevel-info", {"INFO", "WARN", "ERROR"}, 120},
        {"zembLevel-debug", {"DEBUG", "INFO", "WARN", "ERROR"}, 120},
    };
    for (const Row& row : rows_) {
        SCOPED_TRACE(row.button);
        auto* segment = view->findChild<ZembGlassButton*>(row.button);
        ASSERT_NE(segment, nullptr);
        segment->click();  // reloads at once, no refresh needed
        EXPECT_TRUE(segment->isActive());
        // Collected as a set, because the check is which levels appear at all; how many rows there
        // are is checked on its own below.
        QSet<QString> seen;
        for (ZembLogRow* logRow : logRows(view.get()))
            seen << logRow->levelText();
        EXPECT_EQ(seen, QSet<QString>(row.levels.begin(), row.levels.end()));
        EXPECT_EQ(logRows(view.get()).size(), row.count);
    }
}

TEST_F(ZembVersionAndLogsViewTest, RowsShowTheTimeOfDayTheLevelColourAndPlainText) {
    struct Row {
        const char* timestamp;
        const char* time;
    };
    // The part after the T is cut to eight characters, which drops the fraction and the zone. A
    // text without a T is itself cut to its first eight, and shorter or empty texts pass through
    // unchanged.
    const Row times[] = {
        {"2025-03-01T12:34:56.789Z", "12:34:56"},
        {"2025-03-01T12:34", "12:34"},
        {"20250301-123456", "20250301"},
        {"short", "short"},
        {"", ""},
    };
    for (const Row& row : times)
        EXPECT_EQ(ZembLogRow::timeText(row.timestamp), row.time) << row.timestamp;

    const std::pair<ZembLogLevel, QColor> colours[] = {
        {ZembLogLevel::debug, ZembGlassTokens::textMuted()},
        {ZembLogLevel::info, ZembGlassTokens::success()},
        {ZembLogLevel::warn, ZembGlassTokens::warning()},
        {ZembLogLevel::error, ZembGlassTokens::danger()},
    };
    for (const auto& [level, colour] : colours) {
        // A row also works by itself, without a view or a parent, so the colour of a level can be
        // checked without writing a log.
        ZembLogRow row({.timestamp = "2025-03-01T01:02:03.000Z", .level = level, .message = "m"}, Qt::cyan);
        EXPECT_EQ(row.levelColour(), colour) << level.label();
        EXPECT_EQ(row.timeText(), "01:02:03");
    }

    // A logged server or domain text is shown literally, never as markup.
    logger->log(ZembLogLevel::warn, "url", "<b>bold</b> <a href='x'>link</a>");
    auto view = makeView();
    ZembLogRow* row = logRows(view.get()).front();
    EXPECT_EQ(row->messageText(), "<b>bold</b> <a href='x'>link</a>");
    // The accessible name joins time, level, category and message, because a row that draws its
    // own texts has no labels for a screen reader to find.
    EXPECT_EQ(row->accessibleName(), row->timeText() + " WARN [url] <b>bold</b> <a href='x'>link</a>");
    // Pointed at, the message becomes a selectable plain-text label over the drawn one.
    EXPECT_EQ(row->messageLabel(), nullptr);
    // The label is created only when the pointer enters, which is why it was null just before. The
    // event is sent by hand, as a test cannot count on a real pointer over the row.
    QEnterEvent enter(QPointF(200, 5), QPointF(200, 5), row->mapToGlobal(QPointF(200, 5)));
    QApplication::sendEvent(row, &enter);
    ASSERT_NE(row->messageLabel(), nullptr);
    EXPECT_EQ(row->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->messageLabel()->text(), "<b>bold</b> <a href='x'>link</a>");
    EXPECT_TRUE(row->messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(row->messageLabel()->isVisible());
    EXPECT_TRUE(row->rect().contains(row->messageLabel()->geometry()));
    // The sum is 190: the label has to start there or further right.
    EXPECT_GE(row->messageLabel()->x(), 66 + 42 + 82);

    // A long message wraps: the row grows with it, and narrower means taller.
    std::string words;
    // Sixty words of nine characters each, with the space, make 540 characters, meant to need
    // several lines at a width of 400.
    for (int i = 0; i < 60; ++i)
        words += "resolver ";
    logger->log(ZembLogLevel::info, "proxy", words);
    // The view is told to read the log again; the new entry then comes first, and the short
    // message from before moves to index 1.
    view->reloadEntries();
    ZembLogRow* longRow = logRows(view.get()).front();
    EXPECT_GT(longRow->heightForWidth(400), longRow->heightForWidth(1200));
    EXPECT_GT(longRow->heightForWidth(400), logRows(view.get()).at(1)->heightForWidth(400));
    // heightForWidth is a calculation and can be asked at once, but the real height is only
    // settled after the layout has run, hence the flush.
    zembFlushEvents();
    EXPECT_GE(longRow->height(), longRow->heightForWidth(longRow->width()));
    // Its selectable label wraps the message within the row: nothing is cut.
    QEnterEvent enterLong(QPointF(200, 5), QPointF(200, 5), longRow->mapToGlobal(QPointF(200, 5)));
    QApplication::sendEvent(longRow, &enterLong);
    ASSERT_NE(longRow->messageLabel(), nullptr);
    // Compares the height the text needs at the label's width with the height it has; if it needed
    // more, the last lines would be cut off.
    EXPECT_LE(longRow->messageLabel()->heightForWidth(longRow->messageLabel()->width()),
              longRow->messageLabel()->height());
}

// Copying has its own limit, apart from the 120 rows on screen: the newest 250 of 300 entries,
// from entry 50 to entry 299, oldest first.
TEST_F(ZembVersionAndLogsViewTest, CopyPutsUpTo250LinesOldestFirstForTheChosenLevel) {
    writeEntries(300);
    auto view = makeView();
    auto* copy = view->findChild<ZembGlassButton*>("zembCopyButton");
    EXPECT_EQ(copy->text(), "Copy");
    copy->click();
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
    // Exactly 250 parts also proves that the text does not end in a line break, which would add an
    // empty part and make 251.
    ASSERT_EQ(lines.size(), 250);
    EXPECT_TRUE(lines.front().endsWith("[proxy] entry 50")) << lines.front().toStdString();
    EXPECT_TRUE(lines.back().endsWith("[proxy] entry 299"));
    EXPECT_TRUE(lines.back().contains("] [ERROR] [v2.3.1#77] [proxy] "));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), logger->exportPlainText(250, ZembLogLevel::debug));
    EXPECT_EQ(copy->text(), "Copied");

    // The copy follows the level chosen on screen. The 75 errors stay below the limit of 250, so
    // all of them are copied.
    view->findChild<ZembGlassButton*>("zembLevel-error")->click();
    copy->click();
    const QStringList errors = QGuiApplication::clipboard()->text().split('\n');
    EXPECT_EQ(errors.size(), 75);
    for (const QString& line : errors)
        ASSERT_TRUE(line.contains("] [ERROR] [")) << line.toStdString();
    EXPECT_EQ(copy->text(), "Copied") << "stays for the viewer's life";
}

// The view starts with neither releases nor log entries, and each empty list must say so in its
// own words.
TEST_F(ZembVersionAndLogsViewTest, EmptyListsSayWhyAndClearEmptiesTheLog) {
    auto view = makeView();
    EXPECT_EQ(labelTexts(view.get(), "zembReleaseEmptyText"), QStringList{"No release log records found for this build."});
    EXPECT_EQ(labelTexts(view.get(), "zembLogEmptyText"), QStringList{"No runtime log entries match the filter yet."});

    writeEntries(3);
    // The entries were written after the view was shown, so the list is refreshed before it is
    // counted.
    view->findChild<ZembGlassButton*>("zembRefreshButton")->click();
    EXPECT_EQ(logRows(view.get()).size(), 3u);
    EXPECT_TRUE(labelTexts(view.get(), "zembLogEmptyText").isEmpty());

    view->findChild<ZembGlassButton*>("zembClearButton")->click();
    // Clearing removes the current log file itself rather than leaving an empty one behind, and
    // the empty text comes back without a separate refresh.
    EXPECT_FALSE(fs::exists(logger->currentLogFileURL()));
    EXPECT_EQ(labelTexts(view.get(), "zembLogEmptyText").size(), 1);
    view->findChild<ZembGlassButton*>("zembClearButton")->click();  // an empty log clears again quietly
    EXPECT_TRUE(logRows(view.get()).empty());
    // The file is named after the application, in lower case: ZembDNS gives zembdns.log.
    EXPECT_EQ(labelTexts(view.get(), "zembLogFileName"), QStringList{"zembdns.log"});
}

TEST_F(ZembVersionAndLogsViewTest, ReleasesComeFromTheBundleElseTheFallbackInTheirOrder) {
    // The second record has an empty summary and no details, so that optional lines can be seen to
    // be left out: two versions are listed but only one summary.
    auto fallback = std::vector{release("1.2.0", 12, "Second", {"two a", "two b"}), release("1.1.0", 11, "")};
    auto view = makeView(ZembLanguage::en, fallback);
    QStringList versions = labelTexts(view.get(), "zembReleaseVersion");
    EXPECT_EQ(versions, (QStringList{"v1.2.0", "v1.1.0"}));
    EXPECT_EQ(labelTexts(view.get(), "zembReleaseBuild").first(), "Build 12 · minor/Added");
    EXPECT_EQ(labelTexts(view.get(), "zembReleaseSummary"), QStringList{"Second"}) << "an empty summary has no line";
    EXPECT_EQ(labelTexts(view.get(), "zembReleaseDetail"), (QStringList{"• two a", "• two b"}));

    // A bundled history wins; other applications' records are left out, names compared
    // without regard to case.
    fs::create_directories(home.path() / "bundle");
    // One JSON object per line. The fallback passed to the view is still there, so the last check
    // shows that the file takes precedence over it.
    std::ofstream file(home.path() / "bundle" / "release-log.jsonl");
    // Two spellings of the application's name must be accepted, while the record of ZembNotes must
    // not appear.
    for (auto [app, version] : {std::pair{"zembdns", "3.0.0"}, {"ZembNotes", "9.9.9"}, {"ZEMBDNS", "3.1.0"}}) {
        ZembReleaseLogRecord record = release(version, 30, "bundled");
        record.app = app;
        nlohmann::ordered_json json;
        to_json(json, record);
        file << json.dump() << "\n";
    }
    // Closed before the reload so that the buffered lines are on disk when the view reads them.
    file.close();
    view->setReleaseResourceDirectory(home.path() / "bundle");
    view->reloadAll();
    // Both records have build 30 and therefore the same timestamp, so neither can decide the
    // order; the one written later is listed first.
    EXPECT_EQ(labelTexts(view.get(), "zembReleaseVersion"), (QStringList{"v3.1.0", "v3.0.0"}));
}

TEST_F(ZembVersionAndLogsViewTest, TurkishTranslatesThePairsAndKeepsTheTechnicalLabels) {
    // Declared before the view, because the close action holds a reference to it and must not
    // outlive it.
    bool closed = false;
    auto view = makeView(ZembLanguage::tr, {release("1.0.0", 1, "Bir")}, [&] { closed = true; });
    EXPECT_EQ(labelTexts(view.get(), "zembVersionLogsTitle"), QStringList{"ZembDNS · Sürüm & Loglar"});
    EXPECT_EQ(view->findChild<ZembSymbolLabel*>("zembReleaseCardTitle")->text(), "Sürüm Geçmişi (Değişiklik Logu)");
    EXPECT_EQ(view->findChild<ZembSymbolLabel*>("zembVersionCardTitle")->text(), "Sürüm Bilgileri");
    EXPECT_EQ(view->findChild<ZembSymbolLabel*>("zembLogCardTitle")->text(), "Uygulama Çalışma Logları");
    // English and Turkish share the word Build; the level names such as INFO+ also stay
    // untranslated, and only the first segment changes.
    EXPECT_EQ(labelTexts(view.get(), "zembChipTitle"), (QStringList{"Sürüm:", "Build:"}));
    EXPECT_EQ(labelTexts(view.get(), "zembChipValue"), (QStringList{"v2.3.1", "#77"}));
    EXPECT_EQ(labelTexts(view.get(), "zembReleaseBuild"), QStringList{"Build 1 · minor/Added"});
    QStringList segments;
    for (const char* name : {"zembLevel-debug", "zembLevel-info", "zembLevel-warn", "zembLevel-error"})
        segments << view->findChild<ZembGlassButton*>(name)->text();
    EXPECT_EQ(segments, (QStringList{"Tümü", "INFO+", "WARN+", "ERROR"}));
    EXPECT_EQ(view->findChild<ZembGlassButton*>("zembCopyButton")->text(), "Kopyala");
    EXPECT_EQ(view->findChild<ZembGlassButton*>("zembFolderButton")->text(), "Klasör");
    EXPECT_EQ(view->findChild<ZembGlassButton*>("zembClearButton")->text(), "Temizle");
    EXPECT_EQ(view->findChild<ZembGlassButton*>("zembRefreshButton")->toolTip(), "Logları yenile");
    EXPECT_EQ(labelTexts(view.get(), "zembLogEmptyText"), QStringList{"Filtreye uyan çalışma logu henüz yok."});
    view->findChild<ZembGlassButton*>("zembCopyButton")->click();
    EXPECT_EQ(view->findChild<ZembGlassButton*>("zembCopyButton")->text(), "Kopyalandı");

    // The close button runs the action that was passed in; the view itself is still owned by the
    // test and is not deleted here.
    view->findChild<QAbstractButton*>("zembSheetCloseButton")->click();
    EXPECT_TRUE(closed);
    // Embedded (no close action): no header row.
    auto embedded = makeView(ZembLanguage::tr);
    EXPECT_EQ(embedded->findChild<QWidget*>("zembVersionLogsHeader"), nullptr);
    EXPECT_EQ(labelTexts(embedded.get(), "zembReleaseEmptyText"), QStringList{"Bu derleme için sürüm geçmişi kaydı bulunamadı."});
}

// A catalog language names the build in its own words, as it does the version; English and
// Turkish keep "Build".
TEST_F(ZembVersionAndLogsViewTest, CatalogLanguagesNameTheBuildChipInTheirOwnWords) {
    // The temporary view lives until the end of the full expression, and labelTexts returns copies
    // of the strings, so nothing refers to the view once it is gone.
    EXPECT_EQ(labelTexts(makeView(ZembLanguage::ar).get(), "zembChipTitle"),
              (QStringList{"الإصدار:", "البناء:"}));
    EXPECT_EQ(labelTexts(makeView(ZembLanguage::ja).get(), "zembChipTitle"),
              (QStringList{"バージョン:", "ビルド:"}));
    EXPECT_EQ(labelTexts(makeView(ZembLanguage::en).get(), "zembChipTitle"),
              (QStringList{"Version:", "Build:"}));
}

TEST_F(ZembVersionAndLogsViewTest, TheBadgeOpensAFreshModalSheetThatEscapeCloses) {
    EXPECT_EQ(ZembVersionBadgeButton::tooltipText({"2.3.1", "77"}, ZembLanguage::en),
              "Version v2.3.1 (77) — Click to view Release History & Logs");
    EXPECT_EQ(ZembVersionBadgeButton::tooltipText({"2.3.1", "77"}, ZembLanguage::tr),
              "Sürüm v2.3.1 (77) — Sürüm Geçmişi ve Logları görmek için tıklayın");

    writeEntries(8);
    // Declared before the badge, which is its child but lives on the stack: the badge is destroyed
    // first and leaves its parent, so the window does not delete it a second time.
    QWidget window;
    ZembVersionBadgeButton badge("ZembDNS", {"2.3.1", "77"}, logger, ZembProductPalette::deepCyan, ZembLanguage::en,
                                 false, true, &window);
    window.show();
    EXPECT_EQ(badge.badgeButton()->toolTip(), "Version v2.3.1 (77) — Click to view Release History & Logs")
        << "the tooltip carries the build even when the badge hides it";
    auto* feedback = badge.findChild<ZembFeedbackButton*>("zembBadgeFeedbackButton");
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(feedback->style(), ZembFeedbackButtonStyle::compactIcon);
    EXPECT_EQ(feedback->kind(), ZembFeedbackKind::feature);
    // The same badge with its last two flags reversed: without the feedback option there is no
    // feedback button at all, not merely a hidden one.
    ZembVersionBadgeButton bare("ZembDNS", {"2.3.1", "77"}, logger, ZembProductPalette::deepCyan, ZembLanguage::en,
                                true, false);
    EXPECT_EQ(bare.findChild<ZembFeedbackButton*>(), nullptr);

    badge.badgeButton()->click();
    ASSERT_TRUE(badge.sheetState().isPresented());
    ASSERT_NE(badge.sheet(), nullptr);
    EXPECT_TRUE(badge.sheet()->isModal());
    EXPECT_GE(badge.sheet()->minimumWidth(), 720);
    EXPECT_GE(badge.sheet()->minimumHeight(), 560);
    ZembVersionAndLogsView* view = badge.sheetView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isSheet());
    auto* pill = view->findChild<ZembFeedbackButton*>("zembVersionFeedbackButton");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->style(), ZembFeedbackButtonStyle::labeledPill);
    EXPECT_EQ(pill->language(), ZembLanguage::en);
    EXPECT_EQ(logRows(view).size(), 8u) << "loaded when shown";
    // Changes the level and the copy label on purpose, so that the reopened sheet can be seen to
    // have forgotten both.
    view->findChild<ZembGlassButton*>("zembLevel-error")->click();
    view->findChild<ZembGlassButton*>("zembCopyButton")->click();

    // Sent to the dialog itself, so the result does not depend on which widget has the keyboard
    // focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(badge.sheet(), &escape);
    EXPECT_FALSE(badge.sheetState().isPresented());
    // The state changes at once, but the dialog goes away later through the event loop. Waiting
    // for the null pointer makes sure the next opening is not mistaken for the old sheet.
    ASSERT_TRUE(zembWaitUntil([&] { return badge.sheet() == nullptr; }));

    // The next opening starts afresh: "All", a fresh list and "Copy".
    badge.badgeButton()->click();
    // Fetched again, because the earlier pointer belonged to the sheet that was closed.
    view = badge.sheetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->uiState().selectedMinLevel, ZembLogLevel::debug);
    EXPECT_EQ(view->findChild<ZembGlassButton*>("zembCopyButton")->text(), "Copy");
    view->findChild<QAbstractButton*>("zembSheetCloseButton")->click();
    EXPECT_FALSE(badge.sheetState().isPresented());
}

TEST_F(ZembVersionAndLogsViewTest, TheBadgeAndItsSheetFollowALanguageSwitch) {
    writeEntries(3);
    QWidget window;
    ZembVersionBadgeButton badge("ZembDNS", {"2.3.1", "77"}, logger, ZembProductPalette::deepCyan, ZembLanguage::en,
                                 false, true, &window);
    window.show();
    auto* chip = badge.findChild<ZembFeedbackButton*>("zembBadgeFeedbackButton");
    ASSERT_NE(chip, nullptr);

    // Switched while closed: the next sheet opens in the new language.
    badge.setLanguage(ZembLanguage::tr);
    // Compared with tooltipText for the same language, so this checks that the switch arrives; the
    // wording itself is checked in the test before.
    EXPECT_EQ(badge.badgeButton()->toolTip(), ZembVersionBadgeButton::tooltipText({"2.3.1", "77"}, ZembLanguage::tr));
    EXPECT_EQ(chip->button()->toolTip(), ZembFeedbackButton::tooltipText(ZembLanguage::tr));
    badge.badgeButton()->click();
    ASSERT_NE(badge.sheetView(), nullptr);
    EXPECT_EQ(labelTexts(badge.sheetView(), "zembVersionLogsTitle"), QStringList{"ZembDNS · Sürüm & Loglar"});

    // Switched while open: the sheet's texts follow; what it shows stays.
    badge.sheetView()->findChild<ZembGlassButton*>("zembLevel-error")->click();
    badge.sheetView()->findChild<ZembGlassButton*>("zembCopyButton")->click();
    badge.setLanguage(ZembLanguage::en);
    // Asked for again after the switch, since the sheet's content is rebuilt and the old view
    // pointer may no longer be valid.
    ZembVersionAndLogsView* view = badge.sheetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(labelTexts(view, "zembVersionLogsTitle"), QStringList{"ZembDNS · Version & Logs"});
    EXPECT_EQ(view->findChild<ZembSymbolLabel*>("zembLogCardTitle")->text(), "Rotating Runtime Logs");
    EXPECT_EQ(view->findChild<ZembGlassButton*>("zembCopyButton")->text(), "Copied");
    EXPECT_TRUE(view->findChild<ZembGlassButton*>("zembLevel-error")->isActive());
    EXPECT_EQ(view->findChild<ZembFeedbackButton*>("zembVersionFeedbackButton")->language(), ZembLanguage::en);
    EXPECT_EQ(badge.badgeButton()->toolTip(), "Version v2.3.1 (77) — Click to view Release History & Logs");
    EXPECT_EQ(chip->language(), ZembLanguage::en);

    // Escape still closes the rebuilt sheet, once.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(badge.sheet(), &escape);
    EXPECT_FALSE(badge.sheetState().isPresented());
}

TEST_F(ZembVersionAndLogsViewTest, FolderShowsTheFileInTheFileManagerElseOpensTheFolder) {
    // Created first and so destroyed last, after the view and the fake file manager that use it.
    // Where no bus can be started the test is skipped, as there would be nothing to answer or
    // refuse the call.
    ZembTestSessionBus bus;
    if (!bus.problem().empty())
        GTEST_SKIP() << bus.problem();
    URLCatcher desktop;
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(logger->logDirectoryURL().string()));

    // No file manager on the bus: the folder is opened instead.
    auto view = makeView();
    view->findChild<ZembGlassButton*>("zembFolderButton")->click();
    ASSERT_TRUE(zembWaitUntil([&] { return !desktop.opened.isEmpty(); }));
    EXPECT_EQ(desktop.opened, QList<QUrl>{folder});
    // No entry has been written yet, so this shows that the folder exists even before the first
    // log line.
    EXPECT_TRUE(fs::is_directory(logger->logDirectoryURL()));

    // A file manager answers: it is asked to select the current file, and nothing else opens.
    FakeFileManager fileManager;
    QDBusConnection connection = QDBusConnection::sessionBus();
    // Registered before the service name is claimed, so that a caller who finds the name also
    // finds the object behind it.
    ASSERT_TRUE(connection.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(connection.registerService(ZembLogFolderRevealer::fileManagerService));
    // Writes an entry so that there is a current log file to select.
    writeEntries(1);
    // Forgets the folder opened in the first half; otherwise the final check for an empty list
    // would fail on that old entry.
    desktop.opened.clear();
    view->revealLogFolder();
    ASSERT_TRUE(zembWaitUntil([&] { return !fileManager.method.isEmpty(); }));
    EXPECT_EQ(fileManager.method, "ShowItems");
    // The file manager expects URIs and not plain paths, so the expected value is built as a file
    // URL.
    EXPECT_EQ(fileManager.shown,
              QStringList{QUrl::fromLocalFile(QString::fromStdString(logger->currentLogFileURL().string())).toString()});
    // Gives a late fallback the chance to open the folder as well, before the test concludes that
    // it did not.
    zembFlushEvents();
    EXPECT_TRUE(desktop.opened.isEmpty());
    // Gives the name back while the object still exists, so that nobody finds the service after
    // the fake is gone.
    connection.unregisterService(ZembLogFolderRevealer::fileManagerService);
}

#include "ZembVersionAndLogsViewTests.moc"
