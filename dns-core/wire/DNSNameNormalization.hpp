#pragma once

#include <string>
#include <string_view>

// The one form in which the engine compares names.
namespace DNSNameNormalization {

// Lower-cased (full Unicode), every "." at either end stripped; inner dots stay.
std::string lowercasedStrippingDots(std::string_view name);

// As above, after trimming white space and line breaks at both ends.
std::string normalized(std::string_view name);

// "localhost" or a name under it (RFC 6761), for a name in normalized form: the machine's
// own names, which the forwarder answers itself and no blocklist decides.
constexpr bool isMachineOwnName(std::string_view name) {
    return name == "localhost" || (name.size() > 10 && name.ends_with(".localhost"));
}

}  // namespace DNSNameNormalization
