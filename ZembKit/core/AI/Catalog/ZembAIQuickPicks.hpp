#pragma once

#include <optional>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembUnifiedModelRowItem.hpp"

// The rows behind the four quick-pick tiles; a pick is absent when no row fits. The tiles
// show in this order and an absent one leaves no gap.
struct ZembAIQuickPicks {
    std::optional<ZembUnifiedModelRowItem> automatic;
    std::optional<ZembUnifiedModelRowItem> fast;
    std::optional<ZembUnifiedModelRowItem> capable;
    // The first installed local row; without one, a well-known local catalog model.
    std::optional<ZembUnifiedModelRowItem> local;

    // Each pick tries its candidate ids in order and takes the first row whose lower-cased
    // id or API id equals one, so candidate order beats row order.
    static ZembAIQuickPicks choose(const std::vector<ZembUnifiedModelRowItem>& rows);

    bool operator==(const ZembAIQuickPicks&) const = default;
};
