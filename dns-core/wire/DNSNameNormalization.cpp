/*
 * Lower-cases a name and strips its outer dots; normalized first trims the white space around it.
 */
#include "dns-core/wire/DNSNameNormalization.hpp"

#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace DNSNameNormalization {

std::string lowercasedStrippingDots(std::string_view name) {
    std::string lowered = ZembUnicode::lowercased(name);
    std::size_t start = lowered.find_first_not_of('.');
    if (start == std::string::npos)
        return {};
    std::size_t end = lowered.find_last_not_of('.');
    // For ".a.b." start is 1 and end is 3, so three characters remain: "a.b".
    return lowered.substr(start, end - start + 1);
}

std::string normalized(std::string_view name) {
    return lowercasedStrippingDots(ZembUnicode::trimmingWhitespaceAndNewlines(name));
}

}  // namespace DNSNameNormalization
