#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

// What one run of the real zembdns-cli printed and how it ended.
struct CLIRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A throw-away home and XDG data folder for runs of the real program, so the shared
// configuration it reads and writes lives only here.
class CLITestHome {
public:
    CLITestHome();

    std::filesystem::path dataHome() const { return folder_.path() + "/data"; }
    std::filesystem::path dataFolder() const { return dataHome() / "Zembrakor" / "ZembDNS"; }
    std::filesystem::path configFile() const { return dataFolder() / "config.json"; }
    std::filesystem::path root() const { return folder_.path(); }

    CLIRun run(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment = {}) const;
    // The same from another working folder.
    CLIRun runIn(const std::filesystem::path& workingFolder, const std::vector<std::string>& arguments) const;
    // In a network namespace of its own whose only loopback is down: nothing it sends can
    // leave the machine, and every upstream fails. Needs unshare and user namespaces.
    CLIRun runOffline(std::vector<std::string> arguments) const;
    bool canRunOffline() const;
    // Through `sh -c`, with `redirection` applied to the program (such as "> /dev/full"
    // or ">&-"); standard error is still captured.
    CLIRun runRedirected(const std::string& redirection, const std::vector<std::string>& arguments) const;
    // `body` in a child of the test process, as the program's main() would run it: its
    // standard output and error captured, its exit code as the program's own.
    CLIRun runInProcess(const std::function<void()>& body) const;

    void writeConfig(const ZembDNSConfig& config) const;
    void writeConfigText(const std::string& text) const;
    ZembDNSConfig readConfig() const;

private:
    ZembTestFolder folder_;
};

// Whether Python's json module reads the text (as `json.loads(sys.stdin.read())`).
bool pythonAcceptsJSON(const std::string& text);
