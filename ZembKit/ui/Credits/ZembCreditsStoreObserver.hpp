#pragma once

#include <QObject>
#include <memory>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"

// Tells the credits views that the store changed: one changed() per turn of the event loop
// however many fields moved, sent after the values are set (the store's observers hear of a
// change just before it). Lives on the main thread, like the store; ends its observation
// when it goes, unless the store went first.
class ZembCreditsStoreObserver : public QObject {
    Q_OBJECT

public:
    explicit ZembCreditsStoreObserver(ZembCreditsAccountStore& store, QObject* parent = nullptr);
    ~ZembCreditsStoreObserver() override;

    ZembCreditsAccountStore& store() const { return store_; }

signals:
    void changed();

private:
    ZembCreditsAccountStore& store_;
    std::weak_ptr<ZembCreditsAccountStore> weakStore_;
    ZembCreditsAccountStore::ChangeObserverToken token_ = 0;
    bool pending_ = false;
};
