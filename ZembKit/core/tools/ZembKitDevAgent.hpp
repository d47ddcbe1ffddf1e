#pragma once

#include <string>
#include <vector>

// zembkit-dev's agent groups: "bridge" talks to the local agent-browser service, "page"
// prints the page scripts and reads their replies. Both return the process exit code
// (0 done, 1 failed, 2 usage error, with the usage on standard error).
int runAgentBridgeCommand(const std::vector<std::string>& arguments);
int runAgentPageCommand(const std::vector<std::string>& arguments);
