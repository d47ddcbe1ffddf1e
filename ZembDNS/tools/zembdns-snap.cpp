// The review screenshots of the studio, one subcommand per view:
//   QT_QPA_PLATFORM=offscreen dbus-run-session -- zembdns-snap <view> <arguments>
//   studio <output folder>                      the Shield tab, its empty state, the listener banner
//   tab <tab> <en|tr> <data folder> <out.png> [--window]
//   wireguard <en|tr> <out.png> [--tunnels N] [--qr] [--plate]
//   wireguard-profiles <en|tr> <out.png>
#include <cstdio>
#include <cstring>

#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tools/ZembDNSSnapViews.hpp"

int main(int argc, char** argv) {
    struct View {
        const char* name;
        int (*run)(int, char**);
    };
    constexpr View views[] = {{"studio", snapStudio},
                              {"tab", snapTab},
                              {"wireguard", snapWireGuard},
                              {"wireguard-profiles", snapWireGuardProfiles}};
    if (argc >= 2) {
        for (const View& view : views) {
            if (std::strcmp(argv[1], view.name) == 0) {
                studioApplication();
                return view.run(argc - 1, argv + 1);
            }
        }
    }
    std::fprintf(stderr, "usage: zembdns-snap <studio|tab|wireguard|wireguard-profiles> <arguments>\n");
    return 2;
}
