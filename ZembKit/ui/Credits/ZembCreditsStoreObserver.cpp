#include "ZembKit/ui/Credits/ZembCreditsStoreObserver.hpp"

#include <QPointer>

ZembCreditsStoreObserver::ZembCreditsStoreObserver(ZembCreditsAccountStore& store, QObject* parent)
    : QObject(parent), store_(store), weakStore_(store.weak_from_this()) {
    QPointer<ZembCreditsStoreObserver> weak(this);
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
                weak->pending_ = false;
                emit weak->changed();
            },
            Qt::QueuedConnection);
    });
}

ZembCreditsStoreObserver::~ZembCreditsStoreObserver() {
    // Every store is made shared (the process-wide one too); a store already gone has taken
    // its observers with it.
    if (auto owner = weakStore_.lock())
        owner->removeChangeObserver(token_);
}
