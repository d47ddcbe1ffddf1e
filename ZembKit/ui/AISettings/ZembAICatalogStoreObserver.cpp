/*
 * Turns the store's change callbacks into one queued changed() signal: the first callback sets
 * pending_, and later ones return at once until the queued call has run.
 */
#include "ZembKit/ui/AISettings/ZembAICatalogStoreObserver.hpp"

#include <QPointer>

ZembAICatalogStoreObserver::ZembAICatalogStoreObserver(ZembAIModelCatalogStore& store, QObject* parent)
    : QObject(parent), store_(store), weakStore_(store.weak_from_this()) {
    QPointer<ZembAICatalogStoreObserver> weak(this);
    token_ = store_.observeChanges([weak](std::string_view, const nlohmann::json&) {
        if (!weak || weak->pending_)
            return;
        weak->pending_ = true;
        // Queued on this object: dropped with it, and run once the value is in place.
        QMetaObject::invokeMethod(
            weak.data(),
            [weak] {
                if (!weak)
                    return;
                // Cleared before the signal, so a change made by a slot of changed() queues a
                // signal of its own.
                weak->pending_ = false;
                emit weak->changed();
            },
            Qt::QueuedConnection);
    });
}

ZembAICatalogStoreObserver::~ZembAICatalogStoreObserver() {
    if (auto owner = weakStore_.lock())
        owner->removeChangeObserver(token_);
}
