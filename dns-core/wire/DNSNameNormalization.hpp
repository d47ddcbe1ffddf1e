#pragma once

#include <string>
#include <string_view>

// The one form in which the engine compares names.
namespace DNSNameNormalization {

// Lower-cased (full Unicode), every "." at either end stripped; inner dots stay.
std::string lowercasedStrippingDots(std::string_view name);

// As above, after trimming white space and line breaks at both ends.
std::string normalized(std::string_view name);

}  // namespace DNSNameNormalization
