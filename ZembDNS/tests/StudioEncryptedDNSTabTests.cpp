// The Encrypted DNS tab's upstream selector and profile card, offscreen over a real view
// model, and the race's bar scale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QLocale>
#include <QUrl>
#include <filesystem>

#include "ZembDNS/Tabs/EncryptedDNS/DNSLookupCard.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSBenchmarkTabView.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSLatencyScale.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSPresetTile.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSWidgets.hpp"
#include "ZembDNS/Widgets/ZembDNSPill.hpp"
#include "ZembDNS/Widgets/ZembDNSPillPicker.hpp"
#include "ZembDNS/tests/support/EncryptedDNSTabTesting.hpp"
#include "ZembDNS/tests/support/ShippedCatalogs.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQColor.hpp"

namespace fs = std::filesystem;
using Tone = EncryptedDNSLatencyScale::BarTone;

namespace {

// Builds one race result for the scale tests. Success and latency are separate arguments because a
// failed result may still carry a latency, and the scale treats that case in its own way. Failures
// get an error text, successes none.
DNSBenchmarkResult raced(DNSUpstreamPreset preset, std::optional<double> latency, bool succeeded) {
    return DNSBenchmarkResult::make(preset, latency, succeeded, std::nullopt,
                                    succeeded ? std::nullopt : std::optional<std::string>("timed out"));
}

}  // namespace

// The scale is the larger of 100 and the slowest latency: 150 and 230 give 230, while 12 and 60
// give 100. Success plays no part, so a failed 400 ms result stretches the scale to 400.
TEST(StudioEncryptedDNSScale, TheScaleIsTheSlowestLatencyButNeverBelowOneHundred) {
    using P = DNSUpstreamPreset;
    struct Case {
        const char* label;
        std::vector<DNSBenchmarkResult> results;
        double maxMs;
    } cases[] = {
        {"all above 100: the slowest", {raced(P::quad9, 150, true), raced(P::adGuard, 230, true)}, 230},
        {"all below 100", {raced(P::quad9, 12, true), raced(P::adGuard, 60, true)}, 100},
        {"none has a latency", {raced(P::quad9, std::nullopt, false)}, 100},
        {"no results", {}, 100},
        {"a failed result's latency counts", {raced(P::quad9, 20, true), raced(P::adGuard, 400, false)}, 400},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(EncryptedDNSLatencyScale::maxMs(c.results), c.maxMs) << c.label;
}

// The fraction is the latency divided by the scale, held between 0.06 and 1: 12 / 120 is 0.1, 3 /
// 120 is 0.025 and rises to 0.06, and 150 / 120 is cut to 1. A missing latency gets 0.04, shorter
// than the shortest measured bar.
TEST(StudioEncryptedDNSScale, BarsAtMaxMs120) {
    using P = DNSUpstreamPreset;
    struct Case {
        const char* label;
        DNSBenchmarkResult result;
        int rank;
        double fraction;
        // The rows also fix which rule wins. Failure comes first, so a failed result is faded even
        // at rank 1. Rank 1 comes next, so 150 ms is still a success there. Only then does the
        // latency decide: 12 is success, 60 accent and 120 warning at rank 2.
        Tone tone;
    } cases[] = {
        {"12 ms", raced(P::quad9, 12, true), 2, 0.1, Tone::success},
        {"3 ms is held at 0.06", raced(P::quad9, 3, true), 2, 0.06, Tone::success},
        {"120 ms at rank 2", raced(P::quad9, 120, true), 2, 1.0, Tone::warning},
        {"no latency", raced(P::quad9, std::nullopt, false), 3, 0.04, Tone::fadedDanger},
        {"rank 1 at 150 ms", raced(P::quad9, 150, true), 1, 1.0, Tone::success},
        {"60 ms", raced(P::quad9, 60, true), 2, 0.5, Tone::accent},
        {"a latency without success", raced(P::quad9, 60, false), 1, 0.5, Tone::fadedDanger},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(EncryptedDNSLatencyScale::barFraction(c.result.latencyMs, 120), c.fraction, 1e-9) << c.label;
        EXPECT_EQ(EncryptedDNSLatencyScale::barColour(c.result, c.rank), c.tone) << c.label;
    }
    EXPECT_DOUBLE_EQ(EncryptedDNSLatencyScale::barFraction(2.0, 100), 0.06) << "a single 2 ms result";
    // A scale of zero gives the same stub as a missing latency instead of a division by zero.
    EXPECT_DOUBLE_EQ(EncryptedDNSLatencyScale::barFraction(50.0, 0), 0.04) << "no scale";
}

// Opens the tab over a real view model and finds its widgets by object name. The helpers search
// again on each call, so after reopenTab() a test should ask again and not keep an old pointer.
class StudioEncryptedDNSTab : public TabTestFixture {
protected:
    void openEncryptedDNS() { openTab(VEZIzarevTab::encryptedDNS); }
    QWidget* widget(const char* name) const { return control<QWidget>(name); }
    QLineEdit* field(const char* name) const { return control<QLineEdit>(name); }
    QLabel* label(const char* name) const { return control<QLabel>(name); }
    // Tiles are named after the preset's raw value. The joined string is a temporary that lives
    // until the call has returned, so its c_str() is valid for the search.
    EncryptedDNSPresetTile* tile(DNSUpstreamPreset preset) const {
        return control<EncryptedDNSPresetTile>(("presetTile_" + std::string(preset.rawValue())).c_str());
    }
    // Returns a reference to the live settings, which changes as the tab is used. Copy it to
    // compare a state before and after a step.
    const DNSUpstreamConfiguration& upstream() const { return viewModel->config().upstream; }
    // The custom upstream over DoH with both addresses set, in an active window, so that
    // focus changes commit as they do for a user.
    void openCustomEndpoints() {
        // Both addresses start out usable, so a later refusal can be told apart from a state that
        // was already broken.
        config.upstream.preset = DNSUpstreamPreset::custom;
        config.upstream.protocolMode = DNSProtocolMode::dohPOST;
        config.upstream.customDoHURL = "https://127.0.0.1/dns-query";
        config.upstream.customDoTHost = "dot.example";
        openEncryptedDNS();
        view->activateWindow();
        QApplication::setActiveWindow(view.get());
    }
};

// The rows run in order on one field and one stored value: "abc" shows 65535 only because the row
// before it was clamped to that. Numbers outside the range go to the nearer end, 0 and -4 to 1 and
// 70000 to 65535.
TEST_F(StudioEncryptedDNSTab, ThePortIsReadInTheUsersLocaleClampedAndShownUngrouped) {
    config.upstream.preset = DNSUpstreamPreset::custom;
    config.upstream.customDoTPort = 853;
    openEncryptedDNS();
    struct Case {
        const char* typed;
        const char* locale;
        std::uint16_t stored;
        const char* shown;
    } cases[] = {
        {"0", "en_US", 1, "1"},
        {"70000", "en_US", 65535, "65535"},
        {"abc", "en_US", 65535, "65535"},  // not a number: the stored port stays and shows again
        {"5.300", "de_DE", 5300, "5300"},
        {" 853 ", "en_US", 853, "853"},
        {"-4", "en_US", 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The default locale belongs to the whole process and is set before the entry is typed and
        // read. In German the dot groups thousands, so "5.300" means 5300, and it is shown again
        // without the dot.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        QLineEdit* port = field("customDoTPortField");
        retype(port, QString::fromLatin1(c.typed));
        pressKey(port, Qt::Key_Return);
        EXPECT_EQ(upstream().customDoTPort, c.stored);
        // The file is read without waiting, so a port confirmed with Return must already be on
        // disk here.
        EXPECT_EQ(harness.readConfig().upstream.customDoTPort, c.stored);
        EXPECT_EQ(port->text(), QString::fromLatin1(c.shown));
    }
    // Puts the plain C locale back, or the tests that run later in this process would read numbers
    // by the last row's locale.
    QLocale::setDefault(QLocale::c());
}

// The profile ID is stored with its spaces, and they are removed only where the address is built:
// " abc " stays in the settings while the address ends in "/abc".
TEST_F(StudioEncryptedDNSTab, NextDNSKeystrokesAreStoredAsTypedAndTheAddressIsCleaned) {
    config.upstream.preset = DNSUpstreamPreset::nextDNS;
    config.upstream.protocolMode = DNSProtocolMode::dotTLS;  // the row and its DoH address stay
    openEncryptedDNS();
    ASSERT_TRUE(widget("nextDNSRow")->isVisible());
    EXPECT_FALSE(widget("customEndpointBlock")->isVisible());
    QLineEdit* id = field("nextDNSField");
    typeInto(id, QStringLiteral(" abc "));
    EXPECT_EQ(upstream().nextDNSProfileID, " abc ");
    // The settings in memory change at once, but the file may follow a little later, so this check
    // waits for it.
    EXPECT_TRUE(runEventsUntil([&] { return harness.readConfig().upstream.nextDNSProfileID == " abc "; }))
        << "each keystroke is saved";
    EXPECT_TRUE(label("nextDNSAddress")->text().endsWith("/abc")) << label("nextDNSAddress")->text().toStdString();
    EXPECT_TRUE(label("nextDNSAddress")->text().startsWith("https://"));

    retype(id, QString());
    EXPECT_EQ(upstream().nextDNSProfileID, "");
    // Without an ID the address is still shown, and it must end without the slash that would
    // otherwise stand before the ID.
    const QString bare = label("nextDNSAddress")->text();
    EXPECT_FALSE(bare.isEmpty());
    EXPECT_FALSE(bare.endsWith("/")) << bare.toStdString();
}

// Choosing the tile that is already selected counts as a choice: it saves and shows its message.
// Cloudflare is selected here without the test setting it.
TEST_F(StudioEncryptedDNSTab, ClickingTheSelectedTileSavesAndToastsAgain) {
    openEncryptedDNS();
    ASSERT_EQ(upstream().preset, DNSUpstreamPreset::cloudflare);
    for (DNSUpstreamPreset preset : DNSUpstreamPreset::allCases)
        EXPECT_EQ(tile(preset)->isSelected(), preset == DNSUpstreamPreset::cloudflare) << preset.rawValue();
    // Saving again writes the same settings, so the content could not show that it happened. With
    // the file removed first, its return is the proof.
    fs::remove(harness.configFile());
    tile(DNSUpstreamPreset::cloudflare)->click();
    EXPECT_EQ(toastText(*viewModel), "Switched upstream to Cloudflare 1.1.1.1");
    EXPECT_TRUE(fs::exists(harness.configFile())) << "the unchanged configuration is saved again";

    tile(DNSUpstreamPreset::quad9)->click();
    EXPECT_EQ(upstream().preset, DNSUpstreamPreset::quad9);
    EXPECT_TRUE(tile(DNSUpstreamPreset::quad9)->isSelected());
    EXPECT_FALSE(tile(DNSUpstreamPreset::cloudflare)->isSelected());
    EXPECT_EQ(tile(DNSUpstreamPreset::quad9)->badgeColour(), zembQColor(ZembProductPalette(ZembProductPalette::deepCyan).accentColor()));
    // The tile that lost the selection must fall back to the quiet border, so both sides of the
    // change are checked.
    EXPECT_EQ(tile(DNSUpstreamPreset::cloudflare)->borderColour(), ZembGlassTokens::borderSubtle());
}

// Runs three presets through each protocol. The preset alone decides which input block is visible,
// and changing the protocol must neither hide a block nor move the preset.
TEST_F(StudioEncryptedDNSTab, WhichInputsShowDependsOnThePresetAloneInEveryProtocol) {
    struct Case {
        DNSUpstreamPreset preset;
        bool nextDNS, custom;
    } cases[] = {
        {DNSUpstreamPreset::custom, false, true},
        {DNSUpstreamPreset::nextDNS, true, false},
        {DNSUpstreamPreset::mullvadAdBlock, false, false},
    };
    openEncryptedDNS();
    auto* picker = control<ZembDNSPillPicker>("protocolPicker");
    for (const Case& c : cases) {
        tile(c.preset)->click();
        for (std::size_t mode = 0; mode < DNSProtocolMode::allCases.size(); ++mode) {
            SCOPED_TRACE(std::string(c.preset.rawValue()) + " " + std::string(DNSProtocolMode(DNSProtocolMode::allCases[mode]).rawValue()));
            // The pills are addressed by their position in allCases, so the picker has to list the
            // protocols in that order.
            picker->pills()[mode]->click();
            EXPECT_EQ(upstream().protocolMode, DNSProtocolMode::allCases[mode]);
            EXPECT_EQ(upstream().preset, c.preset) << "the protocol keeps the preset";
            EXPECT_EQ(widget("nextDNSRow")->isVisible(), c.nextDNS);
            EXPECT_EQ(widget("customEndpointBlock")->isVisible(), c.custom);
            // The custom fields stay usable even when the current protocol does not need them, so
            // a DoT host can be entered while DoH is selected.
            if (c.custom) {
                for (const char* name : {"customDoHField", "customDoTHostField", "customDoTPortField"}) {
                    EXPECT_TRUE(field(name)->isVisible()) << name;
                    EXPECT_TRUE(field(name)->isEnabled()) << name;
                }
            }
            EXPECT_EQ(label("protocolDescription")->text().toStdString(),
                      DNSProtocolMode(DNSProtocolMode::allCases[mode]).localizedDescription(ZembLanguage::en));
        }
    }
}

// The DoT pill, the caption and the lookup inspector name the port really used: a custom
// DoT server's own, 853 for a preset (whatever custom port is stored beside it).
TEST_F(StudioEncryptedDNSTab, TheDoTPortReallyUsedIsNamedOnThePillTheCaptionAndTheLookup) {
    struct Case {
        DNSUpstreamPreset preset;
        const char* pill;
        const char* caption;
    } cases[] = {
        {DNSUpstreamPreset::custom, "DoT (TLS:37853)", "DNS-over-TLS RFC 7858 (Port 37853)"},
        {DNSUpstreamPreset::quad9, "DoT (TLS:853)", "DNS-over-TLS RFC 7858 (Port 853)"},
    };
    config.upstream.protocolMode = DNSProtocolMode::dotTLS;
    config.upstream.customDoTHost = "dot.example";
    // This port stays stored while the Quad9 row runs. A label that simply read the stored value
    // would show 37853 there instead of 853.
    config.upstream.customDoTPort = 37853;
    openEncryptedDNS();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pill);
        tile(c.preset)->click();
        settle();
        auto* picker = control<ZembDNSPillPicker>("protocolPicker");
        EXPECT_EQ(picker->pills()[0]->text(), "DoH (POST)");
        EXPECT_EQ(picker->pills()[2]->text(), QString::fromUtf8(c.pill));
        EXPECT_EQ(label("protocolDescription")->text(), QString::fromUtf8(c.caption));
        // A lookup refused before sending still names the protocol it would have used.
        viewModel->resolverTools().setLookupDomain("   ");
        // Starts the lookup on the view model directly. The blank name set above needs no server,
        // yet the card still gets a result with a protocol chip.
        viewModel->resolverTools().runDNSLookup();
        ASSERT_TRUE(runEventsUntil([&] { return !viewModel->resolverTools().isLookingUp(); }));
        settle();
        // Collecting the PROTO chips in a list also checks their number: none or two would fail as
        // surely as a wrong text.
        QStringList shown;
        for (EncryptedDNSChip* chip : control<DNSLookupCard>("DNSLookupCard")->chips())
            if (chip->caption() == "PROTO")
                shown << chip->value();
        EXPECT_EQ(shown, QStringList{QString::fromUtf8(c.pill)});
    }
    // Translated, the caption keeps the port.
    tile(DNSUpstreamPreset::custom)->click();
    viewModel->setLanguage(ZembLanguage::ar);
    settle();
    EXPECT_EQ(control<ZembDNSPillPicker>("protocolPicker")->pills()[2]->text(), "DoT (TLS:37853)");
    // Only the port and the RFC number are checked in Arabic, because these must survive
    // translation whatever the words around them are.
    EXPECT_TRUE(label("protocolDescription")->text().contains("37853")) << label("protocolDescription")->text().toStdString();
    EXPECT_TRUE(label("protocolDescription")->text().contains("RFC 7858"));
    viewModel->setLanguage(ZembLanguage::en);
}

// A custom address is the live upstream: a half-typed one is never applied or logged.
// It is applied once committed (Return, focus leaving the field, the tab left), stored raw,
// and the log says only what really changed.
TEST_F(StudioEncryptedDNSTab, CustomEndpointsApplyWhenCommittedAndLogOnlyRealChanges) {
    openCustomEndpoints();
    // Gathers the messages of the upstream category in log order. The final comparison takes the
    // whole list, so an extra line fails the test just as a missing one does.
    const auto upstreamLog = [&] {
        std::vector<std::string> lines;
        for (const auto& entry : harness.logEntries())
            if (entry.category == "upstream")
                lines.push_back(entry.message);
        return lines;
    };
    EXPECT_EQ(field("customDoHField")->placeholderText(), "https://dns.example/dns-query");
    EXPECT_EQ(field("customDoTHostField")->placeholderText(), "dot.example");

    QLineEdit* doh = field("customDoHField");
    // The field needs focus before typing, because losing focus is one of the events that commit
    // an entry.
    doh->setFocus();
    retype(doh, QStringLiteral("https://doh.example/q"));
    EXPECT_EQ(upstream().customDoHURL, "https://127.0.0.1/dns-query") << "typing applies nothing";
    // Another change of the settings meanwhile leaves the entry being typed alone.
    viewModel->updateConfig([](ZembDNSConfig& changed) { changed.cacheEnabled = !changed.cacheEnabled; });
    EXPECT_EQ(doh->text(), QStringLiteral("https://doh.example/q"));
    pressKey(doh, Qt::Key_Return);
    EXPECT_EQ(upstream().customDoHURL, "https://doh.example/q") << "applied";
    // The value is already applied, so this Return must add no log line. The comparison at the end
    // of the test would show one.
    pressKey(doh, Qt::Key_Return);  // confirmed again: no change

    QLineEdit* host = field("customDoTHostField");
    host->setFocus();
    retype(host, QStringLiteral("Dot.Example "));
    EXPECT_EQ(upstream().customDoTHost, "dot.example");
    // The host is unused while the protocol is DoH: applied, but no change of upstream.
    pressKey(host, Qt::Key_Tab);
    // Makes sure that Tab really moved the focus, since the commit checked next depends on it.
    EXPECT_FALSE(host->hasFocus());
    // The capital letters and the trailing space are stored as typed.
    EXPECT_EQ(upstream().customDoTHost, "Dot.Example ");
    // Waits for both addresses in one saved file, so storing the host must not have lost the DoH
    // address applied before it.
    EXPECT_TRUE(runEventsUntil([&] {
        const ZembDNSConfig saved = harness.readConfig();
        return saved.upstream.customDoTHost == "Dot.Example " &&
               saved.upstream.customDoHURL == "https://doh.example/q";
    }));

    // Another path on the same host: the log names the addresses, not the same name twice.
    doh->setFocus();
    retype(doh, QStringLiteral("https://doh.example/other"));
    // Leaving the tab keeps what was typed.
    viewModel->setSelectedTab(VEZIzarevTab::shieldQueries);
    settle();
    EXPECT_EQ(upstream().customDoHURL, "https://doh.example/other");
    EXPECT_EQ(upstreamLog(), (std::vector<std::string>{
                                 "Upstream changed: 127.0.0.1 (DoH (POST)) \u2192 doh.example (DoH (POST))",
                                 "Upstream changed: https://doh.example/q \u2192 https://doh.example/other",
                             }));
}

// An address the resolver could never use is refused when committed: the upstream in use
// stays, nothing is logged as changed, the entry stays in its field for mending and the line
// under the field says why, in the interface language.
TEST_F(StudioEncryptedDNSTab, ACustomAddressThatCannotWorkIsRefusedAtItsField) {
    openCustomEndpoints();
    // Adds one for each matching entry, since the condition counts as 0 or 1. Comparing the count
    // before and after a row shows whether that row logged a change.
    const auto upstreamChanges = [&] {
        int count = 0;
        for (const auto& entry : harness.logEntries())
            count += entry.category == "upstream" && entry.message.starts_with("Upstream changed");
        return count;
    };
    // The rows share one tab. Accepted rows change the upstream that later rows start from, and
    // they follow refused ones, so they also show that the problem line disappears again.
    struct Case {
        const char* field;
        const char* problem;
        QString typed;
        Qt::Key commit;  // Return, or Tab: the focus leaves
        bool accepted;
    } cases[] = {
        {"customDoHField", "customDoHProblem", "http://127.0.0.1:8443/dns-query", Qt::Key_Return, false},
        {"customDoHField", "customDoHProblem", "doh.example/dns-query", Qt::Key_Tab, false},
        {"customDoHField", "customDoHProblem", "https://", Qt::Key_Return, false},
        {"customDoHField", "customDoHProblem", "https://127.0.0.1:8443/dns-query", Qt::Key_Return, true},
        {"customDoTHostField", "customDoTHostProblem", "tls://dot.example", Qt::Key_Return, false},
        {"customDoTHostField", "customDoTHostProblem", "dot.example:853", Qt::Key_Tab, false},
        {"customDoTHostField", "customDoTHostProblem", "dot example", Qt::Key_Return, false},
        {"customDoTHostField", "customDoTHostProblem", "192.0.2.7", Qt::Key_Return, true},
        {"customDoTHostField", "customDoTHostProblem", "Dot-2.Example.", Qt::Key_Tab, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // A copy is needed here: upstream() refers to the live settings, and a reference would
        // compare them with themselves.
        const DNSUpstreamConfiguration before = upstream();
        const int changesBefore = upstreamChanges();
        QLineEdit* entry = field(c.field);
        entry->setFocus();
        retype(entry, c.typed);
        pressKey(entry, c.commit);
        settle();
        QLabel* problem = label(c.problem);
        ASSERT_NE(problem, nullptr);
        if (c.accepted) {
            // An accepted entry has to differ from the value already stored, or this check would
            // fail although the entry was fine.
            EXPECT_NE(upstream(), before);
            EXPECT_FALSE(problem->isVisibleTo(view.get()));
            continue;
        }
        EXPECT_EQ(upstream(), before) << "the upstream in use stays";
        EXPECT_EQ(upstreamChanges(), changesBefore);
        EXPECT_EQ(entry->text(), c.typed) << "kept for mending";
        EXPECT_TRUE(problem->isVisibleTo(view.get()));
        EXPECT_TRUE(problem->text().contains(c.typed)) << problem->text().toStdString();
        // The explanation has to fit the field: the DoH line mentions the scheme it expects, and
        // the DoT line says that an IP address is possible too.
        EXPECT_TRUE(problem->text().contains(std::string(c.field) == "customDoHField" ? "https://" : "IP address"))
            << problem->text().toStdString();
    }
    // The last accepted DoH address is still in use after the rows for the other field, and the
    // DoT host is saved with its capitals and final dot.
    EXPECT_EQ(upstream().customDoHURL, "https://127.0.0.1:8443/dns-query");
    EXPECT_EQ(harness.readConfig().upstream.customDoTHost, "Dot-2.Example.");

    // Said in every language: the catalog's words, the entry as typed.
    QLineEdit* doh = field("customDoHField");
    doh->setFocus();
    retype(doh, QStringLiteral("http://127.0.0.1:8443/dns-query"));
    pressKey(doh, Qt::Key_Return);
    viewModel->setLanguage(ZembLanguage::de);
    settle();
    // The language changes after the refusal, so the line already on screen must be translated
    // while the address in it stays as typed.
    const QString german = label("customDoHProblem")->text();
    EXPECT_TRUE(german.contains(QStringLiteral("kann nicht verwendet werden"))) << german.toStdString();
    EXPECT_TRUE(german.contains(QStringLiteral("http://127.0.0.1:8443/dns-query"))) << german.toStdString();
    viewModel->setLanguage(ZembLanguage::en);

    // Leaving the tab with such an entry typed: the line goes with the tab, a toast says it.
    QLineEdit* host = field("customDoTHostField");
    host->setFocus();
    retype(host, QStringLiteral("dot.example/dns"));
    viewModel->setSelectedTab(VEZIzarevTab::shieldQueries);
    settle();
    // Leaving the tab tries to commit the entry, and the refusal keeps the last accepted host. The
    // toast is needed because the field and its problem line are no longer there to explain it.
    EXPECT_EQ(upstream().customDoTHost, "Dot-2.Example.");
    EXPECT_EQ(toastText(*viewModel), "dot.example/dns cannot be used: a DoT host is a host name or an IP address, "
                                     "without scheme, port or path. The upstream in use stays.");
    EXPECT_TRUE(viewModel->notices().toastIsError());
}

// The first name contains a comma itself, so the joined text "Café, Bar, Lab" cannot be split back
// into the two stored names. Writing the field back without an edit would turn them into three, so
// opening the tab must store nothing.
TEST_F(StudioEncryptedDNSTab, ExcludedNetworksAreShownJoinedAndStoredOnlyFromEdits) {
    config.mobileConfigExcludedSSIDs = {"Café, Bar", "Lab"};
    openEncryptedDNS();
    QLineEdit* networks = field("excludedSSIDsField");
    EXPECT_EQ(networks->text(), QStringLiteral("Café, Bar, Lab"));
    EXPECT_EQ(viewModel->config().mobileConfigExcludedSSIDs, (std::vector<std::string>{"Café, Bar", "Lab"}));
    reopenTab();
    EXPECT_EQ(field("excludedSSIDsField")->text(), QStringLiteral("Café, Bar, Lab"));
    EXPECT_EQ(harness.readConfig().mobileConfigExcludedSSIDs, (std::vector<std::string>{"Café, Bar", "Lab"}))
        << "showing the tab stores nothing";

    // The text is split at commas, each piece is trimmed and blank ones are dropped: "Office,, Lab
    // , ," leaves Office and Lab. The field keeps the typed text, so the user's commas do not
    // vanish while typing.
    retype(field("excludedSSIDsField"), QStringLiteral("Office,, Lab , ,"));
    EXPECT_EQ(viewModel->config().mobileConfigExcludedSSIDs, (std::vector<std::string>{"Office", "Lab"}));
    EXPECT_EQ(field("excludedSSIDsField")->text(), QStringLiteral("Office,, Lab , ,")) << "kept as typed";
    // Calls the view model directly with a line break at the end, which a one-line field does not
    // hold. The piece after the last comma is then only white space and is dropped.
    viewModel->updateMobileConfigExcludedSSIDs("Office,, Lab , ,\n");
    EXPECT_EQ(harness.readConfig().mobileConfigExcludedSSIDs, (std::vector<std::string>{"Office", "Lab"}));
    retype(field("excludedSSIDsField"), QString());
    // An empty field means no networks, not a list with one empty name.
    EXPECT_TRUE(viewModel->config().mobileConfigExcludedSSIDs.empty());
}

// Each row checks the bootstrap line and the start of the description for one upstream. The custom
// host has no bootstrap addresses to show, so its line is hidden.
TEST_F(StudioEncryptedDNSTab, TheBootstrapLineAndDescriptionFollowTheUpstream) {
    struct Case {
        DNSUpstreamPreset preset;
        DNSProtocolMode mode;
        const char* bootstrap;  // null: hidden
        const char* descriptionStart;
    } cases[] = {
        {DNSUpstreamPreset::mullvadAdBlock, DNSProtocolMode::dohPOST, "Bootstrap: 194.242.2.3, 2a07:e340::3",
         "Activates system-wide Mullvad AdBlock (DoH) directly in Apple mDNSResponder"},
        {DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, nullptr,
         "Activates system-wide DoT dot.example:8853 (DoT) directly in Apple mDNSResponder"},
        {DNSUpstreamPreset::nextDNS, DNSProtocolMode::dohGET, "Bootstrap: 45.90.28.0, 45.90.30.0", "Activates system-wide NextDNS (x1) (DoH)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset.rawValue());
        config.upstream.preset = c.preset;
        config.upstream.protocolMode = c.mode;
        config.upstream.customDoTHost = "dot.example";
        config.upstream.customDoTPort = 8853;
        // Stored with spaces around it, yet the description is expected to say "NextDNS (x1)", so
        // the name shown uses the trimmed ID.
        config.upstream.nextDNSProfileID = " x1 ";
        // The fixture's config serves only to open the first row. Once a view model exists, the
        // new upstream has to go through updateConfig(), and the tab is then opened again to show
        // it.
        if (viewModel) {
            viewModel->updateConfig([&](ZembDNSConfig& stored) { stored.upstream = config.upstream; });
            reopenTab();
        } else {
            openEncryptedDNS();
        }
        QLabel* bootstrap = label("bootstrapLine");
        EXPECT_EQ(bootstrap->isVisible(), c.bootstrap != nullptr);
        if (c.bootstrap) {
            EXPECT_EQ(bootstrap->text(), QString::fromUtf8(c.bootstrap));
        }
        EXPECT_TRUE(label("profileDescription")->text().startsWith(QString::fromUtf8(c.descriptionStart)))
            << label("profileDescription")->text().toStdString();
    }
    viewModel->setLanguage(ZembLanguage::tr);
    settle();
    EXPECT_EQ(control<ZembPrimaryButton>("saveProfileButton")->text(), "Profiller Klasörüne Kaydet");
    // The Turkish check relies on the last row, which left NextDNS over DoH as the upstream.
    EXPECT_TRUE(label("profileDescription")->text().startsWith("Seçili NextDNS (x1) (DoH)"));
}

TEST_F(StudioEncryptedDNSTab, ExportWritesAPrivateProfileThatPlistlibReads) {
    openEncryptedDNS();
    const fs::path target = harness.dataFolder() / "exports" / "ZembDNS-cloudflare-1111-DoH.mobileconfig";
    fs::create_directories(target.parent_path());
    // Queues the path that the next save panel returns. One answer serves one panel, and a panel
    // without an answer counts as cancelled.
    desktop->answers.push_back(target);
    control<ZembGlassButton>("exportProfileButton")->click();
    ASSERT_EQ(desktop->savePanels.size(), 1u);
    EXPECT_EQ(desktop->savePanels[0].suggestedName, target.filename().string());
    EXPECT_EQ(toastText(*viewModel), "Saved ZembDNS-cloudflare-1111-DoH.mobileconfig (ready for macOS / iOS AirDrop)");
    // stat prints the permission bits in octal. 600 lets the owner alone read and write the
    // profile.
    const auto stat = ZembProcessRunner::run("/usr/bin/stat", {"-c", "%a", target.string()});
    EXPECT_EQ(stat.stdoutString(), "600\n");
    // Python's parser reads the exported file, so the check does not depend on the code that wrote
    // it.
    const auto plist = ZembProcessRunner::run(ZEMB_PYTHON, {std::string(ZEMB_SOURCE_DIR) + "/dns-core/tests/plist_load.py",
                                                            target.string()});
    EXPECT_EQ(plist.exitCode, 0) << plist.stdoutString();
    EXPECT_NE(plist.stdoutString().find("PayloadContent"), std::string::npos);

    // Clears the earlier message, so that an empty toast after the cancelled export shows that
    // nothing was reported.
    viewModel->showToast("", false);
    control<ZembGlassButton>("exportProfileButton")->click();  // nothing queued: the user cancels
    EXPECT_EQ(desktop->savePanels.size(), 2u);
    EXPECT_EQ(toastText(*viewModel), "");
}

// A file manager on the test's own bus that records what it was asked to show.
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    // The name and the two string arguments form the D-Bus method that callers look for, because
    // the slots are exported as they are. The second argument is not needed here and is ignored.
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

// Saves the same profile twice, first with no file manager on the bus and then with one. The first
// save opens the folder, the second asks the file manager to show the file.
TEST_F(StudioEncryptedDNSTab, SavingToTheProfilesFolderWritesOneFileThereAndShowsIt) {
    config.upstream.preset = DNSUpstreamPreset::custom;
    config.upstream.protocolMode = DNSProtocolMode::dotTLS;
    // A host with path parts in it. Only "ab" may reach the file name, where the port 853 follows
    // it, so the name cannot lead to another folder.
    config.upstream.customDoTHost = "a/../b";
    openEncryptedDNS();
    const fs::path folder = harness.dataFolder() / "Profiles";
    const fs::path file = folder / "ZembDNS-dot-ab853-DoT.mobileconfig";

    // No file manager on the bus: the folder is opened.
    control<ZembPrimaryButton>("saveProfileButton")->click();
    EXPECT_EQ(toastText(*viewModel), "Profile saved to " + folder.string() + " — install it on a Mac, iPhone or iPad.");
    // The toast is there as soon as the click returns, but the folder may be opened later, so the
    // test waits for it.
    ASSERT_TRUE(runEventsUntil([&] { return !desktop->opened.empty(); }));
    EXPECT_EQ(desktop->opened, std::vector<fs::path>{folder});
    std::vector<fs::path> written;
    // Searches the whole data folder and not just Profiles, so a file written to the wrong place
    // would be found as well.
    for (const auto& entry : fs::recursive_directory_iterator(harness.dataFolder()))
        if (entry.path().extension() == ".mobileconfig")
            written.push_back(entry.path());
    EXPECT_EQ(written, std::vector<fs::path>{file}) << "the host's path parts never leave the folder";
    EXPECT_EQ(fileMode(file), 0600u);
    bool logged = false;
    // The entry is matched by category and full text, including the path. It may stand anywhere in
    // the log.
    for (const auto& entry : harness.logEntries())
        logged |= entry.category == "profile" && entry.message == "Opened native Encrypted DNS .mobileconfig at " + file.string();
    EXPECT_TRUE(logged);

    // A file manager answers: it shows the file, and nothing else is opened.
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                        QStringLiteral("encrypted-dns-tab-test"));
    RecordingFileManager fileManager;
    // The object is registered before the service name, so whoever finds the name on the bus also
    // finds something that answers.
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    // Forgets the folder opened by the first save, so that the list shows only what the second one
    // does.
    desktop->opened.clear();
    control<ZembPrimaryButton>("saveProfileButton")->click();
    ASSERT_TRUE(runEventsUntil([&] { return !fileManager.shown.isEmpty(); }));
    // The file manager expects URIs and not plain paths, so the path is compared in its file URL
    // form.
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()});
    // Gives a late opening of the folder time to happen, or the empty list below would prove
    // little.
    settle();
    EXPECT_TRUE(desktop->opened.empty());
    // Releases the name, so that code running later on this bus does not find a file manager that
    // no longer exists.
    bus.unregisterService("org.freedesktop.FileManager1");
    QDBusConnection::disconnectFromBus(QStringLiteral("encrypted-dns-tab-test"));
}

#include "StudioEncryptedDNSTabTests.moc"

// The presets' taglines are texts the user reads: in English the preset's own badge text,
// in every other language the shipped catalog's, never the English left over.
TEST_F(StudioEncryptedDNSTab, ThePresetTaglinesFollowTheInterfaceLanguage) {
    openEncryptedDNS();
    // The tab starts in English, where a tile shows the preset's badge text unchanged. That text
    // is also the key for the catalog lookups below.
    for (DNSUpstreamPreset preset : DNSUpstreamPreset::allCases)
        EXPECT_EQ(tile(preset)->badge().toStdString(), preset.badgeText()) << preset.rawValue();
    for (const ZembLanguage language : {ZembLanguage::de, ZembLanguage::ja, ZembLanguage::ar}) {
        // Stops here when a catalog file is not found, before any tagline is compared with it.
        ASSERT_TRUE(ShippedCatalogs::file(language)) << language.rawValue();
        viewModel->setLanguage(language);
        settle();
        for (DNSUpstreamPreset preset : DNSUpstreamPreset::allCases) {
            SCOPED_TRACE(std::string(language.rawValue()) + " " + std::string(preset.rawValue()));
            const auto expected = ShippedCatalogs::translation(language, preset.badgeText());
            ASSERT_TRUE(expected.has_value()) << "the catalog holds the tagline";
            // A catalog entry that merely repeats the English text would pass the comparison
            // below, so it is ruled out first.
            EXPECT_NE(*expected, preset.badgeText());
            EXPECT_EQ(tile(preset)->badge().toStdString(), *expected);
        }
    }
    viewModel->setLanguage(ZembLanguage::tr);
    settle();
    // Compares with a fixed text, so this check does not depend on the catalog helper used above.
    EXPECT_EQ(tile(DNSUpstreamPreset::cloudflare)->badge(), QString::fromUtf8("Kayıt Yok · En Hızlı"));
}
