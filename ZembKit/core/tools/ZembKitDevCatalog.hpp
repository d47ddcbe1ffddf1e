#pragma once

#include <string>
#include <vector>

// `zembkit-dev catalog …`: the AI model catalog's records, registry and store. Prints JSON
// objects, one per line; returns the exit code (1 failed, 2 usage error).
int runCatalogCommand(const std::vector<std::string>& arguments);
