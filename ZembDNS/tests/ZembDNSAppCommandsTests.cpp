// The program's commands as the user reaches them: the delegate launched as main() does
// (the kit's menu bar, the tray controller, the studio window), keys sent to the shown
// studio window through the window system's path (shortcuts included), and the
// application menu opened by a click on the header's button.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "ZembDNS/App/MenuBarDNSController.hpp"
#include "ZembDNS/App/MenuBarDNSPopoverView.hpp"
#include "ZembDNS/App/VEZIzarevWindowController.hpp"
#include "ZembDNS/App/ZembDNSAppDelegate.hpp"
#include "ZembDNS/App/ZembDNSCommands.hpp"
#include "ZembDNS/Studio/ZembDNSLiveQueryStreamCard.hpp"
#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/Studio/ZembDNSTabButton.hpp"
#include "ZembDNS/Tabs/Rules/RemoteSubscriptionRow.hpp"
#include "ZembDNS/tests/support/DrawnTexts.hpp"
#include "ZembDNS/tests/support/ForkedLockHolder.hpp"
#include "ZembDNS/tests/support/LaunchedAsMain.hpp"
#include "ZembDNS/tests/support/OwnMountNamespace.hpp"
#include "ZembDNS/tests/support/OwnXServer.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/ui/Shell/ZembAppKitLauncher.hpp"
#include "ZembKit/ui/Shell/ZembLanguageMenuButton.hpp"
#include "ZembKit/ui/Shell/ZembLanguagePicker.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/tests/support/ZembTestQProcess.hpp"
#include <nlohmann/json.hpp>

namespace {

QStringList entries(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text().replace("&&", "&");
    }
    return texts;
}

// The X server and the QApplication exist before any member of the fixture is made.
struct XServerAndApplicationFirst {
    XServerAndApplicationFirst() {
        useOwnXServer();
        studioApplication();
    }
};

class ZembDNSAppCommands : public testing::Test, private XServerAndApplicationFirst {
public:
    void SetUp() override {
        if (!launches())
            return;
        ZembLanguage::setCurrent(ZembLanguage::en);
        ZembDNSConfig config = harness.configOnFreePort();
        config.startInMenuBarOnly = false;
        config.localRewrites = {DNSRewriteRule::make("*.lan", "10.0.0.9")};
        configure(config);
        prepareDataFolder();
        harness.writeConfig(config);
        port = config.proxyPort;

        VEZIzarevViewModel::Environment environment = harness.environment();
        environment.configLockWait = configLockWait;
        environment.systemSources.resolvectl = "/nonexistent/resolvectl";
        environment.latencyRace = [this](const std::string&, const std::string&, DNSProtocolMode,
                                         const std::optional<DNSUpstreamConfiguration>&,
                                         std::function<void(std::vector<DNSBenchmarkResult>)> done) {
            ++races;
            done({});
        };
        delegate = launchZembDNSAsMain(std::move(environment));
        ASSERT_TRUE(runEventsUntil([&] { return window() && window()->isVisible(); })) << "the studio opens";
        activateStudio();
    }

    // Xvfb has no window manager to hand the focus over: Qt is told, as a manager's
    // focus change would tell it.
    void activateStudio() {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        window()->activateWindow();
        if (!QTest::qWaitForWindowActive(window(), 1000))
            QApplication::setActiveWindow(window());
        ASSERT_EQ(QApplication::activeWindow(), window());
    }

    void TearDown() override {
        if (delegate)
            delegate->applicationWillTerminate();
        ZembAppKitLauncher::strongMenuController().reset();
        ZembAppKitLauncher::strongDelegate().reset();
    }

    QWidget* window() const {
        return delegate->studioWindowController() ? delegate->studioWindowController()->window() : nullptr;
    }
    ZembDNSStudioView* studio() const { return window()->findChild<ZembDNSStudioView*>(); }
    ZembDNSCommands& commands() const { return delegate->commands(); }
    VEZIzarevViewModel& viewModel() const { return delegate->viewModel(); }

    // A key through the window system, as a keyboard gives it: shortcuts first, then the
    // focused widget.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(window()->windowHandle(), key, modifiers);
        QCoreApplication::processEvents();
    }

    // Chooses `language` in the studio header's language menu by clicks, as the user does.
    void chooseInTheHeadersLanguageMenu(ZembLanguage language) {
        auto* languageButton = studio()->findChild<ZembLanguageMenuButton*>();
        ASSERT_NE(languageButton, nullptr);
        QTest::mouseClick(languageButton, Qt::LeftButton);
        ASSERT_TRUE(runEventsUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        QMenu* menu = languageButton->menu();
        QAction* entry = nullptr;
        for (QAction* action : menu->actions())
            if (action->text().replace("&&", "&") == QString::fromStdString(language.displayName()))
                entry = action;
        ASSERT_NE(entry, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
        ASSERT_EQ(viewModel().language(), language);
    }

    // The top-level question of that object name, while it shows.
    static QMessageBox* shownQuestion(const char* name) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == name && window->isVisible())
                return qobject_cast<QMessageBox*>(window);
        return nullptr;
    }

    // The shutdown steps run when the event loop ends, as main() runs them; `quitting` says so.
    void endOnQuit(bool& quitting) {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, delegate, [this, &quitting] {
            quitting = true;
            delegate->applicationWillTerminate();
        });
    }

    // The event loop until the program quits: 0, or 1 when a minute passes first.
    static int runUntilTheProgramEnds() {
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        giveUp.start(60000);
        return QApplication::exec();
    }

    QMenu* openApplicationMenu() {
        QTest::mouseClick(studio()->menuButton(), Qt::LeftButton);
        EXPECT_TRUE(runEventsUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    std::string dig(const char* name) const {
        QProcess process;
        zembTestEndWithTest(process);
        process.start("dig", {"@127.0.0.1", "-p", QString::number(port), name, "+short", "+time=5", "+tries=2"});
        process.waitForFinished(30000);
        return process.readAllStandardOutput().trimmed().toStdString();
    }

    // The saved settings the program starts with, and the folder they go to.
    virtual void configure(ZembDNSConfig&) {}
    virtual void prepareDataFolder() {}
    // Whether SetUp launches the program (not in a run that only starts another).
    virtual bool launches() const { return true; }

    // How long a save waits for another program's hold before it says so; the end waits
    // as long at most.
    std::chrono::milliseconds configLockWait = DNSConfigStore::defaultLockWait;

    ViewModelTestHarness harness;
    ZembDNSAppDelegate* delegate = nullptr;
    std::uint16_t port = 0;
    int races = 0;
};

TEST_F(ZembDNSAppCommands, EachShortcutOfTheApplicationMenuRunsItsActionOnceWithTheStudioFocused) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QAction* (ZembDNSCommands::*action)() const;  // null: an entry of the kit's application menu
        std::function<bool(ZembDNSAppCommands&)> done;
    };
    const Case cases[] = {
        {"Ctrl+Alt+D", Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, &ZembDNSCommands::toggleShield,
         [](ZembDNSAppCommands& t) { return !t.viewModel().config().shieldEnabled; }},
        {"Ctrl+Alt+D again", Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, &ZembDNSCommands::toggleShield,
         [](ZembDNSAppCommands& t) { return t.viewModel().config().shieldEnabled; }},
        {"Ctrl+Alt+K", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, &ZembDNSCommands::flushCache,
         [](ZembDNSAppCommands& t) {
             return t.viewModel().notices().toastMessage() ==
                    "DNS cache flushed (ZembDNS; no system DNS cache)";
         }},
        {"Ctrl+Alt+B", Qt::Key_B, Qt::ControlModifier | Qt::AltModifier,
         &ZembDNSCommands::runLatencyBenchmark,
         [](ZembDNSAppCommands& t) {
             return t.races == 1 && t.viewModel().selectedTab() == VEZIzarevTab::encryptedDNS;
         }},
        {"Ctrl+,", Qt::Key_Comma, Qt::ControlModifier, nullptr,
         [](ZembDNSAppCommands& t) { return t.viewModel().selectedTab() == VEZIzarevTab::settingsLogs; }},
        {"Ctrl+Alt+S", Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, &ZembDNSCommands::openStudio,
         [](ZembDNSAppCommands& t) { return t.window()->isVisible(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (auto action : {&ZembDNSCommands::toggleShield, &ZembDNSCommands::flushCache, &ZembDNSCommands::openStudio,
                            &ZembDNSCommands::runLatencyBenchmark})
            spies.push_back(std::make_unique<QSignalSpy>((commands().*action)(), &QAction::triggered));
        press(c.key, c.modifiers);
        EXPECT_TRUE(runEventsUntil([&] { return c.done(*this); }));
        int index = 0;
        for (auto action : {&ZembDNSCommands::toggleShield, &ZembDNSCommands::flushCache, &ZembDNSCommands::openStudio,
                            &ZembDNSCommands::runLatencyBenchmark}) {
            EXPECT_EQ(spies[index]->count(), action == c.action ? 1 : 0) << (commands().*action)()->objectName().toStdString();
            ++index;
        }
    }
}

// Ctrl+W right after the language went from Arabic to English by the header's language
// menu, chosen by a click: the menu closes, the language changes and the key comes at once.
TEST_F(ZembDNSAppCommands, CtrlWClosesTheStudioRightAfterALanguageSwitch) {
    const auto switchToEnglish = [&] {
        viewModel().setLanguage(ZembLanguage::ar);
        QCoreApplication::processEvents();
        chooseInTheHeadersLanguageMenu(ZembLanguage::en);
    };
    switchToEnglish();
    press(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runEventsUntil([&] { return !window()->isVisible(); })) << "Ctrl+W closes (hides) the studio";

    // Again, with the focus given back to the studio while the menu was still closing (a
    // slow start, a window manager's round trip): Qt keeps the window system's focus window
    // but drops the change of QApplication's active window, and still matches the key.
    delegate->openStudioWindow();
    activateStudio();
    switchToEnglish();
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(window()->windowHandle()->isActive()) << "the window system's focus stays on the studio";
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(runEventsUntil([&] { return !window()->isVisible(); })) << "Ctrl+W closes (hides) the studio";
}

// The same by the Settings tab's picker, chosen by the keyboard.
TEST_F(ZembDNSAppCommands, CtrlWClosesTheStudioRightAfterALanguageSwitchInSettings) {
    viewModel().setLanguage(ZembLanguage::ar);
    viewModel().setSelectedTab(VEZIzarevTab::settingsLogs);
    QCoreApplication::processEvents();
    auto* picker = studio()->tabContent()->findChild<ZembLanguagePicker*>();
    ASSERT_NE(picker, nullptr);
    QComboBox* combo = picker->comboBox();
    const int english = combo->findText("English");
    ASSERT_GE(english, 0);
    combo->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == combo; }));
    const Qt::Key step = english > combo->currentIndex() ? Qt::Key_Down : Qt::Key_Up;
    while (viewModel().language() != ZembLanguage::en && combo->currentIndex() != english)
        press(step, Qt::NoModifier);
    ASSERT_EQ(viewModel().language(), ZembLanguage::en);
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(runEventsUntil([&] { return !window()->isVisible(); })) << "Ctrl+W closes (hides) the studio";
}

TEST_F(ZembDNSAppCommands, CtrlWHidesTheStudioWhileTheShieldAnswersAndCtrlQQuitsCleanly) {
    press(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runEventsUntil([&] { return !window()->isVisible(); })) << "Ctrl+W closes (hides) the studio";
    EXPECT_EQ(dig("printer.lan"), "10.0.0.9") << "the shield keeps answering";

    delegate->openStudioWindow();
    activateStudio();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, delegate, [this] { delegate->applicationWillTerminate(); });
    // Quit ends the event loop: the key is pressed from inside one.
    QTimer::singleShot(0, qApp, [this] { press(Qt::Key_Q, Qt::ControlModifier); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(30000);
    EXPECT_EQ(QApplication::exec(), 0) << "Ctrl+Q ended the event loop";
    bool clean = false;
    for (const ZembLogEntry& entry : harness.logEntries())
        clean = clean || entry.message == "ZembDNS terminated cleanly";
    EXPECT_TRUE(clean) << "the shutdown steps ran";
}

// Ctrl+Q while another program holds config.json.lock and the shield's change (made by
// its key) still waits: the program asks, naming the holder, instead of ending without the
// change. Cancel keeps it running; "Quit When Saved" keeps it running until the holder lets
// go and the change is in config.json; "Quit Without the Change" ends it at once, the
// change neither written nor kept, and waits for the holder in nothing else either: the
// hold outlasts the program, and a save would wait for it an hour.
struct QuitWhileHeld {
    const char* what;
    const char* choice;  // the button's object name
};

class ZembDNSAppQuitWhileHeld : public ZembDNSAppCommands, public testing::WithParamInterface<QuitWhileHeld> {
public:
    ZembDNSAppQuitWhileHeld() { configLockWait = std::chrono::hours(1); }
};

TEST_P(ZembDNSAppQuitWhileHeld, CtrlQAsksWhetherToWaitForTheHolder) {
    const bool waits = std::string_view(GetParam().choice) == "quitWhenSaved";
    ForkedLockHolder holder(harness.dataFolder() / "config.json.lock");
    ASSERT_TRUE(holder.held());
    press(Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_FALSE(viewModel().config().shieldEnabled);
    ASSERT_TRUE(runEventsUntil([&] { return viewModel().isSavingConfigInBackground(); }));
    ASSERT_TRUE(harness.readConfig().shieldEnabled) << "the hold keeps the change from config.json";

    std::ifstream comm("/proc/self/comm");  // the holder is a copy of this program
    std::string command;
    std::getline(comm, command);
    const QString named = QString::fromStdString(command + " (process " + std::to_string(holder.pid()) + ")");
    bool quitting = false;
    endOnQuit(quitting);
    const auto shownQuestion = [] { return ZembDNSAppCommands::shownQuestion("quitWhileConfigHeld"); };
    const auto ask = [&]() -> QMessageBox* {
        activateStudio();
        press(Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(runEventsUntil([&] { return shownQuestion() != nullptr || quitting; })) << "Ctrl+Q asks";
        return shownQuestion();
    };
    const auto click = [](QMessageBox* question, const char* name) {
        auto* button = question->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    };
    // Quit ends the event loop: the keys and clicks come from inside one.
    QTimer::singleShot(0, qApp, [&] {
        QMessageBox* question = ask();
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->text().startsWith(named)) << question->text().toStdString();
        EXPECT_TRUE(question->text().contains("your last change is not saved yet"));
        click(question, "cancelQuit");
        EXPECT_FALSE(runEventsUntil([&] { return quitting; }, std::chrono::milliseconds(300))) << "Cancel stays";
        EXPECT_EQ(shownQuestion(), nullptr);

        question = ask();
        ASSERT_NE(question, nullptr);
        click(question, GetParam().choice);
        if (waits) {
            // The studio stays while the hold lasts, and says why.
            const auto pending = [&]() -> QLabel* {
                QWidget* row = studio()->standingNotices()->findChild<QWidget*>("quitWhenSaved");
                return row && row->isVisible() ? row->findChild<QLabel*>("standingNoticeText") : nullptr;
            };
            EXPECT_TRUE(runEventsUntil([&] { return pending() != nullptr || quitting; })) << "the pending quit is shown";
            if (QLabel* notice = pending())
                EXPECT_EQ(notice->text(), "ZembDNS quits once your change is saved.");
            EXPECT_FALSE(runEventsUntil([&] { return quitting; }, std::chrono::seconds(1))) << "waits for the holder";
            EXPECT_TRUE(harness.readConfig().shieldEnabled);
            EXPECT_TRUE(window()->isVisible());
            holder.release();
        }
    });
    EXPECT_EQ(runUntilTheProgramEnds(), 0) << "the program ended";
    EXPECT_TRUE(quitting);
    EXPECT_EQ(harness.readConfig().shieldEnabled, !waits) << (waits ? "written once it let go" : "left out, as chosen");
    EXPECT_FALSE(std::filesystem::exists(harness.dataFolder() / "config.json.unsaved")) << "nothing kept aside";
    bool clean = false;
    for (const ZembLogEntry& entry : harness.logEntries())
        clean = clean || entry.message == "ZembDNS terminated cleanly";
    EXPECT_TRUE(clean) << "the shutdown steps ran";
}

INSTANTIATE_TEST_SUITE_P(Choices, ZembDNSAppQuitWhileHeld,
                         testing::Values(QuitWhileHeld{"wait", "quitWhenSaved"},
                                         QuitWhileHeld{"without", "quitWithoutChange"}),
                         [](const testing::TestParamInfo<QuitWhileHeld>& info) { return std::string(info.param.what); });

// A list's refresh, clicked while another program holds config.json.lock, writes only the
// program's own record of the download (its error: the list's server refuses): Ctrl+Q asks
// nothing and ends, naming no lost change. The hold lasts until the event loop ends, and
// its holder would keep it an hour.
class ZembDNSAppQuitAfterARefresh : public ZembDNSAppCommands {
public:
    ZembDNSAppQuitAfterARefresh() { configLockWait = std::chrono::hours(1); }
    void configure(ZembDNSConfig& config) override {
        config.remoteSubscriptions = {
            {.id = "0C000000-0000-4000-8000-000000000001",
             .name = "Refused",
             .urlString = "https://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/list.txt",
             .isEnabled = false,
             .ruleCount = 0,
             .lastUpdated = std::nullopt,
             .lastError = std::nullopt}};
    }
};

TEST_F(ZembDNSAppQuitAfterARefresh, CtrlQAsksNothingAndKeepsNothingAside) {
    ForkedLockHolder holder(harness.dataFolder() / "config.json.lock");
    ASSERT_TRUE(holder.held());
    QTest::mouseClick(studio()->tabButtons().at(2), Qt::LeftButton);  // Rules
    RemoteSubscriptionRow* row = window()->findChild<RemoteSubscriptionRow*>();
    ASSERT_TRUE(runEventsUntil([&] { return row && row->isVisible(); }));
    QTest::mouseClick(row->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return viewModel().config().remoteSubscriptions.at(0).lastError.has_value(); }))
        << "the refresh wrote its record";
    ASSERT_TRUE(viewModel().isSavingConfigInBackground()) << "the hold keeps it from config.json";

    // The end waits for the lock to write the statistics: the holder lets go as the loop ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, delegate, [&] { holder.release(); });
    bool quitting = false;
    endOnQuit(quitting);
    QString asked;
    // Quit ends the event loop: the key is pressed from inside one. A Quit that asks opens
    // its question as it handles the key; the question is answered so the program ends.
    QTimer::singleShot(0, qApp, [&] {
        activateStudio();
        press(Qt::Key_Q, Qt::ControlModifier);
        for (const char* name : {"quitWhileConfigHeld", "quitWithUnsavedChange"})
            if (QMessageBox* question = shownQuestion(name)) {
                asked = question->text();
                QTest::mouseClick(question->findChild<QPushButton*>("quitWithoutChange"), Qt::LeftButton);
            }
    });
    EXPECT_EQ(runUntilTheProgramEnds(), 0) << "the program ended";
    EXPECT_TRUE(quitting);
    EXPECT_TRUE(asked.isEmpty()) << "no change of the user's to ask about: " << asked.toStdString();
    EXPECT_FALSE(std::filesystem::exists(harness.dataFolder() / "config.json.unsaved")) << "nothing kept aside";
    for (const ZembLogEntry& entry : harness.logEntries())
        EXPECT_EQ(entry.message.find("The last changes were not saved at quit"), std::string::npos) << entry.message;
}

// Ctrl+Q when the shield's change (made by its key) could not be saved: the configuration
// folder read-only or its file system full, in a mount namespace of the test's own, or its
// lock file unusable while the folder still takes files. Where the change can be kept aside
// the notice says it is and Quit ends, keeping it; where it cannot, the notice says it would
// be lost and Quit asks: "Keep ZembDNS Running" (Escape, or its click) keeps it, and the next
// Ctrl+Q tries again: once the folder takes files again it saves and ends; otherwise "Quit
// Without the Change" ends without it, nothing written.
struct QuitUnsaved {
    const char* what;
    enum class Folder { readOnly, full, lockUnusable } folder;
    bool spaceComesBack;  // before the second Ctrl+Q
};

class ZembDNSAppQuitUnsaved : public ZembDNSAppCommands, public testing::WithParamInterface<QuitUnsaved> {
public:
    bool launches() const override { return inOwnMountNamespace(); }

    void prepareDataFolder() override {
        if (GetParam().folder != QuitUnsaved::Folder::full)
            return;
        std::filesystem::create_directories(harness.dataFolder());
        ASSERT_EQ(::mount("tmpfs", harness.dataFolder().c_str(), "tmpfs", 0, "size=2m,mode=0700"), 0)
            << std::strerror(errno);
    }

    // Makes config.json's folder refuse the next save, as the case says.
    void refuseSaves() {
        const std::filesystem::path data = harness.dataFolder();
        switch (GetParam().folder) {
            case QuitUnsaved::Folder::readOnly:
                ASSERT_EQ(::mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
                ASSERT_EQ(::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                    << std::strerror(errno);
                break;
            case QuitUnsaved::Folder::full: {
                std::ofstream filler(data / "filler", std::ios::binary);
                const std::string block(4096, 'x');
                while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
                }
                break;
            }
            case QuitUnsaved::Folder::lockUnusable:
                std::filesystem::remove(data / "config.json.lock");
                std::filesystem::create_directory(data / "config.json.lock");
                break;
        }
    }

    void takeSavesAgain() {
        const std::filesystem::path data = harness.dataFolder();
        if (GetParam().folder == QuitUnsaved::Folder::readOnly)
            ASSERT_EQ(::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr), 0) << std::strerror(errno);
        else if (GetParam().folder == QuitUnsaved::Folder::full)
            std::filesystem::remove(data / "filler");
    }
};

TEST_P(ZembDNSAppQuitUnsaved, CtrlQAsksBeforeAChangeThatCannotBeSavedNorKeptIsLost) {
    if (!inOwnMountNamespace()) {
        rerunInOwnMountNamespace();
        return;
    }
    const QuitUnsaved& c = GetParam();
    const bool keptAside = c.folder == QuitUnsaved::Folder::lockUnusable;
    refuseSaves();
    press(Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_FALSE(viewModel().config().shieldEnabled);
    ASSERT_TRUE(harness.readConfig().shieldEnabled) << "the save went through";

    const auto shownNotice = [&]() -> QString {
        QWidget* row = studio()->standingNotices()->findChild<QWidget*>("configSaveFailed");
        QLabel* text = row && row->isVisible() ? row->findChild<QLabel*>("standingNoticeText") : nullptr;
        return text ? text->text() : QString();
    };
    ASSERT_TRUE(runEventsUntil([&] { return !shownNotice().isEmpty(); })) << "the failure is shown";
    // The system's reason, as the notice names it.
    const QString reason = shownNotice().section('(', 1).section(')', 0, 0);
    ASSERT_FALSE(reason.isEmpty()) << shownNotice().toStdString();
    EXPECT_TRUE(shownNotice().startsWith("Could not save the configuration (" + reason + ")"))
        << shownNotice().toStdString();
    EXPECT_EQ(shownNotice().contains("is kept and offered at the next start"), keptAside) << shownNotice().toStdString();
    EXPECT_EQ(shownNotice().contains("nor keep your change aside"), !keptAside) << shownNotice().toStdString();

    bool quitting = false;
    endOnQuit(quitting);
    const auto shownQuestion = [] { return ZembDNSAppCommands::shownQuestion("quitWithUnsavedChange"); };
    const auto quitKey = [&] {
        activateStudio();
        press(Qt::Key_Q, Qt::ControlModifier);
    };
    const auto ask = [&]() -> QMessageBox* {
        quitKey();
        EXPECT_TRUE(runEventsUntil([&] { return shownQuestion() != nullptr; })) << "Ctrl+Q asks";
        return shownQuestion();
    };
    // Quit ends the event loop: the keys and clicks come from inside one. A Ctrl+Q that
    // asks nothing ends it once this returns; one that asks would keep it running.
    QTimer::singleShot(0, qApp, [&] {
        if (keptAside) {
            quitKey();  // nothing is lost: nothing to ask
            return;
        }
        QMessageBox* question = ask();
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->text().contains("(" + reason + ")")) << question->text().toStdString();
        EXPECT_TRUE(question->text().endsWith("or quit and lose the change?")) << question->text().toStdString();
        // Escape keeps it running, and so does the button.
        QTest::keyClick(question, Qt::Key_Escape);
        EXPECT_FALSE(runEventsUntil([&] { return quitting; }, std::chrono::milliseconds(300))) << "Escape stays";
        ASSERT_EQ(shownQuestion(), nullptr);
        question = ask();
        ASSERT_NE(question, nullptr);
        QTest::mouseClick(question->findChild<QPushButton*>("keepRunning"), Qt::LeftButton);
        EXPECT_FALSE(runEventsUntil([&] { return quitting; }, std::chrono::milliseconds(300))) << "Keep stays";
        EXPECT_TRUE(window()->isVisible());

        if (c.spaceComesBack) {
            takeSavesAgain();
            quitKey();  // saved this time: nothing to ask
            return;
        }
        question = ask();
        ASSERT_NE(question, nullptr);
        QTest::mouseClick(question->findChild<QPushButton*>("quitWithoutChange"), Qt::LeftButton);
    });
    EXPECT_EQ(runUntilTheProgramEnds(), 0) << "the program ended, asked only where the change would be lost";
    EXPECT_TRUE(quitting);

    takeSavesAgain();
    const std::filesystem::path setAside = harness.dataFolder() / "config.json.unsaved";
    EXPECT_EQ(harness.readConfig().shieldEnabled, !c.spaceComesBack) << "written only once the folder took it";
    EXPECT_EQ(std::filesystem::exists(setAside), keptAside);
    if (keptAside) {
        std::ifstream kept(setAside);
        EXPECT_EQ(nlohmann::json::parse(kept).at("changed").at("shieldEnabled"), false);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ZembDNSAppQuitUnsaved,
    testing::Values(QuitUnsaved{"readOnlyThenQuitWithout", QuitUnsaved::Folder::readOnly, false},
                    QuitUnsaved{"readOnlyThenWritable", QuitUnsaved::Folder::readOnly, true},
                    QuitUnsaved{"fullThenQuitWithout", QuitUnsaved::Folder::full, false},
                    QuitUnsaved{"fullThenSpace", QuitUnsaved::Folder::full, true},
                    QuitUnsaved{"lockUnusable", QuitUnsaved::Folder::lockUnusable, false}),
    [](const testing::TestParamInfo<QuitUnsaved>& info) { return std::string(info.param.what); });

TEST_F(ZembDNSAppCommands, TheEditKeysStayWithTheFocusedWidget) {
    viewModel().setSelectedTab(VEZIzarevTab::shieldQueries);
    ASSERT_TRUE(runEventsUntil([&] { return window()->findChild<ZembDNSLiveQueryStreamCard*>() != nullptr; }));
    auto* stream = window()->findChild<ZembDNSLiveQueryStreamCard*>();

    // Ctrl+A in the stream's search selects its text.
    QLineEdit* search = stream->searchField();
    search->setFocus();
    QTest::keyClicks(search, "lan");
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(search->selectedText(), "lan");

    // Ctrl+C in the selectable dig command copies the selection.
    search->clear();
    viewModel().setQuerySearchText("nothing-matches-this");
    ASSERT_TRUE(runEventsUntil([&] { return stream->showsEmptyState(); }));
    QLabel* digCommand = stream->digCommand();
    ASSERT_TRUE(digCommand->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QTest::mouseClick(digCommand, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), digCommand);
    digCommand->setSelection(0, 3);
    QApplication::clipboard()->clear();
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "dig");
}

TEST_F(ZembDNSAppCommands, TheApplicationMenuOpensFromTheStudioInBothLanguages) {
    struct Case {
        ZembLanguage language;
        QStringList items;
        QString shieldTooltip, flushTooltip;
    };
    const Case cases[] = {
        {ZembLanguage::en,
         {"Pause DNS Shield", "Flush DNS Cache", "Open ZembDNS Studio", "Run Latency Benchmark", "Settings…",
          "Send Feedback & Ideas…", "Hide ZembDNS", "Hide Others", "Show All", "Quit ZembDNS", "Edit", "Window"},
         "Toggle DNS Shield (Ctrl+Alt+D)", "Flush DNS Cache (Ctrl+Alt+K)"},
        {ZembLanguage::tr,
         {"DNS Kalkanını Duraklat", "DNS Önbelleğini Temizle", "ZembDNS Stüdyoyu Aç", "Gecikme Testini Başlat",
          "Ayarlar…", "Geri Bildirim & Fikir Gönder…", "ZembDNS Uygulamasını Gizle", "Diğerlerini Gizle",
          "Tümünü Göster", "ZembDNS Uygulamasından Çık", "Düzen", "Pencere"},
         "DNS Kalkanını Aç/Kapat (Ctrl+Alt+D)", "DNS Önbelleğini Temizle (Ctrl+Alt+K)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language.rawValue()));
        viewModel().setLanguage(c.language);
        QMenu* menu = openApplicationMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu, commands().applicationMenu());
        EXPECT_EQ(entries(menu), c.items);
        menu->close();
        EXPECT_EQ(studio()->shieldButton()->toolTip(), c.shieldTooltip);
        EXPECT_EQ(studio()->flushButton()->toolTip(), c.flushTooltip);
    }

    // A click on an entry runs it.
    viewModel().setLanguage(ZembLanguage::en);
    QMenu* menu = openApplicationMenu();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(commands().toggleShield()).center());
    EXPECT_TRUE(runEventsUntil([&] { return !viewModel().config().shieldEnabled; }));
}

// The application menu in a right-to-left language, chosen in the header's menu: each
// shortcut reads as its keys are named, left to right ("Ctrl+,", not ",+Ctrl"), as drawn.
TEST_F(ZembDNSAppCommands, TheApplicationMenusShortcutsReadLeftToRightInArabic) {
    chooseInTheHeadersLanguageMenu(ZembLanguage::ar);
    QMenu* menu = openApplicationMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->layoutDirection(), Qt::RightToLeft);
    // Drawn as on screen, where the menu's painter takes the menu's direction (a painter made
    // for another device would guess it from each text).
    DrawnTextRecorder recorder(menu->size());
    {
        QPainter painter(&recorder);
        painter.setLayoutDirection(menu->layoutDirection());
        menu->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    const std::vector<DrawnText>& drawn = recorder.texts;
    QStringList shortcuts;
    for (QAction* action : menu->actions()) {
        if (action->shortcut().isEmpty() || !action->isVisible())
            continue;
        // The runs of Latin key names on the entry's row that are no part of its title,
        // from the left, each as it reads.
        const QRect row = menu->actionGeometry(action);
        const QString title = action->text().remove(u'&');
        std::vector<DrawnText> keys;
        for (const DrawnText& text : drawn) {
            const bool latin = std::all_of(text.text.begin(), text.text.end(), [](QChar c) {
                return c.unicode() < 0x80 || c.category() == QChar::Other_Format;
            });
            QString bare = text.text;
            bare.remove(QRegularExpression(QStringLiteral("[\\x{2066}-\\x{2069}]")));
            if (latin && row.contains(text.at.toPoint()) && !title.contains(bare.trimmed()))
                keys.push_back(text);
        }
        std::sort(keys.begin(), keys.end(), [](const DrawnText& a, const DrawnText& b) { return a.at.x() < b.at.x(); });
        QString shown;
        for (const DrawnText& key : keys) {
            QString part = key.text;
            if (key.rightToLeft)
                std::reverse(part.begin(), part.end());
            shown += part;
        }
        shown.remove(QRegularExpression(QStringLiteral("[\\x{2066}-\\x{2069}]")));
        EXPECT_EQ(shown.toStdString(), action->shortcut().toString(QKeySequence::NativeText).toStdString())
            << title.toStdString();
        shortcuts << shown;
    }
    EXPECT_TRUE(shortcuts.contains(QStringLiteral("Ctrl+,"))) << shortcuts.join(" ").toStdString();
    menu->close();
}

// The question a zembdns: link asks, after the language was switched in the header's menu
// of the running program: each of its buttons is as wide as the style needs to draw its
// text, in Hebrew, Arabic and Persian ("לא", "لا", "خیر" and their "Yes").
TEST_F(ZembDNSAppCommands, TheLinkQuestionsButtonsHoldTheirTextsAfterALanguageSwitch) {
    for (const ZembLanguage language : {ZembLanguage::he, ZembLanguage::ar, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        chooseInTheHeadersLanguageMenu(language);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(runEventsUntil([] { return QApplication::layoutDirection() == Qt::RightToLeft; }));

        delegate->openURLs({QStringLiteral("zembdns://profile/max-privacy")});
        QMessageBox* question = nullptr;
        ASSERT_TRUE(runEventsUntil([&] {
            question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return question && question->isVisible() && question->objectName() == "urlCommandConfirmation";
        }));
        QApplication::processEvents();
        for (const QMessageBox::StandardButton which : {QMessageBox::Yes, QMessageBox::No}) {
            auto* button = qobject_cast<QPushButton*>(question->button(which));
            ASSERT_NE(button, nullptr);
            SCOPED_TRACE(button->text().toStdString());
            // The button as the screen shows it, its text in a colour nothing else of it has
            // (its frame is grey, its focus ring cyan, its icon red or green).
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, QColor(255, 0, 255));
            button->setPalette(palette);
            const QImage image = button->grab().toImage();
            int left = image.width(), right = -1;
            for (int x = 0; x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y) {
                    const QColor colour = image.pixelColor(x, y);
                    if (colour.red() > 60 && colour.blue() > 60 && colour.green() * 2 < std::min(colour.red(), colour.blue())) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
            ASSERT_GE(right, 0) << "no text drawn";
            // Its text stands inside the margin the style keeps within the frame.
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            EXPECT_GE(left, margin) << "the text from " << left << " to " << right << " in " << image.width();
            EXPECT_LT(right, image.width() - margin) << "the text from " << left << " to " << right << " in " << image.width();
        }
        QTest::keyClick(question, Qt::Key_Escape);
        ASSERT_TRUE(runEventsUntil([] { return QApplication::activeModalWidget() == nullptr; }));
        EXPECT_NE(viewModel().config().activeProfileKind, NetworkProfileKind::maxPrivacy) << "Escape says no";
    }
}

TEST_F(ZembDNSAppCommands, FlushIsOneActionInTheTrayMenuThePopoverTheHeaderAndTheSettingsCard) {
    QAction* flush = commands().flushCache();
    QSignalSpy triggered(flush, &QAction::triggered);
    MenuBarDNSController* tray = delegate->menuBarController();
    ASSERT_NE(tray, nullptr);

    QMenu* trayMenu = tray->showContextMenu();
    ASSERT_NE(trayMenu, nullptr);
    EXPECT_TRUE(trayMenu->actions().contains(flush));
    EXPECT_TRUE(trayMenu->actions().contains(commands().applicationMenu()->menuAction()))
        << "the application menu is reachable from the tray";
    EXPECT_TRUE(commands().applicationMenu()->actions().contains(flush));
    EXPECT_TRUE(commands().commandMenu()->actions().contains(flush));
    trayMenu->close();

    struct Press {
        const char* where;
        std::function<QAbstractButton*()> button;
    };
    const Press presses[] = {
        {"header", [&] { return static_cast<QAbstractButton*>(studio()->flushButton()); }},
        {"popover",
         [&] {
             tray->showPopover();
             return tray->popover()->findChild<QAbstractButton*>("flush");
         }},
        {"settings card",
         [&] {
             tray->closePopover();
             viewModel().setSelectedTab(VEZIzarevTab::settingsLogs);
             QCoreApplication::processEvents();
             return studio()->tabContent()->findChild<QAbstractButton*>("flushButton");
         }},
    };
    int expected = 0;
    for (const Press& p : presses) {
        SCOPED_TRACE(p.where);
        QAbstractButton* button = p.button();
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(triggered.count(), ++expected);
    }
}

}  // namespace

namespace {

class ZembDNSAppHiddenTaskbarIcon : public ZembDNSAppCommands {
    void configure(ZembDNSConfig& config) override { config.hideDockIcon = true; }
};

// xprop's line of the X window's type as a task bar reads it, once `holds` accepts it or a
// generous limit has passed: xprop -spy prints the property and again at each change, so
// the check follows the window system's own notices rather than reading once, whatever a
// loaded machine has delivered by then. Without an accepted line, everything xprop said.
std::string windowTypeOnce(const QWidget* window, const std::function<bool(const std::string&)>& holds) {
    QProcess xprop;
    zembTestEndWithTest(xprop);
    xprop.setProcessChannelMode(QProcess::MergedChannels);
    xprop.start("xprop", {"-spy", "-id", QString::number(window->winId()), "_NET_WM_WINDOW_TYPE"});
    if (!xprop.waitForStarted(60000))
        return "xprop did not start: " + xprop.errorString().toStdString();
    std::string pending, seen, last;
    runEventsUntil(
        [&] {
            pending += xprop.readAll().toStdString();
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                last = pending.substr(0, end);
                seen += last + "\n";
            }
            return holds(last) || xprop.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(120));
    xprop.kill();
    xprop.waitForFinished(30000);
    return holds(last) ? last : seen + pending;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
// A tool window stays out of the task bar; a normal one is listed there.
bool typedTool(const std::string& line) { return contains(line, "_NET_WM_WINDOW_TYPE_UTILITY"); }
bool typedNormal(const std::string& line) {
    return contains(line, "_NET_WM_WINDOW_TYPE_NORMAL") && !contains(line, "_NET_WM_WINDOW_TYPE_UTILITY");
}

}  // namespace

TEST_F(ZembDNSAppHiddenTaskbarIcon, SetBeforeLaunchTheStudioIsAToolWindowAndFollowsEveryChange) {
    ASSERT_EQ(window()->windowType(), Qt::Tool) << "applied when the window is built";
    std::string type = windowTypeOnce(window(), typedTool);
    EXPECT_TRUE(typedTool(type)) << type;

    viewModel().updateConfig([](ZembDNSConfig& c) { c.hideDockIcon = false; });
    EXPECT_EQ(window()->windowType(), Qt::Window);
    EXPECT_TRUE(window()->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    type = windowTypeOnce(window(), typedNormal);
    EXPECT_TRUE(typedNormal(type)) << type;

    viewModel().updateConfig([](ZembDNSConfig& c) { c.hideDockIcon = true; });
    EXPECT_EQ(window()->windowType(), Qt::Tool);
    EXPECT_TRUE(window()->isVisible());
    type = windowTypeOnce(window(), typedTool);
    EXPECT_TRUE(typedTool(type)) << type;
}
