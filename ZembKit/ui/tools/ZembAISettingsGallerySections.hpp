#pragma once

#include <functional>
#include <optional>

#include "ZembKit/core/AI/ZembAIConfig.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"

class ZembAIUnifiedSettingsCard;
class ZembCreditsAccountManager;
class ZembCreditsAccountStore;
class ZembTestFakeGateway;

// The review window's named states of the card's credits, own-key and advanced sections.
namespace ZembAISettingsGallerySections {

// One named state: a card over the gallery's host made with `config` in `language`, at
// `width`, `prepare`d, then written as ai-card-<name>.png.
using Shot = std::function<void(const char* name, std::optional<ZembLanguage> language, ZembAIConfig config,
                                int width, const std::function<void(ZembAIUnifiedSettingsCard&)>& prepare)>;

// A private, unlocked keyring for the states that save a key; called before anything asks
// the keyring. False, with the reason on stderr, when it cannot start.
bool useTestKeyring();

// "collapsed", "own-key-saved", "own-key-failed", "advanced", then, signed in through the
// fake gateway, "credits-signed-in" and "tr" (at the narrowest width). False when a state
// could not be reached.
bool writeShots(const Shot& shot, int width, int minimumWidth, ZembTestFakeGateway& gateway,
                ZembCreditsAccountManager& manager, ZembCreditsAccountStore& store);

}  // namespace ZembAISettingsGallerySections
