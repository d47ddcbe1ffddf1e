#include "ZembKit/core/Process/ZembProcessError.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "ZembKit/core/Localization/ZembText.hpp"

namespace {

// Trims Unicode white space and line breaks from both ends; invalid bytes are kept.
std::string_view trimmedWhitespace(std::string_view text) {
    const char* bytes = text.data();
    int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string decimal(std::int32_t value) {
    char buffer[16];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

}  // namespace

ZembProcessError::ZembProcessError(Kind kind, std::string text, std::int32_t code)
    : kind_(kind), text_(std::move(text)), code_(code), what_(description(ZembLanguage::en)) {}

ZembProcessError ZembProcessError::binaryNotFound(std::string name) {
    return ZembProcessError(Kind::binaryNotFound, std::move(name), 0);
}

ZembProcessError ZembProcessError::nonZeroExit(std::int32_t code, std::string stderr) {
    return ZembProcessError(Kind::nonZeroExit, std::move(stderr), code);
}

ZembProcessError ZembProcessError::cancelled() {
    return ZembProcessError(Kind::cancelled, {}, 0);
}

std::string ZembProcessError::description() const {
    return description(ZembLanguage::current());
}

std::string ZembProcessError::description(ZembLanguage language) const {
    switch (kind_) {
        case Kind::binaryNotFound:
            return zembText("Required executable '" + text_ + "' was not found.",
                            "Gerekli '" + text_ + "' aracı bulunamadı.", std::nullopt, language);
        case Kind::nonZeroExit: {
            std::string_view trimmed = trimmedWhitespace(text_);
            if (!trimmed.empty())
                return std::string(trimmed);
            return "Process exited with code " + decimal(code_) + ".";
        }
        case Kind::cancelled:
            return zembText("Operation cancelled.", "İşlem iptal edildi.", std::nullopt, language);
    }
    return {};
}
