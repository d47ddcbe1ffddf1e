#include "ZembKit/ui/Shell/ZembAppKitLauncher.hpp"

#include <QApplication>

namespace ZembAppKitLauncher {

// Never destroyed by exit handlers: an exit() from inside the event loop (Qt's own, when
// the display goes away) would otherwise tear the windows down under the running loop. The
// loop's end releases both.
std::shared_ptr<void>& strongDelegate() {
    static auto* delegate = new std::shared_ptr<void>;
    return *delegate;
}

std::unique_ptr<ZembAppMenuController>& strongMenuController() {
    static auto* controller = new std::unique_ptr<ZembAppMenuController>;
    return *controller;
}

ZembAppMenuController* menuController() {
    return strongMenuController().get();
}

void install(std::shared_ptr<void> delegate, std::function<void()> didFinishLaunching, ZembAppMenuOptions options,
             ZembAppMenuController::FeedbackOpener feedbackOpener) {
    strongDelegate() = std::move(delegate);
    strongMenuController() = std::make_unique<ZembAppMenuController>(std::move(options), std::move(feedbackOpener));
    if (didFinishLaunching)
        QTimer::singleShot(0, qApp, std::move(didFinishLaunching));
}

int exec() {
    const int code = QApplication::exec();
    strongMenuController().reset();
    strongDelegate().reset();
    return code;
}

}  // namespace ZembAppKitLauncher
