/*
 * Decides whether a row passes the list's filter and writes a row as JSON. The filter tests the
 * category first, which takes one flag, and searches the text fields only for rows that pass.
 * Neither part changes the row.
 */
#include "ZembKit/core/AI/Catalog/ZembUnifiedModelRowItem.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// There is no default label, so a compiler can warn when a new category lacks a case. The vision
// case leaves the switch for the final return.
bool passesCategory(const ZembUnifiedModelRowItem& row, ZembAIModelFilterCategory category) {
    switch (category) {
    case ZembAIModelFilterCategory::all:
        return true;
    case ZembAIModelFilterCategory::zembrakor:
        return row.isZembrakorManaged;
    case ZembAIModelFilterCategory::cloud:
        return !row.isLocal;
    case ZembAIModelFilterCategory::local:
        return row.isLocal;
    case ZembAIModelFilterCategory::installed:
        return row.isInstalledLocally;
    case ZembAIModelFilterCategory::reasoning:
        return row.supportsReasoning;
    case ZembAIModelFilterCategory::vision:
        break;
    }
    return row.supportsVision;
}

// Folds the field only; the caller must pass a needle that is already lower-cased, or capitals in
// it would never match.
bool contains(std::string_view field, const std::string& needle) {
    return ZembUnicode::lowercased(field).find(needle) != std::string::npos;
}

// An absent value still gets its key, with null, so each written row has the same set of keys.
template <class T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

bool ZembUnifiedModelRowItem::matches(ZembAIModelFilterCategory category, std::string_view query) const {
    if (!passesCategory(*this, category))
        return false;
    // Trimming comes before the empty test, so a query of blanks passes every row of the category.
    const std::string needle = ZembUnicode::lowercased(ZembUnicode::trimmingWhitespaceAndNewlines(query));
    if (needle.empty())
        return true;
    if (contains(displayName, needle) || contains(apiModelId, needle) || contains(vendor, needle) ||
        contains(providerId, needle) || contains(summaryText, needle))
        return true;
    for (const std::string& tag : tags) {
        if (contains(tag, needle))
            return true;
    }
    return false;
}

void to_json(nlohmann::ordered_json& json, const ZembUnifiedModelRowItem& row) {
    // Drops whatever the target held before. An ordered_json keeps insertion order, so the order
    // of these lines is the order of the output.
    json = nlohmann::ordered_json::object();
    json["id"] = row.id;
    json["apiModelId"] = row.apiModelId;
    json["displayName"] = row.displayName;
    json["providerId"] = row.providerId;
    json["vendor"] = row.vendor;
    json["isZembrakorManaged"] = row.isZembrakorManaged;
    json["isManagedAutoRouter"] = row.isManagedAutoRouter;
    json["isLocal"] = row.isLocal;
    json["isInstalledLocally"] = row.isInstalledLocally;
    json["contextWindow"] = row.contextWindow;
    json["pricing"] = row.pricing ? ZembAICatalogValue::encodeValue(*row.pricing) : nlohmann::ordered_json(nullptr);
    json["minRamGb"] = orNull(row.minRamGb);
    json["recommendedRamGb"] = orNull(row.recommendedRamGb);
    json["localSizeBytes"] = orNull(row.localSizeBytes);
    json["ramFit"] = std::string(rawValue(row.ramFit));
    json["supportsVision"] = row.supportsVision;
    json["supportsReasoning"] = row.supportsReasoning;
    json["supportsTools"] = row.supportsTools;
    json["summaryText"] = row.summaryText;
    json["tags"] = row.tags;
    json["sortPriority"] = row.sortPriority;
    json["ollamaTag"] = orNull(row.ollamaTag);
}
