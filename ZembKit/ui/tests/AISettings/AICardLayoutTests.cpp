/*
 * Builds the settings card with extremely long texts, or with no models and no account, and checks
 * that it still fits its narrowest host in English and in Turkish. Each test first loads a catalog
 * and, where wanted, an account; hostCard() then puts a new card into a scroll area with its parts
 * open, and expectFits() measures the result. The card belongs to the fixture while the scroll
 * area merely shows it, so the two must be parted before the area goes. The first test also asks
 * the row delegate for the geometry of each listed row.
 */
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <nlohmann/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "ZembKit/ui/AISettings/ZembAIModelRowDelegate.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowListModel.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowListView.hpp"
#include "ZembKit/ui/AISettings/ZembAICardModelBrowserSection.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/ui/tests/AISettings/AICardTestFixture.hpp"
#include "ZembKit/ui/tests/support/ZembLayoutCheck.hpp"

namespace {

using json = nlohmann::json;

// The narrowest host of the card, holding it as a host does: in a scroll area that scrolls
// down, never sideways unless the card forces it.
constexpr int narrowestHost = 420;

class AICardLayout : public AICardTest {
protected:
    // Waits until both stores are idle before the card and its host go, so that no sync or refresh
    // is still running while they are taken down.
    void TearDown() override {
        creditsStore_->cancelPendingSignIn();
        ASSERT_TRUE(zembWaitUntil(
            [this] { return !catalogStore_->isSyncing().get() && !creditsStore_->isRefreshing().get(); }));
        // A QScrollArea deletes the widget it holds. card_ owns the card, so it is unparented
        // first; otherwise it would be deleted twice.
        if (card_)
            card_->setParent(nullptr);
        host_.reset();
        // The main bundle outlives the test, so the long name one test puts there is replaced
        // before the next test runs.
        ZembBundle::setMain({"ruv.idazezodu.ai-card-tests", "Foo"});
    }
    void signInWithHostileAccount() {
        ASSERT_TRUE(manager_.saveToken("tok"));
        gateway_.setReply("GET /v1/me", {{"json", zembHostileCreditsProfile(appName_)}});
        ASSERT_TRUE(zembWaitForCallback([this](auto done) { creditsStore_->refresh(done); }));
        ASSERT_TRUE(creditsStore_->isSignedIn().get()) << creditsStore_->lastError().get().value_or("");
    }
    // The card at the narrowest host with every part open.
    void hostCard(ZembLanguage language) {
        // On the second language the previous card still sits in the previous area. It has to
        // leave before host_ is replaced, for the same reason as in TearDown().
        if (card_)
            card_->setParent(nullptr);
        host_ = std::make_unique<QScrollArea>();
        host_->setWidgetResizable(true);
        host_->setFrameShape(QFrame::NoFrame);
        makeCard(language);
        card_->uiState().setShowAllModels(true);
        card_->uiState().setShowOwnKeySection(true);
        card_->uiState().setShowAdvancedSettings(true);
        card_->uiState().setShowBudgetEditor(true);
        host_->setWidget(card_.get());
        // The vertical scroll bar takes its width from the viewport, so it is added on top: with a
        // bar 15 wide the area is 435 wide and the card still gets 420. A frame would take width
        // too, hence NoFrame.
        host_->resize(narrowestHost + host_->verticalScrollBar()->sizeHint().width(), 900);
        host_->show();
        zembFlushEvents();
        // Laid out at the viewport's width, as the scroll area lays it out.
        card_->resize(host_->viewport()->width(), card_->heightForWidth(host_->viewport()->width()) > 0
                                                       ? card_->heightForWidth(host_->viewport()->width())
                                                       : card_->sizeHint().height());
        zembFlushEvents();
        card_->grab();  // everything painted once: tooltips follow what is drawn
    }
    void expectFits(const char* what) {
        SCOPED_TRACE(what);
        EXPECT_LE(card_->minimumSizeHint().width(), host_->viewport()->width());
        // A bare "too wide" does not tell which part is to blame, so the visible widgets that need
        // more than 150 are named. That 150 picks what to report; it is no limit a widget must
        // keep.
        if (card_->minimumSizeHint().width() > host_->viewport()->width())
            for (QWidget* widget : card_->findChildren<QWidget*>())
                if (widget->isVisibleTo(card_.get()) && widget->minimumSizeHint().width() > 150)
                    ADD_FAILURE() << zembPartName(*widget) << " least " << widget->minimumSizeHint().width();
        EXPECT_EQ(host_->horizontalScrollBar()->maximum(), 0) << "no sideways scrolling";
        for (const std::string& problem : zembLayoutProblems(*card_))
            ADD_FAILURE() << problem;
    }

    std::string appName_ = zembHostileWord(500);
    std::unique_ptr<QScrollArea> host_;
};

}  // namespace

TEST_F(AICardLayout, HostileTextsKeepTheNarrowestCardWholeInBothLanguages) {
    ZembBundle::setMain({"ruv.idazezodu.ai-card-tests", appName_});
    json model = zembTestAIModel("openai/hostile");
    model["displayName"] = zembHostileWord(500);
    model["vendor"] = zembHostileWord(120);
    model["summary"] = {zembHostileWord(300), zembHostileWord(300)};
    json local = zembTestAIModel("ollama/" + zembHostileWord(60), "ollama", "local");
    // The minimum memory is a valid double far beyond the range of any integer type, so the row
    // has to turn it into text and still fit.
    local["localSpecs"] = {{"ollamaTag", zembHostileWord(60)}, {"minRamGb", 1e300}};
    loadCatalog(zembTestAICatalog({model, local, zembTestAIModel("openai/gpt-5-mini")}, zembHostileWord(200)));
    signInWithHostileAccount();
    config_ = ZembAIConfig::make(ZembAIProvider::openAI);
    config_.model = zembHostileWord(300);
    // A later refresh fails: the account stays, the gateway's error stands under it.
    gateway_.setReply("GET /v1/me", {{"status", 502}, {"body", zembHostileWord(300)}});
    ASSERT_TRUE(zembWaitForCallback([this](auto done) { creditsStore_->refresh(done); }));
    ASSERT_TRUE(creditsStore_->lastError().get().has_value());
    // hostCard() makes a new card for each language, over the same stores, so both languages meet
    // the same account, error and catalog.
    for (ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        hostCard(language);
        expectFits("signed in, every part open");

        // The model row keeps room for the name; the vendor elides inside the row.
        ZembAIModelRowListView* list = card_->modelBrowserSection().list();
        ASSERT_NE(list, nullptr);
        for (int row = 0; row < list->rowModel().rowCount(); ++row) {
            // Uses the viewport's width, which leaves out the list's own scroll bar, as that is
            // the room a row is drawn in.
            const auto geometry = list->rowDelegate().layout(list->rowModel().look(row), list->viewport()->width());
            EXPECT_GE(geometry.vendor.left(), geometry.title.right()) << "row " << row;
            EXPECT_GE(geometry.title.left(), 0);
            EXPECT_LE(geometry.vendor.right(), geometry.frame.right());
            // The comparison is limited to titles of more than 400 characters: a short name such
            // as that of the third model may rightly be narrower than its vendor.
            if (list->rowModel().look(row).title.size() > 400)
                EXPECT_GE(geometry.title.width(), geometry.vendor.width()) << "the name keeps its room";
        }
    }
}

TEST_F(AICardLayout, AnEmptyCatalogAndNoAccountFitToo) {
    loadCatalog(zembTestAICatalog({}, zembHostileWord(200)));
    for (ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        hostCard(language);
        expectFits("empty catalog, signed out");
    }
}
