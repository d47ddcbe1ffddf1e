/*
 * Shows the results of the upstream latency race and lets the user start a race or switch
 * upstream. Buttons only call the resolver tools; their change signal, like a new configuration or
 * language, leads to redraw(), which refreshes the fixed parts of the card. The result rows are
 * costlier, so redraw() calls rebuildRows() only when the results or the language differ from the
 * snapshot the rows were built from. Rows and snapshot share one index, which the marking of the
 * current preset relies on.
 */
#include "ZembDNS/Tabs/EncryptedDNS/LatencyRaceCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSCardParts.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSLatencyScale.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSWidgets.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembDNS/Widgets/ZembDNSBusyControl.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSElidedLabel.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"

using namespace EncryptedDNSCardParts;

LatencyRaceCard::LatencyRaceCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent) {
    setObjectName(QStringLiteral("LatencyRaceCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "speedometer", 16, 12);
    title_ = card.title;
    QWidget* content = card.card->content();

    subtitle_ = titleWithDescription(card, 2, "raceSubtitle");
    fastestButton_ = new ZembGlassButton(QString(), true, content);
    fastestButton_->setObjectName(QStringLiteral("useFastestButton"));
    fastestButton_->setSymbol("hare.fill");
    connect(fastestButton_, &QAbstractButton::clicked, this, [this] {
        if (!viewModel_)
            return;
        // The results are read at the moment of the click, not captured earlier. The first one
        // that succeeded is taken as the fastest, which holds only while the tools deliver them
        // sorted with the quickest first. If none succeeded, the click changes nothing.
        const auto& results = viewModel_->resolverTools().benchmarkResults();
        const auto fastest = std::find_if(results.begin(), results.end(), [](const auto& r) { return r.succeeded; });
        if (fastest != results.end())
            viewModel_->resolverTools().selectUpstreamPreset(fastest->preset);
    });
    card.header->addWidget(fastestButton_);
    spinner_ = new ZembSpinner(QColor(Qt::white), 14, content);
    spinner_->setObjectName(QStringLiteral("raceSpinner"));
    card.header->addWidget(spinner_);
    runButton_ = new ZembPrimaryButton(QString(), content);
    runButton_->setObjectName(QStringLiteral("runRaceButton"));
    connect(runButton_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->resolverTools().runLatencyBenchmark();
    });
    card.header->addWidget(runButton_);

    emptyText_ = makeZembDNSPlainLabel(content, ZembTextStyle::caption, ZembGlassTokens::textMuted());
    emptyText_->setObjectName(QStringLiteral("raceEmptyText"));
    emptyText_->setWordWrap(true);
    emptyText_->setContentsMargins(0, 6, 0, 6);
    card.column->addWidget(emptyText_);
    // A race nobody answered says so once, over rows that offer nothing to choose.
    outcome_ = makeZembDNSPlainLabel(content, ZembTextStyle::caption, ZembGlassTokens::danger());
    outcome_->setObjectName(QStringLiteral("raceOutcome"));
    outcome_->setWordWrap(true);
    card.column->addWidget(outcome_);
    // The rows sit in a widget of their own so that one setVisible() hides or shows them together.
    rowList_ = new QWidget(content);
    rowList_->setObjectName(QStringLiteral("raceRows"));
    rowLayout_ = new QVBoxLayout(rowList_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(8);
    card.column->addWidget(rowList_);

    // Results and the running state come from the tools object, configuration and language from
    // the view model, so both have to be connected.
    connect(&viewModel.resolverTools(), &VEZIzarevResolverTools::resolverToolsChanged, this,
            &LatencyRaceCard::redraw);
    for (auto signal : {&VEZIzarevViewModel::configChanged, &VEZIzarevViewModel::languageChanged})
        connect(&viewModel, signal, this, &LatencyRaceCard::redraw);
    redraw();
}

// The scale decides the tone from result and rank; only the colour is chosen here. It is a member
// because the accent belongs to the card.
QColor LatencyRaceCard::toneColour(const DNSBenchmarkResult& result, int rank) const {
    using Tone = EncryptedDNSLatencyScale::BarTone;
    switch (EncryptedDNSLatencyScale::barColour(result, rank)) {
        case Tone::fadedDanger: return faded(ZembGlassTokens::danger(), 0.6);
        case Tone::success: return ZembGlassTokens::success();
        case Tone::accent: return accent_;
        case Tone::warning: return ZembGlassTokens::warning();
    }
    // Reached only by a value outside the listed tones; it keeps the function from ending without
    // a return.
    return ZembGlassTokens::warning();
}

void LatencyRaceCard::redraw() {
    if (!viewModel_)
        return;
    const VEZIzarevViewModel& vm = *viewModel_;
    const ZembLanguage language = vm.language();
    const bool running = vm.resolverTools().isBenchmarking();
    const auto& results = vm.resolverTools().benchmarkResults();
    title_->setText(text(language, "Live Upstream Latency Race", "Canlı Üst DNS Gecikme Yarışı"));
    setZembDNSLabelText(subtitle_, text(language,
                                        "Measures real concurrent encrypted RTT (cache bypassed) across every upstream "
                                        "provider.",
                                        "Tüm şifreli sağlayıcılar arasında önbelleksiz eşzamanlı gerçek RTT gecikmesini "
                                        "ölçer."));
    // Same rule as in the click handler: first success, so the name on the button and the preset
    // it selects agree for the same results.
    const auto fastest = std::find_if(results.begin(), results.end(), [](const auto& r) { return r.succeeded; });
    fastestButton_->setVisible(fastest != results.end());
    // Without a success there is no result to dereference; the button is hidden then and may keep
    // its old text.
    if (fastest != results.end()) {
        const std::string name = vm.resolverTools().racedName(fastest->preset);
        fastestButton_->setText(text(language, zembTemplate("Use Fastest ({0})", {name}), "En Hızlıyı Seç"));
    }
    spinner_->setVisible(running);
    // A race in progress blocks the start of another; the button comes back with the redraw that
    // finds the race over.
    setZembDNSEnabledKeepingFocus(runButton_, !running);
    runButton_->setText(running ? text(language, "Racing...", "Ölçülüyor...") : text(language, "Run Race", "Yarışı Başlat"));
    setZembDNSLabelText(emptyText_,
                        text(language,
                             "Click \"Run Race\" to benchmark Cloudflare, Quad9, Mullvad, AdGuard, and NextDNS in "
                             "parallel.",
                             "Cloudflare, Quad9, Mullvad, AdGuard ve NextDNS hızlarını paralel ölçmek için \"Yarışı "
                             "Başlat\"a tıklayın."));
    // Three states follow from the results. None at all shows the hint alone, at least one success
    // shows the rows alone, and results without a success show the outcome line above the rows.
    emptyText_->setVisible(results.empty());
    rowList_->setVisible(!results.empty());
    setZembDNSLabelText(
        outcome_, text(language, "No upstream answered the race.", "Yarışta hiçbir üst DNS yanıt vermedi."));
    outcome_->setVisible(!results.empty() && fastest == results.end());
    // built_ forces the first build, since empty results in English would equal the initial
    // snapshot. Afterwards a change of configuration or running state leaves the rows in place, so
    // a button that is being clicked is not deleted under its own signal.
    if (!built_ || results != shownResults_ || language != shownLanguage_)
        rebuildRows();
    // Comes after the rebuild, so new rows get their mark too. It runs on each redraw because the
    // upstream can change while the results stay the same.
    const DNSUpstreamPreset current = vm.config().upstream.preset;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        // Index n in rows_ and shownResults_ means the same result; rows of failed presets have no
        // button and are skipped.
        if (rows_[index].select)
            rows_[index].select->setActive(shownResults_[index].preset == current);
    }
}

// Expects a live view model, which redraw() has checked. Throws away the old rows and builds one
// per result.
void LatencyRaceCard::rebuildRows() {
    const VEZIzarevViewModel& vm = *viewModel_;
    built_ = true;
    // The snapshot is taken first and the rows are built from it, so the next redraw() compares
    // against what is really on screen.
    shownResults_ = vm.resolverTools().benchmarkResults();
    shownLanguage_ = vm.language();
    // Row holds bare pointers to the widgets deleted below, so the list is emptied before they go.
    rows_.clear();
    // takeAt() hands the item over to the caller, and deleting an item does not delete its widget,
    // so both are deleted. The widget takes the row's labels, bar and button with it. An empty
    // layout returns null and ends the loop.
    while (QLayoutItem* item = rowLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // One maximum for the whole race keeps the bars of different rows comparable.
    const double maxMs = EncryptedDNSLatencyScale::maxMs(shownResults_);
    // Only presets that answered are ranked and offered: a failed one is no choice.
    int answered = 0;
    for (std::size_t index = 0; index < shownResults_.size(); ++index) {
        const DNSBenchmarkResult& result = shownResults_[index];
        // Rank 0 means unranked and does not use up a number: success, failure, success gives 1,
        // 0, 2.
        const int rank = result.succeeded ? ++answered : 0;
        const bool winner = rank == 1;
        // The empty braces set all pointers to null, so select stays null unless a button is made
        // below.
        Row parts{};
        parts.row = surfaceBlock(rowList_, "raceRow", 9);
        parts.row->setProperty("preset", QString::fromUtf8(result.preset.rawValue()));
        auto* line = new QHBoxLayout(parts.row);
        line->setContentsMargins(10, 6, 10, 6);
        line->setSpacing(10);
        parts.rank = label(parts.row, 11, QFont::Bold, winner ? ZembGlassTokens::success() : ZembGlassTokens::textMuted(),
                           true);
        parts.rank->setText(rank ? QStringLiteral("#") + QString::fromStdString(
                                       ZembNumberText::integer(shownLanguage_, rank))
                                 : QString());
        // Each row has its own layout, so the columns line up only because rank, name and latency
        // have fixed widths. The bar takes the rest: in a failed row 500 wide that is 500 - 20 -
        // 26 - 150 - 64 - 3 × 10 = 210.
        parts.rank->setFixedWidth(26);
        // A name wider than its column is cut with an ellipsis, whole in the tooltip.
        auto* name = new ZembDNSElidedLabel(parts.row);
        name->setFont(ZembTextStyle::systemFont(12.5, QFont::DemiBold));
        name->setStyleSheet(QStringLiteral("color: %1;").arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
        name->setFullText(QString::fromStdString(vm.resolverTools().racedName(result.preset)));
        name->setFixedWidth(150);
        parts.name = name;
        parts.bar = new EncryptedDNSLatencyBar(parts.row);
        parts.bar->set(EncryptedDNSLatencyScale::barFraction(result.latencyMs, maxMs), toneColour(result, rank));
        // The latency is optional and is dereferenced below, so its presence is tested along with
        // the success.
        if (result.latencyMs && result.succeeded) {
            parts.latency = label(parts.row, 12, QFont::Bold,
                                  rank == 1 ? ZembGlassTokens::success() : ZembGlassTokens::textPrimary(), true);
            parts.latency->setText(milliseconds(shownLanguage_, *result.latencyMs, 0));
        } else {
            parts.latency = label(parts.row, 11, QFont::Bold, ZembGlassTokens::danger());
            parts.latency->setText(text(shownLanguage_, "Failed", "Hata"));
        }
        parts.latency->setFixedWidth(64);
        parts.latency->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(parts.rank);
        line->addWidget(parts.name);
        line->addWidget(parts.bar, 1);
        line->addWidget(parts.latency);
        if (result.succeeded) {
            parts.select = new ZembGlassButton(text(shownLanguage_, "Select", "Seç"), false, parts.row);
            // Copied for the lambda: result refers into shownResults_, which the next rebuild
            // replaces.
            const DNSUpstreamPreset preset = result.preset;
            connect(parts.select, &QAbstractButton::clicked, this, [this, preset] {
                if (viewModel_)
                    viewModel_->resolverTools().selectUpstreamPreset(preset);
            });
            line->addWidget(parts.select);
        }
        rowLayout_->addWidget(parts.row);
        // Failed results are added as well; leaving them out would shift the index shared with
        // shownResults_.
        rows_.push_back(parts);
    }
}
