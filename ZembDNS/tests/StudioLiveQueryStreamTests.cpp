/*
 * Checks the live query stream card, from its label texts up to clicks on its rows. The
 * StudioStreamText tests call the text functions directly, mostly on hand-made log entries, and
 * need no view model. The StudioLiveQueryStream tests build a view model from a harness config,
 * hand query packets to its proxy server and read the outcome in the card's model, list and
 * delegate. Data reaches the rows in two delayed steps, first into the view model's log and
 * figures, then into the row model by a scheduled refresh, so a test calls query() and then
 * settle() before it reads rows.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>

#include "ZembDNS/Studio/ZembDNSLiveQueryStreamCard.hpp"
#include "ZembDNS/Studio/ZembDNSQueryRowDelegate.hpp"
#include "ZembDNS/Studio/ZembDNSQueryStreamModel.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/Widgets/ZembDNSPill.hpp"
#include "ZembDNS/Widgets/ZembDNSPillPicker.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

namespace {

// Passing {} for rule means no matched rule, and {} for answers an empty list. The response code
// is left unset; the negative-answer test fills it in afterwards.
DNSQueryLogEntry entry(DNSQueryAction action, std::optional<std::string> rule, std::vector<std::string> answers,
                       double latency = 1) {
    DNSQueryLogEntry e;
    e.id = "id";
    e.domain = "a<b>&c.example";
    e.recordType = "A";
    e.action = action;
    e.matchedRule = std::move(rule);
    e.answers = std::move(answers);
    e.latencyMs = latency;
    e.upstreamName = "Cloudflare";
    return e;
}

}  // namespace

// Filter labels and badges are separate texts, not one uppercased from the other: "Rewritten" goes
// with "REWRITE", and "Yönlenen" with "YÖNLENDİ". Turkish also needs the dotted capital İ, as in
// "ENGELLİ", which a plain uppercasing of i would not give.
TEST(StudioStreamText, LabelsBadgesAndLatencyInBothLanguages) {
    struct Case {
        QueryLogFilterMode mode;
        DNSQueryAction action;
        const char* filterEn;
        const char* filterTr;
        const char* badgeEn;
        const char* badgeTr;
    } cases[] = {
        {QueryLogFilterMode::blocked, DNSQueryAction::blocked, "Blocked", "Engelli", "BLOCKED", "ENGELLİ"},
        {QueryLogFilterMode::allowed, DNSQueryAction::allowed, "Allowed", "İzinli", "ALLOWED", "İZİNLİ"},
        {QueryLogFilterMode::cached, DNSQueryAction::cached, "Cached", "Önbellek", "CACHED", "ÖNBELLEK"},
        {QueryLogFilterMode::rewritten, DNSQueryAction::rewritten, "Rewritten", "Yönlenen", "REWRITE", "YÖNLENDİ"},
    };
    for (const Case& c : cases) {
        using namespace ZembDNSStudioText;
        EXPECT_EQ(filterLabel(c.mode, ZembLanguage::en), QString::fromUtf8(c.filterEn));
        EXPECT_EQ(filterLabel(c.mode, ZembLanguage::tr), QString::fromUtf8(c.filterTr));
        EXPECT_EQ(actionBadge(c.action, ZembLanguage::en), QString::fromUtf8(c.badgeEn));
        EXPECT_EQ(actionBadge(c.action, ZembLanguage::tr), QString::fromUtf8(c.badgeTr));
    }
    // A failed query has no filter mode in the table above, so its badge is checked alone.
    EXPECT_EQ(ZembDNSStudioText::actionBadge(DNSQueryAction::failed, ZembLanguage::tr), "HATA");
    // 0.42 keeps one decimal and 42.4 none. Only these two values are pinned, not the latency at
    // which the format changes.
    EXPECT_EQ(entry(DNSQueryAction::allowed, {}, {}, 0.42).formattedLatency(), "0.4 ms");
    EXPECT_EQ(entry(DNSQueryAction::allowed, {}, {}, 42.4).formattedLatency(), "42 ms");
}

TEST(StudioStreamText, TheDetailShowsTheRuleOverAnswersThenTheFirstAnswerThenNothing) {
    using ZembDNSStudioText::rowDetail;
    using ZembDNSStudioText::rowDetailColor;
    // Both a rule and an answer are present here, so the expected "· *.lan" proves that the rule
    // wins over 10.0.0.9.
    const auto rewritten = entry(DNSQueryAction::rewritten, "*.lan", {"10.0.0.9"});
    EXPECT_EQ(rowDetail(rewritten), "· *.lan");
    EXPECT_EQ(rowDetailColor(rewritten), ZembDNSStudioText::rewritePurple());
    const auto blocked = entry(DNSQueryAction::blocked, "ads.example", {"0.0.0.0"});
    EXPECT_EQ(rowDetail(blocked), "· ads.example");
    // rgb() leaves the alpha out, so the detail may use the danger colour at another opacity. The
    // purple above is compared whole.
    EXPECT_EQ(rowDetailColor(blocked).rgb(), ZembGlassTokens::danger().rgb());
    EXPECT_EQ(rowDetail(entry(DNSQueryAction::allowed, {}, {"93.184.216.34", "93.184.216.35"})), "→ 93.184.216.34");
    EXPECT_EQ(rowDetail(entry(DNSQueryAction::allowed, {}, {})), "");
}

// With no rule and no answers, the detail falls back to the response code. NOERROR is the special
// case: shown as it is, it would read like a success, so it becomes NODATA. The last case has the
// same code but an answer, and the answer wins.
TEST(StudioStreamText, ANegativeAnswerShowsItsResponseCode) {
    struct Case {
        DNSQueryAction action;
        std::string responseCode;
        std::vector<std::string> answers;
        QString detail;
    };
    const Case cases[] = {
        {DNSQueryAction::allowed, "NXDOMAIN", {}, "→ NXDOMAIN"},
        {DNSQueryAction::cached, "NXDOMAIN", {}, "→ NXDOMAIN"},
        {DNSQueryAction::allowed, "NOERROR", {}, "→ NODATA"},  // the name exists, not the type
        {DNSQueryAction::cached, "NOERROR", {}, "→ NODATA"},
        {DNSQueryAction::allowed, "REFUSED", {}, "→ REFUSED"},
        {DNSQueryAction::allowed, "NOERROR", {"192.0.2.1"}, "→ 192.0.2.1"},
    };
    for (const Case& c : cases) {
        DNSQueryLogEntry negative = entry(c.action, {}, c.answers);
        negative.responseCode = c.responseCode;
        EXPECT_EQ(ZembDNSStudioText::rowDetail(negative), c.detail) << c.responseCode;
    }
}

// The expected times hold only where the local zone is nine hours ahead of UTC: the epoch reads
// 09:00:00, and 15 h + 61 s after it is 15:01:01 UTC, which passes midnight and reads 00:01:01,
// with no day shown.
TEST(StudioStreamText, TimesAreInTheLocalZone) {
    studioApplication();
    EXPECT_EQ(ZembDNSStudioText::time(std::chrono::system_clock::time_point{}), "09:00:00");
    EXPECT_EQ(ZembDNSStudioText::time(std::chrono::system_clock::time_point{std::chrono::hours(15) +
                                                                             std::chrono::seconds(61)}),
              "00:01:01");
}

// A view model whose forwarder rewrites "*.lan" and blocks "ads.test" names.
struct StudioLiveQueryStream : testing::Test {
    // Declared before the view model, so it is destroyed after it; the view model is built from
    // this harness's environment.
    ViewModelTestHarness harness;
    std::unique_ptr<VEZIzarevViewModel> viewModel;

    void SetUp() override {
        studioApplication();
        ZembDNSConfig config = harness.configOnFreePort();
        config.localRewrites = {DNSRewriteRule::make("*.lan", "10.0.0.9")};
        config.customBlocklist = {"ads.test"};
        // The config has to be written before the view model is made, so that the rewrite and the
        // blocklist apply from the first query. Names sent by query() match one or the other, so
        // the tests need no upstream answer.
        harness.writeConfig(config);
        viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
    }
    void TearDown() override { viewModel->prepareForTermination(); }

    // Queries q<first>.lan … and, for every even index, b<index>.ads.test too.
    void query(int first, int last) {
        // Taken before the first packet, since the wait below compares with an exact total. With
        // first 1 and last 3, four queries go out: q1, q2, b2 and q3. The q name goes before the b
        // name of the same index, so b ends up above q in the newest-first rows.
        const auto before = viewModel->stats24h().totalQueries();
        int sent = 0;
        for (int index = first; index <= last; ++index) {
            VEZIzarevViewModelProbe::proxyServer(*viewModel)
                ->processQueryPacketSync(queryFor("q" + std::to_string(index) + ".lan"), "test");
            ++sent;
            if (index % 2 == 0) {
                VEZIzarevViewModelProbe::proxyServer(*viewModel)
                    ->processQueryPacketSync(queryFor("b" + std::to_string(index) + ".ads.test"), "test");
                ++sent;
            }
        }
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->stats24h().totalQueries() == before + sent; }));
    }

    // The caller owns the card. Tests keep it in a local variable, so it is gone before TearDown()
    // prepares the view model for termination. The fixed size gives the list real geometry for
    // visualRect() and clicks.
    std::unique_ptr<ZembDNSLiveQueryStreamCard> card() {
        auto made = std::make_unique<ZembDNSLiveQueryStreamCard>(*viewModel, QColor(56, 232, 255));
        made->resize(1100, 700);
        made->show();
        return made;
    }

    // Waits until the model has caught up with the view model's log and filter.
    static void settle(ZembDNSLiveQueryStreamCard& card) {
        // The count is read before the refresh is asked for, so a refresh that runs early still
        // ends the wait. Asking explicitly matters too: without a pending change there might be no
        // refresh to wait for.
        const int before = card.model()->refreshCount();
        card.model()->scheduleRefresh();
        ASSERT_TRUE(runEventsUntil([&] { return card.model()->refreshCount() > before; }));
    }

    // Clicks the verdict button, or Inspect when verdict is false. The row must be scrolled into
    // view, and for a verdict click it must have that button: a rewritten row has none, and the
    // optional is dereferenced unchecked. visualRect() is in viewport coordinates, so the click
    // goes to the viewport.
    void click(ZembDNSLiveQueryStreamCard& card, int row, bool verdict) {
        const QModelIndex index = card.model()->index(row);
        const QRect rect = card.list()->visualRect(index);
        const auto parts = card.delegate()->layout(rect, card.model()->entry(row));
        const QPoint at = verdict ? parts.verdict->center() : parts.inspect.center();
        studioClick(card.list()->viewport(), at);
    }
};

TEST_F(StudioLiveQueryStream, FiveHundredEntriesShowTheNewest150ThatPassTheFilter) {
    auto view = card();
    // 340 q names and 170 b names make 510. The ten oldest, q1 to q7 with b2, b4 and b6, drop out
    // of the log, which leaves 167 blocked entries, still more than the 150 rows shown.
    query(1, 340);  // 510 queries; the log keeps the newest 500
    settle(*view);
    ASSERT_EQ(viewModel->queryLogs().size(), 500u);
    ASSERT_EQ(view->model()->rowCount(), 150);
    EXPECT_EQ(view->model()->entry(0).domain, "b340.ads.test");
    EXPECT_EQ(view->model()->entry(1).domain, "q340.lan");
    EXPECT_FALSE(view->showsEmptyState());

    // Clicking the pill, rather than setting the mode, also covers the way from the picker to the
    // view model.
    view->filterPicker()->pills()[1]->click();  // Blocked
    EXPECT_EQ(viewModel->queryFilterMode(), QueryLogFilterMode::blocked);
    settle(*view);
    ASSERT_EQ(view->model()->rowCount(), 150);
    EXPECT_EQ(view->model()->entry(0).domain, "b340.ads.test");
    // Only even indexes have a b name, so row 149 is 340 - 2 * 149 = 42. The filter must therefore
    // run over the whole log before the cut to 150; filtering the 150 newest entries would leave
    // far fewer rows.
    EXPECT_EQ(view->model()->entry(149).domain, "b42.ads.test");
    for (int row = 0; row < 150; ++row)
        ASSERT_EQ(view->model()->entry(row).action, DNSQueryAction::blocked) << row;
}

TEST_F(StudioLiveQueryStream, AFloodOfChangesInOneTurnRebuildsTheRowsOnce) {
    auto view = card();
    // Lets any refresh due from creating the card finish first, so that it is not counted below.
    settle(*view);
    const int before = view->model()->refreshCount();
    for (int i = 0; i < 200; ++i)
        viewModel->setQuerySearchText("q" + std::to_string(i));
    EXPECT_EQ(view->model()->refreshCount(), before) << "nothing is rebuilt inside the turn";
    ASSERT_TRUE(runEventsUntil([&] { return view->model()->refreshCount() > before; }));
    // One more round of events gives a surplus refresh the chance to run; without it the exact
    // count below could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->model()->refreshCount(), before + 1);
}

TEST_F(StudioLiveQueryStream, ARefreshReportsOnlyTheRowsWhoseEntryChanged) {
    auto view = card();
    query(1, 3);  // newest first: q3, b2, q2, q1
    settle(*view);
    ZembDNSQueryStreamModel* model = view->model();
    ASSERT_EQ(model->rowCount(), 4);
    std::vector<std::string> events;
    const auto range = [](const char* what, int first, int last) {
        return std::string(what) + " " + std::to_string(first) + "-" + std::to_string(last);
    };
    // Connected after the first fill, so only later changes are recorded. A reset is recorded as
    // well, because it would make the exact lists below fail.
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { events.push_back("reset"); });
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
        events.push_back(range("changed", a.row(), b.row()));
    });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int a, int b) {
        events.push_back(range("inserted", a, b));
    });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int a, int b) {
        events.push_back(range("removed", a, b));
    });

    query(4, 4);  // q4 and b4 come first; the four shown rows move down by two
    settle(*view);
    // Rows are compared by position: all four old positions now hold another entry, and the growth
    // from 4 to 6 is reported at the end, not as an insertion on top.
    EXPECT_EQ(events, (std::vector<std::string>{"changed 0-3", "inserted 4-5"}));
    ASSERT_EQ(model->entry(0).domain, "b4.ads.test");

    events.clear();
    viewModel->setQueryFilterMode(QueryLogFilterMode::blocked);  // b4 stays first, b2 follows
    settle(*view);
    // The six rows were b4, q4, q3, b2, q2, q1 and become b4, b2. The surplus goes first, then row
    // 1 changes from q4 to b2. Row 0 keeps b4 and is not reported.
    EXPECT_EQ(events, (std::vector<std::string>{"removed 2-5", "changed 1-1"}));
    events.clear();
    query(5, 5);  // only q5.lan, which the filter hides: nothing to repaint
    settle(*view);
    EXPECT_EQ(events, std::vector<std::string>{});

    viewModel->setLanguage(ZembLanguage::tr);  // same entries, drawn anew in the other language
    // Checked without settle(), so the language change must be signalled at once. The refresh that
    // follows finds equal entries and adds no event.
    EXPECT_EQ(events, (std::vector<std::string>{"changed 0-1"}));
    settle(*view);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(StudioLiveQueryStream, AChangedRowRepaintsOnlyItselfAndAHiddenOneNothing) {
    auto view = card();
    query(1, 120);  // 180 entries: 150 rows, most of them below the list's bottom
    settle(*view);
    auto* list = view->list();
    ZembDNSQueryStreamModel* model = view->model();
    ASSERT_EQ(model->rowCount(), 150);
    const QModelIndex lastShown = list->indexAt(QPoint(0, list->viewport()->height() - 1));
    ASSERT_TRUE(lastShown.isValid());
    // Makes sure that many rows really lie below the bottom edge; otherwise the empty area checked
    // next would prove little.
    ASSERT_LT(lastShown.row(), 100);
    EXPECT_TRUE(list->shownArea(lastShown.row() + 1, 149).isEmpty()) << "rows below the bottom show nothing";
    EXPECT_EQ(list->shownArea(1, 2),
              (list->visualRect(model->index(1)) | list->visualRect(model->index(2))) & list->viewport()->rect());
    // The area is clipped to the viewport: 150 rows would be far taller than the list.
    EXPECT_EQ(list->shownArea(0, 149).height(), list->viewport()->height());
}

TEST_F(StudioLiveQueryStream, RowButtonsFollowTheVerdictAndCallTheirActions) {
    auto view = card();
    query(1, 2);  // q1.lan, q2.lan, b2.ads.test: newest first b2, q2, q1
    settle(*view);
    ASSERT_EQ(view->model()->rowCount(), 3);
    const auto* delegate = view->delegate();
    EXPECT_FALSE(delegate->layout({0, 0, 1000, 46}, view->model()->entry(1)).verdict) << "a rewrite has no button";
    EXPECT_EQ(ZembDNSQueryRowDelegate::verdictButton(DNSQueryAction::blocked), ZembDNSQueryRowDelegate::Button::allow);
    for (DNSQueryAction action : {DNSQueryAction::allowed, DNSQueryAction::cached, DNSQueryAction::failed})
        EXPECT_EQ(ZembDNSQueryRowDelegate::verdictButton(action), ZembDNSQueryRowDelegate::Button::block);

    // Row 0 is b2.ads.test, blocked, so its button is Allow. The allowlist receives the full
    // queried name, not the rule "ads.test" that blocked it.
    click(*view, 0, true);
    EXPECT_EQ(viewModel->config().customAllowlist, std::vector<std::string>{"b2.ads.test"}) << "allowed";
    click(*view, 1, false);
    EXPECT_EQ(viewModel->resolverTools().lookupDomain(), "q2.lan") << "inspected";
    EXPECT_EQ(viewModel->resolverTools().lookupRecordType(), DNSRecordType::a);
    EXPECT_EQ(viewModel->selectedTab(), VEZIzarevTab::encryptedDNS);
}

TEST_F(StudioLiveQueryStream, TheSearchTextIsTheViewModelsAndOutlivesTheCard) {
    {
        auto view = card();
        // The key is sent straight to the field, so the test does not depend on window focus. The
        // inner block then destroys the first card, leaving the view model as the only place the
        // text can survive.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
        QApplication::sendEvent(view->searchField(), &key);
        EXPECT_EQ(viewModel->querySearchText(), "q");
    }
    auto again = card();  // the tab was left and shown again
    EXPECT_EQ(again->searchField()->text(), "q");
}

TEST_F(StudioLiveQueryStream, AnEmptyResultShowsTheHintWithTheListeningPort) {
    auto view = card();
    // One query is logged, so the empty state comes from the search matching nothing, not from an
    // empty log.
    query(1, 1);
    viewModel->setQuerySearchText("nothing-matches-this");
    settle(*view);
    EXPECT_TRUE(view->showsEmptyState());
    // The port is free and differs between runs, so the expected text is built from the status.
    const QString port = QString::number(viewModel->proxyStatus().listeningPort);
    EXPECT_TRUE(view->emptyHint()->text().contains("127.0.0.1:" + port));
    EXPECT_TRUE(view->digCommand()->text().contains(port));
    EXPECT_EQ(view->emptyHint()->textFormat(), Qt::PlainText);

    // The texts are read right after the switch, with no events run in between, so a shown card
    // must translate itself inside setLanguage().
    viewModel->setLanguage(ZembLanguage::tr);
    EXPECT_TRUE(view->emptyHint()->text().startsWith("Henüz DNS sorgusu yakalanmadı."));
    EXPECT_EQ(view->filterPicker()->pills()[4]->text(), "Yönlenen");
}
