#pragma once

#include <QObject>
#include <memory>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogStore.hpp"

// Tells the AI settings card that the model catalog store changed: one changed() per turn
// of the event loop however many fields moved, sent after the values are set (the store's
// observers hear of a change just before it). Lives on the main thread, like the store; ends
// its observation when it goes, unless the store went first.
class ZembAICatalogStoreObserver : public QObject {
    Q_OBJECT

public:
    explicit ZembAICatalogStoreObserver(ZembAIModelCatalogStore& store, QObject* parent = nullptr);
    ~ZembAICatalogStoreObserver() override;

    ZembAIModelCatalogStore& store() const { return store_; }

signals:
    void changed();

private:
    ZembAIModelCatalogStore& store_;
    std::weak_ptr<ZembAIModelCatalogStore> weakStore_;
    ZembAIModelCatalogStore::ChangeObserverToken token_ = 0;
    bool pending_ = false;
};
