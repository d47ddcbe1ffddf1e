/*
 * Drives a catalog store through refreshes against local test servers and checks what it
 * publishes, in what order. The fixture seeds a cache folder with catalog "cache-1", serves
 * "remote-2" over HTTPS and one Ollama model over HTTP, then records the changes the store
 * announces. A refresh completes through the main run loop, so a test must run that loop before it
 * looks at the outcome. Sequences are compared as whole lists of field names, so an extra, missing
 * or reordered publication fails.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogStore.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestAICatalogFixtures.hpp"
#include "ZembKit/core/tests/support/ZembTestAIModelServer.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Store = ZembAIModelCatalogStore;

// Owns its name and value, because the observer is handed a string_view and a reference that need
// not outlive the call.
struct Publication {
    std::string field;
    json value;
};

// The catalog service over HTTPS (trusted through the test CA, named by the environment), an
// Ollama server with one model and an LM Studio port that refuses; the store on the main run
// loop, its every publication recorded.
class ZembAIModelCatalogStoreTest : public ::testing::Test {
protected:
    // The servers and the registry are members, so they exist before this body runs and the
    // variables can name the real certificate and address.
    ZembAIModelCatalogStoreTest() {
        ::setenv("SSL_CERT_FILE", catalog_.caCertificate().c_str(), 1);
        ::setenv("ZEMBRAKOR_AI_MODELS_URL", (catalog_.baseURL() + "/models.json").c_str(), 1);
        fs::create_directories(cache_);
        // The cached and served catalogs differ in version and model, so a test can tell which one
        // the store holds.
        writeFile(cache_ / "models.json", zembTestAICatalog({zembTestAIModel("cached")}, "cache-1").dump());
        catalog_.serveFile("/models.json", zembTestAICatalog({zembTestAIModel("fresh")}, "remote-2").dump(), "\"e2\"");
        // The innermost pair of braces makes one object and the pair around it the array that
        // holds it; with one pair fewer "models" would become an object.
        ollama_.setReply("/api/tags", {{"json", {{"models", {{{"name", "llama3.2"}, {"size", 42}}}}}}});
        store_ = Store::make(registry_, ollama_.baseURL(), lmStudio_.baseURL() + "/v1");
        store_->observeChanges([this](std::string_view field, const json& value) {
            published_.push_back({std::string(field), value});
        });
    }
    // Unset so that a later test in this process does not inherit the address of a server that is
    // gone.
    ~ZembAIModelCatalogStoreTest() override {
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("ZEMBRAKOR_AI_MODELS_URL");
    }

    // Starts a refresh and runs the main loop until its completion ran.
    void refreshAndWait(bool force, bool discoverLocal) {
        bool done = false;
        store_->refresh(force, discoverLocal, [&done] { done = true; });
        // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(ZembRunLoop::main().runUntil([&done] { return done; }, std::chrono::seconds(60)));
    }

    std::vector<std::string> fields() const {
        std::vector<std::string> names;
        for (const auto& publication : published_)
            names.push_back(publication.field);
        return names;
    }

    ZembTemporaryHome home_;
    // Built from home_ and read by registry_, so it must stay declared between them.
    fs::path cache_ = home_.path() / "AI";
    ZembTestAIModelServer catalog_{ZembTestAIModelServer::Scheme::https};
    ZembTestAIModelServer ollama_{ZembTestAIModelServer::Scheme::http};
    ZembTestRefusingPort lmStudio_;
    ZembAIModelRegistry registry_{cache_};
    std::shared_ptr<Store> store_;
    std::vector<Publication> published_;
};

using Fields = std::vector<std::string>;

}  // namespace

TEST_F(ZembAIModelCatalogStoreTest, StartsWithTheShippedCatalogAndTheBuiltInAddress) {
    // The cache folder already holds "cache-1" and the environment names another address, yet
    // neither shows before the first refresh.
    EXPECT_EQ(rawValue(store_->meta().get().origin), "bundled");
    EXPECT_EQ(store_->meta().get().sourceUrl, ZembAIModelRegistry::defaultCatalogURL);
    EXPECT_FALSE(store_->meta().get().catalogVersion.has_value());
    // The kit's shipped catalog (compared without its time stamp, which the built-in empty
    // document takes from the clock).
    const auto shipped = ZembAIModelRegistry::loadBundledFallback();
    EXPECT_EQ(store_->document().get().catalogVersion, shipped.catalogVersion);
    EXPECT_EQ(store_->document().get().models, shipped.models);
    EXPECT_TRUE(store_->discoveredLocalModels().get().empty());
    EXPECT_FALSE(store_->isSyncing().get());
    EXPECT_TRUE(catalog_.requests().empty());
}

TEST_F(ZembAIModelCatalogStoreTest, PublishesTheCacheThenTheServerThenTheLocalModels) {
    refreshAndWait(false, true);
    // The first document and meta pair comes from the cache, the second from the server; isSyncing
    // opens and closes the run.
    EXPECT_EQ(fields(), (Fields{"isSyncing", "document", "meta", "document", "meta", "discoveredLocalModels", "isSyncing"}));
    // An ASSERT, because the indexes below would run past a shorter list.
    ASSERT_EQ(published_.size(), 7u);
    EXPECT_EQ(published_[0].value, true);
    EXPECT_EQ(published_[1].value["catalogVersion"], "cache-1");
    EXPECT_EQ(published_[2].value["origin"], "localCache");
    EXPECT_EQ(published_[3].value["catalogVersion"], "remote-2");
    EXPECT_EQ(published_[4].value["etag"], "\"e2\"");
    // The id joins provider and model name, and without a catalog match the display name is the
    // model name plus " (Ollama)". The refusing LM Studio port adds no entry.
    EXPECT_EQ(published_[5].value, json::parse(R"x([{"id":"ollama/llama3.2","providerId":"ollama",
        "apiModelId":"llama3.2","displayName":"llama3.2 (Ollama)","sizeBytes":42}])x"));
    EXPECT_EQ(published_[6].value, false);
    EXPECT_EQ(store_->document().get().catalogVersion, "remote-2");
    EXPECT_FALSE(store_->isSyncing().get());
    // The LM Studio port refused, but that does not count as a failure of the refresh.
    EXPECT_EQ(store_->lastFailure(), std::nullopt);
}

TEST_F(ZembAIModelCatalogStoreTest, ARefreshDuringARefreshIsDroppedEvenWhenForced) {
    bool firstDone = false, secondDone = false;
    store_->refresh(false, true, [&firstDone] { firstDone = true; });
    store_->refresh(true, true, [&secondDone] { secondDone = true; });
    EXPECT_TRUE(secondDone);  // returned at once, before the first one waited for anything
    // The first call has announced its start and nothing else; the remaining six publications need
    // the main loop.
    EXPECT_EQ(fields(), Fields{"isSyncing"});
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&firstDone] { return firstDone; }, std::chrono::seconds(60)));
    EXPECT_EQ(published_.size(), 7u);
    // One request shows that the forced call was dropped, not queued behind the first.
    EXPECT_EQ(catalog_.requests().size(), 1u);
    // The seeded cache has no record beside it, hence no entity tag to send.
    EXPECT_TRUE(ZembAIModelCatalogStoreTest::catalog_.header(catalog_.requests()[0], "If-None-Match").empty());
}

TEST_F(ZembAIModelCatalogStoreTest, WithoutDiscoveryTheLocalModelsStayAsTheyWere) {
    refreshAndWait(false, true);
    ASSERT_EQ(store_->discoveredLocalModels().get().size(), 1u);
    // Ollama would now report no models, so a list that still has one entry proves it was not
    // asked again.
    ollama_.setReply("/api/tags", {{"json", {{"models", json::array()}}}});
    published_.clear();
    refreshAndWait(false, false);
    EXPECT_EQ(fields(), (Fields{"isSyncing", "document", "meta", "document", "meta", "isSyncing"}));
    EXPECT_EQ(store_->discoveredLocalModels().get().size(), 1u);
    EXPECT_EQ(ollama_.requests().size(), 1u);
}

TEST_F(ZembAIModelCatalogStoreTest, AFailedDownloadStillRepublishesTheCatalogTwice) {
    catalog_.setReply("/models.json", {{"status", 503}, {"body", "busy"}});
    ollama_.setReply("/api/tags", {{"status", 500}});
    refreshAndWait(true, true);
    EXPECT_EQ(fields(), (Fields{"isSyncing", "document", "meta", "document", "meta", "discoveredLocalModels", "isSyncing"}));
    // With no usable answer, the second pair repeats what the cache gave in the first.
    EXPECT_EQ(published_[1].value, published_[3].value);
    EXPECT_EQ(published_[2].value, published_[4].value);
    EXPECT_EQ(published_[3].value["catalogVersion"], "cache-1");
    // The empty list is published although the list was empty before.
    EXPECT_EQ(published_[5].value, json::array());
    EXPECT_EQ(catalog_.requests().size(), 1u);
    EXPECT_EQ(store_->lastFailure(), "HTTP 503");
}

TEST_F(ZembAIModelCatalogStoreTest, AnAnswerThatCannotBeStoredFailsTheRefreshUntilOneIsTaken) {
    catalog_.setReply("/models.json", {{"json", zembTestAICatalog({zembTestAIModel("x")}, "tagged")},
                                       {"headers", {{"ETag", "\"\u00ff\""}}}});
    refreshAndWait(true, false);
    EXPECT_EQ(store_->lastFailure(), "The catalog server's ETag is not UTF-8 text.");
    // The catalog in the answer is well formed, but its tag makes the store refuse the whole
    // answer and stay with the cached one.
    EXPECT_EQ(store_->document().get().catalogVersion, "cache-1");
    catalog_.serveFile("/models.json", zembTestAICatalog({zembTestAIModel("fresh")}, "remote-2").dump(), "\"e2\"");
    refreshAndWait(true, false);
    // A refresh that succeeds clears the failure left by the one before.
    EXPECT_EQ(store_->lastFailure(), std::nullopt);
    EXPECT_EQ(store_->document().get().catalogVersion, "remote-2");
}

TEST_F(ZembAIModelCatalogStoreTest, ARemovedObserverHearsNothingMore) {
    std::vector<std::string> heard;
    const auto token = store_->observeChanges([&heard](std::string_view field, const json&) {
        heard.emplace_back(field);
    });
    // Removed before the refresh, so anything heard would have come after the removal.
    store_->removeChangeObserver(token);
    store_->removeChangeObserver(token);  // a second removal is harmless
    refreshAndWait(false, true);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(published_.size(), 7u) << "the other observer still hears every field";
}
