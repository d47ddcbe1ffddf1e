/*
 * Drives the view model with the commands that reach it from outside, suite envelopes and URL
 * links, and with direct profile switches and cache flushes, then checks the config in memory, the
 * config file, the toasts and the log. Each test calls start() itself, as the system sources have
 * to be known when the view model is built. Most tests walk a table of rows over one view model,
 * so a row first puts the config into its own starting state and only then acts. The interface
 * language outlives a test, so a test that changes it sets English again at its end.
 */
#include <gtest/gtest.h>

#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/config/DNSProfilePreset.hpp"

namespace {

// The harness is declared before the view model and so is destroyed after it: members go in
// reverse order. The pointer stays null until start().
struct VEZIzarevViewModelCommands : testing::Test {
    ViewModelTestHarness harness;
    std::unique_ptr<VEZIzarevViewModel> viewModel;

    // Writes the config file before building the view model over the same environment. On a second
    // call the new view model is built before the assignment destroys the old one, so a caller
    // that starts twice ends and resets the first itself, as the flush test does.
    void start(const std::function<void(ZembDNSConfig&)>& setUp = nullptr,
               NetworkProfileService::SystemSources sources = {}) {
        ZembDNSConfig config = harness.configOnFreePort();
        // A std::function made from nullptr tests false; calling it would throw
        // std::bad_function_call.
        if (setUp)
            setUp(config);
        harness.writeConfig(config);
        auto environment = harness.environment();
        // Replaces the sources the harness's environment came with, also when the caller passed
        // none.
        environment.systemSources = std::move(sources);
        viewModel = std::make_unique<VEZIzarevViewModel>(environment);
    }
    void TearDown() override {
        // Null when a test has already ended its view model, as the flush test does after each
        // row.
        if (viewModel)
            viewModel->prepareForTermination();
    }
    // Level and category must match exactly, the message only at its start, so a caller can leave
    // out the part of a line that varies or does not matter to it.
    bool logged(ZembLogLevel level, const std::string& category, const std::string& prefix) const {
        const auto entries = harness.logEntries();
        return std::any_of(entries.begin(), entries.end(), [&](const ZembLogEntry& entry) {
            return entry.level == level && entry.category == category && entry.message.starts_with(prefix);
        });
    }
};

// Builds an envelope as ZembKill would send it to ZembDNS, with a new id and the present time on
// each call, so no two rows send the same one. A test that needs another addressee changes the
// field afterwards.
ZembSuiteCommandEnvelope command(ZembSuiteCommandKind kind, std::optional<std::string> payload,
                                 std::optional<std::string> targetName = std::nullopt) {
    return {.id = zembMakeUUID(),
            .timestamp = std::chrono::system_clock::now(),
            .sourceApp = ZembSuiteApp::zembKill,
            .targetApp = ZembSuiteApp::zembDNS,
            .kind = kind,
            .targetPID = std::nullopt,
            .targetName = std::move(targetName),
            .payload = std::move(payload)};
}

}  // namespace

// A payload that names no state flips the shield, and so does a missing one. The row " on" while
// on shows that blanks count: trimmed, it would be read as "on" and leave the shield on, but the
// shield ends off.
TEST_F(VEZIzarevViewModelCommands, TheShieldPayloadIsReadCaseInsensitivelyButNotTrimmed) {
    struct Case {
        std::optional<std::string> payload;
        bool before;
        bool after;
    };
    const std::vector<Case> cases = {
        {"ON", false, true},  {" on", true, false}, {" on", false, true}, {"0", true, false},
        {"False", true, false}, {"1", false, true}, {"maybe", false, true}, {std::nullopt, true, false},
    };
    start();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.payload.value_or("(none)") + (row.before ? " while on" : " while off"));
        // Each row sets its own start, as the row before left the shield in the state its command
        // produced.
        viewModel->updateConfig([&](ZembDNSConfig& c) { c.shieldEnabled = row.before; });
        viewModel->handleSuiteCommand(command(ZembSuiteCommandKind::dnsToggleShield, row.payload));
        EXPECT_EQ(viewModel->config().shieldEnabled, row.after);
        // The file is read with no events run in between, so the command has to be saved by the
        // time handleSuiteCommand returns.
        EXPECT_EQ(harness.readConfig().shieldEnabled, row.after);
    }
    EXPECT_TRUE(logged(ZembLogLevel::info, "suite", "Received suite command dnsToggleShield from ZembKill"));
}

// The payload is looked at first and the target name only when there is no payload. A payload that
// names no profile is not made good by a valid target name: "lounge" with the target "office"
// leaves Home active.
TEST_F(VEZIzarevViewModelCommands, AProfileCommandSwitchesToTheNamedProfileCyclesWithoutOneAndIgnoresNonsense) {
    struct Case {
        const char* what;
        NetworkProfileKind before;
        std::optional<std::string> payload;
        std::optional<std::string> targetName;
        NetworkProfileKind after;
    };
    // With neither name the command moves one profile on: Home goes to Office, and Max Privacy,
    // the last, wraps round to Home. "Public Cafe" with a blank and capitals finds the profile the
    // log writes as public-cafe.
    const std::vector<Case> cases = {
        {"neither: the next, wrapping", NetworkProfileKind::maxPrivacy, std::nullopt, std::nullopt,
         NetworkProfileKind::home},
        {"neither: the next", NetworkProfileKind::home, std::nullopt, std::nullopt, NetworkProfileKind::office},
        {"payload", NetworkProfileKind::home, "Public Cafe", std::nullopt, NetworkProfileKind::publicCafe},
        {"target name", NetworkProfileKind::home, std::nullopt, "office", NetworkProfileKind::office},
        {"a payload naming nothing", NetworkProfileKind::home, "lounge", "office", NetworkProfileKind::home},
        {"a target naming nothing", NetworkProfileKind::office, std::nullopt, "lounge", NetworkProfileKind::office},
    };
    start();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // The start is applied to the config itself and not through switchProfile, so the command
        // under test is the row's only switch.
        viewModel->updateConfig([&](ZembDNSConfig& c) { c.applyProfile(row.before); });
        viewModel->handleSuiteCommand(command(ZembSuiteCommandKind::dnsSwitchProfile, row.payload, row.targetName));
        EXPECT_EQ(viewModel->config().activeProfileKind, row.after);
    }
    EXPECT_TRUE(logged(ZembLogLevel::warn, "suite", "Ignored suite command dnsSwitchProfile: \"lounge\""));
    EXPECT_TRUE(logged(ZembLogLevel::info, "profile", "Switched profile to public-cafe"));
}

TEST_F(VEZIzarevViewModelCommands, ACommandAddressedToAnotherApplicationIsIgnored) {
    start();
    // "off" makes the outcome visible: the shield is on after start(), so an envelope that was
    // acted on would leave it off.
    auto envelope = command(ZembSuiteCommandKind::dnsToggleShield, "off");
    envelope.targetApp = ZembSuiteApp::zembKill;
    viewModel->handleSuiteCommand(envelope);
    EXPECT_TRUE(viewModel->config().shieldEnabled);
}

// A link is put to the user when it would switch the shield off, weaken the profile or change the
// upstream; other links are carried out at once. When a question is due and no handler is
// installed, the command is dropped, not carried out.
TEST_F(VEZIzarevViewModelCommands, URLCommandsThatLowerProtectionWaitForTheUsersYes) {
    struct Case {
        const char* what;
        bool shieldBefore;
        NetworkProfileKind profileBefore;
        DNSURLCommand command;
        std::optional<bool> answer;  // none: the dialog is never answered
        bool expectAsked;
        bool shieldAfter;
        NetworkProfileKind profileAfter;
    };
    const auto home = NetworkProfileKind::home, maxPrivacy = NetworkProfileKind::maxPrivacy,
               office = NetworkProfileKind::office, publicCafe = NetworkProfileKind::publicCafe;
    // The rows without an answer are those that expect no question, so no confirmation stays open
    // into the next row, where it would get that row's link declined. A toggle is judged by its
    // effect: it asks while the shield is on and not while it is off.
    const std::vector<Case> cases = {
        {"shield off, nobody to ask", true, home, DNSURLCommand::setShield(false), std::nullopt, false, true, home},
        {"shield off, declined", true, home, DNSURLCommand::setShield(false), false, true, true, home},
        {"shield off, confirmed", true, home, DNSURLCommand::setShield(false), true, true, false, home},
        {"toggle while on, declined", true, home, DNSURLCommand::toggleShield(), false, true, true, home},
        {"toggle while off", false, home, DNSURLCommand::toggleShield(), std::nullopt, false, true, home},
        {"shield on", false, home, DNSURLCommand::setShield(true), std::nullopt, false, true, home},
        {"weaker profile, declined", true, maxPrivacy, DNSURLCommand::switchProfile(home), false, true, true,
         maxPrivacy},
        {"weaker profile, confirmed", true, maxPrivacy, DNSURLCommand::switchProfile(home), true, true, true, home},
        {"stronger profile on the same upstream", true, publicCafe, DNSURLCommand::switchProfile(maxPrivacy),
         std::nullopt, false, true, maxPrivacy},
        // Not weaker by categories, but another resolver answers every name.
        {"another upstream, declined", true, office, DNSURLCommand::switchProfile(home), false, true, true, office},
        {"another upstream, confirmed", true, office, DNSURLCommand::switchProfile(home), true, true, true, home},
    };
    start();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Both values are set each time, as an earlier confirmed row may have left the shield off
        // or another profile active.
        viewModel->updateConfig([&](ZembDNSConfig& c) {
            c.shieldEnabled = row.shieldBefore;
            c.applyProfile(row.profileBefore);
        });
        bool asked = false;
        // Installed anew for each row because it captures that row's locals by reference. It
        // answers before it returns, so the config can be checked straight after handleURLCommand.
        viewModel->onConfirmURLCommand = [&](const DNSURLCommand& command, std::function<void(bool)> answer) {
            asked = true;
            EXPECT_EQ(command, row.command);
            if (row.answer)
                answer(*row.answer);
        };
        // The row without a handler is found by the end of its label. Reword the label and the row
        // keeps its handler, is asked and fails.
        if (!row.answer && row.expectAsked == false && std::string_view(row.what).ends_with("nobody to ask"))
            viewModel->onConfirmURLCommand = nullptr;  // the application installed none
        viewModel->handleURLCommand(row.command);
        EXPECT_EQ(asked, row.expectAsked);
        EXPECT_EQ(viewModel->config().shieldEnabled, row.shieldAfter);
        EXPECT_EQ(viewModel->config().activeProfileKind, row.profileAfter);
    }
}

// Whoever answers a profile link has to see which resolver is replaced by which, above all when
// the present one was entered by hand and belongs to no profile. Declining must leave that
// resolver in memory and in the file.
TEST_F(VEZIzarevViewModelCommands, AProfileLinkThatChangesTheUpstreamNamesBothAndKeepsACustomResolverWhenDeclined) {
    struct Case {
        const char* what;
        std::function<void(ZembDNSConfig&)> before;
        NetworkProfileKind profile;
        std::string expectedUpstreamLine;  // empty: the upstream stays, no line
    };
    // Taken from the preset, so this expectation follows a change of Public Café's upstream; the
    // Quad9 and Cloudflare lines are spelled out.
    const std::string mullvad =
        DNSProfilePreset::preset(NetworkProfileKind::publicCafe).upstream.displaySummary();
    const std::vector<Case> cases = {
        {"Quad9 after zembdns-cli profile office", [](ZembDNSConfig& c) { c.applyProfile(NetworkProfileKind::office); },
         NetworkProfileKind::home, "DNS upstream: Quad9 9.9.9.9 → Cloudflare 1.1.1.1"},
        {"a company resolver",
         [](ZembDNSConfig& c) {
             // The profile comes first because applyProfile sets the upstream too: after the next
             // two lines it would overwrite the custom resolver. Home stays the active profile
             // although the upstream is no longer Home's.
             c.applyProfile(NetworkProfileKind::home);
             c.upstream.preset = DNSUpstreamPreset::custom;
             c.upstream.customDoHURL = "https://dns.company.example/dns-query";
         },
         NetworkProfileKind::publicCafe, "DNS upstream: dns.company.example → " + mullvad},
        {"the same upstream, weaker categories",
         [](ZembDNSConfig& c) { c.applyProfile(NetworkProfileKind::maxPrivacy); }, NetworkProfileKind::publicCafe,
         ""},
    };
    start();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        viewModel->updateConfig(row.before);
        const ZembDNSConfig before = viewModel->config();
        std::string question;
        viewModel->onConfirmURLCommand = [&](const DNSURLCommand& command, std::function<void(bool)> answer) {
            // The text is composed while the question is open, so the left side of the arrow is
            // the upstream still in use.
            question = viewModel->urlCommandConfirmationText(command);
            answer(false);
        };
        viewModel->handleURLCommand(DNSURLCommand::switchProfile(row.profile));
        EXPECT_EQ(viewModel->config().upstream, before.upstream) << "declined: the upstream stays";
        EXPECT_EQ(harness.readConfig().upstream, before.upstream);
        if (row.expectedUpstreamLine.empty()) {
            EXPECT_EQ(question.find("DNS upstream"), std::string::npos) << question;
        } else {
            // The leading line break makes sure the upstream stands at the start of its own line
            // and not inside a sentence.
            EXPECT_NE(question.find("\n" + row.expectedUpstreamLine), std::string::npos) << question;
        }
    }
    viewModel->setLanguage(ZembLanguage::tr);
    viewModel->updateConfig([](ZembDNSConfig& c) { c.applyProfile(NetworkProfileKind::office); });
    // The text comes from the current config and language alone, so it can be asked for without a
    // link being handled.
    EXPECT_NE(viewModel->urlCommandConfirmationText(DNSURLCommand::switchProfile(NetworkProfileKind::home))
                  .find("DNS sunucusu: Quad9 9.9.9.9 → Cloudflare 1.1.1.1"),
              std::string::npos);
    viewModel->setLanguage(ZembLanguage::en);  // the language is the process's: the next test starts in English
}

// Compares whole texts, heading included. The heading does not follow the categories alone: Home
// to Office stops blocking ads but gains an upstream that filters threats, so it only "changes"
// settings. Office to Home starts blocking ads but loses that filter, so it "lowers" protection.
TEST_F(VEZIzarevViewModelCommands, TheConfirmationSaysWhatChangesInTheUsersWordsAndOnlyAWeakeningLowersProtection) {
    struct Case {
        const char* what;
        NetworkProfileKind before;
        DNSURLCommand command;
        ZembLanguage language;
        std::string text;
    };
    const auto home = NetworkProfileKind::home, office = NetworkProfileKind::office;
    const std::vector<Case> cases = {
        {"pause", home, DNSURLCommand::setShield(false), ZembLanguage::en,
         "A link asks ZembDNS to lower your protection.\n\n"
         "Pause the DNS shield: no name is blocked until you turn it on again."},
        {"toggle while on, Turkish", home, DNSURLCommand::toggleShield(), ZembLanguage::tr,
         "Bir bağlantı ZembDNS korumanızı azaltmak istiyor.\n\n"
         "DNS kalkanını duraklat: kalkan yeniden açılana dek hiçbir ad engellenmez."},
        // Quad9 filters threats: the switch changes the settings, it does not lower protection.
        {"to Office's threat-filtering upstream", home, DNSURLCommand::switchProfile(office), ZembLanguage::en,
         "A link asks ZembDNS to change your DNS settings.\n\n"
         "Switch to the Office profile.\n"
         "DNS upstream: Cloudflare 1.1.1.1 → Quad9 9.9.9.9\n"
         "Stops blocking: Ads & Ad Networks"},
        {"to Office, Turkish", home, DNSURLCommand::switchProfile(office), ZembLanguage::tr,
         "Bir bağlantı ZembDNS'in DNS ayarlarını değiştirmek istiyor.\n\n"
         "Ofis profiline geç.\n"
         "DNS sunucusu: Cloudflare 1.1.1.1 → Quad9 9.9.9.9\n"
         "Engellemeyi bırakır: Reklamlar ve Reklam Ağları"},
        {"away from threat filtering", office, DNSURLCommand::switchProfile(home), ZembLanguage::en,
         "A link asks ZembDNS to lower your protection.\n\n"
         "Switch to the Home profile.\n"
         "DNS upstream: Quad9 9.9.9.9 → Cloudflare 1.1.1.1\n"
         "The new upstream does not filter malware and phishing sites.\n"
         "Starts blocking: Ads & Ad Networks"},
    };
    start();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        viewModel->setLanguage(row.language);
        viewModel->updateConfig([&](ZembDNSConfig& c) {
            // The toggle's text depends on the present state: only with the shield on does a
            // toggle read as a pause.
            c.shieldEnabled = true;
            c.applyProfile(row.before);
        });
        const std::string text = viewModel->urlCommandConfirmationText(row.command);
        EXPECT_EQ(text, row.text);
        // description() is the command's form for the log, such as a call name; the user must not
        // meet it in a question.
        EXPECT_EQ(text.find(row.command.description()), std::string::npos) << "no call text";
    }
    viewModel->setLanguage(ZembLanguage::en);
}

// The toast sets the state before the switch against the state after it, and says "unchanged"
// where upstream or category count stayed the same, so a switch that does nothing is told as such.
TEST_F(VEZIzarevViewModelCommands, AProfileSwitchToastNamesTheUpstreamAndTheCategoriesItChanged) {
    start();
    struct Case {
        std::function<void(ZembDNSConfig&)> before;
        NetworkProfileKind profile;
        ZembLanguage language;
        std::string toast;
    };
    const auto home = NetworkProfileKind::home, office = NetworkProfileKind::office;
    const std::vector<Case> cases = {
        {[&](ZembDNSConfig& c) {
             c.applyProfile(home);
             c.upstream.preset = DNSUpstreamPreset::custom;
             c.upstream.customDoHURL = "https://doh.company.example/dns-query";
             // Home has four categories, so this makes five and the toast counts 5 → 3 on the way
             // to Office.
             c.enabledCategories.insert(BlocklistCategory::social);
         },
         office, ZembLanguage::en,
         "Active profile: Office · upstream doh.company.example → Quad9 9.9.9.9 · categories 5 → 3"},
        {[&](ZembDNSConfig& c) { c.applyProfile(office); }, home, ZembLanguage::tr,
         "Aktif profil: Ev · üst DNS Quad9 9.9.9.9 → Cloudflare 1.1.1.1 · kategoriler 3 → 4"},
        {[&](ZembDNSConfig& c) { c.applyProfile(home); }, home, ZembLanguage::en,
         "Active profile: Home · upstream Cloudflare 1.1.1.1 (unchanged) · 4 categories (unchanged)"},
        // The same resolver by another protocol: the protocol tells them apart.
        {[&](ZembDNSConfig& c) {
             c.applyProfile(home);
             c.upstream.protocolMode = DNSProtocolMode::dotTLS;
         },
         home, ZembLanguage::en,
         "Active profile: Home · upstream Cloudflare 1.1.1.1 (DoT (TLS:853)) → Cloudflare 1.1.1.1 (DoH "
         "(POST)) · 4 "
         "categories (unchanged)"},
        // Only the sinkhole mode differs between these two: the line says so.
        {[&](ZembDNSConfig& c) { c.applyProfile(NetworkProfileKind::maxPrivacy); },
         NetworkProfileKind::publicCafe, ZembLanguage::en,
         "Active profile: Public Café · upstream Mullvad AdBlock (unchanged) · 6 categories (unchanged) · "
         "sinkhole "
         "NXDOMAIN → 0.0.0.0"},
        {[&](ZembDNSConfig& c) { c.applyProfile(NetworkProfileKind::publicCafe); },
         NetworkProfileKind::maxPrivacy, ZembLanguage::tr,
         "Aktif profil: Maksimum Gizlilik · üst DNS Mullvad AdBlock (değişmedi) · 6 kategori (değişmedi) · "
         "kara delik "
         "0.0.0.0 → NXDOMAIN"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.toast);
        viewModel->setLanguage(row.language);
        viewModel->updateConfig(row.before);
        viewModel->switchProfile(row.profile);
        // No events are run before this, so switchProfile has to set the toast itself and replace
        // the one the row before left.
        EXPECT_EQ(viewModel->notices().toastMessage().value_or(""), row.toast);
    }
    // The counts in the interface language's digits, as the studio's other figures.
    viewModel->setLanguage(ZembLanguage::ar);
    // Office to Home gives two different counts, 3 and 4, each looked for below in Arabic digits.
    viewModel->updateConfig([](ZembDNSConfig& c) { c.applyProfile(NetworkProfileKind::office); });
    viewModel->switchProfile(NetworkProfileKind::home);
    const std::string arabic = viewModel->notices().toastMessage().value_or("");
    EXPECT_NE(arabic.find(ZembNumberText::integer(ZembLanguage::ar, 3)), std::string::npos) << arabic;
    EXPECT_NE(arabic.find(ZembNumberText::integer(ZembLanguage::ar, 4)), std::string::npos) << arabic;
    EXPECT_EQ(arabic.find_first_of("34"), std::string::npos) << arabic;
    viewModel->setLanguage(ZembLanguage::en);
}

// While a question is open, further links are declined without asking. The first of them is logged
// at once, the rest are only counted, and the total is logged when the question is answered.
TEST_F(VEZIzarevViewModelCommands, OneConfirmationAtATimeAFloodOfLinksIsDeclinedAndLoggedOnce) {
    start();
    std::vector<std::function<void(bool)>> open;
    // Keeps the answer instead of calling it, which holds the question open as a dialog nobody has
    // answered would.
    viewModel->onConfirmURLCommand = [&](const DNSURLCommand&, std::function<void(bool)> answer) {
        open.push_back(std::move(answer));
    };
    for (int n = 0; n < 1000; ++n)
        viewModel->handleURLCommand(DNSURLCommand::setShield(false));
    ASSERT_EQ(open.size(), 1u) << "one question however many links";
    const auto declinedLines = [&] {
        const auto entries = harness.logEntries();
        return std::count_if(entries.begin(), entries.end(), [](const ZembLogEntry& entry) {
            return entry.category == "url" && entry.message.find("declined") != std::string::npos;
        });
    };
    // Counted before the answer, as the summary written then contains "declined" as well and would
    // make it two.
    EXPECT_EQ(declinedLines(), 1) << "declined and logged once";
    EXPECT_TRUE(viewModel->config().shieldEnabled);

    // Answered: the next link asks again, and the count of the flood is logged.
    open.front()(false);
    // Of the 1000 links the first opened the question and the other 999 were declined, including
    // the one already logged by itself.
    EXPECT_TRUE(logged(ZembLogLevel::warn, "url", "999 URL commands were declined while a confirmation was open"));
    viewModel->handleURLCommand(DNSURLCommand::setShield(false));
    ASSERT_EQ(open.size(), 2u);
    // The second question's answer; the first was used above. That it takes effect shows the flood
    // left nothing blocked.
    open.back()(true);
    EXPECT_FALSE(viewModel->config().shieldEnabled);
}

// A request made before the application listens is dropped, not kept for later: two links are
// handled, yet the count ends at 1.
TEST_F(VEZIzarevViewModelCommands, OpenStudioCallsTheApplicationWhenItListens) {
    start();
    viewModel->handleURLCommand(DNSURLCommand::openStudio());  // nobody listens yet: nothing happens
    int opened = 0;
    viewModel->onOpenStudioRequested = [&] { ++opened; };
    viewModel->handleURLCommand(DNSURLCommand::openStudio());
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(logged(ZembLogLevel::info, "url", "Handling URL command: openStudio"));
}

// Stands other programs in for resolvectl: one that succeeds, one that exits with failure and a
// path where nothing exists. Only a tool that ran and failed is an error; a system without it has
// no cache to flush there. The log writes false for both, so it is the toast that tells them
// apart.
TEST_F(VEZIzarevViewModelCommands, FlushingTellsWhetherTheSystemCacheWasFlushed) {
    struct Case {
        const char* tool;
        bool isError;
        std::string toast;
        std::string logLine;
    };
    const std::vector<Case> cases = {
        {"/bin/true", false, "DNS cache flushed (ZembDNS + resolvectl)", "Flushed ZembDNS TTL cache (resolvectl: true)"},
        {"/bin/false", true, "ZembDNS cache flushed; resolvectl flush-caches failed.",
         "Flushed ZembDNS TTL cache (resolvectl: false)"},
        {"/nonexistent/resolvectl", false, "DNS cache flushed (ZembDNS; no system DNS cache)",
         "Flushed ZembDNS TTL cache (resolvectl: false)"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.tool);
        NetworkProfileService::SystemSources sources;
        sources.resolvectl = row.tool;
        // A new view model for each row, because the tool's path goes in at construction. It also
        // starts without a toast, so the wait below ends on this row's own.
        start(nullptr, sources);
        viewModel->flushAllCaches();
        // The outcome arrives through the event loop, so the toast cannot be read straight after
        // flushAllCaches.
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->notices().toastMessage().has_value(); }));
        EXPECT_EQ(*viewModel->notices().toastMessage(), row.toast);
        EXPECT_EQ(viewModel->notices().toastIsError(), row.isError);
        EXPECT_TRUE(logged(ZembLogLevel::info, "cache", row.logLine));
        // Same order as TearDown, shut down and then destroy, and both before the next row writes
        // the config file and starts again.
        viewModel->prepareForTermination();
        viewModel.reset();
    }
}
