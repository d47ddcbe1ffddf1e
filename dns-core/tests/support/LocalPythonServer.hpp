#pragma once

#include <filesystem>
#include <string>

#include "ZembKit/core/tests/support/ZembTestPythonServer.hpp"

// The kit's Python test peer, with the engine's scripts.
class LocalPythonServer : public ZembTestPythonServer {
public:
    using ZembTestPythonServer::ZembTestPythonServer;

    // A script in dns-core/tests/support/.
    static std::filesystem::path supportScript(const std::string& name);
};
