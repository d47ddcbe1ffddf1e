// The built zembdns-app end to end, offscreen in a fresh home, on the default port 5354
// with a loopback unbound as its DoH upstream: serving, the launch and shutdown log
// lines, the single instance with URL hand-off, and a clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/ui/tests/support/ZembTestQProcess.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"

namespace {

constexpr int defaultPort = 5354;
constexpr auto generous = std::chrono::seconds(60);

// Blocks until the program ends, for at most 60 seconds, and returns stdout and stderr as one
// text, so a failed comparison also shows the tool's own error message. With no environment given,
// the child inherits the test program's.
std::string run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = {},
                int* exitCode = nullptr) {
    QProcess process;
    zembTestEndWithTest(process);
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    // A program ended by a signal has no exit code of its own; -1 keeps it apart from a normal 0.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAll().toStdString();
}

// The kind is a bundle of ss flags: -u or -t for UDP or TCP, l for listening, n for numeric, H for
// no header, p for the owning process. Without the header each line is one socket, so lines can be
// counted.
std::string sockets(const char* kind) {
    return run("ss", {kind, QString("sport = :%1").arg(defaultPort)});
}

// A file that cannot be opened gives an empty text, which lets callers poll for a log that does
// not exist yet.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Blank lines are dropped, so back() is the last line with text in it.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            result.push_back(line);
    return result;
}

// Each test gets its own home, its own unbound and a list of the programs it launched. The
// constructor finishes the config and the environment before a test launches anything.
class ZembDNSAppProgram : public testing::Test {
protected:
    ZembDNSAppProgram() : unbound(unboundOptions()) {
        unbound.start();
        ZembDNSConfig config;  // the defaults of a new user, with a loopback upstream
        config.proxyPort = defaultPort;
        config.autoSwitchWiFiProfiles = false;
        config.upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
                                                         unbound.dohURL());
        harness.writeConfig(config);

        // Copied after the harness member is built, so the launched programs see the same HOME
        // that home() reads.
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // OpenSSL reads its CA certificates from this file, so the certificate of the loopback
        // unbound can be verified.
        environment.insert("SSL_CERT_FILE", QString::fromStdString(unbound.caFile().string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(home() + "/run"));
        std::filesystem::create_directories(home() + "/run");
    }

    // Reached with a program still running when an ASSERT left the test early. Killing it here,
    // before the members go, frees the port for the next test and ends it while its home and
    // upstream still exist.
    ~ZembDNSAppProgram() override {
        for (auto& process : programs)
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(30000);
            }
    }

    static LocalUnbound::Options unboundOptions() {
        LocalUnbound::Options options;
        options.localData.push_back("local-data: \"example.com. 300 IN A 192.0.2.80\"");
        return options;
    }

    std::string home() const { return ::getenv("HOME"); }

    // A custom environment replaces the fixture's as a whole. Programs are held by pointer, so the
    // returned reference stays valid when a later launch grows the vector.
    QProcess& launch(const QStringList& arguments = {}, std::optional<QProcessEnvironment> custom = {}) {
        programs.push_back(std::make_unique<QProcess>());
        QProcess& process = *programs.back();
        zembTestEndWithTest(process);
        process.setProcessEnvironment(custom.value_or(environment));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(ZEMB_APP_PATH, arguments);
        // EXPECT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(process.waitForStarted(30000));
        return process;
    }

    // Runs a launch that is expected to end by itself; returns its exit code.
    int launchAndWait(const QStringList& arguments, std::optional<QProcessEnvironment> custom = {}) {
        QProcess& process = launch(arguments, std::move(custom));
        EXPECT_TRUE(process.waitForFinished(60000)) << "the second launch kept running";
        const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // What it printed (a sanitizer's report) says why it did not end well.
        if (code != 0)
            std::cerr << process.readAll().toStdString();
        return code;
    }

    // Waits for both sockets, since the tests query over UDP and over TCP.
    bool listening() {
        return runEventsUntil(
            [] {
                return sockets("-ulnH").find("127.0.0.1:5354") != std::string::npos &&
                       sockets("-tlnH").find("127.0.0.1:5354") != std::string::npos;
            },
            generous);
    }

    std::string dig(const QStringList& extra = {}) {
        return run("dig", QStringList{"@127.0.0.1", "-p", QString::number(defaultPort), "example.com", "+short",
                                      "+time=5", "+tries=2"} +
                              extra);
    }

    // Takes the first .log the folder yields, in no set order, which suits a fresh home with a
    // single log. Before there is one, the empty path reads as no lines.
    std::filesystem::path logFile() const {
        const std::filesystem::path folder = harness.dataFolder() / "logs";
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().extension() == ".log")
                    return entry.path();
        return {};
    }

    std::vector<std::string> logLines() const { return lines(readFile(logFile())); }

    // Members are built in this order and destroyed in reverse: the home comes first and goes
    // last.
    ViewModelTestHarness harness;  // fresh home and private session bus
    LocalUnbound unbound;
    QProcessEnvironment environment;
    std::vector<std::unique_ptr<QProcess>> programs;
};

TEST_F(ZembDNSAppProgram, ServesLogsHandsOverAndStopsCleanlyOnSigterm) {
    QProcess& first = launch();
    ASSERT_TRUE(listening()) << first.readAll().toStdString();
    EXPECT_EQ(dig(), "192.0.2.80\n");
    EXPECT_EQ(dig({"+tcp"}), "192.0.2.80\n");

    // The launch line names the version and this Linux system. The program writes it once
    // it has finished launching, which on a loaded machine may come after the listener and
    // the first answers.
    std::string launchLine;
    EXPECT_TRUE(runEventsUntil(
        [&] {
            for (const std::string& line : logLines())
                if (line.find("lifecycle") != std::string::npos && line.find("launched") != std::string::npos) {
                    launchLine = line;
                    return true;
                }
            return false;
        },
        generous))
        << "no launch line in the log";
    EXPECT_TRUE(std::regex_search(launchLine, std::regex(R"(ZembDNS v\S+ \(\S+\) launched \(.*Linux.*\))")))
        << launchLine;

    int code = 0;
    const std::string status = run(ZEMB_CLI_PATH, {"status"}, environment, &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(status.find("ZembDNS Shield: ON"), std::string::npos) << status;
    EXPECT_NE(status.find("Port :5354"), std::string::npos) << status;

    const std::filesystem::path tile = harness.liveTileFile();
    EXPECT_TRUE(runEventsUntil([&] { return std::filesystem::exists(tile); }, generous));

    // A second launch hands its link to the first and ends; the first applies it.
    EXPECT_NE(run(ZEMB_CLI_PATH, {"shield", "off"}, environment).find("PAUSED"), std::string::npos);
    // The link must find the shield off; otherwise the wait below would succeed at once and prove
    // nothing.
    ASSERT_FALSE(harness.readConfig().shieldEnabled);
    EXPECT_EQ(launchAndWait({"zembdns://shield/on"}), 0);
    EXPECT_TRUE(runEventsUntil([&] { return harness.readConfig().shieldEnabled; }, generous));
    // An invalid link is logged once, not dropped silently.
    EXPECT_EQ(launchAndWait({"zembdns://no-such-command"}), 0);
    EXPECT_TRUE(runEventsUntil(
        [&] {
            // Each line adds 0 or 1, so a line that names the link twice still counts once.
            int count = 0;
            for (const std::string& line : logLines())
                count += line.find("zembdns://no-such-command") != std::string::npos;
            return count == 1;
        },
        generous));
    // A plain second launch is a reopen: still one program serving.
    EXPECT_EQ(launchAndWait({}), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    // A second program serving on the port would add a second line here.
    EXPECT_EQ(lines(sockets("-ulnpH")).size(), 1u) << sockets("-ulnpH");
    EXPECT_EQ(dig(), "192.0.2.80\n");

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << first.readAll().toStdString();
    // The tile exists only while the program runs: it was awaited above and must be gone after the
    // exit.
    EXPECT_FALSE(std::filesystem::exists(tile));
    const auto finalLines = logLines();
    ASSERT_FALSE(finalLines.empty());
    EXPECT_NE(finalLines.back().find("ZembDNS terminated cleanly"), std::string::npos) << finalLines.back();
    for (const char* file : {"config.json", "stats-24h.json"}) {
        SCOPED_TRACE(file);
        // accept() is false for empty text, so a missing file fails here as well.
        EXPECT_TRUE(nlohmann::json::accept(readFile(harness.dataFolder() / file)));
    }
    // Switched off by the command line and on again by the link, the setting must outlast the
    // shutdown.
    EXPECT_TRUE(harness.readConfig().shieldEnabled);
}

TEST_F(ZembDNSAppProgram, WithoutASessionBusTheLockFileKeepsASecondProgramFromServing) {
    QProcessEnvironment noBus = environment;
    // Changes a copy. Both launches below use it, so they share one home and one runtime folder
    // and meet at the same lock.
    noBus.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess& first = launch({}, noBus);
    ASSERT_TRUE(listening()) << first.readAll().toStdString();

    QProcess& second = launch({}, noBus);
    ASSERT_TRUE(second.waitForFinished(60000));
    // Unlike a hand-over, which ends with 0, being turned away by the lock is an error.
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_NE(second.readAll().toStdString().find("already runs"), std::string::npos);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(dig(), "192.0.2.80\n");

    // SIGINT (Ctrl+C) takes the same clean road as SIGTERM.
    ::kill(static_cast<pid_t>(first.processId()), SIGINT);
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
    const auto finalLines = logLines();
    ASSERT_FALSE(finalLines.empty());
    EXPECT_NE(finalLines.back().find("ZembDNS terminated cleanly"), std::string::npos);
}

}  // namespace
