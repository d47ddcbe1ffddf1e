/*
 * Builds a row of command chips from a fixed table and sends the matching suite command when one
 * is pressed. The constructor and setInputs() both store the inputs and end in rebuild(), which
 * drops the old row, has addChips() filter the table and then fits the strip's height to the
 * result. The filter looks at the host application, at which siblings are present, at the layout
 * and at the two live counts. A pressed chip works from values copied when it was built, so it
 * does not read the strip's members. chips_ and title_ point into the current row and change
 * together with it.
 */
#include "ZembKit/ui/Status/ZembSuiteQuickActionsStrip.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <string>

#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Status/ZembStatusColours.hpp"
#include "ZembKit/ui/Status/ZembStatusSymbolLabel.hpp"
#include "ZembKit/ui/Status/ZembSuiteActionChip.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

using Kind = ZembSuiteCommandKind;

// Table rows name a tint instead of holding a QColor; colourOf() looks the colour up while a chip
// is being built.
enum class Tint { violet, warning, danger, rose, cyan };
// addChips() skips studioOnly rows in the compact layout. The count condition on the thaw row goes
// by its command kind, not by this value.
enum class Shown { always, withFrozenApps, studioOnly };

// One command with its look and its texts in both languages. headless picks the way a press is
// sent, and bringToFront is read only when headless is false. The char pointers refer to string
// literals, which live as long as the program, so a copied row stays valid inside a click handler.
struct ChipRow {
    ZembSuiteApp::Value target;
    Kind::Value kind;
    Shown shown;
    bool headless;
    bool bringToFront;
    const char* titleEN;
    const char* titleTR;
    const char* symbol;
    Tint tint;
    const char* helpEN;
    const char* helpTR;
    const char* toastEN;
    const char* toastTR;
};

// In display order: the RAM group, the process manager's, the system monitor's.
const ChipRow chipRows[] = {
    {ZembSuiteApp::vidoREV, Kind::ramSmartOffload, Shown::always, true, false, "Smart RAM Offload", "Akıllı RAM Aç",
     "bolt.fill", Tint::violet, "Trigger VidoREV smart memory offload in the background",
     "Arka planda VidoREV akıllı bellek rahatlatmayı çalıştır", "Sent Smart RAM Offload to VidoREV",
     "VidoREV Akıllı RAM Açma tetiklendi"},
    {ZembSuiteApp::vidoREV, Kind::ramThawAll, Shown::withFrozenApps, true, false, "Thaw Apps", "Donukları Uyandır",
     "sun.max.fill", Tint::warning, "Resume all apps frozen by VidoREV",
     "VidoREV tarafından dondurulan tüm uygulamaları uyandır", "Sent Thaw All command to VidoREV",
     "VidoREV tüm donukları uyandırma komutu gönderildi"},
    {ZembSuiteApp::vidoREV, Kind::ramOpenDiskLab, Shown::studioOnly, false, true, "Virtual Disk Lab",
     "Sanal Disk Lab", "externaldrive.badge.timemachine", Tint::violet, "Open VidoREV Virtual Disk & mmap Pool Lab",
     "VidoREV Sanal Disk ve Bellek Havuzu Laboratuvarını aç", "Opening VidoREV Virtual Disk Lab",
     "VidoREV Sanal Disk Laboratuvarı açılıyor"},
    {ZembSuiteApp::zembKill, Kind::killAllFrozen, Shown::always, true, false, "Kill Frozen", "Donmuşları Öldür",
     "xmark.octagon.fill", Tint::danger, "Terminate unresponsive or frozen apps via ZembKill",
     "Yanıt vermeyen/donmuş uygulamaları ZembKill ile sonlandır", "Sent Kill All Frozen command to ZembKill",
     "ZembKill'e donmuş uygulamaları öldürme komutu gönderildi"},
    {ZembSuiteApp::zembKill, Kind::killOpenCrosshair, Shown::always, false, false, "Target Window",
     "Pencere Hedefle", "scope", Tint::rose, "Activate ZembKill crosshair to click-kill any frozen window",
     "Herhangi bir donmuş pencereyi tıklayıp öldürmek için ZembKill nişangahını aç",
     "ZembKill window targeter activated", "ZembKill pencere hedefleme nişangahı açıldı"},
    {ZembSuiteApp::zembKill, Kind::killToggleQuickHUD, Shown::always, false, false, "Quick Kill HUD",
     "Hızlı Öldür HUD", "bolt.circle.fill", Tint::rose, "Toggle ZembKill floating Quick Kill HUD",
     "ZembKill yüzen Hızlı Öldürme panelini aç/kapat", "Toggled ZembKill Quick HUD",
     "ZembKill Hızlı Öldür HUD açıldı/kapatıldı"},
    {ZembSuiteApp::zembKill, Kind::killOpenAnalytics24h, Shown::studioOnly, false, true, "24h Usage", "24s Analiz",
     "chart.bar.xaxis", Tint::rose, "Open ZembKill 24h CPU / RAM / Disk analytics",
     "ZembKill 24 saatlik CPU / RAM / Disk analizini aç", "Opening ZembKill 24h Analytics",
     "ZembKill 24 Saatlik Analiz açılıyor"},
    {ZembSuiteApp::zembPulse, Kind::pulseToggleHUD, Shown::always, false, false, "Pulse HUD", "Pulse HUD",
     "rectangle.inset.topright.filled", Tint::cyan, "Show or hide the ZembPulse floating desktop telemetry HUD",
     "ZembPulse masaüstü yüzen sensör HUD'unu aç/kapat", "Toggled ZembPulse Floating HUD",
     "ZembPulse Masaüstü HUD açıldı/kapatıldı"},
    {ZembSuiteApp::zembPulse, Kind::pulseOpenThermalsPower, Shown::studioOnly, false, true, "Thermals & Fan",
     "Sıcaklık & Fan", "thermometer.medium", Tint::cyan, "Open ZembPulse live thermal sensors, fan RPM & power view",
     "ZembPulse canlı sıcaklık sensörleri, fan RPM ve güç ekranını aç", "Opening ZembPulse Thermals & Power",
     "ZembPulse Sıcaklık ve Fan ekranı açılıyor"},
};

// The switch has no default, so a compiler can point out a tint added without a case. Cyan leaves
// the switch and takes the final return, which gives every path a value.
const QColor& colourOf(Tint tint) {
    switch (tint) {
        case Tint::violet:
            return ZembGlassTokens::accentViolet();
        case Tint::warning:
            return ZembGlassTokens::warning();
        case Tint::danger:
            return ZembGlassTokens::danger();
        case Tint::rose:
            return ZembStatusColours::rose();
        case Tint::cyan:
            break;
    }
    return ZembGlassTokens::accentCyan();
}

constexpr int compactSpacing = 6;
constexpr int studioSpacing = 8;
// QMargins takes left, top, right, bottom. Compact padding adds 4 to the row's width and nothing
// to its height; studio padding adds 28 to the width and 14 to the height, so chips 24 high would
// make a bar 38 high.
constexpr QMargins compactPadding(2, 0, 2, 0);
constexpr QMargins studioPadding(14, 7, 14, 7);
constexpr qreal titleSymbolPoints = 10;
constexpr qreal stripTitlePoints = 10.5;
constexpr qreal titleSpacing = 5;
constexpr qreal titleTrailing = 2;

// This order decides which group comes first, and the table decides the order within a group. A
// table row whose target is not listed here gets no chip.
constexpr ZembSuiteApp::Value groups[] = {ZembSuiteApp::vidoREV, ZembSuiteApp::zembKill, ZembSuiteApp::zembPulse};

}  // namespace

// The scroll view is created in the initialiser list because rebuild() uses it at once. rebuild()
// stays last, after the inputs and the scroll view's settings are in place.
ZembSuiteQuickActionsStrip::ZembSuiteQuickActionsStrip(ZembSuiteApp currentApp,
                                                       std::optional<ZembVirtualMemorySummary> vmSummary,
                                                       std::optional<ZembKillLiveStatus> killStatus,
                                                       ZembLanguage language, bool compact,
                                                       ZembStatusFeedback onFeedback, QWidget* parent)
    : QWidget(parent),
      currentApp_(currentApp),
      vmSummary_(std::move(vmSummary)),
      killStatus_(std::move(killStatus)),
      language_(language),
      compact_(compact),
      onFeedback_(std::move(onFeedback)),
      scroll_(new QScrollArea(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Switching the bars off only hides them: a row wider than the strip can still be scrolled.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row may grow to the width of the viewport, where its trailing stretch takes up the spare
    // room. It is not squeezed below its minimum size, which is what leaves something to scroll in
    // a narrow strip.
    scroll_->setWidgetResizable(true);
    // The scroll view and its viewport both stay unfilled, or they would cover the background that
    // paintEvent() draws on the strip beneath them.
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

// Every call rebuilds the row, even with equal inputs. Pointers taken earlier from chips() or
// titleBlock() belong to the old row and must not be used after this call.
void ZembSuiteQuickActionsStrip::setInputs(ZembSuiteApp currentApp, std::optional<ZembVirtualMemorySummary> vmSummary,
                                           std::optional<ZembKillLiveStatus> killStatus, ZembLanguage language,
                                           bool compact, ZembStatusFeedback onFeedback) {
    currentApp_ = currentApp;
    vmSummary_ = std::move(vmSummary);
    killStatus_ = std::move(killStatus);
    language_ = language;
    compact_ = compact;
    onFeedback_ = std::move(onFeedback);
    rebuild();
}

int ZembSuiteQuickActionsStrip::rowSpacing() const { return compact_ ? compactSpacing : studioSpacing; }
QMargins ZembSuiteQuickActionsStrip::rowPadding() const { return compact_ ? compactPadding : studioPadding; }

// Leaves the strip in one of two states: hidden scroll view, height 0 and no chips, or a filled
// row with the height fixed to it. Both paths set the height and visibility anew, since the
// previous state may have been the other one.
void ZembSuiteQuickActionsStrip::rebuild() {
    // The old row goes once control is back in the loop: a press may be what led here.
    if (QWidget* old = scroll_->takeWidget())
        old->deleteLater();
    // The list only borrows its chips; the old row owns them and takes them along when it is
    // deleted. Both members are reset here so that the accessors do not hand out widgets about to
    // go.
    chips_.clear();
    title_ = nullptr;

    // The row has no parent until scroll_->setWidget() takes it over, so the early return below
    // has to delete it itself.
    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(rowSpacing());
    layout->setContentsMargins(rowPadding());
    addChips(layout);
    if (chips_.isEmpty()) {
        delete row;
        scroll_->hide();
        setFixedHeight(0);
        update();
        return;
    }
    // The title waits until the chips are known, because a bar without chips gets none. Inserting
    // at index 0 puts it in front of the chips already added.
    if (!compact_) {
        title_ =
            new ZembStatusSymbolLabel(QStringLiteral("square.grid.2x2.fill"), titleSymbolPoints,
                                      QString::fromStdString(zembText("Suite Actions", "Suite Hızlı İşlemler",
                                                                      std::nullopt, language_)),
                                      ZembTextStyle::systemFont(stripTitlePoints, QFont::Bold),
                                      ZembGlassTokens::textMuted(), titleSpacing, titleTrailing);
        layout->insertWidget(0, title_, 0, Qt::AlignVCenter);
    }
    // Keeps the chips together at the left when the viewport is wider than they need.
    layout->addStretch(1);
    scroll_->setWidget(row);
    // The scroll view fills the widget it holds; the strip draws its own background.
    row->setAutoFillBackground(false);
    scroll_->show();
    // Read only after the title and all chips are in the layout, since the tallest of them plus
    // the padding gives the height.
    setFixedHeight(row->sizeHint().height());
    update();
}

void ZembSuiteQuickActionsStrip::addChips(QHBoxLayout* row) {
    for (const ZembSuiteApp::Value group : groups) {
        const ZembSuiteApp target(group);
        // Asked afresh on every rebuild: a sibling may have been installed or removed since.
        if (target == currentApp_ || !(target.isCLIAvailable() || target.isInstalled()))
            continue;
        for (const ChipRow& chip : chipRows) {
            if (chip.target != group)
                continue;
            // This is the plain label; the two rows with a count replace it below.
            std::string title = zembText(chip.titleEN, chip.titleTR, std::nullopt, language_);
            bool emphasized = false;
            if (chip.shown == Shown::studioOnly && compact_)
                continue;
            // A count goes into the whole label, so each language places it.
            if (chip.kind == Kind::ramThawAll) {
                // Without a summary, or with a count of 0, the thaw chip is left out altogether.
                // With 3 frozen applications it reads "Thaw Apps (3)".
                if (!vmSummary_ || vmSummary_->frozenAppCount < 1)
                    continue;
                const std::string count = ZembNumberText::integer(language_, vmSummary_->frozenAppCount);
                title = zembText(zembTemplate("Thaw Apps ({0})", {count}), zembTemplate("Donukları Uyandır ({0})", {count}),
                                 std::nullopt, language_);
            }
            // Unlike the thaw chip, this one stays when there is nothing to count. No status or a
            // count of 0 gives a plain "Kill Frozen"; a count of 2 gives "Kill Frozen (2)" and the
            // emphasized look.
            if (chip.kind == Kind::killAllFrozen && killStatus_ && killStatus_->problematicCount >= 1) {
                const std::string count = ZembNumberText::integer(language_, killStatus_->problematicCount);
                title = zembText(zembTemplate("Kill Frozen ({0})", {count}), zembTemplate("Donmuşları Öldür ({0})", {count}),
                                 std::nullopt, language_);
                emphasized = true;
            }
            auto* button = new ZembSuiteActionChip(
                QString::fromStdString(title), chip.symbol,
                colourOf(chip.tint), emphasized,
                QString::fromStdString(zembText(chip.helpEN, chip.helpTR, std::nullopt, language_)), compact_,
                chip.kind);
            // The press carries the inputs as they are now; the strip may be rebuilt or gone
            // before the outcome comes back.
            connect(button, &QAbstractButton::clicked, this,
                    [command = chip, from = currentApp_, language = language_, onFeedback = onFeedback_] {
                        // A headless command yields a result first, and the inner function turns
                        // that into the text for onFeedback. The other branch hands over both
                        // toast texts and the language as they stand.
                        if (command.headless)
                            zembTriggerHeadlessCommand(
                                command.kind, from, command.target, false,
                                [command, language](const ZembSuiteCommandResult& result) {
                                    // Works on its own copies of the row and the language, because
                                    // the chip and its click handler may be deleted before the
                                    // result arrives.
                                    return zembHeadlessCommandMessage(result, command.target, command.toastEN,
                                                                      command.toastTR, language);
                                },
                                onFeedback);
                        else
                            zembDispatchOpenUICommand(command.kind, command.target, from, command.bringToFront,
                                                      command.toastEN, command.toastTR, language, onFeedback);
                    });
            // The layout makes the row the chip's parent and so its owner. Appending in the same
            // step keeps chips_ in display order.
            row->addWidget(button, 0, Qt::AlignVCenter);
            chips_.append(button);
        }
    }
}

// The studio background covers the whole strip and shows through the unfilled scroll view.
// rebuild() calls update() because a change of layout can alter this drawing without altering the
// size.
void ZembSuiteQuickActionsStrip::paintEvent(QPaintEvent*) {
    if (compact_ || isEmpty())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), ZembGlassTokens::surface1());
}
