// The suite status widgets for review.
//   ZembStatusGallery --interactive   both strip layouts, the pill, the offload banner and the
//                                     gauge card over editable fake records;
//                                     chips send real commands to the siblings installed here
//                                     and show each outcome as a toast.
//   ZembStatusGallery --out DIR       one PNG per named state, with all three siblings staged
//                                     as desktop entries in a temporary data folder.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/ui/Status/ZembOffloadProgressBanner.hpp"
#include "ZembKit/ui/Status/ZembSuiteQuickActionsStrip.hpp"
#include "ZembKit/ui/Status/ZembVirtualMemoryGaugeCard.hpp"
#include "ZembKit/ui/Status/ZembVirtualMemoryHeaderPill.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembToastBanner.hpp"

namespace fs = std::filesystem;

namespace {

// Builds every widget from made-up records and either photographs it or lets a person play with
// it. On the photo path, writeShots() stages the sibling applications, hands fresh widgets to
// save() one by one, and turns the results into an exit code. On the interactive path,
// GalleryWindow holds the form controls as its only record of state: an edit runs refresh(), which
// reads them into new summary and progress values and pushes those into the widgets on the right.
// Outcomes come back through callbacks that end in showToast(). Staging must come before the first
// widget of a photo run, because it changes the environment of the whole process.
const ZembProductPalette ground = ZembProductPalette::allCases().front();
constexpr int toastMilliseconds = 3000;

// Returns a label without a parent; the layout it is added to gives it one, and with it an owner.
QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ZembTextStyle::font(ZembTextStyle::caption, QFont::DemiBold));
    // Works on a copy of the label's palette and changes one role, so the other colours stay as
    // inherited.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ZembGlassTokens::textSecondary());
    label->setPalette(palette);
    return label;
}

// Swap is 1.2 of 4 GB, so a percentage drawn from it should read 30. The critical pill in
// writeShots() starts from this record too.
ZembVirtualMemorySummary poolAndSwap() {
    ZembVirtualMemorySummary summary;
    summary.pressureLevel = "normal";
    summary.activeDiskPoolCount = 1;
    summary.diskPoolVirtualBytes = 64'000'000'000;
    summary.swapTotalBytes = 4'000'000'000;
    summary.swapUsedBytes = 1'200'000'000;
    summary.frozenAppCount = 3;
    return summary;
}

VidoREVOffloadLiveProgress runningStep3() {
    VidoREVOffloadLiveProgress progress;
    progress.isRunning = true;
    progress.stepIndex = 3;
    progress.totalSteps = 4;
    // Set apart from the byte counts below, which give 1.2 / 4 = 0.30. The two figures differ, so
    // a picture shows which of them a bar or label follows.
    progress.fractionCompleted = 0.38;
    progress.phaseTitleEN = "Swap Wave";
    progress.phaseTitleTR = "Swap Dalgası";
    progress.detailEN = "Moving idle pages of Mail, Photos and Music to the swap file";
    progress.detailTR = "Mail, Fotoğraflar ve Müzik'in boştaki sayfaları swap dosyasına taşınıyor";
    progress.allocatedBytes = 1'200'000'000;
    progress.targetBytes = 4'000'000'000;
    progress.livePressure = "normal";
    return progress;
}

VidoREVOffloadLiveProgress finished() {
    // Starts from the running record, so totalSteps, the byte counts and the pressure carry over;
    // only what is assigned below changes.
    VidoREVOffloadLiveProgress progress = runningStep3();
    progress.isRunning = false;
    progress.isCompletedSummary = true;
    progress.stepIndex = 4;
    progress.fractionCompleted = 1;
    progress.phaseTitleEN = "Offload complete";
    progress.phaseTitleTR = "Boşaltma tamamlandı";
    progress.detailEN = "Released 4.00 GB; 3 apps frozen";
    progress.detailTR = "4.00 GB iade edildi; 3 uygulama donduruldu";
    return progress;
}

// Physical memory only: 11.4 of 16 GB is 71.25 percent in use. The swap and critical gauge records
// are built up from this one.
ZembVirtualMemorySummary machine() {
    ZembVirtualMemorySummary summary;
    summary.pressureLevel = "normal";
    summary.physicalTotalBytes = 16'000'000'000;
    summary.physicalUsedBytes = 11'400'000'000;
    return summary;
}

ZembKillLiveStatus twoProblems() {
    ZembKillLiveStatus status;
    status.problematicCount = 2;
    return status;
}

// A desktop entry per sibling in a private data folder, so every group shows.
fs::path stageSiblings() {
    // mkdtemp() replaces the six trailing X characters with a unique suffix, so runs side by side
    // get separate folders.
    std::string pattern = (fs::temp_directory_path() / "zemb-status-gallery-XXXXXX").string();
    // mkdtemp() writes the final name into its argument, which therefore has to be a mutable
    // buffer with a terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const fs::path root = ::mkdtemp(name.data());
    fs::create_directories(root / "applications");
    // The host of the shots, zembDNS, is left out because only its siblings are staged. Each
    // stream is a temporary that closes at the end of its statement, so the entry is on disk
    // before a widget can look for it.
    for (ZembSuiteApp app : {ZembSuiteApp::vidoREV, ZembSuiteApp::zembKill, ZembSuiteApp::zembPulse})
        std::ofstream(root / "applications" / (app.bundleIdentifier() + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << app.id() << "\nExec=/bin/true\n";
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    // Both data variables now point inside this folder, the second at a subfolder that is not
    // created, so applications installed on the machine do not alter the pictures. The caller
    // removes the folder.
    return root;
}

// The widget on the kit's ground, padded, grabbed at its natural size (or the width given).
bool save(QWidget* content, const QString& path, int width = 0) {
    // The page lives on the stack and becomes the parent of the content through its layout, so the
    // content dies with it on return. Pass a fresh heap widget each time and do not touch it
    // afterwards.
    ZembGroundBackground page(ground);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->addWidget(content);
    page.adjustSize();
    // The width covers the whole page, margins included: 720 leaves 720 - 2 × 18 = 684 for the
    // content. Where the layout can trade width for height, the height is asked for again at that
    // width, since wrapped text grows taller as the page narrows.
    if (width > 0)
        page.resize(width, page.hasHeightForWidth() ? page.heightForWidth(width) : page.sizeHint().height());
    // Showing the page and running the pending events lets layout, polish and focus settle before
    // the grab.
    page.show();
    QApplication::processEvents();
    // The resting look: no control shows the focus ring the window gave its first one.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    // The target folder is not created here; if it is missing, the save returns false and the line
    // below reports it.
    const bool saved = page.grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toUtf8().constData());
    return saved;
}

int writeShots(const QString& folder) {
    // Has to precede the first strip: the staged folder is found through environment variables,
    // which must be set by the time a widget looks for its siblings.
    const fs::path staged = stageSiblings();
    bool ok = true;
    // The & in &= does not short-circuit, so after a failed shot the later ones are still taken
    // and ok stays false. The empty last argument means no outcome is reported back.
    ok &= save(new ZembSuiteQuickActionsStrip(ZembSuiteApp::zembDNS, poolAndSwap(), twoProblems(), ZembLanguage::en,
                                              false, {}),
               folder + "/status-strip-studio.png", 1400);
    ok &= save(new ZembSuiteQuickActionsStrip(ZembSuiteApp::zembDNS, poolAndSwap(), twoProblems(), ZembLanguage::en,
                                              true, {}),
               folder + "/status-strip-compact.png", 820);
    {
        // Stacks both layouts in one picture. The inner margins are zero so that the padding
        // save() adds is the only one.
        auto* both = new QWidget;
        auto* layout = new QVBoxLayout(both);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(new ZembSuiteQuickActionsStrip(ZembSuiteApp::zembDNS, poolAndSwap(), twoProblems(),
                                                         ZembLanguage::tr, false, {}));
        layout->addWidget(new ZembSuiteQuickActionsStrip(ZembSuiteApp::zembDNS, poolAndSwap(), twoProblems(),
                                                         ZembLanguage::tr, true, {}));
        ok &= save(both, folder + "/status-strip-tr.png", 1440);
    }
    {
        auto* pills = new QWidget;
        auto* layout = new QHBoxLayout(pills);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        ZembVirtualMemorySummary idle;
        idle.pressureLevel = "normal";
        // Copied from idle before the swap total is set, so idle itself keeps nothing but its
        // pressure level.
        ZembVirtualMemorySummary warning = idle;
        warning.pressureLevel = "warning";
        warning.swapTotalBytes = 2'000'000'000;
        ZembVirtualMemorySummary critical = poolAndSwap();
        critical.pressureLevel = "critical";
        // Iterates over copies in the order written, which is the order of the pills from left to
        // right: idle, pool and swap, warning, critical.
        for (const ZembVirtualMemorySummary& summary : {idle, poolAndSwap(), warning, critical})
            layout->addWidget(new ZembVirtualMemoryHeaderPill(summary, ZembLanguage::en, [] {}));
        // Takes up spare width, so the pills are not stretched to fill the row.
        layout->addStretch(1);
        // No width is given, so the page keeps its natural size.
        ok &= save(pills, folder + "/status-pill-states.png");
    }
    ok &= save(new ZembOffloadProgressBanner(runningStep3(), ZembLanguage::en, false, [] {}), folder + "/status-banner-running.png", 720);
    ok &= save(new ZembOffloadProgressBanner(runningStep3(), ZembLanguage::en, true, [] {}), folder + "/status-banner-compact.png", 420);
    // Leaves the fourth argument empty and fills the fifth, the reverse of the running shots,
    // which pass a handler only as the fourth.
    ok &= save(new ZembOffloadProgressBanner(finished(), ZembLanguage::tr, false, {}, [] {}), folder + "/status-banner-done-tr.png", 720);
    const QColor accent = ZembGlassTokens::accentCyan();
    ok &= save(new ZembVirtualMemoryGaugeCard(machine(), ZembLanguage::en, accent, ZembSuiteApp::zembDNS, {}),
               folder + "/status-gauge-idle.png", 760);
    // Adds swap at exactly half, 2 of 4 GB, to the idle machine.
    ZembVirtualMemorySummary swap = machine();
    swap.swapTotalBytes = 4'000'000'000;
    swap.swapUsedBytes = 2'000'000'000;
    swap.swapFileCount = 3;
    swap.swapEncrypted = true;
    swap.isVidoREVRunning = true;
    ok &= save(new ZembVirtualMemoryGaugeCard(swap, ZembLanguage::en, accent, ZembSuiteApp::zembDNS, {}),
               folder + "/status-gauge-swap.png", 760);
    // Inherits the swap figures and the running flag from the previous shot. The pools promise 64
    // GB but occupy 9.3 GB, about 15 percent, so the virtual and the actual size cannot be
    // mistaken for each other in the picture.
    ZembVirtualMemorySummary critical = swap;
    critical.pressureLevel = "critical";
    critical.activeDiskPoolCount = 2;
    critical.diskPoolVirtualBytes = 64'000'000'000;
    critical.diskPoolActualDiskBytes = 9'300'000'000;
    critical.diskPoolNames = {"fast-pool", "archive-pool"};
    critical.frozenAppCount = 2;
    critical.reclaimedFromFrozenBytes = 1'500'000'000;
    ok &= save(new ZembVirtualMemoryGaugeCard(critical, ZembLanguage::en, accent, ZembSuiteApp::zembDNS, {}),
               folder + "/status-gauge-critical-frozen.png", 760);
    // The same record as the shot before, at 400 instead of 760 and in Turkish, so any difference
    // between the two comes from width and language.
    ok &= save(new ZembVirtualMemoryGaugeCard(critical, ZembLanguage::tr, accent, ZembSuiteApp::zembDNS, {}),
               folder + "/status-gauge-narrow.png", 400);
    // With an error code, remove_all() reports a failure instead of throwing, so a leftover
    // temporary folder does not change the exit code.
    std::error_code ignored;
    // Comes after the last shot, since the strips and cards above are built while the staged
    // entries exist.
    fs::remove_all(staged, ignored);
    return ok ? 0 : 1;
}

// The review window: editable fake summaries on the left, the widgets on the right.
class GalleryWindow : public ZembGroundBackground {
public:
    // Creates the controls with their starting values, then the widgets with placeholder inputs,
    // then the signal connections, and last calls refresh(). The order matters: refresh()
    // dereferences nearly every member, so a setValue() made after connecting but before the
    // widgets exist would reach unset pointers.
    GalleryWindow() : ZembGroundBackground(ground) {
        setWindowTitle(QStringLiteral("ZembStatusGallery"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(18, 18, 18, 18);
        layout->setSpacing(18);

        auto* form = new QFormLayout;
        host_ = new QComboBox;
        // The enum value travels as item data, and refresh() casts it back. Items can thus be
        // reordered without touching the enum.
        for (ZembSuiteApp app : {ZembSuiteApp::zembDNS, ZembSuiteApp::vidoREV, ZembSuiteApp::zembKill,
                                 ZembSuiteApp::zembPulse})
            host_->addItem(QString::fromStdString(app.id()), static_cast<int>(app));
        language_ = new QComboBox;
        language_->addItem(QStringLiteral("English"), static_cast<int>(ZembLanguage::en));
        language_->addItem(QStringLiteral("Türkçe"), static_cast<int>(ZembLanguage::tr));
        hasSummary_ = new QCheckBox;
        hasSummary_->setChecked(true);
        frozen_ = counter();
        hasKill_ = new QCheckBox;
        hasKill_->setChecked(true);
        problematic_ = counter();
        pools_ = counter();
        poolGB_ = gigabytes();
        sparse_ = counter();
        sparseGB_ = gigabytes();
        ramDisks_ = counter();
        ramDiskGB_ = gigabytes();
        swapUsedGB_ = gigabytes();
        swapTotalGB_ = gigabytes();
        // Free text, so levels other than the ones used in the shots can be typed in to see how
        // the widgets treat them.
        pressure_ = new QLineEdit(QStringLiteral("normal"));
        physicalGB_ = gigabytes();
        physicalGB_->setValue(16);
        physicalUsedGB_ = gigabytes();
        physicalUsedGB_->setValue(11.4);
        running_ = new QCheckBox;
        running_->setChecked(true);
        completed_ = new QCheckBox;
        step_ = counter();
        step_->setValue(3);
        percent_ = new QDoubleSpinBox;
        // Divided by 100 in progress(), so the banner can be fed fractions from -2 to 10, far
        // outside 0 to 1. The range is set first because setValue() clamps to the current one.
        percent_->setRange(-200, 1000);
        percent_->setValue(38);
        phase_ = new QLineEdit(QStringLiteral("Swap Wave"));
        detail_ = new QLineEdit(QStringLiteral("Moving idle pages to the swap file"));
        form->addRow(QStringLiteral("Host"), host_);
        form->addRow(QStringLiteral("Language"), language_);
        form->addRow(QStringLiteral("Memory summary"), hasSummary_);
        form->addRow(QStringLiteral("Frozen apps"), frozen_);
        form->addRow(QStringLiteral("Kill status"), hasKill_);
        form->addRow(QStringLiteral("Problematic"), problematic_);
        form->addRow(QStringLiteral("Disk pools"), pools_);
        form->addRow(QStringLiteral("Pool GB"), poolGB_);
        form->addRow(QStringLiteral("Sparse disks"), sparse_);
        form->addRow(QStringLiteral("Sparse GB"), sparseGB_);
        form->addRow(QStringLiteral("RAM disks"), ramDisks_);
        form->addRow(QStringLiteral("RAM disk GB"), ramDiskGB_);
        form->addRow(QStringLiteral("Swap used GB"), swapUsedGB_);
        form->addRow(QStringLiteral("Swap total GB"), swapTotalGB_);
        form->addRow(QStringLiteral("Pressure"), pressure_);
        form->addRow(QStringLiteral("Physical GB"), physicalGB_);
        form->addRow(QStringLiteral("Physical used GB"), physicalUsedGB_);
        form->addRow(QStringLiteral("Offload running"), running_);
        form->addRow(QStringLiteral("Offload completed"), completed_);
        form->addRow(QStringLiteral("Step"), step_);
        form->addRow(QStringLiteral("Percent"), percent_);
        form->addRow(QStringLiteral("Phase"), phase_);
        form->addRow(QStringLiteral("Detail"), detail_);
        layout->addLayout(form);

        auto* column = new QVBoxLayout;
        column->setSpacing(10);
        column->addWidget(caption(QStringLiteral("Studio bar")));
        // The inputs are placeholders until the refresh() at the end of the constructor replaces
        // them.
        studio_ = new ZembSuiteQuickActionsStrip(ZembSuiteApp::zembDNS, {}, {}, ZembLanguage::en, false, {});
        column->addWidget(studio_);
        column->addWidget(caption(QStringLiteral("Compact row")));
        compact_ = new ZembSuiteQuickActionsStrip(ZembSuiteApp::zembDNS, {}, {}, ZembLanguage::en, true, {});
        column->addWidget(compact_);
        column->addWidget(caption(QStringLiteral("Header pill (a tap opens the RAM application)")));
        // No tap handler is passed here, unlike in the shots, where an empty lambda takes its
        // place.
        pill_ = new ZembVirtualMemoryHeaderPill({}, ZembLanguage::en);
        // Left alignment keeps the pill at its natural width; without it the column would stretch
        // the pill across.
        column->addWidget(pill_, 0, Qt::AlignLeft);
        column->addWidget(caption(QStringLiteral("Offload banner, regular and compact")));
        banner_ = new ZembOffloadProgressBanner({}, ZembLanguage::en, false);
        column->addWidget(banner_);
        compactBanner_ = new ZembOffloadProgressBanner({}, ZembLanguage::en, true);
        column->addWidget(compactBanner_);
        column->addWidget(caption(QStringLiteral("Gauge card")));
        card_ = new ZembVirtualMemoryGaugeCard({}, ZembLanguage::en, ZembGlassTokens::accentCyan(), ZembSuiteApp::zembDNS, {});
        column->addWidget(card_);
        // Absorbs spare height, which keeps the widgets together at the top and the toast area at
        // the bottom edge.
        column->addStretch(1);
        // Stays empty until showToast() puts a banner in it.
        toastArea_ = new QVBoxLayout;
        column->addLayout(toastArea_);
        // The stretch factor of 1 gives extra window width to the widgets, while the form keeps
        // the width it needs.
        layout->addLayout(column, 1);

        // Whichever control changes, everything is read and pushed again; there is no partial
        // update to keep in step. A new control needs a place in one of these lists, or its edits
        // stay unseen until another control changes.
        for (QSpinBox* box : {frozen_, problematic_, pools_, sparse_, ramDisks_, step_})
            connect(box, &QSpinBox::valueChanged, this, [this] { refresh(); });
        for (QDoubleSpinBox* box : {poolGB_, sparseGB_, ramDiskGB_, swapUsedGB_, swapTotalGB_, physicalGB_,
                                    physicalUsedGB_, percent_})
            connect(box, &QDoubleSpinBox::valueChanged, this, [this] { refresh(); });
        for (QCheckBox* box : {hasSummary_, hasKill_, running_, completed_})
            connect(box, &QCheckBox::toggled, this, [this] { refresh(); });
        for (QComboBox* box : {host_, language_})
            connect(box, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
        for (QLineEdit* field : {pressure_, phase_, detail_})
            connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
        // Replaces the placeholder inputs with the starting values of the form, as no signal has
        // fired yet.
        refresh();
        resize(1300, 900);
    }

private:
    static QSpinBox* counter() {
        auto* box = new QSpinBox;
        // Reaches below zero so that counts a real record should not hold can be tried as well. A
        // new box starts at 0.
        box->setRange(-5, 99);
        return box;
    }
    static QDoubleSpinBox* gigabytes() {
        auto* box = new QDoubleSpinBox;
        // The default upper limit of 99.99 would clamp larger sizes. The top value here is 100,000
        // × 1e9 = 1e14 bytes, well within 64 bits.
        box->setRange(-10, 100'000);
        box->setDecimals(2);
        return box;
    }
    // Decimal gigabytes: 11.4 becomes 11,400,000,000. Rounding rather than truncating matters
    // because 11.4 has no exact binary form, and the product could fall just under the whole
    // number.
    static std::int64_t bytes(const QDoubleSpinBox* box) { return std::llround(box->value() * 1e9); }

    ZembVirtualMemorySummary summary() const {
        ZembVirtualMemorySummary value;
        value.frozenAppCount = frozen_->value();
        value.activeDiskPoolCount = pools_->value();
        value.diskPoolVirtualBytes = bytes(poolGB_);
        value.mountedSparseDiskCount = sparse_->value();
        value.sparseDiskVirtualBytes = bytes(sparseGB_);
        value.mountedRAMDiskCount = ramDisks_->value();
        value.ramDiskTotalBytes = bytes(ramDiskGB_);
        value.swapUsedBytes = bytes(swapUsedGB_);
        value.swapTotalBytes = bytes(swapTotalGB_);
        value.pressureLevel = pressure_->text().toStdString();
        value.physicalTotalBytes = bytes(physicalGB_);
        value.physicalUsedBytes = bytes(physicalUsedGB_);
        // The one value not taken from the form: it asks about the real application, and is read
        // again only on the next refresh.
        value.isVidoREVRunning = ZembSuiteApp(ZembSuiteApp::vidoREV).isRunning();
        return value;
    }

    VidoREVOffloadLiveProgress progress() const {
        VidoREVOffloadLiveProgress value;
        value.isRunning = running_->isChecked();
        value.isCompletedSummary = completed_->isChecked();
        value.stepIndex = step_->value();
        // Fixed, while the step box runs from -5 to 99, so a step past the last one, such as 7 of
        // 4, can be shown.
        value.totalSteps = 4;
        value.fractionCompleted = percent_->value() / 100;
        value.phaseTitleEN = value.phaseTitleTR = phase_->text().toStdString();
        value.detailEN = detail_->text().toStdString();
        // Shares the swap boxes with summary(), so editing swap moves the banner's byte counts
        // together with the gauge card.
        value.allocatedBytes = bytes(swapUsedGB_);
        value.targetBytes = bytes(swapTotalGB_);
        value.livePressure = pressure_->text().toStdString();
        return value;
    }

    // Builds every input from the controls anew and hands it to all six widgets. It keeps no state
    // of its own and can be called at any time once the constructor has made them.
    void refresh() {
        const ZembSuiteApp host(static_cast<ZembSuiteApp::Value>(host_->currentData().toInt()));
        const ZembLanguage language(static_cast<ZembLanguage::Value>(language_->currentData().toInt()));
        // Unticking the box passes no summary at all, which differs from a summary full of zeros.
        // Only the two strips see that; the pill and the card below get summary() regardless.
        std::optional<ZembVirtualMemorySummary> vm;
        if (hasSummary_->isChecked())
            vm = summary();
        std::optional<ZembKillLiveStatus> kill;
        if (hasKill_->isChecked()) {
            kill = ZembKillLiveStatus{};
            kill->problematicCount = problematic_->value();
        }
        // The feedback may come after this window is gone; it reaches it only while it lives.
        const QPointer<GalleryWindow> self(this);
        // Captures the guarded pointer by value and not this, so the copies held by the widgets
        // can outlive the window.
        auto feedback = [self](std::string message) {
            if (self)
                self->showToast(QString::fromStdString(message));
        };
        studio_->setInputs(host, vm, kill, language, false, feedback);
        compact_->setInputs(host, vm, kill, language, true, feedback);
        pill_->setInputs(summary(), language);
        // Makes one handler per message. The handler keeps the bare character pointer, so pass
        // string literals, which live as long as the program.
        auto say = [self](const char* what) {
            return [self, what] {
                if (self)
                    self->showToast(QString::fromUtf8(what));
            };
        };
        banner_->setInputs(progress(), language, false, say("Cancel pressed"), say("Close pressed"));
        compactBanner_->setInputs(progress(), language, true, say("Cancel pressed"), say("Close pressed"));
        card_->setInputs(summary(), language, ZembGlassTokens::accentCyan(), host, feedback);
    }

    void showToast(const QString& message) {
        // At most one toast is up at a time. The guarded pointer is null when the timer has
        // already removed the last one, and deleting null does nothing.
        delete toast_;
        toast_ = new ZembToastBanner(message, false);
        toastArea_->addWidget(toast_, 0, Qt::AlignHCenter);
        // The toast is the timer's context, so deleting it early cancels its timer. With toasts at
        // 0 s and 2 s, the first timer never fires and the second toast stays until 5 s instead of
        // vanishing at 3 s.
        QTimer::singleShot(toastMilliseconds, toast_, [toast = toast_] { toast->deleteLater(); });
    }

    // The raw pointers below are set once in the constructor and owned by the window through its
    // layouts, so nothing here deletes them.
    QComboBox* host_;
    QComboBox* language_;
    QCheckBox* hasSummary_;
    QSpinBox* frozen_;
    QCheckBox* hasKill_;
    QSpinBox* problematic_;
    QSpinBox* pools_;
    QDoubleSpinBox* poolGB_;
    QSpinBox* sparse_;
    QDoubleSpinBox* sparseGB_;
    QSpinBox* ramDisks_;
    QDoubleSpinBox* ramDiskGB_;
    QDoubleSpinBox* swapUsedGB_;
    QDoubleSpinBox* swapTotalGB_;
    QLineEdit* pressure_;
    QDoubleSpinBox* physicalGB_;
    QDoubleSpinBox* physicalUsedGB_;
    QCheckBox* running_;
    QCheckBox* completed_;
    QSpinBox* step_;
    QDoubleSpinBox* percent_;
    QLineEdit* phase_;
    QLineEdit* detail_;
    ZembOffloadProgressBanner* banner_;
    ZembOffloadProgressBanner* compactBanner_;
    ZembVirtualMemoryGaugeCard* card_;
    ZembSuiteQuickActionsStrip* studio_;
    ZembSuiteQuickActionsStrip* compact_;
    ZembVirtualMemoryHeaderPill* pill_;
    QVBoxLayout* toastArea_;
    // Guarded, unlike the others, because the toast is deleted by its timer while the window lives
    // on.
    QPointer<ZembToastBanner> toast_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Read from the application and not from argv, after QApplication has taken out the options it
    // recognises itself, such as -platform. The size checks below therefore count only what is
    // left.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--out"))
        return writeShots(arguments[2]);
    if (arguments.size() == 2 && arguments[1] == QStringLiteral("--interactive")) {
        // Declared after the application, so the window is destroyed first, as Qt requires of
        // widgets.
        GalleryWindow window;
        window.show();
        return QApplication::exec();
    }
    std::fprintf(stderr, "usage: %s --interactive | --out <folder>\n", argv[0]);
    // Tells a wrong call apart from exit code 1, which writeShots() returns when a picture could
    // not be saved.
    return 2;
}
