/*
 * Drives the whole AI settings card by keyboard: Tab order, arrows and Return in the model list,
 * Return on buttons and in the key field, and how focus and disabled state are painted. The
 * fixture places the card in a real, active window and waits for the catalog sync, since focus
 * needs the first and stable rows need the second. Tests then move focus, send keys to the focused
 * widget, and compare the resulting configuration, UI state or pixels. The recorders writes_ and
 * savedKeys_ collect what the card hands out, and tests clear writes_ before counting.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/ui/AISettings/ZembAICardModelBrowserSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardOwnKeySection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardQuickPicksSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICategoryPill.hpp"
#include "ZembKit/ui/AISettings/ZembAIDisclosureCard.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowListModel.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowListView.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelSearchField.hpp"
#include "ZembKit/ui/AISettings/ZembAIQuickPickTile.hpp"
#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"
#include "ZembKit/ui/tests/AISettings/AICardSectionTestSupport.hpp"
#include "ZembKit/ui/tests/support/ZembLayoutCheck.hpp"

namespace {

using json = nlohmann::json;

// The API model id is the part after the first slash, so "openai/gpt-5-mini" gives "gpt-5-mini".
// An id without a slash is kept whole, because npos + 1 wraps round to 0.
json cloudModel(const std::string& id, const std::string& name) {
    json model = zembTestAIModel(id);
    model["apiModelId"] = id.substr(id.find('/') + 1);
    model["displayName"] = name;
    return model;
}

// The card in a window of its own, over four cloud models, with every disclosure open and
// the own key chosen, so that every kind of control is on screen.
class AICardKeyboard : public AICardSectionTest {
protected:
    void SetUp() override {
        // The catalog is loaded and the configuration chosen before the card is made, so the card
        // has its rows and provider from the start.
        loadCatalog(zembTestAICatalog({cloudModel("openai/gpt-5-mini", "GPT-5 mini"),
                                       cloudModel("openai/gpt-5", "GPT-5"), cloudModel("openai/o3", "o3"),
                                       cloudModel("openai/o4-mini", "o4 mini")}));
        config_ = ZembAIConfig::make(ZembAIProvider::openAI);
        makeCard(ZembLanguage::en);
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        card_->setParent(window_.get());
        layout->addWidget(card_.get());
        // The three disclosures are opened before the window is shown, so their controls are
        // already there for the first layout.
        card_->uiState().setShowAllModels(true);
        card_->uiState().setShowOwnKeySection(true);
        card_->uiState().setShowAdvancedSettings(true);
        window_->resize(cardWidth, 1800);
        // Shown, the card asks both stores once: wait for the catalog's answer, so that no
        // publication redraws the card during a test.
        bool synced = false;
        // The observer is registered before the window is shown, because showing is what starts
        // the sync and its end could otherwise be missed. Only the change of isSyncing to false
        // counts.
        const auto token = catalogStore_->observeChanges([&synced](std::string_view field, const json& value) {
            if (field == "isSyncing" && value == false)
                synced = true;
        });
        window_->show();
        const bool done = zembWaitUntil([&synced] { return synced; });
        // Removed before the assertion, since the observer holds a reference to a local variable
        // and a failed ASSERT returns from SetUp at once.
        catalogStore_->removeChangeObserver(token);
        ASSERT_TRUE(done);
        window_->activateWindow();
        // In Qt a widget has keyboard focus only while its window is the active one, so every
        // focus check in the tests depends on this wait.
        ASSERT_TRUE(zembWaitUntil([this] { return QApplication::activeWindow() == window_.get(); }));
        zembFlushEvents();
    }
    void TearDown() override {
        AICardSectionTest::TearDown();
        // A QWidget deletes its children, and the card is also owned by card_. Detaching it before
        // the window is destroyed keeps it from being deleted twice.
        card_->setParent(nullptr);
        window_.reset();
    }
    QWidget& section() override { return *card_; }

    // Uses the Tab focus reason so that a widget reacts as it does when reached by keyboard; the
    // model list, for one, is expected to have a current row then. Returns false if focus does not
    // arrive in time, so callers assert the result.
    bool focus(QWidget& widget) {
        widget.setFocus(Qt::TabFocusReason);
        return zembWaitUntil([&widget] { return widget.hasFocus(); });
    }
    // A key as the keyboard sends it: to the focused widget.
    static void press(int code, const QString& text = QString()) {
        // Looked up at each press, so a key goes to wherever the one before it moved the focus.
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        key(*target, code, text);
        zembFlushEvents();
    }
    // The widget's rectangle in card coordinates, which makes widgets with different parents
    // comparable.
    QRect placed(const QWidget& widget) const { return {widget.mapTo(card_.get(), QPoint(0, 0)), widget.size()}; }

    ZembAICardModelBrowserSection& browser() { return card_->modelBrowserSection(); }

    std::unique_ptr<QWidget> window_;
};

}  // namespace

TEST_F(AICardKeyboard, TabFollowsTheVisualOrderTopToBottom) {
    // The sign-in block is made after the sections below it exist; Tab must still reach it first.
    ASSERT_TRUE(shown("browserSignIn"));
    QWidget* first = card_->creditsSection().findChild<QAbstractButton*>(QStringLiteral("browserSignIn"));
    // Start at the topmost control.
    QWidget* top = nullptr;
    // findChildren returns widgets in tree order, which says nothing about their place on screen,
    // so the topmost one is searched for. Widgets that Tab would pass over are left out: those
    // without the Tab policy, hidden ones and disabled ones. On a tie the first one found stays.
    for (QWidget* widget : card_->findChildren<QWidget*>()) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(card_.get()) || !widget->isEnabled())
            continue;
        if (!top || placed(*widget).top() < placed(*top).top())
            top = widget;
    }
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(focus(*top));
    std::vector<QWidget*> stops;
    QWidget* start = nullptr;
    // Walks the Tab ring until it comes back to its first stop. The bound ends the walk if focus
    // gets caught in a smaller loop that never returns there.
    for (int step = 0; step < 200; ++step) {
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        // Tested before the push, so the first stop is recorded once and not again at the end.
        if (now == start)
            break;
        if (!start)
            start = now;
        stops.push_back(now);
        press(Qt::Key_Tab);
    }
    // With a single stop the loop below would compare nothing and pass, so a minimum is required.
    ASSERT_GT(stops.size(), 10u);
    // Each stop is below the one before, or beside it to the right on the same line.
    for (std::size_t index = 1; index < stops.size(); ++index) {
        const QRect previous = placed(*stops[index - 1]);
        const QRect next = placed(*stops[index]);
        // Two stops share a line when their vertical ranges overlap. A previous stop with top 100
        // and height 20 has bottom() 119: a next stop with top 110 is beside it and must lie
        // further right, while one with top 119 no longer overlaps and must simply be lower.
        const bool sameLine = next.top() < previous.bottom() && previous.top() < next.bottom();
        EXPECT_TRUE(sameLine ? next.left() > previous.left() : next.top() > previous.top())
            << zembPartName(*stops[index - 1]) << " at " << previous.top() << " then " << zembPartName(*stops[index])
            << " at " << next.top();
    }
    // A widget that Tab never reached gets the index stops.size(), which is less than no other
    // index, so the comparisons below fail for an unreached sign-in button or list.
    const auto at = [&stops](const QWidget* widget) { return std::find(stops.begin(), stops.end(), widget) - stops.begin(); };
    auto* endpoint = card_->findChild<QLineEdit*>(QStringLiteral("endpointField"));
    ASSERT_NE(endpoint, nullptr);
    EXPECT_LT(at(first), at(endpoint)) << "the sign-in controls come before the advanced section";
    EXPECT_LT(at(browser().list()), at(endpoint));
}

TEST_F(AICardKeyboard, ArrowsMoveThroughTheRowsAndReturnOrSpaceChoosesOneAsAClickDoes) {
    ZembAIModelRowListView* list = browser().list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    ASSERT_TRUE(focus(*list));
    ASSERT_TRUE(list->currentIndex().isValid()) << "coming in by the keyboard lands on a row";
    const int start = list->currentIndex().row();

    struct Step {
        int key;
        QString text;
    };
    const Step steps[] = {{Qt::Key_Return, {}}, {Qt::Key_Space, QStringLiteral(" ")}, {Qt::Key_Enter, {}}};
    int expected = start;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        press(Qt::Key_Down);
        // Down stops at the last row instead of wrapping. From row 0 of four rows the three steps
        // would reach rows 1, 2 and 3.
        expected = std::min(expected + 1, list->rowModel().rowCount() - 1);
        ASSERT_EQ(list->currentIndex().row(), expected);
        const ZembUnifiedModelRowItem row = list->rowModel().row(expected);
        const ZembAIConfig before = config_;
        // Cleared in each round because the direct selection at the end of the round before may
        // also have written; the count of one then belongs to this key press alone.
        writes_.clear();
        press(step.key, step.text);
        ASSERT_EQ(writes_.size(), 1u);
        EXPECT_TRUE(card_->isRowSelected(row)) << row.id;
        // The row a click on it gives.
        const ZembAIConfig byKeyboard = config_;
        // The earlier configuration is put back so that key and direct selection start from the
        // same state. Otherwise the second would be applied on top of the first, and equality
        // would prove little.
        config_ = before;
        card_->applyModelSelection(row);
        EXPECT_EQ(config_, byKeyboard);
        EXPECT_TRUE(list->hasFocus());
    }
    press(Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().row(), expected - 1);
}

TEST_F(AICardKeyboard, ReturnActivatesTheFocusedButton) {
    struct Case {
        // The button and the check are functions so that they are evaluated when their case runs.
        // Cases share one card, and an earlier one may have changed what is on it.
        const char* name;
        std::function<QAbstractButton*()> button;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"category pill",
         [this] { return card_->findChild<ZembAICategoryPill*>(QStringLiteral("pill-cloud")); },
         [this] { return card_->uiState().selectedCategory() == ZembAIModelFilterCategory::cloud; }},
        {"quick-pick tile",
         [this] {
             // Uses the auto tile when it is visible and falls back to the fast tile, as a hidden
             // tile could not take the focus.
             auto* tile = card_->findChild<ZembAIQuickPickTile*>(QStringLiteral("autoTile"));
             return tile && tile->isVisible() ? tile : card_->findChild<ZembAIQuickPickTile*>(QStringLiteral("fastTile"));
         },
         [this] { return !writes_.empty(); }},
        {"provider tile", [this] { return card_->findChild<ZembAIProviderTile*>(QStringLiteral("tile.ollamaLocal")); },
         [this] { return config_.provider == ZembAIProvider::ollamaLocal; }},
        {"disclosure header", [this] { return card_->advancedSection().findChild<ZembCreditsDisclosureButton*>(); },
         [this] { return !card_->uiState().showAdvancedSettings(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writes_.clear();
        QAbstractButton* button = c.button();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(focus(*button));
        // The effect must be absent beforehand, or the check after Return could pass without the
        // key having done anything. For the disclosure header this relies on SetUp having opened
        // the advanced section.
        EXPECT_FALSE(c.done());
        press(Qt::Key_Return);
        EXPECT_TRUE(c.done());
    }
}

TEST_F(AICardKeyboard, ReturnInTheKeyFieldSavesAsTheFormsDefaultButton) {
    auto* field = card_->findChild<QLineEdit*>(QStringLiteral("apiKeyField"));
    auto* save = card_->findChild<QAbstractButton*>(QStringLiteral("saveKey"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(focus(*field));
    press(Qt::Key_Return);
    EXPECT_TRUE(savedKeys_.empty()) << "an empty field saves nothing";
    EXPECT_FALSE(save->isEnabled());
    // The spaces around the key are typed on purpose: the saved value is expected without them.
    type(*field, QStringLiteral(" sk-test "));
    zembFlushEvents();
    EXPECT_TRUE(save->isEnabled());
    press(Qt::Key_Return);
    EXPECT_EQ(savedKeys_, std::vector<std::string>{"sk-test"});
}

TEST_F(AICardKeyboard, FocusedAndDisabledControlsPaintDifferently) {
    // Focus parked on a control out of the way while the unfocused look is taken.
    auto* park = card_->findChild<QLineEdit*>(QStringLiteral("modelField"));
    ASSERT_NE(park, nullptr);
    struct Case {
        const char* name;
        std::function<QWidget*()> control;   // what takes focus
        std::function<QWidget*()> painted;   // what shows it
    };
    // An empty second function means that the control paints its own focus. The search field
    // differs: its inner line edit takes the focus, and the surrounding field is the one compared.
    const Case cases[] = {
        {"disclosure header", [this] { return browser().disclosure().header(); }, {}},
        {"category pill", [this] { return card_->findChild<QWidget*>(QStringLiteral("pill-local")); }, {}},
        {"quick-pick tile", [this] { return card_->findChild<QWidget*>(QStringLiteral("fastTile")); }, {}},
        {"provider tile", [this] { return card_->findChild<QWidget*>(QStringLiteral("tile.openAI")); }, {}},
        {"search field", [this] { return &browser().searchField()->lineEdit(); },
         [this] { return static_cast<QWidget*>(browser().searchField()); }},
        {"model list", [this] { return static_cast<QWidget*>(browser().list()); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* control = c.control();
        ASSERT_NE(control, nullptr);
        QWidget* painted = c.painted ? c.painted() : control;
        ASSERT_TRUE(focus(*park));
        // Three pictures are taken: parked, focused and parked again. The last must equal the
        // first, which ties the difference to focus and not to some lasting change such as a moved
        // selection.
        const QImage unfocused = painted->grab().toImage();
        ASSERT_TRUE(focus(*control));
        const QImage focused = painted->grab().toImage();
        EXPECT_NE(focused, unfocused);
        ASSERT_TRUE(focus(*park));
        EXPECT_EQ(painted->grab().toImage(), unfocused) << "the ring goes with the focus";
    }

    // "Save Key" with an empty field is disabled, and looks it.
    auto* save = card_->findChild<QAbstractButton*>(QStringLiteral("saveKey"));
    auto* field = card_->findChild<QLineEdit*>(QStringLiteral("apiKeyField"));
    ASSERT_TRUE(focus(*park));
    ASSERT_FALSE(save->isEnabled());
    const QImage disabled = save->grab().toImage();
    type(*field, QStringLiteral("sk-1"));
    zembFlushEvents();
    ASSERT_TRUE(save->isEnabled());
    // Focus is parked for this picture as for the disabled one, so the two differ by the enabled
    // state and not by a focus ring.
    ASSERT_TRUE(focus(*park));
    EXPECT_NE(save->grab().toImage(), disabled);
}

TEST_F(AICardKeyboard, AKeystrokeFiltersTheBuiltRowsWithoutBuildingThemAgain) {
    ZembAIModelRowListView* list = browser().list();
    ASSERT_NE(list, nullptr);
    // Painting fills the count of looks that serves as the baseline, so it has to come before the
    // counters are read.
    list->grab();  // every shown row measured and drawn once
    const std::uint64_t renders = card_->renderCount();
    const std::size_t looks = list->rowModel().looksMade();
    // A baseline of zero would mean that nothing had been drawn, and the later equality would say
    // nothing.
    ASSERT_GT(looks, 0u);
    QLineEdit& field = browser().searchField()->lineEdit();
    ASSERT_TRUE(focus(field));
    type(field, QStringLiteral("gpt"));
    zembFlushEvents();
    EXPECT_GT(list->rowModel().rowCount(), 0);
    // Two of the four models have "gpt" in their names, so the filtered list is neither empty nor
    // complete. card_->rows() keeps the full set while the list's model narrows.
    EXPECT_LT(list->rowModel().rowCount(), static_cast<int>(card_->rows().size()));
    // Three backspaces for the three letters leave the field empty and bring all the rows back.
    key(field, Qt::Key_Backspace);
    key(field, Qt::Key_Backspace);
    key(field, Qt::Key_Backspace);
    zembFlushEvents();
    // Paints the returned rows again. If filtering had thrown their looks away, they would be made
    // anew here and the count would rise.
    list->grab();
    EXPECT_EQ(card_->renderCount(), renders) << "a keystroke builds no rows";
    EXPECT_EQ(list->rowModel().looksMade(), looks) << "every row's look was made once";
    EXPECT_EQ(list->rowModel().rowCount(), static_cast<int>(card_->rows().size()));
}
