/*
 * Takes an API key through the own-key section into a real keyring and back out, to show that keys
 * are filed by the endpoint's origin and not by the provider. The card is made by the gallery
 * host; keys are typed and cleared by clicks and then looked up through a separate command-line
 * client. A fake model server on loopback plays the second origin and records the headers it gets.
 * The steps build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/AI/ZembAIClient.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeModelServer.hpp"
#include "ZembKit/core/tests/support/ZembTestKeyringSession.hpp"
#include "ZembKit/ui/AISettings/ZembAICardOwnKeySection.hpp"
#include "ZembKit/ui/AISettings/ZembAIDisclosureCard.hpp"
#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"
#include "ZembKit/ui/tests/AISettings/AICardSectionTestSupport.hpp"
#include "ZembKit/ui/tests/support/ZembTestClick.hpp"
#include "ZembKit/ui/tools/ZembAISettingsGalleryHost.hpp"

namespace {

using json = nlohmann::json;

// The review window's host over gnome-keyring on a private bus, with the card it makes.
class AICardOwnKeySectionKeyring : public AICardSectionTest {
protected:
    // One keyring session serves the whole suite. The fixture keeps a plain pointer and does not
    // own it.
    static void SetUpTestSuite() { session = &ZembTestKeyringSession::shared(); }
    // Where the keyring session cannot be brought up, the tests are skipped with its reason
    // instead of failing.
    void SetUp() override {
        if (!session->problem().empty())
            GTEST_SKIP() << session->problem();
    }
    // The destructor's body runs before the members are destroyed, so the card goes while host_
    // and the stores it was given still exist. After a skip hosted_ is null and the delete does
    // nothing.
    ~AICardOwnKeySectionKeyring() override { delete hosted_; }
    QWidget& section() override { return hosted_->ownKeySection(); }
    // Asks in a process of its own, so a key found here is in the keyring and not merely
    // remembered by the card. The account is the origin with its port spelled out, and a missing
    // key gives an empty string.
    static std::string lookup(const std::string& account) {
        return ZembTestKeyringSession::run("secret-tool", {"lookup", "service", "ruv.idazezodu.ZembKit.AIKey", "account",
                                                           account})
            .stdout;
    }

    static inline ZembTestKeyringSession* session = nullptr;
    // Must stay above host_, whose callback appends to it: members are built in this order and
    // destroyed in reverse.
    std::vector<std::string> printed_;
    ZembAISettingsGalleryHost host_{ZembAIConfig::make(ZembAIProvider::openAI),
                                    [this](const std::string& line) { printed_.push_back(line); }};
    ZembAIUnifiedSettingsCard* hosted_ = nullptr;
};

TEST_F(AICardOwnKeySectionKeyring, KeysFollowTheEndpointsOrigin) {
    ZembTestFakeModelServer local;
    // A provider on another origin, spoken to in the OpenAI format without a key (loopback).
    json lan = zembTestAIProvider("lan");
    lan["apiFormat"] = "openai-compatible";
    // The base URL ends in a slash, and the endpoint checked further down shows that no double
    // slash comes of it.
    lan["defaultBaseUrl"] = local.localURL() + "/v1/";
    json catalog = zembTestAICatalog({zembTestAIModel("lan/model-a", "lan")}, "keyring-1");
    catalog["providers"].push_back(lan);
    loadCatalog(catalog);
    // The session is shared, so the test first makes sure that no key is there already; otherwise
    // the lookup after saving would prove nothing.
    ASSERT_EQ(lookup("https://api.openai.com:443"), "");

    hosted_ = host_.makeCard(accent_, std::nullopt, *creditsStore_, *catalogStore_);
    hosted_->resize(cardWidth, hosted_->sizeHint().height());
    hosted_->render();
    zembTestClick(*hosted_->ownKeySection().disclosure()->header());
    zembFlushEvents();
    auto* field = find<QLineEdit>("apiKeyField");
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(shown("savedSecurely"));
    aiCardType(*field, QStringLiteral("sk-abc"));
    zembTestClick(*find<QAbstractButton>("saveKey"));
    EXPECT_EQ(hosted_->uiState().apiKeyFeedback(), QStringLiteral("API key saved."));
    // Another Secret Service client finds it under the endpoint's origin.
    EXPECT_EQ(lookup("https://api.openai.com:443"), "sk-abc");
    // The mark is waited for rather than read at once, as it need not have caught up when the
    // click returns.
    ASSERT_TRUE(zembWaitUntil([&] { return shown("savedSecurely"); }));
    EXPECT_EQ(host_.apiKeyForConfig(), "sk-abc");

    // A model on another origin: nothing saved there, and the chat client sends no key.
    const ZembUnifiedModelRowItem* row = nullptr;
    // Without a match row stays null, which the assertion after the loop catches before it is
    // dereferenced.
    for (const ZembUnifiedModelRowItem& candidate : hosted_->rows())
        row = candidate.id == "lan/model-a" ? &candidate : row;
    ASSERT_NE(row, nullptr);
    hosted_->applyModelSelection(*row);
    // The provider stays the same and just the endpoint moves. A key filed by provider would still
    // be found here and sent to the other server.
    EXPECT_EQ(host_.config().provider, ZembAIProvider::openAI);
    EXPECT_EQ(host_.config().endpointURL, local.localURL() + "/v1/chat/completions");
    ASSERT_TRUE(zembWaitUntil([&] { return !shown("savedSecurely"); }));
    EXPECT_TRUE(shown("apiKeyField"));
    EXPECT_EQ(host_.apiKeyForConfig(), std::nullopt);
    // The reply has the shape of an OpenAI chat completion, with the text in the message of the
    // first choice.
    local.setReply("POST /v1/chat/completions", {{"json", {{"choices", {{{"message", {{"content", "hi"}}}}}}}}});
    ZembAIClient client(ZembHTTPClient::shared(), &manager_);
    EXPECT_EQ(client.complete("system", "user", host_.config(), host_.apiKeyForConfig()), "hi");
    ASSERT_FALSE(local.requests().empty());
    EXPECT_FALSE(ZembTestFakeModelServer::hasHeader(local.requests().back(), "Authorization"));

    // Back on the first origin its key is there again; Clear removes it from the keyring.
    zembTestClick(*find<QAbstractButton>("tile.openAI"));
    ASSERT_TRUE(zembWaitUntil([&] { return shown("clearKey"); }));
    EXPECT_TRUE(shown("savedSecurely"));
    zembTestClick(*find<QAbstractButton>("clearKey"));
    EXPECT_EQ(hosted_->uiState().apiKeyFeedback(), QStringLiteral("API key removed."));
    // Looks in the keyring itself, since the feedback text alone would not show that the key is
    // gone.
    EXPECT_EQ(lookup("https://api.openai.com:443"), "");
    ASSERT_TRUE(zembWaitUntil([&] { return !shown("savedSecurely"); }));

    // Every write of the setting was printed whole.
    ASSERT_GE(printed_.size(), 2u);
    EXPECT_EQ(json::parse(printed_.back()), json(host_.config()));
}

}  // namespace
