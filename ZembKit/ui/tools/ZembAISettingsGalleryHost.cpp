#include "ZembKit/ui/tools/ZembAISettingsGalleryHost.hpp"

bool ZembAISettingsGalleryHost::saveAPIKey(const std::string& key) {
    hasSavedAPIKey_ = !key.empty();
    return hasSavedAPIKey_;
}

bool ZembAISettingsGalleryHost::clearAPIKey() {
    hasSavedAPIKey_ = false;
    return true;
}

void ZembAISettingsGalleryHost::connectZembMind() {}
