/*
 * Shows the blocklist categories as switchable tiles under a header with the active rule total. A
 * click asks the view model to toggle the category and changes nothing on the tile itself. The new
 * state comes back through the view model's signals to redraw, which passes each tile its state
 * and texts, so the tiles show what the config holds.
 */
#include "ZembDNS/Tabs/Rules/BuiltInCategoriesCard.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Tabs/Rules/CategoryToggleTile.hpp"
#include "ZembDNS/Tabs/Rules/RulesTabParts.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

BuiltInCategoriesCard::BuiltInCategoriesCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel) {
    setObjectName(QStringLiteral("builtInCategoriesCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "shield.lefthalf.filled", 16, 12);
    title_ = card.title;
    total_ = makeZembDNSPlainLabel(card.card, ZembTextStyle::caption, accent);
    total_->setObjectName(QStringLiteral("categoriesTotal"));
    total_->setFont(zembDNSMonospacedFont(ZembTextStyle::caption, QFont::Bold));
    card.header->addWidget(total_);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(10);
    constexpr int columns = 3;
    for (int column = 0; column < columns; ++column)
        grid->setColumnStretch(column, 1);
    int index = 0;
    // Tiles are placed row by row: index 4 goes to row 4 / 3 = 1, column 4 % 3 = 1. The category
    // is captured by value, so each click handler keeps its own.
    for (BlocklistCategory category : BlocklistCategory::allCases()) {
        auto* tile = new CategoryToggleTile(category, accent, card.card);
        connect(tile, &QAbstractButton::clicked, this, [this, category] {
            if (viewModel_)
                viewModel_->rules().toggleCategory(category);
        });
        // Tiles of a row share its height: the tallest one's (a title on two lines).
        grid->addWidget(tile, index / columns, index % columns);
        tiles_.push_back(tile);
        ++index;
    }
    card.column->addLayout(grid);

    // The total has its own signal beside configChanged, so a new rule count reaches the header
    // without a config change. The first redraw below fills the texts, which the constructor
    // leaves unset.
    for (auto signal : {&VEZIzarevViewModel::configChanged, &VEZIzarevViewModel::ruleCountChanged,
                        &VEZIzarevViewModel::languageChanged})
        connect(&viewModel, signal, this, &BuiltInCategoriesCard::redraw);
    redraw();
}

// Refreshes the title, total and tiles together, whichever signal came in. It does nothing once
// the view model is gone, so the last texts stay.
void BuiltInCategoriesCard::redraw() {
    if (!viewModel_)
        return;
    using ZembDNSStudioText::text;
    const ZembLanguage language = viewModel_->language();
    title_->setText(text(language, "Built-In Shield Categories", "Yerleşik Kalkan Kategorileri"));
    setZembDNSLabelText(total_, QString::fromStdString(zembPlural(
                                    static_cast<double>(viewModel_->activeBlocklistRuleCount()),
                                    "{0} total active rule", "{0} total active rules", "Toplam {0} aktif kural",
                                    language)));
    const auto& enabled = viewModel_->config().enabledCategories;
    for (CategoryToggleTile* tile : tiles_) {
        const BlocklistCategory category = tile->category();
        // This is the number of suffixes built in for the category, shown whether or not it is
        // enabled; the header total counts the active rules instead.
        const auto count = static_cast<double>(BlocklistEngine::builtInCount(category));
        tile->display(enabled.contains(category),
                      QString::fromStdString(category.localizedTitle(language)),
                      QString::fromStdString(category.localizedDescription(language)),
                      QString::fromStdString(zembPlural(count, "{0} curated suffix", "{0} curated suffixes",
                                                        "{0} özenle seçilmiş alan", language)));
    }
}
