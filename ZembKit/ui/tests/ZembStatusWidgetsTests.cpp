/*
 * Builds the quick-actions strip, its chips and the memory header pill directly, then compares
 * their titles, colours, geometry and the effects of a click with literal expectations. Which
 * chips exist depends on what a test has put into a temporary home: a desktop entry through
 * install() or a command-line tool through tool(), in place before the strip is built or given new
 * inputs. Clicks report through a recorder into the fixture's messages_. Texts from chips that run
 * a tool arrive later and must be waited for, while those from open-window chips are read straight
 * after the click. The remaining effects are read from the files and bus calls a click leaves
 * behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QScrollArea>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Suite/ZembApplicationBusName.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/core/tests/support/ZembTestNoticeMonitor.hpp"
#include "ZembKit/core/tests/support/ZembTestRunningApplication.hpp"
#include "ZembKit/core/tests/support/ZembTestSessionBus.hpp"
#include "ZembKit/ui/Status/ZembStatusColours.hpp"
#include "ZembKit/ui/Status/ZembStatusCommands.hpp"
#include "ZembKit/ui/Status/ZembStatusSymbolLabel.hpp"
#include "ZembKit/ui/Status/ZembSuiteActionChip.hpp"
#include "ZembKit/ui/Status/ZembSuiteQuickActionsStrip.hpp"
#include "ZembKit/ui/Status/ZembVirtualMemoryHeaderPill.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/tests/support/ZembQtWait.hpp"
#include "ZembKit/ui/tests/support/ZembStatusTestSiblings.hpp"
#include "ZembKit/ui/tests/support/ZembTestClick.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembStatusWidgetsTests {

using namespace zembStatusTest;

namespace {

// One home for the program: the shared command bus fixes its mailbox folder on first use.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

// Keeps the order of chips(), so comparing the result with a list checks the chips' sequence as
// well as their presence.
QStringList titles(const ZembSuiteQuickActionsStrip& strip) {
    QStringList result;
    for (const ZembSuiteActionChip* chip : strip.chips())
        result << chip->title();
    return result;
}

// Takes the first chip whose title matches exactly, count included: "Thaw Apps (2)" is found,
// "Thaw Apps" is not. The result is null when no title matches, so a caller either asserts on it
// or relies on having set up a strip that shows the chip.
ZembSuiteActionChip* chipTitled(const ZembSuiteQuickActionsStrip& strip, const QString& title) {
    for (ZembSuiteActionChip* chip : strip.chips())
        if (chip->title() == title)
            return chip;
    return nullptr;
}

// Sets the frozen count and leaves the other fields at their defaults, so a title or chip that
// changes with it can be put down to the count alone.
ZembVirtualMemorySummary frozen(std::int64_t count) {
    ZembVirtualMemorySummary summary;
    summary.frozenAppCount = count;
    return summary;
}

// Counterpart of frozen() for the process manager's live status: just the problematic count is
// set.
ZembKillLiveStatus problematic(std::int64_t count) {
    ZembKillLiveStatus status;
    status.problematicCount = count;
    return status;
}

// Adds a strip builder to the fixture, which supplies the home folder, the fake siblings and the
// message list.
class StatusWidgets : public SiblingsFixture {
protected:
    // Absent summaries are the default and are a different input from a summary with count zero,
    // though the tests expect both to look alike. Each strip gets a recorder on the same
    // messages_, so a test that clicks several times must clear the list or count on what is
    // already there.
    std::unique_ptr<ZembSuiteQuickActionsStrip> strip(ZembSuiteApp host, bool compact,
                                                      std::optional<ZembVirtualMemorySummary> summary = {},
                                                      std::optional<ZembKillLiveStatus> kill = {},
                                                      ZembLanguage language = ZembLanguage::en) {
        return std::make_unique<ZembSuiteQuickActionsStrip>(host, std::move(summary), std::move(kill), language,
                                                            compact, recorder(messages_));
    }
};

}  // namespace

// Which groups and chips show: the host's own group never, a sibling's only with its tool or entry.
TEST_F(StatusWidgets, StripShowsTheGroupsOfReachableSiblings) {
    // The fields installed and tools are kept apart because a desktop entry and a command-line
    // tool each make a sibling reachable without the other.
    struct Case {
        const char* name;
        ZembSuiteApp host;
        std::vector<ZembSuiteApp> installed;
        std::vector<ZembSuiteApp> tools;
        bool compact;
        std::optional<ZembVirtualMemorySummary> summary;
        std::optional<ZembKillLiveStatus> kill;
        QStringList expected;
    };
    // The order of the expected titles matters. A host's own group stays away even when the host
    // is installed, has a tool and gets a count of 3. The compact row leaves out "Virtual Disk
    // Lab", "24h Usage" and "Thermals & Fan". In the studio case the frozen count is 0, so no thaw
    // chip appears and "Kill Frozen" carries no number.
    const std::vector<Case> cases = {
        {"the RAM application alone", ZembSuiteApp::vidoREV, {}, {}, false, {}, {}, {}},
        {"the RAM application with itself installed", ZembSuiteApp::vidoREV, {ZembSuiteApp::vidoREV},
         {ZembSuiteApp::vidoREV}, true, frozen(3), {}, {}},
        {"the process manager as host", ZembSuiteApp::zembKill, {siblings[0], siblings[1], siblings[2]}, {}, false,
         {}, problematic(2),
         {"Smart RAM Offload", "Virtual Disk Lab", "Pulse HUD", "Thermals & Fan"}},
        {"only the monitor's tool", ZembSuiteApp::zembDNS, {}, {ZembSuiteApp::zembPulse}, false, {}, {},
         {"Pulse HUD", "Thermals & Fan"}},
        {"everything, studio", ZembSuiteApp::zembDNS, {siblings[0], siblings[1], siblings[2]}, {}, false, frozen(0),
         problematic(0),
         {"Smart RAM Offload", "Virtual Disk Lab", "Kill Frozen", "Target Window", "Quick Kill HUD", "24h Usage",
          "Pulse HUD", "Thermals & Fan"}},
        {"everything with counts, compact", ZembSuiteApp::zembDNS, {siblings[0], siblings[1]},
         {ZembSuiteApp::zembPulse}, true, frozen(3), problematic(2),
         {"Smart RAM Offload", "Thaw Apps (3)", "Kill Frozen (2)", "Target Window", "Quick Kill HUD", "Pulse HUD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one home, so entries and tools of the case before would otherwise make
        // siblings reachable here. Removing a folder that does not exist yet is no error.
        fs::remove_all(home_ / ".local/share/applications");
        fs::remove_all(home_ / ".local/bin");
        for (ZembSuiteApp app : c.installed)
            install(app);
        for (ZembSuiteApp app : c.tools)
            tool(app, "exit 0");
        // Built after the siblings are in place, since construction is when they are looked up.
        auto shown = strip(c.host, c.compact, c.summary, c.kill);
        EXPECT_EQ(titles(*shown), c.expected);
        EXPECT_EQ(shown->isEmpty(), c.expected.isEmpty());
        if (c.expected.isEmpty()) {
            // An empty strip must take no room. Its present height and its size hint are both
            // checked, because a parent layout goes by the hint and not by the current height.
            EXPECT_EQ(shown->height(), 0);
            EXPECT_EQ(shown->sizeHint().height(), 0);
            EXPECT_EQ(shown->titleBlock(), nullptr);
        } else {
            EXPECT_GT(shown->height(), 0);
        }
        // Upper bounds of the two layouts. The full studio case above reaches 8, since a frozen
        // count of 0 drops the thaw chip; with a positive count it is 9.
        EXPECT_LE(shown->chips().size(), c.compact ? 6 : 9);
    }
}

// A sibling installed after the strip was built shows at the next rebuild: nothing is cached.
TEST_F(StatusWidgets, StripLooksAgainOnEveryRebuild) {
    // No sibling is reachable yet, so the strip starts out empty.
    auto shown = strip(ZembSuiteApp::zembDNS, true);
    EXPECT_TRUE(shown->isEmpty());
    tool(ZembSuiteApp::zembKill, "exit 0");
    // setInputs() takes the whole set of constructor inputs again and rebuilds the same strip. The
    // tool written just before is enough to bring up the group, and the count of 4 shows at once.
    shown->setInputs(ZembSuiteApp::zembDNS, std::nullopt, problematic(4), ZembLanguage::en, true,
                     recorder(messages_));
    EXPECT_EQ(titles(*shown), (QStringList{"Kill Frozen (4)", "Target Window", "Quick Kill HUD"}));
    // The opposite direction: with the tool gone, a rebuild from identical inputs must drop the
    // chips and give the height back.
    fs::remove_all(home_ / ".local/bin");
    shown->setInputs(ZembSuiteApp::zembDNS, std::nullopt, problematic(4), ZembLanguage::en, true,
                     recorder(messages_));
    EXPECT_TRUE(shown->isEmpty());
    EXPECT_EQ(shown->height(), 0);
}

// Counts in titles, and the one emphasized chip with its stronger fill and white text.
TEST_F(StatusWidgets, ChipsShowCountsTintsAndEmphasis) {
    for (ZembSuiteApp app : siblings)
        install(app);
    // An absent thaw means that no thaw chip is expected. kill_ holds the expected title and has
    // its underscore because kill is already the status passed in.
    struct Case {
        const char* name;
        std::optional<ZembVirtualMemorySummary> summary;
        std::optional<ZembKillLiveStatus> kill;
        std::optional<QString> thaw;
        QString kill_;
        bool emphasized;
    };
    // A positive count puts a number into the title and emphasizes the kill chip. Zero, a negative
    // count and no status at all must give the same result: no thaw chip and a plain "Kill
    // Frozen".
    const std::vector<Case> cases = {
        {"counts", frozen(3), problematic(2), "Thaw Apps (3)", "Kill Frozen (2)", true},
        {"zero", frozen(0), problematic(0), std::nullopt, "Kill Frozen", false},
        {"negative", frozen(-4), problematic(-1), std::nullopt, "Kill Frozen", false},
        {"absent", std::nullopt, std::nullopt, std::nullopt, "Kill Frozen", false},
        {"one each", frozen(1), problematic(1), "Thaw Apps (1)", "Kill Frozen (1)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = strip(ZembSuiteApp::zembDNS, false, c.summary, c.kill);
        // The thaw chip, if there is one, stands second, after "Smart RAM Offload". Without it
        // "Virtual Disk Lab" moves up into that place, so the else branch below proves its absence
        // by position. The size check keeps the index in range.
        const ZembSuiteActionChip* thaw = shown->chips().size() > 1 ? shown->chips()[1] : nullptr;
        ASSERT_NE(thaw, nullptr);
        if (c.thaw) {
            EXPECT_EQ(thaw->title(), *c.thaw);
            EXPECT_EQ(thaw->symbolName(), "sun.max.fill");
            EXPECT_EQ(thaw->tint(), ZembGlassTokens::warning());
            // A count does not emphasize the thaw chip, so its text keeps the tint where an
            // emphasized kill chip turns white.
            EXPECT_FALSE(thaw->isEmphasized());
            EXPECT_EQ(thaw->foregroundColour(), ZembGlassTokens::warning());
        } else {
            EXPECT_EQ(thaw->title(), "Virtual Disk Lab");
        }
        const ZembSuiteActionChip* kill = chipTitled(*shown, c.kill_);
        ASSERT_NE(kill, nullptr);
        EXPECT_EQ(kill->symbolName(), "xmark.octagon.fill");
        EXPECT_EQ(kill->tint(), ZembGlassTokens::danger());
        EXPECT_EQ(kill->isEmphasized(), c.emphasized);
        EXPECT_EQ(kill->foregroundColour(), c.emphasized ? QColor(Qt::white) : ZembGlassTokens::danger());
        // The tolerance leaves room for an alpha rounded to 8 bits. 0.30 of 255 is 76.5, so the
        // stored value is 76 or 77, and 77/255 is about 0.30196, which is 0.00196 off.
        EXPECT_NEAR(kill->fillColour().alphaF(), c.emphasized ? 0.30 : 0.14, 0.002);
        EXPECT_NEAR(kill->borderColour().alphaF(), c.emphasized ? 0.65 : 0.32, 0.002);
        // rgb() leaves the alpha out, so this compares the colour channels alone; the opacity is
        // checked above.
        EXPECT_EQ(kill->fillColour().rgb(), ZembGlassTokens::danger().rgb());
    }
}

// A count goes into the whole label, which each language words and orders: never the
// English label nor a count joined after a translated one.
TEST_F(StatusWidgets, ChipCountsAreWordedByEachLanguage) {
    for (ZembSuiteApp app : siblings)
        install(app);
    // Wraps a value in U+2068 and U+2069, the Unicode first-strong isolate and its terminator.
    // They keep the number's direction apart from the text around it, which matters in a
    // right-to-left label such as the Arabic one. The expected titles must contain these invisible
    // characters too.
    const auto isolated = [](const QString& value) { return QChar(0x2068) + value + QChar(0x2069); };
    // The frozen count must be positive here, or the second chip would not be the thaw chip that
    // the index below relies on.
    auto german = strip(ZembSuiteApp::zembDNS, false, frozen(3), problematic(2), ZembLanguage::de);
    ASSERT_GE(german->chips().size(), 2);
    EXPECT_EQ(german->chips()[1]->title(), "Apps auftauen (" + isolated("3") + ")");  // not "Apps (3) auftauen"
    for (const ZembLanguage language : {ZembLanguage::de, ZembLanguage::zhHans, ZembLanguage::ja, ZembLanguage::ar}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        auto shown = strip(ZembSuiteApp::zembDNS, false, frozen(3), problematic(2), language);
        ASSERT_GE(shown->chips().size(), 2);
        // The count in the language's digits: Arabic "٣".
        const auto count = [&](int n) { return isolated(QString::fromStdString(ZembNumberText::integer(language, n))); };
        const QString thaw = shown->chips()[1]->title();
        EXPECT_TRUE(thaw.contains(count(3))) << thaw.toStdString();
        EXPECT_FALSE(thaw.contains("Apps (3)")) << thaw.toStdString();
        // The kill chip is found by its count because its title differs with each language. The
        // two counts are unlike, 3 and 2, so the search cannot stop at the thaw chip.
        const auto killChip = std::find_if(shown->chips().begin(), shown->chips().end(), [&](const auto* chip) {
            return chip->title().contains(count(2));
        });
        ASSERT_NE(killChip, shown->chips().end());
        // A translated label with an English core would still contain the right count, so the
        // English words are ruled out separately.
        EXPECT_FALSE((*killChip)->title().contains("Kill Frozen")) << (*killChip)->title().toStdString();
    }
}

// A chip's capsule is drawn at its own opacities whatever the tint's: a translucent tint
// gives the same fill and border as an opaque one.
TEST(StatusActionChip, CapsuleOpacitiesDoNotFollowTheTints) {
    // fill and border are the opacities expected of the capsule, whatever tintOpacity is.
    struct Case {
        qreal tintOpacity;
        bool emphasized;
        qreal fill, border;
    };
    // If the capsule's opacity were multiplied by the tint's, the third case would give a fill of
    // 0.07 instead of 0.14 and the last one 0.06 instead of 0.30, both far outside the tolerance.
    const std::vector<Case> cases = {
        {1.0, false, 0.14, 0.32}, {1.0, true, 0.30, 0.65}, {0.5, false, 0.14, 0.32}, {0.2, true, 0.30, 0.65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tintOpacity << (c.emphasized ? " emphasized" : ""));
        QColor tint = ZembGlassTokens::danger();
        tint.setAlphaF(static_cast<float>(c.tintOpacity));
        const ZembSuiteActionChip chip("Kill Frozen", "xmark.octagon.fill", tint, c.emphasized, "", true,
                                       ZembSuiteCommandKind::killAllFrozen);
        EXPECT_NEAR(chip.fillColour().alphaF(), c.fill, 0.002);
        EXPECT_NEAR(chip.borderColour().alphaF(), c.border, 0.002);
        // The translucent tint still supplies the hue: its colour channels must come through
        // unchanged.
        EXPECT_EQ(chip.fillColour().rgb(), tint.rgb());
    }
}

// Every chip's symbol, tint and help text, and each symbol is one the kit draws.
TEST_F(StatusWidgets, ChipsCarryTheirSymbolsTintsAndHelp) {
    for (ZembSuiteApp app : siblings)
        install(app);
    // A frozen count brings in the thaw chip, so that all nine studio chips are there to check.
    // The kill status is left out, which keeps "Kill Frozen" free of a number.
    auto shown = strip(ZembSuiteApp::zembDNS, false, frozen(2));
    const QColor violet = QColor::fromRgb(0xA9, 0x8B, 0xFF), rose = QColor::fromRgb(0xFF, 0x6B, 0x81),
                 cyan = QColor::fromRgb(0x38, 0xE8, 0xFF);
    struct Expected {
        const char* symbol;
        QColor tint;
        const char* help;
    };
    // Matched with the chips by position, so the rows must stay in the order in which the strip
    // shows them.
    const std::vector<Expected> expected = {
        {"bolt.fill", violet, "Trigger VidoREV smart memory offload in the background"},
        {"sun.max.fill", ZembGlassTokens::warning(), "Resume all apps frozen by VidoREV"},
        {"externaldrive.badge.timemachine", violet, "Open VidoREV Virtual Disk & mmap Pool Lab"},
        {"xmark.octagon.fill", ZembGlassTokens::danger(), "Terminate unresponsive or frozen apps via ZembKill"},
        {"scope", rose, "Activate ZembKill crosshair to click-kill any frozen window"},
        {"bolt.circle.fill", rose, "Toggle ZembKill floating Quick Kill HUD"},
        {"chart.bar.xaxis", rose, "Open ZembKill 24h CPU / RAM / Disk analytics"},
        {"rectangle.inset.topright.filled", cyan, "Show or hide the ZembPulse floating desktop telemetry HUD"},
        {"thermometer.medium", cyan, "Open ZembPulse live thermal sensors, fan RPM & power view"},
    };
    // Must stop the test on a mismatch, as the loop below indexes chips() by the length of this
    // table.
    ASSERT_EQ(shown->chips().size(), static_cast<int>(expected.size()));
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const ZembSuiteActionChip* chip = shown->chips()[static_cast<int>(index)];
        SCOPED_TRACE(chip->title().toStdString());
        EXPECT_EQ(chip->symbolName(), expected[index].symbol);
        EXPECT_TRUE(ZembSymbols::has(chip->symbolName().toStdString()));
        // rgba() includes the alpha, so a tint of the right hue but another opacity fails as well.
        EXPECT_EQ(chip->tint().rgba(), expected[index].tint.rgba());
        EXPECT_EQ(chip->helpText(), QString::fromUtf8(expected[index].help));
    }
    // Ties the shared colour to the literal used in the table; a change to either one alone shows
    // up here.
    EXPECT_EQ(ZembStatusColours::rose().rgba(), rose.rgba());
}

// The two layouts: the studio bar's title block, spacing and padding; the compact row's
// smaller chips; both scroll sideways without scroll bars.
TEST_F(StatusWidgets, StudioBarAndCompactRowLayouts) {
    for (ZembSuiteApp app : siblings)
        install(app);
    auto studio = strip(ZembSuiteApp::zembDNS, false);
    auto compact = strip(ZembSuiteApp::zembDNS, true);

    // The title block belongs to the studio bar; the compact row has none and returns null.
    const ZembStatusSymbolLabel* title = studio->titleBlock();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Suite Actions");
    EXPECT_EQ(title->symbolName(), "square.grid.2x2.fill");
    EXPECT_EQ(title->colour(), ZembGlassTokens::textMuted());
    EXPECT_TRUE(ZembSymbols::has("square.grid.2x2.fill"));
    EXPECT_EQ(compact->titleBlock(), nullptr);

    // Both layouts go through the same checks, with isCompact() choosing the expected numbers.
    for (auto* shown : {studio.get(), compact.get()}) {
        const bool isCompact = shown->isCompact();
        SCOPED_TRACE(isCompact ? "compact" : "studio");
        EXPECT_EQ(shown->rowSpacing(), isCompact ? 6 : 8);
        EXPECT_EQ(shown->rowPadding(), isCompact ? QMargins(2, 0, 2, 0) : QMargins(14, 7, 14, 7));
        EXPECT_EQ(shown->scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(shown->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Narrower than its chips: it scrolls rather than squeezing them.
        shown->resize(300, shown->height());
        // The chips get their final places when the layout runs, so the strip is shown and pending
        // events are handled before any geometry is read.
        shown->show();
        zembFlushEvents();
        const auto& chips = shown->chips();
        // QRect::right() is left plus width minus 1, hence the extra 1. A chip at 0 that is 100
        // wide has its right edge at 99; with the next one at 106 the gap is 106 - 99 - 1 = 6, the
        // compact spacing.
        for (int index = 1; index < chips.size(); ++index)
            EXPECT_EQ(chips[index]->geometry().left() - chips[index - 1]->geometry().right() - 1,
                      shown->rowSpacing());
        // At 300 pixels the first chip still has its full preferred size, so the lack of room was
        // not taken from it.
        EXPECT_EQ(chips.front()->sizeHint(), chips.front()->size());
        // The content is wider than the strip, which shows that there is something to scroll and
        // that the checks above ran in the narrow case.
        EXPECT_GT(shown->scrollArea()->widget()->width(), 300);
        // Chips of different groups stand as close as chips of one group, all in one row.
        for (const auto* chip : chips)
            EXPECT_EQ(chip->geometry().center().y(), chips.front()->geometry().center().y());
        // The strip is exactly as high as its content wants to be, with no extra room for a scroll
        // bar.
        EXPECT_EQ(shown->height(), shown->scrollArea()->widget()->sizeHint().height());
        shown->hide();
    }
    // The compact chip is the smaller one.
    EXPECT_LT(compact->chips().front()->sizeHint().height(), studio->chips().front()->sizeHint().height());
    EXPECT_LT(compact->chips().front()->sizeHint().width(), studio->chips().front()->sizeHint().width());
    EXPECT_TRUE(compact->chips().front()->isCompact());
    // The title block leads the studio row with its own spacing before the first chip.
    EXPECT_EQ(studio->chips().front()->geometry().left() - title->geometry().right() - 1, 8);
    // 14 is the left margin of the studio row's padding, so the title block starts right where the
    // padding ends.
    EXPECT_EQ(title->geometry().left(), 14);
}

// Both counts are positive, so all nine studio titles appear, in the same order as in English. The
// Turkish counts stand in plain brackets, without the isolate characters that the German title
// carries.
TEST_F(StatusWidgets, StripSpeaksTurkish) {
    for (ZembSuiteApp app : siblings)
        install(app);
    auto shown = strip(ZembSuiteApp::zembDNS, false, frozen(3), problematic(2), ZembLanguage::tr);
    EXPECT_EQ(titles(*shown),
              (QStringList{"Akıllı RAM Aç", "Donukları Uyandır (3)", "Sanal Disk Lab", "Donmuşları Öldür (2)",
                           "Pencere Hedefle", "Hızlı Öldür HUD", "24s Analiz", "Pulse HUD", "Sıcaklık & Fan"}));
    ASSERT_NE(shown->titleBlock(), nullptr);
    EXPECT_EQ(shown->titleBlock()->text(), "Suite Hızlı İşlemler");
    EXPECT_EQ(shown->chips().front()->helpText(), "Arka planda VidoREV akıllı bellek rahatlatmayı çalıştır");
}

// The text of a headless outcome: the bus's summary whenever it has a character at all.
TEST(StatusCommandMessages, HeadlessOutcomeTexts) {
    // summary is what the bus hands back; expected is the text the user gets to see.
    struct Case {
        bool succeeded;
        std::string summary;
        ZembLanguage language;
        std::string expected;
    };
    // An empty summary gives way to a text in the chosen language: the chip's own sentence on
    // success, the unavailable tool on failure. Any other summary wins, whatever the language. It
    // is neither trimmed nor escaped, so three spaces stay three spaces and markup stays as it is.
    const std::vector<Case> cases = {
        {true, "", ZembLanguage::en, "Sent Smart RAM Offload to VidoREV"},
        {true, "", ZembLanguage::tr, "VidoREV Akıllı RAM Açma tetiklendi"},
        {true, "Offloaded 1.20 GB", ZembLanguage::tr, "Offloaded 1.20 GB"},
        {false, "", ZembLanguage::en, "VidoREV CLI is unavailable"},
        {false, "", ZembLanguage::tr, "VidoREV CLI bulunamadı"},
        {false, "vidorev-cli exited with code 3.", ZembLanguage::en, "vidorev-cli exited with code 3."},
        {true, "   ", ZembLanguage::en, "   "},
        {false, " ", ZembLanguage::en, " "},
        {true, "<b>bold</b>", ZembLanguage::en, "<b>bold</b>"},
    };
    for (const Case& c : cases) {
        // The quotes make an empty summary and a blank one distinguishable in the failure output.
        SCOPED_TRACE("\"" + c.summary + "\"");
        ZembSuiteCommandResult result;
        result.succeeded = c.succeeded;
        result.summary = c.summary;
        // Both wordings of the success text are passed in and the function picks by language. For
        // a failure without a summary neither is used; the text is then built from the target
        // application.
        EXPECT_EQ(zembHeadlessCommandMessage(result, ZembSuiteApp::vidoREV, "Sent Smart RAM Offload to VidoREV",
                                             "VidoREV Akıllı RAM Açma tetiklendi", c.language),
                  c.expected);
    }
    EXPECT_EQ(zembNotInstalledMessage(ZembSuiteApp::zembPulse, ZembLanguage::en), "ZembPulse is not installed");
    EXPECT_EQ(zembNotInstalledMessage(ZembSuiteApp::zembKill, ZembLanguage::tr), "ZembKill kurulu değil");
}

// A headless chip runs the sibling's tool through the bus and passes its summary on; every
// press runs it again, and a failure's summary comes through unchanged.
TEST_F(StatusWidgets, HeadlessChipsRunTheToolAndReportItsSummary) {
    // The tool answers in JSON, and the message expected below is the value of its summary field.
    tool(ZembSuiteApp::vidoREV, "echo '{\"summary\":\"Offloaded 1.20 GB\"}'");
    auto shown = strip(ZembSuiteApp::zembDNS, true, frozen(2));
    ZembSuiteActionChip* offload = chipTitled(*shown, "Smart RAM Offload");
    ASSERT_NE(offload, nullptr);
    // Two presses in a row without waiting between them: the second must neither be swallowed nor
    // merged with the first. The tool gives the same answer to both, so it does not matter which
    // run ends first.
    zembTestClick(*offload);
    zembTestClick(*offload);
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(*messages_, (std::vector<std::string>{"Offloaded 1.20 GB", "Offloaded 1.20 GB"}));
    // The tool's record holds one line of arguments for each run, so this checks the number of
    // runs as well as the command line.
    EXPECT_EQ(contentsOf(runs(ZembSuiteApp::vidoREV)), "offload --mode gentle --json\noffload --mode gentle --json\n");

    struct Case {
        const char* body;
        std::string expected;
    };
    // The first case fails without any JSON, and the text from standard error becomes the message.
    // The other two succeed, with a blank summary and one containing markup, and both must arrive
    // character for character.
    const std::vector<Case> cases = {
        {"echo 'no swap to offload into' >&2; exit 3", "no swap to offload into"},
        {"echo '{\"summary\":\"   \"}'", "   "},
        {"echo '{\"summary\":\"<i>thawed</i> &amp;\"}'", "<i>thawed</i> &amp;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Replaces the tool's script while the strip stays as it is, so each press must run what
        // is there at that moment.
        tool(ZembSuiteApp::vidoREV, c.body);
        // Without this the wait for one message would be satisfied by those of the case before.
        messages_->clear();
        ZembSuiteActionChip* thaw = chipTitled(*shown, "Thaw Apps (2)");
        ASSERT_NE(thaw, nullptr);
        zembTestClick(*thaw);
        ASSERT_TRUE(waitForMessages(1));
        EXPECT_EQ(messages_->front(), c.expected);
    }
    // Thawing uses the same tool as offloading, told apart by its arguments alone.
    EXPECT_NE(contentsOf(runs(ZembSuiteApp::vidoREV)).find("thaw --all --json"), std::string::npos);
}

// With neither a tool nor a running target the bus's own summary is the message.
TEST_F(StatusWidgets, HeadlessChipWithoutToolPassesTheBusSummaryOn) {
    // A desktop entry without a tool: enough for the group to show, but with nothing to run for a
    // headless command.
    install(ZembSuiteApp::zembKill);
    auto shown = strip(ZembSuiteApp::zembDNS, false);
    zembTestClick(*chipTitled(*shown, "Kill Frozen"));
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages_->front(), "ZembKill CLI not found and app is not running in background.");
    // A headless command does not open the application, even though its entry would allow that.
    EXPECT_FALSE(fs::exists(started(ZembSuiteApp::zembKill)));
}

// The press returns while the tool still runs, and the message arrives after the strip is gone.
TEST_F(StatusWidgets, HeadlessMessageArrivesAfterTheStripIsGone) {
    // A named pipe holds the tool back: opening it for reading blocks until someone opens the
    // other end for writing.
    const fs::path gate = home_ / "records" / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    // The script reads one line from the pipe and returns it as its summary, so the text that
    // arrives must have passed through the tool after the strip was destroyed.
    tool(ZembSuiteApp::vidoREV, "read line < '" + gate.string() + "'\necho \"{\\\"summary\\\":\\\"$line\\\"}\"");
    auto shown = strip(ZembSuiteApp::zembDNS, false);
    zembTestClick(*chipTitled(*shown, "Smart RAM Offload"));
    // Destroyed while the tool is still waiting. From here on the message has to reach the
    // recorder without the strip or its chips.
    shown.reset();
    zembFlushEvents();
    // Nobody has opened the gate yet, so an empty list here means that the click returned without
    // waiting for the tool.
    EXPECT_TRUE(messages_->empty());
    // Opening the gate waits for the tool to open its end: the tool is running by then.
    const int gateFD = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(gateFD, 0);
    // Nine bytes are the eight letters of "released" and the newline, which completes the line the
    // script is reading.
    ASSERT_EQ(::write(gateFD, "released\n", 9), 9);
    ::close(gateFD);
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages_->front(), "released");
}

// Open-window chips with the process manager running: the mailbox holds the bare envelope,
// the wake-up notice crosses the bus, and only a bring-to-front chip activates it.
TEST_F(StatusWidgets, OpenWindowChipsReachARunningTarget) {
    const ZembSuiteApp kill = ZembSuiteApp::zembKill;
    install(kill);
    // Makes the target count as running and records the calls made to it. It has to live until the
    // last click has been checked.
    ZembTestRunningApplication running(kill.bundleIdentifier());
    // Must be listening before the first click, or the notice could pass unseen.
    auto notices = noticeMonitor(kill);
    auto shown = strip(ZembSuiteApp::zembDNS, false);

    zembTestClick(*chipTitled(*shown, "Target Window"));
    // Read without waiting: an open-window chip reports before the click returns.
    EXPECT_EQ(*messages_, std::vector<std::string>{"ZembKill window targeter activated"});
    EXPECT_EQ(notices->countUntilMarker(20s, 1), 1);
    // Picking a window is a command that leaves the target where it is, so there must be no call
    // to activate it.
    EXPECT_TRUE(callsBeforeMarker(running, kill.bundleIdentifier()).empty());
    ASSERT_TRUE(fs::exists(mailbox(kill)));
    EXPECT_EQ(mailbox(kill).filename(), "zembkill-cmd.json");
    // Mailbox and folder are open to their owner alone: 0600 for the file, 0700 for the folder.
    EXPECT_EQ(modeOf(mailbox(kill)), 0600u);
    EXPECT_EQ(modeOf(mailbox(kill).parent_path()), 0700u);
    // Read as another program reads it.
    const std::string script = std::string(ZEMB_PYTHON) +
                               " -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                               "print(\",\".join(d.keys()), d[\"sourceApp\"], d[\"targetApp\"], d[\"kind\"])' '" +
                               mailbox(kill).string() + "'";
    std::array<char, 512> buffer{};
    FILE* python = ::popen(script.c_str(), "r");
    ASSERT_NE(python, nullptr);
    // fread() does not end the buffer with a null character, so the string is built from the
    // number of bytes read.
    const std::string line(buffer.data(), std::fread(buffer.data(), 1, buffer.size(), python));
    ::pclose(python);
    // The keys are joined in the order in which they stand in the file. A missing, additional or
    // moved key changes the line, which is how the test knows that the envelope carries nothing
    // else.
    EXPECT_EQ(line, "id,timestamp,sourceApp,targetApp,kind ZembDNS ZembKill killOpenCrosshair\n");
    // A running target gets its command by mailbox and notice and is not launched a second time.
    EXPECT_FALSE(fs::exists(started(kill)));

    // The comparison below is with the whole list, so the first click's message has to go.
    messages_->clear();
    zembTestClick(*chipTitled(*shown, "24h Usage"));
    EXPECT_EQ(*messages_, std::vector<std::string>{"Opening ZembKill 24h Analytics"});
    EXPECT_EQ(notices->countUntilMarker(20s, 1), 1);
    // The analytics view is a window the user wants to see, so here the target is activated,
    // besides getting its notice.
    EXPECT_EQ(callsBeforeMarker(running, kill.bundleIdentifier()), std::vector<std::string>{"Activate"});
    EXPECT_NE(contentsOf(mailbox(kill)).find("killOpenAnalytics24h"), std::string::npos);
}

// An installed target that is not running is started from its entry, with no wake-up notice.
TEST_F(StatusWidgets, OpenWindowChipStartsAnInstalledTarget) {
    const ZembSuiteApp kill = ZembSuiteApp::zembKill;
    install(kill);
    auto notices = noticeMonitor(kill);
    // The strip is hosted by another application than in the test before, so that the sender
    // written to the mailbox below can be seen to follow the host.
    auto shown = strip(ZembSuiteApp::vidoREV, true, std::nullopt, std::nullopt, ZembLanguage::tr);
    zembTestClick(*chipTitled(*shown, "Hızlı Öldür HUD"));
    EXPECT_EQ(*messages_, std::vector<std::string>{"ZembKill Hızlı Öldür HUD açıldı/kapatıldı"});
    // The launch goes on in a process of its own, so its trace is waited for instead of being
    // checked at once.
    EXPECT_TRUE(waitForFile(started(kill), 20s));
    // The command is written although nobody is running to receive it yet.
    EXPECT_NE(contentsOf(mailbox(kill)).find("\"sourceApp\":\"VidoREV\""), std::string::npos);
    EXPECT_EQ(notices->countUntilMarker(20s), 0);
}

// Unreachable targets: the not-installed text, and nothing written.
TEST_F(StatusWidgets, OpenWindowChipsReportAnUnreachableTarget) {
    // Only the monitor's tool: its group shows, but there is nothing to open.
    tool(ZembSuiteApp::zembPulse, "exit 0");
    auto shown = strip(ZembSuiteApp::zembDNS, false);
    ASSERT_EQ(titles(*shown), (QStringList{"Pulse HUD", "Thermals & Fan"}));
    zembTestClick(*chipTitled(*shown, "Thermals & Fan"));
    EXPECT_EQ(*messages_, std::vector<std::string>{"ZembPulse is not installed"});
    // The refusal comes before anything is prepared: not even the commands folder is created.
    EXPECT_FALSE(fs::exists(ZembSuiteCommandBus::shared()->commandsDirectory()));

    // Installed, but a file stands where the commands folder belongs.
    install(ZembSuiteApp::zembKill);
    const fs::path commands = ZembSuiteCommandBus::shared()->commandsDirectory();
    fs::create_directories(commands.parent_path());
    // With a plain file at the folder's path the mailbox can be neither created nor written.
    writeFile(commands, "in the way");
    // Rebuilding is what brings in the chips of the sibling just installed.
    shown->setInputs(ZembSuiteApp::zembDNS, std::nullopt, std::nullopt, ZembLanguage::en, false,
                     recorder(messages_));
    messages_->clear();
    zembTestClick(*chipTitled(*shown, "Quick Kill HUD"));
    // A command that cannot be written gives the same text as a missing application, although this
    // one is installed.
    EXPECT_EQ(*messages_, std::vector<std::string>{"ZembKill is not installed"});
    EXPECT_EQ(contentsOf(commands), "in the way");
    // Without its command delivered, the target is not launched either.
    EXPECT_FALSE(fs::exists(started(ZembSuiteApp::zembKill)));
}

// The commands folder cannot be created because its parent refuses writes. The click must then
// report failure, leave nothing in the parent and not start the installed target.
TEST_F(StatusWidgets, OpenWindowChipReportsAReadOnlyParent) {
    // The permission bits do not hold root back, so the write would succeed and the test would
    // prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    install(ZembSuiteApp::zembKill);
    const fs::path parent = ZembSuiteCommandBus::shared()->commandsDirectory().parent_path();
    fs::create_directories(parent);
    // Read and search permission stay, so looking into the folder works and just creating
    // something in it fails.
    fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
    auto shown = strip(ZembSuiteApp::zembDNS, false);
    zembTestClick(*chipTitled(*shown, "Target Window"));
    // Restored before the checks, so that a failing one cannot leave a read-only folder behind for
    // the cleanup.
    fs::permissions(parent, fs::perms::owner_all);
    EXPECT_EQ(*messages_, std::vector<std::string>{"ZembKill is not installed"});
    EXPECT_TRUE(fs::is_empty(parent));
    EXPECT_FALSE(fs::exists(started(ZembSuiteApp::zembKill)));
}

// The pill's title, symbol and colour over the summaries that matter.
TEST(StatusHeaderPill, TitleSymbolAndColour) {
    const QColor violet = QColor::fromRgb(0xA9, 0x8B, 0xFF), cyan = QColor::fromRgb(0x38, 0xE8, 0xFF);
    const QColor amber = QColor::fromRgb(0xFF, 0xB8, 0x4D), red = QColor::fromRgb(0xFF, 0x64, 0x7C);
    // Starts from normal pressure and lets each case change just what it is about.
    auto summary = [](auto change) {
        ZembVirtualMemorySummary value;
        value.pressureLevel = "normal";
        change(value);
        return value;
    };
    // A single active pool of 64,000,000,000 bytes. Sizes are shown in decimal units, so it reads
    // "64.00 GB".
    auto pool = [](ZembVirtualMemorySummary& s) {
        s.activeDiskPoolCount = 1;
        s.diskPoolVirtualBytes = 64'000'000'000;
    };
    // title, symbol and colour are separate expectations, because the pressure level can change
    // the colour while the other two stay.
    struct Case {
        const char* name;
        ZembVirtualMemorySummary summary;
        ZembLanguage language;
        QString title;
        QString symbol;
        QColor colour;
    };
    // Critical pressure is red whatever else is set. Next comes violet for a pool or RAM disk,
    // then amber for a warning, and cyan for the rest. The symbol depends on the disks alone.
    // Title parts are joined by " + ", and with no part to show the title is "VM ON".
    const std::vector<Case> cases = {
        {"all zero", summary([](auto&) {}), ZembLanguage::en, "VM ON", "memorychip", cyan},
        {"all zero, Turkish", summary([](auto&) {}), ZembLanguage::tr, "Sanal Bellek ON", "memorychip", cyan},
        {"swap total only", summary([](auto& s) { s.swapTotalBytes = 2'000'000'000; }), ZembLanguage::en,
         "VM: Swap 0 B / 2.00 GB", "memorychip", cyan},
        {"pool and swap used", summary([&](auto& s) {
             pool(s);
             // Just the used swap is set, so its part reads "Swap 1.20 GB". With a total and
             // nothing used, as in the case above, it reads "Swap 0 B / 2.00 GB".
             s.swapUsedBytes = 1'200'000'000;
         }),
         ZembLanguage::en, "VM: Pool 64.00 GB + Swap 1.20 GB", "externaldrive.badge.timemachine", violet},
        {"a RAM disk only", summary([](auto& s) {
             s.mountedRAMDiskCount = 1;
             s.ramDiskTotalBytes = 2'000'000'000;
         }),
         ZembLanguage::en, "VM: RAMDisk 2.00 GB", "externaldrive.badge.timemachine", violet},
        {"warning with a pool", summary([&](auto& s) {
             pool(s);
             // A warning does not override the violet of an active pool, unlike the critical level
             // further down.
             s.pressureLevel = "warning";
         }),
         ZembLanguage::en, "VM: Pool 64.00 GB", "externaldrive.badge.timemachine", violet},
        {"warning alone", summary([](auto& s) { s.pressureLevel = "warning"; }), ZembLanguage::en, "VM ON",
         "memorychip", amber},
        {"critical with a pool", summary([&](auto& s) {
             pool(s);
             // The colour turns red, but the symbol and the pool's size stay.
             s.pressureLevel = "critical";
         }),
         ZembLanguage::tr, "Sanal Bellek: Pool 64.00 GB", "externaldrive.badge.timemachine", red},
        {"Critical is no pressure word", summary([](auto& s) { s.pressureLevel = "Critical"; }), ZembLanguage::en,
         "VM ON", "memorychip", cyan},
        {"negative sizes", summary([](auto& s) {
             // The positive count keeps the pool in the title, and its size of -5 is shown as 0 B.
             // A swap total of -1 counts as no swap, so it adds no part.
             s.activeDiskPoolCount = 2;
             s.diskPoolVirtualBytes = -5;
             s.swapTotalBytes = -1;
         }),
         ZembLanguage::en, "VM: Pool 0 B", "externaldrive.badge.timemachine", violet},
        {"negative counts", summary([](auto& s) {
             // Here the count decides: at -3 the disk is left out, although its size is positive.
             s.mountedSparseDiskCount = -3;
             s.sparseDiskVirtualBytes = 9'000;
         }),
         ZembLanguage::en, "VM ON", "memorychip", cyan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZembVirtualMemoryHeaderPill pill(c.summary, c.language, [] {});
        EXPECT_EQ(pill.title(), c.title);
        EXPECT_EQ(pill.symbolName(), c.symbol);
        EXPECT_TRUE(ZembSymbols::has(pill.symbolName().toStdString()));
        EXPECT_EQ(pill.accentColour().rgba(), c.colour.rgba());
        EXPECT_NEAR(pill.fillColour().alphaF(), 0.2, 0.002);
        EXPECT_NEAR(pill.borderColour().alphaF(), 0.45, 0.002);
        EXPECT_EQ(pill.fillColour().rgb(), c.colour.rgb());
        // The tooltip follows the language and not the summary; it is the same even when
        // everything is zero.
        EXPECT_EQ(pill.toolTip(), c.language == ZembLanguage::tr
                                      ? "Sanal Bellek aktif — VidoREV ile yönetmek için tıklayın"
                                      : "Virtual Memory active — click to open VidoREV");
        // Monospaced: narrow and wide letters take the same room.
        const QFontMetricsF metrics(pill.titleFont());
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("MMMM")));
    }
}

// A new summary redraws the pill, and its width follows the title.
TEST(StatusHeaderPill, NewInputsRedrawIt) {
    // An empty summary gives the short title "VM ON", whose width is the measure for the
    // comparison below.
    ZembVirtualMemorySummary summary;
    ZembVirtualMemoryHeaderPill pill(summary, ZembLanguage::en, [] {});
    const int narrow = pill.sizeHint().width();
    summary.activeDiskPoolCount = 1;
    summary.diskPoolVirtualBytes = 64'000'000'000;
    // The same pill is given new values, so title and size hint must be worked out again and not
    // kept from construction.
    pill.setInputs(summary, ZembLanguage::en, [] {});
    EXPECT_EQ(pill.title(), "VM: Pool 64.00 GB");
    EXPECT_GT(pill.sizeHint().width(), narrow);
}

// A tap runs the host's action only; without one it brings the RAM application forward.
TEST_F(StatusWidgets, PillTapRunsTheHostsActionOrActivatesTheRAMApplication) {
    const ZembSuiteApp ram = ZembSuiteApp::vidoREV;
    ZembVirtualMemorySummary summary;
    {
        // Lives just as long as this block. After it the target no longer counts as running, which
        // the second half of the test needs.
        ZembTestRunningApplication running(ram.bundleIdentifier());
        int taps = 0;
        ZembVirtualMemoryHeaderPill withAction(summary, ZembLanguage::en, [&taps] { ++taps; });
        zembTestClick(withAction);
        EXPECT_EQ(taps, 1);
        // The host's action replaces the default one, so the running application must get no call.
        EXPECT_TRUE(callsBeforeMarker(running, ram.bundleIdentifier()).empty());

        // Leaving out the action selects the default, which activates the application.
        ZembVirtualMemoryHeaderPill withoutAction(summary, ZembLanguage::en);
        zembTestClick(withoutAction);
        EXPECT_EQ(callsBeforeMarker(running, ram.bundleIdentifier()), std::vector<std::string>{"Activate"});
    }
    // Neither running nor installed: nothing happens, and nothing breaks.
    ZembVirtualMemoryHeaderPill alone(summary, ZembLanguage::en);
    zembTestClick(alone);
    // With neither a running instance nor an entry the tap must end quietly.
    EXPECT_FALSE(fs::exists(started(ram)));
    // Installed and not running: started from its entry.
    install(ram);
    // The same pill is tapped again after the installation: it looks for the target at each tap
    // and does not remember the earlier miss.
    zembTestClick(alone);
    EXPECT_TRUE(waitForFile(started(ram), 20s));
}

}  // namespace ZembStatusWidgetsTests
