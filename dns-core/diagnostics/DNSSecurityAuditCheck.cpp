#include "dns-core/diagnostics/DNSSecurityAuditCheck.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"

namespace {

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
    return zembText(detailEN, detailTR, std::nullopt, language);
}
