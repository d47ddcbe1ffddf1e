#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

    // A value of the detail: a text, or a figure each interface language writes in its own
    // digits ("139", Arabic "١٣٩"; "24 ms").
    struct DetailValue {
        enum class Kind : std::uint8_t { text, count, milliseconds };
        Kind kind = Kind::text;
        std::string text;   // as detailEN and detailTR hold it
        double number = 0;  // the count or duration of a figure

        bool operator==(const DetailValue&) const = default;
    };

    // "upstream", "dnssec", "local-proxy", "blocklist" or "system-dns"
    std::string id;
    std::string titleEN;
    std::string titleTR;
    std::string detailEN;
    std::string detailTR;
    Status status;
    // For a detail with figures: the English template detailEN was filled from, and its
    // values. A catalog language translates it filled with the figures in its own form.
    std::string detailTemplate;
    std::vector<DetailValue> detailValues;

    std::string title(ZembLanguage language) const;
    std::string detail(ZembLanguage language) const;

    // The finding itself: the template only says again what detailEN says.
    bool operator==(const DNSSecurityAuditCheck& other) const {
        return id == other.id && titleEN == other.titleEN && titleTR == other.titleTR &&
               detailEN == other.detailEN && detailTR == other.detailTR && status == other.status;
    }
};

template <>
struct std::hash<DNSSecurityAuditCheck::Status> {
    std::size_t operator()(DNSSecurityAuditCheck::Status status) const noexcept {
        return std::hash<std::string_view>()(status.rawValue());
    }
};
