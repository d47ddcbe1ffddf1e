#pragma once

#include <string>
#include <string_view>

// Running applications of the suite as the session bus sees them: each running
// application owns the bus name equal to its bundle identifier and answers the standard
// org.freedesktop.Application interface at the object path made from that name.
namespace ZembApplicationBusName {

// "ruv.idazezodu.zembdns" -> "/ruv/idazezodu/zembdns" (dots become slashes, dashes
// underscores, as the freedesktop application interface names its object).
std::string objectPath(std::string_view busName);

// Whether the name has an owner on the session bus; false without a bus.
bool hasOwner(std::string_view busName);

// Sends org.freedesktop.Application.Activate with no platform data to the name's owner
// and does not wait for its answer. False when there is no bus or the call could not be sent.
bool activate(std::string_view busName);

}  // namespace ZembApplicationBusName
