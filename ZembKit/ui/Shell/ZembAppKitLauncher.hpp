#pragma once

#include <QTimer>
#include <memory>
#include <utility>

#include "ZembKit/ui/Shell/ZembAppMenuController.hpp"

// Starts a suite application's interface: keeps its delegate and its menu controller
// alive, builds the menu bar and runs the Qt event loop. The studio window takes the bar
// with QMainWindow::setMenuBar(ZembAppKitLauncher::menuController()->mainMenu()).
namespace ZembAppKitLauncher {

// The two process-wide holders; both live until the event loop ends, since Qt objects
// cannot outlive the application object. Exit handlers leave them alone.
std::shared_ptr<void>& strongDelegate();
std::unique_ptr<ZembAppMenuController>& strongMenuController();
ZembAppMenuController* menuController();

// Stores the delegate and the controller (releasing earlier ones) and queues
// `didFinishLaunching` to run first thing in the event loop.
void install(std::shared_ptr<void> delegate, std::function<void()> didFinishLaunching, ZembAppMenuOptions options,
             ZembAppMenuController::FeedbackOpener feedbackOpener);
// Runs the loop, then releases the controller and the delegate. Returns the loop's code.
int exec();

// Main thread, once, with a QApplication made. A delegate with an
// applicationDidFinishLaunching() member has it called once the loop runs.
template <class Delegate>
int run(std::shared_ptr<Delegate> delegate, ZembAppMenuOptions options,
        ZembAppMenuController::FeedbackOpener feedbackOpener = {}) {
    std::function<void()> finished;
    if constexpr (requires(Delegate& d) { d.applicationDidFinishLaunching(); }) {
        std::weak_ptr<Delegate> weak = delegate;
        finished = [weak] {
            if (auto strong = weak.lock())
                strong->applicationDidFinishLaunching();
        };
    }
    install(std::move(delegate), std::move(finished), std::move(options), std::move(feedbackOpener));
    return exec();
}

}  // namespace ZembAppKitLauncher
