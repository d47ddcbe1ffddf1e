#pragma once

#include <string>
#include <vector>

// zembkit-dev's AI commands: "chat …" and "config default P" (the group name first).
// Prints JSON lines; returns the exit code (0 done, 1 failed, 2 usage error).
int runChatCommand(const std::vector<std::string>& arguments);
