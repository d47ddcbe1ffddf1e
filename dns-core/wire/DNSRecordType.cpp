/*
 * Maps type numbers to names through one table, which rowFor searches for all the lookups here.
 * Numbers without a row are no DNSRecordType, but still get a display name. In JSON a type is its
 * number, and reading accepts just the numbers in the table.
 */
#include "dns-core/wire/DNSRecordType.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ZembKit/core/Support/ZembJSON.hpp"

namespace {

struct DNSRecordTypeRow {
    DNSRecordType::Value value;
    std::string_view name;
};

// In declaration order.
constexpr std::array<DNSRecordTypeRow, 12> dnsRecordTypeRows = {{
    {DNSRecordType::a, "A"},
    {DNSRecordType::ns, "NS"},
    {DNSRecordType::cname, "CNAME"},
    {DNSRecordType::soa, "SOA"},
    {DNSRecordType::ptr, "PTR"},
    {DNSRecordType::mx, "MX"},
    {DNSRecordType::txt, "TXT"},
    {DNSRecordType::aaaa, "AAAA"},
    {DNSRecordType::srv, "SRV"},
    {DNSRecordType::https, "HTTPS"},
    {DNSRecordType::caa, "CAA"},
    {DNSRecordType::any, "ANY"},
}};

// Compared at compile time, so a case added to allCases without its row here, or in another order,
// stops the build.
constexpr bool rowsFollowAllCases() {
    for (std::size_t i = 0; i < dnsRecordTypeRows.size(); ++i) {
        if (dnsRecordTypeRows[i].value != DNSRecordType::allCases[i])
            return false;
    }
    return dnsRecordTypeRows.size() == DNSRecordType::allCases.size();
}
static_assert(rowsFollowAllCases());

const DNSRecordTypeRow* rowFor(std::uint16_t raw) {
    for (const auto& row : dnsRecordTypeRows) {
        if (row.value == raw)
            return &row;
    }
    return nullptr;
}

}  // namespace

std::optional<DNSRecordType> DNSRecordType::fromRaw(std::uint16_t raw) {
    const DNSRecordTypeRow* row = rowFor(raw);
    if (!row)
        return std::nullopt;
    return DNSRecordType(row->value);
}

std::string_view DNSRecordType::name() const {
    // There is no null test, so value_ must be one of the cases in the table, as it is for the
    // default and for results of fromRaw.
    return rowFor(value_)->name;
}

std::string DNSRecordType::displayName(std::uint16_t typeRaw) {
    if (const DNSRecordTypeRow* row = rowFor(typeRaw))
        return std::string(row->name);
    return "TYPE" + std::to_string(typeRaw);
}

void to_json(nlohmann::json& json, const DNSRecordType& type) {
    json = type.rawValue();
}

void from_json(const nlohmann::json& json, DNSRecordType& type) {
    std::optional<DNSRecordType> parsed;
    // The range is checked before narrowing; otherwise 65537 would wrap to 1 and read as A.
    if (json.is_number_integer() && json.get<std::int64_t>() >= 0 && json.get<std::int64_t>() <= 0xFFFF)
        parsed = DNSRecordType::fromRaw(static_cast<std::uint16_t>(json.get<std::int64_t>()));
    // This call has to throw, because parsed is dereferenced right after it.
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown DNS record type " + json.dump());
    type = *parsed;
}
