#pragma once

#include <span>
#include <string_view>

#include "dns-core/rules/BlocklistCategory.hpp"

// The fixed names of the six built-in categories, 154 in all, lower case, valid and
// each in one list only. Eight are test names that block nothing real: six under the
// reserved top-level domain "test" and two under testcategory.com, whose names
// resolvers with category filters block for testing. The ads list holds
// googlesyndication.com, the parent of the host the security audit probes.
namespace BlocklistBuiltInLists {

std::span<const std::string_view> domains(BlocklistCategory category);

}  // namespace BlocklistBuiltInLists
