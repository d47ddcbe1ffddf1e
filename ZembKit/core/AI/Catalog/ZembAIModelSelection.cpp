/*
 * Turns a chosen model row into a provider, endpoint and model name, and matches a stored model
 * name back to its rows. The first job is a chain of early returns, so the order of the tests
 * decides the result: managed rows, then local ones, then the gateway if it is the current
 * provider, then an OpenAI-format endpoint. The second job rests on one name comparison, which the
 * row search and the label both use, so they agree on what counts as selected.
 */
#include "ZembKit/core/AI/Catalog/ZembAIModelSelection.hpp"

#include "ZembKit/core/Net/ZembServiceURL.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

constexpr std::string_view localOpenAIEndpoint = "http://127.0.0.1:1234/v1/chat/completions";

// A catalog provider's base followed by its chat path, when that endpoint may carry a key:
// https, or http to this computer.
std::optional<std::string> catalogEndpoint(const ZembAIProviderSpec& provider) {
    // Nothing is put between the two parts, so the chat path must bring its own leading slash: a
    // base ending in "/v1/" and the path "/chat" end in "/v1/chat".
    std::string endpoint = ZembServiceURL::trimmedOfSlashes(provider.defaultBaseUrl) + provider.chatPath;
    if (!ZembServiceURL::isSafeBase(endpoint))
        return std::nullopt;
    return endpoint;
}

}  // namespace

ZembAIConfig ZembAIModelSelection::configuration(const ZembUnifiedModelRowItem& row, const ZembAIConfig& current,
                                                 const ZembAIModelCatalogDocument& document) {
    const ZembAIProvider gateway = ZembAIProvider::zembrakorCredits;
    if (row.isZembrakorManaged)
        return {gateway, gateway.defaultEndpoint(), row.apiModelId};
    if (row.isLocal) {
        if (ZembUnicode::caseFolded(row.providerId) == "ollama") {
            const ZembAIProvider ollama = ZembAIProvider::ollamaLocal;
            return {ollama, ollama.defaultEndpoint(), row.ollamaTag.value_or(row.apiModelId)};
        }
        std::optional<std::string> endpoint;
        // A provider absent from the catalog and one whose endpoint is refused end alike, with the
        // fixed local endpoint.
        if (const auto provider = document.provider(row.providerId))
            endpoint = catalogEndpoint(*provider);
        return {ZembAIProvider::openAI, endpoint.value_or(std::string(localOpenAIEndpoint)), row.apiModelId};
    }
    // Only this branch sends the row's id as the model; the managed branch sends the API id.
    if (current.provider == ZembAIProvider::zembrakorCredits)
        return {gateway, gateway.defaultEndpoint(), row.id};
    std::optional<std::string> endpoint;
    if (const auto provider = document.provider(row.providerId); provider && provider->apiFormat == "openai-compatible")
        endpoint = catalogEndpoint(*provider);
    return {ZembAIProvider::openAI, endpoint.value_or(std::string(ZembAIProvider::openAIEndpoint)), row.apiModelId};
}

bool ZembAIModelSelection::isRowSelected(const ZembUnifiedModelRowItem& row, const ZembAIConfig& config) {
    return isRowSelected(row, std::string_view(config.model));
}

bool ZembAIModelSelection::isRowSelected(const ZembUnifiedModelRowItem& row, std::string_view configuredModel) {
    const std::string key = ZembUnicode::lowercased(ZembUnicode::trimmingWhitespaceAndNewlines(configuredModel));
    // A model of blanks names nothing, not a catalog row whose API id happens to be empty.
    if (key.empty())
        return false;
    // Only the configured name is trimmed, so " GPT-5 " names a row with id "gpt-5". The tag's
    // presence is tested before it is read.
    return key == ZembUnicode::lowercased(row.apiModelId) || key == ZembUnicode::lowercased(row.id) ||
           (row.ollamaTag && key == ZembUnicode::lowercased(*row.ollamaTag));
}

std::optional<ZembUnifiedModelRowItem> ZembAIModelSelection::selectedRow(
    const std::vector<ZembUnifiedModelRowItem>& rows, std::string_view configuredModel) {
    for (const ZembUnifiedModelRowItem& row : rows) {
        if (isRowSelected(row, configuredModel))
            return row;
    }
    return std::nullopt;
}

std::string ZembAIModelSelection::activeLabel(const std::vector<ZembUnifiedModelRowItem>& rows,
                                              const ZembAIConfig& config) {
    if (const auto row = selectedRow(rows, config.model))
        return row->displayName;
    return config.model.empty() ? std::string("Zembrakor Auto") : config.model;
}
