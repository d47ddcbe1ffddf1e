/*
 * Offers the full list of models behind a disclosure, narrowed by a search text and one category.
 * Query, category and open state live in the card's UI state: the field and the pills write there
 * and refilter reads them back, so a rebuilt body regains them. Render sets the texts and ends in
 * refilter, which can also run alone when only the filter changed. The list gets the card's row
 * snapshot with the positions of the matches, and an activated row goes to the card as the new
 * selection.
 */
#include "ZembKit/ui/AISettings/ZembAICardModelBrowserSection.hpp"

#include <QVBoxLayout>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/AISettings/ZembAICategoryPill.hpp"
#include "ZembKit/ui/AISettings/ZembAIDisclosureCard.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowListModel.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowListView.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelSearchField.hpp"
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"
#include "ZembKit/ui/Status/ZembStatusText.hpp"
#include "ZembKit/ui/ZembFlowLayout.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

ZembAICardModelBrowserSection::ZembAICardModelBrowserSection(ZembAIUnifiedSettingsCard& card)
    : ZembAICardSection(card) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    disclosure_ = new ZembAIDisclosureCard(card.uiState(), &ZembAIUnifiedSettingsUIState::showAllModels,
                                           &ZembAIUnifiedSettingsUIState::setShowAllModels,
                                           [this] { return makeContent(); }, this);
    disclosure_->setObjectName(QStringLiteral("modelBrowser"));
    outer->addWidget(disclosure_);
}

ZembAIModelSearchField* ZembAICardModelBrowserSection::searchField() const {
    return searchField_;
}

ZembAIModelRowListView* ZembAICardModelBrowserSection::list() const {
    return list_;
}

ZembStatusText* ZembAICardModelBrowserSection::emptyText() const {
    return emptyText_;
}

// Leaves out entries that have become null, so callers can use each pointer without a test.
std::vector<ZembAICategoryPill*> ZembAICardModelBrowserSection::pills() const {
    std::vector<ZembAICategoryPill*> shown;
    for (const auto& pill : pills_)
        if (pill)
            shown.push_back(pill);
    return shown;
}

QWidget* ZembAICardModelBrowserSection::makeContent() {
    // A plain child paints nothing of its own; made without a parent, it must not be marked
    // translucent (it would carry a window's alpha format into the card).
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    searchField_ = new ZembAIModelSearchField(content);
    // Only stores the query; the rows change when refilter reads it from the state.
    connect(searchField_, &ZembAIModelSearchField::queryEdited, this,
            [this](const QString& query) { this->card().uiState().setSearchQuery(query); });
    stack->addWidget(searchField_);

    auto* pillArea = new QWidget(content);
    pillArea->setObjectName(QStringLiteral("categoryPills"));
    auto* flow = new ZembFlowLayout(6, 6, pillArea);
    flow->setContentsMargins(0, 0, 0, 0);
    // Drops the entries of an earlier body, which would otherwise stand beside the new pills.
    pills_.clear();
    for (ZembAIModelFilterCategory::Value category : ZembAIModelFilterCategory::allCases()) {
        auto* pill = new ZembAICategoryPill(category, card().accentColor(), pillArea);
        // The category is captured by value, as the loop variable is gone by the time of a click.
        // Which pill looks chosen is settled in refilter.
        connect(pill, &QAbstractButton::clicked, this,
                [this, category] { this->card().uiState().setSelectedCategory(category); });
        flow->addWidget(pill);
        pills_.emplace_back(pill);
    }
    stack->addWidget(pillArea);

    list_ = new ZembAIModelRowListView(content);
    list_->setObjectName(QStringLiteral("modelList"));
    // The row is checked against the model as it is now: row 5 is ignored if filtering has left
    // only three.
    connect(list_, &ZembAIModelRowListView::rowActivated, this, [this](int row) {
        if (list_ && row < list_->rowModel().rowCount())
            this->card().applyModelSelection(list_->rowModel().row(row));
    });
    stack->addWidget(list_);

    emptyText_ = new ZembStatusText({}, ZembTextStyle::systemFont(11.5, QFont::Normal), ZembGlassTokens::textMuted(), 2,
                                    Qt::ElideRight, content);
    emptyText_->setObjectName(QStringLiteral("noModels"));
    // Wrapped text grows with its lines: a fixed height would keep it to the first.
    emptyText_->setSizePolicy(zembAIWrappingPolicy());
    // The box carries the 12 pixel margins, so they vanish with the text. refilter hides it
    // through the text's parent, which must therefore stay this box.
    auto* emptyBox = new QWidget(content);
    auto* emptyLayout = new QVBoxLayout(emptyBox);
    emptyLayout->setContentsMargins(0, 12, 0, 12);
    emptyLayout->addWidget(emptyText_);
    emptyBox->setObjectName(QStringLiteral("noModelsBox"));
    stack->addWidget(emptyBox);
    return content;
}

void ZembAICardModelBrowserSection::render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage language) {
    ZembAIUnifiedSettingsCard& card = this->card();
    // Counts all rows given, not the filtered ones, so typing a search does not change the title.
    disclosure_->setTitle(QString::fromStdString(
        zembPlural(static_cast<double>(rows.size()), "Browse & search all models ({0} model)",
                   "Browse & search all models ({0} models)", "Tüm modelleri gör ve ara ({0} model)", language)));
    disclosure_->sync();
    // Tested after the sync, so the answer reflects the state the sync leaves. Without a body, the
    // title is all there is to update.
    if (!disclosure_->body() || !list_)
        return;

    searchField_->setPlaceholder(card.t("Search models (ChatGPT, Claude, Gemini, free…)",
                                        "Model ara (ChatGPT, Claude, Gemini, ücretsiz…)"));
    emptyText_->setText(card.t("No models match this filter.", "Bu filtreyle eşleşen model bulunamadı."));
    // Changes the titles for the language and passes each chosen mark through as it is; refilter
    // then sets the marks.
    for (ZembAICategoryPill* pill : pills())
        pill->setTitleAndChosen(QString::fromStdString(pill->category().title(language)), pill->isChosen());
    refilter();
}

void ZembAICardModelBrowserSection::refilter() {
    // Repeated from render because this can be called on its own while the disclosure has no body.
    if (!disclosure_->body() || !list_)
        return;
    ZembAIUnifiedSettingsCard& card = this->card();
    const ZembAIUnifiedSettingsUIState& state = card.uiState();
    searchField_->setQuery(state.searchQuery());
    // The reverse of the loop in render: the title is kept and the mark comes from comparing the
    // pill's category with the state's.
    for (ZembAICategoryPill* pill : pills())
        pill->setTitleAndChosen(pill->text(), static_cast<ZembAIModelFilterCategory::Value>(pill->category()) ==
                                                  static_cast<ZembAIModelFilterCategory::Value>(state.selectedCategory()));

    const std::string query = state.searchQuery().toStdString();
    const ZembAIUnifiedSettingsCard::RowsSnapshot& all = card.rowsSnapshot();
    std::vector<std::size_t> shown;
    // Collects positions, not rows: if only the second and fifth of five rows match, shown is {1,
    // 4}. They have meaning only with this same snapshot, so both go to the list together.
    for (std::size_t position = 0; position < all->size(); ++position) {
        if ((*all)[position].matches(state.selectedCategory(), query))
            shown.push_back(position);
    }
    // Must be worked out before shown is moved into the model below, after which its contents can
    // no longer be relied on.
    const bool any = !shown.empty();
    // Whether the setting names a row is asked only of the rows the list measures or draws.
    QPointer<ZembAIUnifiedSettingsCard> weakCard(&card);
    // The model can call this test long after refilter has returned, so it holds the card weakly
    // and answers false once the card is gone.
    list_->rowModel().setRows(
        all, std::move(shown),
        [weakCard](const ZembUnifiedModelRowItem& row) { return weakCard && weakCard->isRowSelected(row); },
        card.language(), card.accentColor());
    list_->setVisible(any);
    emptyText_->parentWidget()->setVisible(!any);
    // Comes after setRows, so the height is fitted to the new rows; an empty list is hidden and
    // needs none.
    if (any)
        list_->fitHeight();
}
