/*
 * Checks what a user can do with the recorded DNS traffic: filter and search it, block or allow a
 * name from it, clear it, export it, copy a dig command, run the self-test and see whether the
 * upstream answers. A test adjusts the fixture's config or data folder first if it needs to, then
 * calls start(), after which viewModel is ready for queries and actions. Results are compared in
 * several places, such as the toast, the configuration, the saved files and real answers from dig.
 * The upstream server is shared by the tests, so one that stops it must bring it back.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QScopeGuard>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/ActionsTestFixture.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/tests/support/ZembTestChildProcess.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include <nlohmann/json.hpp>

namespace {

using TrafficActions = ActionsTestFixture;

// Keeps order and duplicates, so one comparison checks which entries were picked and also their
// sequence.
std::vector<std::string> domains(const std::vector<DNSQueryLogEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.domain);
    return names;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        result.push_back(word);
    return result;
}

// Python's own reader on an export: the row count, then the header (CSV) or the key
// list of the first entry (JSON), then the domains.
std::string readBack(const std::filesystem::path& file, bool csv) {
    // The header is a row too, hence the minus one, and the domain is the second column. With
    // newline='' the csv module handles line ends inside quoted fields itself. An export without
    // entries prints 0, the header and an empty line.
    const char* csvScript =
        "import csv, sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
        "print(len(rows) - 1)\n"
        "print(','.join(rows[0]))\n"
        "print(' '.join(row[1] for row in rows[1:]))\n";
    // The keys are sorted so that the comparison does not depend on their order in the file; an
    // empty array has no first entry and gives an empty line instead.
    const char* jsonScript =
        "import json, sys\n"
        "entries = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "print(len(entries))\n"
        "print(','.join(sorted(entries[0].keys())) if entries else '')\n"
        "print(' '.join(entry['domain'] for entry in entries))\n";
    // The script and the path travel as separate arguments without a shell, so neither needs
    // quoting. If Python fails, its error text appears in the test's message and whatever it
    // printed is still returned.
    const auto result = ZembProcessRunner::run(ZEMB_PYTHON, {"-c", csv ? csvScript : jsonScript, file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.stderrString();
    return result.stdoutString();
}

// Runs Live Test and waits for the toast it ends with.
std::string selfTestToast(VEZIzarevViewModel& viewModel) {
    // Counts new toasts instead of looking at the current one, because a message from an earlier
    // action may still be showing. A change that leaves no message is not counted.
    int toasts = 0;
    auto connection = QObject::connect(&viewModel.notices(), &VEZIzarevNotices::toastChanged, [&] {
        if (viewModel.notices().toastMessage())
            ++toasts;
    });
    // Started after the connection is made, so that a toast shown before this call returns is
    // counted too.
    viewModel.runLiveShieldSelfTest();
    EXPECT_TRUE(runEventsUntil([&] { return toasts > 0; }));
    // The slot refers to the local counter, which is gone once this function returns; a later
    // toast must not reach it.
    QObject::disconnect(connection);
    return toastText(viewModel);
}

}  // namespace

TEST_F(TrafficActions, TheFilterAndTheSearchPickEntriesInLogOrder) {
    // Set before start(), which brings the view model up with this configuration.
    config.localRewrites = {DNSRewriteRule::make("printer.lan", "10.0.0.9")};
    start();
    // Blocked, answered upstream, answered from the cache, rewritten: newest first below.
    query({"doubleclick.net", "a.zemb.test", "a.zemb.test", "printer.lan"});
    ASSERT_EQ(domains({viewModel->queryLogs().begin(), viewModel->queryLogs().end()}),
              (std::vector<std::string>{"printer.lan", "a.zemb.test", "a.zemb.test", "doubleclick.net"}));

    struct Case {
        QueryLogFilterMode mode;
        std::string search;
        std::vector<std::string> expected;
    };
    // Search text is trimmed and compared without regard to case: "  ZEMB.Test " becomes
    // "zemb.test" and is found inside both "a.zemb.test" entries. Blanks alone count as no search.
    // Filter and search must both hold, so "DOUBLECLICK" among the cached entries finds nothing,
    // as that name was blocked.
    const std::vector<Case> cases = {
        {QueryLogFilterMode::all, " \t\n ", {"printer.lan", "a.zemb.test", "a.zemb.test", "doubleclick.net"}},
        {QueryLogFilterMode::blocked, "", {"doubleclick.net"}},
        {QueryLogFilterMode::allowed, "", {"a.zemb.test"}},
        {QueryLogFilterMode::cached, "", {"a.zemb.test"}},
        {QueryLogFilterMode::rewritten, "", {"printer.lan"}},
        {QueryLogFilterMode::all, "  ZEMB.Test ", {"a.zemb.test", "a.zemb.test"}},
        {QueryLogFilterMode::cached, "DOUBLECLICK", {}},
        // Answers and client addresses are never searched.
        {QueryLogFilterMode::all, "192.0.2.1", {}},
        {QueryLogFilterMode::all, "127.0.0.1", {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.mode.rawValue()) + " '" + row.search + "'");
        // Filter and search text stay set in the view model, so both are replaced for each row;
        // otherwise the previous row would show through.
        viewModel->setQueryFilterMode(row.mode);
        viewModel->setQuerySearchText(row.search);
        EXPECT_EQ(domains(viewModel->filteredQueryLogs()), row.expected);
    }
    viewModel->setQueryFilterMode(QueryLogFilterMode::all);
    viewModel->setQuerySearchText("   ");
    EXPECT_EQ(viewModel->filteredQueryLogs(),
              std::vector<DNSQueryLogEntry>(viewModel->queryLogs().begin(), viewModel->queryLogs().end()));
}

TEST_F(TrafficActions, QuickBlockAndAllowKeepOneNormalisedLineAtTheFront) {
    // Both lists already hold the name about to be blocked, in spellings that differ in case and
    // in the final dot.
    config.customBlocklist = {"old.example", "ADS.example."};
    config.customAllowlist = {"keep.example", "Ads.Example"};
    start();

    // Normalised, the input is "ads.example". The blocklist has that name as "ADS.example.", so no
    // second line is added and the old spelling stays; the allowlist loses its "Ads.Example".
    viewModel->quickBlockDomain(" Ads.Example. ");
    EXPECT_EQ(viewModel->config().customBlocklist, (std::vector<std::string>{"old.example", "ADS.example."}))
        << "a line written differently already blocks it";
    EXPECT_EQ(viewModel->config().customAllowlist, std::vector<std::string>{"keep.example"});
    EXPECT_EQ(toastText(*viewModel), "Blocked ads.example");

    // Tab, line feed, capitals and both final dots go, which leaves "new.example". It is a new
    // name, so it is put in front of the older lines.
    viewModel->quickBlockDomain("\tNew.Example..\n");
    EXPECT_EQ(viewModel->config().customBlocklist.front(), "new.example");
    EXPECT_EQ(harness.readConfig().customBlocklist.front(), "new.example") << "saved";
    // Asks the running forwarder: the new block must apply to the next query without a restart.
    EXPECT_EQ(dig("new.example"), std::vector<std::string>{"0.0.0.0"});

    // Allowing is the mirror image: the name leaves the blocklist, whatever its capitals, and goes
    // to the front of the allowlist.
    viewModel->quickAllowDomain("NEW.example");
    EXPECT_EQ(viewModel->config().customBlocklist, (std::vector<std::string>{"old.example", "ADS.example."}));
    EXPECT_EQ(viewModel->config().customAllowlist, (std::vector<std::string>{"new.example", "keep.example"}));
    EXPECT_EQ(toastText(*viewModel), "Allowlisted new.example");

    // Nothing but blanks and dots: nothing happens.
    const ZembDNSConfig before = viewModel->config();
    // Both inputs are empty after normalising. An empty line must not get into the lists, and the
    // toast of the previous action stays as it was.
    viewModel->quickBlockDomain(" . ");
    viewModel->quickAllowDomain("");
    EXPECT_EQ(viewModel->config(), before);
    EXPECT_EQ(toastText(*viewModel), "Allowlisted new.example");

    viewModel->setLanguage(ZembLanguage::tr);
    viewModel->quickBlockDomain("x.example");
    EXPECT_EQ(toastText(*viewModel), "x.example engellendi");
}

TEST_F(TrafficActions, AQuickBlockThatAnAllowlistEntryOverridesSaysSoAndTheNameStillResolves) {
    struct Case {
        std::string allowLine;
        std::string name;
    };
    // The exact line, a parent name and a wildcard each outrank the new block.
    const std::vector<Case> cases = {
        {"=a.zemb.test", "a.zemb.test"},
        {"zemb.test", "a.zemb.test"},
        {"*.wild.zemb.test", "x.wild.zemb.test"},
    };
    start();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.allowLine);
        // Replaces the whole allowlist, so that a single entry can be the reason in this row. The
        // blocklist is not reset: the second row blocks a name that the first one already put
        // there.
        viewModel->updateConfig([&](ZembDNSConfig& c) { c.customAllowlist = {row.allowLine}; });
        viewModel->quickBlockDomain(row.name);
        EXPECT_EQ(viewModel->config().customBlocklist.front(), row.name);
        EXPECT_TRUE(viewModel->notices().toastIsError());
        EXPECT_EQ(toastText(*viewModel), row.name + " is still allowed by the allowlist entry " + row.allowLine);
        // An empty answer would also differ from the sinkhole address, so the check for some
        // answer has to come first to show that the name resolves.
        EXPECT_FALSE(dig(row.name).empty());
        EXPECT_NE(dig(row.name), std::vector<std::string>{"0.0.0.0"}) << "the toast told the truth";
    }
}

TEST_F(TrafficActions, ClearingTheLogKeepsTheStatisticsAndTheMostBlockedListTakesTwelveByCountThenName) {
    // Thirteen blocked names; "tie-a" and "tie-b" have the same count.
    DNSStats24h stats;
    const auto now = std::chrono::system_clock::now();
    // "tie-b" is entered before "tie-a", so a sort that looks at the count alone and keeps the
    // order of entry would give the wrong sequence.
    std::vector<std::pair<std::string, int>> counts = {{"tie-b.example", 7}, {"tie-a.example", 7}};
    // Leaves the count 7 to the two ties: n1 to n6 get 1 to 6, and n7 to n11 get 8 to 12. With the
    // ties that makes thirteen names, one more than the list takes.
    for (int i = 1; i <= 11; ++i)
        counts.push_back({"n" + std::to_string(i) + ".example", i < 7 ? i : i + 1});
    for (const auto& [name, count] : counts) {
        for (int i = 0; i < count; ++i)
            stats.record(DNSQueryAction::blocked, name, now);
    }
    // Saved before start(), so that the view model loads these figures as if from an earlier run.
    ASSERT_TRUE(DNSConfigStore(harness.dataFolder()).saveStats24h(stats));
    start();

    const auto top = viewModel->topBlockedDomains();
    ASSERT_EQ(top.size(), 12u);
    EXPECT_EQ(top[0], (VEZIzarevViewModel::BlockedDomainCount{"n11.example", 12}));
    // 12, 11, 10, 9, 8, then the two sevens by name, then the lower ones.
    EXPECT_EQ(top[5], (VEZIzarevViewModel::BlockedDomainCount{"tie-a.example", 7}));
    EXPECT_EQ(top[6], (VEZIzarevViewModel::BlockedDomainCount{"tie-b.example", 7}));
    // Positions 7 to 11 hold n6 down to n2, with counts 6, 5, 4, 3 and 2; n1 with its single block
    // is the thirteenth.
    EXPECT_EQ(top[11].count, 2) << "the smallest count is left out";

    query({"doubleclick.net"});
    // A copy taken after the query, so the log has something to clear and the figures compared
    // include that query.
    const auto statsBefore = viewModel->stats24h();
    viewModel->clearQueryLogs();
    EXPECT_TRUE(viewModel->queryLogs().empty());
    EXPECT_EQ(viewModel->stats24h(), statsBefore);
    EXPECT_EQ(toastText(*viewModel), "Live query stream cleared");
}

TEST_F(TrafficActions, TheDigCommandNamesTheListeningPortOrTheConfiguredOneAndWorks) {
    start();
    const std::uint16_t configured = config.proxyPort;
    viewModel->copyDigCommand("doubleclick.net");
    ASSERT_EQ(desktop->clipboard.size(), 1u);
    const std::string command = desktop->clipboard.back();
    EXPECT_EQ(command, "dig @127.0.0.1 -p " + std::to_string(configured) + " doubleclick.net A +short");
    EXPECT_EQ(toastText(*viewModel), "Copied: " + command);
    // The command itself, as the user pastes it, gets the sinkhole answer.
    auto arguments = words(command);
    // The first word is "dig" itself; the runner gets the program by its path and wants the
    // arguments alone.
    arguments.erase(arguments.begin());
    const auto result = ZembProcessRunner::run("/usr/bin/dig", arguments);
    EXPECT_EQ(result.stdoutString(), "0.0.0.0\n");

    const std::uint16_t other = freeLoopbackPort();
    // Moves the forwarder without touching the configuration, so the two ports differ and the
    // copied command shows which one it uses.
    VEZIzarevViewModelProbe::proxyServer(*viewModel)->start(other);
    // Both conditions matter: the status may still describe the old port, under which the
    // forwarder was running as well.
    ASSERT_TRUE(runEventsUntil([&] {
        return viewModel->proxyStatus().isRunning && viewModel->proxyStatus().listeningPort == other;
    }));
    viewModel->copyDigCommand("example.com");
    ASSERT_EQ(desktop->clipboard.size(), 2u);
    EXPECT_EQ(desktop->clipboard.back(), "dig @127.0.0.1 -p " + std::to_string(other) + " example.com A +short");

    VEZIzarevViewModelProbe::proxyServer(*viewModel)->stop();
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->proxyStatus().isRunning; }));
    // The blanks around the name make quotes necessary, or the shell would drop them. The plain
    // names above are copied without quotes.
    viewModel->copyDigCommand(" example.com ");
    ASSERT_EQ(desktop->clipboard.size(), 3u);
    EXPECT_EQ(desktop->clipboard.back(), "dig @127.0.0.1 -p " + std::to_string(configured) + " ' example.com ' A +short")
        << "the port from the configuration, the name as passed (quoted for the shell)";
}

TEST_F(TrafficActions, ExportsWriteTheWholeLogReadableByPythonAndOwnerOnly) {
    start();
    // Nothing in this test creates the folder ahead of the first export.
    const std::filesystem::path folder = harness.dataFolder() / "exports";

    // Cancelled: no file, no toast.
    viewModel->exportLogsCSV();
    // No answer was queued for the save panel, which stands for the user cancelling it. The panel
    // must still have been opened, with the suggested name.
    ASSERT_EQ(desktop->savePanels.size(), 1u);
    EXPECT_EQ(desktop->savePanels[0].suggestedName, "zembdns-queries.csv");
    EXPECT_FALSE(viewModel->notices().toastMessage());

    // An empty log still gives a file.
    desktop->answers.push_back(folder / "empty.csv");
    viewModel->exportLogsCSV();
    EXPECT_EQ(toastText(*viewModel), "Exported 0 logs to CSV");
    EXPECT_EQ(readBack(folder / "empty.csv", true),
              "0\ntimestamp,domain,record_type,action,response_code,latency_ms,upstream,matched_rule,category,answers\n\n");

    // Newest first in the log, so the exports below list "a.zemb.test" before "doubleclick.net".
    query({"doubleclick.net", "a.zemb.test"});
    viewModel->setQueryFilterMode(QueryLogFilterMode::blocked);  // the export ignores the view's filter
    desktop->answers.push_back(folder / "log.csv");
    viewModel->exportLogsCSV();
    EXPECT_EQ(toastText(*viewModel), "Exported 2 logs to CSV");
    EXPECT_EQ(readBack(folder / "log.csv", true),
              "2\ntimestamp,domain,record_type,action,response_code,latency_ms,upstream,matched_rule,category,answers\n"
              "a.zemb.test doubleclick.net\n");

    desktop->answers.push_back(folder / "log.json");
    viewModel->setLanguage(ZembLanguage::tr);
    viewModel->exportLogsJSON();
    EXPECT_EQ(desktop->savePanels.back().suggestedName, "zembdns-queries.json");
    EXPECT_EQ(toastText(*viewModel), "2 kayıt JSON olarak dışa aktarıldı");
    EXPECT_EQ(readBack(folder / "log.json", false),
              "2\naction,answers,clientAddress,domain,id,latencyMs,recordType,responseCode,timestamp,upstreamName\n"
              "a.zemb.test doubleclick.net\n");
    for (const char* name : {"empty.csv", "log.csv", "log.json"})
        EXPECT_EQ(fileMode(folder / name), 0600u) << name;

    // A folder that cannot be written: the error, and the earlier file stays whole.
    desktop->answers.push_back(folder / "missing" / "deeper" / "log.json");
    // "deeper" becomes a regular file where the export needs a folder. Unlike missing write
    // permission, this fails for the superuser too, so the test gives the same result under either
    // account.
    std::filesystem::create_directories(folder / "missing");
    std::ofstream(folder / "missing" / "deeper") << "a file, not a folder";
    viewModel->exportLogsJSON();
    EXPECT_TRUE(viewModel->notices().toastIsError());
    EXPECT_FALSE(toastText(*viewModel).empty());
}

TEST_F(TrafficActions, TheSelfTestReportsWhatItsQueriesGot) {
    start();
    auto runSelfTest = [&] { return selfTestToast(*viewModel); };
    // One query of the user's counts; the probes never do.
    query({"doubleclick.net"});
    // Puts the totals and the most blocked names into one string, so a single comparison shows
    // whether a self-test changed one of them.
    auto figures = [&] {
        std::string top;
        for (const auto& [domain, count] : viewModel->topBlockedDomains())
            top += domain + "=" + std::to_string(count) + " ";
        return std::to_string(viewModel->stats24h().totalQueries()) + " queries, " +
               std::to_string(viewModel->stats24h().blockedQueries()) + " blocked, top: " + top;
    };
    const std::string before = figures();
    EXPECT_EQ(before, "1 queries, 1 blocked, top: doubleclick.net=1 ");

    // Three probes stand behind this text: ad.doubleclick.net and ssl.google-analytics.com are to
    // be blocked, and wikipedia.org is to be answered by the upstream.
    EXPECT_EQ(runSelfTest(), "Shield self-test completed (2 blocked, 1 encrypted upstream)");
    EXPECT_FALSE(viewModel->notices().toastIsError());
    // Checked with an assertion because the lines below index the first three rows.
    ASSERT_GE(viewModel->queryLogs().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(viewModel->queryLogs()[i].clientAddress, "Self-Test");
    // The log has the newest row first, so the upstream probe, sent last, is at index 0.
    EXPECT_EQ(viewModel->queryLogs()[0].domain, "wikipedia.org") << "the rows run in order";
    EXPECT_EQ(harness.readConfig().shieldEnabled, true);
    EXPECT_EQ(figures(), before) << "the probes are listed, not counted";
    // The statistics are written by a background writer: read the file once it is idle.
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->isSavingStatsInBackground(); }));
    EXPECT_EQ(DNSConfigStore(harness.dataFolder()).loadStats24h(std::chrono::system_clock::now()).blockedQueries(), 1)
        << "the saved statistics hold the user's query alone";

    // Probes that were not blocked as expected: a warning that says why, never success.
    struct Case {
        const char* what;
        // undo has to take back exactly what arrange did, because the rows share one view model
        // and the next one expects its own cause to be the sole reason.
        std::function<void()> arrange, undo;
        std::string english, turkish;
    };
    const std::vector<Case> cases = {
        {"shield paused", [&] { viewModel->setShield(false); }, [&] { viewModel->setShield(true); },
         "Shield self-test: nothing was blocked because the shield is paused",
         "Kalkan testi: kalkan duraklatıldığı için hiçbir şey engellenmedi"},
        {"probe allowlisted", [&] { viewModel->quickAllowDomain("doubleclick.net"); },
         [&] { viewModel->updateConfig([](ZembDNSConfig& config) { config.customAllowlist.clear(); }); },
         "Shield self-test: ad.doubleclick.net was not blocked because the allowlist lets it through "
         "(doubleclick.net)",
         "Kalkan testi: ad.doubleclick.net engellenmedi, çünkü izin listesi onu geçiriyor (doubleclick.net)"},
        {"category off", [&] { viewModel->rules().toggleCategory(BlocklistCategory::trackers); },
         [&] { viewModel->rules().toggleCategory(BlocklistCategory::trackers); },
         "Shield self-test: ssl.google-analytics.com was not blocked because no enabled rule blocks it",
         "Kalkan testi: ssl.google-analytics.com engellenmedi, çünkü onu engelleyen etkin bir kural yok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The arranging step may show a toast of its own. selfTestToast starts counting after
        // that, so it waits for the one from the self-test.
        c.arrange();
        EXPECT_EQ(runSelfTest(), c.english);
        EXPECT_TRUE(viewModel->notices().toastIsError());
        viewModel->setLanguage(ZembLanguage::tr);
        EXPECT_EQ(runSelfTest(), c.turkish);
        // Back to English before the next row, whose first comparison is with the English text.
        viewModel->setLanguage(ZembLanguage::en);
        c.undo();
        EXPECT_EQ(figures(), before);
    }

    // Also while the forwarder does not listen.
    VEZIzarevViewModelProbe::proxyServer(*viewModel)->stop();
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->proxyStatus().isRunning; }));
    viewModel->setLanguage(ZembLanguage::tr);
    // The same figures as with the forwarder on, so the probes must get their answers without the
    // listening port.
    EXPECT_EQ(runSelfTest(), "Kalkan testi tamamlandı (2 engellendi, 1 şifreli çözümleme)");
    EXPECT_EQ(figures(), before);
}

TEST_F(TrafficActions, AStoppedUpstreamIsReportedAsFailingUntilItAnswersAgain) {
    start();
    // A reference to the live object, so the checks below see its current state after each query.
    const VEZIzarevUpstreamHealth& health = viewModel->queryLog().upstreamHealth();
    int announced = 0;
    QObject::connect(&viewModel->queryLog(), &VEZIzarevQueryLog::upstreamHealthChanged, [&] { ++announced; });
    auto runSelfTest = [&] { return selfTestToast(*viewModel); };
    // Done in a destructor because a failed ASSERT leaves the test at once and would skip a
    // restart written at the end.
    struct Restart {
        ~Restart() { upstream().restart(); }  // the suite's other tests need it
    } restartAtEnd;
    upstream().stop();

    // One or two failures are no outage, though the first is news (status tells it); the
    // third in a row is.
    query({"a.zemb.test", "txt.zemb.test"});
    // Two failures so far and one announcement: the first changed lastFailed, the second changed
    // nothing a listener would show.
    EXPECT_FALSE(health.isFailing());
    EXPECT_TRUE(health.lastFailed());
    EXPECT_EQ(announced, 1);
    query({"doubleclick.net", "short-ttl.zemb.test"});  // a block never reaches the upstream
    // "short-ttl.zemb.test" is the third failure. The block between it and the second neither
    // counts as a failure nor breaks the row, and crossing the limit brings the second
    // announcement.
    ASSERT_TRUE(health.isFailing());
    EXPECT_EQ(announced, 2);
    EXPECT_FALSE(health.lastFailureReason().empty());
    // A failed query keeps the resolver's reason as the first answer of its log row, and the
    // health object must report the same text.
    EXPECT_EQ(health.lastFailureReason(), viewModel->queryLogs().front().answers.front());

    // The self-test's upstream probe fails: an error with the resolver's reason, never
    // "completed".
    const std::string failedTest = runSelfTest();
    ASSERT_EQ(viewModel->queryLogs().front().domain, "wikipedia.org");
    // The two blocked probes are still reported, since blocking needs no upstream; the failed one
    // alone turns the result into an error.
    EXPECT_EQ(failedTest, "Shield self-test: the upstream probe failed (" +
                              viewModel->queryLogs().front().answers.front() + "); 2 blocked");
    EXPECT_TRUE(viewModel->notices().toastIsError());
    viewModel->setLanguage(ZembLanguage::tr);
    EXPECT_TRUE(runSelfTest().starts_with("Kalkan testi: üst DNS denemesi başarısız ("));
    viewModel->setLanguage(ZembLanguage::en);

    // Back by itself with the first answer.
    const int whileFailing = announced;
    upstream().restart();
    query({"a.zemb.test"});
    EXPECT_FALSE(health.isFailing());
    EXPECT_EQ(health.lastFailureReason(), "");
    EXPECT_EQ(announced, whileFailing + 1);
    EXPECT_EQ(runSelfTest(), "Shield self-test completed (2 blocked, 1 encrypted upstream)");
    EXPECT_FALSE(viewModel->notices().toastIsError());

    // Another upstream is judged afresh.
    upstream().stop();
    // Three names not asked before in this test, so that no cached answer can take the place of
    // the stopped upstream.
    query({"one.wild.zemb.test", "two.wild.zemb.test", "three.wild.zemb.test"});
    ASSERT_TRUE(health.isFailing());
    // No query follows the change, so choosing another upstream must itself clear the failures
    // counted against the old one.
    viewModel->resolverTools().selectUpstreamPreset(DNSUpstreamPreset::quad9);
    EXPECT_FALSE(health.isFailing());
}

// zembdns-cli status, run as a program against this application: "not known yet" from the
// start until the upstream answers or fails, the last answer's failure from the first
// one, and "not known yet" again for another upstream. The report it reads is the one the
// application writes.
TEST_F(TrafficActions, StatusTellsTheUpstreamOnlyOnceItHasAnsweredOrFailed) {
    // status believes a report only from a process whose program file is zembdns-app (its
    // name alone could be anyone's): the test runs again in a child started through a link
    // of that name to this program.
    if (ZembPaths::executablePath().filename() != "zembdns-app") {
        // Beside this program's folder, so that what it finds through its own place
        // (bin/zembdns-cli, share/) is the same.
        const std::filesystem::path folder =
            ZembPaths::executablePath().parent_path().parent_path() / ("zembdns-app-" + std::to_string(::getpid()));
        // The process number in the name keeps test runs going on at the same time out of each
        // other's folder.
        std::filesystem::create_directories(folder);
        const auto removeAtEnd = qScopeGuard([&] { std::filesystem::remove_all(folder); });
        const std::filesystem::path program = folder / "zembdns-app";
        // Linux reports the target as a running program's path when it was started through a
        // symbolic link, so the name would be lost; a hard link keeps it. Hard links cannot cross
        // file systems, another reason to stay close to the original program.
        std::filesystem::create_hard_link(ZembPaths::executablePath(), program);
        // The child runs this one test. Its own file name is "zembdns-app", so it skips this
        // branch and does not start a further child.
        const ZembTestChildProcess::Started child = ZembTestChildProcess::start(
            {program.string(), "--gtest_filter=TrafficActions.StatusTellsTheUpstreamOnlyOnceItHasAnsweredOrFailed"}, {},
            std::nullopt, ZembTestChildProcess::Errors::merged);
        std::string output;
        char chunk[4096];
        // Reads until the child closes its end, and does so before waitpid: a child with much to
        // print would otherwise block on a full pipe while this process waited for it to exit. A
        // read interrupted by a signal is tried again.
        for (ssize_t count; (count = ::read(child.output, chunk, sizeof chunk)) != 0;) {
            if (count > 0)
                output.append(chunk, static_cast<std::size_t>(count));
            else if (errno != EINTR)
                break;
        }
        ::close(child.output);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        // The exit code is meaningful just for a child that ended by itself, so that is checked
        // first; one killed by a signal fails here too. The child's output is shown because its
        // assertions appear nowhere else.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return;
    }
    start();
    struct Restart {
        ~Restart() { upstream().restart(); }  // the suite's other tests need it
    } restartAtEnd;
    // A second store on the same folder, which sees what the application has really written to
    // disk.
    DNSConfigStore store(harness.dataFolder());
    // Waits for the report to say `known`/`failing`, then asks the tool.
    auto statusOnceReported = [&](bool known, bool failing) {
        // The tool runs as a separate process and knows the state from the saved report, so asking
        // before that is written would return the previous state. A report that does not exist yet
        // simply means waiting on.
        EXPECT_TRUE(runEventsUntil([&] {
            const auto report = store.loadUpstreamHealth();
            return report && report->known == known && report->failing == failing;
        }));
        const ZembProcessResult run = ZembProcessRunner::run(ZEMB_CLI_PATH, {"status", "--json"});
        EXPECT_EQ(run.exitCode, 0) << run.stderrString();
        return nlohmann::json::parse(run.stdoutString());
    };

    nlohmann::json status = statusOnceReported(false, false);
    EXPECT_EQ(status.at("applicationRunning"), true);
    // Three values are told apart: null for not known yet, true for answering, and false once the
    // last answer failed.
    EXPECT_EQ(status.at("upstreamAnswering"), nullptr);
    EXPECT_NE(status.at("summary").get<std::string>().find("Upstream not known yet"), std::string::npos);

    query({"a.zemb.test"});
    status = statusOnceReported(true, false);
    EXPECT_EQ(status.at("upstreamAnswering"), true);

    upstream().stop();
    // From the first failure on, the report says the last answer failed, and why.
    query({"one.wild.zemb.test"});
    // Waits on lastFailed itself, because statusOnceReported(true, false) would be satisfied at
    // once by the report left from the successful query.
    EXPECT_TRUE(runEventsUntil([&] {
        const auto report = store.loadUpstreamHealth();
        return report && report->lastFailed && !report->failing;
    }));
    const ZembProcessResult firstFailure = ZembProcessRunner::run(ZEMB_CLI_PATH, {"status", "--json"});
    status = nlohmann::json::parse(firstFailure.stdoutString());
    // False after a single failure, although the report does not call the upstream failing yet.
    EXPECT_EQ(status.at("upstreamAnswering"), false);
    EXPECT_EQ(status.at("upstreamError"), viewModel->queryLogs().front().answers.front());
    EXPECT_NE(status.at("summary").get<std::string>().find("Upstream: the last answer failed ("), std::string::npos)
        << status.at("summary");

    // These two make three failures in a row, which turns the report's failing flag on.
    query({"two.wild.zemb.test", "three.wild.zemb.test"});
    status = statusOnceReported(true, true);
    EXPECT_EQ(status.at("upstreamAnswering"), false);
    EXPECT_EQ(status.at("upstreamError"), viewModel->queryLogs().front().answers.front());

    // The choice alone must reset the report, as no query goes to the new upstream before the tool
    // is asked.
    viewModel->resolverTools().selectUpstreamPreset(DNSUpstreamPreset::quad9);
    EXPECT_EQ(statusOnceReported(false, false).at("upstreamAnswering"), nullptr);
}
