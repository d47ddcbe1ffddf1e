/*
 * Publishes the model catalog on the main thread while the registry's slow calls run on workers. A
 * refresh is a chain of up to three worker steps: load the current catalog, sync it, then look for
 * local models; each step starts from the main-thread continuation of the one before. onWorker
 * carries every step and brings its result back through a weak reference to the store. isSyncing_
 * stays true for the whole chain, and a shared count of running workers holds back the store's
 * end.
 */
#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogStore.hpp"

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Net/ZembHTTPClient.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"

namespace {

ZembAIModelSyncMeta initialMeta() {
    // The built-in address, not the resolved one, and no catalog version until the first
    // refresh brings the registry's record.
    ZembAIModelSyncMeta meta;
    meta.sourceUrl = std::string(ZembAIModelRegistry::defaultCatalogURL);
    meta.origin = ZembAICatalogOrigin::bundled;
    return meta;
}

nlohmann::json summaryOf(const ZembAIModelCatalogDocument& document) {
    nlohmann::json ids = nlohmann::json::array();
    for (const ZembAIModelSpec& model : document.models)
        ids.push_back(model.id);
    return {{"catalogVersion", document.catalogVersion}, {"providers", document.providers.size()}, {"models", ids}};
}

// Observers take a plain json while encoded() gives an ordered one; the round trip through text
// converts it.
nlohmann::json jsonOf(const ZembAIModelSyncMeta& meta) {
    // Never throws on the way to an observer: a byte that is not UTF-8 shows as U+FFFD.
    return nlohmann::json::parse(meta.encoded().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::json jsonOf(const std::vector<ZembAIDiscoveredLocalModel>& models) {
    nlohmann::json list = nlohmann::json::array();
    for (const ZembAIDiscoveredLocalModel& model : models) {
        nlohmann::json entry = {{"id", model.id},
                                {"providerId", model.providerId},
                                {"apiModelId", model.apiModelId},
                                {"displayName", model.displayName}};
        // An unknown size or a missing match leaves its key out, and a match is reduced to the
        // catalog model's id.
        if (model.sizeBytes)
            entry["sizeBytes"] = *model.sizeBytes;
        if (model.catalogMatch)
            entry["catalogMatch"] = model.catalogMatch->id;
        list.push_back(std::move(entry));
    }
    return list;
}

// Frees a replaced catalog on a worker: thousands of models take milliseconds to free, time
// the main thread does not have.
void retire(ZembAIModelCatalogDocument document) {
    // A small catalog is freed right here, on the calling thread, when the parameter goes.
    if (document.models.size() < 64)
        return;
    ZembHTTPClient::runOnWorker([retired = std::make_shared<ZembAIModelCatalogDocument>(std::move(document))] {});
}

}  // namespace

// The mutex guards `running`, and `idle` wakes the store's destructor. Each worker shares
// ownership, so it can still unlock the mutex after the store is gone.
struct ZembAIModelCatalogStore::Workers {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

ZembAIModelCatalogStore::ZembAIModelCatalogStore(ZembAIModelRegistry& registry, std::string ollamaBaseURL,
                                                 std::string lmStudioBaseURL)
    : workers_(std::make_shared<Workers>()),
      registry_(registry),
      ollamaBaseURL_(std::move(ollamaBaseURL)),
      lmStudioBaseURL_(std::move(lmStudioBaseURL)),
      document_(ZembAIModelRegistry::loadBundledFallback()),
      meta_(initialMeta()) {}

ZembAIModelCatalogStore::~ZembAIModelCatalogStore() {
    // Continuations already posted are not waited for: the store's weak references no longer lock
    // by now, so they do nothing.
    std::unique_lock lock(workers_->mutex);
    workers_->idle.wait(lock, [this] { return workers_->running == 0; });
}

std::shared_ptr<ZembAIModelCatalogStore> ZembAIModelCatalogStore::make(ZembAIModelRegistry& registry,
                                                                       std::string ollamaBaseURL,
                                                                       std::string lmStudioBaseURL) {
    // The store must be owned by a shared_ptr, or weak_from_this in onWorker would be empty and
    // every result dropped.
    return std::shared_ptr<ZembAIModelCatalogStore>(
        new ZembAIModelCatalogStore(registry, std::move(ollamaBaseURL), std::move(lmStudioBaseURL)));
}

ZembAIModelCatalogStore& ZembAIModelCatalogStore::shared() {
    // Never ended: its end would wait at exit for a refresh still on the network.
    static std::shared_ptr<ZembAIModelCatalogStore>* store =
        new std::shared_ptr<ZembAIModelCatalogStore>(make(ZembAIModelRegistry::shared()));
    return **store;
}

ZembAIModelCatalogStore::ChangeObserverToken ZembAIModelCatalogStore::observeChanges(ChangeObserver observer) {
    // One callable is shared by the four observers below, so any state it holds is common to all
    // fields.
    auto shared = std::make_shared<ChangeObserver>(std::move(observer));
    const ChangeObserverToken token = nextChangeObserver_++;
    changeObservers_[token] = {
        document_.observe([shared](const auto& value) { (*shared)("document", summaryOf(value)); }),
        meta_.observe([shared](const auto& value) { (*shared)("meta", jsonOf(value)); }),
        discoveredLocalModels_.observe([shared](const auto& value) { (*shared)("discoveredLocalModels", jsonOf(value)); }),
        isSyncing_.observe([shared](const bool& value) { (*shared)("isSyncing", value); }),
    };
    return token;
}

void ZembAIModelCatalogStore::removeChangeObserver(ChangeObserverToken token) {
    const auto found = changeObservers_.find(token);
    if (found == changeObservers_.end())
        return;
    // Tokens pair with fields by position alone; another published field means changing the array
    // size, the registration and this list together.
    const auto& tokens = found->second;
    document_.removeObserver(tokens[0]);
    meta_.removeObserver(tokens[1]);
    discoveredLocalModels_.removeObserver(tokens[2]);
    isSyncing_.removeObserver(tokens[3]);
    changeObservers_.erase(found);
}

template <class Work, class Then>
void ZembAIModelCatalogStore::onWorker(Work work, Then then) {
    // The worker must not own the store: if it held the last reference, the destructor would run
    // on the worker and wait for that worker's own count to fall.
    std::weak_ptr<ZembAIModelCatalogStore> weak = weak_from_this();
    std::shared_ptr<Workers> workers = workers_;
    {
        // Counted before the hand-over, since a worker that counted itself would leave a gap in
        // which the destructor sees zero.
        std::lock_guard lock(workers->mutex);
        ++workers->running;
    }
    ZembHTTPClient::runOnWorker([weak, workers, work = std::move(work), then = std::move(then)]() mutable {
        auto result = std::make_shared<decltype(work())>(work());
        // Has to come before the count falls, or the store could end while this thread still holds
        // that state.
        ZembHTTPClient::releaseWorkerThreadState();
        ZembMainThread::post([weak, result, then = std::move(then)]() mutable {
            // The locked pointer keeps the store alive until `then` returns.
            if (auto store = weak.lock())
                then(*store, std::move(*result));
        });
        // From here only `workers` is used, because the store may end as soon as the lock is
        // released.
        std::lock_guard lock(workers->mutex);
        --workers->running;
        workers->idle.notify_all();
    });
}

// If the store goes while a step runs, the chain stops there and `done` is not called.
void ZembAIModelCatalogStore::refresh(bool force, bool discoverLocal, std::function<void()> done) {
    // The `force` and `discoverLocal` of a second call are dropped, and its `done` runs at once
    // without waiting for the running refresh.
    if (isSyncing_.get()) {
        if (done)
            done();
        return;
    }
    isSyncing_.set(true);
    // Workers get the registry's address and never touch the store's members; the destructor's
    // wait keeps that address in use only during the store's life.
    ZembAIModelRegistry* registry = &registry_;
    onWorker([registry] { return registry->loadCurrent(); },
             [registry, force, discoverLocal, done](ZembAIModelCatalogStore& store, ZembAIModelRegistry::Current current) {
                 retire(store.document_.exchange(std::move(current.document)));
                 store.meta_.set(std::move(current.meta));
                 // Started only after the loaded catalog is published, so that the older catalog
                 // cannot overwrite the synced one.
                 store.onWorker(
                     [registry, force] { return registry->syncIfNeeded(force); },
                     [registry, discoverLocal, done](ZembAIModelCatalogStore& store, ZembAIModelRegistry::SyncResult result) {
                         retire(store.document_.exchange(std::move(result.document)));
                         store.meta_.set(std::move(result.meta));
                         store.lastFailure_ = std::move(result.failure);
                         // The flag falls before `done` runs, so `done` may start another refresh;
                         // the other way round, that call would take the early return.
                         auto finish = [done](ZembAIModelCatalogStore& store) {
                             store.isSyncing_.set(false);
                             if (done)
                                 done();
                         };
                         // Without discovery the list of local models stays as the last discovery
                         // left it.
                         if (!discoverLocal) {
                             finish(store);
                             return;
                         }
                         store.onWorker(
                             [registry, ollama = store.ollamaBaseURL_, lmStudio = store.lmStudioBaseURL_] {
                                 return registry->discoverLocalModels(ollama, lmStudio);
                             },
                             [finish](ZembAIModelCatalogStore& store, std::vector<ZembAIDiscoveredLocalModel> models) {
                                 store.discoveredLocalModels_.set(std::move(models));
                                 finish(store);
                             });
                     });
             });
}
