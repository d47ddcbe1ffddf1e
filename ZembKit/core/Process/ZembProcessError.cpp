/*
 * Builds each kind of error through one private constructor and words it on demand. A single text
 * field holds the tool's name or its stderr output, depending on the kind. description() works its
 * text out on every call, while what() returns English text fixed at construction.
 */
#include "ZembKit/core/Process/ZembProcessError.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

// what_ is built from the other members, so it has to stay declared after them. Storing it gives
// what() a pointer that lives as long as the error.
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
            return zembText(zembTemplate("Required executable '{0}' was not found.", {text_}),
                            zembTemplate("Gerekli '{0}' aracı bulunamadı.", {text_}), std::nullopt, language);
        case Kind::nonZeroExit: {
            // Output of nothing but whitespace counts as none: "\n" with code 2 gives "Process
            // exited with code 2."
            std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(text_);
            if (!trimmed.empty())
                return trimmed;
            return "Process exited with code " + ZembNumberFormat::integer(code_) + ".";
        }
        case Kind::cancelled:
            return zembText("Operation cancelled.", "İşlem iptal edildi.", std::nullopt, language);
    }
    return {};
}
