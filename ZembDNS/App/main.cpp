// The zembdns-app program: one per user session, in the tray, running the forwarder.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ZembDNS/App/ZembDNSAppDelegate.hpp"
#include "ZembDNS/App/ZembDNSBundle.hpp"
#include "ZembDNS/App/ZembDNSLeakCheck.hpp"
#include "ZembDNS/App/ZembDNSLostDisplay.hpp"
#include "ZembDNS/App/ZembDNSRuntimeFolder.hpp"
#include "ZembDNS/App/ZembDNSSignalPipe.hpp"
#include "ZembDNS/App/ZembDNSSingleInstance.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/ui/Shell/ZembAppKitLauncher.hpp"
#include "ZembKit/ui/Emblem/ZembEmblemRenderer.hpp"
#include "ZembKit/ui/ZembGlassStyle.hpp"

namespace {

int runProgram(QApplication& application);

}  // namespace

int main(int argc, char** argv) {
    // Preferences, the autostart entry and the suite know the program by this identity.
    // The preferences are opened at once, so what an earlier build saved under its former
    // name is carried over before anything reads them.
    ZembBundle::setMain(ZembDNSBundle::identity());
    ZembUserDefaults::standard();
    ZembDNSRuntimeFolder::provideWhenUnset();
    // Without a display the shield still runs: Qt would otherwise refuse to start.
    const bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!hasDisplay && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication application(argc, argv);
    return ZembDNSLeakCheck::checkedAtEnd(runProgram(application));
}

namespace {

// Everything of the program but the application object, which outlives it: on every way
// out the program's objects are gone when main checks for leaks.
int runProgram(QApplication& application) {
    ZembGlassStyle::apply(ZembProductPalette::deepCyan);
    // The window's icon is the kit's emblem, as the installed icon is.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        if (const auto png = ZembEmblemRenderer::pngData(ZembAppIdentity::zembDNS, size); png)
            icon.addPixmap(QPixmap::fromImage(QImage::fromData(*png, "PNG")));
    QApplication::setWindowIcon(icon);
    // The class of every window (WM_CLASS "zembdns-app", "ZembDNS") is what the desktop
    // entry's StartupWMClass names, so task bars group the windows with their launcher. No
    // display name: Qt would append it to the title, which names the program already.
    QApplication::setApplicationName("ZembDNS");
    QApplication::setOrganizationName("Zembrakor");
    QApplication::setDesktopFileName(ZembDNSSingleInstance::busName);
    // Closing the studio window leaves the program in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList urls = QApplication::arguments();
    urls.removeFirst();

    ZembDNSSingleInstance instance;
    switch (instance.claim(urls)) {
    case ZembDNSSingleInstance::Claim::owner:
        break;
    case ZembDNSSingleInstance::Claim::handedOver:
        return 0;
    case ZembDNSSingleInstance::Claim::failed:
        std::fprintf(stderr, "zembdns-app: ZembDNS already runs (%s); not starting a second one\n",
                     instance.failure().c_str());
        return 1;
    }

    ZembDNSSignalPipe signalPipe;

    // The view model (and with it the forwarder) exists before any menu or window.
    auto delegate = std::make_shared<ZembDNSAppDelegate>();
    const std::weak_ptr<ZembDNSAppDelegate> weak = delegate;
    // The log names the signal: a program that ended with its terminal says why. A signal
    // asks nobody: what cannot be saved then is set aside.
    QObject::connect(&signalPipe, &ZembDNSSignalPipe::terminationRequested, &application, [weak](int signalNumber) {
        if (auto strong = weak.lock()) {
            strong->viewModel().logger().info("Quitting on " + ZembDNSSignalPipe::name(signalNumber), "lifecycle");
            strong->terminateUnattended();
        } else {
            QCoreApplication::quit();
        }
    });
    QObject::connect(&instance, &ZembDNSSingleInstance::reopenRequested, delegate.get(),
                     [weak] {
                         if (auto strong = weak.lock())
                             strong->applicationShouldHandleReopen();
                     });
    QObject::connect(&instance, &ZembDNSSingleInstance::openRequested, delegate.get(),
                     [weak](const QStringList& handed) {
                         if (auto strong = weak.lock())
                             strong->openURLs(handed);
                     });
    // From here the program ends whatever its saves wait for: a launch meanwhile waits for
    // its end and serves instead of handing its request to it.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, delegate.get(), [weak, &instance] {
        instance.standDown();
        if (auto strong = weak.lock())
            strong->applicationWillTerminate();
    });
    // A display that goes away (the session ends) ends the program as Quit does.
    ZembDNSLostDisplay::install([weak, ending = QPointer<ZembDNSSingleInstance>(&instance)] {
        if (ending)
            ending->standDown();
        if (auto strong = weak.lock())
            strong->applicationWillTerminate();
    });
    delegate->openURLs(urls);
    ZembAppMenuOptions options = delegate->menuOptions();
    return ZembAppKitLauncher::run(std::move(delegate), std::move(options));
}

}  // namespace
