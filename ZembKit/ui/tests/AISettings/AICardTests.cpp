/*
 * Checks the AI settings card from its first, collapsed state through appearing, hiding and
 * redrawing, using stores, a gateway and local servers that come with the fixture. Showing the
 * card starts a chain of two steps, account then catalog, and each step reports through its store.
 * The second fixture writes those reports into one list, so a test can compare the order across
 * both stores. The steps finish on later event-loop turns, so the tests wait for a recorded entry
 * before they assert.
 */
#include "ZembKit/ui/tests/AISettings/AICardTestFixture.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "ZembKit/ui/AISettings/ZembAICardAdvancedSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardCreditsSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardModelBrowserSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardOwnKeySection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardQuickPicksSection.hpp"
#include "ZembKit/ui/AISettings/ZembAIDisclosureCard.hpp"

namespace {

// Exists for its side effect: registration happens during static initialisation, before the first
// test runs. GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

}  // namespace

TEST_F(AICardTest, AFreshCardIsCollapsedUnfilteredAndEmpty) {
    ZembAIUnifiedSettingsCard& card = makeCard();
    const auto& state = card.uiState();
    EXPECT_FALSE(state.showAllModels());
    EXPECT_FALSE(state.showOwnKeySection());
    EXPECT_FALSE(state.showAdvancedSettings());
    EXPECT_EQ(static_cast<ZembAIModelFilterCategory::Value>(state.selectedCategory()), ZembAIModelFilterCategory::all);
    EXPECT_TRUE(state.searchQuery().isEmpty());
    EXPECT_EQ(card.modelBrowserSection().disclosure().body(), nullptr);
    EXPECT_TRUE(writes_.empty());
}

namespace {

// Every publication of both stores in one sequence, named "credits.<field>=<value>" and
// "catalog.<field>=<value>" (booleans only, other values as "…").
class AICardAppear : public AICardTest {
protected:
    // The observers are registered before the test body makes a card, so anything that
    // construction alone would start is recorded too.
    void SetUp() override {
        creditsStore_->observeChanges([this](std::string_view field, const nlohmann::json& value) {
            record("credits", field, value);
        });
        catalogStore_->observeChanges([this](std::string_view field, const nlohmann::json& value) {
            record("catalog", field, value);
        });
    }
    void record(const char* store, std::string_view field, const nlohmann::json& value) {
        // Drops all other fields, so a full comparison of the sequence sees just the start and end
        // of each step. Both flags are booleans, so dump() yields entries such as
        // "catalog.isSyncing=true".
        if (field != "isRefreshing" && field != "isSyncing")
            return;
        sequence_.push_back(std::string(store) + "." + std::string(field) + "=" + value.dump());
    }
    bool seen(const std::string& entry) const {
        return std::find(sequence_.begin(), sequence_.end(), entry) != sequence_.end();
    }
    std::vector<std::string> sequence_;
};

}  // namespace

TEST_F(AICardAppear, ShowingRefreshesTheAccountThenTheCatalog) {
    ZembAIUnifiedSettingsCard& card = makeCard();
    EXPECT_TRUE(sequence_.empty()) << "making the card starts nothing";
    card.show();
    // This is the last entry of the chain, so once it has arrived the comparison below sees the
    // finished sequence.
    ASSERT_TRUE(zembWaitUntil([this] { return seen("catalog.isSyncing=false"); }));
    EXPECT_EQ(sequence_, (std::vector<std::string>{"credits.isRefreshing=true", "credits.isRefreshing=false",
                                                   "catalog.isSyncing=true", "catalog.isSyncing=false"}));
    // The catalog step asked the local servers too.
    EXPECT_FALSE(ollama_.requests().empty());

    // Every appearance runs the task again.
    card.hide();
    // Without this, the entry left by the first appearance would satisfy seen() at once and the
    // second wait would prove nothing.
    sequence_.clear();
    card.show();
    ASSERT_TRUE(zembWaitUntil([this] { return seen("catalog.isSyncing=false"); }));
    // Compares the last two entries only, whatever the account step recorded before them on this
    // second appearance.
    EXPECT_EQ(std::vector<std::string>(sequence_.end() - 2, sequence_.end()),
              (std::vector<std::string>{"catalog.isSyncing=true", "catalog.isSyncing=false"}));
    EXPECT_TRUE(writes_.empty()) << "drawing never writes the setting";
}

TEST_F(AICardAppear, HidingDropsTheStepNotYetStarted) {
    // A signed-in account whose refresh waits on the gateway until released.
    ASSERT_TRUE(manager_.saveToken("tok"));
    // The "me" hold keeps the reply back, so the account step stays in flight until release("me")
    // and the card can be hidden in the middle of it.
    gateway_.setReply("GET /v1/me", {{"json", {{"available_micros", 1000}, {"credit_unit_micros", 1000}}},
                                     {"hold", "me"}});
    ZembAIUnifiedSettingsCard& card = makeCard();
    card.show();
    // Hiding has to wait for this entry; otherwise the test might hide the card before the account
    // step had begun.
    ASSERT_TRUE(zembWaitUntil([this] { return seen("credits.isRefreshing=true"); }));
    card.hide();
    gateway_.release("me");
    ASSERT_TRUE(zembWaitUntil([this] { return seen("credits.isRefreshing=false"); }));
    // The catalog step would be posted on the account step's completion: give it turns.
    for (int turn = 0; turn < 5; ++turn)
        zembFlushEvents();
    EXPECT_FALSE(seen("catalog.isSyncing=true"));
}

TEST_F(AICardTest, APublicationDrawsTheCardAgain) {
    ZembAIUnifiedSettingsCard& card = makeCard();
    // Taken as a baseline because making the card may already have rendered it; both bounds below
    // are differences from this value.
    const auto before = card.renderCount();
    loadCatalog(zembTestAICatalog({zembTestAIModel("openai/new-model")}));
    EXPECT_GT(card.renderCount(), before);
    const auto& rows = card.rows();
    EXPECT_NE(std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.id == "openai/new-model"; }),
              rows.end());
    // The store's publications come as one redraw per turn, not one per field.
    EXPECT_LE(card.renderCount() - before, 4u);
    EXPECT_TRUE(writes_.empty());
}
