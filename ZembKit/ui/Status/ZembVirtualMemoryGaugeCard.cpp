/*
 * Shows a virtual-memory summary as a header with badges and command buttons, two gauges and four
 * stat pills. The widgets are made once by build(); apply() then writes the stored inputs into
 * them, at construction and after each setInputs(). Texts, colours and visibility are all derived
 * again in apply(), so it alone decides what the card shows. Button presses read the members at
 * that moment and go out as suite commands, and the outcome of a headless one reaches onFeedback_
 * as text.
 */
#include "ZembKit/ui/Status/ZembVirtualMemoryGaugeCard.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

#include "ZembKit/core/Formatting/ZembByteFormatter.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Status/ZembAdaptiveGridLayout.hpp"
#include "ZembKit/ui/Status/ZembStatusCapsuleLabel.hpp"
#include "ZembKit/ui/Status/ZembStatusColours.hpp"
#include "ZembKit/ui/Status/ZembStatusFonts.hpp"
#include "ZembKit/ui/Status/ZembStatusGlassCard.hpp"
#include "ZembKit/ui/Status/ZembStatusHeaderLayout.hpp"
#include "ZembKit/ui/Status/ZembStatusLayouts.hpp"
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

// Sizes and whole percentages (rounded half away from zero) in the language's form.
std::string fmt(std::int64_t bytes, ZembLanguage language) { return ZembNumberText::bytes(language, bytes); }
// Rounding first leaves the formatter no fraction to round by a rule of its own: 62.5 goes in as
// 63 with no decimals.
std::string wholePercent(double percent, ZembLanguage language) {
    return ZembNumberText::percent(language, static_cast<double>(std::llround(percent)), 0);
}

// "a" and "b" become "a, b", and an empty list gives an empty string. The separator depends on the
// text gathered so far, so an empty first name brings no leading comma.
QString joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return QString::fromStdString(text);
}

}  // namespace

// build() needs the layout set up here and the accent colour, and apply() writes through the
// pointers that build() fills in, so the order of the three steps is fixed.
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
    build();
    apply();
}

// The widgets stay the same, so pointers to them remain valid across updates. The buttons need no
// new connections either, as their handlers read the members when pressed.
void ZembVirtualMemoryGaugeCard::setInputs(ZembVirtualMemorySummary summary, ZembLanguage language, QColor accentColor,
                                           ZembSuiteApp sourceApp, ZembStatusFeedback onFeedback) {
    summary_ = std::move(summary);
    language_ = language;
    accentColor_ = accentColor;
    sourceApp_ = sourceApp;
    onFeedback_ = std::move(onFeedback);
    apply();
}

// The first match wins. Critical pressure outranks an active expansion, which outranks swap in
// use; with normal pressure, no expansion and some swap used the result is cyan.
QColor ZembVirtualMemoryGaugeCard::statusColour(const ZembVirtualMemorySummary& summary) {
    if (summary.pressureLevel == "critical")
        return ZembGlassTokens::danger();
    if (summary.isVidoREVVirtualExpansionActive())
        return ZembGlassTokens::accentViolet();
    if (summary.swapUsedBytes >= 1)
        return ZembGlassTokens::accentCyan();
    return ZembGlassTokens::success();
}

// Pressure plays no part here, unlike in statusColour(). Critical pressure with no expansion and
// no swap in use therefore gives a STANDBY badge in the danger colour.
bool ZembVirtualMemoryGaugeCard::isVirtualMemoryActive(const ZembVirtualMemorySummary& summary) {
    return summary.isVidoREVVirtualExpansionActive() || summary.swapUsedBytes > 0;
}

// The default text stands in only for a success that brings no summary of its own. A failure
// passes its summary on unchanged, even an empty one. It uses no member, so it can still run for a
// result that arrives after the card is gone.
std::string ZembVirtualMemoryGaugeCard::outcomeText(const ZembSuiteCommandResult& result, const std::string& enDefault,
                                                    const std::string& trDefault, ZembLanguage language) {
    if (result.succeeded && result.summary.empty())
        return zembText(enDefault, trDefault, std::nullopt, language);
    return result.summary;
}

// The text is fixed in the language of the moment, which is why translated labels are set again in
// each apply().
QString ZembVirtualMemoryGaugeCard::text(const std::string& en, const std::string& tr) const {
    return QString::fromStdString(zembText(en, tr, std::nullopt, language_));
}

// Gives the button only if it would show whenever the card does. The test also counts a hidden
// parent: a thaw button that is itself visible still yields null while actions_ is hidden. It
// holds before the window is on screen, too.
ZembGlassButton* ZembVirtualMemoryGaugeCard::shown(ZembGlassButton* button) const {
    return button && button->isVisibleTo(card_) ? button : nullptr;
}

// Creates the widgets with empty texts and neutral values; nothing here reads the summary.
void ZembVirtualMemoryGaugeCard::build() {
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(stackSpacing);
    stack->addWidget(buildHeader());
    gaugeGrid_ = new QWidget;
    auto* gauges = new ZembAdaptiveGridLayout(gaugeMinimum, gaugeSpacing, gaugeRowSpacing, gaugeGrid_);
    // applyGauges() addresses these by position: 0 is physical memory, 1 the virtual area.
    for (int index = 0; index < 2; ++index) {
        auto* gauge = new ZembVirtualMemoryGauge({}, {}, 0, accentColor_);
        gauges->addWidget(gauge);
        gauges_.append(gauge);
    }
    stack->addWidget(gaugeGrid_);
    statGrid_ = new QWidget;
    auto* pills = new ZembAdaptiveGridLayout(pillMinimum, pillSpacing, pillSpacing, statGrid_);
    // applyStatPills() relies on this order: swap, disk pools, sparse disks, then RAM disks with
    // frozen applications.
    for (int index = 0; index < 4; ++index) {
        auto* pill = new ZembVirtualMemoryStatPill({}, {}, std::nullopt, ZembGlassTokens::textMuted());
        pills->addWidget(pill);
        pills_.append(pill);
    }
    stack->addWidget(statGrid_);
    // Room beyond what the content needs stays below it.
    stack->addStretch(1);
    card_ = new ZembStatusGlassCard(cardPadding, cardRadius, content);
    // Uses the layout that the constructor installed before calling build().
    layout()->addWidget(card_);
}

QWidget* ZembVirtualMemoryGaugeCard::buildHeader() {
    auto* badges = new QWidget;
    badgeFlow_ = new ZembFlowLayout(7, 5, badges);
    title_ = new ZembStatusSymbolLabel(
        QStringLiteral("externaldrive.badge.timemachine"), ZembTextStyle::metrics(ZembTextStyle::subheadline).points,
        {}, ZembTextStyle::font(ZembTextStyle::subheadline, QFont::Bold), ZembGlassTokens::textPrimary(), 6);
    badgeFlow_->addWidget(title_);
    // The badges are placed by applyHeader(), which keeps only those shown in the flow.
    auto badge = [&](const QFont& font, const QColor& colour, const QColor& fill, qreal padding) {
        // A capsule gets its parent directly because it is not in the flow yet. It is hidden at
        // once, or it would appear unplaced when the header is first shown.
        auto* capsule = new ZembStatusCapsuleLabel({}, font, colour, fill, padding, 2, badges);
        capsule->hide();
        return capsule;
    };
    // These colours only serve until the first applyHeader(), which sets them from the status.
    stateBadge_ = badge(ZembStatusFonts::monospaced(badgePoints, QFont::Bold), ZembGlassTokens::success(),
                        ZembGlassTokens::withOpacity(ZembGlassTokens::success(), 0.22), 7);
    liveBadge_ = badge(ZembTextStyle::systemFont(badgePoints, QFont::DemiBold), ZembGlassTokens::success(),
                       ZembGlassTokens::withOpacity(ZembGlassTokens::success(), 0.18), 6);
    // Reads the same in both languages, so it is set once and applyHeader() only decides whether
    // it shows.
    liveBadge_->setText(QStringLiteral("VidoREV Live"));
    effectiveBadge_ = badge(ZembStatusFonts::monospaced(badgePoints, QFont::DemiBold), ZembGlassTokens::textSecondary(),
                            ZembGlassTokens::surface2(), 6);

    auto* header = new QWidget;
    header_ = new ZembStatusHeaderLayout(headerGap, header);
    header_->addWidget(badges);
    header_->addWidget(buildActions());
    return header;
}

// Creates all three buttons whether or not they apply; applyHeader() decides which are visible and
// writes the two translated labels.
QWidget* ZembVirtualMemoryGaugeCard::buildActions() {
    actions_ = new QWidget;
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(actionSpacing);
    auto button = [&](const char* symbol, bool active) {
        auto* made = new ZembGlassButton({}, active);
        made->setSymbol(symbol);
        made->setFont(ZembTextStyle::font(ZembTextStyle::caption2, QFont::Bold));
        row->addWidget(made, 0, Qt::AlignVCenter);
        return made;
    };
    smartOffload_ = button("bolt.fill", true);
    // With the card as context object the connection ends when the card is destroyed, so the
    // handler cannot run on a deleted card.
    connect(smartOffload_, &QAbstractButton::clicked, this, [this] {
        sendHeadless(ZembSuiteCommandKind::ramSmartOffload, "Completed VidoREV Smart RAM Offload",
                     "VidoREV Akıllı RAM Açma tamamlandı");
    });
    thaw_ = button("sun.max.fill", false);
    connect(thaw_, &QAbstractButton::clicked, this, [this] {
        sendHeadless(ZembSuiteCommandKind::ramThawAll, "Thawed all frozen apps via VidoREV CLI",
                     "VidoREV CLI ile donuk uygulamalar uyandırıldı");
    });
    diskLab_ = button("externaldrive.badge.timemachine", false);
    diskLab_->setText(QStringLiteral("Disk Lab"));
    // No feedback: every outcome of opening the lab is silent.
    connect(diskLab_, &QAbstractButton::clicked, this, [this] {
        zembDispatchOpenUICommand(ZembSuiteCommandKind::ramOpenDiskLab, ZembSuiteApp::vidoREV, sourceApp_, true,
                                  "Opening VidoREV Virtual Disk Lab", "VidoREV Sanal Disk Laboratuvarı açılıyor",
                                  language_, {});
    });
    return actions_;
}

// The default texts arrive as references to temporaries made for the press, so the inner function
// keeps copies of them and of the language. It does not capture the card.
void ZembVirtualMemoryGaugeCard::sendHeadless(ZembSuiteCommandKind kind, const std::string& enDefault,
                                              const std::string& trDefault) const {
    // The inputs as they are at the press; the card may be updated or gone before the
    // outcome comes back.
    zembTriggerHeadlessCommand(
        kind, sourceApp_, ZembSuiteApp::vidoREV, false,
        [enDefault, trDefault, language = language_](const ZembSuiteCommandResult& result) {
            return outcomeText(result, enDefault, trDefault, language);
        },
        onFeedback_);
}

// The relayout comes last, once all texts and visibilities that affect the card's size are
// settled.
void ZembVirtualMemoryGaugeCard::apply() {
    applyHeader();
    applyGauges();
    applyStatPills();
    zembStatusRelayout(card_);
}

void ZembVirtualMemoryGaugeCard::applyHeader() {
    const QColor status = statusColour(summary_);
    title_->setText(text("Virtual Memory & VidoREV Pools", "Sanal Bellek & VidoREV Havuzları"));
    title_->setSymbolColour(status);
    stateBadge_->setText(isVirtualMemoryActive(summary_) ? text("ACTIVE", "AÇIK") : text("STANDBY", "HAZIR"));
    stateBadge_->setColours(status, ZembGlassTokens::withOpacity(status, 0.22));
    // The state badge is always in the list, and the others follow in a fixed order: live, then
    // effective.
    QList<ZembStatusCapsuleLabel*> shownBadges{stateBadge_};
    if (summary_.isVidoREVRunning)
        shownBadges.append(liveBadge_);
    if (summary_.totalVirtualAllocatedBytes() >= 1) {
        const std::string effective = fmt(summary_.totalEffectiveMemoryCapacityBytes(), language_);
        effectiveBadge_->setText(
            text(zembTemplate("Effective: {0}", {effective}), zembTemplate("Efektif: {0}", {effective})));
        shownBadges.append(effectiveBadge_);
    }
    // badges_ starts out empty, so the first call always fills the flow. Later calls compare which
    // badges are shown, not their texts, and leave the flow alone while that set is unchanged.
    if (shownBadges != badges_) {
        // Only the badges shown stand in the flow: it spaces every item it holds.
        for (ZembStatusCapsuleLabel* badge : {stateBadge_, liveBadge_, effectiveBadge_})
            badgeFlow_->removeWidget(badge);
        // Removing all and adding again keeps the order. If only the live badge were added to a
        // flow holding state and effective, it would end up last instead of in the middle.
        for (ZembStatusCapsuleLabel* badge : shownBadges)
            badgeFlow_->addWidget(badge);
        for (ZembStatusCapsuleLabel* badge : {stateBadge_, liveBadge_, effectiveBadge_})
            badge->setVisible(shownBadges.contains(badge));
        badges_ = shownBadges;
    }

    const ZembSuiteApp ram = ZembSuiteApp::vidoREV;
    // Asked afresh on every update: the RAM application may have been installed or removed.
    const bool installed = ram.isInstalled();
    // Either the desktop entry or the command-line tool is enough for offload and thaw. The disk
    // lab button below asks for the installed application itself.
    const bool reachable = installed || ram.isCLIAvailable();
    if (reachable) {
        smartOffload_->setText(text("Smart Offload", "Akıllı RAM Aç"));
        const bool frozen = summary_.frozenAppCount >= 1;
        if (frozen) {
            // The brackets are part of the inserted value, so a count of 3 gives "Thaw (3)".
            const std::string count = "(" + ZembNumberText::integer(language_, summary_.frozenAppCount) + ")";
            thaw_->setText(text(zembTemplate("Thaw {0}", {count}), zembTemplate("Uyandır {0}", {count})));
        }
        thaw_->setVisible(frozen);
        diskLab_->setVisible(installed);
    }
    // When the application is out of reach the buttons keep their last texts and flags, and hiding
    // their common parent takes them all off the card.
    actions_->setVisible(reachable);
}

// The label shows a rounded percentage while the bar gets the exact one: 62.5 reads as 63 but
// fills 0.625 of the bar. The first gauge keeps the accent colour; the second takes the status
// colour, so it matches the state badge.
void ZembVirtualMemoryGaugeCard::applyGauges() {
    const double physical = summary_.physicalUsedPercent();
    gauges_[0]->setValues(
        text("Physical RAM", "Fiziksel RAM"),
        QString::fromStdString(fmt(summary_.physicalUsedBytes, language_) + " / " + fmt(summary_.physicalTotalBytes, language_) +
                               " (" + wholePercent(physical, language_) + ")"),
        physical / 100, accentColor_);
    const std::int64_t capacity = summary_.totalVirtualAllocatedBytes();
    const double virtualPercent = summary_.virtualUsedPercent();
    // With no capacity there is no used/total pair to show, so a standby text takes its place.
    const QString virtualValue =
        capacity < 1 ? text("0 B (Standby)", "0 B (Boşta)")
                     : QString::fromStdString(fmt(summary_.totalVirtualUsedBytes(), language_) + " / " + fmt(capacity, language_) +
                                              " (" + wholePercent(virtualPercent, language_) + ")");
    gauges_[1]->setValues(text("Virtual RAM Area (Swap + VidoREV)", "Sanal RAM Alanı (Swap + VidoREV)"),
                          virtualValue, virtualPercent / 100, statusColour(summary_));
}

void ZembVirtualMemoryGaugeCard::applyStatPills() {
    const ZembVirtualMemorySummary& s = summary_;
    const QString off = text("Off", "Kapalı");

    // Stays without a value when there is no swap, which is not the same as an empty text. With 25
    // percent of encrypted swap used it reads "25% • AES-XTS".
    std::optional<QString> swapDetail;
    if (s.swapTotalBytes >= 1)
        swapDetail = QString::fromStdString(wholePercent(s.swapUsedPercent(), language_) + " • " +
                                            (s.swapEncrypted ? "AES-XTS" : "Plain"));
    // The number of swap files joins the title only from 1 on: 2 files give "Linux Swap (2)", none
    // gives "Linux Swap".
    pills_[0]->setValues(
        QString::fromStdString(s.swapFileCount >= 1
                                   ? "Linux Swap (" + ZembNumberText::integer(language_, s.swapFileCount) + ")"
                                   : "Linux Swap"),
        QString::fromStdString(fmt(s.swapUsedBytes, language_) + " / " + fmt(s.swapTotalBytes, language_)), swapDetail,
        s.swapUsedBytes < 1 ? ZembGlassTokens::textSecondary() : ZembGlassTokens::accentCyan());

    // The pool count decides both value and colour, so "Off" is always muted. The names are passed
    // on regardless; without any the detail is an empty text.
    pills_[1]->setValues(
        text("mmap Disk Pools", "Disk Bellek Havuzu"),
        s.activeDiskPoolCount < 1
            ? off
            : QString::fromStdString(fmt(s.diskPoolActualDiskBytes, language_) + " / " + fmt(s.diskPoolVirtualBytes, language_)),
        joined(s.diskPoolNames),
        s.activeDiskPoolCount < 1 ? ZembGlassTokens::textMuted() : ZembGlassTokens::accentViolet());

    // Follows the same pattern as the disk pools, with the count of mounted disks and teal when
    // there is at least one.
    pills_[2]->setValues(
        text("Virtual Sparse Disk", "Sanal Seyrek Disk"),
        s.mountedSparseDiskCount < 1
            ? off
            : QString::fromStdString(fmt(s.sparseDiskActualBytes, language_) + " / " + fmt(s.sparseDiskVirtualBytes, language_)),
        joined(s.sparseDiskNames),
        s.mountedSparseDiskCount < 1 ? ZembGlassTokens::textMuted() : ZembStatusColours::teal());

    // Value, detail and colour are chosen separately. A mounted RAM disk puts its size ahead of
    // the frozen count, and reclaimed bytes come ahead of the disk names. With one disk, 4 frozen
    // applications and some bytes reclaimed, the pill shows the disk's size, the reclaimed amount
    // and the warning colour; with none of these it reads "0 frozen" in the muted one.
    pills_[3]->setValues(text("RAM-Disk / Frozen", "RAM-Disk / Donuk"),
                         QString::fromStdString(s.mountedRAMDiskCount >= 1
                                                    ? fmt(s.ramDiskTotalBytes, language_)
                                                    : zembPlural(static_cast<double>(s.frozenAppCount), "{0} frozen",
                                                                 "{0} frozen", "{0} donuk", language_)),
                         s.reclaimedFromFrozenBytes >= 1
                             ? QString::fromStdString("↓ " + fmt(s.reclaimedFromFrozenBytes, language_))
                             : joined(s.ramDiskNames),
                         s.mountedRAMDiskCount > 0 || s.frozenAppCount >= 1 ? ZembGlassTokens::warning()
                                                                            : ZembGlassTokens::textMuted());
}
