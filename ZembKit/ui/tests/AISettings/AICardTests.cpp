#include "ZembKit/ui/tests/AISettings/AICardTestFixture.hpp"

#include "ZembKit/ui/AISettings/ZembAICardAdvancedSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardCreditsSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardModelBrowserSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardOwnKeySection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardQuickPicksSection.hpp"

namespace {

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
    EXPECT_TRUE(writes_.empty());
}
