// The secret masking that every log line goes through before it is written or mirrored.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

#include "ZembKit/core/Logging/ZembAppLogger.hpp"

namespace {

struct Rule {
    const char* pattern;
    const char* replacement;
};

// Applied in order, each to the result of the one before. Vendor prefixes: "sk-" for the
// AI service's secret keys, "AIza" for the cloud vendor's API keys.
constexpr Rule rules[] = {
    // Bearer credentials, including base64 ones ("/", "+", trailing "=" padding).
    {R"((?i)(bearer\s+)[A-Za-z0-9._~+/\-]{8,}=*)", "$1[REDACTED]"},
    {R"(\bsk-[A-Za-z0-9_\-]{10,}\b)", "[REDACTED_KEY]"},
    {R"(\bAIza[0-9A-Za-z\-_]{16,}\b)", "[REDACTED_KEY]"},
    // Quoted values after a secret-looking name, also with the name itself quoted as in
    // JSON ("password": "x"): the whole quoted text is masked, escapes included; an
    // unterminated quote masks to the end of the line.
    {R"X((?i)((?:api[_-]?key|token|secret|password)["']?\s*[=:]\s*)"[^"\\\r\n]*+(?:\\.[^"\\\r\n]*+)*+"?)X",
     R"($1"[REDACTED]")"},
    {R"X((?i)((?:api[_-]?key|token|secret|password)["']?\s*[=:]\s*)'[^'\\\r\n]*+(?:\\.[^'\\\r\n]*+)*+'?)X",
     R"($1'[REDACTED]')"},
    {R"X((?i)((?:api[_-]?key|token|secret|password)["']?\s*[=:]\s*)[^\s,;"']+)X", "$1[REDACTED]"},
};

struct CompiledRule {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

// Compiled once; a pattern that does not compile is left out and the others still apply.
const std::vector<CompiledRule>& compiledRules() {
    static const std::vector<CompiledRule> compiled = [] {
        std::vector<CompiledRule> result;
        for (const Rule& rule : rules) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError{};
            std::unique_ptr<icu::RegexPattern> pattern(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(rule.pattern), parseError, status));
            if (U_SUCCESS(status) && pattern)
                result.push_back({std::move(pattern), icu::UnicodeString::fromUTF8(rule.replacement)});
        }
        return result;
    }();
    return compiled;
}

}  // namespace

std::string ZembAppLogger::redactSecrets(std::string_view text) {
    icu::UnicodeString current = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    for (const CompiledRule& rule : compiledRules()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(rule.pattern->matcher(current, status));
        icu::UnicodeString replaced;
        if (U_SUCCESS(status))
            replaced = matcher->replaceAll(rule.replacement, status);
        // A match that fails at run time (the engine's own limits) must not let the
        // text through unmasked.
        if (U_FAILURE(status))
            return "[REDACTED]";
        current = replaced;
    }
    std::string result;
    current.toUTF8String(result);
    return result;
}
