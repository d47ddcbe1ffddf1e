/*
 * Makes each command once as a shared QAction and arranges the actions into two menus. A trigger
 * goes to the view model, to the callback that opens the studio or, for Quit, to the application;
 * the view model's change signals come back to retitle(), which rewrites the texts.
 * attachMenuBar() comes later, once the kit's bar exists, and rebuilds the application menu around
 * the kit's entries. The view model and the kit's menus belong to others, so they are held by
 * QPointer and tested before use.
 */
#include "ZembDNS/App/ZembDNSCommands.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>

#include "ZembDNS/App/MenuBarDNSStatusPresenter.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/ui/Shell/ZembAppMenuController.hpp"
#include "ZembKit/ui/Shell/ZembMenuElement.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"

namespace {

// Draws the symbol afresh at 16 and at 32 pixels, so neither size is a scaled copy of the other.
QIcon symbolIcon(const char* symbol) {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        ZembSymbols::draw(painter, symbol, QRectF(0, 0, size, size), QColor(0x8a, 0x96, 0xa3));
        // The painter has to let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

// The key as Linux names it ("Ctrl+Alt+K"), never the Mac glyphs.
QString keyName(const QAction* action) {
    // An action without a shortcut gives an empty string.
    return action->shortcut().toString(QKeySequence::NativeText);
}

}  // namespace

// Order matters here: the actions must exist before the menus take them, and the menus before the
// first retitle().
ZembDNSCommands::ZembDNSCommands(VEZIzarevViewModel& viewModel, std::function<void()> openStudioWindow,
                                 QObject* parent)
    : QObject(parent),
      viewModel_(&viewModel),
      openStudioWindow_(std::move(openStudioWindow)),
      commandMenu_(std::make_unique<QMenu>(QStringLiteral("ZembDNS"))),
      applicationMenu_(std::make_unique<QMenu>(QStringLiteral("ZembDNS"))) {
    const Qt::KeyboardModifiers optionCommand = ZembMenuModifiers::optionCommand;
    toggleShield_ = make("toggleShield", "lock.shield.fill");
    toggleShield_->setShortcut(QKeySequence(QKeyCombination(optionCommand, Qt::Key_D)));
    flushCache_ = make("flushCache", "arrow.triangle.2.circlepath");
    flushCache_->setShortcut(QKeySequence(QKeyCombination(optionCommand, Qt::Key_K)));
    openStudio_ = make("openStudio", "shield.checkered");
    openStudio_->setShortcut(QKeySequence(QKeyCombination(optionCommand, Qt::Key_S)));
    runLatencyBenchmark_ = make("runLatencyBenchmark", "speedometer");
    runLatencyBenchmark_->setShortcut(QKeySequence(QKeyCombination(optionCommand, Qt::Key_B)));
    runSelfTest_ = make("runSelfTest", "checkmark.shield.fill");
    copyDigCommand_ = make("copyDigCommand", "doc.on.doc");
    quit_ = make("quit", "xmark.circle.fill");
    // Ctrl+Q belongs to the application menu's Quit; here it is only shown.
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Replaces the application-wide context that make() sets. With two application-wide actions on
    // Ctrl+Q, Qt would find the key ambiguous and trigger neither.
    quit_->setShortcutContext(Qt::WidgetShortcut);

    const QPointer<ZembDNSCommands> self(this);
    connect(toggleShield_, &QAction::triggered, this, [self] {
        if (self && self->viewModel_)
            self->viewModel_->toggleShield();
    });
    connect(flushCache_, &QAction::triggered, this, [self] {
        if (self && self->viewModel_)
            self->viewModel_->flushAllCaches();
    });
    connect(openStudio_, &QAction::triggered, this, [self] {
        if (self && self->openStudioWindow_)
            self->openStudioWindow_();
    });
    connect(runLatencyBenchmark_, &QAction::triggered, this, [self] {
        if (!self || !self->viewModel_)
            return;
        // The tab is chosen first, so the studio already has it selected when it opens. The
        // benchmark starts last, after the callback has run.
        self->viewModel_->setSelectedTab(VEZIzarevTab::encryptedDNS);
        if (self->openStudioWindow_)
            self->openStudioWindow_();
        if (self->viewModel_)
            self->viewModel_->resolverTools().runLatencyBenchmark();
    });
    connect(runSelfTest_, &QAction::triggered, this, [self] {
        if (self && self->viewModel_)
            self->viewModel_->runLiveShieldSelfTest();
    });
    connect(copyDigCommand_, &QAction::triggered, this, [self] {
        if (self && self->viewModel_)
            self->viewModel_->copyDigCommand(MenuBarDNSStatusPresenter::testDomain);
    });
    // This asks for the end and does not force it: the delegate's event filter sees the Quit event
    // first and can hold it back while a change is unsaved.
    connect(quit_, &QAction::triggered, this, [] { QCoreApplication::quit(); });

    commandMenu_->setObjectName("commandMenu");
    commandMenu_->addActions({toggleShield_, flushCache_});
    commandMenu_->addSeparator();
    commandMenu_->addActions({openStudio_, runLatencyBenchmark_});
    applicationMenu_->setObjectName("applicationMenu");
    // With no kit menus known yet, this first build holds the four commands only, which is enough
    // for use without a menu bar.
    prepareApplicationMenu();
    connect(applicationMenu_.get(), &QMenu::aboutToShow, this, [self] {
        if (!self || !self->menus_)
            return;
        // The kit keeps its entries' titles current when their menus open; these open here.
        for (QMenu* menu : {self->kitApplicationMenu_.data(), self->kitEditMenu_.data(), self->kitWindowMenu_.data()})
            if (menu)
                self->menus_->menuNeedsUpdate(menu);
    });

    // The shield's title depends on the configuration and every text on the language, so either
    // change rewrites them all. Both signals must keep the same signature to share this list.
    for (auto signal : {&VEZIzarevViewModel::configChanged, &VEZIzarevViewModel::languageChanged})
        connect(&viewModel, signal, this, &ZembDNSCommands::retitle);
    // make() leaves the actions without text, so the first titles are set here by hand.
    retitle();
}

// Defined here because unique_ptr needs the complete QMenu to delete it, and the header only
// declares that class.
ZembDNSCommands::~ZembDNSCommands() = default;

// The new action is a child of this object, which deletes it; menus and windows only borrow it.
// The symbol's name stays on the action as a property, since it cannot be read back from the icon.
QAction* ZembDNSCommands::make(const char* objectName, const char* symbol) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setProperty("symbol", QString::fromLatin1(symbol));
    action->setIcon(symbolIcon(symbol));
    // As the menu bar's entries: one bar serves every window of the program.
    action->setShortcutContext(Qt::ApplicationShortcut);
    return action;
}

// Changes texts in place and never replaces an action, so every menu or button that holds one
// follows by itself. Once the view model is gone the last texts stay.
void ZembDNSCommands::retitle() {
    if (!viewModel_)
        return;
    const VEZIzarevViewModel& vm = *viewModel_;
    auto text = [&vm](std::string_view en, std::string_view tr) { return QString::fromStdString(vm.t(en, tr)); };
    toggleShield_->setText(vm.config().shieldEnabled ? text("Pause DNS Shield", "DNS Kalkanını Duraklat")
                                                     : text("Enable DNS Shield", "DNS Kalkanını Etkinleştir"));
    // A command's name, then its key as the platform writes it.
    const auto withKey = [&vm](const QString& name, const QAction* action) {
        // For flushCache_ this part reads "(Ctrl+Alt+K)". The language goes along to the join
        // because the name before it is already translated.
        const std::string key = "(" + keyName(action).toStdString() + ")";
        return QString::fromStdString(zembJoined({name.toStdString(), key}, " ", vm.language()));
    };
    toggleShield_->setToolTip(withKey(text("Toggle DNS Shield", "DNS Kalkanını Aç/Kapat"), toggleShield_));
    flushCache_->setText(text("Flush DNS Cache", "DNS Önbelleğini Temizle"));
    // Reads the title back from the action, so it must come after the setText() above or the
    // tooltip would keep the previous language.
    flushCache_->setToolTip(withKey(flushCache_->text(), flushCache_));
    openStudio_->setText(text("Open ZembDNS Studio", "ZembDNS Stüdyoyu Aç"));
    runLatencyBenchmark_->setText(text("Run Latency Benchmark", "Gecikme Testini Başlat"));
    runSelfTest_->setText(text("Run Live Shield Test", "Canlı Kalkan Testi Çalıştır"));
    copyDigCommand_->setText(text("Copy dig Test Command", "dig Test Komutunu Kopyala"));
    quit_->setText(text("Quit ZembDNS", "ZembDNS'ten Çık"));
}

// Rebuilds the menu from nothing, so it can run any number of times. clear() deletes only actions
// the menu itself owns, here the separators; the commands and the kit's entries have other owners
// and survive. The kit's entries are the same objects as in its bar, but the list is a snapshot:
// an entry the kit adds later shows up only after another attachMenuBar().
void ZembDNSCommands::prepareApplicationMenu() {
    QMenu* menu = applicationMenu_.get();
    menu->clear();
    menu->addActions({toggleShield_, flushCache_});
    menu->addSeparator();
    menu->addActions({openStudio_, runLatencyBenchmark_});
    if (kitApplicationMenu_) {
        menu->addSeparator();
        menu->addActions(kitApplicationMenu_->actions());
    }
    for (QMenu* submenu : {kitEditMenu_.data(), kitWindowMenu_.data()}) {
        if (!submenu)
            continue;
        // The separator opens the group once, before Edit; Window then joins the same group.
        if (submenu == kitEditMenu_)
            menu->addSeparator();
        menu->addMenu(submenu);
    }
}

// Forgets the earlier kit menus first, so a null controller or one without a bar takes the
// application menu back to the commands alone. The rebuild at the end therefore runs in either
// case.
void ZembDNSCommands::attachMenuBar(ZembAppMenuController* menus) {
    menus_ = menus;
    kitApplicationMenu_ = nullptr;
    kitEditMenu_ = nullptr;
    kitWindowMenu_ = nullptr;
    if (menus && menus->mainMenu()) {
        // The bar: the application menu, File when given, Edit, the host's menus, Window.
        QMenuBar* bar = menus->mainMenu();
        kitWindowMenu_ = menus->windowsMenu();
        // Read before the command menu is inserted. That menu goes in before Window, so it does
        // not shift the first two positions, even on a second call.
        const QList<QAction*> entries = bar->actions();
        // ZembDNS gives the kit no File menu, so Edit follows the application menu.
        if (entries.size() > 1) {
            kitApplicationMenu_ = entries.at(0)->menu();
            kitEditMenu_ = entries.at(1)->menu();
        }
        // The test keeps a repeated call from inserting the command menu again. Without a Window
        // menu there is no place to insert before, and the bar stays as it is.
        if (kitWindowMenu_ && !bar->actions().contains(commandMenu_->menuAction()))
            bar->insertMenu(kitWindowMenu_->menuAction(), commandMenu_.get());
    }
    prepareApplicationMenu();
}

// Takes the four commands, then whatever has a key in the kit's application and Window menus;
// separators have none and drop out. quit_ is left out, since its key is for show. The list
// reflects the menus as they are now, so ask for it after attachMenuBar().
QList<QAction*> ZembDNSCommands::shortcutActions() const {
    QList<QAction*> keyed{toggleShield_, flushCache_, openStudio_, runLatencyBenchmark_};
    for (QMenu* menu : {kitApplicationMenu_.data(), kitWindowMenu_.data()}) {
        if (!menu)
            continue;
        for (QAction* action : menu->actions())
            if (!action->shortcut().isEmpty())
                keyed.append(action);
    }
    return keyed;
}

// The pointers are borrowed: they hold only as long as this object lives.
ZembDNSCommandActions ZembDNSCommands::studioActions() const {
    return {toggleShield_, flushCache_, applicationMenu_.get()};
}
