// The application shell in one window, for review and for tests: the suite's menu bar,
// the language controls and a floating panel.
//   ZembShellDemo [--language <code>] [--no-settings] [--no-file-items] [--duplicate-only]
//   ZembShellDemo ... --dump-menus          prints the menu tree and exits
//   ZembShellDemo ... --screenshots <dir>   writes the review PNGs and exits

#include <QApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <cstdio>
#include <optional>

#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembAppKitLauncher.hpp"
#include "ZembKit/ui/Shell/ZembFloatingPanelController.hpp"
#include "ZembKit/ui/Shell/ZembLanguageMenuButton.hpp"
#include "ZembKit/ui/Shell/ZembLanguagePicker.hpp"
#include "ZembKit/ui/Shell/ZembMenuTreeDump.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassStyle.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

// Runs a sample application shell in one of three modes chosen by the command line: print the menu
// tree, write three PNGs, or stay open for use. main parses the options, builds the menu from them
// and, except when dumping, a window around that menu bar. One Demo object holds the current
// language. The menu texts read it when they are called, and the menu, header button and picker
// report choices through Demo::select, which keeps the controls in step. Those callbacks hold
// references to the Demo object, so it has to exist before the menu is built.
struct Arguments {
    std::optional<ZembLanguage> language;
    bool settings = true;
    bool fileItems = true;
    bool duplicateOnly = false;
    bool dumpMenus = false;
    // Stays empty unless a folder is given. main tests this to choose between writing images and
    // staying open.
    QString screenshots;
};

// Returns nothing for an unknown option, an unknown language code or a missing value, and main
// then prints the usage text. If an option is repeated, the last one counts.
std::optional<Arguments> parse(const QStringList& list) {
    Arguments arguments;
    // Starts at 1 because entry 0 is the program's own name.
    for (qsizetype i = 1; i < list.size(); ++i) {
        const QString& argument = list[i];
        // The bounds test sits in the condition, so --language as the last word falls through to
        // the final branch and is rejected. The ++i inside consumes the value, so it is not read
        // as an option.
        if (argument == "--language" && i + 1 < list.size()) {
            arguments.language = ZembLanguage::fromRaw(list[++i].toStdString());
            if (!arguments.language)
                return std::nullopt;
        } else if (argument == "--no-settings") {
            arguments.settings = false;
        } else if (argument == "--no-file-items") {
            arguments.fileItems = false;
        } else if (argument == "--duplicate-only") {
            arguments.duplicateOnly = true;
        } else if (argument == "--dump-menus") {
            arguments.dumpMenus = true;
        } else if (argument == "--screenshots" && i + 1 < list.size()) {
            arguments.screenshots = list[++i];
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

// Plain text is forced because a QLabel otherwise guesses, and may treat text containing tags as
// rich text.
QLabel* label(const QString& text, ZembTextStyle::Role role, const QColor& colour) {
    auto* result = new QLabel(text);
    result->setTextFormat(Qt::PlainText);
    result->setFont(ZembTextStyle::font(role));
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, colour);
    result->setPalette(palette);
    return result;
}

// The demo's state: the language it shows, changed only through the controls' choices.
struct Demo {
    ZembLanguage language = ZembLanguage::current();
    // Set by studioContent and owned by the window. They are still null while the menu is being
    // built, which is why select tests them.
    ZembLanguageMenuButton* button = nullptr;
    ZembLanguagePicker* picker = nullptr;

    // Single entry point for a language choice, whichever control it came from. The field changes
    // first, so code that reads it during the updates below already sees the new language.
    void select(ZembLanguage chosen) {
        language = chosen;
        if (button)
            button->setLanguage(chosen);
        if (picker)
            picker->setLanguage(chosen);
    }
};

// Turns the options into a menu description. The arguments are read here once, but demo is
// captured by reference and must outlive whatever keeps the result.
ZembAppMenuOptions menuOptions(const Arguments& arguments, Demo& demo) {
    // Makes a function that looks the text up on each call, so a label fetched after a language
    // change comes out in the new language. The two pointers are kept as they are, so pass string
    // literals or other text that lives as long.
    auto text = [&demo](const char* en, const char* tr) {
        return [&demo, en, tr] { return zembText(en, tr, std::nullopt, demo.language); };
    };
    ZembAppMenuOptions options;
    options.appName = "ZembDNS";
    options.language = [&demo] { return demo.language; };
    // With --no-settings the handler is left unset, which is how the menu learns that there is no
    // settings command.
    if (arguments.settings)
        options.onOpenSettings = [] { std::puts("settings"); };
    if (arguments.fileItems) {
        options.fileMenuItems = {
            ZembMenuElement::item(text("New Rule", "Yeni Kural"), "n", ZembMenuModifiers::command, std::nullopt,
                                  std::nullopt, false, [] {}),
            ZembMenuElement::item(text("Export Log…", "Günlüğü Dışa Aktar…"), "e", ZembMenuModifiers::shiftCommand,
                                  std::nullopt, std::nullopt, true, [] {}),
        };
    }
    if (arguments.duplicateOnly) {
        // Sets duplicate and leaves the other overrides at their defaults.
        ZembEditMenuOverrides overrides;
        overrides.duplicate = [] {};
        options.editOverrides = overrides;
    }
    // Passed on as a function, not a finished list, so the entries are made when it is called. The
    // second name contains an ampersand, the character Qt action texts use to mark a mnemonic.
    auto recent = [] {
        return std::vector<ZembMenuElement>{
            ZembMenuElement::item([] { return std::string("example.com"); }, "", {}, std::nullopt, std::nullopt,
                                  false, [] {}),
            ZembMenuElement::item([] { return std::string("R&D lab"); }, "", {}, std::nullopt, std::nullopt, false,
                                  [] {})};
    };
    options.customMenus = {ZembCustomMenu(
        text("Shield", "Kalkan"),
        {ZembMenuElement::item(text("Flush Cache", "Önbelleği Temizle"), "k", ZembMenuModifiers::command,
                               std::nullopt, std::nullopt, true, [] {}),
         ZembMenuElement::item(text("Debug Log", "Hata Ayıklama Günlüğü"), "", {}, std::nullopt, [] { return true; },
                               false, [] {}),
         ZembMenuElement::divider(std::nullopt), ZembMenuElement::submenu(text("Recent Names", "Son Adlar"), recent),
         ZembMenuElement::languageSubmenu([&demo] { return demo.language; },
                                          [&demo](ZembLanguage chosen) { demo.select(chosen); })})};
    return options;
}

// Builds the window content and stores the two language controls in demo. They belong to the
// returned widget, so the pointers are good only while it exists.
QWidget* studioContent(Demo& demo) {
    auto* ground = new ZembGroundBackground(ZembProductPalette(ZembProductPalette::deepCyan));
    auto* layout = new QVBoxLayout(ground);
    layout->setContentsMargins(20, 16, 20, 20);
    auto* header = new QHBoxLayout();
    header->addWidget(label("ZembDNS", ZembTextStyle::title2, ZembGlassTokens::textPrimary()));
    header->addStretch();
    demo.button = new ZembLanguageMenuButton(demo.language, [&demo](ZembLanguage chosen) { demo.select(chosen); });
    header->addWidget(demo.button);
    layout->addLayout(header);

    auto* body = new QWidget();
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(new QLineEdit("example.com"));
    bodyLayout->addWidget(new QPlainTextEdit("address=/ads.example/0.0.0.0"));
    demo.picker = new ZembLanguagePicker(std::nullopt, demo.language, false,
                                         [&demo](ZembLanguage chosen) { demo.select(chosen); });
    bodyLayout->addWidget(demo.picker);
    // The stretch of 1 gives the card the spare height, and the header keeps its own.
    layout->addWidget(new ZembGlassCard(14, 16, body), 1);
    return ground;
}

// Paints the ground over the whole image first, then lets the callback draw on top in the same
// pixel coordinates.
QImage overGround(const QSize& size, const std::function<void(QPainter&)>& paint) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ZembGroundBackground::paint(painter, QRectF(QPointF(), QSizeF(size)),
                                ZembProductPalette(ZembProductPalette::deepCyan));
    paint(painter);
    return image;
}

// popup does not block, so one event pass is enough to show the menu before it is grabbed. The
// menu stays with its owner and is only hidden again.
QImage openMenu(QMenu* menu, QPoint at) {
    menu->popup(at);
    QCoreApplication::processEvents();
    QImage image = menu->grab().toImage();
    menu->hide();
    return image;
}

// Expects a window that is already shown. A failed save is remembered in ok and the remaining
// images are still attempted, so one run reports 1 if any of them failed.
int writeScreenshots(const QString& folder, QMainWindow& window, Demo& demo, ZembAppMenuController& controller) {
    bool ok = true;
    // The menu bar with Edit open, a line edit focused so its entries are live.
    QMenuBar* bar = controller.mainMenu();
    window.activateWindow();
    QDeadlineTimer deadline(5000);
    while (QApplication::activeWindow() != &window && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Focus reaches the field only in an active window, hence the bounded wait above.
    window.findChild<QLineEdit*>()->setFocus();
    // The position of Edit depends on how many menus the bar has: the third title with more than
    // four, otherwise the second.
    QAction* editTitle = bar->actions().at(controller.mainMenu()->actions().size() > 4 ? 2 : 1);
    const QRect titleRect = bar->actionGeometry(editTitle);
    // The menu opens at the lower left corner of its title, converted to the screen coordinates
    // that popup expects.
    const QImage editMenu = openMenu(editTitle->menu(), window.mapToGlobal(titleRect.bottomLeft()));
    const QImage windowImage = window.grab().toImage();
    QImage menuShot(QSize(std::max(windowImage.width(), titleRect.left() + editMenu.width()),
                          std::max(windowImage.height(), titleRect.bottom() + editMenu.height())),
                    QImage::Format_ARGB32_Premultiplied);
    menuShot.fill(Qt::transparent);
    {
        QPainter painter(&menuShot);
        painter.drawImage(0, 0, windowImage);
        // A window grab does not contain the popup, so the menu is drawn in by hand. QRect::bottom
        // is the last row inside the title, so the menu starts one row below it.
        painter.drawImage(titleRect.left(), titleRect.bottom() + 1, editMenu);
    }
    ok &= menuShot.save(folder + "/shell-menu-bar-edit.png");

    // The language button and its open menu.
    const QImage button = demo.button->grab().toImage();
    const QImage languages = openMenu(demo.button->menu(), demo.button->mapToGlobal(QPoint(0, demo.button->height())));
    // The 32 is a margin of 16 on both sides. The 40 is 16 above, 8 between button and menu, and
    // 16 below: with a button 28 high, the menu is drawn at y 52.
    const QSize size(std::max(button.width(), languages.width()) + 32, button.height() + languages.height() + 40);
    ok &= overGround(size, [&](QPainter& painter) {
              painter.drawImage(16, 16, button);
              painter.drawImage(16, 24 + button.height(), languages);
          }).save(folder + "/shell-language-menu.png");

    // A floating panel, anchored, over the ground.
    ZembFloatingPanelController panel(QSizeF(300, 150), false, {});
    // The panel's content comes from this function, which reads the language when it is called.
    panel.show(false, QRectF(40, 40, 10, 190), [&demo] {
        auto* content = new QWidget();
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(label(QString::fromStdString(zembText("Quick Lookup", "Hızlı Sorgu", std::nullopt,
                                                                demo.language)),
                                ZembTextStyle::headline, ZembGlassTokens::textPrimary()));
        layout->addWidget(new QLineEdit("example.com"));
        layout->addWidget(label("93.184.215.14  ·  12 ms", ZembTextStyle::callout, ZembGlassTokens::textSecondary()));
        return new ZembGlassCard(14, 18, content);
    });
    QCoreApplication::processEvents();
    const QImage panelImage = panel.panel()->grab().toImage();
    // Adds 48 in both directions, which leaves a 24 pixel rim of ground around the panel.
    ok &= overGround(panelImage.size() + QSize(48, 48), [&](QPainter& painter) {
              painter.drawImage(24, 24, panelImage);
          }).save(folder + "/shell-floating-panel.png");
    panel.hide();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ZembGlassStyle::apply(ZembProductPalette::deepCyan);
    // QApplication::arguments leaves out the options Qt has handled itself, so parse does not
    // reject something like -platform.
    const auto arguments = parse(QApplication::arguments());
    if (!arguments) {
        std::fputs("usage: ZembShellDemo [--language <code>] [--no-settings] [--no-file-items] [--duplicate-only] "
                   "[--dump-menus | --screenshots <dir>]\n",
                   stderr);
        return 2;
    }
    Demo demo;
    // Assigned directly, since there are no controls to update yet. It has to happen before the
    // menu and the content are built from it.
    if (arguments->language)
        demo.language = *arguments->language;

    ZembAppKitLauncher::install(nullptr, {}, menuOptions(*arguments, demo), {});
    // Fetched after install, which has to run first for there to be a controller to refer to.
    ZembAppMenuController& controller = *ZembAppKitLauncher::menuController();
    if (arguments->dumpMenus) {
        // The tree is written as UTF-8, which the Turkish labels need. This mode ends before a
        // window is created.
        std::fputs(ZembMenuTreeDump::text(controller.mainMenu()).toUtf8().constData(), stdout);
        // Lets go of the controller while demo, which its callbacks refer to, still exists. The
        // reference above must not be used after this.
        ZembAppKitLauncher::strongMenuController().reset();
        return 0;
    }

    QMainWindow window;
    window.setWindowTitle("ZembDNS Demo");
    // QMainWindow takes ownership of a menu bar given to it.
    window.setMenuBar(controller.mainMenu());
    window.setCentralWidget(studioContent(demo));
    window.resize(560, 340);
    window.show();
    if (!arguments->screenshots.isEmpty()) {
        // The result is kept first because the controller is released before the return and the
        // capture still needs it.
        const int code = writeScreenshots(arguments->screenshots, window, demo, controller);
        ZembAppKitLauncher::strongMenuController().reset();
        return code;
    }
    return ZembAppKitLauncher::exec();
}
