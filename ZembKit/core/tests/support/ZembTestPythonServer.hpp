#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class ZembTestDaemon;

// A test peer written in Python, run with Debian's python (ZEMB_PYTHON). The script
// binds its listeners on 127.0.0.1 port 0 and then prints one line
// "LISTENING <port> [<port> …]"; the constructor returns once that line arrived, so the
// ports accept connections. Stopped with the object.
class ZembTestPythonServer {
public:
    // Throws std::runtime_error when the script does not report its ports in time.
    ZembTestPythonServer(const std::filesystem::path& script, const std::vector<std::string>& arguments,
                      std::chrono::seconds startupTimeout = std::chrono::seconds(30));
    ~ZembTestPythonServer();
    ZembTestPythonServer(const ZembTestPythonServer&) = delete;
    ZembTestPythonServer& operator=(const ZembTestPythonServer&) = delete;

    const std::vector<int>& ports() const { return ports_; }
    int port() const { return ports_.front(); }
    void stop();

    // A script in ZembKit/core/tests/support/.
    static std::filesystem::path kitScript(const std::string& name);

private:
    std::unique_ptr<ZembTestDaemon> process_;
    std::vector<int> ports_;
};
