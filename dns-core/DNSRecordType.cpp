/*
 * Maps record type numbers to names and back through one table, which also supplies allCases. The
 * JSON reader goes through the same lookup, while the picker's order is a separate list that must
 * be kept up by hand.
 */
#include "dns-core/DNSRecordType.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace {

struct RecordTypeEntry {
    DNSRecordType::Value value;
    std::string_view name;
};

// A new enumerator needs a row here and a larger array size. A size above the number of rows would
// add zero-filled entries, and fromRaw(0) would then succeed.
constexpr std::array<RecordTypeEntry, 12> entries{{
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

// Expands to entries[0].value, entries[1].value and so on at compile time, so allCases follows the
// table's order.
template <std::size_t... Index>
constexpr std::array<DNSRecordType, sizeof...(Index)> casesOf(std::index_sequence<Index...>) {
    return {entries[Index].value...};
}
constexpr auto allCaseValues = casesOf(std::make_index_sequence<entries.size()>());

constexpr std::array<DNSRecordType, 11> lookupSelectableValues{
    DNSRecordType::a,   DNSRecordType::aaaa,  DNSRecordType::cname, DNSRecordType::txt,
    DNSRecordType::mx,  DNSRecordType::ns,    DNSRecordType::srv,   DNSRecordType::soa,
    DNSRecordType::ptr, DNSRecordType::https, DNSRecordType::caa,
};

const RecordTypeEntry* entryFor(std::uint16_t raw) {
    for (const auto& entry : entries) {
        if (entry.value == raw)
            return &entry;
    }
    return nullptr;
}

}  // namespace

std::optional<DNSRecordType> DNSRecordType::fromRaw(std::uint16_t raw) {
    const auto* entry = entryFor(raw);
    if (!entry)
        return std::nullopt;
    return DNSRecordType(entry->value);
}

std::string_view DNSRecordType::name() const {
    // The lookup result is used without a null check, so it relies on the value having a row in
    // the table.
    return entryFor(value_)->name;
}

std::span<const DNSRecordType> DNSRecordType::allCases() {
    return allCaseValues;
}

std::span<const DNSRecordType> DNSRecordType::lookupSelectableCases() {
    return lookupSelectableValues;
}

std::string DNSRecordType::displayName(std::uint16_t typeRaw) {
    // 65 gives "HTTPS"; 64 has no row and gives "TYPE64".
    if (const auto* entry = entryFor(typeRaw))
        return std::string(entry->name);
    return "TYPE" + std::to_string(typeRaw);
}

void nlohmann::adl_serializer<DNSRecordType>::to_json(nlohmann::json& json, DNSRecordType type) {
    json = type.rawValue();
}

DNSRecordType nlohmann::adl_serializer<DNSRecordType>::from_json(const nlohmann::json& json) {
    std::optional<DNSRecordType> parsed;
    // The range is checked before the cast, which would otherwise turn 65537 into 1 and read it as
    // A. A number in range but not in the table still throws below.
    if (json.is_number_integer() && json.get<std::int64_t>() >= 0 && json.get<std::int64_t>() <= 0xFFFF) {
        parsed = DNSRecordType::fromRaw(static_cast<std::uint16_t>(json.get<std::int64_t>()));
    }
    if (!parsed) {
        throw nlohmann::json::type_error::create(302, "not a known DNS record type: " + json.dump(), &json);
    }
    return *parsed;
}
