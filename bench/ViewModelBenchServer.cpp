// The forwarder as the application runs it: owned by the studio view model, every answered
// query handed to the Qt main thread, counted in the statistics and listed. Run by
// bench/forwarder_bench.sh as the server "app", beside the bare forwarder "zemb".
//
//   ViewModelBenchServer --port N --doh-host NAME --doh-port N --report FILE
//                        [--blocklist FILE] [--udp-threads N]
//
// Prints "LISTENING <port>" once the forwarder listens. Every second it rewrites FILE with
// the main thread's busiest 100 ms so far ("busiest_percent P") and the queries the view
// model has taken in ("ingested N"); it serves until SIGINT or SIGTERM. Its data and
// log folders are those of $XDG_DATA_HOME, which the script points at its own folder.

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/config/TextLines.hpp"

namespace {

struct Options {
    std::uint16_t port = 0;
    std::string dohHost;
    std::uint16_t dohPort = 0;
    std::string report;
    std::string blocklistFile;
    std::size_t udpThreads = 0;
};

[[noreturn]] void usage() {
    std::cerr << "usage: ViewModelBenchServer --port N --doh-host NAME --doh-port N --report FILE\n"
                 "       [--blocklist FILE] [--udp-threads N]\n";
    std::exit(2);
}

// "--name value" pairs; every option takes a value.
Options parse(int argc, char** argv) {
    std::map<std::string, std::string> given;
    for (int i = 1; i + 1 < argc; i += 2)
        given[argv[i]] = argv[i + 1];
    if (argc % 2 == 0)
        usage();
    auto number = [&](const char* name) { return given.contains(name) ? std::stoul(given.at(name)) : 0ul; };
    Options options{.port = static_cast<std::uint16_t>(number("--port")),
                    .dohHost = given["--doh-host"],
                    .dohPort = static_cast<std::uint16_t>(number("--doh-port")),
                    .report = given["--report"],
                    .blocklistFile = given["--blocklist"],
                    .udpThreads = number("--udp-threads")};
    const std::size_t known = 6;
    if (given.size() > known || options.dohHost.empty() || options.dohPort == 0 || options.port < 1024 ||
        options.report.empty())
        usage();
    for (const auto& [name, value] : given) {
        if (name != "--port" && name != "--doh-host" && name != "--doh-port" && name != "--report" &&
            name != "--blocklist" && name != "--udp-threads")
            usage();
    }
    return options;
}

// The blocklist file's lines, as the bare forwarder takes them.
std::vector<std::string> blockedNames(const std::string& path) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    for (std::string_view line : TextLines::split(text)) {
        if (!line.empty())
            names.emplace_back(line);
    }
    return names;
}

// Samples the CPU time of one thread every 10 ms from a thread of its own and keeps the
// largest share of any 100 ms it has seen: the main thread never waits on anything but
// its event loop, so its CPU time is its busy time.
class BusiestWindow {
public:
    explicit BusiestWindow(pthread_t thread) {
        pthread_getcpuclockid(thread, &clock_);
        sampler_ = std::thread([this] { run(); });
    }
    ~BusiestWindow() {
        stop_ = true;
        sampler_.join();
    }
    double percent() const { return busiest_.load(); }

private:
    void run() {
        using namespace std::chrono;
        std::deque<std::pair<steady_clock::time_point, nanoseconds>> samples;
        while (!stop_) {
            timespec cpu{};
            clock_gettime(clock_, &cpu);
            const auto now = steady_clock::now();
            samples.emplace_back(now, seconds(cpu.tv_sec) + nanoseconds(cpu.tv_nsec));
            while (samples.size() > 1 && now - samples[1].first >= milliseconds(100))
                samples.pop_front();
            const auto wall = now - samples.front().first;
            if (wall >= milliseconds(95)) {
                const double share = 100.0 * static_cast<double>((samples.back().second - samples.front().second).count()) /
                                     static_cast<double>(duration_cast<nanoseconds>(wall).count());
                busiest_ = std::max(busiest_.load(), share);
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
    }

    clockid_t clock_{};
    std::atomic<bool> stop_{false};
    std::atomic<double> busiest_{0};
    std::thread sampler_;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);

    // Signals are taken by one waiting thread, never by a serving thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication application(argc, argv);

    // The configuration the application would find: the bench upstream over DoH, the
    // bench's one blocked name answered NXDOMAIN, no built-in lists, no Wi-Fi switching.
    ZembDNSConfig config;
    config.proxyPort = options.port;
    config.upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
                                                     "https://" + options.dohHost + "/dns-query");
    config.sinkholeMode = SinkholeMode::nxdomain;
    config.enabledCategories = {};
    config.customBlocklist = blockedNames(options.blocklistFile);
    config.cacheMaxEntries = ZembDNSConfig::maxCacheEntries;
    config.autoSwitchWiFiProfiles = false;
    config.remoteSubscriptions = {};
    if (!DNSConfigStore().saveConfig(config)) {
        std::cerr << "could not write the configuration\n";
        return 1;
    }

    VEZIzarevViewModel::Environment environment;
    environment.threadCounts = {.udp = options.udpThreads, .tcp = 0};
    environment.addressOverrides = {{options.dohHost, {"127.0.0.1", options.dohPort}}};
    environment.refreshRemoteListsAtStart = false;
    VEZIzarevViewModel viewModel(environment);

    bool announced = false;
    QObject::connect(&viewModel, &VEZIzarevViewModel::proxyStatusChanged, [&] {
        const auto& status = viewModel.proxyStatus();
        if (!announced && status.udpActive && status.tcpActive) {
            announced = true;
            std::cout << "LISTENING " << status.listeningPort << std::endl;
        }
    });

    BusiestWindow busiest(pthread_self());
    auto writeReport = [&] {
        std::ofstream out(options.report, std::ios::trunc);
        out << "busiest_percent " << ZembNumberFormat::fixed(busiest.percent(), 1) << "\n"
            << "ingested " << viewModel.stats24h().totalQueries() << "\n";
    };
    QTimer reportTimer;
    QObject::connect(&reportTimer, &QTimer::timeout, writeReport);
    reportTimer.start(1000);

    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        QMetaObject::invokeMethod(&application, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    application.exec();
    signalWaiter.join();
    writeReport();
    viewModel.prepareForTermination();
    return 0;
}
