/*
 * Merges three sources of AI models into one sorted list of rows: a fixed table of managed models,
 * the models that local servers report, and the catalog document. Managed rows go in first, then
 * local models without a catalog match, then catalog models, and that order decides which row
 * survives when two clash. Two sets carry the state between the steps, one of model keys and one
 * of lower-cased row ids. Sorting comes last and relies on the priority that each row builder has
 * set, with the display name breaking ties.
 */
#include "ZembKit/core/AI/Catalog/ZembUnifiedCatalogBuilder.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// The string views point at literals, so the table can be constexpr and nothing has to be freed.
struct ManagedModel {
    std::string_view modelId;
    std::string_view nameEn;
    std::string_view nameTr;
    bool isAutoRouter;
    // This and the two flags below are fallbacks: managedRow prefers the catalog's values when the
    // document names the model.
    std::int64_t contextWindow;
    bool vision;
    bool reasoning;
    std::array<std::string_view, 6> tags;
    // How many of the six tag slots are filled. The third table entry fills five and says 5; a
    // larger number would put an empty tag into the row.
    std::size_t tagCount;
    std::string_view summaryEn;
    std::string_view summaryTr;
    // Becomes the row's sort priority unchanged. The values 0 to 2 lie below the bases 10, 20, 100
    // and 200 of the other rows, so these models lead the list unless a catalog sort order is
    // negative enough to pull a row below them.
    std::int64_t priority;
};

// The model ids must be written in lower case, because managedCatalogEntries compares them as they
// stand with lower-cased names.
constexpr std::array<ManagedModel, 3> managedModels{{
    {"zembrakor-auto", "Zembrakor Auto (Smart Cost Router)", "Zembrakor Auto (Akıllı Maliyet Yönlendirici)", true,
     200000, true, true, {"zembrakor", "auto", "router", "smart", "credits", "recommended"}, 6,
     "Automatically routes each prompt to the best price/quality model on your shared Zembrakor Credits.",
     "Her istemi görev zorluğuna göre en verimli fiyat/kalite modeline otomatik yönlendirir.", 0},
    {"zembrakor-agent-pro", "Zembrakor Agent Pro", "Zembrakor Agent Pro", false, 200000, true, true,
     {"zembrakor", "agent", "pro", "coding", "vision", "tools"}, 6,
     "High-capability managed model for complex reasoning, coding, and multi-step agent tasks.",
     "Karmaşık akıl yürütme, kodlama ve çok adımlı ajan görevleri için üst seviye yönetilen model.", 1},
    {"zembrakor-doc-fast", "Zembrakor Doc Fast", "Zembrakor Doc Fast", false, 128000, true, false,
     {"zembrakor", "fast", "doc", "summary", "cheap"}, 5,
     "Ultra-fast, low-cost managed model tuned for summaries, translations, email drafts, and documents.",
     "Özetleme, çeviri, e-posta taslakları ve belge iş akışları için çok hızlı ve ekonomik yönetilen model.", 2},
}};

std::string lower(std::string_view text) {
    return ZembUnicode::lowercased(text);
}

// The provider in front keeps equal API ids of two providers apart: "Ollama" and "Llama3:8B" give
// "ollama:llama3:8b".
std::string providerKey(std::string_view providerId, std::string_view apiModelId) {
    return lower(providerId) + ":" + lower(apiModelId);
}

// A catalog sort order near the 64-bit limit saturates instead of wrapping into the
// opposite end of the list.
std::int64_t saturatingSum(std::int64_t base, std::int64_t sortOrder) {
    std::int64_t sum = 0;
    // The builtin reports the overflow, where a plain signed addition would be undefined. Two
    // numbers can only overflow when they share a sign, so the sign of the sort order tells which
    // limit to return: 100 plus the largest value stays at the largest value.
    if (__builtin_add_overflow(base, sortOrder, &sum))
        return sortOrder > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// The catalog entries of the managed models in one pass, each the first model in document
// order whose id, API id or an alias names it (the document's model(idOrAlias) per entry).
std::array<const ZembAIModelSpec*, managedModels.size()> managedCatalogEntries(
    const ZembAIModelCatalogDocument& document) {
    // Starts as all null, and a slot that stays null means the document has no entry for that
    // managed model.
    std::array<const ZembAIModelSpec*, managedModels.size()> found{};
    std::size_t missing = found.size();
    const auto consider = [&](const ZembAIModelSpec& model, std::string_view name) {
        const std::string lowered = lower(name);
        for (std::size_t index = 0; index < managedModels.size(); ++index) {
            // A filled slot is never overwritten, which keeps the first model in document order
            // and makes the count of missing entries drop once per slot.
            if (found[index] == nullptr && lowered == managedModels[index].modelId) {
                found[index] = &model;
                --missing;
            }
        }
    };
    for (const ZembAIModelSpec& model : document.models) {
        if (missing == 0)
            break;
        // The names of one model all lead to the same pointer, so their order here does not
        // matter; the order of the models does.
        consider(model, model.id);
        consider(model, model.apiModelId);
        for (const std::string& alias : model.aliases)
            consider(model, alias);
    }
    return found;
}

// The catalog pointer may be null. Values that can change with the catalog come from it when it is
// there, while names, summary, tags and priority come from the table.
ZembUnifiedModelRowItem managedRow(const ManagedModel& entry, const ZembAIModelSpec* catalog, ZembLanguage language) {
    ZembUnifiedModelRowItem row;
    // The prefix sets the row id apart from the bare API id, as in "zembrakor/zembrakor-auto".
    row.id = "zembrakor/" + std::string(entry.modelId);
    row.apiModelId = entry.modelId;
    // Just the router's name is translated; the other managed models show their English name in
    // both languages.
    row.displayName = entry.isAutoRouter ? zembText(entry.nameEn, entry.nameTr, std::nullopt, language)
                                         : std::string(entry.nameEn);
    row.providerId = "zembrakor";
    row.vendor = "Zembrakor";
    row.isZembrakorManaged = true;
    row.isManagedAutoRouter = entry.isAutoRouter;
    row.contextWindow = catalog != nullptr ? catalog->contextWindow : entry.contextWindow;
    // The router's cost depends on where it routes, so a listed price would mislead.
    if (!entry.isAutoRouter && catalog != nullptr)
        row.pricing = catalog->pricing;
    row.ramFit = ZembAIRamFit::cloud;
    row.supportsVision = catalog != nullptr ? catalog->capabilities.vision : entry.vision;
    row.supportsReasoning = catalog != nullptr ? catalog->capabilities.reasoning : entry.reasoning;
    // The table has no column for tools, so a model without a catalog entry counts as supporting
    // them.
    row.supportsTools = catalog != nullptr ? catalog->capabilities.toolCalling : true;
    row.summaryText = zembText(entry.summaryEn, entry.summaryTr, std::nullopt, language);
    row.tags.assign(entry.tags.begin(), entry.tags.begin() + static_cast<std::ptrdiff_t>(entry.tagCount));
    row.sortPriority = entry.priority;
    return row;
}

// The position is the model's index in the whole discovered list, matched models included, and
// keeps these rows in the order of discovery.
ZembUnifiedModelRowItem unmatchedLocalRow(const ZembAIDiscoveredLocalModel& model, std::size_t position,
                                          ZembLanguage language) {
    // Any provider id other than exactly "ollama" is labelled LM Studio and leaves the row's
    // ollamaTag empty.
    const bool isOllama = model.providerId == "ollama";
    ZembUnifiedModelRowItem row;
    row.id = model.id;
    row.apiModelId = model.apiModelId;
    row.displayName = model.displayName;
    row.providerId = model.providerId;
    row.vendor = isOllama ? "Ollama" : "LM Studio";
    row.isLocal = true;
    row.isInstalledLocally = true;
    row.localSizeBytes = model.sizeBytes;
    // A fixed value, not worked out from the host's memory. Context window and pricing keep the
    // row's defaults.
    row.ramFit = ZembAIRamFit::comfortable;
    row.supportsTools = true;
    row.summaryText = zembText(
        zembTemplate("Installed locally on this computer ({0}). 100% offline.", {model.providerId}),
        zembTemplate("Bu bilgisayarda yerel olarak kurulu ({0}). %100 çevrimdışı.", {model.providerId}),
        std::nullopt, language);
    row.tags = {"local", "installed", model.providerId};
    // The index is clamped before the cast so that it cannot turn negative. Index 0 gives 10 and
    // index 3 gives 13; index 10 gives 20, the base of installed catalog models.
    row.sortPriority = saturatingSum(10, static_cast<std::int64_t>(std::min<std::size_t>(
                                             position, static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()))));
    if (isOllama)
        row.ollamaTag = model.apiModelId;
    return row;
}

// The installed pointer is the discovered model that belongs to this entry, or null. It decides
// the installed flag, the size on disk and the priority base; the rest comes from the catalog.
ZembUnifiedModelRowItem catalogRow(const ZembAIModelSpec& model, bool isManaged,
                                   const ZembAIDiscoveredLocalModel* installed, double hostRamGB,
                                   ZembLanguage language) {
    const bool isLocal = model.isLocal();
    ZembUnifiedModelRowItem row;
    row.id = model.id;
    row.apiModelId = model.apiModelId;
    row.displayName = model.displayName;
    row.providerId = model.providerId;
    row.vendor = model.vendor;
    row.isZembrakorManaged = isManaged;
    row.isLocal = isLocal;
    row.isInstalledLocally = installed != nullptr;
    row.contextWindow = model.contextWindow;
    row.pricing = model.pricing;
    // A model without local specs keeps these three fields empty, which is how the row says that
    // they do not apply.
    if (model.localSpecs) {
        row.minRamGb = model.localSpecs->minRamGb;
        row.recommendedRamGb = model.localSpecs->recommendedRamGb;
        row.ollamaTag = model.localSpecs->ollamaTag;
    }
    if (installed != nullptr)
        row.localSizeBytes = installed->sizeBytes;
    row.ramFit = model.ramFit(hostRamGB);
    row.supportsVision = model.capabilities.vision;
    row.supportsReasoning = model.capabilities.reasoning;
    row.supportsTools = model.capabilities.toolCalling;
    row.summaryText = model.summary.resolved(language);
    row.tags.reserve(model.tags.size() + 1);
    // The family becomes the first tag, so a search that looks through the tags finds it too.
    row.tags.push_back(model.family);
    row.tags.insert(row.tags.end(), model.tags.begin(), model.tags.end());
    // Being installed counts before being local. With a sort order of 5 the three bases give 25
    // for an installed model, 105 for a cloud model and 205 for a local one not installed. The
    // groups stay apart only while sort orders fit the gaps: an installed model with order 90 gets
    // 110 and lands among the cloud models.
    const std::int64_t base = installed != nullptr ? 20 : (isLocal ? 200 : 100);
    row.sortPriority = saturatingSum(base, model.sortOrder);
    return row;
}

// Names are compared only when priorities are equal. Rows equal in both keep the order in which
// buildRows added them.
void sortRows(std::vector<ZembUnifiedModelRowItem>& rows) {
    // ICU maps the C and POSIX locales to en_US_POSIX, whose collation orders every capital
    // before every small letter; the names must sort ignoring case there too.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX")
        locale = icu::Locale::getRoot();
    // ICU calls do nothing when they are handed a failed status, so it has to start as success.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // Without a collator the lower-cased names are compared byte by byte. The list is still
    // sorted, but accented letters come after the plain ones instead of where the language puts
    // them.
    if (U_FAILURE(status) || collator == nullptr) {
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            if (a.sortPriority != b.sortPriority)
                return a.sortPriority < b.sortPriority;
            return lower(a.displayName) < lower(b.displayName);
        });
        return;
    }
    // Secondary strength: letter case is ignored, accents are not.
    collator->setStrength(icu::Collator::SECONDARY);
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        if (a.sortPriority != b.sortPriority)
            return a.sortPriority < b.sortPriority;
        // A fresh status for each comparison, so that one failure does not disable the comparisons
        // after it.
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compareUTF8(icu::StringPiece(a.displayName.data(), static_cast<int32_t>(a.displayName.size())),
                                     icu::StringPiece(b.displayName.data(), static_cast<int32_t>(b.displayName.size())),
                                     compareStatus) == UCOL_LESS;
    });
}

}  // namespace

std::vector<ZembUnifiedModelRowItem> ZembUnifiedCatalogBuilder::buildRows(
    const ZembAIModelCatalogDocument& document, const std::vector<ZembAIDiscoveredLocalModel>& discoveredLocal,
    ZembLanguage language) {
    // Only the meminfo root is read; the probe's other sources stay unset.
    return buildRows(document, discoveredLocal, language, ZembMemoryProbe(ZembMemoryProbe::Sources{}));
}

std::vector<ZembUnifiedModelRowItem> ZembUnifiedCatalogBuilder::buildRows(
    const ZembAIModelCatalogDocument& document, const std::vector<ZembAIDiscoveredLocalModel>& discoveredLocal,
    ZembLanguage language, const ZembMemoryProbe& memoryProbe) {
    // Converted to double before the division to keep the fraction: 17179869184 bytes give 16.0.
    return buildRows(document, discoveredLocal, language,
                     static_cast<double>(memoryProbe.physicalTotalBytes()) / 1073741824.0);
}

// The other overloads end here. The look-up tables below hold pointers into both inputs, so
// neither may change during the call.
std::vector<ZembUnifiedModelRowItem> ZembUnifiedCatalogBuilder::buildRows(
    const ZembAIModelCatalogDocument& document, const std::vector<ZembAIDiscoveredLocalModel>& discoveredLocal,
    ZembLanguage language, double hostRamGB) {
    std::vector<ZembUnifiedModelRowItem> rows;
    // Each source adds at most one row per model, so this is an upper bound and the vector does
    // not reallocate.
    rows.reserve(managedModels.size() + discoveredLocal.size() + document.models.size());
    std::unordered_set<std::string> seen;
    seen.reserve(2 * managedModels.size() + discoveredLocal.size() + document.models.size());
    // Row ids, lower-cased: the views and the selection tell rows apart by id, so a second
    // model under an id already listed is left out (the first wins).
    std::unordered_set<std::string> rowIds;
    rowIds.reserve(rows.capacity());

    const auto managedEntries = managedCatalogEntries(document);
    for (std::size_t index = 0; index < managedModels.size(); ++index) {
        rows.push_back(managedRow(managedModels[index], managedEntries[index], language));
        // A catalog entry of a managed model is skipped by its bare API id further down, so that
        // form has to be in the set as well.
        seen.insert(std::string(managedModels[index].modelId));
        seen.insert(lower(rows.back().id));
        rowIds.insert(lower(rows.back().id));
    }

    // Later discovered models replace earlier ones under the same key.
    std::unordered_map<std::string, const ZembAIDiscoveredLocalModel*> byCatalogId;
    std::unordered_map<std::string, const ZembAIDiscoveredLocalModel*> byKey;
    // Twice the size because each model is entered under two keys.
    byKey.reserve(2 * discoveredLocal.size());
    for (const ZembAIDiscoveredLocalModel& model : discoveredLocal) {
        if (model.catalogMatch)
            byCatalogId[lower(model.catalogMatch->id)] = &model;
        byKey[providerKey(model.providerId, model.apiModelId)] = &model;
        // The bare API id serves the look-up by Ollama tag, which knows no provider.
        byKey[lower(model.apiModelId)] = &model;
    }

    for (std::size_t position = 0; position < discoveredLocal.size(); ++position) {
        const ZembAIDiscoveredLocalModel& model = discoveredLocal[position];
        // A model with a catalog match gets no row here; the catalog loop finds it through the
        // tables and marks the catalog's row as installed.
        if (model.catalogMatch || rowIds.contains(lower(model.id)))
            continue;
        // Inserting tests and claims the key in one step. It comes after the row id check because
        // a model dropped there must not claim a key and so hide a catalog model that shares it.
        if (!seen.insert(providerKey(model.providerId, model.apiModelId)).second)
            continue;
        rowIds.insert(lower(model.id));
        rows.push_back(unmatchedLocalRow(model, position, language));
    }

    // Unlike operator[], this adds no empty entry for a missing key.
    const auto find = [](const auto& table, const std::string& key) -> const ZembAIDiscoveredLocalModel* {
        const auto found = table.find(key);
        return found == table.end() ? nullptr : found->second;
    };
    for (const ZembAIModelSpec& model : document.models) {
        const bool isManaged = lower(model.providerId) == "zembrakor";
        const std::string apiModelId = lower(model.apiModelId);
        // Drops the managed models listed above. A managed catalog model that is not in the table
        // goes on and gets a row of its own.
        if (isManaged && seen.contains(apiModelId))
            continue;
        std::string rowId = lower(model.id);
        if (rowIds.contains(rowId))
            continue;
        // Must have the same form as providerKey, since it is looked up among keys built there.
        std::string key = lower(model.providerId) + ":" + apiModelId;
        // Three look-ups, the strongest first: the catalog match recorded on the discovered model,
        // then the same provider and API id, and last the Ollama tag.
        const ZembAIDiscoveredLocalModel* installed = find(byCatalogId, lower(model.id));
        if (installed == nullptr)
            installed = find(byKey, key);
        if (installed == nullptr && model.localSpecs && model.localSpecs->ollamaTag)
            installed = find(byKey, lower(*model.localSpecs->ollamaTag));
        // The key is moved into the set, so the look-ups that read it have to come before this.
        if (!seen.insert(std::move(key)).second)
            continue;
        rowIds.insert(std::move(rowId));
        rows.push_back(catalogRow(model, isManaged, installed, hostRamGB, language));
    }

    sortRows(rows);
    return rows;
}
