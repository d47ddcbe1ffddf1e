/*
 * Proves that the key store keeps one key per URL origin and gives back the trimmed text. The
 * suite borrows one shared keyring session, and a problem it reports skips the test with that text
 * as the reason. Saving, loading and deleting act on the same origin in turn, so the order of the
 * steps matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZembKit/core/AI/ZembAIClientError.hpp"
#include "ZembKit/core/AI/ZembAIKeyStore.hpp"
#include "ZembKit/core/tests/support/ZembTestKeyringSession.hpp"

namespace {

class AIKeyStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session = &ZembTestKeyringSession::shared(); }
    // SetUpTestSuite has already set the pointer by now, and a skip in here keeps the test body
    // from running.
    void SetUp() override {
        if (!session->problem().empty())
            GTEST_SKIP() << session->problem();
    }

    static inline ZembTestKeyringSession* session = nullptr;
};

TEST_F(AIKeyStore, OneKeyPerOrigin) {
    // Gives a port from 1024 to 51023, so the neighbouring port + 1 used below is valid too:
    // process id 60000 gives 11024. Different processes seldom share an origin this way.
    const std::string port = std::to_string(::getpid() % 50000 + 1024);
    const std::string cloud = "https://cloud.example:" + port + "/v1/chat/completions";
    ZembAIKeyStore::save("  sk-one \n", cloud);

    struct Case {
        std::string endpoint;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {cloud, "sk-one"},
        {"HTTPS://Cloud.example:" + port + "/other/path?x=1", "sk-one"},  // same origin
        {"http://cloud.example:" + port + "/v1/chat/completions", std::nullopt},
        {"https://cloud.example:" + std::to_string(std::stoi(port) + 1) + "/v1", std::nullopt},
        {"https://evil.example:" + port + "/v1", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        EXPECT_EQ(ZembAIKeyStore::load(c.endpoint), c.expected);
    }
    // The keyring item names the origin, readable by other Secret Service clients.
    auto lookup = ZembTestKeyringSession::run(
        "secret-tool", {"lookup", "service", "ruv.idazezodu.ZembKit.AIKey", "account", "https://cloud.example:" + port});
    EXPECT_EQ(lookup.stdout, "sk-one");

    ZembAIKeyStore::save(" ", cloud);  // blank: forgotten
    EXPECT_EQ(ZembAIKeyStore::load(cloud), std::nullopt);
    ZembAIKeyStore::save("sk-two", cloud);
    ZembAIKeyStore::remove(cloud);
    EXPECT_EQ(ZembAIKeyStore::load(cloud), std::nullopt);
    EXPECT_THROW(ZembAIKeyStore::save("k", ""), ZembAIClientError);
}

}  // namespace
