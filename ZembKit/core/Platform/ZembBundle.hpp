#pragma once

#include <optional>
#include <string>

// Who the running program is: its bundle identifier ("ruv.idazezodu.zembdns") and
// name ("ZembDNS"). Each program sets it first thing in main().
struct ZembBundle {
    std::string identifier;
    std::string name;

    static ZembBundle main();
    static void setMain(ZembBundle bundle);
};
