/*
 * Drives the card's model browser with clicks and keys and checks what it lists, shows and writes.
 * SetUp() puts a card over a small mixed catalog; expand() then opens the browser, which has no
 * list until that moment, so the helpers that reach into it need expand() first. Search text and
 * category live in the card's UI state and narrow the listed rows together, while the title keeps
 * the full count. Opening, searching and closing leave the configuration alone; a tap on a row's
 * card writes it.
 */
#include <QLineEdit>
#include <QListView>
#include <string>
#include <vector>

#include "ZembKit/ui/AISettings/ZembAICardModelBrowserSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICategoryPill.hpp"
#include "ZembKit/ui/AISettings/ZembAIDisclosureCard.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowDelegate.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowListModel.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowListView.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelSearchField.hpp"
#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"
#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"
#include "ZembKit/ui/Status/ZembStatusIconButton.hpp"
#include "ZembKit/ui/Status/ZembStatusText.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/tests/AISettings/AICardTestFixture.hpp"

namespace {

using json = nlohmann::json;
using Browser = ZembAICardModelBrowserSection;

// The part after the first slash becomes the API model id: "openai/gpt-5" gives "gpt-5". An id
// without a slash would be kept whole, since npos + 1 wraps to 0.
json cloudModel(const std::string& id, const std::string& name) {
    json spec = zembTestAIModel(id);
    spec["apiModelId"] = id.substr(id.find('/') + 1);
    spec["displayName"] = name;
    return spec;
}

// The tag serves as the API model id and as the Ollama tag, and with its prefix as the catalog id:
// "qwen3:8b" is listed as "ollama/qwen3:8b". An installed model with the same tag is thereby
// matched to this entry and not listed a second time.
json localModel(const std::string& tag) {
    json spec = zembTestAIModel("ollama/" + tag, "ollama", "local");
    spec["apiModelId"] = tag;
    spec["localSpecs"] = {{"ollamaTag", tag}, {"minRamGb", 4}};
    return spec;
}

// The card over a catalog of three cloud and two Ollama models, one of them installed:
// with the three managed rows and the installed row, nine rows.
class AICardModelBrowser : public AICardTest {
protected:
    void SetUp() override {
        setOllamaModels({{{"name", "llama3.2"}, {"size", 2'000'000'000LL}}});
        loadCatalog(zembTestAICatalog({cloudModel("openai/gpt-5-mini", "GPT-5 mini"), cloudModel("openai/gpt-5", "GPT-5"),
                                       cloudModel("openai/o3", "o3"), localModel("llama3.2"), localModel("qwen3:8b")}),
                    true);
        // Differs from the local model tapped in the selection test, so that row starts out
        // unselected.
        config_.model = "o3";
        makeCard();
        card_->resize(cardWidth, 900);
        card_->show();
        zembFlushEvents();
    }
    Browser& browser() { return card_->modelBrowserSection(); }
    // The header toggles, so a call on an open browser would close it and fail the check for a
    // list.
    void expand() {
        click(*browser().disclosure().header());
        zembFlushEvents();
        ASSERT_NE(browser().list(), nullptr);
    }
    QLineEdit& field() { return browser().searchField()->lineEdit(); }
    // The ids of the rows left after search and category, in the order shown. Comparisons with it
    // therefore check the order as well.
    std::vector<std::string> listedIds() {
        std::vector<std::string> ids;
        for (const auto& row : browser().list()->rowModel().rows())
            ids.push_back(row.id);
        return ids;
    }
    // A null widget counts as not shown, so parts that have not been built can be asked about too.
    // Visibility is judged relative to the card, whatever the state of the windows above it.
    bool shown(QWidget* widget) { return widget && widget->isVisibleTo(card_.get()); }
};

}  // namespace

TEST_F(AICardModelBrowser, CollapsedUntilTheHeaderIsClicked) {
    // Taken from the card and not from the list, so it is the unfiltered count that the open list
    // has to reach.
    const std::size_t rows = card_->rows().size();
    ASSERT_EQ(rows, 8u) << "three managed rows and five catalog models, the installed one among them";
    EXPECT_EQ(browser().disclosure().title(), QStringLiteral("Browse & search all models (8 models)"));
    EXPECT_EQ(browser().disclosure().header()->chevron()->symbol(), "chevron.right");
    EXPECT_EQ(browser().disclosure().header()->textColour(), ZembGlassTokens::textSecondary());
    EXPECT_EQ(browser().disclosure().body(), nullptr) << "no content is built while collapsed";
    EXPECT_EQ(browser().list(), nullptr);

    expand();
    EXPECT_TRUE(card_->uiState().showAllModels());
    EXPECT_EQ(browser().disclosure().header()->chevron()->symbol(), "chevron.down");
    EXPECT_EQ(browser().disclosure().header()->textColour(), ZembGlassTokens::textPrimary());
    EXPECT_EQ(listedIds().size(), rows);
    // A list view over a row model: no widget per row, 160 to 260 points tall.
    ZembAIModelRowListView* list = browser().list();
    // Rows are painted by the delegate. A widget built for each row would turn up here as text
    // children of the list.
    EXPECT_TRUE(list->findChildren<ZembStatusText*>().empty());
    EXPECT_GE(list->height(), ZembAIModelRowListView::minimumListHeight);
    EXPECT_LE(list->height(), ZembAIModelRowListView::maximumListHeight);
    EXPECT_EQ(list->height(), ZembAIModelRowListView::maximumListHeight) << "eight rows are taller than the list";
    EXPECT_TRUE(ZembSymbols::has(browser().searchField()->glass().symbol()));
    EXPECT_EQ(browser().searchField()->glass().symbol(), "magnifyingglass");
    EXPECT_EQ(field().placeholderText(), QStringLiteral("Search models (ChatGPT, Claude, Gemini, free…)"));

    // The second click drops the list again instead of just hiding it, so a pointer from list()
    // must not be kept across a collapse.
    click(*browser().disclosure().header());
    zembFlushEvents();
    EXPECT_FALSE(card_->uiState().showAllModels());
    EXPECT_EQ(browser().list(), nullptr);
    EXPECT_TRUE(writes_.empty());
}

TEST_F(AICardModelBrowser, SearchNarrowsTheListNotTheTitle) {
    expand();
    field().setFocus();
    // Spaces around the query and its case do not affect the match, yet the UI state keeps the
    // text exactly as typed.
    type(field(), QStringLiteral(" GPT "));
    EXPECT_EQ(card_->uiState().searchQuery(), QStringLiteral(" GPT "));
    // The order is not the catalog's, which names the mini model first.
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"openai/gpt-5", "openai/gpt-5-mini"}));
    EXPECT_EQ(browser().disclosure().title(), QStringLiteral("Browse & search all models (8 models)"));
    EXPECT_EQ(browser().list()->height(), ZembAIModelRowListView::minimumListHeight) << "two rows, the least height";

    type(field(), QStringLiteral("zzz"));
    // The text for an empty result takes the list's place, so the two are checked as a pair.
    EXPECT_FALSE(shown(browser().list()));
    ASSERT_TRUE(shown(browser().emptyText()));
    EXPECT_EQ(browser().emptyText()->text(), QStringLiteral("No models match this filter."));
    EXPECT_EQ(browser().emptyText()->colour(), ZembGlassTokens::textMuted());
    EXPECT_TRUE(writes_.empty());
}

TEST_F(AICardModelBrowser, TheClearButtonComesWithTheFirstCharacterAndGoesWithTheLast) {
    expand();
    ZembStatusIconButton& clear = browser().searchField()->clearButton();
    EXPECT_EQ(clear.symbolName(), QStringLiteral("xmark.circle.fill"));
    EXPECT_FALSE(shown(&clear));
    field().setFocus();
    type(field(), QStringLiteral("o"));
    EXPECT_TRUE(shown(&clear));
    // Deleting the last character has to reach the query as well as the button; a query left
    // behind would go on filtering under an empty field.
    key(field(), Qt::Key_Backspace);
    EXPECT_TRUE(field().text().isEmpty());
    EXPECT_FALSE(shown(&clear));
    EXPECT_TRUE(card_->uiState().searchQuery().isEmpty());

    type(field(), QStringLiteral("gpt"));
    // The button must reset three things in step: the field, the query in the UI state and,
    // through it, the listed rows.
    click(clear);
    zembFlushEvents();
    EXPECT_TRUE(card_->uiState().searchQuery().isEmpty());
    EXPECT_TRUE(field().text().isEmpty());
    EXPECT_FALSE(shown(&clear));
    EXPECT_EQ(listedIds().size(), card_->rows().size());
}

TEST_F(AICardModelBrowser, CategoryPills) {
    expand();
    // The pointers are taken once and used after every click below, so the pills have to survive a
    // change of category; they are restyled, not rebuilt.
    const std::vector<ZembAICategoryPill*> pills = browser().pills();
    std::vector<QString> titles;
    for (const ZembAICategoryPill* pill : pills)
        titles.push_back(pill->text());
    EXPECT_EQ(titles, (std::vector<QString>{"All", "Zembrakor", "Cloud", "Local", "Installed", "Reasoning", "Vision"}));
    // An assertion and not an expectation, because the cases below index into the vector up to 4.
    ASSERT_EQ(pills.size(), 7u);
    EXPECT_TRUE(pills[0]->isChosen());
    EXPECT_EQ(pills[0]->chip().fill, accent_);

    struct Case {
        std::size_t pill;
        std::vector<std::string> ids;
    };
    // The numbers are positions in the title list above: 4 is "Installed" and 3 is "Local".
    // Installed is a subset of Local here, so the second case must bring back the model that the
    // first one hid.
    const Case cases[] = {
        {4, {"ollama/llama3.2"}},
        {3, {"ollama/llama3.2", "ollama/qwen3:8b"}},
    };
    for (const Case& c : cases) {
        click(*pills[c.pill]);
        zembFlushEvents();
        EXPECT_EQ(static_cast<ZembAIModelFilterCategory::Value>(card_->uiState().selectedCategory()),
                  static_cast<ZembAIModelFilterCategory::Value>(pills[c.pill]->category()));
        EXPECT_EQ(listedIds(), c.ids);
        // Exactly one pill may be chosen. After the first click pill 4 has the accent fill and
        // pill 0, chosen at the start, must have fallen back to the plain surface.
        for (std::size_t index = 0; index < pills.size(); ++index) {
            EXPECT_EQ(pills[index]->isChosen(), index == c.pill) << index;
            EXPECT_EQ(pills[index]->chip().fill, index == c.pill ? accent_ : ZembGlassTokens::surface2()) << index;
        }
    }
    // A search and a category together; the installed filter with an empty query lists
    // exactly the installed rows (above).
    field().setFocus();
    // "Local" is still chosen from the last case, so the query narrows its two rows to one.
    type(field(), QStringLiteral("qwen"));
    EXPECT_EQ(listedIds(), std::vector<std::string>{"ollama/qwen3:8b"});
}

TEST_F(AICardModelBrowser, ATapOnARowSelectsItsModel) {
    expand();
    ZembAIModelRowListView& list = *browser().list();
    const auto ids = listedIds();
    // When the id is missing, find() gives the end and row equals the number of ids, which the
    // next check catches before the row is used as an index.
    const int row = static_cast<int>(std::find(ids.begin(), ids.end(), "ollama/llama3.2") - ids.begin());
    ASSERT_LT(row, static_cast<int>(ids.size()));
    // All rows together are taller than the list, so the wanted one may lie outside the viewport,
    // where a click could not hit it.
    list.scrollTo(list.model()->index(row, 0));
    zembFlushEvents();
    const QRect item = list.visualRect(list.model()->index(row, 0));
    ASSERT_TRUE(list.viewport()->rect().contains(item.center()));
    EXPECT_FALSE(list.rowModel().look(row).selected);

    // The gap between two cards belongs to neither.
    click(*list.viewport(), QPoint(item.center().x(), item.top() + 1));
    EXPECT_TRUE(writes_.empty());
    // The click in the gap wrote nothing, so a single write now must come from this click.
    click(*list.viewport(), item.center());
    ASSERT_EQ(writes_.size(), 1u);
    // The whole configuration is compared: choosing a local model moves provider and endpoint
    // along with the model, and the model is written as its plain tag without the "ollama/"
    // prefix.
    EXPECT_EQ(json(writes_[0]), json::parse(R"({"provider":"ollamaLocal",
        "endpointURL":"http://127.0.0.1:11434/api/chat","model":"llama3.2"})"));
    zembFlushEvents();
    // Drawn again with the row selected, scrolled where it was.
    EXPECT_TRUE(list.rowModel().look(row).selected);
    // The rectangle measured before the click is compared in viewport coordinates, so a list that
    // jumped back to the top on the rebuild would fail here.
    EXPECT_EQ(list.visualRect(list.model()->index(row, 0)), item);
    const auto geometry = list.rowDelegate().layout(list.rowModel().look(row), item.width());
    EXPECT_TRUE(geometry.checkmark.has_value());
}
