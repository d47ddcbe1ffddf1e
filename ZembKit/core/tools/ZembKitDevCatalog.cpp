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

namespace {

constexpr const char* usageText =
    "usage: zembkit-dev catalog validate FILE [--cache DIR]\n"
    "       zembkit-dev catalog current | sync [--force] [--cache DIR]\n"
    "       zembkit-dev catalog discover [--ollama URL] [--lmstudio URL] [--cache DIR]\n"
    "       zembkit-dev catalog store-refresh [--force] [--no-discover] [--ollama URL] [--lmstudio URL] [--cache DIR]\n";

struct Usage {
    std::string message;
};

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    std::optional<std::string> value(const std::string& name) const {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

Arguments parse(const std::vector<std::string>& arguments, const std::set<std::string>& valueOptions,
                const std::set<std::string>& flagOptions) {
    Arguments parsed;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (!argument.starts_with("--")) {
            parsed.positional.push_back(argument);
            continue;
        }
        const std::string name = argument.substr(2);
        if (flagOptions.contains(name)) {
            parsed.flags.insert(name);
        } else if (valueOptions.contains(name)) {
            if (index + 1 >= arguments.size())
                throw Usage{"missing value for " + argument};
            parsed.values[name] = arguments[++index];
        } else {
            throw Usage{"unknown option " + argument};
        }
    }
    return parsed;
}

void print(const nlohmann::json& line) {
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
}

nlohmann::json jsonOf(const ZembAIModelSyncMeta& meta) {
    return nlohmann::json::parse(meta.encoded().dump());
}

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
    if (model.sizeBytes)
        line["sizeBytes"] = *model.sizeBytes;
    if (model.catalogMatch)
        line["catalogMatch"] = model.catalogMatch->id;
    return line;
}

ZembAIModelRegistry registryFor(const Arguments& arguments) {
    std::optional<std::filesystem::path> cache;
    if (auto folder = arguments.value("cache"))
        cache = *folder;
    return ZembAIModelRegistry(cache);
}

int validate(const Arguments& arguments) {
    if (arguments.positional.size() != 1)
        throw Usage{"validate takes one FILE"};
    const auto text = ZembAtomicFile::readPlainFile(arguments.positional[0], ZembAIModelRegistry::maxCatalogBytes);
    if (!text) {
        print({{"error", "cannot read " + arguments.positional[0]}});
        return 1;
    }
    try {
        const ZembAIModelCatalogDocument document = ZembAIModelCatalogDocument::decode(*text);
        print({{"valid", true}, {"document", summaryOf(document)}});
        return 0;
    } catch (const ZembAICatalogDecodingError& error) {
        print({{"valid", false}, {"key", error.keyPath()}, {"error", error.what()}});
        return 1;
    }
}

int storeRefresh(const Arguments& arguments, ZembAIModelRegistry& registry) {
    auto store = ZembAIModelCatalogStore::make(
        registry, arguments.value("ollama").value_or(std::string(ZembAIModelCatalogStore::defaultOllamaBaseURL)),
        arguments.value("lmstudio").value_or(std::string(ZembAIModelCatalogStore::defaultLMStudioBaseURL)));
    store->observeChanges([](std::string_view field, const nlohmann::json& upcoming) {
        print({{"field", field}, {"value", upcoming}});
    });
    store->refresh(arguments.flags.contains("force"), !arguments.flags.contains("no-discover"),
                   [] { ZembRunLoop::main().stop(); });
    ZembRunLoop::main().run();
    return 0;
}

}  // namespace

int runCatalogCommand(const std::vector<std::string>& arguments) {
    try {
        if (arguments.empty())
            throw Usage{"missing catalog command"};
        const std::string& command = arguments.front();
        const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
        if (command == "validate")
            return validate(parse(rest, {"cache"}, {}));
        if (command == "current") {
            const Arguments parsed = parse(rest, {"cache"}, {});
            ZembAIModelRegistry registry = registryFor(parsed);
            const auto current = registry.loadCurrent();
            print({{"document", summaryOf(current.document)}, {"meta", jsonOf(current.meta)}});
            return 0;
        }
        if (command == "sync") {
            const Arguments parsed = parse(rest, {"cache"}, {"force"});
            ZembAIModelRegistry registry = registryFor(parsed);
            const auto result = registry.syncIfNeeded(parsed.flags.contains("force"));
            print({{"updated", result.updated}, {"document", summaryOf(result.document)}, {"meta", jsonOf(result.meta)}});
            return 0;
        }
        if (command == "discover") {
            const Arguments parsed = parse(rest, {"cache", "ollama", "lmstudio"}, {});
            ZembAIModelRegistry registry = registryFor(parsed);
            const auto models = registry.discoverLocalModels(
                parsed.value("ollama").value_or(std::string(ZembAIModelCatalogStore::defaultOllamaBaseURL)),
                parsed.value("lmstudio").value_or(std::string(ZembAIModelCatalogStore::defaultLMStudioBaseURL)));
            for (const auto& model : models)
                print(jsonOf(model));
            return 0;
        }
        if (command == "store-refresh") {
            const Arguments parsed = parse(rest, {"cache", "ollama", "lmstudio"}, {"force", "no-discover"});
            ZembAIModelRegistry registry = registryFor(parsed);
            return storeRefresh(parsed, registry);
        }
        throw Usage{"unknown catalog command " + command};
    } catch (const Usage& usage) {
        std::cerr << "zembkit-dev: " << usage.message << "\n" << usageText;
        return 2;
    }
}
