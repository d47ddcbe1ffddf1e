// Renders the studio at its smallest size on the Encrypted DNS tab with the standing notice of
// another program holding the configuration ("zembdns-cli (process …) holds the
// configuration; …", a forked holder named so) and the line under the custom DoH field that
// refuses an http:// address typed and committed with Return: what a right-to-left language
// lays out right to left, with "https://" and the address each in its own order.
// With --rules, the Rules tab instead, scrolled to three rewrites, after one of them was
// switched off: the notice arrived above the tab and the rows stayed where they were.
// Usage: QT_QPA_PLATFORM=offscreen zembdns-snap notices <language code> <out.png> [--rules]

#include "ZembDNS/tools/ZembDNSSnapViews.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include <cstdio>
#include <string_view>

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/tests/support/EncryptedDNSTabTesting.hpp"
#include "ZembDNS/tests/support/ForkedLockHolder.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"

namespace {

void settle() {
    for (int pass = 0; pass < 4; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

}  // namespace

int snapNotices(int argc, char** argv) {
    const bool rules = argc == 4 && std::string_view(argv[3]) == "--rules";
    const std::optional<ZembLanguage> language = argc == 3 || rules ? ZembLanguage::fromRaw(argv[1]) : std::nullopt;
    if (!language) {
        std::fprintf(stderr, "usage: zembdns-snap notices <ar|he|fa|…> <out.png> [--rules]\n");
        return 2;
    }
    studioApplication();
    ViewModelTestHarness harness;
    ZembDNSConfig config = harness.configOnFreePort();
    config.upstream.preset = DNSUpstreamPreset::custom;
    config.upstream.protocolMode = DNSProtocolMode::dohPOST;
    config.upstream.customDoHURL = "https://127.0.0.1/dns-query";
    config.localRewrites = {DNSRewriteRule::make("nas.lan", "192.168.1.5"), DNSRewriteRule::make("printer.lan", "10.0.0.6"),
                            DNSRewriteRule::make("*.dev.local", "127.0.0.1")};
    harness.writeConfig(config);
    VEZIzarevViewModel::Environment environment = harness.environment();
    environment.configLockWait = std::chrono::milliseconds(200);
    VEZIzarevViewModel viewModel(environment);
    viewModel.setLanguage(*language);
    viewModel.setSelectedTab(rules ? VEZIzarevTab::blocklists : VEZIzarevTab::encryptedDNS);
    ZembDNSStudioView view(viewModel, ZembDNSCommandActions{});
    view.resize(ZembDNSStudioView::minimumStudioSize);
    view.show();
    settle();

    int status = 1;
    {
        ForkedLockHolder holder(harness.dataFolder() / "config.json.lock", "zembdns-cli");
        const auto standing = [&] {
            for (const auto& notice : viewModel.notices().standing())
                if (notice.id == "configLockHeld")
                    return true;
            return false;
        };
        if (rules) {
            auto* list = view.tabContent()->findChild<QWidget*>(QStringLiteral("rewriteList"));
            if (auto* page = qobject_cast<QScrollArea*>(view.tabContent()); page && list)
                page->ensureWidgetVisible(list, 0, 120);
            settle();
            viewModel.updateConfig([](ZembDNSConfig& c) { c.localRewrites[1].isEnabled = false; });
            if (!holder.held() || !list || !snapWaitFor(standing)) {
                std::fprintf(stderr, "the lock's notice or the rewrites did not come\n");
            } else {
                settle();
                const bool saved = view.grab().toImage().save(QString::fromLocal8Bit(argv[2]));
                std::printf("%s %s\n", saved ? "wrote" : "could not write", argv[2]);
                status = saved ? 0 : 1;
            }
        } else {
            viewModel.updateConfig([](ZembDNSConfig& c) { c.cacheEnabled = !c.cacheEnabled; });
            auto* field = view.tabContent()->findChild<QLineEdit*>(QStringLiteral("customDoHField"));
            auto* refusal = view.tabContent()->findChild<QLabel*>(QStringLiteral("customDoHProblem"));
            if (!holder.held() || !field || !refusal || !snapWaitFor(standing)) {
                std::fprintf(stderr, "the lock's notice or the DoH field did not come\n");
            } else {
                view.activateWindow();
                field->setFocus();
                retype(field, QStringLiteral("http://doh.example/dns-query"));
                pressKey(field, Qt::Key_Return);
                settle();
                if (auto* page = qobject_cast<QScrollArea*>(view.tabContent()))
                    page->ensureWidgetVisible(refusal, 0, 40);
                // Lists and wrapped labels lay out again a moment after a change.
                const QDeadlineTimer settled(300);
                while (!settled.hasExpired())
                    QApplication::processEvents(QEventLoop::AllEvents, 50);
                const bool saved = refusal->isVisible() && view.grab().toImage().save(QString::fromLocal8Bit(argv[2]));
                std::printf("%s %s\n", saved ? "wrote" : "could not write", argv[2]);
                status = saved ? 0 : 1;
            }
        }
        holder.release();
        snapWaitFor([&] { return !viewModel.isSavingConfigInBackground(); });
    }
    viewModel.prepareForTermination();
    return status;
}
