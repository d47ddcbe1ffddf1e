/*
 * Starts a Python script as a child process and takes its ports from the first line it prints. The
 * constructor either ends with at least one port or throws, which is what lets port() use front().
 */
#include "ZembKit/core/tests/support/ZembTestPythonServer.hpp"

#include <sstream>
#include <stdexcept>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"

ZembTestPythonServer::ZembTestPythonServer(const std::filesystem::path& script,
                                     const std::vector<std::string>& arguments,
                                     std::chrono::seconds startupTimeout) {
    // -u keeps Python from holding back the ports line in its output buffer while the script goes
    // on to serve.
    std::vector<std::string> argv = {ZEMB_PYTHON, "-u", script.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    process_ = std::make_unique<ZembTestDaemon>(argv);
    auto line = process_->readLine(startupTimeout);
    // No line counts as an empty one, so word stays empty and the check below throws.
    std::istringstream words(line.value_or(""));
    std::string word;
    words >> word;
    int port = 0;
    while (words >> port)
        ports_.push_back(port);
    if (word != "LISTENING" || ports_.empty()) {
        // The destructor does not run when the constructor throws, so the process is ended here.
        stop();
        throw std::runtime_error(script.filename().string() + " did not start: \"" + line.value_or("") +
                                 "\"");
    }
}

ZembTestPythonServer::~ZembTestPythonServer() {
    stop();
}

void ZembTestPythonServer::stop() {
    if (process_)
        process_->terminate();
}

std::filesystem::path ZembTestPythonServer::kitScript(const std::string& name) {
    return std::filesystem::path(ZEMB_SOURCE_DIR) / "ZembKit" / "core" / "tests" / "support" / name;
}
