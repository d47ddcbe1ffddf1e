/*
 * Builds the path of a test script under the source tree.
 */
#include "LocalPythonServer.hpp"

std::filesystem::path LocalPythonServer::supportScript(const std::string& name) {
    return std::filesystem::path(ZEMB_SOURCE_DIR) / "dns-core" / "tests" / "support" / name;
}
