/*
 * Exposes the model catalog on the command line and prints its results as JSON lines. "validate"
 * decodes a file without a registry; the other commands build a ZembAIModelRegistry for the chosen
 * cache folder and read, sync or discover through it. "store-refresh" goes one layer higher: it
 * wraps the registry in a ZembAIModelCatalogStore and runs the main run loop until the refresh
 * reports its end.
 */
#include "ZembKit/core/tools/ZembKitDevCatalog.hpp"

#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogStore.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIModelRegistry.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/tools/ZembKitDevGroup.hpp"

namespace {

constexpr const char* usageText =
    "usage: zembkit-dev catalog validate FILE [--cache DIR]\n"
    "       zembkit-dev catalog current | sync [--force] [--cache DIR]\n"
    "       zembkit-dev catalog discover [--ollama URL] [--lmstudio URL] [--cache DIR]\n"
    "       zembkit-dev catalog store-refresh [--force] [--no-discover] [--ollama URL] [--lmstudio URL] [--cache DIR]\n";

nlohmann::json jsonOf(const ZembAIModelSyncMeta& meta) {
    // A strict dump throws on invalid UTF-8. The replace handler puts U+FFFD in its place, and
    // parsing the text back gives a value that can be printed without that error.
    return nlohmann::json::parse(meta.encoded().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Shortens a document to one printable line: providers become a count, and models are reduced to
// their ids in document order.
nlohmann::json summaryOf(const ZembAIModelCatalogDocument& document) {
    nlohmann::json ids = nlohmann::json::array();
    for (const ZembAIModelSpec& model : document.models)
        ids.push_back(model.id);
    return {{"catalogVersion", document.catalogVersion},
            {"ttlSeconds", document.ttlSeconds},
            {"source", document.source},
            {"providers", document.providers.size()},
            {"models", ids}};
}

nlohmann::json jsonOf(const ZembAIDiscoveredLocalModel& model) {
    nlohmann::json line = {{"id", model.id},
                           {"providerId", model.providerId},
                           {"apiModelId", model.apiModelId},
                           {"displayName", model.displayName}};
    // Optional facts are left out instead of printed as null, so readers must test for the key. A
    // catalog match is given by its id alone.
    if (model.sizeBytes)
        line["sizeBytes"] = *model.sizeBytes;
    if (model.catalogMatch)
        line["catalogMatch"] = model.catalogMatch->id;
    return line;
}

// Without --cache the registry receives an empty optional and picks the folder itself.
ZembAIModelRegistry registryFor(const ZembKitDevArguments& arguments) {
    std::optional<std::filesystem::path> cache;
    if (auto folder = arguments.value("cache"))
        cache = *folder;
    return ZembAIModelRegistry(cache);
}

// Tells two failures apart, both with exit code 1: a file that cannot be read gives only "error",
// while one that was read but does not decode gives "valid": false with the key path of the
// problem.
int validate(const ZembKitDevArguments& arguments) {
    if (arguments.positional.size() != 1)
        throw ZembKitDevUsageError{"validate takes one FILE"};
    // The read is bounded by the registry's own size limit for catalogs.
    const auto text = ZembAtomicFile::readPlainFile(arguments.positional[0], ZembAIModelRegistry::maxCatalogBytes);
    if (!text) {
        zembKitDevPrint({{"error", "cannot read " + arguments.positional[0]}});
        return 1;
    }
    try {
        const ZembAIModelCatalogDocument document = ZembAIModelCatalogDocument::decode(*text);
        zembKitDevPrint({{"valid", true}, {"document", summaryOf(document)}});
        return 0;
    } catch (const ZembAICatalogDecodingError& error) {
        zembKitDevPrint({{"valid", false}, {"key", error.keyPath()}, {"error", error.what()}});
        return 1;
    }
}

// Makes an asynchronous refresh look synchronous: it starts the refresh, runs the main loop until
// the completion function stops it, and only then reads the outcome.
int storeRefresh(const ZembKitDevArguments& arguments, ZembAIModelRegistry& registry) {
    auto store = ZembAIModelCatalogStore::make(
        registry, arguments.value("ollama").value_or(std::string(ZembAIModelCatalogStore::defaultOllamaBaseURL)),
        arguments.value("lmstudio").value_or(std::string(ZembAIModelCatalogStore::defaultLMStudioBaseURL)));
    // Registered before refresh() so that changes made during the refresh are printed, one line
    // for each reported field.
    store->observeChanges([](std::string_view field, const nlohmann::json& upcoming) {
        zembKitDevPrint({{"field", field}, {"value", upcoming}});
    });
    // The second argument is the negated --no-discover, so local discovery is on by default. The
    // completion function is the only thing here that stops the loop; without it run() would keep
    // the program from ending.
    store->refresh(arguments.has("force"), !arguments.has("no-discover"),
                   [] { ZembRunLoop::main().stop(); });
    ZembRunLoop::main().run();
    // Field lines may already have been printed when this is found, so the exit code, not the
    // presence of output, tells whether the refresh worked.
    if (const auto& failure = store->lastFailure()) {
        zembKitDevPrint({{"error", *failure}});
        return 1;
    }
    return 0;
}

}  // namespace

// Maps each command word to a handler that parses its own options, so --force is known to "sync"
// and "store-refresh" but not to "current". Each handler keeps its registry as a local that lives
// until the command is done.
int runCatalogCommand(const std::vector<std::string>& arguments) {
    return zembKitDevRunGroup(arguments, usageText, {
        {"validate", [](const auto& rest) { return validate(zembKitDevParse(rest, {"cache"})); }},
        {"current", [](const auto& rest) {
             const ZembKitDevArguments parsed = zembKitDevParse(rest, {"cache"});
             ZembAIModelRegistry registry = registryFor(parsed);
             const auto current = registry.loadCurrent();
             nlohmann::json line = {{"document", summaryOf(current.document)}, {"meta", jsonOf(current.meta)}};
             // A notice is extra information beside the document and leaves the exit code at 0.
             if (current.notice)
                 line["notice"] = *current.notice;
             zembKitDevPrint(line);
             return 0;
         }},
        {"sync", [](const auto& rest) {
             const ZembKitDevArguments parsed = zembKitDevParse(rest, {"cache"}, {"force"});
             ZembAIModelRegistry registry = registryFor(parsed);
             const auto result = registry.syncIfNeeded(parsed.has("force"));
             // The document and meta are printed after a failed sync too, with "error" added, so a
             // caller sees which catalog the result holds. Only failure changes the exit code; a
             // notice does not.
             nlohmann::json line = {{"updated", result.updated}, {"document", summaryOf(result.document)}, {"meta", jsonOf(result.meta)}};
             if (result.failure)
                 line["error"] = *result.failure;
             if (result.notice)
                 line["notice"] = *result.notice;
             zembKitDevPrint(line);
             return result.failure ? 1 : 0;
         }},
        {"discover", [](const auto& rest) {
             const ZembKitDevArguments parsed = zembKitDevParse(rest, {"cache", "ollama", "lmstudio"});
             ZembAIModelRegistry registry = registryFor(parsed);
             // The defaults are the store's constants, so "discover" and "store-refresh" look at
             // the same addresses when no URL is given. When no models are found, nothing is
             // printed and the exit code is still 0.
             const auto models = registry.discoverLocalModels(
                 parsed.value("ollama").value_or(std::string(ZembAIModelCatalogStore::defaultOllamaBaseURL)),
                 parsed.value("lmstudio").value_or(std::string(ZembAIModelCatalogStore::defaultLMStudioBaseURL)));
             for (const auto& model : models)
                 zembKitDevPrint(jsonOf(model));
             return 0;
         }},
        {"store-refresh", [](const auto& rest) {
             const ZembKitDevArguments parsed = zembKitDevParse(rest, {"cache", "ollama", "lmstudio"}, {"force", "no-discover"});
             ZembAIModelRegistry registry = registryFor(parsed);
             return storeRefresh(parsed, registry);
         }},
    });
}
