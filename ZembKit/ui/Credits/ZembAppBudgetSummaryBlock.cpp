/*
 * Draws a spending summary from four stored inputs: application name, optional budget, warnings
 * and language. The constructor builds the widget tree once; setInputs replaces all four inputs
 * and runs apply, which rewrites texts, colours and visibility, while rebuildWarnings recreates
 * the warning rows when their list differs. With a budget the today and month rows show; without
 * one a single sentence takes their place, and warnings show in both cases. showStore reads the
 * inputs from the account store and passes them to setInputs, so the block keeps no reference to
 * the store.
 */
#include "ZembKit/ui/Credits/ZembAppBudgetSummaryBlock.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/ui/Credits/ZembCreditsLabel.hpp"
#include "ZembKit/ui/Credits/ZembCompactProgressBar.hpp"
#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/Credits/ZembLanguageAwareUIState.hpp"
#include "ZembKit/ui/ZembFittedLabels.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

// The smallest type size a spend figure may shrink to, from its normal 11, before it is elided.
constexpr qreal minimumValuePoints = 8;

// The status badge: its text on a capsule of its tone at 0.16.
class BadgeLabel : public QLabel {
public:
    explicit BadgeLabel(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("badge"));
        setTextFormat(Qt::PlainText);
        setFont(ZembTextStyle::systemFont(10, QFont::DemiBold));
        setContentsMargins(6, 2, 6, 2);
        // Fixed in both directions, so the capsule hugs the text plus its margins and the header
        // row does not stretch it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setTone(const QColor& tone) {
        tone_ = tone;
        zembCreditsSetTextColour(this, tone);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ZembGlassShape::capsule(QRectF(rect())), ZembGlassTokens::withOpacity(tone_, 0.16));
        // The painter must end before the base class paints, because QLabel opens its own on the
        // same widget and only one may be active at a time. The capsule is drawn first so that the
        // text lies on top of it.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QColor tone_;
};

// One warning: its mark and message on a rounded box of its tone.
class WarningRow : public QWidget {
public:
    // The tone is picked once from the warning's severity and then used for the mark, the fill and
    // the border. The row takes over the message text and holds no reference to the warning, so
    // the list it came from may change afterwards.
    WarningRow(const ZembBudgetWarning& warning, QWidget* parent)
        : QWidget(parent), tone_(warning.isCritical() ? ZembGlassTokens::danger() : ZembGlassTokens::warning()) {
        setObjectName(QStringLiteral("warning"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(6);
        auto* mark = new ZembCreditsSymbolView(
            warning.isCritical() ? "exclamationmark.octagon.fill" : "exclamationmark.triangle.fill", 11, tone_, 1,
            this);
        mark->setObjectName(QStringLiteral("warningSymbol"));
        row->addWidget(mark, 0, Qt::AlignTop);
        // The gateway's text is never cut: it wraps, anywhere in a word too long for the line.
        auto* message = zembCreditsWrappingLabel(this, QStringLiteral("warningMessage"),
                                                 ZembTextStyle::systemFont(11, QFont::Normal), ZembGlassTokens::textPrimary());
        message->setText(QString::fromStdString(warning.message));
        row->addWidget(message, 1, Qt::AlignTop);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZembGlassShape::fillAndBorder(painter, QRectF(rect()), 8, ZembGlassTokens::withOpacity(tone_, 0.14),
                                      ZembGlassTokens::withOpacity(tone_, 0.32));
    }

private:
    QColor tone_;
};

}  // namespace

ZembAppBudgetSummaryBlock::ZembAppBudgetSummaryBlock(QString appName, std::optional<ZembAppBudgetStatus> budget,
                                                     std::vector<ZembBudgetWarning> warnings, ZembLanguage language,
                                                     QWidget* parent)
    : QWidget(parent),
      appName_(std::move(appName)),
      budget_(std::move(budget)),
      warnings_(std::move(warnings)),
      language_(language) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* gauge = new ZembCreditsSymbolView("gauge.with.dots.needle.33percent", 11, ZembGlassTokens::textSecondary(),
                                            0, this);
    gauge->setObjectName(QStringLiteral("headerSymbol"));
    header->addWidget(gauge);
    // A long application name elides, whole in the tooltip; the badge keeps its room.
    title_ = zembCreditsElidingLabel(this, QStringLiteral("title"), ZembTextStyle::systemFont(11.5, QFont::DemiBold),
                                     ZembGlassTokens::textPrimary());
    // The stretch gives the title the spare width, which keeps the badge at the right edge.
    header->addWidget(title_, 1);
    badge_ = new BadgeLabel(this);
    header->addWidget(badge_);
    stack->addLayout(header);

    today_ = makeSpendRow(QStringLiteral("today"));
    month_ = makeSpendRow(QStringLiteral("month"));
    stack->addWidget(today_.row);
    stack->addWidget(month_.row);

    noCap_ = zembCreditsWrappingLabel(this, QStringLiteral("noCapSentence"), ZembTextStyle::systemFont(11, QFont::Normal),
                                      ZembGlassTokens::textMuted());
    stack->addWidget(noCap_);

    warningList_ = new QWidget(this);
    warningList_->setObjectName(QStringLiteral("warnings"));
    warningLayout_ = new QVBoxLayout(warningList_);
    warningLayout_->setContentsMargins(0, 0, 0, 0);
    warningLayout_->setSpacing(5);
    stack->addWidget(warningList_);
    // Must stay last: it writes to the labels, rows and warning layout created above.
    apply();
}

// Builds one row: caption on the left, figure on the right, bar beneath. The name prefixes the
// object names, so "today" gives todayRow, todayLabel, todayValue and todayBar. The returned
// struct holds plain pointers; its row widget belongs to this block and is the parent of the other
// three, so copying the struct copies no widget.
ZembAppBudgetSummaryBlock::SpendRow ZembAppBudgetSummaryBlock::makeSpendRow(const QString& name) {
    SpendRow row;
    row.row = new QWidget(this);
    row.row->setObjectName(name + QStringLiteral("Row"));
    auto* stack = new QVBoxLayout(row.row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    row.label = zembCreditsPlainLabel(row.row, name + QStringLiteral("Label"), ZembTextStyle::systemFont(11, QFont::Normal),
                           ZembGlassTokens::textSecondary());
    line->addWidget(row.label);
    line->addStretch(1);
    // Large amounts stay whole as long as they can: smaller type first, then elided with
    // the whole figure in the tooltip.
    row.value = zembCreditsElidingLabel(row.row, name + QStringLiteral("Value"), ZembTextStyle::systemFont(11, QFont::Normal),
                                        ZembGlassTokens::textSecondary(), minimumValuePoints);
    line->addWidget(row.value, 0, Qt::AlignRight | Qt::AlignVCenter);
    stack->addLayout(line);
    row.bar = new ZembCompactProgressBar(0, ZembGlassTokens::success(), row.row);
    row.bar->setObjectName(name + QStringLiteral("Bar"));
    stack->addWidget(row.bar);
    return row;
}

// Replaces all four inputs before the single redraw, so apply never mixes old and new values. The
// parameters are taken by value and moved in, so the block owns what it draws.
void ZembAppBudgetSummaryBlock::setInputs(QString appName, std::optional<ZembAppBudgetStatus> budget,
                                          std::vector<ZembBudgetWarning> warnings, ZembLanguage language) {
    appName_ = std::move(appName);
    budget_ = std::move(budget);
    warnings_ = std::move(warnings);
    language_ = language;
    apply();
}

void ZembAppBudgetSummaryBlock::showStore(const ZembCreditsAccountStore& store, ZembLanguage language) {
    setInputs(QString::fromStdString(store.currentAppName()), store.currentAppBudget(), store.budgetWarnings(),
              language);
}

// A reached cap is danger whatever the ratio. Otherwise 0.79 gives success, 0.8 gives warning and
// 1 gives danger: both bounds belong to the higher step.
QColor ZembAppBudgetSummaryBlock::barTint(double ratio, bool reached) {
    if (reached || ratio >= 1)
        return ZembGlassTokens::danger();
    if (ratio >= 0.8)
        return ZembGlassTokens::warning();
    return ZembGlassTokens::success();
}

// Shows a row in one of two modes. A missing, zero or negative cap counts as no cap: only the
// spent amount shows and the bar hides. With a cap of 50, spending of 41 and a ratio of 0.82, the
// figure shows both amounts and the percentage, and the bar takes the warning tint. A missing
// ratio counts as 0. Both modes set font and colour, because the row is reused and would otherwise
// keep the look of the mode before.
void ZembAppBudgetSummaryBlock::showSpendRow(SpendRow& row, const QString& label, double spent,
                                             std::optional<double> cap, std::optional<double> ratio, bool exceeded) {
    using namespace ZembCreditsUIFormatter;
    const bool hasCap = cap && *cap > 0;
    const double r = ratio.value_or(0);
    const std::string spentText = formatCredits(spent, language_);
    row.label->setText(label);
    if (hasCap) {
        const std::string capText = formatCredits(*cap, language_);
        // The percent sign is the template's, so each catalog writes it its own way ("24 %").
        const std::string share = ZembNumberText::integer(language_, percentage(r));
        row.value->setText(zembCreditsText(zembTemplate("{0} / {1} cr ({2}%)", {spentText, capText, share}),
                                           zembTemplate("{0} / {1} kr ({2}%)", {spentText, capText, share}), language_));
        row.value->setFont(ZembTextStyle::systemFont(11, QFont::Medium));
        zembCreditsSetTextColour(row.value, ZembGlassTokens::textPrimary());
        row.bar->setRatio(r);
        // The exceeded flag is shared by both rows, so it counts here only once this row's own
        // ratio has reached 1. With the month at 1.1 and today at 0.3, the today bar keeps the
        // success tint.
        row.bar->setTint(barTint(r, exceeded && r >= 1));
    } else {
        row.value->setText(zembCreditsText(zembTemplate("{0} cr · No cap", {spentText}),
                                           zembTemplate("{0} kr · Limitsiz", {spentText}), language_));
        row.value->setFont(ZembTextStyle::systemFont(11, QFont::Normal));
        zembCreditsSetTextColour(row.value, ZembGlassTokens::textSecondary());
    }
    // A hidden bar keeps its last ratio and tint; both are set again above before it reappears.
    row.bar->setVisible(hasCap);
}

// The rows are recreated only when the list differs from the one they show, so repeated updates
// with the same warnings leave the widgets alone. Comparing the count as well makes sure the
// layout holds a row for each entry.
void ZembAppBudgetSummaryBlock::rebuildWarnings() {
    if (warnings_ == shownWarnings_ && warningLayout_->count() == static_cast<int>(warnings_.size()))
        return;
    // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
    // Deleting only the item would leave the old rows as children of warningList_, outside the
    // layout.
    while (QLayoutItem* item = warningLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ZembBudgetWarning& warning : warnings_)
        warningLayout_->addWidget(new WarningRow(warning, warningList_));
    shownWarnings_ = warnings_;
}

void ZembAppBudgetSummaryBlock::apply() {
    const std::string name = appName_.toStdString();
    title_->setText(zembCreditsText(zembTemplate("{0} Spending", {name}),
                                    zembTemplate("{0} Harcaması", {name}), language_));

    // The cast holds because the constructor puts a BadgeLabel in badge_. Exceeded is tested
    // before nearLimit, so a budget with both flags reads as reached. With neither flag the old
    // text and tone remain, unseen, as the badge is hidden below.
    auto* badge = static_cast<BadgeLabel*>(badge_);
    if (budget_ && budget_->exceeded) {
        badge->setText(zembCreditsText("Cap Reached", "Limit Doldu", language_));
        badge->setTone(ZembGlassTokens::danger());
    } else if (budget_ && budget_->nearLimit) {
        badge->setText(zembCreditsText("Near Cap", "Limite Yakın", language_));
        badge->setTone(ZembGlassTokens::warning());
    }
    badge_->setVisible(budget_ && (budget_->exceeded || budget_->nearLimit));

    today_.row->setVisible(budget_.has_value());
    month_.row->setVisible(budget_.has_value());
    noCap_->setVisible(!budget_);
    if (budget_) {
        showSpendRow(today_, zembCreditsText("Today", "Bugün", language_), budget_->spentTodayCredits,
                     budget_->dailyLimitCredits, budget_->effectiveDailyRatio(), budget_->exceeded);
        showSpendRow(month_, zembCreditsText("This Month", "Bu Ay", language_), budget_->spentMonthCredits,
                     budget_->monthlyLimitCredits, budget_->effectiveMonthlyRatio(), budget_->exceeded);
    } else {
        noCap_->setText(zembCreditsText(zembTemplate("No spending cap configured for {0} yet.", {name}),
                                        zembTemplate("{0} için henüz harcama limiti tanımlanmadı.", {name}),
                                        language_));
    }

    rebuildWarnings();
    // An empty list hides the container, so the stack leaves no spacing for it under the last row.
    warningList_->setVisible(!warnings_.empty());
}
