#pragma once

#include <string>
#include <vector>

// `zembkit-dev rows …` and `zembkit-dev select …`: the AI settings card's model rows and what
// choosing one writes, without a display. `arguments` starts with the group word. Returns the
// exit code (1 failed, 2 usage error).
int runRowsCommand(const std::vector<std::string>& arguments);
