#include "ZembKit/core/AI/Catalog/ZembAICatalogValue.hpp"

#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace ZembAICatalogValue {

bool sameText(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Different ASCII texts are never canonically equivalent; only the rest pays for ICU.
    if (ZembUnicode::isASCII(a) && ZembUnicode::isASCII(b))
        return false;
    return ZembUnicode::nfc(a) == ZembUnicode::nfc(b);
}

std::size_t textHash(std::string_view text) {
    if (ZembUnicode::isASCII(text))
        return std::hash<std::string_view>()(text);
    return std::hash<std::string>()(ZembUnicode::nfc(text));
}

std::size_t numberHash(double value) {
    // -0.0 == 0.0, so both must hash as one; NaN equals nothing, any hash will do.
    return std::hash<double>()(value == 0.0 ? 0.0 : value);
}

}  // namespace ZembAICatalogValue
