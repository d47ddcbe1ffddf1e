#pragma once

#include <vector>

#include "ZembKit/core/Versioning/ZembReleaseLogRecord.hpp"

// The built-in release history the version view shows when the bundled release log holds
// no record of ZembDNS (a build run from its tree, before installation). Made once.
const std::vector<ZembReleaseLogRecord>& settingsFallbackReleases();
