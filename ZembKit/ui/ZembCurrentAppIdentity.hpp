#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Identity/ZembAppIdentity.hpp"

// The running Qt program's product: what it registered with QCoreApplication (the
// organisation domain joined with the application name as its bundle identifier, the
// display name, the application name), then the kit's ZembBundle names, then its
// executable's file name. Computed on every call.
namespace ZembCurrentAppIdentity {

// The names tried, in order.
std::vector<std::string> candidateNames();
std::optional<ZembAppIdentity> current();

}  // namespace ZembCurrentAppIdentity
