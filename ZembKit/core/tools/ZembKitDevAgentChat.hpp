#pragma once

#include <string>
#include <vector>

// zembkit-dev's agent chat groups: "value-json" reads a tool argument's JSON form on
// standard input and prints its accessors; "agent" runs one turn of the agent chat engine
// with one built-in tool and prints each step and the answer. Both return the process
// exit code (0 done, 1 failed, 2 usage error, with the usage on standard error).
int runAgentChatCommand(const std::vector<std::string>& arguments);
