#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "dns-core/tests/support/LocalPythonServer.hpp"

// held_blocklist_server.py on loopback with a certificate the clients trust:
// https://…/held/<name>.txt waits for release(name); https://…/open/<name>.txt does not;
// down(name) makes either go unanswered until up(name).
// Each list is one hosts line, "0.0.0.0 <name>.example".
class HeldBlocklistServer {
public:
    HeldBlocklistServer(const std::filesystem::path& certificate, const std::filesystem::path& key)
        : server_(std::filesystem::path(ZEMB_SOURCE_DIR) / "ZembDNS/tests/support/held_blocklist_server.py",
                  {certificate.string(), key.string()}) {}

    std::string listURL(const std::string& kind, const std::string& name) const {
        return "https://127.0.0.1:" + std::to_string(server_.ports()[0]) + "/" + kind + "/" + name + ".txt";
    }
    void release(const std::string& name) const { control("/release/" + name); }
    int timesServed(const std::string& name) const { return std::stoi(control("/served/" + name)); }
    // Requests for list `name` are closed unanswered until up(name), as by a server gone.
    void down(const std::string& name) const { control("/down/" + name); }
    void up(const std::string& name) const { control("/up/" + name); }
    int timesTried(const std::string& name) const { return std::stoi(control("/tried/" + name)); }
    std::uint16_t httpsPort() const { return server_.ports()[0]; }

private:
    std::string control(const std::string& path) const {
        const char* script =
            "import sys, urllib.request\nprint(urllib.request.urlopen(sys.argv[1]).read().decode(), end='')\n";
        return ZembProcessRunner::run(ZEMB_PYTHON,
                                      {"-c", script, "http://127.0.0.1:" + std::to_string(server_.ports()[1]) + path})
            .stdoutString();
    }

    LocalPythonServer server_;
};
