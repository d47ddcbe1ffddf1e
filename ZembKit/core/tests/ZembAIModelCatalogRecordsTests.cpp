/*
 * Pins down how catalog, pricing and sync records decode, encode, compare, hash and answer
 * look-ups. The catalog tests start from fixture JSON, alter it and send it through decoded(),
 * which dumps it to text first so that the real parser runs. A refused document is compared by the
 * key path its error carries. Case folding is checked under a forced Turkish locale as well,
 * because the results must not change with the process locale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogDocument.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIModelSyncMeta.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "ZembKit/core/tests/support/ZembTestAICatalogFixtures.hpp"
#include "ZembKit/core/tests/support/ZembTestSystemLocale.hpp"

namespace {

using json = nlohmann::json;

// Two spellings of one word: U+00E9 is a single code point, while e followed by U+0301 is two. In
// UTF-8 they take 5 and 6 bytes, so a plain string comparison calls them different.
const std::string precomposed = "caf\u00E9";
const std::string decomposed = "cafe\u0301";

ZembAIModelCatalogDocument decoded(const json& document) {
    return ZembAIModelCatalogDocument::decode(document.dump());
}

// The key path of the decoding failure, or nothing when the document decodes.
std::optional<std::string> failingKey(const json& document) {
    // Only a decoding error becomes a key path; an exception of another type escapes and fails the
    // test that called this.
    try {
        decoded(document);
        return std::nullopt;
    } catch (const ZembAICatalogDecodingError& error) {
        return error.keyPath();
    }
}

// A figure that is not given leaves its key out instead of writing null, and withSpecs = false
// adds no localSpecs at all, so the RAM table can tell an empty specs object from none. The
// catalog is built with this one model, which is why front() returns it.
ZembAIModelSpec localModel(std::optional<double> minimum, std::optional<double> recommended, bool withSpecs = true,
                           const std::string& deployment = "local") {
    json model = zembTestAIModel("m", "ollama", deployment);
    if (withSpecs) {
        model["localSpecs"] = json::object();
        if (minimum)
            model["localSpecs"]["minRamGb"] = *minimum;
        if (recommended)
            model["localSpecs"]["recommendedRamGb"] = *recommended;
    }
    return decoded(zembTestAICatalog({model})).models.front();
}

}  // namespace

TEST(ZembUnicode, ComposesCanonicallyAndFoldsCaseWithoutTheLocale) {
    ZembTestSystemLocale turkish({{"LC_ALL", "tr_TR.UTF-8"}, {"LANG", "tr_TR.UTF-8"}});
    EXPECT_EQ(ZembUnicode::nfc(decomposed), precomposed);
    EXPECT_EQ(ZembUnicode::nfc("plain"), "plain");
    // Full folding turns ß into ss, so both sides become "strasse"; folding that maps one
    // character to one character could not make them equal.
    EXPECT_EQ(ZembUnicode::caseFolded("STRASSE"), ZembUnicode::caseFolded("stra\u00DFe"));
    EXPECT_EQ(ZembUnicode::caseFolded("I"), "i");
    EXPECT_EQ(ZembUnicode::caseFolded("\u0130"), "i\u0307");  // İ: full folding, not Turkish rules
}

TEST(ZembAIModelCatalogRecords, OneBadValueRefusesTheWholeCatalogAndNamesItsKey) {
    // An empty failingKey means that the altered catalog must still decode; otherwise it holds the
    // exact path, with array indexes counted from 0.
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::optional<std::string> failingKey;
    };
    // Missing, null and empty are separate cases: tags may be an empty list but not absent, and
    // releaseDate may be null while contextWindow may not. Types are not converted either, so 1 is
    // no boolean and "1" is no price.
    const std::vector<Case> cases = {
        {"valid as made", [](json&) {}, std::nullopt},
        {"tags missing", [](json& d) { d["models"][1].erase("tags"); }, "models[1].tags"},
        {"tags empty", [](json& d) { d["models"][1]["tags"] = json::array(); }, std::nullopt},
        {"releaseDate null", [](json& d) { d["models"][1]["releaseDate"] = nullptr; }, std::nullopt},
        {"contextWindow null", [](json& d) { d["models"][1]["contextWindow"] = nullptr; }, "models[1].contextWindow"},
        {"contextWindow 1.5", [](json& d) { d["models"][1]["contextWindow"] = 1.5; }, "models[1].contextWindow"},
        {"contextWindow 2^64", [](json& d) { d["models"][1]["contextWindow"] = 18446744073709551615ULL; },
         "models[1].contextWindow"},
        {"requiresApiKey 1", [](json& d) { d["providers"][0]["requiresApiKey"] = 1; }, "providers[0].requiresApiKey"},
        {"capability as a number", [](json& d) { d["models"][0]["capabilities"]["vision"] = 0; },
         "models[0].capabilities.vision"},
        {"price as text", [](json& d) { d["models"][1]["pricing"] = {{"currency", "USD"}, {"inputPer1M", "1"},
                                                                     {"freeTierAvailable", false}}; },
         "models[1].pricing.inputPer1M"},
        {"tag not text", [](json& d) { d["models"][1]["tags"] = {"a", 2}; }, "models[1].tags[1]"},
        {"models missing", [](json& d) { d.erase("models"); }, "models"},
        {"unknown keys at every level",
         [](json& d) {
             d["extra"] = 1;
             d["providers"][0]["extra"] = {1, 2};
             d["providers"][0]["description"]["extra"] = nullptr;
             d["models"][1]["extra"] = "x";
             d["models"][1]["capabilities"]["extra"] = true;
             // The nested braces build an object, {"extra": 1}, not an array. It holds none of the
             // known RAM figures and still decodes, so those are optional.
             d["models"][1]["localSpecs"] = {{"extra", 1}};
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Each row gets a fresh catalog, because change edits it in place and the damage of one
        // row would otherwise carry over to the next.
        json document = zembTestAICatalog({zembTestAIModel("first"), zembTestAIModel("second")});
        c.change(document);
        EXPECT_EQ(failingKey(document), c.failingKey) << c.name;
    }
    const auto document = decoded(zembTestAICatalog({zembTestAIModel("a")}));
    EXPECT_FALSE(document.models[0].releaseDate.has_value());
    EXPECT_THROW(ZembAIModelCatalogDocument::decode("{\"models\": "), ZembAICatalogDecodingError);
    // Unlike the cut-off text before it, this is well-formed JSON, 65 arrays deep. It must still
    // end in the decoding error rather than in some other exception type.
    EXPECT_THROW(ZembAIModelCatalogDocument::decode(std::string(65, '[') + std::string(65, ']')),
                 ZembAICatalogDecodingError);
}

TEST(ZembAIModelCatalogRecords, SyncRecordOriginsAreExactAndAbsentFieldsAreLeftOut) {
    const json record = {{"sourceUrl", "https://a.example/x.json"}, {"origin", "remote"}, {"etag", nullptr}};
    const ZembAIModelSyncMeta meta = ZembAIModelSyncMeta::decode(record.dump());
    EXPECT_EQ(meta.origin, ZembAICatalogOrigin::remote);
    EXPECT_FALSE(meta.etag.has_value());
    // The null etag was read as absent and is left out of both texts. The key order differs
    // between them: encoded() puts sourceUrl first, while fileText() sorts the keys, indents by
    // two spaces and ends without a newline.
    EXPECT_EQ(meta.encoded().dump(), R"({"sourceUrl":"https://a.example/x.json","origin":"remote"})");
    EXPECT_EQ(meta.fileText(), "{\n  \"origin\": \"remote\",\n  \"sourceUrl\": \"https://a.example/x.json\"\n}");
    // Origins are neither case-folded nor trimmed, and an unknown word is an error instead of
    // falling back to a default.
    for (const char* origin : {"Remote", "remote ", "cache"}) {
        json bad = record;
        bad["origin"] = origin;
        EXPECT_THROW(ZembAIModelSyncMeta::decode(bad.dump()), ZembAICatalogDecodingError) << origin;
    }
}

TEST(ZembAIModelCatalogRecords, PricingEncodesOnlyWhatItHolds) {
    ZembAIModelPricing pricing;
    pricing.currency = "USD";
    pricing.inputPer1M = 1.25;
    // The unset outputPer1M vanishes, but freeTierAvailable is written although nobody set it
    // here, since it is a plain flag that starts as false.
    EXPECT_EQ(ZembAICatalogValue::encodeValue(pricing).dump(),
              R"({"currency":"USD","inputPer1M":1.25,"freeTierAvailable":false})");
}

TEST(ZembAIModelCatalogRecords, EqualityAndHashFollowCanonicalTextAndNumericValue) {
    ZembAIModelPricing zero;
    zero.currency = "USD";
    zero.inputPer1M = 0.0;
    // 0.0 and -0.0 compare equal although their bits differ. The hash has to agree, or two equal
    // prices could land in different buckets of an unordered container.
    ZembAIModelPricing negativeZero = zero;
    negativeZero.inputPer1M = -0.0;
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(std::hash<ZembAIModelPricing>()(zero), std::hash<ZembAIModelPricing>()(negativeZero));
    // NaN is unequal to itself, and the record inherits that: a price holding one does not even
    // equal itself, so a hash container could not find it again by equality.
    ZembAIModelPricing notANumber = zero;
    notANumber.inputPer1M = std::nan("");
    EXPECT_NE(notANumber, notANumber);

    const ZembAIModelSpec model = decoded(zembTestAICatalog({zembTestAIModel("m")})).models.front();
    ZembAIModelSpec reordered = model;
    // List order is part of equality. The swap relies on the fixture model having at least two
    // tags that differ.
    std::swap(reordered.tags[0], reordered.tags[1]);
    EXPECT_NE(model, reordered);

    // Equality goes by canonical text, so the hash must as well; hashing the raw bytes would give
    // these two equal models different values. Accents still count, as the plain "cafe" shows
    // afterwards.
    ZembAIModelSpec composed = model, separate = model;
    composed.displayName = precomposed;
    separate.displayName = decomposed;
    EXPECT_EQ(composed, separate);
    EXPECT_EQ(std::hash<ZembAIModelSpec>()(composed), std::hash<ZembAIModelSpec>()(separate));
    separate.displayName = "cafe";
    EXPECT_NE(composed, separate);
}

TEST(ZembAIModelCatalogRecords, BilingualTextsPickTheLanguageThenTheOther) {
    struct Case {
        ZembLanguage language;
        std::string tr, en, expected;
    };
    // Turkish text comes first for tr alone, and German reads the English one before it. The other
    // text steps in only when the preferred one is empty, so a single space counts as text and is
    // returned untouched.
    const std::vector<Case> cases = {
        {ZembLanguage::tr, "", "English", "English"},
        {ZembLanguage::de, "Türkçe", "English", "English"},
        {ZembLanguage::de, "Türkçe", "", "Türkçe"},
        {ZembLanguage::tr, " ", "English", " "},
        {ZembLanguage::en, "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((ZembAILocalizedText{c.tr, c.en}.resolved(c.language)), c.expected) << c.tr << "|" << c.en;
        // Turns a text into a list of one entry, or of none when it is empty, so the list version
        // is held to the same rows and the same fallback.
        const auto listOf = [](const std::string& text) {
            return text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text};
        };
        EXPECT_EQ((ZembAILocalizedList{listOf(c.tr), listOf(c.en)}.resolved(c.language)), listOf(c.expected));
    }
}

TEST(ZembAIModelCatalogRecords, LocalFreeAndRamFit) {
    // Deployment ignores case but keeps spaces, so "LOCAL" is local and " local" is not.
    for (const auto& [deployment, local] : std::vector<std::pair<std::string, bool>>{
             {"local", true}, {"LOCAL", true}, {"Local", true}, {" local", false}, {"local ", false}, {"cloud", false}}) {
        ZembAIProviderSpec provider;
        provider.deployment = deployment;
        EXPECT_EQ(provider.isLocal(), local) << deployment;
    }

    struct Price {
        std::optional<double> input, output;
        bool freeTier, free;
    };
    // The prices alone decide, not the free tier flag: an output price of 2.0 with a free tier is
    // not free. A missing price does not stand in the way, -0.0 equals zero, and NaN equals
    // nothing, so it is not free.
    for (const Price& p : std::vector<Price>{{0.0, std::nullopt, false, true},
                                             {std::nullopt, 2.0, true, false},
                                             {std::nullopt, std::nullopt, false, true},
                                             {-0.0, 0.0, false, true},
                                             {std::nan(""), std::nullopt, false, false}}) {
        ZembAIModelPricing pricing;
        pricing.inputPer1M = p.input;
        pricing.outputPer1M = p.output;
        pricing.freeTierAvailable = p.freeTier;
        EXPECT_EQ(pricing.isFree(), p.free);
    }

    struct Fit {
        ZembAIModelSpec model;
        double host;
        ZembAIRamFit expected;
    };
    const auto noFigures = localModel(std::nullopt, std::nullopt);
    const auto sixteen = localModel(16.0, std::nullopt);
    // The rows agree with a minimum of 8 when none is given and a recommended figure of 1.5 times
    // the minimum: 8 leads to 12, and 16 to 24. Both bounds are inclusive. A stated recommendation
    // wins even below the minimum, so 12 is comfortable for 16 and 10. NaN passes no comparison
    // and ends as exceeds. A cloud deployment or absent specs give cloud.
    const std::vector<Fit> fits = {
        {noFigures, 12.0, ZembAIRamFit::comfortable},
        {noFigures, 11.99, ZembAIRamFit::tight},
        {noFigures, 8.0, ZembAIRamFit::tight},
        {noFigures, 7.99, ZembAIRamFit::exceeds},
        {noFigures, std::nan(""), ZembAIRamFit::exceeds},
        {sixteen, 24.0, ZembAIRamFit::comfortable},
        {sixteen, 23.9, ZembAIRamFit::tight},
        {localModel(16.0, 10.0), 12.0, ZembAIRamFit::comfortable},
        {localModel(std::nullopt, std::nullopt, true, "cloud"), 64.0, ZembAIRamFit::cloud},
        {localModel(std::nullopt, std::nullopt, false), 64.0, ZembAIRamFit::cloud},
    };
    for (const Fit& f : fits)
        EXPECT_EQ(rawValue(f.model.ramFit(f.host)), rawValue(f.expected)) << f.host;
    // The type_identity argument carries no data; it names the enum wanted, since C++ cannot
    // choose an overload by return type. Unlike deployments, these names must match in case.
    EXPECT_EQ(fromRaw(std::type_identity<ZembAIRamFit>(), "tight"), ZembAIRamFit::tight);
    EXPECT_EQ(fromRaw(std::type_identity<ZembAIRamFit>(), "Tight"), std::nullopt);
}

TEST(ZembAIModelCatalogRecords, LookUpsWalkDocumentOrderUnderUnicodeCaseRules) {
    json first = zembTestAIModel("first");
    json second = zembTestAIModel("second");
    second["aliases"] = {"llama", "third"};
    second["capabilities"]["vision"] = true;
    // The stored provider is upper case and the stored deployment lower case, while the filters
    // below use the opposite, so both sides of the comparison have to be folded.
    json third = zembTestAIModel("third", "OLLAMA", "local");
    // U+0130 folds to i followed by U+0307, which is how the look-up below finds this model. The
    // dotless U+0131 folds to itself and so finds nothing.
    third["apiModelId"] = "\u0130stanbul";
    third["capabilities"]["toolCalling"] = true;
    third["recommendedFor"] = {"Coding"};
    const auto document = decoded(zembTestAICatalog({first, second, third}));
    const auto idOf = [](const std::optional<ZembAIModelSpec>& model) { return model ? model->id : "none"; };

    // The same answers whatever the process locale says about "I" and "ı".
    for (const char* locale : {"C.UTF-8", "tr_TR.UTF-8"}) {
        ZembTestSystemLocale scope({{"LC_ALL", locale}, {"LANG", locale}});
        // model() trims the query, line break included, before folding it, and so reaches the
        // alias "llama". A query of nothing but spaces matches no model.
        EXPECT_EQ(idOf(document.model(" \nLLAMA ")), "second");
        EXPECT_EQ(idOf(document.model("   ")), "none");
        EXPECT_EQ(idOf(document.model("THIRD")), "second");  // an earlier alias beats a later id
        EXPECT_EQ(idOf(document.model("i\u0307stanbul")), "third");
        EXPECT_EQ(idOf(document.model("\u0131stanbul")), "none");

        // provider() folds case but does not trim, unlike model(). The arrow reads the result
        // unchecked, so the fixture has to contain this provider.
        EXPECT_EQ(document.provider("OpenAI")->id, "openai");
        EXPECT_FALSE(document.provider(" openai").has_value());
        EXPECT_EQ(document.provider("OLLAMA")->id, "ollama");

        const auto ids = [](const std::vector<ZembAIModelSpec>& models) {
            std::vector<std::string> out;
            for (const auto& model : models)
                out.push_back(model.id);
            return out;
        };
        using Ids = std::vector<std::string>;
        // The arguments are provider, deployment, recommended use, tool calling and vision. An
        // empty provider filters nothing, just like an absent one, and a false flag means that the
        // ability is not required, not that it must be missing.
        EXPECT_EQ(ids(document.modelsMatching(std::string(), std::nullopt, std::nullopt, false, false)),
                  (Ids{"first", "second", "third"}));
        EXPECT_EQ(ids(document.modelsMatching("ollama", std::nullopt, std::nullopt, false, false)), Ids{"third"});
        EXPECT_EQ(ids(document.modelsMatching(std::nullopt, "LOCAL", std::nullopt, false, false)), Ids{"third"});
        // The recommended use is compared exactly, unlike provider and deployment, so "coding"
        // does not find "Coding".
        EXPECT_EQ(ids(document.modelsMatching(std::nullopt, std::nullopt, "coding", false, false)), Ids{});
        EXPECT_EQ(ids(document.modelsMatching(std::nullopt, std::nullopt, "Coding", false, false)), Ids{"third"});
        EXPECT_EQ(ids(document.modelsMatching(std::nullopt, std::nullopt, std::nullopt, false, true)), Ids{"second"});
        // Filters add up: the second model has vision and the third has tool calling, but none has
        // both, so the list is empty.
        EXPECT_EQ(ids(document.modelsMatching(std::nullopt, std::nullopt, std::nullopt, true, true)), Ids{});
    }
}
