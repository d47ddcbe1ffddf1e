/*
 * Describes decoding failures by key path and reason; each enclosing record can put its own key in
 * front through under().
 */
#include "ZembKit/core/AI/Catalog/ZembAICatalogDecodingError.hpp"

namespace {

std::string describe(const std::string& keyPath, const std::string& reason) {
    return keyPath.empty() ? reason : "Key \"" + keyPath + "\": " + reason;
}

}  // namespace

// The base is initialized first, so describe() reads both strings before they are moved.
ZembAICatalogDecodingError::ZembAICatalogDecodingError(std::string keyPath, std::string reason)
    : std::runtime_error(describe(keyPath, reason)), keyPath_(std::move(keyPath)), reason_(std::move(reason)) {}

ZembAICatalogDecodingError ZembAICatalogDecodingError::under(std::string_view key) const {
    std::string path(key);
    if (!keyPath_.empty()) {
        // An index joins without a dot: "[3].contextWindow" under "models" gives
        // "models[3].contextWindow".
        if (keyPath_.front() != '[')
            path += '.';
        path += keyPath_;
    }
    return ZembAICatalogDecodingError(std::move(path), reason_);
}
