#pragma once

#include <string>
#include <vector>

#include "ZembKit/core/Suite/ZembSuiteApp.hpp"

// One command line for a sibling's command-line tool: whose tool runs it, and its
// arguments without the program name.
struct ZembSuiteCLIInvocation {
    ZembSuiteApp targetApp;
    std::vector<std::string> arguments;

    bool operator==(const ZembSuiteCLIInvocation&) const = default;
};
