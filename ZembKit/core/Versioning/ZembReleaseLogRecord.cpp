/*
 * Turns release-log records into JSON and back, and picks the text of a record that suits a
 * reader's language. Decoding goes through present(), which treats a null value like a missing
 * key, and then readOptional() or readInteger(), which leave the field's default alone in that
 * case. The two localized methods share one template, so a summary string and a details list
 * follow the same fallback order.
 */
#include "ZembKit/core/Versioning/ZembReleaseLogRecord.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "ZembKit/core/Support/ZembGraphemeBoundaries.hpp"

namespace {

using json = nlohmann::json;

// Hands out a pointer into the map, so nothing is copied until localized() returns and the result
// lasts only as long as the entry. A list holding one empty string counts as non-empty, since only
// the value's own empty() is asked.
template <typename Value>
const Value* nonEmptyEntry(const std::map<std::string, Value>& map, std::string_view code) {
    auto found = map.find(std::string(code));
    if (found == map.end() || found->second.empty())
        return nullptr;
    return &found->second;
}

template <typename Value>
Value localized(const std::map<std::string, Value>& map, ZembLanguage language, const Value& plain) {
    if (const Value* own = nonEmptyEntry(map, language.rawValue()))
        return *own;
    // Only one parent step is tried: the parent's own parent is not looked up before English.
    if (auto parent = language.fallbackParent()) {
        if (const Value* inherited = nonEmptyEntry(map, parent->rawValue()))
            return *inherited;
    }
    if (const Value* english = nonEmptyEntry(map, "en"))
        return *english;
    return plain;
}

const json* present(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

template <typename Value>
void readOptional(const json& object, const char* key, Value& field) {
    if (const json* value = present(object, key))
        field = value->get<Value>();  // throws on a wrong type
}

// Whole numbers only, within the 64-bit range (1.0 counts, 1.5 does not).
void readInteger(const json& object, const char* key, std::int64_t& field) {
    const json* value = present(object, key);
    if (value == nullptr)
        return;
    // is_number_integer() is also true for unsigned values, so those are excluded here and
    // range-checked below.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        field = value->get<std::int64_t>();
        return;
    }
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        field = static_cast<std::int64_t>(value->get<std::uint64_t>());
        return;
    }
    if (value->is_number_float()) {
        double number = value->get<double>();
        // 2^63 itself is a double but does not fit the field, hence the strict upper bound; -2^63
        // fits. NaN fails the first comparison and infinities fail the bounds, so both reach the
        // throw.
        if (std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            field = static_cast<std::int64_t>(number);
            return;
        }
    }
    throw json::type_error::create(302, std::string(key) + " must be a whole number", value);
}

}  // namespace

std::string ZembReleaseLogRecord::id() const {
    return timestamp + "-" + app + "-" + toVersion + "-" + std::to_string(toBuild);
}

std::string ZembReleaseLogRecord::shortDate() const {
    // Characters as the reader sees them (grapheme clusters), never a split UTF-8 sequence.
    ZembGraphemeBoundaries characters(timestamp);
    // "2024-05-01T08:30:00Z" gives "2024-05-01"; a timestamp of fewer than 10 characters is
    // returned whole, because the count caps the index.
    return timestamp.substr(0, characters.offset(std::min<std::size_t>(10, characters.count())));
}

std::string ZembReleaseLogRecord::localizedSummary(ZembLanguage language) const {
    return localized(summaryI18n, language, summary);
}

std::vector<std::string> ZembReleaseLogRecord::localizedDetails(ZembLanguage language) const {
    return localized(detailsI18n, language, details);
}

void to_json(nlohmann::ordered_json& json, const ZembReleaseLogRecord& record) {
    // Starting from a new object drops earlier content, and ordered_json keeps insertion order, so
    // the order of these assignments is the order written.
    json = nlohmann::ordered_json::object();
    json["timestamp"] = record.timestamp;
    json["app"] = record.app;
    json["fromVersion"] = record.fromVersion;
    json["toVersion"] = record.toVersion;
    json["fromBuild"] = record.fromBuild;
    json["toBuild"] = record.toBuild;
    json["bumpKind"] = record.bumpKind;
    json["section"] = record.section;
    json["summary"] = record.summary;
    json["details"] = record.details;
    json["gitCommit"] = record.gitCommit;
    json["summary_i18n"] = record.summaryI18n;
    json["details_i18n"] = record.detailsI18n;
}

void from_json(const nlohmann::json& object, ZembReleaseLogRecord& record) {
    if (!object.is_object())
        throw json::type_error::create(302, "a release record must be an object", &object);
    // Decoding into a fresh record means absent keys get defaults rather than the target's old
    // values, and a throw midway leaves the target untouched.
    ZembReleaseLogRecord decoded;
    readOptional(object, "timestamp", decoded.timestamp);
    readOptional(object, "app", decoded.app);
    readOptional(object, "fromVersion", decoded.fromVersion);
    readOptional(object, "toVersion", decoded.toVersion);
    readInteger(object, "fromBuild", decoded.fromBuild);
    readInteger(object, "toBuild", decoded.toBuild);
    readOptional(object, "bumpKind", decoded.bumpKind);
    readOptional(object, "section", decoded.section);
    readOptional(object, "summary", decoded.summary);
    readOptional(object, "details", decoded.details);
    readOptional(object, "summary_i18n", decoded.summaryI18n);
    readOptional(object, "details_i18n", decoded.detailsI18n);
    readOptional(object, "gitCommit", decoded.gitCommit);
    record = std::move(decoded);
}
