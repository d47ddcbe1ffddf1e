/*
 * Gives each test its own home folder, session bus and logger, and turns them into the environment
 * a view model is built from. A caller writes a configuration into that home first, then builds
 * the view model from environment(), then turns the Qt event loop with the wait functions until
 * the expected state appears. Configuration writes and reads go through the same store folder, so
 * a test can read back what the view model saved.
 */
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <stdexcept>

#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

QCoreApplication& testApplication() {
    // Qt keeps a reference to argc and uses argv for as long as the application lives, so all
    // three must be static.
    static int argc = 1;
    static char name[] = "ZembDNSAppCoreTests";
    static char* argv[] = {name, nullptr};
    // An application made earlier, such as the studio tests' QApplication, is adopted here; only
    // one may exist per process, so a widget test has to make its own before the first call.
    static QCoreApplication* application =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *application;
}

bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    testApplication();
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        // The last check counts a condition that came true while the final events ran past the
        // limit.
        if (elapsed.elapsed() > limit.count())
            return done();
        // Waits for the next event (a queued call, a timer) rather than spinning.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    }
    return true;
}

bool runEventsWhileProgressing(const std::function<bool()>& done, const std::function<long long()>& progress,
                               std::chrono::milliseconds stall) {
    while (!done()) {
        // Read anew each round, so each change restarts the full `stall`: with 10 s, steps at 8 s
        // and 16 s keep the wait going past 16 s.
        const long long seen = progress();
        // Neither done nor a step further within `stall`: stuck, not slow.
        if (!runEventsUntil([&] { return done() || progress() != seen; }, stall))
            return false;
    }
    return true;
}

ViewModelTestHarness::ViewModelTestHarness() {
    testApplication();
    logger_ = std::make_shared<ZembAppLogger>("ZembDNS", home_.path() / "logs", 2 * 1024 * 1024, 5, nullptr);
}

std::filesystem::path ViewModelTestHarness::dataFolder() const {
    return home_.path() / ".local/share/Zembrakor/ZembDNS";
}

std::filesystem::path ViewModelTestHarness::liveTileFile() const {
    return home_.path() / ".local/share/Zembrakor/SuiteTelemetry/LiveTiles/zembdns.json";
}

std::filesystem::path ViewModelTestHarness::logFile() const {
    return logger_->currentLogFileURL();
}

VEZIzarevViewModel::Environment ViewModelTestHarness::environment() {
    VEZIzarevViewModel::Environment environment;
    environment.telemetryDirectory = home_.path() / ".local/share/Zembrakor/SuiteTelemetry";
    environment.logger = logger_;
    environment.threadCounts = {.udp = 2, .tcp = 1};
    // Reads `now` through the harness at each call, so moving it takes effect at once, and the
    // harness must outlive the view model.
    environment.steadyClock = [this] { return now; };
    // The throttle's saves follow the fake clock alone; a test of the trailing save sets its own.
    environment.statsTrailingSave = std::chrono::hours(1);
    environment.refreshRemoteListsAtStart = false;
    // No NetworkManager or logind there: the machine's own never reach a test.
    environment.systemBusAddress = bus_.address();
    return environment;
}

ZembDNSConfig ViewModelTestHarness::configOnFreePort() const {
    ZembDNSConfig config;
    config.proxyPort = freeLoopbackPort();
    config.autoSwitchWiFiProfiles = false;  // the machine's Wi-Fi must not switch profiles under a test
    return config;
}

void ViewModelTestHarness::writeConfig(const ZembDNSConfig& config) const {
    if (!DNSConfigStore(dataFolder()).saveConfig(config))
        throw std::runtime_error("could not write the test configuration");
}

ZembDNSConfig ViewModelTestHarness::readConfig() const {
    return DNSConfigStore(dataFolder()).loadConfig();
}

std::vector<ZembLogEntry> ViewModelTestHarness::logEntries() const {
    auto entries = logger_->recentEntries(100000, ZembLogLevel::debug);
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::uint16_t freeLoopbackPort() {
    return LoopbackTestClient::portToListenOn(true);
}

std::vector<std::uint8_t> queryFor(const std::string& name) {
    // Atomic, so threads building queries together get different ids; they start at 1 and repeat
    // after 65536 queries.
    static std::atomic<std::uint16_t> nextID{1};
    return DNSWireCodec::buildQuery(nextID++, name, DNSRecordType::a, 1, true, false);
}
