// The built zembdns-app under a flood of links that lower protection, sent over the
// session bus as a web page opening "zembdns://shield/off" in a loop would: one question
// at most, every call answered, no memory piled up, and SIGTERM still ends it.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <deque>
#include <fstream>
#include <sstream>

#include "ZembDNS/App/ZembDNSSingleInstance.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/ui/tests/support/ZembTestQProcess.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembDNSAppURLFloodTests {

namespace {

constexpr auto generous = std::chrono::seconds(60);

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Resident memory of a process in kB, from /proc.
long residentKB(qint64 pid) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

// The test's own connections to the harness's bus, each under a name of its own, all closed
// when the test ends, while the bus still runs and with every call answered. Left open, they
// would be torn down by Qt's D-Bus thread only as the program exits, beside their bus going
// away: the rare run whose leak check then finds that thread's data unreachable fails.
class BusClients {
public:
    explicit BusClients(const std::string& address) : address_(QString::fromStdString(address)) {}
    BusClients(const BusClients&) = delete;
    BusClients& operator=(const BusClients&) = delete;
    ~BusClients() {
        connections_.clear();
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
    }

    QDBusConnection& open(const QString& name) {
        names_.push_back(name);
        return connections_.emplace_back(QDBusConnection::connectToBus(address_, name));
    }

private:
    QString address_;
    std::deque<QDBusConnection> connections_;  // stable references
    std::vector<QString> names_;
};

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

}  // namespace

TEST(ZembDNSAppURLFlood, AThousandShieldOffLinksAskOnceAnswerEveryCallAndKeepMemoryAndSigterm) {
    ViewModelTestHarness harness;  // fresh home and private session bus
    ZembDNSConfig config = harness.configOnFreePort();
    config.autoSwitchWiFiProfiles = false;
    harness.writeConfig(config);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");  // a screen to ask on, nobody to answer
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    const std::string runtime = std::string(::getenv("HOME")) + "/run";
    std::filesystem::create_directories(runtime);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    QProcess program;
    zembTestEndWithTest(program);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(ZEMB_APP_PATH, {});
    ASSERT_TRUE(program.waitForStarted(30000));

    BusClients clients(harness.sessionBus().address());
    QDBusConnection& bus = clients.open("linkOpener");
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    ASSERT_TRUE(runEventsUntil(
        [&] { return bus.interface()->isServiceRegistered(ZembDNSSingleInstance::busName).value(); }, generous))
        << program.readAll().toStdString();
    const std::filesystem::path logs = harness.dataFolder() / "logs";
    const auto log = [&] {
        std::string text;
        if (std::filesystem::exists(logs))
            for (const auto& entry : std::filesystem::directory_iterator(logs))
                if (entry.path().extension() == ".log")
                    text += readFile(entry.path());
        return text;
    };
    const auto open = [&](QDBusConnection& bus) {
        QDBusMessage call = QDBusMessage::createMethodCall(ZembDNSSingleInstance::busName,
                                                           ZembDNSSingleInstance::objectPath,
                                                           "org.freedesktop.Application", "Open");
        call << QStringList{"zembdns://shield/off"} << QVariantMap{};
        return bus.asyncCall(call, 30000);
    };

    // The first link opens the question; the flood comes while it is open.
    QDBusPendingCall first = open(bus);
    first.waitForFinished();
    ASSERT_FALSE(first.isError()) << first.error().message().toStdString();
    ASSERT_TRUE(runEventsUntil([&] { return countOf(log(), "Handling URL command: setShield") == 1; }, generous));
    // As ten launchers handing links over at once: the bus allows a sender at most 128
    // calls waiting for their replies, so each connection sends at most 100 at a time.
    std::vector<QDBusConnection*> senders;
    for (int sender = 0; sender < 10; ++sender)
        senders.push_back(&clients.open(QStringLiteral("linkSender%1").arg(sender)));
    int answered = 0, failed = 0;
    std::string firstError;
    const auto flood = [&](int count) {
        std::vector<QDBusPendingCall> calls;
        for (int n = 0; n < count; ++n)
            calls.push_back(open(*senders[static_cast<std::size_t>(n % 10)]));
        for (QDBusPendingCall& call : calls) {
            call.waitForFinished();
            ++answered;
            if (call.isError() && failed++ == 0)
                firstError = (call.error().name() + ": " + call.error().message()).toStdString();
        }
    };
    // A first round as large as the measured one settles what a flood costs once (the
    // question's window, the bus's and the log's buffers, the allocator's arenas at that
    // many calls in flight); the measured flood must add nothing to it.
    // The program logs the links as it takes them, the more slowly the busier the machine.
    const auto handled = [&]() -> long long { return countOf(log(), "Handling URL command: setShield"); };
    flood(1000);
    ASSERT_TRUE(runEventsWhileProgressing([&] { return handled() == 1001; }, handled, generous)) << handled();
    const long before = residentKB(program.processId());

    QElapsedTimer sending;
    sending.start();
    flood(1000);
    RecordProperty("thousandCallsAnsweredMs", static_cast<int>(sending.elapsed()));
    EXPECT_EQ(answered, 2000);
    EXPECT_EQ(failed, 0) << firstError;
    ASSERT_TRUE(runEventsWhileProgressing([&] { return handled() == 2001; }, handled, generous)) << handled();
    const long after = residentKB(program.processId());
    RecordProperty("floodResidentGrowthKB", static_cast<int>(after - before));
#ifndef ZEMB_ADDRESS_SANITIZER
    // (The sanitizer keeps freed memory in quarantine: resident size says nothing there.)
    EXPECT_LT(after - before, 2048) << "kB: " << before << " → " << after;
#endif
    const std::string text = log();
    EXPECT_EQ(countOf(text, "declined: a confirmation is already open"), 1) << "declined and logged once";
    EXPECT_FALSE(harness.readConfig().shieldEnabled == false) << "nothing was applied unasked";

    QElapsedTimer stopping;
    stopping.start();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    RecordProperty("sigtermToExitMs", static_cast<int>(stopping.elapsed()));
    // What the program printed tells why it did not end cleanly (a sanitizer's report, say).
    const std::string printed = program.readAll().toStdString();
    const std::string printedTail = printed.size() > 20000 ? printed.substr(printed.size() - 20000) : printed;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << printedTail;
    EXPECT_EQ(program.exitCode(), 0) << printedTail;
    EXPECT_NE(log().find("ZembDNS terminated cleanly"), std::string::npos);
}

}  // namespace ZembDNSAppURLFloodTests
