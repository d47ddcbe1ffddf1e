#include "ZembKit/ui/Shell/ZembAppKitLauncher.hpp"

#include <QApplication>

namespace ZembAppKitLauncher {

std::shared_ptr<void>& strongDelegate() {
    static std::shared_ptr<void> delegate;
    return delegate;
}

std::unique_ptr<ZembAppMenuController>& strongMenuController() {
    static std::unique_ptr<ZembAppMenuController> controller;
    return controller;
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
