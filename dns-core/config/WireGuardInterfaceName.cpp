#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>
#include <string>
#include <string_view>

#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace {

// Linux's IFNAMSIZ less its terminating zero.
constexpr std::size_t maxInterfaceNameLength = 15;

// The text spelled in ASCII ("Şirket" gives "Sirket", "Straße" "Strasse"); characters
// without such a spelling stay as they are, for the caller to drop.
std::string asciiSpelling(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> toASCII(
        icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !toASCII)
        return std::string(text);
    icu::UnicodeString spelled = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    toASCII->transliterate(spelled);
    std::string result;
    spelled.toUTF8String(result);
    return result;
}

bool isBlankCharacter(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isKept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '=' || c == '+' || c == '.' ||
           c == '-';
}

}  // namespace

std::string WireGuardConfigEngine::proposedInterfaceName(std::string_view tunnelName) {
    const std::string spelled = asciiSpelling(ZembUnicode::trimmingWhitespaceAndNewlines(tunnelName));
    std::string name;
    for (char c : spelled) {
        if (name.size() == maxInterfaceNameLength)
            break;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (isBlankCharacter(c))
            name += '-';
        else if (isKept(c))
            name += c;
    }
    // "." and ".." are no interface's name.
    if (name.empty() || name == "." || name == "..")
        return "wg0";
    return name;
}
