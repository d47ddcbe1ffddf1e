// The Settings tab over a real view model: the forwarder on a free port answers dig, the
// system readings come from a resolv.conf, a stub resolvectl and fixture connections.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <fstream>
#include <map>

#include "ZembBuildInfo.hpp"
#include "ZembDNS/App/ZembDNSBundle.hpp"
#include "ZembDNS/Desktop/QtDesktop.hpp"
#include "ZembDNS/Tabs/Settings/AppBehaviorAndLanguageCard.hpp"
#include "ZembDNS/Tabs/Settings/ProxyAndSinkholeSettingsCard.hpp"
#include "ZembDNS/Tabs/Settings/SettingsFallbackReleases.hpp"
#include "ZembDNS/Tabs/Settings/SettingsFormState.hpp"
#include "ZembDNS/Tabs/Settings/SettingsVersionTabView.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/ViewModel/VEZIzarevWireGuardEditor.hpp"
#include "ZembDNS/Widgets/ZembDNSPill.hpp"
#include "ZembDNS/Widgets/ZembDNSPillPicker.hpp"
#include "ZembDNS/Widgets/ZembDNSSwitch.hpp"
#include "ZembDNS/tests/support/SettingsTabFixture.hpp"
#include "ZembDNS/tests/support/ShippedCatalogs.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/ui/Shell/ZembLanguageMenuButton.hpp"
#include "ZembKit/ui/Shell/ZembLanguagePicker.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/Shell/ZembVersionAndLogsView.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "dns-core/config/LinuxSystemDNSScripts.hpp"
#include "dns-core/config/NetworkProfileService.hpp"

namespace fs = std::filesystem;

namespace {

// Adds nothing to the shared fixture. TEST_F takes the suite name from the class, so this gives
// the tests below a name of their own in the report.
class StudioSettingsTab : public SettingsTabFixture {};

// Reads a label's text colour back from its style sheet. It looks for the first "color: ", skips
// those 7 characters and takes the next 9, the length of "#AARRGGBB": "color: #ff00e5ff;" gives
// "#ff00e5ff". The first match counts, even one inside "background-color: ". A sheet without the
// property gives a null string, which equals no colour from hex().
QString colourOf(const QLabel* label) {
    const QString style = label->styleSheet();
    const int at = style.indexOf(QStringLiteral("color: "));
    return at < 0 ? QString() : style.mid(at + 7, 9);
}

// The expected side of a colourOf() comparison. Both sides are compared as text, so they must have
// the same form: '#', two digits of alpha, then six of red, green and blue. QColor's default
// name() leaves the alpha out and would never match.
QString hex(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

// dig's full answer for an A query to the forwarder.
std::string digFull(std::uint16_t port, const std::string& name) {
    // The whole output is kept because callers search it for the header's "status: NOERROR" or
    // "status: NXDOMAIN", which a short answer would not contain. dig sends the query once and
    // waits up to ten seconds. If nothing answers, neither status is in the text and the caller's
    // check fails.
    return ZembProcessRunner::run("/usr/bin/dig", {"@127.0.0.1", "-p", std::to_string(port), name, "A", "+tries=1",
                                                   "+time=10"})
        .stdoutString();
}

// The keys of a desktop entry's main group.
std::map<std::string, std::string> desktopEntryKeys(const fs::path& file) {
    // Keys are stored with their locale suffix, so "Comment[tr]=x" gives the key "Comment[tr]". A
    // key that occurs twice keeps its last value.
    std::map<std::string, std::string> keys;
    // A file that cannot be opened yields no lines and so an empty map. Callers then see missing
    // keys, not an error.
    std::ifstream in(file);
    bool inMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        // Each line that starts with '[' decides anew whether the following keys count. A Name in
        // a later group, such as a desktop action, therefore does not overwrite the main one.
        // Other lines are split at their first '=', so a value may itself contain '=': "Exec=a
        // --b=c" gives the key "Exec" and the value "a --b=c".
        if (line.starts_with('['))
            inMainGroup = line == "[Desktop Entry]";
        else if (const auto equals = line.find('='); inMainGroup && equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // Keys before the first group header are left out too, because inMainGroup starts as false.
    return keys;
}

// What no copied text carries, comments included: a direction mark (U+200E, U+200F, U+061C),
// an embedding or isolate (U+202A–U+202E, U+2066–U+2069) or a digit other than ASCII's.
// Each one found, as "U+2068 at 12".
std::string layoutMarksIn(const QString& copied) {
    std::string found;
    // Looks at one UTF-16 unit at a time, which is enough because the marks searched for all lie
    // below U+FFFF. The reported position counts these units, not visible characters.
    for (qsizetype at = 0; at < copied.size(); ++at) {
        const char16_t c = copied[at].unicode();
        const bool mark = c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
                          (c >= 0x2066 && c <= 0x2069);
        // isDigit() is true for decimal digits of every script, so the second half lets ASCII 0 to
        // 9 pass and catches the rest. For "p ٣" the result is "U+663 at 2 ". Each find ends in a
        // space, and callers compare the result with "" to say that nothing was found.
        if (mark || (copied[at].isDigit() && c > 0x7F))
            found += "U+" + QString::number(c, 16).toUpper().toStdString() + " at " + std::to_string(at) + " ";
    }
    return found;
}

}  // namespace

// Both text functions are static and get their numbers and language as arguments, so this is a
// plain TEST without window, forwarder or view model.
TEST(StudioSettingsTabText, CacheCountersAndPortLabels) {
    struct Case {
        DNSCacheStats stats;
        std::string en;
        std::string tr;
    };
    // The first three numbers are entries, hits and misses, and the rate is hits / (hits +
    // misses). 3 hits and 1 miss give 75%; 2 hits and 1 miss give 66.7, rounded to 67%. Without a
    // single query the rate is 0% and nothing is divided by zero. The last case has numbers long
    // enough for a locale to group their digits. Turkish puts the percent sign first.
    const std::vector<Case> cases = {
        {{12, 3, 1, 0}, "12 cached · 3 hits · 75% hit rate", "12 kayıt · 3 isabet · %75 oran"},
        {{0, 2, 1, 0}, "0 cached · 2 hits · 67% hit rate", "0 kayıt · 2 isabet · %67 oran"},
        {{0, 0, 0, 0}, "0 cached · 0 hits · 0% hit rate", "0 kayıt · 0 isabet · %0 oran"},
        {{12345, 1234567, 0, 0}, "12345 cached · 1234567 hits · 100% hit rate",
         "12345 kayıt · 1234567 isabet · %100 oran"},
    };
    // Qt sets the C locale from the user's; a German one must not group digits or write ",".
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // setlocale() returns null for a locale the system lacks and leaves the old one in force.
        // Without this stop the second round would run under "C" again and pass without having
        // tested German.
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale << ": scripts/setup.sh --tests makes it";
        for (const auto& c : cases) {
            EXPECT_EQ(ProxyAndSinkholeSettingsCard::cacheCountersText(c.stats, ZembLanguage::en).toStdString(), c.en)
                << locale;
            EXPECT_EQ(ProxyAndSinkholeSettingsCard::cacheCountersText(c.stats, ZembLanguage::tr).toStdString(), c.tr)
                << locale;
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
    struct Port {
        std::uint16_t port;
        std::string en;
        std::string tr;
    };
    // Two of the ports carry a translated remark. 5355 and a port that has no button are the bare
    // number in both languages.
    for (const auto& p : std::vector<Port>{{5354, "5354 (Recommended)", "5354 (Önerilen)"},
                                           {5355, "5355", "5355"},
                                           {53, "53 (Admin)", "53 (Yönetici)"},
                                           {12345, "12345", "12345"}}) {
        EXPECT_EQ(ProxyAndSinkholeSettingsCard::portLabel(p.port, ZembLanguage::en).toStdString(), p.en);
        EXPECT_EQ(ProxyAndSinkholeSettingsCard::portLabel(p.port, ZembLanguage::tr).toStdString(), p.tr);
    }
}

// Sends two equal queries through the running forwarder and follows them to the counter label,
// then looks at the port buttons and the cache switch. The fixture's port differs from the three
// the card offers, so none of the buttons may appear chosen.
TEST_F(StudioSettingsTab, CountersFollowRealQueriesAndNoPortButtonIsActiveOnAnotherPort) {
    writeResolvConf("nameserver 192.0.2.1\n");
    openSettings();
    ASSERT_NE(tabView<SettingsVersionTabView>(), nullptr);
    EXPECT_EQ(labelText("cacheCounters"), QStringLiteral("0 cached · 0 hits · 0% hit rate"));
    EXPECT_EQ(colourOf(control<QLabel>("cacheCounters")), hex(view->accent()));
    query({"example.com", "example.com"});  // a miss, then a hit from the cache
    // The counters reach the view model through the event loop, so the test runs events until the
    // hit is there. A hit needs an entry stored by the earlier miss, so by then both queries have
    // been counted: 1 / (1 + 1) gives the 50% expected below.
    ASSERT_TRUE(runEventsUntil([&] { return viewModel->cacheStats().hits == 1; }));
    // Lets the label catch up with the view model before its text is read.
    settle();
    // The label is compared with the formatter's result for the live numbers, then with
    // written-out text. The first check alone would still pass if the formatter itself were wrong,
    // since both sides use it.
    EXPECT_EQ(labelText("cacheCounters"),
              ProxyAndSinkholeSettingsCard::cacheCountersText(viewModel->cacheStats(), ZembLanguage::en));
    EXPECT_TRUE(labelText("cacheCounters").startsWith(QStringLiteral("1 cached · 1 hits · 50% hit rate")));

    // The forwarder listens on a port the system handed out, none of the three choices.
    for (const char* name : {"portButton5354", "portButton5355", "portButton53"}) {
        // Stops the test if the button is missing, because the next two lines dereference the
        // pointer.
        ASSERT_NE(control<ZembDNSPill>(name), nullptr) << name;
        EXPECT_FALSE(control<ZembDNSPill>(name)->isSelected()) << name;
        EXPECT_TRUE(control<ZembDNSPill>(name)->isEnabled()) << name;
    }
    EXPECT_EQ(control<ZembDNSPill>("portButton5354")->text(), QStringLiteral("5354 (Recommended)"));
    EXPECT_EQ(control<ZembDNSPill>("portButton53")->text(), QStringLiteral("53 (Admin)"));
    EXPECT_EQ(labelText("portHint"), QStringLiteral("Port 5354 avoids Avahi mDNS (UDP 5353) conflicts so both UDP "
                                                    "and TCP run cleanly without root."));

    // The cache switch is saved and reaches the forwarder.
    auto* cache = control<ZembDNSSwitch>("cacheToggle");
    EXPECT_TRUE(cache->isChecked());
    // The saved file is read straight after the click, with no events run in between. The switch
    // must therefore save within its click handler and not in a later event.
    cache->click();
    EXPECT_FALSE(harness.readConfig().cacheEnabled);
    EXPECT_FALSE(cache->isChecked());
}

// Asks the forwarder for the same blocked name before and after the sinkhole mode is changed. This
// shows that the choice reaches the running forwarder as well as the picker and the file.
TEST_F(StudioSettingsTab, NXDOMAINSinkholeIsSavedAndABlockedNameAnswersNXDOMAIN) {
    writeResolvConf("nameserver 192.0.2.1\n");
    openSettings();
    // The starting point: with the first choice a blocked name is answered as an existing one,
    // with status NOERROR. Without this check the NXDOMAIN further down might have been there from
    // the beginning.
    EXPECT_NE(digFull(config.proxyPort, "doubleclick.net").find("status: NOERROR"), std::string::npos);
    auto* picker = control<ZembDNSPillPicker>("sinkholePicker");
    ASSERT_EQ(picker->pills().size(), 2u);
    EXPECT_EQ(picker->pills()[0]->text(), QStringLiteral("0.0.0.0 / :: (Fastest)"));
    EXPECT_EQ(picker->pills()[1]->text(), QStringLiteral("NXDOMAIN"));
    EXPECT_EQ(picker->selectedIndex(), 0);
    picker->pills()[1]->click();
    EXPECT_EQ(picker->selectedIndex(), 1);
    EXPECT_EQ(harness.readConfig().sinkholeMode, SinkholeMode::nxdomain);
    // Reads the raw text as well as the parsed configuration. Writing and reading back would also
    // agree on a different spelling, whereas this pins the word stored on disk, including the
    // single space after the colon.
    std::ifstream file(harness.configFile());
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(file), {}).find("\"sinkholeMode\": \"nxdomain\""),
              std::string::npos);
    // Empties the forwarder's cache, so nothing kept from the first dig can answer the second one
    // under the old mode.
    VEZIzarevViewModelProbe::dnsCache(*viewModel)->flush();
    EXPECT_NE(digFull(config.proxyPort, "doubleclick.net").find("status: NXDOMAIN"), std::string::npos);

    // NXDOMAIN is the protocol's own term and stays the same in Turkish, while the remarks in
    // brackets are translated.
    viewModel->setLanguage(ZembLanguage::tr);
    EXPECT_EQ(picker->pills()[1]->text(), QStringLiteral("NXDOMAIN"));
    EXPECT_EQ(picker->pills()[0]->text(), QStringLiteral("0.0.0.0 / :: (En Hızlı)"));
    EXPECT_EQ(control<ZembDNSPill>("portButton5354")->text(), QStringLiteral("5354 (Önerilen)"));
    EXPECT_EQ(control<ZembDNSPill>("portButton53")->text(), QStringLiteral("53 (Yönetici)"));
    // The setup script for this port names the 53 button as the card labels it, in Turkish.
    settle();
    const QString script = labelText("setupScript");
    EXPECT_TRUE(script.contains(control<ZembDNSPill>("portButton53")->text())) << script.toStdString();
    EXPECT_FALSE(script.contains(QStringLiteral("Admin"))) << script.toStdString();
    EXPECT_TRUE(labelText("rollbackScript").contains(QStringLiteral("geri yükle")));
}

// Follows one selection through the form, the picker, both script boxes and the clipboard, then
// changes the list of connections beneath it.
TEST_F(StudioSettingsTab, ScriptBoxesNameTheSelectedConnectionAndCopy) {
    writeResolvConf("nameserver 192.0.2.1\n");
    connections->set({"Lab's Wi-Fi", "Office LAN"});
    openSettings();
    // Coming on screen selects the first listed connection.
    EXPECT_EQ(tabView<SettingsVersionTabView>()->form().selectedNetworkService(), "Lab's Wi-Fi");
    auto* picker = control<QComboBox>("servicePicker");
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Lab's Wi-Fi"));
    EXPECT_EQ(labelText("rollbackScript").toStdString(), LinuxSystemDNSScripts::rollbackScript("Lab's Wi-Fi"));
    EXPECT_EQ(labelText("setupScript").toStdString(),
              LinuxSystemDNSScripts::setupScript("Lab's Wi-Fi", config.proxyPort));

    // QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so the test
    // emits it by hand. This runs the handler that stores the choice in the form; the combo's own
    // index is not moved by the signal.
    emit picker->activated(1);
    EXPECT_EQ(tabView<SettingsVersionTabView>()->form().selectedNetworkService(), "Office LAN");
    EXPECT_EQ(labelText("rollbackScript").toStdString(), LinuxSystemDNSScripts::rollbackScript("Office LAN"));

    click("rollbackCopyButton");
    // Compared with the script generator's result, not with the label, so the clipboard is checked
    // against the command itself.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), LinuxSystemDNSScripts::rollbackScript("Office LAN"));
    EXPECT_EQ(toastText(*viewModel), "Copied command to clipboard");
    EXPECT_FALSE(viewModel->notices().toastIsError());
    click("setupCopyButton");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              LinuxSystemDNSScripts::setupScript("Office LAN", config.proxyPort));

    // A refresh that no longer lists the selection keeps it for the scripts.
    connections->set({"Cafe"});
    click("inspectButton");
    // The inspection runs in the background. The picker falling from two entries to one is the
    // sign that the new list has arrived, and the selection is checked after that.
    ASSERT_TRUE(runEventsUntil([&] { return picker->count() == 1; }));
    EXPECT_EQ(tabView<SettingsVersionTabView>()->form().selectedNetworkService(), "Office LAN");
    EXPECT_EQ(labelText("rollbackScript").toStdString(), LinuxSystemDNSScripts::rollbackScript("Office LAN"));
    // Coming back starts from a new form: the first listed connection.
    reopenTab();
    EXPECT_EQ(tabView<SettingsVersionTabView>()->form().selectedNetworkService(), "Cafe");

    viewModel->setLanguage(ZembLanguage::tr);
    EXPECT_EQ(control<QLabel>("rollbackTitle")->text(), QStringLiteral("Anında Güvenli Geri Alma (DHCP DNS)"));
    click("rollbackCopyButton");
    EXPECT_EQ(toastText(*viewModel), "Komut panoya kopyalandı");
}

// A connection's name is the system's: the copied rollback's comment names it as its command
// quotes it, with its own digits, in every language; only the comment's own words are made
// plain (no marks, ASCII digits).
TEST_F(StudioSettingsTab, TheRollbacksCommentNamesTheConnectionAsItsCommandQuotesIt) {
    // The name mixes Arabic letters with the digit ٣ (U+0663). Making the whole comment plain
    // would turn that digit into 3, and the comment would then name a connection that does not
    // exist.
    const std::string name = "واي فاي ٣";
    writeResolvConf("nameserver 192.0.2.1\n");
    connections->set({name});
    openSettings();
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::fa, ZembLanguage::en}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        viewModel->setLanguage(language);
        settle();
        click("rollbackCopyButton");
        const std::string copied = QGuiApplication::clipboard()->text().toStdString();
        // The comment is the script's first line. If the script had no line break, find() would
        // return npos and substr() would take the whole text.
        const std::string comment = copied.substr(0, copied.find('\n'));
        EXPECT_TRUE(comment.starts_with("# ")) << comment;
        const std::size_t at = comment.find(name);
        ASSERT_NE(at, std::string::npos) << comment;
        // Cuts the name out and joins what stands before and after it, so the next check judges
        // the comment's own words and not the digit in the name.
        const std::string words = comment.substr(0, at) + comment.substr(at + name.size());
        EXPECT_EQ(zembPlainText(words), words) << "the comment's own words are plain";
        // Plain single quotes around the name are the right expectation here because this name has
        // no apostrophe. A name such as "Lab's Wi-Fi" would need shell quoting and would not match
        // this pattern.
        EXPECT_NE(copied.find("connection modify id '" + name + "'"), std::string::npos) << copied;
    }
    viewModel->setLanguage(ZembLanguage::en);
}

// What a copy button puts on the clipboard is the command as written, byte for byte, never
// the label's text, which the line breaker has changed (joiners between Japanese
// characters, a no-break space before a figure). nmcli matches connection names exactly.
TEST_F(StudioSettingsTab, TheGuidesCopyButtonsCopyTheCommandsAsWritten) {
    writeResolvConf("nameserver 192.0.2.1\n");
    connections->set({"有線接続 1", "ホーム Wi-Fi 5G"});
    openSettings();
    auto* picker = control<QComboBox>("servicePicker");
    ASSERT_EQ(picker->count(), 2);
    // Becomes true once one label's text differs from its command. If they were equal in every
    // round, a button that copied the label would pass too, and the comparisons below would prove
    // nothing.
    bool drawnDiffers = false;
    for (const ZembLanguage language : {ZembLanguage::ja, ZembLanguage::zhHans, ZembLanguage::ar, ZembLanguage::he,
                                        ZembLanguage::fa, ZembLanguage::en}) {
        viewModel->setLanguage(language);
        for (int index = 0; index < picker->count(); ++index) {
            // Chooses the connection as a user would; the scripts for it are then drawn once the
            // events have run.
            emit picker->activated(index);
            settle();
            // Takes the name from the item's data and not from its shown text, because the
            // expected commands need the name as the system spells it.
            const std::string service = picker->itemData(index).toString().toStdString();
            SCOPED_TRACE(std::string(language.rawValue()) + " " + service);
            // Built anew in each round, because the expected commands depend on both the language
            // and the connection.
            const struct {
                const char* button;
                const char* label;
                std::string command;
            } boxes[] = {
                {"setupCopyButton", "setupScript", LinuxSystemDNSScripts::setupScript(service, config.proxyPort, language)},
                {"rollbackCopyButton", "rollbackScript", LinuxSystemDNSScripts::rollbackScript(service, language)},
            };
            for (const auto& box : boxes) {
                // Without this a button that copied nothing could pass on text left by an earlier
                // click.
                QGuiApplication::clipboard()->clear();
                // A simulated mouse press goes through the widget's own event handling, so a
                // disabled button would ignore it and leave the clipboard empty.
                QTest::mouseClick(control<QAbstractButton>(box.button), Qt::LeftButton);
                EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8().toStdString(), box.command) << box.button;
                EXPECT_EQ(layoutMarksIn(QGuiApplication::clipboard()->text()), "") << box.button;
                drawnDiffers = drawnDiffers || labelText(box.label).toStdString() != box.command;
            }
        }
    }
    EXPECT_TRUE(drawnDiffers) << "the fixture shows no drawn text that differs from its command";

    // No connection listed: the setup box says how to query the forwarder directly.
    connections->set({});
    click("inspectButton");
    ASSERT_TRUE(runEventsUntil([&] { return picker->count() == 0; }));
    // A selection outlives a refresh that no longer lists it, so the last connection would still
    // be named here. Only a new form over the empty list starts with no connection, as the loop
    // below requires.
    reopenTab();
    for (const ZembLanguage language : {ZembLanguage::ja, ZembLanguage::ar, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()) + " without a connection");
        viewModel->setLanguage(language);
        settle();
        ASSERT_EQ(tabView<SettingsVersionTabView>()->form().selectedNetworkService(), "");
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(control<QAbstractButton>("setupCopyButton"), Qt::LeftButton);
        const QString copied = QGuiApplication::clipboard()->text();
        // QString::number() writes ASCII digits whatever the language, so this finds the port only
        // if the copied text has not turned it into Arabic or Persian ones.
        EXPECT_TRUE(copied.contains(QString::number(config.proxyPort))) << copied.toStdString();
        EXPECT_EQ(layoutMarksIn(copied), "") << copied.toStdString();
    }
}

// Every copy button of the studio, clicked in Japanese and in Arabic with Japanese names
// about: the clipboard holds the source text and no character it does not (no joiner, no
// no-break space, no isolate or break opportunity of the drawn text), and neither holds a
// direction mark, an isolate or an Eastern digit.
TEST_F(StudioSettingsTab, EveryCopyButtonOfTheStudioCopiesItsSourceText) {
    systemDesktop = std::make_shared<QtDesktop>();  // the system clipboard itself
    writeResolvConf("nameserver 192.0.2.1\n");
    connections->set({"ホーム Wi-Fi 5G"});
    openSettings();
    VEZIzarevWireGuardEditor& wireGuard = viewModel->wireGuard();
    wireGuard.createNewWireGuardConfig();
    // The public key and the configuration text copied further down come from this draft. The
    // key's source function dereferences draftPublicKey(), so the keys must exist before it is
    // called.
    wireGuard.generateKeysForDraft();
    // The draft is taken as a copy after the keys were made, renamed and set back as a whole.
    // Copying it before that step would put back a draft without keys.
    WireGuardConfig draft = wireGuard.wireGuardDraft();
    draft.name = "ホーム Wi-Fi 5G";
    wireGuard.setWireGuardDraft(draft);
    // The excluded range is set so that the split tunnel preview has a list of its own for its
    // copy button.
    wireGuard.setSplitTunnelMode(SplitTunnelMode::customExclude);
    wireGuard.setSplitTunnelCustomCIDRsText("203.0.113.0/24");
    const std::uint16_t port = viewModel->proxyStatus().listeningPort;
    const std::string service = "ホーム Wi-Fi 5G";
    // The functions in the table hold this variable by reference. Changing it in the loop changes
    // the language of every script they build, so the table is written only once.
    ZembLanguage language = ZembLanguage::ja;
    // One row per button: the tab it is on, its object name and a function that makes the expected
    // text. The function is called after the click, so it sees the state of that moment and not
    // the state in which the table was built.
    const struct {
        VEZIzarevTab tab;
        const char* button;
        std::function<std::string()> source;
    } buttons[] = {
        {VEZIzarevTab::settingsLogs, "setupCopyButton",
         [&] { return LinuxSystemDNSScripts::setupScript(service, config.proxyPort, language); }},
        {VEZIzarevTab::settingsLogs, "rollbackCopyButton",
         [&] { return LinuxSystemDNSScripts::rollbackScript(service, language); }},
        {VEZIzarevTab::blocklists, "copyResolverButton",
         [&] { return NetworkProfileService::generateSplitResolverScript("test", config.proxyPort); }},
        {VEZIzarevTab::shieldQueries, "copyDigButton",
         [&] { return NetworkProfileService::generateDigVerificationCommand(port, "example.com"); }},
        {VEZIzarevTab::shieldQueries, "copyExampleDigButton",
         [&] { return NetworkProfileService::generateDigVerificationCommand(port, "example.com"); }},
        {VEZIzarevTab::wireGuardProfiles, "copyPublicKeyButton", [&] { return *wireGuard.draftPublicKey(); }},
        {VEZIzarevTab::wireGuardProfiles, "copyConfButton", [&] { return wireGuard.draftConfText(); }},
        {VEZIzarevTab::wireGuardProfiles, "copySplitTunnelButton",
         [&] { return wireGuard.splitTunnelPreview().allowedIPsCSV(); }},
    };
    for (const ZembLanguage spoken : {ZembLanguage::ja, ZembLanguage::ar}) {
        language = spoken;
        viewModel->setLanguage(language);
        for (const auto& entry : buttons) {
            SCOPED_TRACE(std::string(language.rawValue()) + " " + entry.button);
            // The tab is opened before its button is looked up, and this is repeated for each row
            // and language.
            openTab(entry.tab);
            auto* button = control<QAbstractButton>(entry.button);
            ASSERT_NE(button, nullptr);
            // isVisibleTo() asks whether the button would be seen if the window were shown, so the
            // check does not depend on the window being on screen. The button must also be
            // enabled, or it would ignore the click.
            ASSERT_TRUE(button->isVisibleTo(view.get()) && button->isEnabled());
            QGuiApplication::clipboard()->clear();
            QTest::mouseClick(button, Qt::LeftButton);
            const QString copied = QGuiApplication::clipboard()->text();
            const QString source = QString::fromStdString(entry.source());
            // The clipboard was just cleared, so an empty source would equal the result of a
            // button that does nothing.
            ASSERT_FALSE(source.isEmpty());
            // The comparison below would fail for a foreign character as well, but joiners and
            // isolates are invisible in its message. This loop names the character by its code.
            for (const QChar c : copied)
                EXPECT_TRUE(source.contains(c)) << "U+" << QString::number(c.unicode(), 16).toUpper().toStdString();
            EXPECT_EQ(copied, source);
            EXPECT_EQ(layoutMarksIn(copied), "") << copied.toStdString();
        }
    }
}

// Here the service itself is absent, which has a notice of its own. A running NetworkManager with
// an empty list gets a different text, which ResolverAddressesAndTheirColour checks.
TEST_F(StudioSettingsTab, WithoutNetworkManagerTheGuideSaysSoAndNamesNoConnection) {
    writeResolvConf("nameserver 192.0.2.1\n");
    connections->stop();
    openSettings();
    auto* picker = control<QComboBox>("servicePicker");
    const std::string port = std::to_string(config.proxyPort);
    struct Case {
        ZembLanguage language;
        QString notice;
        std::string setupComment;
        QString rollback;
    };
    // Each language has its notice, the comment that heads the setup box and the line that stands
    // in for the rollback. The port is part of the setup comment and comes from the fixture, so it
    // is put in at run time.
    const Case cases[] = {
        {ZembLanguage::en,
         QStringLiteral("NetworkManager was not found: there is no connection to point at ZembDNS. Query ZembDNS directly."),
         "# Query ZembDNS directly on port " + port + ":", QStringLiteral("# No connection was changed: there is nothing to roll back.")},
        {ZembLanguage::tr,
         QStringLiteral("NetworkManager bulunamadı: ZembDNS'e yönlendirilecek bir bağlantı yok. ZembDNS'i doğrudan sorgulayın."),
         "# ZembDNS'i doğrudan " + port + " portundan sorgulayın:",
         QStringLiteral("# Hiçbir bağlantı değiştirilmedi: geri alınacak bir şey yok.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language.rawValue()));
        viewModel->setLanguage(c.language);
        EXPECT_EQ(tabView<SettingsVersionTabView>()->form().selectedNetworkService(), "");
        EXPECT_FALSE(control<QLabel>("connectionNotice")->isHidden());
        EXPECT_EQ(labelText("connectionNotice"), c.notice);
        EXPECT_EQ(picker->count(), 0);
        EXPECT_FALSE(picker->isEnabled());
        const std::string setup = labelText("setupScript").toStdString();
        // The guide is then three lines without a final line break: the comment, a dig for a name
        // that is blocked and one for a name that is allowed. Together they show both outcomes of
        // the forwarder.
        EXPECT_EQ(setup, c.setupComment + "\n" +
                             NetworkProfileService::generateDigVerificationCommand(
                                 config.proxyPort, NetworkProfileService::blockedProbeDomain) +
                             "\n" +
                             NetworkProfileService::generateDigVerificationCommand(
                                 config.proxyPort, NetworkProfileService::allowedProbeDomain));
        EXPECT_EQ(labelText("rollbackScript"), c.rollback);
        // Pieces that would appear if the scripts had made up a connection: the tool's name, a
        // common connection name and the start of a quoted id.
        for (const char* made : {"nmcli", "Wi-Fi", "id '"})
            EXPECT_EQ((setup + labelText("rollbackScript").toStdString()).find(made), std::string::npos) << made;
        // The rollback box holds just a remark in this state, so there is no command to copy.
        EXPECT_FALSE(control<ZembGlassButton>("rollbackCopyButton")->isEnabled());
    }
    viewModel->setLanguage(ZembLanguage::en);

    // NetworkManager comes up with a connection: the next reading names it.
    connections->set({"Office LAN"});
    click("inspectButton");
    ASSERT_TRUE(runEventsUntil([&] { return picker->count() == 1; }));
    // An empty selection is replaced by the first listed connection as soon as a reading brings
    // one. A selection already made would be kept, as ScriptBoxesNameTheSelectedConnectionAndCopy
    // shows.
    EXPECT_EQ(tabView<SettingsVersionTabView>()->form().selectedNetworkService(), "Office LAN");
    EXPECT_TRUE(control<QLabel>("connectionNotice")->isHidden());
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(labelText("rollbackScript").toStdString(), LinuxSystemDNSScripts::rollbackScript("Office LAN"));
    EXPECT_TRUE(control<ZembGlassButton>("rollbackCopyButton")->isEnabled());
}

// Writes one resolv.conf after the other and reads how the card shows it. The colour tells whether
// a loopback address, IPv4 or IPv6, is among the resolvers.
TEST_F(StudioSettingsTab, ResolverAddressesAndTheirColour) {
    struct Case {
        std::string resolvConf;
        QString shown;
        QColor colour;
    };
    const std::vector<Case> cases = {
        {"", QStringLiteral("\u2014"), ZembGlassTokens::textPrimary()},
        {"nameserver 192.0.2.1\n", QStringLiteral("192.0.2.1"), ZembGlassTokens::textPrimary()},
        {"nameserver 192.0.2.1\nnameserver 127.0.0.1\n", QStringLiteral("192.0.2.1, 127.0.0.1"),
         ZembGlassTokens::success()},
        {"nameserver ::1\n", QStringLiteral("::1"), ZembGlassTokens::success()},
    };
    connections->set({});  // nothing listed: no connection is made up
    // The first case's file is in place before the tab opens, so the reading made on opening finds
    // it.
    writeResolvConf(cases.front().resolvConf);
    openSettings();
    EXPECT_EQ(tabView<SettingsVersionTabView>()->form().selectedNetworkService(), "");
    EXPECT_EQ(labelText("connectionNotice"), QStringLiteral("NetworkManager lists no active connection: there is none "
                                                            "to point at ZembDNS. Query ZembDNS directly."));
    // The button rests while an inspection runs: each case waits for the last one to end, so
    // its click is not lost and what it shows is this case's file.
    const auto idle = [&] { return control<ZembGlassButton>("inspectButton")->isEnabled(); };
    for (const auto& c : cases) {
        writeResolvConf(c.resolvConf);
        ASSERT_TRUE(runEventsUntil(idle)) << c.resolvConf;
        click("inspectButton");
        // Waits for both conditions, since the enabled button alone does not say that the label
        // already shows this file.
        ASSERT_TRUE(runEventsUntil([&] { return idle() && labelText("resolverAddresses") == c.shown; }))
            << c.resolvConf;
        EXPECT_EQ(colourOf(control<QLabel>("resolverAddresses")), hex(c.colour)) << c.resolvConf;
    }
    EXPECT_EQ(labelText("resolverCaption"), QStringLiteral("Active System Resolvers:"));
    EXPECT_EQ(control<ZembGlassButton>("inspectButton")->text(), QStringLiteral("Inspect resolv.conf"));
}

TEST_F(StudioSettingsTab, AHangingResolvectlLeavesTheWindowServingEvents) {
    writeResolvConf("nameserver 127.0.0.53\n");  // the stub resolver: resolvectl is asked
    // resolvectl hangs until the test ends, whichever way it ends: until the test leaves a
    // file beside it or takes the folder away (at most a minute).
    const std::string release = tools.path() + std::string("/release");
    // Each round sleeps 0.05 s and there are at most 1200 of them, which makes the 60 seconds. The
    // paths stand in single quotes for the shell, so the folder's name must not contain an
    // apostrophe.
    writeResolvectl("i=0; while [ -d '" + tools.path() + "' ] && [ ! -e '" + release +
                    "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done");
    // The destructor creates the file by opening a stream and closing it at once. It also runs
    // when an ASSERT returns early, and before the fixture's members are destroyed, so the stub is
    // released before the fixture is taken down.
    struct Release {
        std::string path;
        ~Release() { std::ofstream{path}; }
    } releaseAtEnd{release};
    connections->set({"Office LAN"});
    // The tab has to be on screen while its first reading is still under way, which the next
    // checks depend on.
    openSettings(false);
    // The first reading has not arrived: nothing listed, nothing selected, nothing claimed.
    ASSERT_TRUE(viewModel->systemState().systemDNSStatus().networkServices.empty());
    EXPECT_EQ(tabView<SettingsVersionTabView>()->form().selectedNetworkService(), "");
    // An empty list that no reading has confirmed is not the same as NetworkManager listing
    // nothing. The notice must wait for a result, or it would claim something unknown.
    EXPECT_TRUE(control<QLabel>("connectionNotice")->isHidden());
    EXPECT_EQ(labelText("resolverAddresses"), QStringLiteral("\u2014"));
    click("inspectButton");
    // The stub's log shows that resolvectl was really called for its resolvers. From here on it is
    // hanging, so the following steps take place during the wait.
    ASSERT_TRUE(runEventsUntil([&] { return resolvectlLog().find("dns") != std::string::npos; }));
    // While resolvectl sleeps, timers fire and buttons act.
    bool fired = false;
    // A timer of zero milliseconds fires only when the event loop gets its turn. If the window's
    // thread were waiting for resolvectl, it would not fire.
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(runEventsUntil([&] { return fired; }));
    EXPECT_NE(resolvectlLog().find("dns"), std::string::npos);
    EXPECT_FALSE(control<ZembGlassButton>("inspectButton")->isEnabled()) << "one reading at a time";
    click("setupCopyButton");
    EXPECT_EQ(toastText(*viewModel), "Copied command to clipboard");
    // Neither inspecting nor copying may flush the system's cache; the log would show the command.
    EXPECT_EQ(resolvectlLog().find("flush"), std::string::npos);
}

// Plays three outcomes of resolvectl, success, failure and absence, in two languages each. A
// missing resolvectl is no error, while one that fails is.
TEST_F(StudioSettingsTab, FlushToastTellsWhatResolvectlDid) {
    struct Case {
        std::optional<std::string> body;  // nothing: no resolvectl
        std::string en;
        std::string tr;
        bool isError;
    };
    const std::vector<Case> cases = {
        {"exit 0", "DNS cache flushed (ZembDNS + resolvectl)", "DNS önbelleği temizlendi (ZembDNS + resolvectl)", false},
        {"exit 1", "ZembDNS cache flushed; resolvectl flush-caches failed.",
         "ZembDNS önbelleği temizlendi; resolvectl flush-caches başarısız oldu.", true},
        {std::nullopt, "DNS cache flushed (ZembDNS; no system DNS cache)",
         "DNS önbelleği temizlendi (ZembDNS; sistem DNS önbelleği yok)", false},
    };
    writeResolvConf("nameserver 192.0.2.1\n");
    openSettings();
    EXPECT_EQ(control<ZembGlassButton>("flushButton")->text(), QStringLiteral("Flush Cache + resolvectl"));
    for (const auto& c : cases) {
        // Removed first, so that the case without a body really finds no resolvectl. fs::remove()
        // returns false for a file that is not there and does not throw.
        fs::remove(tools.path() + std::string("/resolvectl"));
        if (c.body)
            writeResolvectl(*c.body);
        for (ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr}) {
            viewModel->setLanguage(language);
            // The previous round emptied the cache, so it is filled again. Otherwise the entry
            // count of 0 after the click would say nothing.
            query({"example.com"});
            ASSERT_GT(viewModel->cacheStats().entryCount, 0);
            // Clears the earlier toast, so the wait below is met by the message of this press.
            viewModel->showToast("", false);
            click("flushButton");
            // Read without running events: the forwarder's cache is emptied within the click,
            // while the toast waits for resolvectl to end.
            EXPECT_EQ(viewModel->cacheStats().entryCount, 0) << "the own cache goes at once";
            const std::string& expected = language == ZembLanguage::en ? c.en : c.tr;
            ASSERT_TRUE(runEventsUntil([&] { return toastText(*viewModel) == expected; })) << toastText(*viewModel);
            EXPECT_EQ(viewModel->notices().toastIsError(), c.isError) << expected;
        }
    }
    viewModel->setLanguage(ZembLanguage::tr);
    EXPECT_EQ(control<ZembGlassButton>("flushButton")->text(), QStringLiteral("Önbelleği Temizle"));
}

// The stub sleeps far longer than the flush may take, so the message has to come from the time
// limit.
TEST_F(StudioSettingsTab, AFlushThatHangsEndsAtTheLimitAndPressesMeanwhileAreIgnored) {
    writeResolvConf("nameserver 192.0.2.1\n");
    // exec puts sleep in the shell's place, so ending the process ends the sleep itself and leaves
    // no child behind. Left alone, sleep would exit with 0 and bring the success message; the
    // failure expected below shows that it was cut short.
    writeResolvectl("exec sleep 30");
    openSettings();
    viewModel->showToast("", false);
    click("flushButton");
    // Waits until the stub has logged its call, so the two presses that follow fall into the
    // running flush and not before it.
    ASSERT_TRUE(runEventsUntil([&] { return resolvectlLog() == "flush-caches\n"; }));
    click("flushButton");
    click("flushButton");
    // The toast was emptied before the first press, so whatever text appears now marks the end of
    // that flush.
    ASSERT_TRUE(runEventsUntil([&] { return toastText(*viewModel) != ""; }));
    EXPECT_EQ(toastText(*viewModel), "ZembDNS cache flushed; resolvectl flush-caches failed.");
    EXPECT_TRUE(viewModel->notices().toastIsError());
    EXPECT_EQ(resolvectlLog(), "flush-caches\n") << "the presses while it ran started nothing";
    // Once it has ended, a press flushes again.
    writeResolvectl("exit 0");
    click("flushButton");
    ASSERT_TRUE(runEventsUntil([&] { return toastText(*viewModel) == "DNS cache flushed (ZembDNS + resolvectl)"; }));
}

// Changes the language through the picker and checks what must follow it and what must not.
// Command names and port numbers are the same in each language.
TEST_F(StudioSettingsTab, TurkishIsShownAndStoredWhileTheCLIReminderAndPortNumbersStay) {
    writeResolvConf("nameserver 192.0.2.1\n");
    openSettings();
    const QString reminder = labelText("cliReminder");
    EXPECT_EQ(reminder, QStringLiteral("CLI: zembdns-cli status · lookup · benchmark · test · rewrite · mobileconfig"));
    auto* picker = control<ZembLanguagePicker>("languagePicker");
    ASSERT_NE(picker, nullptr);
    // Finds the entry by its language code, so the test does not depend on the order of the list.
    const int turkish = picker->comboBox()->findData(QStringLiteral("tr"));
    ASSERT_GE(turkish, 0);
    EXPECT_TRUE(picker->comboBox()->itemText(turkish).startsWith(QStringLiteral("Türkçe")));
    emit picker->comboBox()->activated(turkish);
    settle();
    EXPECT_EQ(viewModel->language(), ZembLanguage::tr);
    auto* tab = tabView<SettingsVersionTabView>();
    // The card is found first and its title inside it, because "cardTitle" alone does not say
    // which card is meant.
    const auto* proxyTitle = tab->findChild<QWidget*>(QStringLiteral("proxyAndSinkholeSettingsCard"))
                                 ->findChild<ZembSymbolLabel*>(QStringLiteral("cardTitle"));
    EXPECT_EQ(proxyTitle->text(), QStringLiteral("Yerel Vekil, Kara Delik ve TTL Önbellek"));
    EXPECT_EQ(labelText("cliReminder"), reminder);
    EXPECT_EQ(control<ZembDNSPill>("portButton5355")->text(), QStringLiteral("5355"));
    EXPECT_EQ(labelText("languageCaption"), QStringLiteral("Arayüz Dili"));
    EXPECT_EQ(control<ZembDNSSwitch>("launchAtLoginSwitch")->text(),
              QStringLiteral("Oturum Açılışında Başlat"));
    EXPECT_EQ(control<ZembDNSSwitch>("hideTaskbarIconSwitch")->text(),
              QStringLiteral("Görev Çubuğu İkonunu Gizle"));
    EXPECT_EQ(labelText("resolverCaption"), QStringLiteral("Aktif Sistem Çözümleyiciler:"));
    EXPECT_EQ(control<ZembGlassButton>("inspectButton")->text(), QStringLiteral("resolv.conf Denetle"));
    // The choice is stored as the bare language code, apart from the forwarder's configuration
    // file.
    EXPECT_EQ(ZembUserDefaults::standard().string(ZembLanguage::defaultsKey), "tr");
    // The version view is made again in the new language.
    ASSERT_NE(tab->versionAndLogs(), nullptr);
    EXPECT_EQ(tab->versionAndLogs()->appName(), "ZembDNS");
}

// A language chosen in the header's menu, by pointer, shows in the Settings picker on the
// page at once: the language itself, or the system entry when that was chosen.
TEST_F(StudioSettingsTab, TheHeaderLanguageChoiceShowsInThePickerAtOnce) {
    openSettings();
    // Keyboard focus works only in the active window, and the key press on the combo box at the
    // end needs it.
    view->activateWindow();
    auto* header = view->findChild<ZembLanguageMenuButton*>();
    auto* picker = control<ZembLanguagePicker>("languagePicker");
    ASSERT_NE(header, nullptr);
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->comboBox()->currentData().toString(), QStringLiteral("en"));
    struct Case {
        std::optional<ZembLanguage> choice;  // nothing: the system entry
        QString shown;                       // the picker's entry afterwards
    };
    // The system entry is chosen twice, each time coming from a different language, so every step
    // has to change what the picker shows.
    const std::vector<Case> cases = {
        {ZembLanguage::tr, QStringLiteral("tr")},
        {std::nullopt, QStringLiteral("system")},
        {ZembLanguage::de, QStringLiteral("de")},
        {std::nullopt, QStringLiteral("system")},
        {ZembLanguage::en, QStringLiteral("en")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        QTest::mouseClick(header, Qt::LeftButton);
        QMenu* menu = header->menu();
        ASSERT_TRUE(runEventsUntil([&] { return menu->isVisible(); }));
        QAction* entry = nullptr;
        if (!c.choice) {
            // The system entry is the first in the menu. The languages are found by their display
            // names instead.
            entry = menu->actions().at(0);
        } else {
            for (QAction* action : menu->actions())
                if (action->text() == QString::fromStdString(c.choice->displayName()))
                    entry = action;
        }
        ASSERT_NE(entry, nullptr);
        // Down to the entry, as the keyboard walks a long menu, then Return.
        for (int step = 0; menu->activeAction() != entry && step < menu->actions().size(); ++step)
            QTest::keyClick(menu, Qt::Key_Down);
        // The walk stops after as many steps as the menu has entries. An entry that cannot be
        // reached therefore fails here and does not keep the loop running.
        ASSERT_EQ(menu->activeAction(), entry);
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(runEventsUntil([&] { return !menu->isVisible(); }));
        settle();
        // The same page, not one made again.
        EXPECT_EQ(control<ZembLanguagePicker>("languagePicker"), picker);
        EXPECT_EQ(picker->comboBox()->currentData().toString(), c.shown);
        // What the system entry resolves to depends on the machine, so the language is compared
        // with a fixed value only when one was chosen. The line after this block checks that
        // picker and view model agree in both cases.
        if (c.choice) {
            EXPECT_EQ(viewModel->language(), *c.choice);
        }
        EXPECT_EQ(picker->language(), viewModel->language());
    }
    // And the other way: the picker's system entry, taken by key, is the one the header's
    // menu marks when it opens next.
    QComboBox* combo = picker->comboBox();
    // Home takes a closed combo box to its first entry and counts as a user's choice, so
    // activated() is emitted by Qt itself here.
    combo->setFocus(Qt::TabFocusReason);
    QTest::keyClick(combo, Qt::Key_Home);
    settle();
    ASSERT_EQ(combo->currentData().toString(), QStringLiteral("system"));
    QTest::mouseClick(header, Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return header->menu()->isVisible(); }));
    const QList<QAction*> entries = header->menu()->actions();
    // The mark is an icon on the chosen entry. The loop below makes sure that no other entry
    // carries one, so the language in force is not marked beside the system entry.
    EXPECT_FALSE(entries.at(0)->icon().isNull());
    for (QAction* action : entries.mid(1))
        EXPECT_TRUE(action->icon().isNull()) << action->text().toStdString();
    // Closes the popup so that it is not left open when the test ends.
    QTest::keyClick(header->menu(), Qt::Key_Escape);
}

TEST_F(StudioSettingsTab, VersionViewShowsZembDNSAndTheBuildVersion) {
    writeResolvConf("nameserver 192.0.2.1\n");
    openSettings();
    ZembVersionAndLogsView* version = tabView<SettingsVersionTabView>()->versionAndLogs();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->appName(), "ZembDNS");
    EXPECT_FALSE(version->isSheet());
    // Built from the same constant as the program, so a new version number needs no change here.
    const QString tag = QStringLiteral("v") + QString::fromLatin1(zemb::buildinfo::version);
    bool shown = false;
    for (const QLabel* label : version->findChildren<QLabel*>())
        shown = shown || label->text() == tag;
    EXPECT_TRUE(shown) << tag.toStdString();

    // Without a bundled release log the built-in history is shown, newest first.
    version->setReleaseResourceDirectory(tools.path() + std::string("/no-release-log"));
    // The folder is set before the reload because the reload is what looks for the log there. The
    // folder does not exist, so the built-in list takes over.
    version->reloadAll();
    ASSERT_EQ(version->uiState().releases.size(), 2u);
    EXPECT_EQ(version->uiState().releases, settingsFallbackReleases());
    EXPECT_EQ(version->uiState().releases[0].toVersion, "1.1.0");
    EXPECT_EQ(version->uiState().releases[1].summary,
              "Initial production release of ZembDNS for Linux (Deep Cyan Glass).");
}

// Switches the entry on, compares it with the installed launcher and with each shipped catalog,
// switches it off, then makes writing it impossible.
TEST_F(StudioSettingsTab, LaunchAtLoginWritesAnAutostartEntryThatValidates) {
    systemDesktop = std::make_shared<VEZIzarevDesktop>();  // the real XDG autostart entry
    writeResolvConf("nameserver 192.0.2.1\n");
    openSettings();
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const fs::path autostart = fs::path(configHome ? configHome : std::string(std::getenv("HOME")) + "/.config") /
                               "autostart";
    auto entries = [&] {
        std::vector<fs::path> found;
        // With an error code the iterator of a missing folder, or of a file in its place, is
        // simply empty and does not throw. No folder therefore counts as no entry.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(autostart, error))
            found.push_back(entry.path());
        return found;
    };
    auto* login = control<ZembDNSSwitch>("launchAtLoginSwitch");
    EXPECT_FALSE(login->isChecked());
    login->click();
    EXPECT_TRUE(login->isChecked());
    EXPECT_TRUE(viewModel->systemState().launchAtLogin());
    // Stops here unless there is exactly one entry, because front() on an empty vector is
    // undefined.
    ASSERT_EQ(entries().size(), 1u);
    const ZembTestRunResult validation = zembTestRun({"desktop-file-validate", entries().front().string()});
    EXPECT_EQ(validation.exitCode, 0) << validation.output;
    // Session managers list it as the launcher does: the installed entry's name, comment
    // and icon.
    const auto launcher =
        desktopEntryKeys(fs::path(ZEMB_SOURCE_DIR) / "ZembDNS/App/resources/ruv.idazezodu.zembdns.desktop");
    const auto autostarted = desktopEntryKeys(entries().front());
    for (const char* key : {"Name", "Icon", "Comment", "Comment[tr]", "GenericName", "GenericName[tr]"}) {
        ASSERT_TRUE(launcher.contains(key)) << key;
        // A missing key is compared as "(none)", since at() would throw and the message would not
        // tell which key it was.
        EXPECT_EQ(autostarted.count(key) ? autostarted.at(key) : "(none)", launcher.at(key)) << key;
    }
    // In every language a catalog ships for, as that catalog words it (its locale as desktop
    // entries name it: zh_CN, pt_BR, …).
    int languages = 0;
    for (const ZembLanguage language : ZembLanguage::allCases()) {
        if (!ShippedCatalogs::file(language))
            continue;
        ++languages;
        std::string locale(language.rawValue());
        // Maps the language codes that desktop entries spell differently, so "zh-Hans" is looked
        // up as "Comment[zh_CN]". Codes not in the map, such as "de", are used as they are.
        const std::map<std::string, std::string> desktopLocales = {
            {"zh-Hans", "zh_CN"}, {"zh-Hant", "zh_TW"}, {"pt-PT", "pt"}, {"pt-BR", "pt_BR"}};
        if (desktopLocales.contains(locale))
            locale = desktopLocales.at(locale);
        for (const auto& [key, english] : {std::pair{"Comment", "Local DNS shield with encrypted upstreams"},
                                           std::pair{"GenericName", "DNS Shield"}}) {
            const std::string localized = std::string(key) + "[" + locale + "]";
            const auto own = ShippedCatalogs::translation(language, english);
            // A regional variant may leave a text to its parent language. Its own translation
            // comes first, then the parent's; if both are missing, the assertion below stops the
            // test.
            const auto parent = language.fallbackParent() ? ShippedCatalogs::translation(*language.fallbackParent(), english)
                                                          : std::nullopt;
            ASSERT_TRUE(own || parent) << localized;
            EXPECT_EQ(autostarted.count(localized) ? autostarted.at(localized) : "(none)", own ? *own : *parent)
                << localized;
        }
    }
    // Guards the loop: if catalogs were not found, it would skip their languages and pass. The
    // number has to be raised when a catalog is added.
    EXPECT_EQ(languages, 35);
    login->click();
    EXPECT_FALSE(login->isChecked());
    EXPECT_TRUE(entries().empty());

    // A file where the folder should be: the entry cannot be written (a read-only folder
    // does not stop root, who runs these tests in CI).
    fs::remove_all(autostart);
    writeFile(autostart, "in the way");
    login->click();
    EXPECT_FALSE(login->isChecked()) << "the switch shows what the system holds";
    EXPECT_FALSE(viewModel->systemState().launchAtLogin());
    EXPECT_EQ(toastText(*viewModel), "Could not update the autostart entry.");
    EXPECT_TRUE(viewModel->notices().toastIsError());
    viewModel->setLanguage(ZembLanguage::tr);
    // The failed attempt left the switch off, so this click is a second attempt to turn it on. It
    // fails in the same way, now with the Turkish message.
    login->click();
    EXPECT_EQ(toastText(*viewModel), "Otomatik başlatma girdisi güncellenemedi.");
    // Takes the blocking file away so that later tests can have a folder there again.
    fs::remove(autostart);
}

TEST_F(StudioSettingsTab, LaunchAtLoginTakesOverTheEntryAnEarlierBuildWrote) {
    // Earlier builds named the entry after the executable; it still starts the program.
    struct ProgramIdentity {
        // The member below is initialised before this body runs, so it holds the previous identity
        // by the time the new one is set.
        ProgramIdentity() { ZembBundle::setMain(ZembDNSBundle::identity()); }
        // Restores the identity even when an ASSERT leaves the test early. It is shared by the
        // whole process, and later tests would otherwise run under the wrong one.
        ~ProgramIdentity() { ZembBundle::setMain(saved); }
        ZembBundle saved = ZembBundle::main();
    } identity;
    systemDesktop = std::make_shared<VEZIzarevDesktop>();
    // XDG_CONFIG_HOME must be set for this test: there is no fallback, and a path cannot be made
    // from a null pointer.
    const fs::path autostart = fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart";
    const fs::path earlier = autostart / "ruv.idazezodu.zembdns-app.desktop";
    // Exec holds the path of the running executable, in quotes so that a path with spaces stays
    // one argument.
    const std::string earlierText = "[Desktop Entry]\nType=Application\nName=zembdns-app\nExec=\"" +
                                    ZembPaths::executablePath().string() + "\"\n";
    auto entries = [&] {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(autostart, error))
            names.push_back(entry.path().filename().string());
        return names;
    };
    const std::vector<std::string> current{"ruv.idazezodu.zembdns.desktop"};
    // Written before the tab opens, so the switch finds the earlier entry when it first reads its
    // state.
    ZembAtomicFile::write(earlier, earlierText);
    writeResolvConf("nameserver 192.0.2.1\n");
    openSettings();
    auto* login = control<ZembDNSSwitch>("launchAtLoginSwitch");
    EXPECT_TRUE(login->isChecked()) << "the earlier entry reads as on";

    // Off: the earlier entry goes too.
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_FALSE(login->isChecked());
    EXPECT_TRUE(entries().empty());

    // On while an earlier entry is back: the current entry replaces it.
    ZembAtomicFile::write(earlier, earlierText);
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_TRUE(login->isChecked());
    // Comparing the whole list checks two things at once: the new entry exists and the earlier one
    // is gone. If both were left, the program would be started twice at login.
    EXPECT_EQ(entries(), current);
    // The earlier entry was named "zembdns-app", so this shows that the content was written anew
    // and the old file not just renamed.
    EXPECT_EQ(desktopEntryKeys(autostart / current.front()).at("Name"), "ZembDNS");
}

// Checks the switches' normal path through file and callback, then puts a file in the data
// folder's place so that saving must fail.
TEST_F(StudioSettingsTab, BehaviourSwitchesAreSavedAndAFailedSaveIsReported) {
    writeResolvConf("nameserver 192.0.2.1\n");
    openSettings();
    std::vector<bool> hideCalls;
    viewModel->onHideDockIconChanged = [&](bool hidden) { hideCalls.push_back(hidden); };
    auto* menuBarOnly = control<ZembDNSSwitch>("menuBarOnlySwitch");
    auto* hideTaskbar = control<ZembDNSSwitch>("hideTaskbarIconSwitch");
    menuBarOnly->click();
    hideTaskbar->click();
    EXPECT_TRUE(harness.readConfig().startInMenuBarOnly);
    EXPECT_TRUE(harness.readConfig().hideDockIcon);
    // Two switches were clicked but one call came: the menu bar switch does not trigger this
    // callback.
    EXPECT_EQ(hideCalls, std::vector<bool>{true});
    hideTaskbar->click();
    EXPECT_FALSE(harness.readConfig().hideDockIcon);
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(hideCalls, (std::vector<bool>{true, false}));

    // The data folder replaced by a file: the save fails and the user is told.
    fs::remove_all(harness.dataFolder());
    writeFile(harness.dataFolder(), "in the way");
    // Empties the toast so that the message checked below belongs to the failed save.
    viewModel->showToast("", false);
    menuBarOnly->click();
    settle();
    // The switch was turned on above, so this click turns it off, and it stays off although
    // nothing was saved. That differs from the autostart switch, which falls back to what the
    // system holds, because here the change lives on in memory for a later attempt.
    EXPECT_FALSE(menuBarOnly->isChecked());
    EXPECT_TRUE(viewModel->notices().toastIsError());
    // A file where the folder belongs takes no set-aside copy either, so the toast
    // promises nothing kept.
    EXPECT_EQ(toastText(*viewModel), "Could not save the configuration (Not a directory), nor keep your change aside. "
                                     "ZembDNS tries again with your next change and when it quits; if that fails too, "
                                     "the change is lost (Quit asks you first).");
    // Frees the data folder's path again once the failure has been checked.
    fs::remove(harness.dataFolder());
}
