#pragma once

#include <string>

// The review window's host of the user's own API key: what the AI settings card's key
// callbacks do there.
class ZembAISettingsGalleryHost {
public:
    bool hasSavedAPIKey() const { return hasSavedAPIKey_; }
    bool saveAPIKey(const std::string& key);
    // Whether no key remains.
    bool clearAPIKey();
    void connectZembMind();

private:
    bool hasSavedAPIKey_ = false;
};
