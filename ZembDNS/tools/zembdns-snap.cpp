// The review screenshots of the studio, one subcommand per view:
//   QT_QPA_PLATFORM=offscreen dbus-run-session -- zembdns-snap <view> <arguments>
//   studio <output folder>                      the Shield tab, its empty state, the listener banner,
//                                               the header's language menu
//   language <code> <output folder>             the Shield tab and the language menu in a language
//                                               of the shipped catalogs (de, ja, ar, …)
//   live-test <code> <output folder>            Live Test's warning with the shield paused
//   link <code> <output folder>                 the question a zembdns: link asks before it
//                                               switches the upstream
//   tab <tab> <code> <data folder> <out.png> [--window] [--minimum]
//   wireguard <en|tr> <out.png> [--tunnels N] [--qr] [--plate]
//   wireguard-profiles <en|tr> <out.png>
//   popover <language code> <out.png> [--profile <slug>]
//   notices <code> <out.png>                   the lock's standing notice and the DoH field's refusal
//                                               at the smallest window
//   quit <code> <output folder>                 the question Quit asks while another program
//                                               holds the configuration
//   set-aside <code> <output folder>            the studio's notice of changes kept aside at
//                                               the last end
//   quit-pending <code> <output folder>         the studio's notice that it quits once the
//                                               change another program holds up is saved
//   save-failed <code> <output folder>          the notice of a save that failed on a full disk
//                                               and the question Quit then asks (on a small
//                                               tmpfs as TMPDIR)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tools/ZembDNSSnapViews.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

namespace {

// Qt's offscreen screen is 800 × 600; menus opened from the studio's header (at 1180 px)
// would be pushed back onto it. One screen larger than the window and its menus.
void useALargeOffscreenScreen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::strcmp(platform, "offscreen") != 0)
        return;
    char path[] = "/tmp/zembdns-snap-screen-XXXXXX";
    const int descriptor = ::mkstemp(path);
    if (descriptor < 0)
        return;
    ::close(descriptor);
    std::ofstream(path) << R"({"screens": [{"name": "snap", "x": 0, "y": 0, "width": 1600, "height": 1200}]})";
    ::setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + path).c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    struct View {
        const char* name;
        int (*run)(int, char**);
    };
    constexpr View views[] = {{"studio", snapStudio},
                              {"language", snapLanguage},
                              {"link", snapLink},
                              {"sheet", snapSheet},
                              {"live-test", snapLiveTest},
                              {"tab", snapTab},
                              {"wireguard", snapWireGuard},
                              {"wireguard-profiles", snapWireGuardProfiles},
                              {"popover", snapPopover},
                              {"notices", snapNotices},
                              {"quit", snapQuit},
                              {"set-aside", snapSetAside},
                              {"quit-pending", snapQuitPending},
                              {"save-failed", snapSaveFailed}};
    if (argc >= 2) {
        for (const View& view : views) {
            if (std::strcmp(argv[1], view.name) == 0) {
                useALargeOffscreenScreen();
                // The application's direction follows the interface language as the program's
                // does: Qt draws the texts of buttons, tabs and tiles in it.
                ZembQtLayoutDirection::followInterfaceLanguage(studioApplication());
                return view.run(argc - 1, argv + 1);
            }
        }
    }
    std::fprintf(stderr, "usage: zembdns-snap <studio|language|live-test|link|sheet|tab|wireguard|wireguard-profiles|popover|notices|quit|quit-pending|set-aside|save-failed> <arguments>\n");
    return 2;
}
