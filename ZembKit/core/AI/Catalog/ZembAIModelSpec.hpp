/*
 * Defines the catalog's model record, the smaller records nested in it and the scale for judging
 * memory fit. Each record lists its JSON key names in `keys` and references to its members in
 * `fields()`, in the same order, and hands itself to ZembAICatalogValue for comparison and
 * hashing. Adding a member therefore means touching the declaration, the key list and both
 * `fields()` overloads together. Model-level questions start from the deployment text, which
 * decides whether the local specs count at all.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAICatalogValue.hpp"
#include "ZembKit/core/AI/Catalog/ZembAILocalizedText.hpp"

// One AI model of the catalog with its nested records. Its identity is `id`.

struct ZembAIModelModalities {
    std::vector<std::string> input;
    std::vector<std::string> output;

    // The nth key belongs to the nth entry of `fields()`, here "input" to `input`. Reordering one
    // list without the other would attach names to the wrong members.
    static constexpr std::array<std::string_view, 2> keys{"input", "output"};
    // The tuple holds references, not copies, so it must not outlive the record.
    auto fields() const { return std::tie(input, output); }
    // On a non-const record the references are writable, so assigning through the tuple changes
    // the record itself.
    auto fields() { return std::tie(input, output); }
    // Comparison goes through the shared helper, as the hash further down does; the two must
    // agree, because equal values have to hash equally in unordered containers.
    friend bool operator==(const ZembAIModelModalities& a, const ZembAIModelModalities& b) {
        return ZembAICatalogValue::same(a, b);
    }
};

// Each flag starts as false, so a default-built record claims no capability.
struct ZembAIModelCapabilities {
    bool toolCalling = false;
    bool parallelToolCalling = false;
    bool vision = false;
    bool reasoning = false;
    bool structuredOutputs = false;
    bool jsonMode = false;
    bool streaming = false;
    bool systemPrompt = false;
    bool promptCaching = false;
    bool webSearch = false;
    bool computerUse = false;
    bool codeExecution = false;
    bool pdfInput = false;
    bool audioInput = false;
    bool audioOutput = false;

    // The size must grow with the list. Too many names fail to compile, but too few leave empty
    // names at the end without an error.
    static constexpr std::array<std::string_view, 15> keys{
        "toolCalling", "parallelToolCalling", "vision",        "reasoning", "structuredOutputs",
        "jsonMode",    "streaming",           "systemPrompt",  "promptCaching", "webSearch",
        "computerUse", "codeExecution",       "pdfInput",      "audioInput", "audioOutput"};
    auto fields() const {
        return std::tie(toolCalling, parallelToolCalling, vision, reasoning, structuredOutputs, jsonMode, streaming,
                        systemPrompt, promptCaching, webSearch, computerUse, codeExecution, pdfInput, audioInput,
                        audioOutput);
    }
    // All entries are bool, so two swapped ones still compile and would tie a flag to another
    // flag's key. Keep this overload and the const one identical in order.
    auto fields() {
        return std::tie(toolCalling, parallelToolCalling, vision, reasoning, structuredOutputs, jsonMode, streaming,
                        systemPrompt, promptCaching, webSearch, computerUse, codeExecution, pdfInput, audioInput,
                        audioOutput);
    }
    friend bool operator==(const ZembAIModelCapabilities& a, const ZembAIModelCapabilities& b) {
        return ZembAICatalogValue::same(a, b);
    }
};

// Prices are optional so that an unlisted price stays distinct from a price of 0, although
// `isFree()` treats both alike. An input price of 0 with an output price of 0.5 is not free.
struct ZembAIModelPricing {
    std::string currency;
    std::optional<double> inputPer1M;
    std::optional<double> outputPer1M;
    std::optional<double> cachedInputPer1M;
    std::optional<double> cacheWritePer1M;
    std::optional<double> batchInputPer1M;
    std::optional<double> batchOutputPer1M;
    bool freeTierAvailable = false;

    static constexpr std::array<std::string_view, 8> keys{
        "currency",        "inputPer1M",      "outputPer1M",      "cachedInputPer1M",
        "cacheWritePer1M", "batchInputPer1M", "batchOutputPer1M", "freeTierAvailable"};
    auto fields() const {
        return std::tie(currency, inputPer1M, outputPer1M, cachedInputPer1M, cacheWritePer1M, batchInputPer1M,
                        batchOutputPer1M, freeTierAvailable);
    }
    auto fields() {
        return std::tie(currency, inputPer1M, outputPer1M, cachedInputPer1M, cacheWritePer1M, batchInputPer1M,
                        batchOutputPer1M, freeTierAvailable);
    }

    // No input and no output price above nothing: absent or 0 (-0.0 too); NaN is a price.
    // The other prices and the free tier play no part.
    bool isFree() const;

    friend bool operator==(const ZembAIModelPricing& a, const ZembAIModelPricing& b) {
        return ZembAICatalogValue::same(a, b);
    }
};

// The estimates and scores are whole numbers or absent, and no range is enforced here. A reader
// must tell an absent score from a score of 0.
struct ZembAIModelPerformance {
    std::string speedTier;
    std::optional<std::int64_t> tokensPerSecEstimate;
    std::optional<std::int64_t> ttftMsEstimate;
    std::optional<std::int64_t> qualityScore;
    std::optional<std::int64_t> codingScore;
    std::optional<std::int64_t> agenticScore;
    std::optional<std::int64_t> visionScore;
    std::optional<std::int64_t> reasoningScore;

    static constexpr std::array<std::string_view, 8> keys{
        "speedTier",    "tokensPerSecEstimate", "ttftMsEstimate", "qualityScore",
        "codingScore",  "agenticScore",         "visionScore",    "reasoningScore"};
    // The seven numeric members share one type, so the compiler cannot notice an order that
    // differs from `keys`.
    auto fields() const {
        return std::tie(speedTier, tokensPerSecEstimate, ttftMsEstimate, qualityScore, codingScore, agenticScore,
                        visionScore, reasoningScore);
    }
    auto fields() {
        return std::tie(speedTier, tokensPerSecEstimate, ttftMsEstimate, qualityScore, codingScore, agenticScore,
                        visionScore, reasoningScore);
    }
    friend bool operator==(const ZembAIModelPerformance& a, const ZembAIModelPerformance& b) {
        return ZembAICatalogValue::same(a, b);
    }
};

// Every member is optional, so an empty record is valid. A local model with an empty record is
// judged by the default memory limits, whereas one with no record at all counts as cloud.
struct ZembAILocalModelSpecs {
    std::optional<double> parameterSizeB;
    std::optional<double> activeParametersB;
    std::optional<std::string> architecture;
    std::optional<std::string> quantizationDefault;
    // An absent list and a present but empty list are different states; check for presence before
    // iterating.
    std::optional<std::vector<std::string>> quantizations;
    // Also the base for a missing recommended figure: a minimum of 10 makes 15 the comfortable
    // limit, so a 12 GB host is tight.
    std::optional<double> minRamGb;
    // When present it replaces the derived limit entirely: with a minimum of 10 and 12 given here,
    // a 12 GB host is comfortable.
    std::optional<double> recommendedRamGb;
    std::optional<double> diskSizeGb;
    std::optional<std::int64_t> kvCacheMbPer4k;
    // Has three states. Testing the optional itself asks only whether a value was given, so a
    // present false would pass such a test.
    std::optional<bool> appleSiliconOptimized;
    std::optional<std::string> ollamaTag;
    std::optional<std::string> lmStudioId;
    std::optional<std::string> mlxRepo;
    std::optional<std::string> huggingFaceRepo;

    static constexpr std::array<std::string_view, 14> keys{
        "parameterSizeB", "activeParametersB", "architecture",  "quantizationDefault",   "quantizations",
        "minRamGb",       "recommendedRamGb",  "diskSizeGb",    "kvCacheMbPer4k",        "appleSiliconOptimized",
        "ollamaTag",      "lmStudioId",        "mlxRepo",       "huggingFaceRepo"};
    auto fields() const {
        return std::tie(parameterSizeB, activeParametersB, architecture, quantizationDefault, quantizations, minRamGb,
                        recommendedRamGb, diskSizeGb, kvCacheMbPer4k, appleSiliconOptimized, ollamaTag, lmStudioId,
                        mlxRepo, huggingFaceRepo);
    }
    auto fields() {
        return std::tie(parameterSizeB, activeParametersB, architecture, quantizationDefault, quantizations, minRamGb,
                        recommendedRamGb, diskSizeGb, kvCacheMbPer4k, appleSiliconOptimized, ollamaTag, lmStudioId,
                        mlxRepo, huggingFaceRepo);
    }
    friend bool operator==(const ZembAILocalModelSpecs& a, const ZembAILocalModelSpecs& b) {
        return ZembAICatalogValue::same(a, b);
    }
};

// How well a model fits this computer's memory; not serialised.
enum class ZembAIRamFit { comfortable, tight, exceeds, cloud };
// Gives an empty text for a value outside the table.
std::string_view rawValue(ZembAIRamFit fit);
// The first argument carries only a type: overloads cannot differ by return type alone, so it
// selects the enum to convert to. The text must match exactly, letter case included; anything else
// gives nothing.
std::optional<ZembAIRamFit> fromRaw(std::type_identity<ZembAIRamFit>, std::string_view text);

// Fields such as tier, status and deployment are plain strings rather than enums, so the record
// itself can hold any text in them. Of these, only the deployment is interpreted by the methods
// here.
struct ZembAIModelSpec {
    std::string id;
    std::string providerId;
    std::string apiModelId;
    std::vector<std::string> aliases;
    std::string displayName;
    std::string family;
    std::string vendor;
    std::string tier;
    // Gates `ramFit()`: unless this text means local, the local specs are ignored even when
    // present.
    std::string deployment;
    std::string status;
    // This and the knowledge cutoff are held as text; nothing here parses them or checks their
    // form.
    std::optional<std::string> releaseDate;
    std::optional<std::string> knowledgeCutoff;
    std::optional<std::string> license;
    // The plain numbers start at 0 and, unlike the optional ones, cannot show that a value was
    // never set.
    std::int64_t contextWindow = 0;
    std::int64_t maxOutputTokens = 0;
    std::int64_t defaultMaxOutputTokens = 0;
    double defaultTemperature = 0;
    bool supportsTemperature = false;
    bool usesMaxCompletionTokens = false;
    ZembAIModelModalities modalities;
    ZembAIModelCapabilities capabilities;
    std::vector<std::string> reasoningEffortLevels;
    // Test for presence before asking `isFree()`. A missing record says nothing about price, while
    // a present one with both main prices absent counts as free.
    std::optional<ZembAIModelPricing> pricing;
    std::optional<ZembAIModelPerformance> performance;
    std::optional<ZembAILocalModelSpecs> localSpecs;
    std::vector<std::string> recommendedFor;
    std::vector<std::string> tags;
    std::int64_t sortOrder = 0;
    ZembAILocalizedText summary;
    ZembAILocalizedList strengths;
    ZembAILocalizedList limitations;

    // Follows the member order above, nested records included; each nested record takes one key
    // here and keeps its own key list.
    static constexpr std::array<std::string_view, 31> keys{
        "id",           "providerId",         "apiModelId",   "aliases",        "displayName",
        "family",       "vendor",             "tier",         "deployment",     "status",
        "releaseDate",  "knowledgeCutoff",    "license",      "contextWindow",  "maxOutputTokens",
        "defaultMaxOutputTokens", "defaultTemperature", "supportsTemperature", "usesMaxCompletionTokens",
        "modalities",   "capabilities",       "reasoningEffortLevels", "pricing", "performance",
        "localSpecs",   "recommendedFor",     "tags",         "sortOrder",      "summary",
        "strengths",    "limitations"};
    auto fields() const {
        return std::tie(id, providerId, apiModelId, aliases, displayName, family, vendor, tier, deployment, status,
                        releaseDate, knowledgeCutoff, license, contextWindow, maxOutputTokens, defaultMaxOutputTokens,
                        defaultTemperature, supportsTemperature, usesMaxCompletionTokens, modalities, capabilities,
                        reasoningEffortLevels, pricing, performance, localSpecs, recommendedFor, tags, sortOrder,
                        summary, strengths, limitations);
    }
    // Writable counterpart of the const overload. A member left out of both is out of reach for
    // code that works through `fields()`.
    auto fields() {
        return std::tie(id, providerId, apiModelId, aliases, displayName, family, vendor, tier, deployment, status,
                        releaseDate, knowledgeCutoff, license, contextWindow, maxOutputTokens, defaultMaxOutputTokens,
                        defaultTemperature, supportsTemperature, usesMaxCompletionTokens, modalities, capabilities,
                        reasoningEffortLevels, pricing, performance, localSpecs, recommendedFor, tags, sortOrder,
                        summary, strengths, limitations);
    }

    // "local" in any letter case, nothing trimmed.
    bool isLocal() const;
    // Cloud for a model that is not local or has no local specs; otherwise the host's memory
    // against the recommended figure (1.5 × the minimum when absent) and the minimum (8 GB
    // when absent), both inclusive. A NaN host exceeds.
    ZembAIRamFit ramFit(double hostRamGB) const;

    friend bool operator==(const ZembAIModelSpec& a, const ZembAIModelSpec& b) {
        return ZembAICatalogValue::same(a, b);
    }
};

// Allows the record as a key in unordered containers. A specialisation like this must be declared
// before the first use that would instantiate the hash, so it stands right after the types.
template <>
struct std::hash<ZembAIModelModalities> {
    std::size_t operator()(const ZembAIModelModalities& value) const { return ZembAICatalogValue::hashOf(value); }
};
template <>
struct std::hash<ZembAIModelCapabilities> {
    std::size_t operator()(const ZembAIModelCapabilities& value) const { return ZembAICatalogValue::hashOf(value); }
};
template <>
struct std::hash<ZembAIModelPricing> {
    std::size_t operator()(const ZembAIModelPricing& value) const { return ZembAICatalogValue::hashOf(value); }
};
template <>
struct std::hash<ZembAIModelPerformance> {
    std::size_t operator()(const ZembAIModelPerformance& value) const { return ZembAICatalogValue::hashOf(value); }
};
template <>
struct std::hash<ZembAILocalModelSpecs> {
    std::size_t operator()(const ZembAILocalModelSpecs& value) const { return ZembAICatalogValue::hashOf(value); }
};
// The helper receives the whole model rather than just its id, matching what `operator==` hands
// over.
template <>
struct std::hash<ZembAIModelSpec> {
    std::size_t operator()(const ZembAIModelSpec& value) const { return ZembAICatalogValue::hashOf(value); }
};
