// Renders the version-and-logs sheet (English and Turkish, with release history and a
// WARN+ filtered log) and a window with the unified header into PNGs for review.
// Usage: QT_QPA_PLATFORM=offscreen ZembShellSnapshots <output folder>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/ui/Shell/ZembUnifiedHeaderBar.hpp"
#include "ZembKit/ui/Shell/ZembUnifiedTitlebar.hpp"
#include "ZembKit/ui/Shell/ZembVersionAndLogsView.hpp"
#include "ZembKit/ui/Shell/ZembVersionBadgeButton.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassStyle.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

// Writes three PNGs: the version-and-logs sheet in English and in Turkish, and a window with the
// unified header. main fills a logger in a temporary folder with sample lines, and both sheets and
// the header's version badge share that logger. save shows a widget, lets its layout settle, grabs
// it and reports the outcome on standard output. The log must be written before the sheets are
// built, and a failed image does not stop the later ones but turns the exit code to 1.
bool save(QWidget& widget, const QString& path) {
    widget.show();
    // Laid out twice: wrapped labels learn their final width only in the first pass.
    for (int pass = 0; pass < 2; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    // The image format follows from the file extension, so the path has to end in one Qt knows.
    // Missing folders are not created.
    const bool saved = widget.grab().toImage().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// Logs seven lines at mixed levels. Three of them are warn or error, so the level filter set in
// sheet has lines to keep and lines to drop.
void writeSampleLog(ZembAppLogger& logger) {
    // An entry is two pairs: the second gives the level and the message, the first gives the short
    // tag. The fourth is logged as warn, \"proxy\", \"DoH upstream answered slowly (812 ms)\". The
    // last message contains literal tags, which shows whether the sheet draws message text as
    // written.
    const std::pair<ZembLogLevel, const char*> lines[][2] = {
        {{ZembLogLevel::info, "lifecycle"}, {ZembLogLevel::info, "ZembDNS v1.0.0 (1) launched (Debian GNU/Linux 12)"}},
        {{ZembLogLevel::info, "proxy"}, {ZembLogLevel::info, "Forwarder listening on 127.0.0.1:5354 (UDP+TCP)"}},
        {{ZembLogLevel::debug, "cache"}, {ZembLogLevel::debug, "Pruned 12 expired answers"}},
        {{ZembLogLevel::warn, "proxy"}, {ZembLogLevel::warn, "DoH upstream answered slowly (812 ms)"}},
        {{ZembLogLevel::info, "shield"}, {ZembLogLevel::info, "Shield enabled"}},
        {{ZembLogLevel::error, "proxy"}, {ZembLogLevel::error, "DoT upstream dns.quad9.net: connection reset by peer"}},
        {{ZembLogLevel::warn, "url"}, {ZembLogLevel::warn, "Ignored zembdns://<b>unknown</b> (not a command)"}},
    };
    for (const auto& line : lines)
        logger.log(line[1].first, line[0].second, line[1].second);
}

// Builds a sheet and leaves it shown with the filter at warn, ready for save. The logger pointer
// is taken by value and moved on, so the caller's own copy stays usable for the next sheet.
std::unique_ptr<ZembVersionAndLogsView> sheet(std::shared_ptr<ZembAppLogger> logger, ZembLanguage language) {
    auto view = std::make_unique<ZembVersionAndLogsView>("ZembDNS", ZembAppVersion{"1.0.0", "1"}, std::move(logger),
                                                         ZembProductPalette::deepCyan, language,
                                                         std::vector<ZembReleaseLogRecord>{}, [] {});
    view->resize(860, 1080);
    view->show();
    view->selectMinLevel(ZembLogLevel::warn);
    return view;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ZembGlassStyle::apply(ZembProductPalette::deepCyan);
    // Checked after QApplication has removed its own options from argc, so only the tool's
    // argument is counted.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The folder and its files are deleted when this object goes out of scope. It is declared
    // before the logger and the views, so it is destroyed after them.
    QTemporaryDir logs;
    auto logger = std::make_shared<ZembAppLogger>("ZembDNS", logs.path().toStdString(), 1 << 20, 5,
                                                  [] { return ZembAppVersion{"1.0.0", "1"}; });
    // Comes before the sheets, so the lines are already logged when they are built.
    writeSampleLog(*logger);

    bool ok = true;
    auto english = sheet(logger, ZembLanguage::en);
    // The save is the right-hand operand of &=, so it runs even when an earlier one failed.
    ok &= save(*english, out.filePath("version-logs-sheet-en.png"));
    auto turkish = sheet(logger, ZembLanguage::tr);
    ok &= save(*turkish, out.filePath("version-logs-sheet-tr.png"));

    // A window with the unified header: the window buttons, then the header's content.
    ZembGroundBackground window(ZembProductPalette::deepCyan);
    window.resize(900, 220);
    // The ground carries a single child, root, without margins, so the header reaches the window's
    // edges.
    auto* fill = new QVBoxLayout(&window);
    fill->setContentsMargins(0, 0, 0, 0);
    auto* root = new QWidget;
    fill->addWidget(root);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);
    auto* title = new QLabel("ZembDNS Studio");
    title->setFont(ZembTextStyle::font(ZembTextStyle::headline));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, ZembGlassTokens::textPrimary());
    title->setPalette(palette);
    rowLayout->addWidget(title);
    rowLayout->addWidget(new ZembVersionBadgeButton("ZembDNS", {"1.0.0", "1"}, logger, ZembProductPalette::deepCyan,
                                                    ZembLanguage::en, false, true));
    // Takes the spare width, which pushes the button after it to the right end of the header.
    rowLayout->addStretch(1);
    rowLayout->addWidget(new ZembGlassButton("Shield Active", true));
    // The colour is white at alpha 10 of 255, about 4 percent, so the ground shows through it.
    column->addWidget(new ZembUnifiedHeaderBar(row, QColor(255, 255, 255, 10)));
    // Holds the header at the top and leaves the rest of the 220 pixels to the ground.
    column->addStretch(1);
    // Called when root already sits inside the window and has its content, and before save shows
    // the window.
    zembUnifiedTitlebarWindow(root);
    ok &= save(window, out.filePath("unified-header-window.png"));
    return ok ? 0 : 1;
}
