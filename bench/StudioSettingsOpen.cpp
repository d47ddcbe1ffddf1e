// Opening the Settings tab with a day's runtime log (about 1,700 lines): the UI thread's
// time from the tab's selection until the tab is built, laid out and painted and no event
// is left, as CPU time of the thread and as wall time, for each opening and as median and
// worst. Between openings the Shield tab is shown (not counted), so each opening builds
// the tab as the studio does on every visit.
// Usage: QT_QPA_PLATFORM=offscreen dbus-run-session -- StudioSettingsOpen [rounds] [lines]

#include <time.h>

#include <QApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Logging/ZembLogEntry.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the calling thread in milliseconds. Called from main(), it covers the UI thread
// only; work done on other threads shows at most in the wall time.
double threadCPUms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Until no posted event, timer due now or paint is left.
void settle() {
    // Handling an event can post further ones, as a layout pass does when it asks for a paint, so
    // one pass is not enough. The fixed count keeps a repeating timer from holding the loop
    // forever.
    for (int pass = 0; pass < 4; ++pass) {
        QApplication::sendPostedEvents();
        // Without WaitForMoreEvents this returns once the pending events are handled and does not
        // sleep until a later timer, which would add idle time to the wall figure.
        QApplication::processEvents(QEventLoop::AllEvents);
    }
}

// What a day of use writes: starts, upstream changes and outages, list loads, URL
// commands, profile switches and config notes, some with long error texts.
std::string messageFor(int index) {
    // The text depends on the index alone, so every run with the same line count logs the same
    // messages.
    static const std::array<const char*, 6> upstreams = {
        "https://dns.quad9.net/dns-query",   "https://cloudflare-dns.com/dns-query",
        "tls://dns.adguard-dns.com:853",     "https://dns.mullvad.net/dns-query",
        "https://doh.opendns.com/dns-query", "tls://1.1.1.1:853"};
    // Six upstreams against twelve kinds of message: a kind meets the same upstream each time, for
    // example index 1 and index 13 both take the second one.
    const std::string upstream = upstreams[static_cast<std::size_t>(index) % upstreams.size()];
    switch (index % 12) {
        case 0:
            return "Upstream " + upstream +
                   " is not answering: Failed to connect to the server: Connection timed out after 6000 "
                   "milliseconds "
                   "(curl 28); queries are answered from the cache while it recovers";
        case 1:
            return "Upstream " + upstream + " answers again";
        case 2:
            // The new upstream moves on once per dozen lines: index 2 takes entry 0, index 14
            // takes entry 1.
            return "Upstream changed: " + upstream + " (DoH (POST)) → " +
                   upstreams[(index / 12) % upstreams.size()] + " (DoT)";
        case 3:
            return "Loaded remote blocklist OISD Big (" + std::to_string(180000 + index) + " rules)";
        case 4:
            return "Downloaded remote blocklist StevenBlack Unified Hosts (" + std::to_string(90000 + index) +
                   " rules) in 1.8 s; the stored copy in remote-lists/ was replaced";
        case 5:
            return "Handling URL command: zembdns://block?domain=tracker" + std::to_string(index) +
                   ".ads.example.com&source=browser-extension";
        case 6:
            return "DNS Shield enabled";
        case 7:
            return "Switched to network profile Public Café: upstream Mullvad AdBlock (unchanged) · 6 "
                   "categories · "
                   "sinkhole 0.0.0.0 (was NXDOMAIN) · block malware, trackers, ads, adult, gambling, social";
        case 8:
            return "Local DNS proxy starting on 127.0.0.1:5354";
        case 9:
            return "Could not save /home/user/.local/share/Zembrakor/ZembDNS/config.json: the configuration "
                   "writers' "
                   "lock is held by another process (zembdns-cli, pid " +
                   std::to_string(4000 + index) + "); the change is kept and saved again later";
        case 10:
            return "Received suite command dnsSwitchProfile from ZembNotes";
        // Reached only for a remainder of 11.
        default:
            return "Flushed ZembDNS TTL cache (resolvectl: true)";
    }
}

// Writes one JSON object per line and replaces what the file held. With 0 lines the loop never
// runs, so the division by `lines` is not reached and the log is left empty.
void writeDayOfLog(const std::filesystem::path& file, int lines) {
    // Repeated names give weight: three of the eight places are "upstream" and two are "rules".
    static const std::array<const char*, 8> categories = {"upstream", "upstream", "upstream", "rules",
                                                          "rules",    "url",      "shield",   "profile"};
    // The entries are picked by position further down, so their order matters: 0 info, 1 warn, 2
    // debug, 3 error.
    static const std::array<ZembLogLevel, 4> levels = {ZembLogLevel::info, ZembLogLevel::warn,
                                                       ZembLogLevel::debug, ZembLogLevel::error};
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::trunc);
    for (int index = 0; index < lines; ++index) {
        // Spreads the lines evenly over the 86,400 seconds of a day: of 1,700 lines, index 850
        // gets second 43200, written as 12:00:00. The index stays below `lines`, so the hour never
        // reaches 24.
        const int second = index * 86400 / lines;
        char timestamp[40];
        std::snprintf(timestamp, sizeof timestamp, "2026-03-14T%02d:%02d:%02d.%03dZ", second / 3600,
                      second / 60 % 60, second % 60, index % 1000);
        // The first matching test sets the level. Unanswered upstreams and failed saves
        // (remainders 0 and 9) are warnings; index 85, a multiple of both 17 and 5, becomes an
        // error and not a debug line. The category follows the index modulo 8 except for the proxy
        // start, so it need not fit the message: index 17 is a URL command filed under "upstream".
        ZembLogEntry entry{
            .id = zembMakeUUID(),
            .timestamp = timestamp,
            .level = index % 12 == 0 || index % 12 == 9 ? levels[1]
                     : index % 17 == 0                  ? levels[3]
                     : index % 5 == 0                   ? levels[2]
                                                        : levels[0],
            .category = index % 12 == 8 ? "proxy" : categories[static_cast<std::size_t>(index) % 8],
            .message = messageFor(index),
            .version = "1.1.0",
            .build = "110"};
        nlohmann::json json;
        to_json(json, entry);
        // dump() without an indent puts the object on one line and escapes line breaks inside
        // strings, which keeps one entry per line.
        out << json.dump() << '\n';
    }
}

struct Summary {
    double median, worst;
};

// Sorts its own copy, so the caller's order stays. It needs at least one time, which main()
// ensures with a minimum of one round. For an even count the upper middle value is taken: of 8
// times, the fifth smallest.
Summary summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

}  // namespace

int main(int argc, char** argv) {
    // Qt gets an argument list with the program name alone, so it never sees the rounds and lines.
    // QApplication keeps referring to this count and array, so both must outlive it.
    int qtArgc = 1;
    char programName[] = "StudioSettingsOpen";
    char* qtArgv[] = {programName, nullptr};
    QApplication app(qtArgc, qtArgv);
    // Text that is not a number reads as 0 and is raised to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int lines = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1700;

    ViewModelTestHarness harness;
    harness.writeConfig(harness.configOnFreePort());
    // Written before the view model exists, so the full log is in place from its start.
    writeDayOfLog(harness.logFile(), lines);
    VEZIzarevViewModel viewModel(harness.environment());
    viewModel.setLanguage(ZembLanguage::en);
    // Starting on another tab makes the first selection of Settings a real change, like the later
    // ones.
    viewModel.setSelectedTab(VEZIzarevTab::shieldQueries);
    ZembDNSStudioView view(viewModel, ZembDNSCommandActions{});
    view.resize(ZembDNSStudioView::defaultSize);
    view.show();
    // The window's first layout and paint are finished here and so stay out of the first round.
    settle();

    std::vector<double> cpuTimes, wallTimes;
    for (int round = 0; round < rounds; ++round) {
        const double cpuStart = threadCPUms();
        const auto wallStart = Clock::now();
        viewModel.setSelectedTab(VEZIzarevTab::settingsLogs);
        // Inside the timed span, because layout and painting come as events after the selection
        // returns.
        settle();
        const double cpu = threadCPUms() - cpuStart;
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - wallStart).count();
        // Checked after both clocks are read, so it costs the figures nothing. A selection that
        // built no visible Settings tab would otherwise count as a very fast opening.
        if (!view.tabContent() || !view.tabContent()->isVisible() ||
            !view.tabContent()->inherits("SettingsVersionTabView")) {
            std::fprintf(stderr, "the Settings tab did not open\n");
            return 1;
        }
        cpuTimes.push_back(cpu);
        wallTimes.push_back(wall);
        std::printf("open %d: CPU %.1f ms, wall %.1f ms\n", round + 1, cpu, wall);
        // Leaves Settings so the next round has a tab to open. Settling here keeps what remains of
        // the switch out of that round's times.
        viewModel.setSelectedTab(VEZIzarevTab::shieldQueries);
        settle();
    }
    // CPU and wall times are sorted separately, so the two medians, or the two worst values, may
    // come from different rounds.
    const Summary cpu = summarise(cpuTimes);
    const Summary wall = summarise(wallTimes);
    std::printf(
        "Settings opened with a %d-line log, %d times: CPU median %.1f ms, worst %.1f ms; wall median %.1f "
        "ms, worst %.1f ms\n",
        lines, rounds, cpu.median, cpu.worst, wall.median, wall.worst);
    // Called while the view and the view model still exist; both are destroyed when main()
    // returns, the view first.
    viewModel.prepareForTermination();
    return 0;
}
