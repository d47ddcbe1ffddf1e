#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIDiscoveredLocalModel.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogDocument.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIModelRegistry.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIModelSyncMeta.hpp"
#include "ZembKit/core/Credits/ZembPublished.hpp"

// What the AI settings views show of the model catalog, kept on the main thread
// (ZembMainThread): the document, its sync record, the models of the local servers and
// whether a refresh runs. Registry calls run on workers and come back through
// ZembMainThread::post, so decoding and file work never run on the main thread.
class ZembAIModelCatalogStore : public std::enable_shared_from_this<ZembAIModelCatalogStore> {
public:
    static constexpr std::string_view defaultOllamaBaseURL = "http://127.0.0.1:11434";
    static constexpr std::string_view defaultLMStudioBaseURL = "http://127.0.0.1:1234/v1";

    // Reads the kit's fallback catalog at once; starts no refresh. The registry must
    // outlive the store: the store's end waits for its workers, which use it.
    static std::shared_ptr<ZembAIModelCatalogStore> make(ZembAIModelRegistry& registry,
                                                         std::string ollamaBaseURL = std::string(defaultOllamaBaseURL),
                                                         std::string lmStudioBaseURL = std::string(defaultLMStudioBaseURL));
    // Made over the shared registry on first use (on the main thread); lives for the whole
    // process.
    static ZembAIModelCatalogStore& shared();
    ~ZembAIModelCatalogStore();

    const ZembPublished<ZembAIModelCatalogDocument>& document() const { return document_; }
    const ZembPublished<ZembAIModelSyncMeta>& meta() const { return meta_; }
    const ZembPublished<std::vector<ZembAIDiscoveredLocalModel>>& discoveredLocalModels() const {
        return discoveredLocalModels_;
    }
    const ZembPublished<bool>& isSyncing() const { return isSyncing_; }
    // Why the last refresh did not take the server's answer (the registry's reason, in
    // English); nothing when it was taken, answered 304 or was not due. Set before `done`.
    const std::optional<std::string>& lastFailure() const { return lastFailure_; }
    ZembAIModelRegistry& registry() const { return registry_; }

    // Every published change, before it is made: the field's name and the value to come
    // (the document as its summary: catalog version and model ids).
    using ChangeObserver = std::function<void(std::string_view field, const nlohmann::json& upcoming)>;
    using ChangeObserverToken = std::uint64_t;
    ChangeObserverToken observeChanges(ChangeObserver observer);
    // A view that goes before the store ends its observation here.
    void removeChangeObserver(ChangeObserverToken token);

    // The cached (or fallback) catalog, then the server's, then the local models, each
    // published as soon as it is known. A call while a refresh runs returns at once and
    // publishes nothing. `done` runs on the main thread when this call is over.
    void refresh(bool force, bool discoverLocal, std::function<void()> done = nullptr);

private:
    ZembAIModelCatalogStore(ZembAIModelRegistry& registry, std::string ollamaBaseURL, std::string lmStudioBaseURL);

    // Runs work on a worker, then `then` on the main thread while the store still exists.
    template <class Work, class Then>
    void onWorker(Work work, Then then);

    // The workers still running: the store ends only once none is, so that no worker uses
    // the registry, or still holds OpenSSL's state for its thread, after the store's end.
    struct Workers;
    std::shared_ptr<Workers> workers_;
    ZembAIModelRegistry& registry_;
    const std::string ollamaBaseURL_;
    const std::string lmStudioBaseURL_;

    ZembPublished<ZembAIModelCatalogDocument> document_;
    ZembPublished<ZembAIModelSyncMeta> meta_;
    ZembPublished<std::vector<ZembAIDiscoveredLocalModel>> discoveredLocalModels_;
    ZembPublished<bool> isSyncing_{false};
    std::optional<std::string> lastFailure_;
    // Each observer's tokens in the four fields, in the order observeChanges registers them.
    std::map<ChangeObserverToken, std::array<std::uint64_t, 4>> changeObservers_;
    ChangeObserverToken nextChangeObserver_ = 1;
};
