/*
 * Reads and writes the catalog document through the field-driven templates of ZembAICatalogValue
 * and answers look-ups over its providers and models. Both ways of reading end in decodeRecord,
 * which spends the JSON it is given. Provider and deployment names are compared with case folded
 * on both sides, while a model look-up prepares one needle and lowers each candidate against it.
 * Plain ASCII pairs are compared in a byte loop without copies; other texts go through
 * ZembUnicode.
 */
#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogDocument.hpp"

#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// Texts compared ignoring letter case: case-folded, then canonically composed.
std::string folded(std::string_view text) {
    if (ZembUnicode::isASCII(text))
        return ZembUnicode::lowercased(text);
    // Composing first gives equivalent spellings one form to fold; folding can leave a sequence
    // that is not composed, hence the second pass.
    return ZembUnicode::nfc(ZembUnicode::caseFolded(ZembUnicode::nfc(text)));
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // The quick path needs both sides to be ASCII. A non-ASCII letter can fold to an ASCII one, as
    // the long s (U+017F) does to "s", so byte lengths say nothing about a mixed pair.
    if (ZembUnicode::isASCII(a) && ZembUnicode::isASCII(b)) {
        if (a.size() != b.size())
            return false;
        for (std::size_t index = 0; index < a.size(); ++index) {
            char x = a[index], y = b[index];
            if (x >= 'A' && x <= 'Z')
                x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z')
                y = static_cast<char>(y - 'A' + 'a');
            if (x != y)
                return false;
        }
        return true;
    }
    return folded(a) == folded(b);
}

// Whether `text` lower-cased equals the needle, which is already lower-cased and composed.
// ASCII texts compare byte by byte without building a copy: the look-up stays a plain scan.
bool lowersTo(std::string_view text, std::string_view needle, bool needleIsASCII) {
    if (ZembUnicode::isASCII(text)) {
        // Lower-casing ASCII yields ASCII of the same length, so a non-ASCII needle or another
        // length cannot match.
        if (!needleIsASCII || text.size() != needle.size())
            return false;
        for (std::size_t index = 0; index < text.size(); ++index) {
            char c = text[index];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != needle[index])
                return false;
        }
        return true;
    }
    // An ASCII needle is no reason to stop here: the Kelvin sign (U+212A) lower-cases to a plain
    // "k".
    return ZembUnicode::nfc(ZembUnicode::lowercased(text)) == needle;
}

bool hasText(const std::optional<std::string>& filter) {
    return filter && !filter->empty();
}

}  // namespace

ZembAIModelCatalogDocument ZembAIModelCatalogDocument::decode(std::string_view text) {
    std::optional<nlohmann::json> json = ZembJSON::parse(text, 64);
    if (!json)
        throw ZembAICatalogDecodingError("", "The data is not JSON or nests too deeply.");
    return ZembAICatalogValue::decodeRecord<ZembAIModelCatalogDocument>(*json);
}

ZembAIModelCatalogDocument ZembAIModelCatalogDocument::fromJSON(const nlohmann::json& json) {
    // decodeRecord moves the texts out of its argument, so the caller's constant JSON is copied
    // first; decode needs no copy because it owns what it parsed.
    nlohmann::json spent = json;
    return ZembAICatalogValue::decodeRecord<ZembAIModelCatalogDocument>(spent);
}

nlohmann::ordered_json ZembAIModelCatalogDocument::encoded() const {
    return ZembAICatalogValue::encodeValue(*this);
}

std::optional<ZembAIProviderSpec> ZembAIModelCatalogDocument::provider(std::string_view id) const {
    for (const ZembAIProviderSpec& candidate : providers) {
        if (sameIgnoringCase(candidate.id, id))
            return candidate;
    }
    return std::nullopt;
}

// The pointer leads into `models` and holds only while that vector is unchanged, so model() hands
// out a copy.
const ZembAIModelSpec* ZembAIModelCatalogDocument::findModel(std::string_view idOrAlias) const {
    // The needle must get the same lowering and composing that lowersTo applies to the candidates:
    // " GPT-X " becomes "gpt-x" once, before the scan.
    const std::string needle = ZembUnicode::nfc(ZembUnicode::lowercased(ZembUnicode::trimmingWhitespaceAndNewlines(idOrAlias)));
    // An empty needle would otherwise match the first model with an empty API model id or alias.
    if (needle.empty())
        return nullptr;
    const bool ascii = ZembUnicode::isASCII(needle);
    for (const ZembAIModelSpec& candidate : models) {
        // Document order decides between models: an earlier model with the needle as an alias wins
        // over a later one with it as its id.
        if (lowersTo(candidate.id, needle, ascii) || lowersTo(candidate.apiModelId, needle, ascii))
            return &candidate;
        for (const std::string& alias : candidate.aliases) {
            if (lowersTo(alias, needle, ascii))
                return &candidate;
        }
    }
    return nullptr;
}

std::optional<ZembAIModelSpec> ZembAIModelCatalogDocument::model(std::string_view idOrAlias) const {
    if (const ZembAIModelSpec* found = findModel(idOrAlias))
        return *found;
    return std::nullopt;
}

std::vector<ZembAIModelSpec> ZembAIModelCatalogDocument::modelsMatching(const std::optional<std::string>& providerId,
                                                                const std::optional<std::string>& deployment,
                                                                const std::optional<std::string>& recommendedFor,
                                                                bool requiringToolCalling, bool requiringVision) const {
    std::vector<ZembAIModelSpec> result;
    for (const ZembAIModelSpec& candidate : models) {
        if (hasText(providerId) && !sameIgnoringCase(candidate.providerId, *providerId))
            continue;
        if (hasText(deployment) && !sameIgnoringCase(candidate.deployment, *deployment))
            continue;
        if (hasText(recommendedFor)) {
            bool listed = false;
            // One equal entry is enough. sameText treats a composed and a decomposed "é" as equal,
            // but keeps "Chat" and "chat" apart.
            for (const std::string& useCase : candidate.recommendedFor)
                listed = listed || ZembAICatalogValue::sameText(useCase, *recommendedFor);
            if (!listed)
                continue;
        }
        if (requiringToolCalling && !candidate.capabilities.toolCalling)
            continue;
        if (requiringVision && !candidate.capabilities.vision)
            continue;
        result.push_back(candidate);
    }
    return result;
}
