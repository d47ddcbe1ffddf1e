#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// One finding of the security audit, with its texts in English and Turkish fixed when the
// audit ran; only the choice of language is made when it is shown. Kept in memory only.
struct DNSSecurityAuditCheck {
    // The verdict; equality and hashing follow the raw value.
    class Status {
    public:
        enum Value : std::uint8_t { passed, warning, failed };
        static constexpr std::array<Value, 3> allCases = {passed, warning, failed};

        constexpr Status() = default;  // the first case
        constexpr Status(Value value) : value_(value) {}
        constexpr operator Value() const { return value_; }

        std::string_view rawValue() const;  // "passed", "warning", "failed"
        // Exact, case-sensitive match of the raw value.
        static std::optional<Status> fromRaw(std::string_view raw);

    private:
        Value value_ = passed;
    };

    // "upstream", "dnssec", "local-proxy", "blocklist" or "system-dns"
    std::string id;
    std::string titleEN;
    std::string titleTR;
    std::string detailEN;
    std::string detailTR;
    Status status;

    std::string title(ZembLanguage language) const;
    std::string detail(ZembLanguage language) const;

    bool operator==(const DNSSecurityAuditCheck&) const = default;
};

template <>
struct std::hash<DNSSecurityAuditCheck::Status> {
    std::size_t operator()(DNSSecurityAuditCheck::Status status) const noexcept {
        return std::hash<std::string_view>()(status.rawValue());
    }
};
