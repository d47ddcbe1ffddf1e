#pragma once

#include <filesystem>

// Whether config.json is there but does not read as a configuration (not JSON, or a
// record the store rejects): the store would give defaults for it, and the application
// must not take those for the user's settings.
bool configFileIsUnreadable(const std::filesystem::path& file);
