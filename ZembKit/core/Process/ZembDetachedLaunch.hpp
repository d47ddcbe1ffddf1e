#pragma once

#include <string>
#include <vector>

// Starts a program that outlives us and is never waited for: a middle child starts a new
// session and leaves at once, so the program is nobody's child of ours and never a zombie
// of this process. Its standard streams are /dev/null and it inherits no other descriptor.
// True when the program was forked (whether its exec then succeeds is not known here).
bool zembLaunchDetached(const std::vector<std::string>& arguments);
