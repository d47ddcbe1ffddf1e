/*
 * Drives the remote-list part of the Rules tab by typing and clicking, then compares what the
 * rows, toasts, saved configuration, log and blocking engine say. A test fills config and puts
 * stored copies on disk before openRules(), because that call brings up the tab and view model
 * from them. A click only starts a download, so downloadsDone() has to run the event loop before
 * results are checked. The held server's replies wait for release(), which lets a test act while a
 * download is still under way. Rows and stored subscriptions are looked up by name, so names
 * within one test must differ.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>

#include "ZembDNS/Tabs/Rules/BuiltInCategoriesCard.hpp"
#include "ZembDNS/Tabs/Rules/CategoryToggleTile.hpp"
#include "ZembDNS/Tabs/Rules/DomainRuleTesterCard.hpp"
#include "ZembDNS/Tabs/Rules/RawImportAndRemoteCard.hpp"
#include "ZembDNS/Tabs/Rules/RemoteSubscriptionRow.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/Widgets/ZembDNSSwitch.hpp"
#include "ZembDNS/tests/support/HeldBlocklistServer.hpp"
#include "ZembDNS/tests/support/ReadOnlyFolder.hpp"
#include "ZembDNS/tests/support/RulesTabTestFixture.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/RemoteBlocklistCopyStore.hpp"
#include "dns-core/tests/support/LocalPythonServer.hpp"

namespace {

// The Rules tab with two HTTPS list servers on loopback, trusted through the loopback
// upstream's CA (SSL_CERT_FILE): the engine's test list server (/hosts.txt, three rules;
// /missing.txt, 404) and the held server, whose answers wait for the test.
class RulesTabRemoteLists : public RulesTabTestFixture {
protected:
    // The base comes first: both servers are started with the certificate and key of upstream()'s
    // authority.
    void SetUp() override {
        RulesTabTestFixture::SetUp();
        const auto& authority = upstream().authority();
        lists_ = std::make_unique<LocalPythonServer>(
            LocalPythonServer::supportScript("blocklist_https_server.py"),
            std::vector<std::string>{authority.serverCertificate().string(), authority.serverKey().string()});
        held_ = std::make_unique<HeldBlocklistServer>(authority.serverCertificate(), authority.serverKey());
    }
    std::string listsURL(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(lists_->ports()[0]) + path;
    }
    // Each call makes a new id, and stored copies are filed by id, so a test that also writes a
    // copy must keep the returned record. The count is only what the configuration claims; passing
    // 7 downloads and installs nothing.
    static RemoteBlocklistSubscription subscription(std::string name, std::string url, bool enabled,
                                                    std::int64_t count = 0) {
        RemoteBlocklistSubscription list;
        list.id = zembMakeUUID();
        list.name = std::move(name);
        list.urlString = std::move(url);
        list.isEnabled = enabled;
        list.ruleCount = count;
        return list;
    }

    RawImportAndRemoteCard* card() const { return tab()->importCard(); }
    // Searches by the name on display and returns the first match, or nullptr once no row carries
    // it. Calling it afresh for each check avoids holding a widget across changes to the list.
    RemoteSubscriptionRow* row(const std::string& name) const {
        for (RemoteSubscriptionRow* shown : card()->rows()) {
            if (shown->nameLabel()->text().toStdString() == name)
                return shown;
        }
        return nullptr;
    }
    // The pointer leads into the view model's own list, so use it before anything adds or removes
    // a subscription. It is nullptr when the name is not stored.
    const RemoteBlocklistSubscription* stored(const std::string& name) const {
        for (const auto& list : viewModel->config().remoteSubscriptions) {
            if (list.name == name)
                return &list;
        }
        return nullptr;
    }
    // Returns right after the click, without waiting for the download, so a caller can look at the
    // state in between.
    void subscribeThroughTheCard(const QString& name, const QString& url) {
        type(card()->nameField(), name);
        type(card()->urlField(), url);
        click(card()->subscribeButton());
    }
    // Also holds when no download was started, so it can follow a refused subscription. A false
    // result means the wait gave up, and callers assert on it because later checks would read
    // unfinished state.
    bool downloadsDone() const {
        return runEventsUntil([&] { return !viewModel->rules().isImportingRemoteList(); });
    }
    // Asks the engine directly, with no DNS query, so what is enforced can be checked apart from
    // what the rows claim.
    bool blocks(const std::string& name) const {
        return VEZIzarevViewModelProbe::blocklistEngine(*viewModel)->evaluate(name).isBlocked();
    }

    // Held by pointer because they can only be built in SetUp, once the authority is available.
    // They are destroyed before the base fixture's own members, held_ first.
    std::unique_ptr<LocalPythonServer> lists_;
    std::unique_ptr<HeldBlocklistServer> held_;
};

}  // namespace

TEST_F(RulesTabRemoteLists, ASubscriptionDownloadsAndItsRowShowsCountOrError) {
    // Counted once, but no copy of it is kept: it enforces nothing, and says so.
    config.remoteSubscriptions = {subscription("Kept", listsURL("/missing.txt"), true, 7)};
    openRules();
    ASSERT_NE(row("Kept"), nullptr);
    EXPECT_FALSE(row("Kept")->countLabel()->isVisible());
    EXPECT_TRUE(row("Kept")->errorLabel()->isVisible());
    EXPECT_EQ(row("Kept")->errorLabel()->text(), "Enforces nothing until a download succeeds");

    subscribeThroughTheCard("T", QString::fromStdString(listsURL("/hosts.txt")));
    // The fields are checked before the wait: they are emptied on subscribing, not when the
    // download ends.
    EXPECT_EQ(card()->nameField()->text(), "");
    EXPECT_EQ(card()->urlField()->text(), "");
    ASSERT_TRUE(downloadsDone());
    ASSERT_NE(stored("T"), nullptr);
    EXPECT_EQ(stored("T")->ruleCount, 3);
    // Read back from the saved file rather than from memory. The new list is last because
    // subscribing appends it after "Kept".
    EXPECT_EQ(harness.readConfig().remoteSubscriptions.back().ruleCount, 3) << "the count is saved";
    EXPECT_EQ(toastText(*viewModel), "T: loaded 3 rules");
    ASSERT_NE(row("T"), nullptr);
    EXPECT_TRUE(row("T")->countLabel()->isVisible());
    EXPECT_EQ(row("T")->countLabel()->text(), "3 rules");
    EXPECT_TRUE(row("T")->toggle()->isOn());
    EXPECT_TRUE(blocks("tracker.example"));

    // A failed refresh of a list with no good download: still nothing, and why.
    click(row("Kept")->refreshButton());
    ASSERT_TRUE(downloadsDone());
    // U+2066 and U+2069 are Unicode's left-to-right isolate and its end. They keep an English
    // reason in its own order inside a right-to-left sentence. The toast below carries the same
    // reason without them.
    EXPECT_EQ(row("Kept")->errorLabel()->text(),
              "Enforces nothing: no download has succeeded; refresh failed: \u2066Remote blocklist returned HTTP "
              "404.\u2069");
    EXPECT_TRUE(row("Kept")->errorLabel()->isVisible());
    // The line can quote an address the user typed, so it must be shown literally and not be read
    // as rich text.
    EXPECT_EQ(row("Kept")->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(row("Kept")->countLabel()->isVisible());
    EXPECT_EQ(toastText(*viewModel), "Remote blocklist returned HTTP 404.");
    EXPECT_TRUE(viewModel->notices().toastIsError());
}

TEST_F(RulesTabRemoteLists, OnlyNamedHTTPSAddressesAreSubscribed) {
    openRules();
    struct Case {
        QString name, url;
        std::string toast, rowError;  // rowError empty: nothing is added
    };
    const std::vector<Case> cases = {
        {"Plain", "http://127.0.0.1/hosts.txt", "Enter a name and valid https:// blocklist URL.", ""},
        {"", "https://127.0.0.1/hosts.txt", "Enter a name and valid https:// blocklist URL.", ""},
        {"Bare", "https://", "Invalid blocklist URL: https://",
         "Enforces nothing: no download has succeeded; refresh failed: \u2066Invalid blocklist URL: https://\u2069"},
    };
    for (const auto& row : cases) {
        // Additions carry over from one case to the next, so the size is compared with the one
        // just before the case, not with zero.
        const auto before = viewModel->config().remoteSubscriptions.size();
        subscribeThroughTheCard(row.name, row.url);
        EXPECT_EQ(card()->nameField()->text(), "") << "emptied whatever the result";
        EXPECT_EQ(card()->urlField()->text(), "");
        ASSERT_TRUE(downloadsDone());
        EXPECT_EQ(toastText(*viewModel), row.toast) << row.url.toStdString();
        EXPECT_TRUE(viewModel->notices().toastIsError());
        EXPECT_EQ(viewModel->config().remoteSubscriptions.size(), before + (row.rowError.empty() ? 0 : 1));
        if (!row.rowError.empty()) {
            // The loop variable hides the fixture's row(), hence this->.
            EXPECT_EQ(this->row(row.name.toStdString())->errorLabel()->text().toStdString(), row.rowError);
        }
    }
}

TEST_F(RulesTabRemoteLists, OneDownloadAtATimeAndWhatTheUserDidMeanwhileCounts) {
    // The first argument decides whether the reply waits for release() ("held") or comes at once
    // ("open"). The second names the list, whose single rule blocks that name under .example, as
    // "fresh" does fresh.example.
    config.remoteSubscriptions = {subscription("Off", held_->listURL("held", "off"), false),
                                  subscription("Gone", held_->listURL("held", "gone"), false),
                                  subscription("Idle", held_->listURL("open", "idle"), false)};
    openRules();

    // Switched on: downloading, every refresh button off, one spinner in its own row.
    click(row("Off")->toggle());
    // Certain to be seen, since the reply cannot arrive before release("off").
    ASSERT_TRUE(viewModel->rules().isImportingRemoteList());
    EXPECT_TRUE(row("Off")->toggle()->isOn());
    for (RemoteSubscriptionRow* shown : card()->rows()) {
        EXPECT_FALSE(shown->refreshButton()->isEnabled()) << shown->nameLabel()->text().toStdString();
        // Compares two booleans, so it fails both when "Off" lacks its spinner and when another
        // row has one.
        EXPECT_EQ(shown->showsSpinner(), shown == row("Off")) << shown->nameLabel()->text().toStdString();
        // Removal stays possible during a download; the "Gone" step below depends on it.
        EXPECT_TRUE(shown->removeButton()->isEnabled());
    }
    // Switched off while the server holds its reply: no rules when it arrives, still off.
    click(row("Off")->toggle());
    EXPECT_FALSE(stored("Off")->isEnabled);
    held_->release("off");
    ASSERT_TRUE(downloadsDone());
    EXPECT_FALSE(stored("Off")->isEnabled);
    EXPECT_FALSE(row("Off")->toggle()->isOn());
    EXPECT_FALSE(blocks("off.example"));
    // The finished download is still recorded, with its one rule counted. Only installing the
    // rules depends on the switch as it stands when the reply arrives.
    EXPECT_EQ(stored("Off")->ruleCount, 1) << "the count is stored";
    for (RemoteSubscriptionRow* shown : card()->rows()) {
        EXPECT_TRUE(shown->refreshButton()->isEnabled());
        EXPECT_FALSE(shown->showsSpinner());
    }

    // Removed while held: no rules, no row.
    click(row("Gone")->refreshButton());
    ASSERT_TRUE(viewModel->rules().isImportingRemoteList());
    click(row("Gone")->removeButton());
    // Lets pending events run, so the rows reflect the removal before they are looked up.
    settle();
    EXPECT_EQ(row("Gone"), nullptr);
    EXPECT_EQ(card()->rows().size(), 2u);
    held_->release("gone");
    ASSERT_TRUE(downloadsDone());
    EXPECT_EQ(stored("Gone"), nullptr);
    EXPECT_FALSE(blocks("gone.example"));
    // Shows that the reply really was sent, so the missing rule is not due to a download that
    // never happened, and that the removal caused no second request.
    EXPECT_EQ(held_->timesServed("gone"), 1);
}

// A list whose refresh fails keeps enforcing its last good download, and its row says how
// many rules and from when, in the interface language with the date kept whole.
TEST_F(RulesTabRemoteLists, AFailedRefreshKeepsTheStoredCopyAndTheRowSaysFromWhen) {
    RemoteBlocklistSubscription list = subscription("Stored", listsURL("/missing.txt"), true, 2);
    list.lastError = "Remote blocklist returned HTTP 404.";
    config.remoteSubscriptions = {list};
    const auto fetchedAt = *ZembISO8601::parse("2026-01-02T03:04:05Z");
    // Must be saved before openRules(), which installs it, and under the id used in the
    // configuration. The ||two.example^ rule also covers names below it, which the sub.two.example
    // check relies on.
    RemoteBlocklistCopyStore(harness.dataFolder())
        .save(list.id, BlocklistEngine::parseRules("0.0.0.0 one.example\n||two.example^\n"), fetchedAt);
    openRules();
    ASSERT_TRUE(blocks("one.example")) << "installed from the stored copy";
    // Worked out rather than written as a literal because the row shows local time: 03:04 UTC
    // reads 05:04 on a machine two hours ahead.
    const QString date = QChar(0x2066) +
                         QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(fetchedAt), Qt::LocalTime)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                         QChar(0x2069);
    const QString reason = QChar(0x2066) + QStringLiteral("Remote blocklist returned HTTP 404.") + QChar(0x2069);
    const QString failed = "Enforcing 2 rules from " + date + "; refresh failed: " + reason;
    EXPECT_EQ(row("Stored")->errorLabel()->text(), failed);
    EXPECT_FALSE(row("Stored")->countLabel()->isVisible()) << "the line holds the count";

    // The tab stays open, so this also checks that rows already on screen are worded anew when the
    // language changes.
    viewModel->setLanguage(ZembLanguage::tr);
    EXPECT_EQ(row("Stored")->errorLabel()->text(),
              date + " tarihli kopyadan 2 kural uygulanıyor; yenileme başarısız: " + reason);
    viewModel->setLanguage(ZembLanguage::ar);
    QString arabicDate = date;  // in the digits of the sentence around it
    // Maps each digit to its Arabic-Indic form: '2' has digit value 2 and becomes U+0662. The
    // hyphens, the colon and the isolate marks are not digits and stay as they are.
    for (QChar& c : arabicDate)
        if (c.isDigit())
            c = QChar(0x0660 + c.digitValue());
    EXPECT_TRUE(row("Stored")->errorLabel()->text().contains(arabicDate))
        << row("Stored")->errorLabel()->text().toStdString();
    EXPECT_NE(row("Stored")->errorLabel()->text(), failed) << "the catalog's sentence";
    EXPECT_TRUE(row("Stored")->errorLabel()->text().startsWith(QStringLiteral("تُطبَّق قاعدتان من نسخة ")))
        << "two rules in Arabic's dual";
    // Back to English, because the row is compared with the English sentence again below.
    viewModel->setLanguage(ZembLanguage::en);

    // Switched off and on again while the server fails: the copy blocks again.
    click(row("Stored")->toggle());
    EXPECT_FALSE(blocks("one.example"));
    // Switching on starts a download, which gets the 404 again, so the blocking checked next can
    // only come from the stored copy.
    click(row("Stored")->toggle());
    ASSERT_TRUE(downloadsDone());
    EXPECT_TRUE(blocks("one.example"));
    EXPECT_TRUE(blocks("sub.two.example"));
    EXPECT_EQ(row("Stored")->errorLabel()->text(), failed);

    // A good download replaces the copy and clears the line.
    const std::string url = held_->listURL("open", "fresh");
    // Only the address changes. The id stays, so the download replaces the copy already filed
    // under it instead of starting a second one.
    viewModel->updateConfig([&](ZembDNSConfig& stored) { stored.remoteSubscriptions.front().urlString = url; });
    click(row("Stored")->refreshButton());
    ASSERT_TRUE(downloadsDone());
    EXPECT_FALSE(row("Stored")->errorLabel()->isVisible());
    EXPECT_EQ(row("Stored")->countLabel()->text(), "1 rule");
    // The new download replaces the old rules rather than adding to them.
    EXPECT_FALSE(blocks("one.example"));
    EXPECT_TRUE(blocks("fresh.example"));
    const auto copy = RemoteBlocklistCopyStore(harness.dataFolder()).load(list.id);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->rules.suffixBlocks.contains("fresh.example"));
    // Holds as long as the machine's clock is past the 2026 time given to the first copy.
    EXPECT_GT(copy->fetchedAt, fetchedAt);

    // The log counts the rules in the count's form: "1 rule", "2 rules".
    std::vector<std::string> logged;
    for (const auto& entry : harness.logEntries())
        logged.push_back(entry.message);
    // Tests both ends of a message and leaves the middle open, such as whatever follows the
    // seconds in the copy's time. The two parts may overlap: "Loaded remote blocklist Stored (1
    // rule)" satisfies the second call below by itself.
    const auto has = [&](const std::string& start, const std::string& end) {
        return std::any_of(logged.begin(), logged.end(), [&](const std::string& message) {
            return message.starts_with(start) && message.ends_with(end);
        });
    };
    EXPECT_TRUE(has("Installed remote blocklist Stored from its copy of 2026-01-02T03:04:05", " (2 rules)"));
    EXPECT_TRUE(has("Loaded remote blocklist Stored (1 rule)", "(1 rule)"));
}

TEST_F(RulesTabRemoteLists, SwitchingAListOffTellsTheTesterAtOnce) {
    config.remoteSubscriptions = {subscription("L", held_->listURL("open", "listed"), true)};
    openRules();
    // The list is switched on but has no stored copy, so there is nothing to match until this
    // download succeeds.
    click(row("L")->refreshButton());
    ASSERT_TRUE(downloadsDone());
    auto* field = control<QLineEdit>("domainTestField");
    clear(field);
    type(field, "listed.example");
    EXPECT_EQ(tab()->testerCard()->verdictLabel()->text(), "BLOCKED — Matched 'listed.example' via L");

    click(row("L")->toggle());
    EXPECT_FALSE(blocks("listed.example"));
    // Nothing is typed between the two verdicts: the tester has to evaluate its current name again
    // when the rules change.
    EXPECT_EQ(tab()->testerCard()->verdictLabel()->text(),
              "ALLOWED — No matching blocklist rule; forwards over encrypted DNS.");
}

TEST_F(RulesTabRemoteLists, TokensInAListAddressNeverShow) {
    // Carries both parts that must be hidden, the user and password before the host and the query
    // after the path. The list is switched off, as only its display matters here.
    const std::string url = "https://u:p@localhost:8443/h.txt?t=1";
    config.remoteSubscriptions = {subscription("Private", url, false)};
    openRules();
    ASSERT_NE(row("Private"), nullptr);
    EXPECT_EQ(row("Private")->addressLabel()->text(), "https://***@localhost:8443/h.txt?***");
    EXPECT_EQ(row("Private")->addressLabel()->textFormat(), Qt::PlainText);
    // Hiding is for display only. The full address must be saved, or later downloads would lack
    // the credentials and the query.
    EXPECT_EQ(harness.readConfig().remoteSubscriptions.at(0).urlString, url) << "config.json keeps it";
}

TEST_F(RulesTabRemoteLists, AReadOnlyDataFolderWarnsThatTheChangeIsNotSavedYet) {
    openRules();
    // Comes after openRules(), so that opening the tab can still write to the folder and the save
    // caused by the click is the one that fails.
    ReadOnlyFolder readOnly(harness.dataFolder());
    ASSERT_TRUE(readOnly.ok()) << "cannot make " << harness.dataFolder() << " read-only";
    // Relies on the first category starting switched on, since the last check expects this click
    // to have turned it off.
    click(tab()->categoriesCard()->tiles()[0]);
    settle();
    // "Operation not permitted" is the system's text for EPERM. A folder that merely lacks write
    // permission normally gives EACCES, "Permission denied", so this text depends on how
    // ReadOnlyFolder stops writes.
    EXPECT_EQ(toastText(*viewModel),
              "Could not save the configuration (Operation not permitted), nor keep your change aside. ZembDNS tries "
              "again with your next change and when it quits; if that fails too, the change is lost (Quit asks you "
              "first).");
    EXPECT_TRUE(viewModel->notices().toastIsError());
    EXPECT_FALSE(tab()->categoriesCard()->tiles()[0]->isCategoryEnabled()) << "the change holds while running";
}

// A stored copy refused as damaged says why, not that no download ever succeeded; a list
// whose fresh copy could not be written says so instead of showing a healthy count.
TEST_F(RulesTabRemoteLists, ADamagedCopyAndACopyNotWrittenSaySoOnTheirRows) {
    const RemoteBlocklistSubscription cut = subscription("Cut", listsURL("/missing.txt"), true, 2);
    config.remoteSubscriptions = {cut};
    const RemoteBlocklistCopyStore copies(harness.dataFolder());
    const std::string whole = RemoteBlocklistCopyStore::encode(
        BlocklistEngine::parseRules("||metrics.bank.example.com.evil.example^\n"),
        std::chrono::system_clock::now());
    // Nothing has been saved through the store yet, so the test makes the folder itself before
    // writing the file.
    std::filesystem::create_directories(copies.folder());
    writeFile(*copies.fileFor(cut.id), whole.substr(0, whole.find(".evil.example^")));
    openRules();
    const auto isolated = [](const QString& text) { return QChar(0x2066) + text + QChar(0x2069); };
    const QString damage = "Enforces nothing: the stored copy could not be read: " +
                           isolated("it ends inside line 3 (cut short)");
    EXPECT_EQ(row("Cut")->errorLabel()->text(), damage);
    EXPECT_FALSE(blocks("metrics.bank.example.com")) << "the cut rule is not installed";

    // The failed refresh is added after the damage, not put in its place, so the row still
    // explains why there was no copy to fall back on.
    click(row("Cut")->refreshButton());
    ASSERT_TRUE(downloadsDone());
    EXPECT_EQ(row("Cut")->errorLabel()->text(),
              damage + "; refresh failed: " + isolated("Remote blocklist returned HTTP 404."));
    EXPECT_FALSE(row("Cut")->countLabel()->isVisible());
    viewModel->setLanguage(ZembLanguage::tr);
    // Only the sentence is translated; the two isolated reasons stay in English.
    EXPECT_EQ(row("Cut")->errorLabel()->text(),
              "Hiçbir kural uygulanmıyor: saklanan kopya okunamadı: " +
                  isolated("it ends inside line 3 (cut short)") +
                  "; yenileme başarısız: " + isolated("Remote blocklist returned HTTP 404."));
    viewModel->setLanguage(ZembLanguage::en);

    // The copies' folder turned into a link elsewhere: the download holds, its copy is not written.
    const std::filesystem::path elsewhere = harness.dataFolder() / ".." / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The real folder has to go first, as a link cannot be created over an existing path.
    std::filesystem::remove_all(copies.folder());
    std::filesystem::create_directory_symlink(elsewhere, copies.folder());
    subscribeThroughTheCard("Fresh", QString::fromStdString(held_->listURL("open", "fresh")));
    ASSERT_TRUE(downloadsDone());
    EXPECT_TRUE(blocks("fresh.example"));
    // Needed for its id, which was made on subscribing and from which the file name in the
    // expected message is derived.
    const RemoteBlocklistSubscription* fresh = stored("Fresh");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(
        row("Fresh")->errorLabel()->text(),
        "In use, but not kept for the next start: its copy could not be written: " +
            isolated(QString::fromStdString("Cannot write " + copies.fileFor(fresh->id)->filename().string() +
                                            ": the remote-lists folder is a symbolic link")));
    EXPECT_TRUE(row("Fresh")->errorLabel()->isVisible());
    EXPECT_FALSE(row("Fresh")->countLabel()->isVisible()) << "no healthy count";
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "nothing written through the link";
}

// A copy the previous release wrote, without the closing line, blocks from the start as it
// did then, and is written again at once in the current form, which later reads leave as
// it is.
TEST_F(RulesTabRemoteLists, APreviousReleaseCopyIsEnforcedAndWrittenAgainOnce) {
    const RemoteBlocklistSubscription list = subscription("Old", listsURL("/missing.txt"), true, 2);
    config.remoteSubscriptions = {list};
    const RemoteBlocklistCopyStore copies(harness.dataFolder());
    const std::filesystem::path file = *copies.fileFor(list.id);
    // The earlier form: a heading, the time of the download, then "=" for an exact name and
    // "||...^" for a name and those below it. No closing line follows.
    const std::string previous =
        "# ZembDNS copy of a downloaded blocklist\n# fetched 2026-01-02T03:04:05Z\n=exact.zemb.test\n"
        "||old.zemb.test^\n";
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, previous);
    openRules();

    EXPECT_EQ(dig("sub.old.zemb.test"), std::vector<std::string>{"0.0.0.0"});
    EXPECT_EQ(dig("exact.zemb.test"), std::vector<std::string>{"0.0.0.0"});
    const std::string rewritten = contentsOf(file);
    // Everything from the end of the old first line is expected unchanged, so the download time
    // and both rules survive in order. Only the heading differs, and a closing line with the rule
    // count and a digest is added.
    EXPECT_TRUE(rewritten.starts_with("# ZembDNS copy of a downloaded blocklist, sealed" +
                                      previous.substr(previous.find('\n')) + "# end 2 rules, sha256 "))
        << rewritten;
    // The digest is not compared as text above; reading the file back shows that the store accepts
    // what it wrote. If it refuses, the reading's problem is printed.
    const RemoteBlocklistCopyStore::Reading reading = copies.read(list.id);
    ASSERT_TRUE(reading.copy) << reading.problem.value_or("");
    EXPECT_FALSE(reading.copy->previousForm);
    // The rewrite must keep the original download time, or the row would present old rules as
    // newly fetched.
    EXPECT_EQ(reading.copy->fetchedAt, *ZembISO8601::parse("2026-01-02T03:04:05Z"));
    EXPECT_FALSE(row("Old")->errorLabel()->text().contains("could not be read"));

    // Switched off and on while the server fails: the copy is read again and left alone.
    click(row("Old")->toggle());
    EXPECT_FALSE(blocks("sub.old.zemb.test"));
    click(row("Old")->toggle());
    ASSERT_TRUE(downloadsDone());
    EXPECT_EQ(dig("sub.old.zemb.test"), std::vector<std::string>{"0.0.0.0"});
    // Byte for byte the same, so the second read did not write the file again.
    EXPECT_EQ(contentsOf(file), rewritten);
    // Adds one for each entry that equals the message exactly. Opening the tab accounts for the
    // one expected; switching the list on again must not add another.
    long writtenAgain = 0;
    for (const auto& entry : harness.logEntries())
        writtenAgain += entry.message ==
                        "Remote blocklist Old: its stored copy of the previous release was written again in the "
                        "current form";
    EXPECT_EQ(writtenAgain, 1);
}
