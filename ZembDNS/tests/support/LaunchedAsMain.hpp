#pragma once

#include <memory>
#include <utility>

#include "ZembDNS/App/ZembDNSAppDelegate.hpp"
#include "ZembKit/ui/Shell/ZembAppKitLauncher.hpp"

// Starts the application as main() does: the launcher keeps the delegate and the kit's menu
// bar and finishes launching on the first turn of the event loop. The delegate lives as long
// as the launcher keeps it.
inline ZembDNSAppDelegate* launchZembDNSAsMain(VEZIzarevViewModel::Environment environment) {
    auto made = std::make_shared<ZembDNSAppDelegate>(std::move(environment));
    ZembDNSAppDelegate* delegate = made.get();
    const std::weak_ptr<ZembDNSAppDelegate> weak = made;
    ZembAppMenuOptions options = made->menuOptions();
    ZembAppKitLauncher::install(
        std::move(made),
        [weak] {
            if (auto strong = weak.lock())
                strong->applicationDidFinishLaunching();
        },
        std::move(options), {});
    return delegate;
}
