#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// A catalog record that did not decode: the path of the failing key from the outermost
// record ("models[3].contextWindow") and what was wrong with it. One failing value fails
// every record around it, so no partial record ever reaches a caller.
class ZembAICatalogDecodingError : public std::runtime_error {
public:
    ZembAICatalogDecodingError(std::string keyPath, std::string reason);

    const std::string& keyPath() const { return keyPath_; }
    const std::string& reason() const { return reason_; }

    // The same failure seen from the record that holds this one under `key` ("models",
    // or an element index "[3]").
    ZembAICatalogDecodingError under(std::string_view key) const;

private:
    std::string keyPath_;
    std::string reason_;
};
