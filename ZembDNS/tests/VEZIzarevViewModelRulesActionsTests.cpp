#include <gtest/gtest.h>

#include <algorithm>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/ActionsTestFixture.hpp"
#include "ZembDNS/tests/support/HeldBlocklistServer.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

namespace {

// The held list server of ZembDNS/tests/support, with the loopback upstream's certificate.
class RulesActions : public ActionsTestFixture {
protected:
    void SetUp() override {
        ActionsTestFixture::SetUp();
        server_ = std::make_unique<HeldBlocklistServer>(upstream().authority().serverCertificate(),
                                                        upstream().authority().serverKey());
    }
    std::string listURL(const std::string& kind, const std::string& name) const {
        return server_->listURL(kind, name);
    }
    void release(const std::string& name) const { server_->release(name); }
    int timesServed(const std::string& name) const { return server_->timesServed(name); }

    const RemoteBlocklistSubscription* stored(const std::string& name) const {
        for (const auto& list : viewModel->config().remoteSubscriptions) {
            if (list.name == name)
                return &list;
        }
        return nullptr;
    }
    bool blocks(const std::string& name) const {
        return VEZIzarevViewModelProbe::blocklistEngine(*viewModel)->evaluate(name).isBlocked();
    }
    bool downloadsDone() const {
        return runEventsUntil([&] { return !viewModel->rules().isImportingRemoteList(); });
    }

    std::unique_ptr<HeldBlocklistServer> server_;
};

}  // namespace

TEST_F(RulesActions, ARewriteReplacesOneOfTheSamePatternAndAnswersAtOnce) {
    start();
    viewModel->rules().addLocalRewrite(" *.Dev.Local ", "127.0.0.1", "first");
    ASSERT_EQ(dig("app.dev.local"), std::vector<std::string>{"127.0.0.1"});
    const std::string firstID = viewModel->config().localRewrites.front().id;

    viewModel->rules().addLocalRewrite("*.dev.LOCAL", " 10.1.2.3\n", "second");
    const auto& rules = viewModel->config().localRewrites;
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].domainPattern, "*.dev.local");
    EXPECT_EQ(rules[0].targetIP, "10.1.2.3");
    EXPECT_EQ(rules[0].note, "second");
    EXPECT_NE(rules[0].id, firstID);
    EXPECT_EQ(toastText(*viewModel), "Rewrite added: *.dev.local → 10.1.2.3");
    EXPECT_EQ(dig("app.dev.local"), std::vector<std::string>{"10.1.2.3"}) << "no cached answer hides the change";

    viewModel->rules().addLocalRewrite("printer.lan", "10.0.0.9", "");
    EXPECT_EQ(viewModel->config().localRewrites.front().domainPattern, "printer.lan") << "new rules go first";
    // A trailing dot names the same rule, as in zembdns-cli: it replaces it, and the new address answers.
    viewModel->rules().addLocalRewrite("printer.lan.", "10.0.0.10", "");
    EXPECT_EQ(std::count_if(viewModel->config().localRewrites.begin(), viewModel->config().localRewrites.end(),
                            [](const DNSRewriteRule& rule) { return rule.domainPattern == "printer.lan"; }),
              1);
    EXPECT_EQ(viewModel->config().localRewrites.front().targetIP, "10.0.0.10");
    EXPECT_EQ(toastText(*viewModel), "Rewrite added: printer.lan → 10.0.0.10");
    EXPECT_EQ(dig("printer.lan"), std::vector<std::string>{"10.0.0.10"});

    const DNSRewriteRule printer = viewModel->config().localRewrites.front();
    viewModel->rules().toggleLocalRewrite(printer);
    EXPECT_FALSE(viewModel->config().localRewrites.front().isEnabled);
    viewModel->rules().removeLocalRewrite(printer);
    EXPECT_EQ(toastText(*viewModel), "Removed rewrite printer.lan");
    EXPECT_EQ(harness.readConfig().localRewrites, viewModel->config().localRewrites);
    const ZembDNSConfig before = viewModel->config();
    viewModel->rules().toggleLocalRewrite(printer);  // no longer stored
    EXPECT_EQ(viewModel->config(), before);
}

TEST_F(RulesActions, ABadRewriteIsRefusedWithThePatternCheckedFirst) {
    start();
    const std::string patternError = "Enter a valid domain or wildcard like *.dev.local";
    const std::string addressError = "Enter a valid IPv4 (e.g. 127.0.0.1) or IPv6 (e.g. ::1) address.";
    struct Case {
        std::string pattern, target, toast;
    };
    const std::vector<Case> cases = {
        {"printer.lan", "printer.example", addressError},
        {"printer.lan", "", addressError},
        {"bad pattern!", "printer.example", patternError},
        {"  ", "127.0.0.1", patternError},
    };
    const ZembDNSConfig before = viewModel->config();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.pattern + " → " + row.target);
        viewModel->rules().addLocalRewrite(row.pattern, row.target, "");
        EXPECT_TRUE(viewModel->notices().toastIsError());
        EXPECT_EQ(toastText(*viewModel), row.toast);
        EXPECT_EQ(viewModel->config(), before);
    }
}

TEST_F(RulesActions, ImportingTheSameTextTwiceAppendsOnceAndThenNamesWhatIsThere) {
    config.customBlocklist = {"mine.example"};
    start();
    const std::string text = "# pasted\n||ads.example^\n=exact.example\n@@||ok.example^\n0.0.0.0 ads.example\n";
    viewModel->rules().importRawBlocklistText(text);
    EXPECT_EQ(viewModel->config().customBlocklist,
              (std::vector<std::string>{"mine.example", "ads.example", "=exact.example"}));
    EXPECT_EQ(viewModel->config().customAllowlist, std::vector<std::string>{"ok.example"});
    EXPECT_EQ(toastText(*viewModel), "Imported 2 block rules & 1 allow rule");
    EXPECT_EQ(dig("exact.example"), std::vector<std::string>{"0.0.0.0"});

    viewModel->rules().importRawBlocklistText(text);
    EXPECT_EQ(viewModel->config().customBlocklist.size(), 3u);
    EXPECT_EQ(viewModel->config().customAllowlist.size(), 1u);
    EXPECT_EQ(toastText(*viewModel), "No new rules to import. \xC2\xB7 Already in your lists: 3 (\"=exact.example\", "
                                     "\"ads.example\", \"ok.example\")");
    EXPECT_FALSE(viewModel->notices().toastIsError());

    const ZembDNSConfig before = harness.readConfig();
    viewModel->rules().importRawBlocklistText("# only a comment\n! and another\n");
    EXPECT_TRUE(viewModel->notices().toastIsError());
    EXPECT_EQ(toastText(*viewModel), "No valid domains found in imported text.");
    EXPECT_EQ(harness.readConfig(), before);
}

TEST_F(RulesActions, OnlyNamedHTTPSListsAreAddedAndTheAddressIsKeptAsTyped) {
    start();
    const std::string refused = "Enter a name and valid https:// blocklist URL.";
    std::string typed = listURL("open", "caps");
    typed.replace(0, 8, "HTTPS://");
    struct Case {
        std::string name, url;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"  ", listURL("open", "blank"), false},
        {"Plain", "http://127.0.0.1/list.txt", false},
        {"Ftp", "ftp://127.0.0.1/list.txt", false},
        {" Caps ", " " + typed + "\n", true},
    };
    const std::size_t before = viewModel->config().remoteSubscriptions.size();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.url);
        viewModel->rules().addRemoteSubscription(row.name, row.url);
        if (!row.accepted) {
            EXPECT_EQ(toastText(*viewModel), refused);
            EXPECT_EQ(viewModel->config().remoteSubscriptions.size(), before);
        }
    }
    ASSERT_TRUE(downloadsDone());
    const auto* caps = stored("Caps");
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->urlString, typed);
    EXPECT_EQ(caps->ruleCount, 1);
    EXPECT_TRUE(caps->lastUpdated);
    EXPECT_EQ(toastText(*viewModel), "Caps: loaded 1 rule");
    EXPECT_TRUE(blocks("caps.example"));
    EXPECT_EQ(dig("caps.example"), std::vector<std::string>{"0.0.0.0"});
}

TEST_F(RulesActions, AListSwitchedOffOrRemovedDuringItsDownloadGetsNoRules) {
    start();
    const auto baseCount = viewModel->activeBlocklistRuleCount();

    viewModel->rules().addRemoteSubscription("Off", listURL("held", "off"));
    EXPECT_TRUE(viewModel->rules().isImportingRemoteList());
    EXPECT_EQ(viewModel->rules().importingListID(), stored("Off")->id);
    viewModel->rules().toggleRemoteSubscription(*stored("Off"));
    EXPECT_FALSE(stored("Off")->isEnabled);
    release("off");
    ASSERT_TRUE(downloadsDone());
    EXPECT_FALSE(stored("Off")->isEnabled) << "the download did not switch it back on";
    EXPECT_FALSE(blocks("off.example"));
    EXPECT_EQ(viewModel->activeBlocklistRuleCount(), baseCount);
    EXPECT_EQ(timesServed("off"), 1);
    // The toast says what happened: counted, not installed.
    EXPECT_EQ(toastText(*viewModel), "Off: downloaded 1 rule; not in use while the list is off");

    viewModel->rules().addRemoteSubscription("Gone", listURL("held", "gone"));
    const RemoteBlocklistSubscription gone = *stored("Gone");
    viewModel->rules().removeRemoteSubscription(gone);
    EXPECT_EQ(stored("Gone"), nullptr);
    release("gone");
    ASSERT_TRUE(downloadsDone());
    EXPECT_EQ(stored("Gone"), nullptr);
    EXPECT_FALSE(blocks("gone.example"));
    EXPECT_EQ(viewModel->activeBlocklistRuleCount(), baseCount);
    EXPECT_FALSE(viewModel->rules().importingListID());
}

TEST_F(RulesActions, ARefreshAskedForDuringADownloadRunsAfterIt) {
    start();
    viewModel->rules().addRemoteSubscription("First", listURL("held", "first"));
    viewModel->rules().addRemoteSubscription("Second", listURL("open", "second"));
    EXPECT_EQ(viewModel->rules().importingListID(), stored("First")->id) << "one download at a time";
    release("first");
    ASSERT_TRUE(runEventsUntil([&] { return stored("Second")->lastUpdated.has_value(); }));
    ASSERT_TRUE(downloadsDone());
    EXPECT_TRUE(stored("First")->lastUpdated);
    EXPECT_TRUE(blocks("first.example"));
    EXPECT_TRUE(blocks("second.example"));
    EXPECT_EQ(timesServed("second"), 1);

    // Switching a list off and on again downloads it anew.
    viewModel->rules().toggleRemoteSubscription(*stored("Second"));
    EXPECT_FALSE(blocks("second.example"));
    viewModel->rules().toggleRemoteSubscription(*stored("Second"));
    ASSERT_TRUE(downloadsDone());
    EXPECT_TRUE(blocks("second.example"));
    EXPECT_EQ(timesServed("second"), 2);
}

TEST_F(RulesActions, AListAddressWithCredentialsOrAQueryIsNeverShownInFull) {
    struct Case {
        std::string url, shown;
    };
    const std::vector<Case> cases = {
        {"https://lists.example/ads.txt", "https://lists.example/ads.txt"},
        {"https://user:secret@lists.example/ads.txt", "https://***@lists.example/ads.txt"},
        {"https://lists.example/ads.txt?token=secret#top", "https://lists.example/ads.txt?***#top"},
        {"https://user@lists.example?key=secret", "https://***@lists.example?***"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(VEZIzarevRules::redactedListURL(row.url), row.shown) << row.url;

    start();
    const std::string url = "https://user:secret@127.0.0.1:" + std::to_string(server_->httpsPort()) +
                            "/missing.txt?token=secret";
    viewModel->rules().addRemoteSubscription("Private", url);
    ASSERT_TRUE(downloadsDone());
    const auto* list = stored("Private");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->urlString, url) << "stored as typed";
    ASSERT_TRUE(list->lastError);
    EXPECT_TRUE(viewModel->notices().toastIsError());
    EXPECT_EQ(toastText(*viewModel), *list->lastError);
    EXPECT_EQ(list->lastError->find("secret"), std::string::npos) << *list->lastError;
    for (const auto& entry : harness.logEntries())
        EXPECT_EQ(entry.message.find("secret"), std::string::npos) << entry.message;
}

// A list's last good download outlives a restart without its server: it blocks from the
// stored copy before any download, a failed refresh keeps it, the download is tried again
// by itself ever later until the server is back, and zembdns-cli gives the same verdict.
TEST_F(RulesActions, AListBlocksFromItsStoredCopyAfterARestartAndIsFetchedAgainByItself) {
    start();
    viewModel->rules().addRemoteSubscription("Kept", listURL("open", "kept"));
    ASSERT_TRUE(downloadsDone());
    ASSERT_TRUE(blocks("kept.example"));
    const std::string id = stored("Kept")->id;
    const auto fetchedAt = *stored("Kept")->lastUpdated;

    server_->down("kept");
    viewModel->prepareForTermination();
    viewModel.reset();
    config = harness.readConfig();
    adjustEnvironment = [](VEZIzarevViewModel::Environment& environment) {
        environment.refreshRemoteListsAtStart = true;
        environment.remoteListRetryFirst = std::chrono::milliseconds(20);
        environment.remoteListRetryLimit = std::chrono::milliseconds(80);
    };
    start();
    EXPECT_TRUE(blocks("kept.example")) << "installed before any download";
    EXPECT_EQ(dig("kept.example"), std::vector<std::string>{"0.0.0.0"});
    ASSERT_TRUE(runEventsUntil([&] { return stored("Kept")->lastError.has_value(); }));
    EXPECT_TRUE(blocks("kept.example")) << "a failed refresh keeps the last good copy";
    const VEZIzarevRules::InstalledList* installed = viewModel->rules().installedList(id);
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->ruleCount, 1);
    EXPECT_EQ(installed->fetchedAt, fetchedAt);

    // The tool judges the name from the same copy, naming the list.
    const ZembProcessResult tested = ZembProcessRunner::run(ZEMB_CLI_PATH, {"test", "kept.example"});
    EXPECT_EQ(tested.exitCode, 0) << tested.stderr;
    EXPECT_EQ(tested.stdout, "BLOCKED: kept.example (rule: kept.example, source: Kept)\n");

    // Tried again by itself, each time later, up to the limit.
    auto waits = [&] {
        std::vector<std::string> found;
        for (const auto& entry : harness.logEntries()) {
            const std::size_t at = entry.message.find("; trying again in ");
            if (entry.message.starts_with("Remote blocklist Kept could not be downloaded") && at != std::string::npos)
                found.push_back(entry.message.substr(at + 18));
        }
        return found;
    };
    ASSERT_TRUE(runEventsUntil([&] { return waits().size() >= 4; }));
    const std::vector<std::string> firstWaits = waits();
    EXPECT_EQ(std::vector<std::string>(firstWaits.begin(), firstWaits.begin() + 4),
              (std::vector<std::string>{"20 ms", "40 ms", "80 ms", "80 ms"}));
    EXPECT_GE(server_->timesTried("kept"), 5) << "one download, then four that failed";
    EXPECT_FALSE(viewModel->notices().toastIsError()) << "automatic downloads show no error toast";

    server_->up("kept");
    ASSERT_TRUE(runEventsUntil(
        [&] { return !stored("Kept")->lastError && !viewModel->rules().isImportingRemoteList(); }));
    EXPECT_EQ(timesServed("kept"), 2);
    EXPECT_GE(viewModel->rules().installedList(id)->fetchedAt, fetchedAt);
    EXPECT_FALSE(viewModel->rules().retryPending(id));

    // Removing the list removes its copy: the tool no longer blocks the name.
    viewModel->rules().removeRemoteSubscription(*stored("Kept"));
    EXPECT_FALSE(blocks("kept.example"));
    EXPECT_EQ(ZembProcessRunner::run(ZEMB_CLI_PATH, {"test", "kept.example"}).stdout, "ALLOWED: kept.example\n");

    // A list removed while it waits for its next try is tried no more.
    server_->down("gone");
    viewModel->rules().addRemoteSubscription("Gone", listURL("open", "gone"));
    ASSERT_TRUE(runEventsUntil([&] { return stored("Gone")->lastError.has_value(); }));
    const std::string goneID = stored("Gone")->id;
    viewModel->rules().removeRemoteSubscription(*stored("Gone"));
    EXPECT_FALSE(viewModel->rules().retryPending(goneID));
    EXPECT_EQ(viewModel->rules().installedList(goneID), nullptr);
}
