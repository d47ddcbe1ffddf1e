#pragma once

#include "ZembKit/core/Platform/ZembBundle.hpp"

// The program's identity for the kit: preferences, the autostart entry and the suite know
// it by this name.
namespace ZembDNSBundle {

// "ruv.idazezodu.zembdns", "ZembDNS". Earlier builds named themselves after the executable
// ("ruv.idazezodu.zembdns-app"); what they stored under that name is carried over.
ZembBundle identity();

}  // namespace ZembDNSBundle
