#include "ZembDNSCLI/tests/support/CLITestHome.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

CLITestHome::CLITestHome() : folder_("zembdns-cli-test") {
    std::filesystem::create_directories(root() / "home");
}

CLIRun CLITestHome::run(const std::vector<std::string>& arguments,
                        std::map<std::string, std::string> environment) const {
    environment.emplace("XDG_DATA_HOME", dataHome().string());
    environment.emplace("HOME", (root() / "home").string());
    const ZembProcessResult result =
        ZembProcessRunner::run(ZEMB_CLI_PATH, arguments, std::nullopt, environment, true);
    return CLIRun{result.exitCode, result.stdout, result.stderr};
}

void CLITestHome::writeConfig(const ZembDNSConfig& config) const {
    writeConfigText(nlohmann::json(config).dump(2));
}

void CLITestHome::writeConfigText(const std::string& text) const {
    std::filesystem::create_directories(dataFolder());
    writeFile(configFile(), text);
}

ZembDNSConfig CLITestHome::readConfig() const {
    return nlohmann::json::parse(contentsOf(configFile())).get<ZembDNSConfig>();
}

bool pythonAcceptsJSON(const std::string& text) {
    ZembTestDaemon python({ZEMB_PYTHON, "-c", "import json,sys; json.loads(sys.stdin.read()); print('accepted')"},
                          {}, text);
    return python.readLine(std::chrono::seconds(60)) == std::optional<std::string>("accepted");
}
