#pragma once

#include <optional>
#include <string>

// Reads a string key of the desktop's settings (GSettings, as GNOME keeps them);
// nothing when the schema or the key is not installed or holds no string.
std::optional<std::string> zembDesktopSettingString(const std::string& schema, const std::string& key);
