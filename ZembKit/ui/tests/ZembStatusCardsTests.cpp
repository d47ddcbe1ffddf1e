/*
 * Checks the offload banner, the memory gauge card, their column and row rules and the shape cache
 * by building them from hand-made records, laying them out offscreen and reading back texts,
 * colours and geometry. The banner and card tests expect plain values first, then hand one widget
 * a series of records and compare it, through a textual dump of its visible parts, with a widget
 * freshly built from the same record. The card tests run in a fixture whose home directory holds
 * stub tools and application entries, which decide the buttons shown, and whose message list
 * collects what the card reports. Geometry is read only after the event loop has run, because
 * layout work is posted.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMetaProperty>
#include <QPainter>
#include <unistd.h>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Telemetry/ZembSuiteTelemetryBus.hpp"
#include "ZembKit/ui/Status/ZembAdaptiveGridLayout.hpp"
#include "ZembKit/ui/Status/ZembOffloadProgressBanner.hpp"
#include "ZembKit/ui/Status/ZembOffloadStepPill.hpp"
#include "ZembKit/ui/Status/ZembStatusCapsuleLabel.hpp"
#include "ZembKit/ui/Status/ZembStatusHeaderLayout.hpp"
#include "ZembKit/ui/Status/ZembStatusIconButton.hpp"
#include "ZembKit/ui/Status/ZembStatusProgressBar.hpp"
#include "ZembKit/ui/Status/ZembStatusShapeCache.hpp"
#include "ZembKit/ui/Status/ZembStatusSymbolLabel.hpp"
#include "ZembKit/ui/Status/ZembStatusText.hpp"
#include "ZembKit/ui/Status/ZembVirtualMemoryGauge.hpp"
#include "ZembKit/ui/Status/ZembVirtualMemoryGaugeCard.hpp"
#include "ZembKit/ui/Status/ZembVirtualMemoryStatPill.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/tests/support/ZembStatusTestSiblings.hpp"
#include "ZembKit/ui/tests/support/ZembTestClick.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembStatusCardsTests {

using namespace zembStatusTest;

namespace {

// The variable exists only for its initialiser, which registers the environment during static
// initialisation and so before RUN_ALL_TESTS. Google Test takes ownership of the object, so
// nothing here may delete it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

// Expected accents that are written out as literals. They are compared through rgba(), which looks
// at 8 bits a channel, because QColor's own equality also compares the colour spec and 16-bit
// channels.
const QColor violet = QColor::fromRgb(0xA9, 0x8B, 0xFF);
const QColor cyan = QColor::fromRgb(0x38, 0xE8, 0xFF);
const QColor teal = QColor::fromRgb(0x47, 0xE6, 0xC1);

// A record in mid-run, four steps long and at normal pressure. It sets no byte figures and no
// Turkish detail, so tests that need a byte counter add a target themselves, and Turkish banners
// fall back to the English detail.
VidoREVOffloadLiveProgress running(std::int64_t step, double fraction = 0.5) {
    VidoREVOffloadLiveProgress progress;
    progress.isRunning = true;
    progress.stepIndex = step;
    progress.totalSteps = 4;
    progress.fractionCompleted = fraction;
    progress.phaseTitleEN = "Swap wave";
    progress.phaseTitleTR = "Swap dalgası";
    progress.detailEN = "Moving idle pages to swap";
    progress.livePressure = "normal";
    return progress;
}

// A finished record: the last step, a fraction of 1, and target and allocated bytes equal.
// Completion and running are separate flags, so a test can set isRunning again to get a record
// that claims both.
VidoREVOffloadLiveProgress done() {
    VidoREVOffloadLiveProgress progress = running(4, 1);
    progress.isRunning = false;
    progress.isCompletedSummary = true;
    progress.targetBytes = 4'000'000'000;
    progress.allocatedBytes = 4'000'000'000;
    return progress;
}

// Lays the widget out at a width, offscreen, and shows it.
void layOut(QWidget& widget, int width) {
    // heightForWidth() gives a negative figure for a widget whose height does not depend on its
    // width, and the size hint's height is used then. The flush comes last, because geometry read
    // before the posted layout requests are handled could still be the old one.
    widget.resize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width) : widget.sizeHint().height());
    widget.show();
    zembFlushEvents();
}

// The look of one step pill, copied out of the widget so that it can be compared with a literal.
struct PillState {
    QString symbol;
    QColor tint;
    double opacity;
};

// Keeps the banner's own order, so index 0 is step 1 and the states can be checked by position
// against an expected list.
std::vector<PillState> pillStates(const ZembOffloadProgressBanner& banner) {
    std::vector<PillState> states;
    for (const ZembOffloadStepPill* pill : banner.stepPills())
        states.push_back({pill->symbolName(), pill->tint(), pill->fillOpacity()});
    return states;
}

// What a view shows, part by part: every part that would be seen, in order, with its
// place, its size and what it reads and is drawn in.
QString colourName(const QColor& colour) { return colour.name(QColor::HexArgb); }

// Gives one line for each visible descendant, in the order findChildren() walks the tree. Two
// widgets compare equal only if their parts also come in the same order, so a part added late in
// the wrong place shows as a difference even when it looks right.
QStringList describe(QWidget& root) {
    QStringList parts;
    for (QWidget* part : root.findChildren<QWidget*>()) {
        // Asks whether the part would be seen if the root were shown, so the result does not
        // depend on the root being on screen. Parts that are hidden, themselves or through a
        // parent, are left out.
        if (!part->isVisibleTo(&root))
            continue;
        // Positions are mapped to the root, not taken from the direct parent, so the numbers say
        // where a part really sits.
        QString line = QString("%1 at %2,%3 %4x%5")
                           .arg(part->metaObject()->className())
                           .arg(part->mapTo(&root, QPoint(0, 0)).x())
                           .arg(part->mapTo(&root, QPoint(0, 0)).y())
                           .arg(part->width())
                           .arg(part->height());
        const QMetaObject* meta = part->metaObject();
        // Property indexes run from the base class down, so starting at QWidget's own count skips
        // what each widget inherits from it and keeps what its subclasses declare. A plain QWidget
        // therefore adds nothing here.
        for (int index = QWidget::staticMetaObject.propertyCount(); index < meta->propertyCount(); ++index) {
            const QMetaProperty property = meta->property(index);
            const QVariant value = property.read(part);
            // Colours are written with their alpha in one fixed form, so two that differ only in
            // opacity read differently. A value with no string conversion prints as empty text and
            // cannot reveal a difference.
            line += QString(" %1=%2").arg(property.name(), value.metaType() == QMetaType::fromType<QColor>()
                                                                ? colourName(value.value<QColor>())
                                                                : value.toString());
        }
        // Adds the lines as wrapped and shortened for the present width. The full text alone would
        // be equal for two labels that cut it at different places.
        if (const auto* text = qobject_cast<ZembStatusText*>(part))
            line += " lines=" + text->shownLines(text->width()).join("|");
        // The fill width and the three colours are read through getters, so a bar that kept its
        // old look after an update shows up in the dump.
        if (const auto* bar = qobject_cast<ZembStatusProgressBar*>(part))
            line += QString(" fill=%1 %2 %3 %4").arg(bar->fillWidth()).arg(colourName(bar->look().track),
                                                                         colourName(bar->look().leading),
                                                                         colourName(bar->look().trailing));
        if (const auto* spinner = qobject_cast<ZembSpinner*>(part))
            line += " spinner=" + colourName(spinner->colour());
        parts << line;
    }
    return parts;
}

}  // namespace

// The step pills, the status icon, the badge and the trailing button through a run's states.
TEST(OffloadProgressBanner, StepsIconBadgeAndButtonFollowTheRun) {
    const QColor green = ZembGlassTokens::success(), muted = ZembGlassTokens::textMuted();
    // Expected looks of a finished and a waiting step. The step in progress is told apart by a
    // stronger fill, 0.22 against 0.14 and 0.06.
    const PillState doneStep{"checkmark.circle.fill", green, 0.14};
    const PillState pending{"circle", muted, 0.06};
    struct Case {
        const char* name;
        VidoREVOffloadLiveProgress progress;
        bool withDismiss;
        QString badge;
        bool spinner;
        std::vector<PillState> pills;
        const char* button;  // "cancel", "close" or ""
    };
    // Claims to be complete and running at once, to show which flag decides what: completion gives
    // the badge text and the green accent, while running gives the spinner and the cancel button.
    VidoREVOffloadLiveProgress stillRunning = done();
    stillRunning.isRunning = true;
    // Neither running nor complete, as after a cancel. Step 2 was under way but not finished, so
    // only step 1 counts as done and step 2 goes back to pending.
    VidoREVOffloadLiveProgress cancelled = running(2);
    cancelled.isRunning = false;
    // For running(3), steps 1 and 2 lie before the current one and show as done, step 3 gets the
    // bolt in violet at 0.22, and step 4 is pending. In the row that is both complete and running,
    // step 4 is still the current one, so it has the checkmark but keeps the 0.22 fill.
    const std::vector<Case> cases = {
        {"done with dismiss", done(), true, "DONE", false, {doneStep, doneStep, doneStep, doneStep}, "close"},
        {"done without dismiss", done(), false, "DONE", false, {doneStep, doneStep, doneStep, doneStep}, ""},
        {"running at step 3", running(3), true, "STEP 3/4", true,
         {doneStep, doneStep, {"bolt.circle.fill", violet, 0.22}, pending}, "cancel"},
        {"completed but still running", stillRunning, true, "DONE", true,
         {doneStep, doneStep, doneStep, {"checkmark.circle.fill", green, 0.22}}, "cancel"},
        {"stopped at step 2", cancelled, true, "STEP 2/4", false, {doneStep, pending, pending, pending}, "close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The banner's callbacks hold references to these counters, so they are declared before it
        // and outlive it. The cancel action is passed in each case and the dismiss action only
        // when asked for, so a missing cancel button is the banner's choice and not a missing
        // callback.
        int cancels = 0, dismissals = 0;
        ZembOffloadProgressBanner banner(c.progress, ZembLanguage::en, false, [&] { ++cancels; },
                                         c.withDismiss ? std::function<void()>([&] { ++dismissals; }) : nullptr);
        layOut(banner, 640);
        EXPECT_EQ(banner.stepBadge()->text(), c.badge);
        EXPECT_EQ(banner.spinner() != nullptr, c.spinner);
        EXPECT_EQ(banner.seal() != nullptr, !c.spinner);
        if (banner.seal()) {
            EXPECT_EQ(banner.seal()->symbolName(), "checkmark.seal.fill");
            EXPECT_EQ(banner.seal()->colour(), green);
        }
        const auto states = pillStates(banner);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the first
        // one's size.
        ASSERT_EQ(states.size(), c.pills.size());
        for (std::size_t index = 0; index < states.size(); ++index) {
            SCOPED_TRACE(index + 1);
            EXPECT_EQ(states[index].symbol, c.pills[index].symbol);
            EXPECT_EQ(states[index].tint.rgba(), c.pills[index].tint.rgba());
            EXPECT_DOUBLE_EQ(states[index].opacity, c.pills[index].opacity);
        }
        EXPECT_EQ(banner.cancelButton() != nullptr, std::string(c.button) == "cancel");
        EXPECT_EQ(banner.closeButton() != nullptr, std::string(c.button) == "close");
        if (banner.cancelButton()) {
            EXPECT_EQ(banner.cancelButton()->text(), "Cancel");
            zembTestClick(*banner.cancelButton());
            EXPECT_EQ(cancels, 1);
        }
        if (banner.closeButton()) {
            EXPECT_EQ(banner.closeButton()->symbolName(), "xmark");
            EXPECT_TRUE(ZembSymbols::has("xmark"));
            zembTestClick(*banner.closeButton());
            EXPECT_EQ(dismissals, 1);
        }
        // Covers the row that is still running as well: completion decides the accent even while
        // the spinner turns.
        if (c.progress.isCompletedSummary)
            EXPECT_EQ(banner.accentColour(), green);
        // The byte counter shows only while running.
        EXPECT_EQ(banner.byteCounter() != nullptr, c.progress.isRunning && c.progress.targetBytes >= 1);
    }
}

// The colour: green when done whatever the pressure, else exactly "critical" or "warning", else violet.
TEST(OffloadProgressBanner, AccentFollowsCompletionThenPressure) {
    struct Case {
        const char* pressure;
        bool completed;
        QColor expected;
    };
    const std::vector<Case> cases = {
        {"critical", false, ZembGlassTokens::danger()}, {"warning", false, ZembGlassTokens::warning()},
        {"Critical", false, violet},                    {"high", false, violet},
        {"", false, violet},                            {"critical", true, ZembGlassTokens::success()},
    };
    // The badge text and the percentage are held to the same colour as the accent, so the three
    // cannot drift apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressure);
        VidoREVOffloadLiveProgress progress = running(2);
        progress.livePressure = c.pressure;
        progress.isCompletedSummary = c.completed;
        // Neither shown nor laid out: the colours have to be in place once the constructor
        // returns.
        ZembOffloadProgressBanner banner(progress, ZembLanguage::en, false);
        EXPECT_EQ(banner.accentColour().rgba(), c.expected.rgba());
        EXPECT_EQ(banner.stepBadge()->textColour().rgba(), c.expected.rgba());
        EXPECT_EQ(banner.percentage()->colour().rgba(), c.expected.rgba());
    }
}

// Percentages, fills and byte counters, bad figures included.
TEST(OffloadProgressBanner, PercentFillAndBytes) {
    // The fill kinds are nothing at all, the least visible width of 6, a true share of the track,
    // and wider than the track.
    struct Case {
        double fraction;
        std::int64_t target;
        QString percent;
        std::optional<QString> bytes;
        const char* fill;  // "none", "six", "part", "wider"
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A fraction of 0.004 on a track under 600 wide would be less than 2.4, so the bar shows its
    // least width of 6 while the percentage rounds to 0%. 0.125 is 12.5% and rounds up to 13%. 1.2
    // is not cut to 100%. Not-a-number counts as zero, and the 1e300 rows show the percentage held
    // at a limit of either sign.
    const std::vector<Case> cases = {
        {0.004, 4'000'000'000, "0%", "1.20 GB / 4.00 GB", "six"},
        {0, 0, "0%", std::nullopt, "none"},
        {0.125, 0, "13%", std::nullopt, "part"},
        {1.2, 4'000'000'000, "120%", "1.20 GB / 4.00 GB", "wider"},
        {-0.5, 0, "-50%", std::nullopt, "none"},
        {nan, 0, "0%", std::nullopt, "none"},
        {1e300, 0, "1000000000000%", std::nullopt, "wider"},
        {-1e300, 0, "-1000000000000%", std::nullopt, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        VidoREVOffloadLiveProgress progress = running(3, c.fraction);
        progress.targetBytes = c.target;
        // The same amount in each row, unrelated to the fraction: the counter reads the byte
        // figures and the percentage reads the fraction. Units are decimal, so 1'200'000'000 shows
        // as 1.20 GB.
        progress.allocatedBytes = 1'200'000'000;
        ZembOffloadProgressBanner banner(progress, ZembLanguage::en, false);
        layOut(banner, 600);
        EXPECT_EQ(banner.percentage()->text(), c.percent);
        // A banner without a counter returns null, which becomes nullopt here, so a missing
        // counter and a wrong text are both caught by one comparison.
        EXPECT_EQ(banner.byteCounter() ? std::optional<QString>(banner.byteCounter()->text()) : std::nullopt, c.bytes);
        const qreal track = banner.progressBar()->width();
        const qreal fill = banner.progressBar()->fillWidth();
        // With more than 100 to fill, a share of 0.125 is over 12.5 and so above the least width
        // of 6. Otherwise the row for a true share could pass or fail on the minimum instead.
        ASSERT_GT(track, 100);
        const std::string kind = c.fill;
        if (kind == "none")
            EXPECT_EQ(fill, 0);
        else if (kind == "six")
            EXPECT_EQ(fill, 6);
        else if (kind == "part")
            EXPECT_NEAR(fill, track * 0.125, 0.01);
        else
            EXPECT_GT(fill, track);
        // The fill may run past the track but stays within 10'000 times its width. Without that
        // limit a fraction of 1e300 would give a width far beyond what a painter can use.
        EXPECT_LE(fill, track * 10'000);
        EXPECT_EQ(banner.progressBar()->height(), 7);
        // Drawing copes with every figure.
        EXPECT_FALSE(banner.grab().isNull());
    }
    // The byte counter needs a target and a running run.
    VidoREVOffloadLiveProgress stopped = running(3);
    // Has a target but is not running, which is the half of the rule the table above does not
    // reach.
    stopped.isRunning = false;
    stopped.targetBytes = 4'000'000'000;
    // The banner is a temporary that lives to the end of the whole expression, so its pointer is
    // compared before the widget is gone.
    EXPECT_EQ(ZembOffloadProgressBanner(stopped, ZembLanguage::en, false).byteCounter(), nullptr);
}

// Turkish texts, the English detail when the Turkish one is empty, and odd step counts.
TEST(OffloadProgressBanner, TextsInTurkishAndOddRecords) {
    // Only the cancel action is passed here; the finished banner below gets an empty cancel and a
    // dismiss action instead.
    ZembOffloadProgressBanner banner(running(3), ZembLanguage::tr, false, [] {});
    EXPECT_EQ(banner.stepBadge()->text(), "ADIM 3/4");
    EXPECT_EQ(banner.cancelButton()->text(), "İptal");
    EXPECT_EQ(banner.phaseTitle()->text(), "Swap dalgası");
    ASSERT_NE(banner.detail(), nullptr);
    EXPECT_EQ(banner.detail()->text(), "Moving idle pages to swap");
    EXPECT_EQ(banner.stepPills().front()->title(), "1. Bellek Ölçümü");
    EXPECT_EQ(banner.stepPills().back()->title(), "4. İade & Sonuç");

    ZembOffloadProgressBanner finished(done(), ZembLanguage::tr, false, {}, [] {});
    EXPECT_EQ(finished.stepBadge()->text(), "TAMAMLANDI");

    // No steps in total and no texts. The badge prints the figures as they come, an empty title
    // keeps its label with empty text, and an empty detail has no label at all.
    VidoREVOffloadLiveProgress odd = running(3);
    odd.totalSteps = 0;
    odd.phaseTitleEN.clear();
    odd.phaseTitleTR.clear();
    odd.detailEN.clear();
    ZembOffloadProgressBanner oddBanner(odd, ZembLanguage::en, false);
    EXPECT_EQ(oddBanner.stepBadge()->text(), "STEP 3/0");
    EXPECT_EQ(oddBanner.phaseTitle()->text(), "");
    EXPECT_EQ(oddBanner.detail(), nullptr);
    // One step index at zero, one below it and one past the four pills. Neither the badge nor the
    // drawing may assume that the index names an existing pill.
    for (const std::int64_t step : {0LL, -2LL, 9LL}) {
        odd.stepIndex = step;
        oddBanner.setInputs(odd, ZembLanguage::en, false);
        EXPECT_EQ(oddBanner.stepBadge()->text(), QString("STEP %1/0").arg(step));
        EXPECT_FALSE(oddBanner.grab().isNull());
    }
    // Rebuilt without an event loop in between: only the newest parts are laid out.
    EXPECT_EQ(oddBanner.layout()->count(), 1);
}

// A sibling's texts are shown as they are, never as markup.
TEST(OffloadProgressBanner, SiblingTextIsPlain) {
    VidoREVOffloadLiveProgress progress = running(1);
    progress.phaseTitleEN = "<b>Measure</b>";
    // Holds a tag and an entity. If the text were decoded on the way in, the entity would come
    // back as a bare ampersand and the comparison below would fail.
    progress.detailEN = "<img src=x> &amp; more";
    ZembOffloadProgressBanner banner(progress, ZembLanguage::en, true);
    EXPECT_EQ(banner.phaseTitle()->text(), "<b>Measure</b>");
    EXPECT_EQ(banner.detail()->text(), "<img src=x> &amp; more");
}

// Compact: no step grid, a 5-high bar, and the detail on up to two lines.
TEST(OffloadProgressBanner, CompactLayout) {
    VidoREVOffloadLiveProgress progress = running(2);
    // Long enough to need more than two lines at a width of 360, so both the line limit and the
    // ellipsis on the last shown line are put to the test.
    progress.detailEN = "Freezing idle apps one by one, watching memory pressure after each, and stopping when the "
                        "target is met or pressure rises again";
    ZembOffloadProgressBanner compact(progress, ZembLanguage::en, true);
    layOut(compact, 360);
    EXPECT_TRUE(compact.stepPills().isEmpty());
    EXPECT_EQ(compact.stepGrid(), nullptr);
    EXPECT_EQ(compact.progressBar()->height(), 5);
    ASSERT_NE(compact.detail(), nullptr);
    EXPECT_EQ(compact.detail()->maximumLines(), 2);
    EXPECT_EQ(compact.detail()->shownLines(compact.detail()->width()).size(), 2);
    EXPECT_TRUE(compact.detail()->shownLines(compact.detail()->width()).back().endsWith(QChar(0x2026)));

    ZembOffloadProgressBanner regular(progress, ZembLanguage::en, false);
    layOut(regular, 360);
    // The same record and width as the compact banner, so the change from two lines to one comes
    // from the compact flag alone.
    EXPECT_EQ(regular.detail()->maximumLines(), 1);
    EXPECT_EQ(regular.detail()->shownLines(regular.detail()->width()).size(), 1);
    // The pills share the grid: two columns at this width (135 wide, 6 apart).
    ASSERT_EQ(regular.stepPills().size(), 4);
    // Two columns of 135 with a gap of 6 need 276 and three need 417, so a grid anywhere from 276
    // to 416 wide puts pills 1 and 2 on one row and pill 3 on the next.
    EXPECT_EQ(regular.stepPills()[0]->geometry().top(), regular.stepPills()[1]->geometry().top());
    EXPECT_LT(regular.stepPills()[1]->geometry().top(), regular.stepPills()[2]->geometry().top());
}

// The banner fed the way a host feeds it: the RAM application's status file, read back.
TEST(OffloadProgressBanner, ShowsARecordReadFromTheStatusFile) {
    ZembTemporaryHome home;
    VidoREVLiveStatus status;
    status.timestamp = std::chrono::system_clock::now();
    status.senderPID = ::getpid();
    // The arguments go by position, and each expectation at the end traces back to one of them:
    // step 3 of 4 to the badge, 0.3 to 30%, the two byte figures to the counter, and the pressure
    // "warning" to the accent.
    status.offloadProgress = VidoREVOffloadLiveProgress(status.timestamp, true, false, 3, 4, 0.3, "Swap wave",
                                                        "Swap dalgası", "Moving pages", "", 1'200'000'000,
                                                        4'000'000'000, {"Mail"}, "warning");
    const ZembSuiteTelemetryBus bus(home.path() / "telemetry");
    bus.publishRAMStatus(status, false);
    const auto read = bus.readRAMStatus(std::chrono::system_clock::now(), 60);
    // Both optionals must hold a value before the record is dereferenced, so a failed read ends
    // the test here instead of crashing it.
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->offloadProgress.has_value());
    ZembOffloadProgressBanner banner(*read->offloadProgress, ZembLanguage::en, false);
    EXPECT_EQ(banner.stepBadge()->text(), "STEP 3/4");
    EXPECT_EQ(banner.byteCounter()->text(), "1.20 GB / 4.00 GB");
    EXPECT_EQ(banner.percentage()->text(), "30%");
    EXPECT_EQ(banner.accentColour(), ZembGlassTokens::warning());
}

// A banner handed one record after another shows each exactly as one made for it alone,
// at a wide and a narrow width.
TEST(OffloadProgressBanner, UpdatedInPlaceShowsWhatANewOneShows) {
    // The records differ in which parts they need: this one has a byte counter and a fill near the
    // minimum, the next has no detail and no counter, and the last has a detail that must be
    // shortened and a bar past its track.
    VidoREVOffloadLiveProgress critical = running(1, 0.05);
    critical.livePressure = "critical";
    critical.targetBytes = 4'000'000'000;
    critical.allocatedBytes = 200'000'000;
    VidoREVOffloadLiveProgress stopped = running(2, 0.4);
    stopped.isRunning = false;
    stopped.detailEN.clear();
    VidoREVOffloadLiveProgress longDetail = running(3, 1.2);
    longDetail.detailEN = "Freezing idle apps one by one, watching memory pressure after each, and stopping when "
                          "the target is met or pressure rises again";
    struct Step {
        const char* name;
        VidoREVOffloadLiveProgress progress;
        ZembLanguage language;
        bool compact;
        bool withActions;
    };
    // Ordered so that neighbouring steps make parts appear and vanish: the counter, the buttons,
    // the detail and the step grid. The last step repeats the first record after compact mode, to
    // catch anything left behind by the trip.
    const std::vector<Step> steps = {
        {"running, critical, counting bytes", critical, ZembLanguage::en, false, true},
        {"done", done(), ZembLanguage::en, false, true},
        {"stopped without a detail, no actions", stopped, ZembLanguage::en, false, false},
        {"long detail, over the top", longDetail, ZembLanguage::en, false, true},
        {"Turkish", running(2), ZembLanguage::tr, false, true},
        {"compact", longDetail, ZembLanguage::en, true, true},
        {"compact, done", done(), ZembLanguage::tr, true, true},
        {"regular again", critical, ZembLanguage::en, false, true},
    };
    // A null result turns into an empty std::function, which stands for having no such action.
    const auto action = [](bool present) { return present ? std::function<void()>([] {}) : nullptr; };
    // Starts from a default record, so even the first step is an update and not a first build.
    ZembOffloadProgressBanner updated(VidoREVOffloadLiveProgress{}, ZembLanguage::en, false);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        updated.setInputs(step.progress, step.language, step.compact, action(step.withActions),
                          action(step.withActions));
        // As in a host: the loop runs before the banner is laid out at a new size (a window
        // keeps the least size its layout last asked for until then).
        zembFlushEvents();
        ZembOffloadProgressBanner made(step.progress, step.language, step.compact, action(step.withActions),
                                       action(step.withActions));
        // The updated banner keeps its narrow size from one step to the next and is then widened
        // again, while the new one starts fresh. A size remembered from an earlier record would
        // make the two differ.
        for (const int width : {720, 300}) {
            SCOPED_TRACE(width);
            layOut(updated, width);
            layOut(made, width);
            EXPECT_EQ(updated.size(), made.size());
            // Converted to std::string so that a failure prints readable text and the differing
            // part can be found by its line.
            EXPECT_EQ(describe(updated).join("\n").toStdString(), describe(made).join("\n").toStdString());
        }
    }
}

TEST(AdaptiveGrid, ColumnsFitTheWidth) {
    struct Case {
        int width, minimum, spacing, expected;
    };
    // A column more needs its minimum width plus one gap: two of 260 with 14 between them need
    // 534, so 533 gives one. Widths of zero or less still give one column, and a minimum of 0
    // counts as 1. In the last row width plus spacing is 4'000'000'000, more than a 32-bit int
    // holds, and the answer must still be 1.
    const std::vector<Case> cases = {
        {533, 260, 14, 1}, {534, 260, 14, 2}, {1000, 260, 14, 3}, {0, 260, 14, 1},   {-50, 155, 8, 1},
        {155, 155, 8, 1},  {318, 155, 8, 2},  {317, 155, 8, 1},   {10'000, 0, 0, 10'000},
        {2'000'000'000, 1, 2'000'000'000, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZembAdaptiveGridLayout::columns(c.width, c.minimum, c.spacing), c.expected)
            << c.width << " " << c.minimum << " " << c.spacing;
}

TEST(AdaptiveGrid, HeaderChoosesOneRowOnlyWhenBothFit) {
    // The two widths and the gap add up to 300 + 200 + 8 = 508, which fits exactly; one less does
    // not.
    EXPECT_TRUE(ZembStatusHeaderLayout::fitsOneRow(300, 200, 508, 8));
    EXPECT_FALSE(ZembStatusHeaderLayout::fitsOneRow(300, 200, 507, 8));
    // The sum is 4'000'000'008. Wrapped to 32 bits it would be negative and seem to fit, so the
    // addition has to be done in a wider type or avoided.
    EXPECT_FALSE(ZembStatusHeaderLayout::fitsOneRow(2'000'000'000, 2'000'000'000, 2'000'000'000, 8));
}

namespace {

// Adds a card factory to the shared fixture. The cards report into the fixture's message list, so
// a message can still be recorded after its card is destroyed.
class GaugeCard : public SiblingsFixture {
protected:
    // Magenta is the host's accent because the other expected colours in these tests differ from
    // it, so a part that uses the host's accent is easy to tell from one with a colour of its own.
    // The card acts for the DNS application, which the mailbox test relies on.
    std::unique_ptr<ZembVirtualMemoryGaugeCard> card(const ZembVirtualMemorySummary& summary,
                                                     ZembLanguage language = ZembLanguage::en) {
        return std::make_unique<ZembVirtualMemoryGaugeCard>(summary, language, QColor(Qt::magenta),
                                                            ZembSuiteApp::zembDNS, recorder(messages_));
    }
};

// Sets the pressure only. The tests that build on it switch on one feature at a time and can put a
// changed pill or badge down to that feature.
ZembVirtualMemorySummary idle() {
    ZembVirtualMemorySummary summary;
    summary.pressureLevel = "normal";
    return summary;
}

// Half of the memory and half of the swap are used, so both gauges read 50%. The totals add up to
// 16 + 4 = 20 GB, the effective figure on the badge.
ZembVirtualMemorySummary swapping() {
    ZembVirtualMemorySummary summary = idle();
    summary.physicalTotalBytes = 16'000'000'000;
    summary.physicalUsedBytes = 8'000'000'000;
    summary.swapTotalBytes = 4'000'000'000;
    summary.swapUsedBytes = 2'000'000'000;
    summary.swapFileCount = 3;
    summary.swapEncrypted = true;
    return summary;
}

// Keeps the order in which the badges are shown, so the tests check that order along with the
// texts.
QStringList badgeTexts(const ZembVirtualMemoryGaugeCard& card) {
    QStringList texts;
    for (const ZembStatusCapsuleLabel* badge : card.badges())
        texts << badge->text();
    return texts;
}

// What one pill says and its tint. An absent detail is nullopt, which differs from a detail label
// with empty text.
struct PillView {
    QString label;
    QString value;
    std::optional<QString> detail;
    QColor tint;
};

// Indexes by position: 0 is swap, 1 the disk pools, 2 the sparse disk, 3 the RAM disk and frozen
// apps. The index must be in range, so the tests check the number of pills once before relying on
// it.
PillView pill(const ZembVirtualMemoryGaugeCard& card, int index) {
    const ZembVirtualMemoryStatPill* shown = card.statPills().at(index);
    return {shown->labelText()->text(), shown->valueText()->text(),
            shown->detailText() ? std::optional<QString>(shown->detailText()->text()) : std::nullopt, shown->tint()};
}

// A failure is reported at these lines and not at the caller's, so the printed label is what tells
// which pill was wrong.
void expectPill(const PillView& pill, const QString& label, const QString& value, const std::optional<QString>& detail,
                const QColor& tint) {
    EXPECT_EQ(pill.label, label);
    EXPECT_EQ(pill.value, value);
    EXPECT_EQ(pill.detail, detail);
    EXPECT_EQ(pill.tint.rgba(), tint.rgba());
}

}  // namespace

TEST_F(GaugeCard, IdleSummary) {
    auto shown = card(idle());
    EXPECT_EQ(shown->card()->padding(), 14);
    EXPECT_EQ(shown->card()->cornerRadius(), 13);
    EXPECT_EQ(shown->title()->text(), "Virtual Memory & VidoREV Pools");
    // The title's symbol follows the memory pressure: normal gives the success colour here, and a
    // critical summary gives the danger colour in the next test.
    EXPECT_EQ(shown->title()->symbolColour(), ZembGlassTokens::success());
    EXPECT_EQ(badgeTexts(*shown), QStringList{"STANDBY"});
    EXPECT_EQ(shown->badges().front()->textColour(), ZembGlassTokens::success());
    ASSERT_EQ(shown->gauges().size(), 2);
    EXPECT_EQ(shown->gauges()[0]->titleText()->text(), "Physical RAM");
    // With a total of zero there is nothing to divide by, and the percentage reads 0%.
    EXPECT_EQ(shown->gauges()[0]->valueText()->text(), "0 B / 0 B (0%)");
    EXPECT_EQ(shown->gauges()[0]->tint(), QColor(Qt::magenta));
    EXPECT_EQ(shown->gauges()[1]->valueText()->text(), "0 B (Standby)");
    EXPECT_EQ(shown->gauges()[0]->bar()->fillWidth(), 0);
    EXPECT_EQ(shown->gauges()[1]->bar()->fillWidth(), 0);
    ASSERT_EQ(shown->statPills().size(), 4);
    expectPill(pill(*shown, 0), "Linux Swap", "0 B / 0 B", std::nullopt, ZembGlassTokens::textSecondary());
    expectPill(pill(*shown, 1), "mmap Disk Pools", "Off", std::nullopt, ZembGlassTokens::textMuted());
    expectPill(pill(*shown, 2), "Virtual Sparse Disk", "Off", std::nullopt, ZembGlassTokens::textMuted());
    expectPill(pill(*shown, 3), "RAM-Disk / Frozen", "0 frozen", std::nullopt, ZembGlassTokens::textMuted());
    // Neither tool nor entry: no buttons.
    EXPECT_EQ(shown->smartOffloadButton(), nullptr);
    EXPECT_EQ(shown->diskLabButton(), nullptr);

    // The language changes the badge, the labels and the standby wording while the figures stay as
    // they are.
    auto turkish = card(idle(), ZembLanguage::tr);
    EXPECT_EQ(badgeTexts(*turkish), QStringList{"HAZIR"});
    expectPill(pill(*turkish, 1), "Disk Bellek Havuzu", "Kapalı", std::nullopt, ZembGlassTokens::textMuted());
    expectPill(pill(*turkish, 2), "Sanal Seyrek Disk", "Kapalı", std::nullopt, ZembGlassTokens::textMuted());
    EXPECT_EQ(turkish->gauges()[1]->valueText()->text(), "0 B (Boşta)");
}

TEST_F(GaugeCard, FiguresFollowTheSummary) {
    auto swap = card(swapping());
    EXPECT_EQ(badgeTexts(*swap), (QStringList{"ACTIVE", "Effective: 20.00 GB"}));
    // Two updates with no event loop between them, so deletions that were put off have not run
    // yet. The layout must still hold a single item, which means the old content is taken out at
    // once and not stacked.
    swap->setInputs(idle(), ZembLanguage::en, QColor(Qt::magenta), ZembSuiteApp::zembDNS, {});
    swap->setInputs(swapping(), ZembLanguage::en, QColor(Qt::magenta), ZembSuiteApp::zembDNS, {});
    EXPECT_EQ(swap->layout()->count(), 1);
    EXPECT_EQ(ZembVirtualMemoryGaugeCard::statusColour(swapping()).rgba(), cyan.rgba());
    EXPECT_EQ(swap->gauges()[0]->valueText()->text(), "8.00 GB / 16.00 GB (50%)");
    EXPECT_EQ(swap->gauges()[1]->valueText()->text(), "2.00 GB / 4.00 GB (50%)");
    EXPECT_EQ(swap->gauges()[1]->tint().rgba(), cyan.rgba());
    expectPill(pill(*swap, 0), "Linux Swap (3)", "2.00 GB / 4.00 GB", "50% • AES-XTS", cyan);
    auto turkish = card(swapping(), ZembLanguage::tr);
    EXPECT_EQ(badgeTexts(*turkish), (QStringList{"AÇIK", "Efektif: 20.00 GB"}));

    ZembVirtualMemorySummary over = swapping();
    // More swap used than there is. The value shows the true 5.00 GB / 4.00 GB, the percentage
    // stops at 100%, and the effective total counts the 5 used: 16 + 5 = 21 GB, where the same
    // summary with 2 used counts the 4 in total.
    over.swapUsedBytes = 5'000'000'000;
    over.swapEncrypted = false;
    auto overfull = card(over);
    expectPill(pill(*overfull, 0), "Linux Swap (3)", "5.00 GB / 4.00 GB", "100% • Plain", cyan);
    EXPECT_EQ(badgeTexts(*overfull).back(), "Effective: 21.00 GB");

    // Three things at once: pressure, disk pools and a running RAM application. The effective
    // figure counts the pools' virtual 64 GB and not the 3 GB they take on disk, and pool names
    // are joined as plain text even when they look like markup.
    ZembVirtualMemorySummary critical = idle();
    critical.pressureLevel = "critical";
    critical.activeDiskPoolCount = 1;
    critical.diskPoolVirtualBytes = 64'000'000'000;
    critical.diskPoolActualDiskBytes = 3'000'000'000;
    critical.diskPoolNames = {"fast", "<b>slow</b>"};
    critical.isVidoREVRunning = true;
    auto danger = card(critical);
    EXPECT_EQ(danger->title()->symbolColour(), ZembGlassTokens::danger());
    EXPECT_EQ(badgeTexts(*danger), (QStringList{"ACTIVE", "VidoREV Live", "Effective: 64.00 GB"}));
    expectPill(pill(*danger, 1), "mmap Disk Pools", "3.00 GB / 64.00 GB", "fast, <b>slow</b>", violet);

    // With no RAM disk mounted, the fourth pill tells of the frozen apps: their number as the
    // value and the reclaimed bytes as the detail.
    ZembVirtualMemorySummary frozen = idle();
    frozen.frozenAppCount = 2;
    frozen.reclaimedFromFrozenBytes = 1'500'000'000;
    auto thawing = card(frozen);
    expectPill(pill(*thawing, 3), "RAM-Disk / Frozen", "2 frozen", "↓ 1.50 GB", ZembGlassTokens::warning());

    // With a RAM disk mounted, the fourth pill shows its size and name in place of the frozen
    // count. The sparse disk pill puts the actual bytes before the virtual ones.
    ZembVirtualMemorySummary ramDisk = idle();
    ramDisk.mountedRAMDiskCount = 1;
    ramDisk.ramDiskTotalBytes = 2'000'000'000;
    ramDisk.ramDiskNames = {"scratch"};
    ramDisk.mountedSparseDiskCount = 1;
    ramDisk.sparseDiskVirtualBytes = 10'000'000'000;
    ramDisk.sparseDiskActualBytes = 1'000'000'000;
    auto disks = card(ramDisk);
    expectPill(pill(*disks, 3), "RAM-Disk / Frozen", "2.00 GB", "scratch", ZembGlassTokens::warning());
    expectPill(pill(*disks, 2), "Virtual Sparse Disk", "1.00 GB / 10.00 GB", std::nullopt, teal);

    // Sums that would overflow are held at the largest figure.
    ZembVirtualMemorySummary huge = idle();
    huge.physicalTotalBytes = std::numeric_limits<std::int64_t>::max();
    huge.activeDiskPoolCount = 1;
    huge.diskPoolVirtualBytes = std::numeric_limits<std::int64_t>::max();
    // A negative swap figure joins the two largest ones. The sum has to stay at
    // 9'223'372'036'854'775'807 bytes, which reads as 9223372.04 TB, where a wrapped one would be
    // negative.
    huge.swapUsedBytes = -4;
    auto saturated = card(huge);
    EXPECT_EQ(badgeTexts(*saturated).back(), "Effective: 9223372.04 TB");
    EXPECT_FALSE(saturated->grab().isNull());
}

// Buttons by what is installed, and what their presses send.
TEST_F(GaugeCard, ActionsFollowWhatIsInstalled) {
    ZembVirtualMemorySummary frozen = idle();
    frozen.frozenAppCount = 2;
    // A stub that only has to be found; this test presses nothing. The tool by itself is enough
    // for the offload and thaw buttons, but Disk Lab needs the application's entry, which is added
    // further down.
    tool(ZembSuiteApp::vidoREV, "exit 0");
    auto toolOnly = card(frozen);
    ASSERT_NE(toolOnly->smartOffloadButton(), nullptr);
    EXPECT_EQ(toolOnly->smartOffloadButton()->text(), "Smart Offload");
    EXPECT_TRUE(toolOnly->smartOffloadButton()->isActive());
    ASSERT_NE(toolOnly->thawButton(), nullptr);
    EXPECT_EQ(toolOnly->thawButton()->text(), "Thaw (2)");
    EXPECT_FALSE(toolOnly->thawButton()->isActive());
    EXPECT_EQ(toolOnly->diskLabButton(), nullptr);
    // The tool is still there, so the missing thaw button is due to there being no frozen apps.
    EXPECT_EQ(card(idle())->thawButton(), nullptr);

    install(ZembSuiteApp::vidoREV);
    auto installed = card(frozen, ZembLanguage::tr);
    ASSERT_NE(installed->diskLabButton(), nullptr);
    EXPECT_EQ(installed->diskLabButton()->symbol(), "externaldrive.badge.timemachine");
    EXPECT_EQ(installed->thawButton()->text(), "Uyandır (2)");
}

TEST(GaugeCardMessages, OutcomeTexts) {
    struct Case {
        bool succeeded;
        std::string summary;
        ZembLanguage language;
        std::string expected;
    };
    // A summary from the command is passed on word for word, even one of two spaces. Only an empty
    // summary after a success gets the fallback text in the card's language; a failure with
    // nothing to say stays empty, so success is not claimed.
    const std::vector<Case> cases = {
        {true, "", ZembLanguage::en, "Completed VidoREV Smart RAM Offload"},
        {true, "", ZembLanguage::tr, "VidoREV Akıllı RAM Açma tamamlandı"},
        {true, "Offloaded", ZembLanguage::en, "Offloaded"},
        {false, "", ZembLanguage::en, ""},
        {false, "vidorev-cli exited with code 3.", ZembLanguage::en, "vidorev-cli exited with code 3."},
        {true, "  ", ZembLanguage::en, "  "},
    };
    for (const Case& c : cases) {
        ZembSuiteCommandResult result;
        result.succeeded = c.succeeded;
        result.summary = c.summary;
        EXPECT_EQ(ZembVirtualMemoryGaugeCard::outcomeText(result, "Completed VidoREV Smart RAM Offload",
                                                           "VidoREV Akıllı RAM Açma tamamlandı", c.language),
                  c.expected);
    }
}

TEST_F(GaugeCard, SmartOffloadAndThawRunTheTool) {
    ZembVirtualMemorySummary frozen = idle();
    frozen.frozenAppCount = 1;
    // The stub answers in JSON on its standard output, and the card is expected to report the
    // value of "summary" and not the raw line.
    tool(ZembSuiteApp::vidoREV, "echo '{\"summary\":\"Thawed 1 app\"}'");
    auto shown = card(frozen);
    zembTestClick(*shown->thawButton());
    // The tool runs on its own after the click, so the test waits for the message. This also keeps
    // the stub from being replaced while its first run is still going.
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages_->back(), "Thawed 1 app");
    // Now the stub fails and writes to standard error only, and that text becomes the message.
    tool(ZembSuiteApp::vidoREV, "echo 'swap is full' >&2; exit 4");
    zembTestClick(*shown->smartOffloadButton());
    shown.reset();  // the message still comes
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(messages_->back(), "swap is full");
    // The stub's log holds the arguments of both runs, one line each and in order, which pins the
    // exact command line behind each button.
    EXPECT_EQ(contentsOf(runs(ZembSuiteApp::vidoREV)), "thaw --all --json\noffload --mode gentle --json\n");
}

// Disk Lab writes the RAM application's mailbox as the card's host and says nothing.
TEST_F(GaugeCard, DiskLabReachesTheRAMApplicationSilently) {
    const ZembSuiteApp ram = ZembSuiteApp::vidoREV;
    // Only the entry is installed, with no tool, which is enough for the Disk Lab button.
    install(ram);
    {
        // Stands in for the running application during this block only. After the closing brace
        // the same click meets an application that is not running and has to start it.
        ZembTestRunningApplication running(ram.bundleIdentifier());
        // Listening starts before the click, since a notice sent earlier would be missed.
        auto notices = noticeMonitor(ram);
        auto shown = card(idle());
        zembTestClick(*shown->diskLabButton());
        EXPECT_EQ(notices->countUntilMarker(20s, 1), 1);
        EXPECT_EQ(callsBeforeMarker(running, ram.bundleIdentifier()), std::vector<std::string>{"Activate"});
        // The source is the application the card was built for, which shows that the card writes
        // in its host's name and not its own.
        const std::string mail = contentsOf(mailbox(ram));
        EXPECT_NE(mail.find("\"sourceApp\":\"ZembDNS\""), std::string::npos);
        EXPECT_NE(mail.find("\"kind\":\"ramOpenDiskLab\""), std::string::npos);
        EXPECT_EQ(mailbox(ram).filename(), "vidorev-cmd.json");
    }
    // The first click's mail is removed, so finding the file again below proves that the second
    // click wrote it.
    fs::remove(mailbox(ram));
    auto shown = card(idle());
    zembTestClick(*shown->diskLabButton());
    EXPECT_TRUE(waitForFile(started(ram), 20s));
    EXPECT_TRUE(fs::exists(mailbox(ram)));
    // Lets events that are already queued run before the list is checked, so a message still
    // waiting there would be noticed.
    zembFlushEvents();
    EXPECT_TRUE(messages_->empty());
}

// The grids and the header give way to a narrow host.
TEST_F(GaugeCard, LayoutFollowsTheWidth) {
    tool(ZembSuiteApp::vidoREV, "exit 0");
    install(ZembSuiteApp::vidoREV);
    ZembVirtualMemorySummary summary = swapping();
    // Together with swap, a live application and frozen apps fill the header with all its badges
    // and buttons, which makes it wide enough to need two rows at 420.
    summary.isVidoREVRunning = true;
    summary.frozenAppCount = 3;
    auto shown = card(summary);
    struct Case {
        int gridWidth;
        bool gaugesSideBySide;
        int pillColumns;
    };
    const int inset = 2 * 14;  // the card's padding
    // The gauges need 2 * 260 + 14 = 534 to stand side by side. The pills need 318 for two
    // columns, 481 for three and 644 for four, so 320 gives two, 533 and 534 give three, and 700
    // gives four.
    for (const Case& c : {Case{534, true, 3}, Case{533, false, 3}, Case{320, false, 2}, Case{700, true, 4}}) {
        SCOPED_TRACE(c.gridWidth);
        layOut(*shown, c.gridWidth + inset);
        // Stops if the grid did not get the width meant for it, for instance because the card
        // refused to shrink that far. The column counts below would then say nothing about this
        // case.
        ASSERT_EQ(shown->gaugeGrid()->width(), c.gridWidth);
        const auto& gauges = shown->gauges();
        EXPECT_EQ(gauges[0]->geometry().top() == gauges[1]->geometry().top(), c.gaugesSideBySide);
        const auto& pills = shown->statPills();
        // Counts the pills that share the first one's top edge. The size is tested before the
        // index, so the loop ends properly when all of them are on one row.
        int columns = 1;
        while (columns < pills.size() && pills[columns]->geometry().top() == pills[0]->geometry().top())
            ++columns;
        EXPECT_EQ(columns, c.pillColumns);
        EXPECT_EQ(columns, ZembAdaptiveGridLayout::columns(c.gridWidth, 155, 8));
    }
    // The header: one row when wide, two when the badges and buttons do not fit side by side.
    layOut(*shown, 1400);
    EXPECT_TRUE(shown->headerLayout()->isOneRow());
    // The parents of the button and the title are the two groups the header arranges. On one row
    // they overlap in height, so the buttons begin above the title group's bottom; on two rows the
    // buttons begin lower than the title group does.
    EXPECT_LT(shown->smartOffloadButton()->parentWidget()->geometry().top(),
              shown->title()->parentWidget()->geometry().bottom());
    layOut(*shown, 420);
    EXPECT_FALSE(shown->headerLayout()->isOneRow());
    EXPECT_GT(shown->smartOffloadButton()->parentWidget()->geometry().top(),
              shown->title()->parentWidget()->geometry().top());
}

// A card handed one summary after another, while the RAM application's tool and entry come
// and go, shows each exactly as one made for it alone.
TEST_F(GaugeCard, UpdatedInPlaceShowsWhatANewOneShows) {
    // This summary and the next light up different badges and pills, so going from one to the
    // other changes texts, tints and details as well as the buttons.
    ZembVirtualMemorySummary frozen = swapping();
    frozen.frozenAppCount = 2;
    frozen.reclaimedFromFrozenBytes = 1'500'000'000;
    frozen.isVidoREVRunning = true;
    ZembVirtualMemorySummary pools = idle();
    pools.pressureLevel = "critical";
    pools.activeDiskPoolCount = 2;
    pools.diskPoolVirtualBytes = 64'000'000'000;
    pools.diskPoolActualDiskBytes = 3'000'000'000;
    pools.diskPoolNames = {"fast", "archive"};
    pools.mountedRAMDiskCount = 1;
    pools.ramDiskTotalBytes = 2'000'000'000;
    pools.ramDiskNames = {"scratch"};
    struct Step {
        const char* name;
        ZembVirtualMemorySummary summary;
        ZembLanguage language;
        const char* installed;  // "", "tool" or "entry"
    };
    // What is installed changes along with the summary, since the buttons depend on both. The last
    // step returns to the starting state, where buttons and badges from earlier steps must be
    // gone.
    const std::vector<Step> steps = {
        {"idle, nothing installed", idle(), ZembLanguage::en, ""},
        {"frozen apps, the tool found", frozen, ZembLanguage::en, "tool"},
        {"pools, installed", pools, ZembLanguage::en, "entry"},
        {"Turkish", frozen, ZembLanguage::tr, "entry"},
        {"swap only, the tool found", swapping(), ZembLanguage::en, "tool"},
        {"idle again, gone", idle(), ZembLanguage::en, ""},
    };
    auto updated = card(idle());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string installed = step.installed;
        // Both places are emptied before each step, so the step has exactly what it names and an
        // entry is not helped by a tool left from before. This has to happen before either card
        // gets the summary.
        fs::remove_all(home_ / ".local/share/applications");
        fs::remove_all(home_ / ".local/bin");
        if (installed == "tool")
            tool(ZembSuiteApp::vidoREV, "exit 0");
        if (installed == "entry")
            install(ZembSuiteApp::vidoREV);
        updated->setInputs(step.summary, step.language, QColor(Qt::magenta), ZembSuiteApp::zembDNS,
                           recorder(messages_));
        zembFlushEvents();
        auto made = card(step.summary, step.language);
        for (const int width : {900, 420}) {
            SCOPED_TRACE(width);
            layOut(*updated, width);
            layOut(*made, width);
            EXPECT_EQ(updated->size(), made->size());
            EXPECT_EQ(describe(*updated).join("\n").toStdString(), describe(*made).join("\n").toStdString());
            // Checked separately through the card's own list, so badges that are wrong there are
            // caught even if the dump of visible parts agrees.
            EXPECT_EQ(badgeTexts(*updated), badgeTexts(*made));
        }
    }
}

// The kept shape draws what the shape itself draws, at any height (a tall one is kept as
// caps and a band of its middle), for fills and borders, at two pixel ratios.
TEST(StatusShapeCache, DrawsWhatTheShapeDraws) {
    struct Case {
        QSize size;
        qreal radius;
        qreal ratio;
    };
    // Both colours are translucent, so a pixel painted twice, as where the fill and border or two
    // kept pieces overlap, comes out different from the shape drawn directly.
    const QColor fill = QColor::fromRgbF(1, 1, 1, 0.06F);
    const QColor border = QColor::fromRgbF(1, 1, 1, 0.14F);
    // One cache serves all the cases, so a shape kept for one size, radius or ratio and wrongly
    // handed out for another shows as a mismatch.
    ZembStatusShapeCache cache;
    // The first two differ only in height, the third adds a ratio of 2, and 140 by 22 has a radius
    // of exactly half its height. At 40 by 300 the radius of 30 is more than half the width, and
    // at 1 by 1 it is larger than the whole shape.
    for (const Case& c : {Case{{760, 182}, 13, 1}, Case{{760, 156}, 13, 1}, Case{{760, 401}, 13, 2}, Case{{300, 75}, 11, 1},
                          Case{{140, 22}, 11, 1}, Case{{40, 300}, 30, 1}, Case{{1, 1}, 4, 1}}) {
        SCOPED_TRACE(QString("%1x%2 r%3 @%4").arg(c.size.width()).arg(c.size.height()).arg(c.radius).arg(c.ratio)
                         .toStdString());
        // Draws the same shape through the cache or directly. The image has size times ratio
        // pixels, and with the device pixel ratio set the painter works in logical units, so both
        // ways get the same bounds.
        auto image = [&](bool kept) {
            QImage picture(c.size * c.ratio, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(c.ratio);
            // A new QImage holds undefined pixels, so without this the comparison could fail on
            // places that neither way paints.
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            const QRectF bounds(QPointF(0, 0), QSizeF(c.size));
            if (kept)
                cache.draw(painter, bounds, c.radius, fill, border, c.ratio);
            else
                ZembGlassShape::fillAndBorder(painter, bounds, c.radius, fill, border);
            return picture;
        };
        const QImage direct = image(false);
        const QImage kept = image(true);
        // Compares the pixels exactly, with no tolerance. This first call may have to build the
        // kept shape, and the second one below must give the same picture.
        EXPECT_EQ(kept, direct);
        // Drawn again from what was kept.
        EXPECT_EQ(image(true), direct);
    }
}

}  // namespace ZembStatusCardsTests
