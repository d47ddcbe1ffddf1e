// Renders one studio tab into a PNG for review, from a data folder's config.json (and its
// remote-lists folder of stored list copies, when there is one), in a
// temporary home with a private session bus (nothing of the user's is read or written).
// Usage: QT_QPA_PLATFORM=offscreen zembdns-snap tab <tab> <language code> <data folder> <out.png> [--window] [--minimum]
//        [--import <text file>] [--audit | --audit-sinkhole]
//   tab: shieldQueries, encryptedDNS, blocklists, wireGuardProfiles or settingsLogs.
//   --import pastes the file's text into the Rules tab's import, and the toast shows what it
//   did; --audit shows an audit whose blocklist row is the engine's verdict for the stored
//   configuration (the shield as stored), its upstream unreachable (no query leaves);
//   --audit-sinkhole the same with an upstream that answered the probe name with 0.0.0.0 in
//   17 ms, as a filter answers a name it blocks.
//   The window is grown to show the whole tab; --window keeps the window's usual size;
//   --minimum starts from the smallest window (1100 × 680) instead of the usual one.

#include "ZembDNS/tools/ZembDNSSnapViews.hpp"

#include <QApplication>
#include <QScrollArea>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "dns-core/diagnostics/DNSSecurityAudit.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "usage: zembdns-snap tab <tab> <language> <data folder> <out.png> [--window] [--minimum] "
                         "[--import <text file>] [--audit | --audit-sinkhole]\n");
    return 2;
}

void settle() {
    for (int pass = 0; pass < 4; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

}  // namespace

int snapTab(int argc, char** argv) {
    if (argc < 5)
        return usage();
    bool keepWindow = false;
    bool minimum = false;
    bool audit = false;
    bool sinkhole = false;
    std::optional<std::string> imported;
    for (int index = 5; index < argc; ++index) {
        if (std::strcmp(argv[index], "--window") == 0) {
            keepWindow = true;
        } else if (std::strcmp(argv[index], "--minimum") == 0) {
            minimum = true;
        } else if (std::strcmp(argv[index], "--audit") == 0) {
            audit = true;
        } else if (std::strcmp(argv[index], "--audit-sinkhole") == 0) {
            audit = sinkhole = true;
        } else if (std::strcmp(argv[index], "--import") == 0 && index + 1 < argc) {
            std::ifstream file(argv[++index]);
            imported = std::string(std::istreambuf_iterator<char>(file), {});
        } else {
            return usage();
        }
    }
    const auto tab = VEZIzarevTab::fromRaw(argv[1]);
    const auto language = ZembLanguage::fromRaw(argv[2]);
    if (!tab || !language)
        return usage();
    const std::filesystem::path source = std::filesystem::path(argv[3]) / "config.json";

    ViewModelTestHarness harness;
    std::error_code error;
    std::filesystem::create_directories(harness.dataFolder(), error);
    if (std::filesystem::exists(source) &&
        !std::filesystem::copy_file(source, harness.configFile(), std::filesystem::copy_options::overwrite_existing,
                                    error)) {
        std::fprintf(stderr, "could not copy %s: %s\n", source.c_str(), error.message().c_str());
        return 1;
    }
    // The stored list copies, when the folder has them: the Rules tab's rows say what they hold.
    const std::filesystem::path copies = std::filesystem::path(argv[3]) / "remote-lists";
    if (std::filesystem::is_directory(copies)) {
        std::filesystem::copy(copies, harness.dataFolder() / "remote-lists",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                              error);
        if (error) {
            std::fprintf(stderr, "could not copy %s: %s\n", copies.c_str(), error.message().c_str());
            return 1;
        }
    }
    VEZIzarevViewModel::Environment environment = harness.environment();
    VEZIzarevViewModel* shown = nullptr;
    if (audit) {
        environment.securityAudit = [&shown, sinkhole](const DNSUpstreamConfiguration& upstream,
                                                       const ProxyRuntimeSnapshot& proxy,
                                             const SystemDNSStatus& system,
                                             std::function<void(DNSSecurityAuditReport)> done) {
            const ZembDNSConfig& config = shown->config();
            const BlocklistEngine engine(config.enabledCategories, config.customBlocklist, config.customAllowlist);
            DNSSecurityAuditReport report;
            if (sinkhole)
                report.checks = {DNSSecurityAudit::upstreamAnsweredUnusableAddress(upstream, 17, "0.0.0.0"),
                                 DNSSecurityAudit::dnssecUnjudged("0.0.0.0")};
            else
                report.checks = {DNSSecurityAudit::upstreamUnreachable(upstream, "DNS transport failed: Connection refused")};
            report.checks.insert(report.checks.end(), {
                DNSSecurityAudit::localProxy(proxy),
                DNSSecurityAudit::blocklist(engine.evaluate(DNSSecurityAudit::blocklistProbeHost),
                                            engine.totalActiveRuleCount(), config.shieldEnabled),
                DNSSecurityAudit::systemDNS(system, proxy.listeningPort),
            });
            done(std::move(report));
        };
    }
    VEZIzarevViewModel viewModel(environment);
    shown = &viewModel;
    viewModel.setLanguage(*language);
    viewModel.setSelectedTab(*tab);
    ZembDNSStudioView view(viewModel, ZembDNSCommandActions{});
    view.resize(minimum ? ZembDNSStudioView::minimumStudioSize : ZembDNSStudioView::defaultSize);
    view.show();
    settle();
    if (imported)
        viewModel.rules().importRawBlocklistText(*imported);
    if (audit) {
        viewModel.resolverTools().runSecurityAudit();
        // The system's resolvers are read on a worker: up to ten seconds for it.
        for (int pass = 0; pass < 1000 && viewModel.resolverTools().isRunningAudit(); ++pass) {
            settle();
            QThread::msleep(10);
        }
    }
    settle();

    if (!keepWindow) {
        // The window grown until the whole tab fits, so the page draws over its ground.
        if (auto* page = qobject_cast<QScrollArea*>(view.tabContent())) {
            const int missing = page->widget()->sizeHint().height() - page->viewport()->height();
            if (missing > 0)
                view.resize(view.width(), view.height() + missing);
            settle();
        }
    }
    const QImage image = view.grab().toImage();
    const bool saved = image.save(QString::fromLocal8Bit(argv[4]));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", argv[4]);
    viewModel.prepareForTermination();
    return saved ? 0 : 1;
}
