/*
 * Runs the zembdns-cli program, or a function standing for its main(), against a throw-away folder
 * and returns exit code, standard output and standard error. The variants that start a program go
 * through runProgram, which points the home and data folders into the test folder; runInProcess
 * forks instead. A test can write a configuration first, run, then read back what the program left
 * in the same data folder.
 */
#include "ZembDNSCLI/tests/support/CLITestHome.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ZembDNSCLI/ZembDNSCLI.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/tests/support/ZembTestChildProcess.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

CLITestHome::CLITestHome() : folder_("zembdns-cli-test") {
    std::filesystem::create_directories(root() / "home");
}

namespace {

CLIRun runProgram(const CLITestHome& home, const std::filesystem::path& program,
                  const std::vector<std::string>& arguments, std::map<std::string, std::string> environment,
                  const std::optional<std::filesystem::path>& workingFolder) {
    // emplace keeps an entry that is already there, so a test's own HOME or XDG_DATA_HOME wins
    // over these defaults.
    environment.emplace("XDG_DATA_HOME", home.dataHome().string());
    environment.emplace("HOME", (home.root() / "home").string());
    const ZembProcessResult result = ZembProcessRunner::run(program, arguments, workingFolder, environment, true);
    return CLIRun{result.exitCode, result.stdout, result.stderr};
}

}  // namespace

CLIRun CLITestHome::run(const std::vector<std::string>& arguments,
                        std::map<std::string, std::string> environment) const {
    return runProgram(*this, ZEMB_CLI_PATH, arguments, std::move(environment), std::nullopt);
}

CLIRun CLITestHome::runIn(const std::filesystem::path& workingFolder, const std::vector<std::string>& arguments) const {
    return runProgram(*this, ZEMB_CLI_PATH, arguments, {}, workingFolder);
}

CLIRun CLITestHome::runOffline(std::vector<std::string> arguments) const {
    // unshare reads its own options first: -r maps the user to root in a new user namespace, which
    // lets -n create the network namespace without privileges.
    arguments.insert(arguments.begin(), {"-rn", ZEMB_CLI_PATH});
    return runProgram(*this, "/usr/bin/unshare", arguments, {}, std::nullopt);
}

bool CLITestHome::canRunOffline() const {
    // The trial run is needed because unshare may be installed while the system refuses user
    // namespaces.
    return std::filesystem::exists("/usr/bin/unshare") && runOffline({"--version"}).exitCode == 0;
}

CLIRun CLITestHome::runRedirected(const std::string& redirection, const std::vector<std::string>& arguments) const {
    // The path arrives as $0 and the arguments as $@, so the shell neither splits nor expands
    // them. exec replaces the shell, which makes the exit code the program's own.
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" " + redirection, ZEMB_CLI_PATH};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return runProgram(*this, "/bin/sh", shell, {}, std::nullopt);
}

CLIRun CLITestHome::runInProcess(const std::function<void()>& body) const {
    const std::filesystem::path out = root() / "in-process.out";
    const std::filesystem::path err = root() / "in-process.err";
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t testProgram = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ZembTestChildProcess::endWithParent(testProgram);
        const int outFD = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int errFD = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (outFD < 0 || errFD < 0 || ::dup2(outFD, 1) < 0 || ::dup2(errFD, 2) < 0)
            ::_exit(97);
        ::setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
        body();
        ::_exit(ZembDNSCLI::finishOutput() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal reports -1; 97 comes from a failed redirection, before body ran.
    return CLIRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, contentsOf(out), contentsOf(err)};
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
    // The word is printed after json.loads returns, so a parse error yields no such line and
    // counts as refused.
    ZembTestDaemon python({ZEMB_PYTHON, "-c", "import json,sys; json.loads(sys.stdin.read()); print('accepted')"},
                          {}, text);
    return python.readLine(std::chrono::seconds(60)) == std::optional<std::string>("accepted");
}
