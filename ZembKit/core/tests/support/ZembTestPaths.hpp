#pragma once

// Where a test program finds the source tree and the built programs. Worked out when first
// asked, from the program's own place (<build>/bin/<program>) and that build's
// CMakeCache.txt, so no path of this clone is compiled in: a second clone of the tree takes
// its objects from the compiler cache. Every test file sees these through the build's
// -include; ZEMB_PYTHON, the same everywhere, stays a compiled-in name.
#include <string>

const std::string& zembTestBinaryDirectory();
const std::string& zembTestSourceDirectory();
// <build>/bin/<name>, for the programs the tests run.
const std::string& zembTestProgram(const char* name);

#define ZEMB_BINARY_DIR (zembTestBinaryDirectory().c_str())
#define ZEMB_SOURCE_DIR (zembTestSourceDirectory().c_str())
#define ZEMB_CLI_PATH (zembTestProgram("zembdns-cli").c_str())
#define ZEMB_APP_PATH (zembTestProgram("zembdns-app").c_str())
