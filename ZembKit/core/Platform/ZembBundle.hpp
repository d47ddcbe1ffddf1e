#pragma once

#include <optional>
#include <string>
#include <vector>

// Who the running program is: its bundle identifier ("ruv.idazezodu.zembdns") and
// name ("ZembDNS"). Each program sets it first thing in main().
struct ZembBundle {
    std::string identifier;
    std::string name;
    // Identifiers earlier builds of the program went by, newest first: the preferences and
    // the autostart entry they left under those names are taken over, not lost.
    std::vector<std::string> formerIdentifiers;

    static ZembBundle main();
    static void setMain(ZembBundle bundle);
};
