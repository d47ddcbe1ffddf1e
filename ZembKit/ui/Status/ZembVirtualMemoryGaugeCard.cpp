#include "ZembKit/ui/Status/ZembVirtualMemoryGaugeCard.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

#include "ZembKit/core/Formatting/ZembByteFormatter.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Status/ZembAdaptiveGridLayout.hpp"
#include "ZembKit/ui/Status/ZembStatusCapsuleLabel.hpp"
#include "ZembKit/ui/Status/ZembStatusColours.hpp"
#include "ZembKit/ui/Status/ZembStatusFonts.hpp"
#include "ZembKit/ui/Status/ZembStatusHeaderLayout.hpp"
#include "ZembKit/ui/Status/ZembStatusSymbolLabel.hpp"
#include "ZembKit/ui/Status/ZembVirtualMemoryGauge.hpp"
#include "ZembKit/ui/Status/ZembVirtualMemoryStatPill.hpp"
#include "ZembKit/ui/ZembFlowLayout.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal cardPadding = 14;
constexpr qreal cardRadius = 13;
constexpr int stackSpacing = 10;
constexpr int headerGap = 8;
constexpr int actionSpacing = 6;
constexpr int gaugeMinimum = 260;
constexpr int gaugeSpacing = 14;
constexpr int gaugeRowSpacing = 10;
constexpr int pillMinimum = 155;
constexpr int pillSpacing = 8;
constexpr qreal badgePoints = 9.5;

QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

QString qt(const std::string& text) { return QString::fromStdString(text); }
std::string fmt(std::int64_t bytes) { return ZembByteFormatter::format(bytes); }
// Whole percentages, rounded half away from zero.
std::string whole(double percent) { return std::to_string(std::llround(percent)); }

QString joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return qt(text);
}

}  // namespace

ZembVirtualMemoryGaugeCard::ZembVirtualMemoryGaugeCard(ZembVirtualMemorySummary summary, ZembLanguage language,
                                                       QColor accentColor, ZembSuiteApp sourceApp,
                                                       ZembStatusFeedback onFeedback, QWidget* parent)
    : QWidget(parent),
      summary_(std::move(summary)),
      language_(language),
      accentColor_(accentColor),
      sourceApp_(sourceApp),
      onFeedback_(std::move(onFeedback)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void ZembVirtualMemoryGaugeCard::setInputs(ZembVirtualMemorySummary summary, ZembLanguage language, QColor accentColor,
                                           ZembSuiteApp sourceApp, ZembStatusFeedback onFeedback) {
    summary_ = std::move(summary);
    language_ = language;
    accentColor_ = accentColor;
    sourceApp_ = sourceApp;
    onFeedback_ = std::move(onFeedback);
    rebuild();
}

QColor ZembVirtualMemoryGaugeCard::statusColour(const ZembVirtualMemorySummary& summary) {
    if (summary.pressureLevel == "critical")
        return ZembGlassTokens::danger();
    if (summary.isVidoREVVirtualExpansionActive())
        return ZembGlassTokens::accentViolet();
    if (summary.swapUsedBytes >= 1)
        return ZembGlassTokens::accentCyan();
    return ZembGlassTokens::success();
}

bool ZembVirtualMemoryGaugeCard::isVirtualMemoryActive(const ZembVirtualMemorySummary& summary) {
    return summary.isVidoREVVirtualExpansionActive() || summary.swapUsedBytes > 0;
}

std::string ZembVirtualMemoryGaugeCard::outcomeText(const ZembSuiteCommandResult& result, const std::string& enDefault,
                                                    const std::string& trDefault, ZembLanguage language) {
    if (result.succeeded && result.summary.empty())
        return zembText(enDefault, trDefault, std::nullopt, language);
    return result.summary;
}

QString ZembVirtualMemoryGaugeCard::text(const std::string& en, const std::string& tr) const {
    return qt(zembText(en, tr, std::nullopt, language_));
}

void ZembVirtualMemoryGaugeCard::rebuild() {
    // The old card goes once control is back in the loop: a press may be what led here.
    if (card_) {
        layout()->removeWidget(card_);
        card_->hide();
        card_->deleteLater();
    }
    title_ = nullptr;
    badges_.clear();
    smartOffload_ = thaw_ = diskLab_ = nullptr;
    header_ = nullptr;
    gauges_.clear();
    pills_.clear();

    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(stackSpacing);
    stack->addWidget(buildHeader());
    gaugeGrid_ = new QWidget;
    buildGauges(gaugeGrid_);
    stack->addWidget(gaugeGrid_);
    statGrid_ = new QWidget;
    buildStatPills(statGrid_);
    stack->addWidget(statGrid_);
    // Room beyond what the content needs stays below it.
    stack->addStretch(1);
    card_ = new ZembGlassCard(cardPadding, cardRadius, content);
    layout()->addWidget(card_);
}

QWidget* ZembVirtualMemoryGaugeCard::buildHeader() {
    const QColor status = statusColour(summary_);
    auto* badges = new QWidget;
    auto* flow = new ZembFlowLayout(7, 5, badges);
    title_ = new ZembStatusSymbolLabel(
        QStringLiteral("externaldrive.badge.timemachine"), ZembTextStyle::metrics(ZembTextStyle::subheadline).points,
        text("Virtual Memory & VidoREV Pools", "Sanal Bellek & VidoREV Havuzları"),
        ZembTextStyle::font(ZembTextStyle::subheadline, QFont::Bold), ZembGlassTokens::textPrimary(), 6);
    title_->setSymbolColour(status);
    flow->addWidget(title_);
    auto badge = [&](const QString& label, const QFont& font, const QColor& colour, const QColor& fill, qreal padding) {
        auto* capsule = new ZembStatusCapsuleLabel(label, font, colour, fill, padding, 2);
        flow->addWidget(capsule);
        badges_.append(capsule);
    };
    badge(isVirtualMemoryActive(summary_) ? text("ACTIVE", "AÇIK") : text("STANDBY", "HAZIR"),
          ZembStatusFonts::monospaced(badgePoints, QFont::Bold), status, withOpacity(status, 0.22), 7);
    if (summary_.isVidoREVRunning)
        badge(QStringLiteral("VidoREV Live"), ZembTextStyle::systemFont(badgePoints, QFont::DemiBold),
              ZembGlassTokens::success(), withOpacity(ZembGlassTokens::success(), 0.18), 6);
    if (summary_.totalVirtualAllocatedBytes() >= 1) {
        const std::string effective = fmt(summary_.totalEffectiveMemoryCapacityBytes());
        badge(text("Effective: " + effective, "Efektif: " + effective),
              ZembStatusFonts::monospaced(badgePoints, QFont::DemiBold), ZembGlassTokens::textSecondary(),
              ZembGlassTokens::surface2(), 6);
    }

    auto* header = new QWidget;
    header_ = new ZembStatusHeaderLayout(headerGap, header);
    header_->addWidget(badges);
    if (QWidget* actions = buildActions())
        header_->addWidget(actions);
    return header;
}

QWidget* ZembVirtualMemoryGaugeCard::buildActions() {
    const ZembSuiteApp ram = ZembSuiteApp::vidoREV;
    // Asked afresh on every rebuild: the RAM application may have been installed or removed.
    const bool installed = ram.isInstalled();
    if (!installed && !ram.isCLIAvailable())
        return nullptr;
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(actionSpacing);
    auto button = [&](const QString& label, const char* symbol, bool active) {
        auto* made = new ZembGlassButton(label, active);
        made->setSymbol(symbol);
        made->setFont(ZembTextStyle::font(ZembTextStyle::caption2, QFont::Bold));
        row->addWidget(made, 0, Qt::AlignVCenter);
        return made;
    };
    // Each press carries the inputs as they are now; the card may be rebuilt or gone
    // before the outcome comes back.
    auto headless = [from = sourceApp_, language = language_, onFeedback = onFeedback_](
                        ZembSuiteCommandKind kind, std::string enDefault, std::string trDefault) {
        zembTriggerHeadlessCommand(
            kind, from, ZembSuiteApp::vidoREV, false,
            [enDefault, trDefault, language](const ZembSuiteCommandResult& result) {
                return outcomeText(result, enDefault, trDefault, language);
            },
            onFeedback);
    };
    smartOffload_ = button(text("Smart Offload", "Akıllı RAM Aç"), "bolt.fill", true);
    connect(smartOffload_, &QAbstractButton::clicked, this, [headless] {
        headless(ZembSuiteCommandKind::ramSmartOffload, "Completed VidoREV Smart RAM Offload",
                 "VidoREV Akıllı RAM Açma tamamlandı");
    });
    if (summary_.frozenAppCount >= 1) {
        const std::string count = "(" + std::to_string(summary_.frozenAppCount) + ")";
        thaw_ = button(text("Thaw " + count, "Uyandır " + count), "sun.max.fill", false);
        connect(thaw_, &QAbstractButton::clicked, this, [headless] {
            headless(ZembSuiteCommandKind::ramThawAll, "Thawed all frozen apps via VidoREV CLI",
                     "VidoREV CLI ile donuk uygulamalar uyandırıldı");
        });
    }
    if (installed) {
        diskLab_ = button(QStringLiteral("Disk Lab"), "externaldrive.badge.timemachine", false);
        // No feedback: every outcome of opening the lab is silent.
        connect(diskLab_, &QAbstractButton::clicked, this, [from = sourceApp_, language = language_] {
            zembDispatchOpenUICommand(ZembSuiteCommandKind::ramOpenDiskLab, ZembSuiteApp::vidoREV, from, true,
                                      "Opening VidoREV Virtual Disk Lab", "VidoREV Sanal Disk Laboratuvarı açılıyor",
                                      language, {});
        });
    }
    return actions;
}

void ZembVirtualMemoryGaugeCard::buildGauges(QWidget* grid) {
    auto* layout = new ZembAdaptiveGridLayout(gaugeMinimum, gaugeSpacing, gaugeRowSpacing, grid);
    const double physical = summary_.physicalUsedPercent();
    auto* physicalGauge = new ZembVirtualMemoryGauge(
        text("Physical RAM", "Fiziksel RAM"),
        qt(fmt(summary_.physicalUsedBytes) + " / " + fmt(summary_.physicalTotalBytes) + " (" + whole(physical) + "%)"),
        physical / 100, accentColor_);
    const std::int64_t capacity = summary_.totalVirtualAllocatedBytes();
    const double virtualPercent = summary_.virtualUsedPercent();
    const QString virtualValue =
        capacity < 1 ? text("0 B (Standby)", "0 B (Boşta)")
                     : qt(fmt(summary_.totalVirtualUsedBytes()) + " / " + fmt(capacity) + " (" +
                          whole(virtualPercent) + "%)");
    auto* virtualGauge =
        new ZembVirtualMemoryGauge(text("Virtual RAM Area (Swap + VidoREV)", "Sanal RAM Alanı (Swap + VidoREV)"),
                                   virtualValue, virtualPercent / 100, statusColour(summary_));
    for (ZembVirtualMemoryGauge* gauge : {physicalGauge, virtualGauge}) {
        layout->addWidget(gauge);
        gauges_.append(gauge);
    }
}

void ZembVirtualMemoryGaugeCard::buildStatPills(QWidget* grid) {
    auto* layout = new ZembAdaptiveGridLayout(pillMinimum, pillSpacing, pillSpacing, grid);
    const ZembVirtualMemorySummary& s = summary_;
    auto add = [&](const QString& label, const QString& value, const std::optional<QString>& detail,
                   const QColor& tint) {
        auto* pill = new ZembVirtualMemoryStatPill(label, value, detail, tint);
        layout->addWidget(pill);
        pills_.append(pill);
    };
    const QString off = text("Off", "Kapalı");

    std::optional<QString> swapDetail;
    if (s.swapTotalBytes >= 1)
        swapDetail = qt(whole(s.swapUsedPercent()) + "% • " + (s.swapEncrypted ? "AES-XTS" : "Plain"));
    add(qt(s.swapFileCount >= 1 ? "Linux Swap (" + std::to_string(s.swapFileCount) + ")" : "Linux Swap"),
        qt(fmt(s.swapUsedBytes) + " / " + fmt(s.swapTotalBytes)), swapDetail,
        s.swapUsedBytes < 1 ? ZembGlassTokens::textSecondary() : ZembGlassTokens::accentCyan());

    add(text("mmap Disk Pools", "Disk Bellek Havuzu"),
        s.activeDiskPoolCount < 1 ? off : qt(fmt(s.diskPoolActualDiskBytes) + " / " + fmt(s.diskPoolVirtualBytes)),
        joined(s.diskPoolNames),
        s.activeDiskPoolCount < 1 ? ZembGlassTokens::textMuted() : ZembGlassTokens::accentViolet());

    add(text("Virtual Sparse Disk", "Sanal Seyrek Disk"),
        s.mountedSparseDiskCount < 1 ? off : qt(fmt(s.sparseDiskActualBytes) + " / " + fmt(s.sparseDiskVirtualBytes)),
        joined(s.sparseDiskNames),
        s.mountedSparseDiskCount < 1 ? ZembGlassTokens::textMuted() : ZembStatusColours::teal());

    const std::string frozenWord = zembText("frozen", "donuk", std::nullopt, language_);
    add(text("RAM-Disk / Frozen", "RAM-Disk / Donuk"),
        qt(s.mountedRAMDiskCount >= 1 ? fmt(s.ramDiskTotalBytes)
                                      : std::to_string(s.frozenAppCount) + " " + frozenWord),
        s.reclaimedFromFrozenBytes >= 1 ? qt("↓ " + fmt(s.reclaimedFromFrozenBytes)) : joined(s.ramDiskNames),
        s.mountedRAMDiskCount > 0 || s.frozenAppCount >= 1 ? ZembGlassTokens::warning() : ZembGlassTokens::textMuted());
}
