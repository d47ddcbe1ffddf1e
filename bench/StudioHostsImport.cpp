// Pasting a large hosts file into the Rules tab's importer: 80,000 generated lines, the
// Import button clicked, timed until the click returns (all of it on the UI thread: parse,
// merge, save, rule compile, redraw). Median of 5 over an empty custom list each time.
// For comparison, in the same run, the merge the importer used before (a linear duplicate
// search per line) over the same parsed names.
// Usage: dbus-run-session -- StudioHostsImport [lines] (offscreen; the view model runs in a
// temporary home with a private session bus).
#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/Tabs/Rules/BlocklistsRulesTabView.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void click(QAbstractButton* button) {
    const QPointF centre = QRectF(button->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 80'000;
    constexpr int rounds = 5;

    QString hosts = QStringLiteral("# generated hosts file\n127.0.0.1 localhost\n");
    for (int i = 0; i < lines; ++i)
        hosts += QStringLiteral("0.0.0.0 host%1.ads%2.example\n").arg(i).arg(i % 97);

    ViewModelTestHarness harness;
    harness.writeConfig(harness.configOnFreePort());
    VEZIzarevViewModel viewModel(harness.environment());
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tab = new BlocklistsRulesTabView(viewModel, QColor(56, 232, 255), &host);
    layout->addWidget(tab);
    host.resize(ZembDNSStudioView::defaultSize);
    host.show();
    QApplication::processEvents();
    auto* editor = tab->findChild<QPlainTextEdit*>(QStringLiteral("pasteImportEditor"));
    auto* importButton = tab->findChild<QAbstractButton*>(QStringLiteral("importRulesButton"));
    if (!editor || !importButton) {
        std::fprintf(stderr, "the importer's editor or button is missing\n");
        return 1;
    }

    std::vector<double> after;
    std::size_t imported = 0;
    for (int round = 0; round < rounds; ++round) {
        viewModel.updateConfig([](ZembDNSConfig& config) {
            config.customBlocklist.clear();
            config.customAllowlist.clear();
        });
        editor->setPlainText(hosts);  // the paste
        QApplication::processEvents();
        const auto start = Clock::now();
        click(importButton);
        after.push_back(seconds(Clock::now() - start));
        QApplication::processEvents();
        imported = viewModel.config().customBlocklist.size();
    }

    // The merge as it was: each new name searched for in the list built so far.
    const ParsedBlocklistRules parsed = BlocklistEngine::parseRules(hosts.toStdString());
    std::vector<std::string> names;
    for (std::string_view name : parsed.suffixBlocks)
        names.emplace_back(name);
    std::vector<double> before;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::string> list;
        const auto start = Clock::now();
        for (const std::string& name : names) {
            if (std::find(list.begin(), list.end(), name) == list.end())
                list.push_back(name);
        }
        before.push_back(seconds(Clock::now() - start));
    }

    std::printf("hosts lines: %d, rules imported: %zu\n", lines, imported);
    std::printf("before (linear duplicate search, merge alone), median of %d: %.3f s\n", rounds, median(before));
    std::printf("after (the Import click, parse + merge + save + compile), median of %d: %.3f s\n", rounds,
                median(after));
    viewModel.prepareForTermination();
    return 0;
}
