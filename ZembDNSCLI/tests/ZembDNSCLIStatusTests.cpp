// status against a real forwarder on loopback: its probe stays on the machine and out of
// the figures whatever the user's rewrites, it names a transport that does not answer, it
// tells the upstream's health only from the running application's own report, and without
// that report whatever answers on the port is not the shield.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"

namespace {

constexpr const char* dot = " \xC2\xB7 ";

// A process id that ran and has ended.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// What /proc/<pid>/<name> holds on its first line; empty when it cannot be read.
std::string procLine(pid_t pid, const char* name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::string line;
    std::getline(file, line);
    return line;
}

// A process's state letter (field 3 of /proc/<pid>/stat).
char processState(pid_t pid) {
    const std::string stat = procLine(pid, "stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Waits until `pid` runs a program of that name (a started child has exec'd it), within a bound.
bool runsProgram(pid_t pid, const std::string& comm) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (procLine(pid, "comm") != comm) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A report naming `pid` with that process's real start time.
DNSUpstreamHealthReport reportOf(pid_t pid, bool known, bool failing, std::string reason = {},
                                 std::optional<bool> lastFailed = std::nullopt) {
    DNSUpstreamHealthReport report{
        .failing = failing, .known = known, .lastFailed = lastFailed.value_or(failing), .reason = std::move(reason)};
    report.pid = static_cast<std::int32_t>(pid);
    report.started = DNSUpstreamHealthReport::processStartTime(pid);
    return report;
}

// The program status believes: one named zembdns-app (a copy of sleep that only waits)
// stands in for the running application, whose reports name it.
class StandInApplication {
public:
    explicit StandInApplication(const std::filesystem::path& folder) : program_(folder / "zembdns-app") {
        std::filesystem::create_directories(folder);
        if (!std::filesystem::exists(program_)) {
            std::filesystem::copy_file("/bin/sleep", program_);
            std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
        }
        process_ = std::make_unique<ZembTestDaemon>(std::vector<std::string>{program_.string(), "600"});
        EXPECT_TRUE(runsProgram(process_->pid(), "zembdns-app"));
    }
    pid_t pid() const { return process_->pid(); }
    const std::filesystem::path& program() const { return program_; }
    DNSUpstreamHealthReport report(bool known, bool failing, std::string reason = {},
                                   std::optional<bool> lastFailed = std::nullopt) const {
        return reportOf(pid(), known, failing, std::move(reason), lastFailed);
    }
    void terminate() { process_->terminate(); }

private:
    std::filesystem::path program_;
    std::unique_ptr<ZembTestDaemon> process_;
};

// A forwarder on a free port (or `port`) whose upstream is a closed loopback port: a query
// it forwarded would fail there and be logged as failed. Counts what it logs.
struct Forwarder {
    explicit Forwarder(std::vector<DNSRewriteRule> rewrites = {}, std::uint16_t port = 0) {
        auto blocklist = std::make_shared<BlocklistEngine>(std::set<BlocklistCategory>{}, std::vector<std::string>{},
                                                           std::vector<std::string>{});
        auto resolver = std::make_shared<EncryptedDNSResolver>(std::make_shared<DNSCache>(100));
        LocalDNSProxyServer::RuntimeConfig runtime;
        runtime.upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "",
                                                          "127.0.0.1", LoopbackTestClient::unusedPort());
        server = LocalDNSProxyServer::create(blocklist, resolver, std::make_shared<DNSRewriteEngine>(rewrites),
                                             runtime);
        server->setCallbacks([this](DNSQueryLogEntry&&) { ++logged; }, nullptr);
        server->start(port);
    }
    ~Forwarder() { server->stop(); }
    std::uint16_t port() const { return server->currentStatus().listeningPort; }

    std::shared_ptr<LocalDNSProxyServer> server;
    std::atomic<int> logged{0};
};

TEST(ZembDNSCLIStatus, TheProbeStaysLocalAndUncountedAndTheUpstreamIsToldOnlyFromTheRunningApplication) {
    // Rewrites of the machine's own names are the user's and are served (see the forwarder's
    // tests); the probe is answered before them and never logged.
    CLITestHome home;
    // The application's program, by name: a stand-in that only waits. Started before the
    // forwarder, so it holds none of its sockets when that stops.
    StandInApplication application(home.root() / "bin");
    // Strangers whose real start time a planted report gives: a shell (that leaves no
    // child behind when it ends), a sleep.
    ZembTestDaemon shell({"/bin/sh", "-c", "trap 'exit 0' TERM; while :; do sleep 1; done"});
    ZembTestDaemon sleeper({"sleep", "600"});
    // Programs that call themselves zembdns-app: a shell through /proc/self/comm, Python
    // through prctl.
    ZembTestDaemon renamedShell(
        {"/bin/bash", "-c", "printf zembdns-app > /proc/$$/comm; trap 'exit 0' TERM; while :; do sleep 1; done"});
    ZembTestDaemon renamedPython({"python3", "-c",
                                  "import ctypes, signal\n"
                                  "ctypes.CDLL(None).prctl(15, b'zembdns-app', 0, 0, 0)\n"
                                  "signal.pause()"});
    ASSERT_TRUE(runsProgram(shell.pid(), "sh"));
    ASSERT_TRUE(runsProgram(sleeper.pid(), "sleep"));
    ASSERT_TRUE(runsProgram(renamedShell.pid(), "zembdns-app"));
    ASSERT_TRUE(runsProgram(renamedPython.pid(), "zembdns-app"));
    Forwarder forwarder({DNSRewriteRule::make("localhost", "10.9.9.9"), DNSRewriteRule::make("*.localhost", "10.9.9.8")});
    ZembDNSConfig config;
    config.proxyPort = forwarder.port();
    config.localRewrites = {DNSRewriteRule::make("localhost", "10.9.9.9")};
    home.writeConfig(config);
    DNSConfigStore store(home.dataFolder());
    const std::string port = "Port :" + std::to_string(forwarder.port());
    const std::string tail = std::string(dot) + "Rewrites: 1" + dot + "24h blocked 0/0\n";

    const std::string notShield = "ZembDNS Shield: ON (stored setting; no report from a running ZembDNS)";
    const std::string shield = "ZembDNS Shield: ON";
    const std::string longReason(60000, 'x');
    const std::string shownLong = std::string(240, 'x') + "\xE2\x80\xA6";
    const std::uint64_t pidPast32Bits = (std::uint64_t{1} << 32) + static_cast<std::uint64_t>(::getpid());
    // A ZembDNS killed and not yet reaped, while another server (the forwarder) has the port.
    const pid_t zombie = ::fork();
    if (zombie == 0) {
        ::execl(application.program().c_str(), "zembdns-app", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(runsProgram(zombie, "zembdns-app"));
    const DNSUpstreamHealthReport zombieReport = reportOf(zombie, true, false);
    ::kill(zombie, SIGKILL);
    struct Reap {
        pid_t pid;
        ~Reap() { ::waitpid(pid, nullptr, 0); }
    } reapAtEnd{zombie};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (processState(zombie) != 'Z' && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(processState(zombie), 'Z');
    const auto applicationReport = [&](bool known, bool failing, std::string reason = {}) {
        return application.report(known, failing, std::move(reason));
    };

    struct Case {
        const char* what;
        std::optional<std::string> report;  // the file's text; nothing: no file
        std::string start;                  // the line up to the profile
        std::string afterPort;              // the line's part after the port
        bool applicationRunning;
        nlohmann::json answering;
        std::optional<std::string> error;
    };
    auto written = [](const DNSUpstreamHealthReport& report) { return nlohmann::json(report).dump(); };
    auto earlier = [](pid_t pid, bool failing) {
        return "{\"failing\":" + std::string(failing ? "true" : "false") + ",\"reason\":\"" +
               (failing ? "timed out" : "") + "\",\"pid\":" + std::to_string(pid) + "}";
    };
    const std::vector<Case> cases = {
        {"no report", std::nullopt, notShield, " answering, but not known to be ZembDNS", false, nullptr,
         std::nullopt},
        {"started, nothing heard from the upstream yet", written(applicationReport(false, false)), shield,
         std::string(" answering") + dot + "Upstream not known yet (no answer or failure so far)", true, nullptr,
         std::nullopt},
        {"answering", written(applicationReport(true, false)), shield,
         std::string(" answering") + dot + "Upstream answering", true, true, std::nullopt},
        {"failing", written(applicationReport(true, true, "Connection refused")), shield,
         std::string(" answering") + dot + "Upstream NOT ANSWERING (Connection refused)", true, false,
         "Connection refused"},
        {"failing with a long reason: cut", written(applicationReport(true, true, longReason)), shield,
         std::string(" answering") + dot + "Upstream NOT ANSWERING (" + shownLong + ")", true, false, shownLong},
        {"left by an application that ended",
         written([&] {
             DNSUpstreamHealthReport report = applicationReport(true, true, "timed out");
             report.pid = static_cast<std::int32_t>(endedProcess());
             return report;
         }()),
         notShield, " answering, but not known to be ZembDNS", false, nullptr, std::nullopt},
        {"the first failure, before any answer",
         written(application.report(false, false, "timed out", true)), shield,
         std::string(" answering") + dot + "Upstream: the last answer failed (timed out)", true, false, "timed out"},
        {"a failure after answers", written(application.report(true, false, "Connection refused", true)), shield,
         std::string(" answering") + dot + "Upstream: the last answer failed (Connection refused)", true, false,
         "Connection refused"},
        {"a report naming this process, not zembdns-app, with its start time",
         written(reportOf(::getpid(), true, false)), notShield, " answering, but not known to be ZembDNS", false,
         nullptr, std::nullopt},
        {"a report naming the first process with its start time", written(reportOf(1, true, false)), notShield,
         " answering, but not known to be ZembDNS", false, nullptr, std::nullopt},
        {"a report naming a shell with its start time", written(reportOf(shell.pid(), true, false)), notShield,
         " answering, but not known to be ZembDNS", false, nullptr, std::nullopt},
        {"a report naming a sleep with its start time", written(reportOf(sleeper.pid(), true, false)), notShield,
         " answering, but not known to be ZembDNS", false, nullptr, std::nullopt},
        {"a report naming a shell renamed zembdns-app", written(reportOf(renamedShell.pid(), true, false)),
         notShield, " answering, but not known to be ZembDNS", false, nullptr, std::nullopt},
        {"an earlier release's report naming Python renamed zembdns-app", earlier(renamedPython.pid(), true),
         notShield, " answering, but not known to be ZembDNS", false, nullptr, std::nullopt},
        {"a report of a ZembDNS killed and not yet reaped", written(zombieReport), notShield,
         " answering, but not known to be ZembDNS", false, nullptr, std::nullopt},
        {"the application's pid with another start time",
         written([&] {
             DNSUpstreamHealthReport report = applicationReport(true, false);
             *report.started += 1;
             return report;
         }()),
         notShield, " answering, but not known to be ZembDNS", false, nullptr, std::nullopt},
        {"an earlier release's report naming the first process", earlier(1, false), notShield,
         " answering, but not known to be ZembDNS", false, nullptr, std::nullopt},
        {"an earlier release's report naming this process, not zembdns-app", earlier(::getpid(), true), notShield,
         " answering, but not known to be ZembDNS", false, nullptr, std::nullopt},
        {"a pid past 32 bits that would wrap to this process",
         "{\"failing\":false,\"known\":true,\"reason\":\"\",\"pid\":" + std::to_string(pidPast32Bits) + "}",
         notShield, " answering, but not known to be ZembDNS", false, nullptr, std::nullopt},
        {"an earlier release's report of a running zembdns-app, failing", earlier(application.pid(), true),
         shield, std::string(" answering") + dot + "Upstream NOT ANSWERING (timed out)", true, false, "timed out"},
        {"an earlier release's report of a running zembdns-app, not failing: not known",
         earlier(application.pid(), false), shield,
         std::string(" answering") + dot + "Upstream not known yet (no answer or failure so far)", true, nullptr,
         std::nullopt},
        {"a report larger than 64 KiB",
         written(applicationReport(true, true, std::string(DNSConfigStore::maximumUpstreamHealthFileSize, 'x'))),
         notShield, " answering, but not known to be ZembDNS", false, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(store.upstreamHealthURL());
        if (c.report)
            writeFile(store.upstreamHealthURL(), *c.report);
        const CLIRun text = home.run({"status"});
        EXPECT_EQ(text.exitCode, 0) << text.err;
        EXPECT_TRUE(text.out.starts_with(c.start + dot + "Profile: home")) << text.out;
        EXPECT_NE(text.out.find(port + c.afterPort + tail), std::string::npos) << text.out;
        const nlohmann::json record = nlohmann::json::parse(home.run({"status", "--json"}).out);
        EXPECT_EQ(record.at("listenerAnswering"), true);
        EXPECT_EQ(record.at("udpAnswering"), true);
        EXPECT_EQ(record.at("tcpAnswering"), true);
        EXPECT_EQ(record.at("applicationRunning"), c.applicationRunning);
        EXPECT_EQ(record.at("upstreamAnswering"), c.answering);
        EXPECT_EQ(record.contains("upstreamError"), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(record.value("upstreamError", ""), *c.error);
        }
    }
    // Every probe answered over both transports, none sent upstream, none logged (so none
    // counted: the application counts what the forwarder logs), the rewrites of localhost
    // notwithstanding.
    EXPECT_EQ(forwarder.logged.load(), 0);
    shell.terminate();
    sleeper.terminate();

    // Nothing on the port: the shield's state is only what is stored, whatever report is
    // there.
    forwarder.server->stop();
    writeFile(store.upstreamHealthURL(), nlohmann::json(applicationReport(true, false)).dump());
    const CLIRun down = home.run({"status"});
    EXPECT_TRUE(down.out.starts_with(std::string("ZembDNS Shield: ON (stored setting; nothing answers)") + dot +
                                     "Profile: home"))
        << down.out;
    EXPECT_NE(down.out.find(port + " NOT ANSWERING (Connection refused)" + dot + "Upstream answering"),
              std::string::npos)
        << down.out;
    const nlohmann::json record = nlohmann::json::parse(home.run({"status", "--json"}).out);
    EXPECT_EQ(record.at("listenerAnswering"), false);
    EXPECT_EQ(record.at("udpAnswering"), false);
    EXPECT_EQ(record.at("tcpAnswering"), false);
}

// Another program holds TCP on the port, so the forwarder serves UDP only: status names
// TCP as the transport that does not answer, as the studio's "Not Listening" line does.
TEST(ZembDNSCLIStatus, ATransportHeldByAnotherProgramIsNamed) {
    ZembTestDaemon holder({ZEMB_PYTHON, "-c",
                           "import signal, socket\n"
                           "s = socket.socket()\n"
                           "s.bind(('127.0.0.1', 0))\n"
                           "s.listen(8)\n"
                           "print(s.getsockname()[1], flush=True)\n"
                           "signal.pause()\n"});
    const std::optional<std::string> heldPort = holder.readLine(std::chrono::seconds(60));
    ASSERT_TRUE(heldPort);
    Forwarder forwarder({}, static_cast<std::uint16_t>(std::stoi(*heldPort)));
    const ProxyRuntimeSnapshot status = forwarder.server->currentStatus();
    ASSERT_TRUE(status.udpActive) << "UDP on the held port was taken too";
    ASSERT_FALSE(status.tcpActive);

    CLITestHome home;
    ZembDNSConfig config;
    config.proxyPort = forwarder.port();
    home.writeConfig(config);
    DNSConfigStore store(home.dataFolder());
    StandInApplication application(home.root() / "bin");
    ASSERT_TRUE(store.saveUpstreamHealth(application.report(true, false)));

    const CLIRun text = home.run({"status"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Port :" + *heldPort + " NOT ANSWERING over TCP (no reply within 2 s); UDP answering" +
                            dot + "Upstream answering"),
              std::string::npos)
        << text.out;
    const nlohmann::json record = nlohmann::json::parse(home.run({"status", "--json"}).out);
    EXPECT_EQ(record.at("listenerAnswering"), false);
    EXPECT_EQ(record.at("udpAnswering"), true);
    EXPECT_EQ(record.at("tcpAnswering"), false);
    EXPECT_EQ(forwarder.logged.load(), 0);
    holder.terminate();
}

}  // namespace
