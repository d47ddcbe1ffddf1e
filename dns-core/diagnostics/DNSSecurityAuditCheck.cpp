/*
 * Maps verdicts to and from their raw names and picks the text to show for a language. Findings
 * arrive with English and Turkish already written; for other languages, detail() refills the
 * stored template with figures formatted for that language.
 */
#include "dns-core/diagnostics/DNSSecurityAuditCheck.hpp"

#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"

namespace {

// Indexed by the enum's numeric value, so the order must match Status::Value, and a new case needs
// an entry here and in allCases.
constexpr std::array<std::string_view, 3> rawValues = {"passed", "warning", "failed"};

}  // namespace

std::string_view DNSSecurityAuditCheck::Status::rawValue() const {
    return rawValues[value_];
}

std::optional<DNSSecurityAuditCheck::Status> DNSSecurityAuditCheck::Status::fromRaw(std::string_view raw) {
    for (Value value : allCases) {
        if (rawValues[value] == raw)
            return Status(value);
    }
    return std::nullopt;
}

std::string DNSSecurityAuditCheck::title(ZembLanguage language) const {
    return zembText(titleEN, titleTR, std::nullopt, language);
}

std::string DNSSecurityAuditCheck::detail(ZembLanguage language) const {
    // English and Turkish keep the locale-free figures their texts are written with.
    if (detailTemplate.empty() || language == ZembLanguage::en || language == ZembLanguage::tr)
        return zembText(detailEN, detailTR, std::nullopt, language);
    // One string per value, in order, because position decides the placeholder. The strings must
    // outlive the views taken from them below.
    std::vector<std::string> shown;
    for (const DetailValue& value : detailValues) {
        switch (value.kind) {
            case DetailValue::Kind::text: shown.push_back(value.text); break;
            case DetailValue::Kind::count: shown.push_back(ZembNumberText::count(language, value.number)); break;
            case DetailValue::Kind::milliseconds:
                shown.push_back(ZembNumberText::milliseconds(language, value.number, 0));
                break;
        }
    }
    const std::string english = zembTemplate(detailTemplate, std::vector<std::string_view>(shown.begin(), shown.end()));
    return zembText(english, detailTR, std::nullopt, language);
}
