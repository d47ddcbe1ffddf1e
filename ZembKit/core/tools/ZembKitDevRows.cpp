/*
 * Builds the unified list of AI model rows from a catalog file and an optional list of discovered
 * models, then prints either the whole list or the configuration that choosing one row gives. Both
 * commands load their inputs through the same helpers, and the catalog has to come first because
 * discovered entries look up their matches in it. Unusable files and values travel as Failure up
 * to runRowsCommand, which prints them as JSON. Wrong calls travel as ZembKitDevUsageError and end
 * earlier, inside zembKitDevRunGroup.
 */
#include "ZembKit/core/tools/ZembKitDevRows.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "ZembKit/core/AI/Catalog/ZembAIModelSelection.hpp"
#include "ZembKit/core/AI/Catalog/ZembUnifiedCatalogBuilder.hpp"
#include "ZembKit/core/tools/ZembKitDevGroup.hpp"

namespace {

constexpr const char* usageText =
    "usage: zembkit-dev rows --catalog FILE [--discovered FILE] [--ram-gb N] [--language L]\n"
    "       zembkit-dev select --row ID --config JSON [--catalog FILE] [--discovered FILE]\n"
    "  FILE of --discovered: a JSON array of {id, providerId, apiModelId, displayName, sizeBytes?,\n"
    "  catalogMatch?} where catalogMatch is a catalog model id. ID is a row id or a model as typed.\n";

// A file or value that cannot be used: printed as {"error": …}, exit 1.
struct Failure {
    std::string message;
};

// Binary mode keeps the bytes as they are on disk. An empty file gives an empty string here, and
// the parser that receives it decides what that means.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure{"cannot read " + path};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw Failure{"cannot read " + path};
    return text.str();
}

// Without a path the result is a default-constructed document, which select relies on because its
// --catalog is optional. A Failure from fileText passes through this handler unchanged, since only
// decoding errors get the path put in front.
ZembAIModelCatalogDocument catalogFrom(const std::optional<std::string>& path) {
    if (!path)
        return {};
    try {
        return ZembAIModelCatalogDocument::decode(fileText(*path));
    } catch (const ZembAICatalogDecodingError& error) {
        throw Failure{*path + ": " + error.what()};
    }
}

// All or nothing: the first bad entry throws and names its place, for example
// "found.json[2].apiModelId: a text is required". The models keep the order of the file.
std::vector<ZembAIDiscoveredLocalModel> discoveredFrom(const std::optional<std::string>& path,
                                                       const ZembAIModelCatalogDocument& document) {
    std::vector<ZembAIDiscoveredLocalModel> models;
    if (!path)
        return models;
    std::string why;
    const std::optional<nlohmann::json> parsed = zembKitDevParseJSON(fileText(*path), why);
    if (!parsed)
        throw Failure{*path + ": " + why};
    const nlohmann::json& list = *parsed;
    if (!list.is_array())
        throw Failure{*path + ": not a JSON array"};
    for (std::size_t index = 0; index < list.size(); ++index) {
        const nlohmann::json& entry = list[index];
        const std::string where = *path + "[" + std::to_string(index) + "]";
        // The const operator[] needs a key that exists, so the contains check has to stay before
        // it.
        const auto text = [&](const char* key) {
            if (!entry.is_object() || !entry.contains(key) || !entry[key].is_string())
                throw Failure{where + "." + key + ": a text is required"};
            return entry[key].get<std::string>();
        };
        // Braces evaluate from left to right, so an entry that lacks several texts is reported for
        // the first of them. Once this line has passed, the entry is known to be an object.
        ZembAIDiscoveredLocalModel model{text("id"), text("providerId"), text("apiModelId"), text("displayName"),
                                         std::nullopt, std::nullopt};
        if (entry.contains("sizeBytes") && !entry["sizeBytes"].is_null()) {
            // A number written as 4000 passes, while 4000.0 or 4e3 is parsed as floating point and
            // refused.
            if (!entry["sizeBytes"].is_number_integer())
                throw Failure{where + ".sizeBytes: an integer is required"};
            model.sizeBytes = entry["sizeBytes"].get<std::int64_t>();
        }
        if (entry.contains("catalogMatch") && !entry["catalogMatch"].is_null()) {
            const std::string id = text("catalogMatch");
            // A match the document does not hold still counts as matched, as after a
            // catalog update that dropped the model.
            ZembAIModelSpec match;
            match.id = id;
            // If the catalog repeats an id, the first spec wins.
            for (const ZembAIModelSpec& spec : document.models) {
                if (spec.id == id) {
                    match = spec;
                    break;
                }
            }
            model.catalogMatch = std::move(match);
        }
        models.push_back(std::move(model));
    }
    return models;
}

int printRows(const std::vector<std::string>& arguments) {
    const ZembKitDevArguments values = zembKitDevParse(arguments, {"catalog", "discovered", "ram-gb", "language"});
    values.expect(0);
    if (!values.value("catalog"))
        throw ZembKitDevUsageError{"rows needs --catalog FILE"};
    // The options are checked before a file is opened, so a wrong call gives the usage text even
    // when the files are unreadable too.
    ZembLanguage language = ZembLanguage::current();
    if (const auto raw = values.value("language")) {
        const auto parsed = ZembLanguage::fromRaw(*raw);
        if (!parsed)
            throw ZembKitDevUsageError{"unknown language " + *raw};
        language = *parsed;
    }
    const std::optional<double> ramGB = values.number<double>("ram-gb");
    // from_chars also reads "inf" and "nan" as numbers, so they have to be refused here. Zero is
    // accepted.
    if (ramGB && (!std::isfinite(*ramGB) || *ramGB < 0))
        throw ZembKitDevUsageError{"--ram-gb takes a number of gigabytes"};
    const ZembAIModelCatalogDocument document = catalogFrom(values.value("catalog"));
    const auto discovered = discoveredFrom(values.value("discovered"), document);
    const auto built = ramGB ? ZembUnifiedCatalogBuilder::buildRows(document, discovered, language, *ramGB)
                             : ZembUnifiedCatalogBuilder::buildRows(document, discovered, language);
    // The ordered type keeps the fields in the order the row's conversion writes them.
    // zembKitDevPrint takes plain json, which sorts its keys, so the array is written straight to
    // standard output; no rows give "[]".
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ZembUnifiedModelRowItem& row : built)
        list.push_back(row);
    std::cout << list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
    return 0;
}

int printSelection(const std::vector<std::string>& arguments) {
    const ZembKitDevArguments values = zembKitDevParse(arguments, {"row", "config", "catalog", "discovered"});
    values.expect(0);
    const auto rowId = values.value("row");
    const auto configText = values.value("config");
    if (!rowId || !configText)
        throw ZembKitDevUsageError{"select needs --row ID and --config JSON"};
    ZembAIConfig current;
    try {
        // Both malformed JSON and a value of the wrong shape throw from this line. Since the text
        // came from the command line, either one counts as a usage error and not as a Failure.
        current = nlohmann::json::parse(*configText).get<ZembAIConfig>();
    } catch (const nlohmann::json::exception& error) {
        throw ZembKitDevUsageError{std::string("--config: ") + error.what()};
    }
    const ZembAIModelCatalogDocument document = catalogFrom(values.value("catalog"));
    const auto discovered = discoveredFrom(values.value("discovered"), document);
    const auto built = ZembUnifiedCatalogBuilder::buildRows(document, discovered, ZembLanguage::current());
    // An exact row id is tried first; only if none matches does selectedRow interpret the text as
    // a model typed by hand.
    std::optional<ZembUnifiedModelRowItem> chosen;
    for (const ZembUnifiedModelRowItem& row : built) {
        if (row.id == *rowId) {
            chosen = row;
            break;
        }
    }
    if (!chosen)
        chosen = ZembAIModelSelection::selectedRow(built, *rowId);
    if (!chosen)
        throw Failure{"no row for " + *rowId};
    zembKitDevPrint(ZembAIModelSelection::configuration(*chosen, current, document));
    return 0;
}

}  // namespace

int runRowsCommand(const std::vector<std::string>& arguments) {
    try {
        // The group word is still in the arguments, so the same dispatcher picks between the two
        // commands. It catches usage errors only, which is why Failure needs the handler below.
        return zembKitDevRunGroup(arguments, usageText, {{"rows", printRows}, {"select", printSelection}});
    } catch (const Failure& failure) {
        zembKitDevPrint({{"error", failure.message}});
        return 1;
    }
}
