/*
 * Checks how ZembUnifiedCatalogBuilder merges three sources into one sorted list of model rows:
 * built-in gateway models, the model catalog and models found on the local machine. Helpers build
 * catalog entries as JSON and decode them into a document, and the fixture adds a made-up host
 * memory size before calling buildRows. The expected positions rest on priority bands: 0 to 2 for
 * the gateway rows, from 10 for unmatched local models, and 20, 100 or 200 plus the entry's
 * sortOrder for installed, cloud and not installed local entries. The last two tests cover
 * filtering of finished rows and the filter categories themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIModelFilterCategory.hpp"
#include "ZembKit/core/AI/Catalog/ZembUnifiedCatalogBuilder.hpp"
#include "ZembKit/core/tests/support/ZembTestAICatalogFixtures.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

json model(const std::string& id, const std::string& providerId = "openai", const std::string& deployment = "cloud",
           std::int64_t sortOrder = 0) {
    json spec = zembTestAIModel(id, providerId, deployment);
    spec["sortOrder"] = sortOrder;
    return spec;
}

json withPrices(json spec, double input, double output) {
    spec["pricing"] = {{"currency", "USD"}, {"inputPer1M", input}, {"outputPer1M", output}, {"freeTierAvailable", false}};
    return spec;
}

// Sets these three flags and leaves whatever else the fixture put under capabilities.
json withCapabilities(json spec, bool vision, bool reasoning, bool tools) {
    spec["capabilities"]["vision"] = vision;
    spec["capabilities"]["reasoning"] = reasoning;
    spec["capabilities"]["toolCalling"] = tools;
    return spec;
}

json withLocalSpecs(json spec, json localSpecs) {
    spec["localSpecs"] = std::move(localSpecs);
    return spec;
}

// Goes through JSON text and decode, so the builder gets a document made the same way as one read
// from text.
ZembAIModelCatalogDocument catalog(const std::vector<json>& models) {
    return ZembAIModelCatalogDocument::decode(zembTestAICatalog(models).dump());
}

// The " (local)" suffix lets a test tell this row from a catalog row with the same id. A match
// marks the model as already recognised as that catalog entry.
ZembAIDiscoveredLocalModel discovered(const std::string& providerId, const std::string& apiModelId,
                                      std::optional<std::int64_t> sizeBytes = std::nullopt,
                                      std::optional<ZembAIModelSpec> match = std::nullopt) {
    return {providerId + "/" + apiModelId, providerId, apiModelId, apiModelId + " (local)", sizeBytes, std::move(match)};
}

std::vector<std::string> ids(const std::vector<ZembUnifiedModelRowItem>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows)
        result.push_back(row.id);
    return result;
}

// The pointer refers into the given vector, so the vector must outlive it. Null means that no row
// has the id.
const ZembUnifiedModelRowItem* rowWithId(const std::vector<ZembUnifiedModelRowItem>& rows, const std::string& id) {
    for (const auto& row : rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

// The host's memory comes from a meminfo file of the test's own.
class ZembUnifiedCatalogBuilderTest : public ::testing::Test {
protected:
    ZembTestFolder root{"zemb-rows"};

    // Writes the size in kB as the kernel does: 16 gives 16777216 kB. Each size has its own
    // folder, so several hosts can exist in one test. The available memory stays at 1 MB
    // throughout, so a comfortable fit can come from the total alone.
    ZembMemoryProbe hostWithGigabytes(std::int64_t gigabytes) const {
        const fs::path proc = fs::path(root.path()) / ("proc-" + std::to_string(gigabytes));
        fs::create_directories(proc);
        writeFile(proc / "meminfo", "MemTotal:       " + std::to_string(gigabytes * 1024 * 1024) +
                                        " kB\nMemAvailable:    1024 kB\n");
        ZembMemoryProbe::Sources sources;
        sources.procDirectory = proc;
        return ZembMemoryProbe(sources);
    }

    // The defaults describe the plain case: nothing installed, English texts and a 16 GB host. A
    // test names just what it varies.
    std::vector<ZembUnifiedModelRowItem> build(const ZembAIModelCatalogDocument& document,
                                               const std::vector<ZembAIDiscoveredLocalModel>& local = {},
                                               ZembLanguage language = ZembLanguage::en, std::int64_t hostGB = 16) {
        return ZembUnifiedCatalogBuilder::buildRows(document, local, language, hostWithGigabytes(hostGB));
    }
};

}  // namespace

TEST_F(ZembUnifiedCatalogBuilderTest, EmptyCatalogGivesTheThreeBuiltInGatewayRows) {
    const auto rows = build(catalog({}));
    // Has to stop the test on a mismatch, because the loop below uses the row index to read a
    // table of three.
    ASSERT_EQ(ids(rows), (std::vector<std::string>{"zembrakor/zembrakor-auto", "zembrakor/zembrakor-agent-pro",
                                                   "zembrakor/zembrakor-doc-fast"}));
    struct Expected {
        std::int64_t contextWindow;
        bool reasoning;
        bool isRouter;
        const char* name;
    };
    const Expected expected[] = {{200000, true, true, "Zembrakor Auto (Smart Cost Router)"},
                                 {200000, true, false, "Zembrakor Agent Pro"},
                                 {128000, false, false, "Zembrakor Doc Fast"}};
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(rows[index].id);
        EXPECT_EQ(rows[index].contextWindow, expected[index].contextWindow);
        EXPECT_EQ(rows[index].supportsReasoning, expected[index].reasoning);
        EXPECT_EQ(rows[index].isManagedAutoRouter, expected[index].isRouter);
        EXPECT_EQ(rows[index].displayName, expected[index].name);
        EXPECT_TRUE(rows[index].supportsVision);
        EXPECT_TRUE(rows[index].supportsTools);
        EXPECT_TRUE(rows[index].isZembrakorManaged);
        EXPECT_FALSE(rows[index].pricing);
        EXPECT_EQ(rows[index].ramFit, ZembAIRamFit::cloud);
        // The priorities 0, 1 and 2 keep these rows ahead of catalog entries unless an entry has a
        // strongly negative sortOrder.
        EXPECT_EQ(rows[index].sortPriority, static_cast<std::int64_t>(index));
    }
    // In Turkish the router's name is translated while the product name Agent Pro stays as it is.
    const auto turkish = build(catalog({}), {}, ZembLanguage::tr);
    EXPECT_EQ(turkish[0].displayName, "Zembrakor Auto (Akıllı Maliyet Yönlendirici)");
    EXPECT_EQ(turkish[1].displayName, "Zembrakor Agent Pro");
    EXPECT_EQ(turkish[2].summaryText,
              "Özetleme, çeviri, e-posta taslakları ve belge iş akışları için çok hızlı ve ekonomik yönetilen model.");
}

TEST_F(ZembUnifiedCatalogBuilderTest, CatalogEntriesOfGatewayModelsFeedTheBuiltInRowsOnce) {
    // The provider is in upper case to show that gateway entries are recognised ignoring case. All
    // three capabilities are switched off, since the built-in defaults are on and the change has
    // to be visible.
    json autoEntry = withCapabilities(withPrices(model("zembrakor-auto", "ZEMBRAKOR"), 1, 2), false, false, false);
    autoEntry["contextWindow"] = 333000;
    json agentPro = withPrices(model("zembrakor/agent", "zembrakor"), 3, 15);
    // The id says "agent" and the API id alone names the gateway model, so this entry can be found
    // by no other field than the API id.
    agentPro["apiModelId"] = "zembrakor-agent-pro";
    json docFastByAlias = model("docs", "other");
    // This entry belongs to another provider and reaches the gateway row through an alias that
    // differs in case. It supplies the context window and is still listed under its own id, unlike
    // the two entries of the gateway provider, which are absorbed.
    docFastByAlias["aliases"] = {"Zembrakor-Doc-Fast"};
    docFastByAlias["contextWindow"] = 64000;
    const auto rows = build(catalog({autoEntry, agentPro, docFastByAlias, model("zembrakor-mini", "Zembrakor")}));

    EXPECT_EQ(ids(rows), (std::vector<std::string>{"zembrakor/zembrakor-auto", "zembrakor/zembrakor-agent-pro",
                                                   "zembrakor/zembrakor-doc-fast", "docs", "zembrakor-mini"}));
    EXPECT_EQ(rows[0].contextWindow, 333000);
    EXPECT_FALSE(rows[0].supportsVision);
    EXPECT_FALSE(rows[0].supportsTools);
    EXPECT_FALSE(rows[0].pricing) << "the router never shows a price";
    ASSERT_TRUE(rows[1].pricing);
    EXPECT_EQ(rows[1].pricing->outputPer1M, 15.0);
    EXPECT_EQ(rows[2].contextWindow, 64000) << "an alias names the catalog entry";
    EXPECT_EQ(rows[2].summaryText,
              "Ultra-fast, low-cost managed model tuned for summaries, translations, email drafts, and documents.");
    // A gateway provider's model without a built-in row is listed like any cloud entry, at 100
    // plus a sortOrder of 0, but still counts as managed.
    const auto* mini = rowWithId(rows, "zembrakor-mini");
    ASSERT_NE(mini, nullptr);
    EXPECT_TRUE(mini->isZembrakorManaged);
    EXPECT_FALSE(mini->isManagedAutoRouter);
    EXPECT_EQ(mini->sortPriority, 100);
}

// Two rows are the same model when their ids are equal or when provider and API id are equal
// ignoring case. The first one met is kept, and an unmatched local model goes ahead of the
// catalog.
TEST_F(ZembUnifiedCatalogBuilderTest, EachModelIsListedOnce) {
    struct Case {
        const char* name;
        std::vector<json> models;
        std::vector<ZembAIDiscoveredLocalModel> local;
        std::vector<std::string> expectedIds;
    };
    // Differs from the first model in id and in letter case, so only the key of provider and API
    // id can join the two.
    json sameKey = model("second", "OpenAI");
    sameKey["apiModelId"] = "GPT-X";
    json gptX = model("first");
    gptX["apiModelId"] = "gpt-x";
    // Has the same id as its partner but another API id, so here it is the id that joins them.
    json duplicateId = model("dup");
    duplicateId["apiModelId"] = "other-api";
    // Serves just to supply a match that the document under test does not contain.
    const ZembAIModelCatalogDocument llama = catalog({model("ollama/llama3.2", "ollama", "local")});
    const std::vector<std::string> managed = {"zembrakor/zembrakor-auto", "zembrakor/zembrakor-agent-pro",
                                              "zembrakor/zembrakor-doc-fast"};
    // Puts the gateway rows first, since they are part of each expected list.
    const auto plus = [&](std::vector<std::string> more) {
        std::vector<std::string> all = managed;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    json ollamaCatalog = model("ollama/llama3.2", "ollama", "local");
    ollamaCatalog["apiModelId"] = "llama3.2";
    // The last case follows from trusting the match: a matched local model gets no row because its
    // catalog entry is expected to show it. With that entry absent from the document and nothing
    // else to tie it to, neither row appears.
    const std::vector<Case> cases = {
        {"equal provider and API id ignoring case: the first", {gptX, sameKey}, {}, plus({"first"})},
        {"equal ids: the first", {model("dup"), duplicateId}, {}, plus({"dup"})},
        {"a local model shares a catalog model's key: the local row",
         {ollamaCatalog},
         {discovered("ollama", "llama3.2")},
         plus({"ollama/llama3.2"})},
        {"two local models under one key: the first",
         {},
         {discovered("ollama", "qwen3:8b", 1), discovered("ollama", "QWEN3:8B", 2)},
         plus({"ollama/qwen3:8b"})},
        {"a matched local model whose match is not in the document: not listed",
         {},
         {discovered("ollama", "ghost", 5, llama.models.front())},
         managed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = build(catalog(c.models), c.local);
        EXPECT_EQ(ids(rows), c.expectedIds);
    }
    // Both candidates have the id ollama/llama3.2, so the list of ids cannot tell which one was
    // kept. The display name can.
    const auto shared = build(catalog({ollamaCatalog}), {discovered("ollama", "llama3.2")});
    EXPECT_EQ(shared[3].displayName, "llama3.2 (local)");
    EXPECT_TRUE(shared[3].isInstalledLocally);
}

TEST_F(ZembUnifiedCatalogBuilderTest, UnmatchedLocalModelsBecomeInstalledRows) {
    // No entry carries a match, so each becomes a row of its own.
    const std::vector<ZembAIDiscoveredLocalModel> local = {
        discovered("ollama", "qwen3:8b", 5000000000), discovered("lmstudio", "mistral-7b"),
        discovered("Ollama", "phi4", 0)};
    const auto rows = build(catalog({}), local);
    ASSERT_EQ(rows.size(), 6u);
    struct Expected {
        const char* id;
        const char* vendor;
        std::optional<std::string> ollamaTag;
        std::int64_t priority;
        const char* summary;
    };
    // The priority is 10 plus the position in the discovered list, which keeps the rows in the
    // order given.
    const Expected expected[] = {
        {"ollama/qwen3:8b", "Ollama", "qwen3:8b", 10, "Installed locally on this computer (ollama). 100% offline."},
        {"lmstudio/mistral-7b", "LM Studio", std::nullopt, 11,
         "Installed locally on this computer (lmstudio). 100% offline."},
        {"Ollama/phi4", "LM Studio", std::nullopt, 12, "Installed locally on this computer (Ollama). 100% offline."},
    };
    for (std::size_t index = 0; index < 3; ++index) {
        // The first three rows are the gateway's.
        const ZembUnifiedModelRowItem& row = rows[3 + index];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.id, expected[index].id);
        EXPECT_EQ(row.vendor, expected[index].vendor);
        EXPECT_EQ(row.ollamaTag, expected[index].ollamaTag);
        EXPECT_EQ(row.sortPriority, expected[index].priority);
        EXPECT_EQ(row.summaryText, expected[index].summary);
        EXPECT_TRUE(row.isLocal && row.isInstalledLocally);
        // These models have no memory figures to compare, and being installed is taken as a
        // comfortable fit. The context window is likewise unknown and stays 0.
        EXPECT_EQ(row.ramFit, ZembAIRamFit::comfortable);
        EXPECT_EQ(row.contextWindow, 0);
        EXPECT_FALSE(row.pricing);
        EXPECT_TRUE(row.supportsTools);
        EXPECT_FALSE(row.supportsVision || row.supportsReasoning);
        EXPECT_EQ(row.tags, (std::vector<std::string>{"local", "installed", local[index].providerId}));
    }
    EXPECT_EQ(rows[3].localSizeBytes, 5000000000);
    // An unknown size stays empty and is not turned into 0.
    EXPECT_EQ(rows[4].localSizeBytes, std::nullopt);
    EXPECT_EQ(build(catalog({}), local, ZembLanguage::tr)[3].summaryText,
              "Bu bilgisayarda yerel olarak kurulu (ollama). %100 çevrimdışı.");
}

// An installed model can find its catalog row in three ways: by its match, by provider and API id,
// or by Ollama tag. Each entry below is reachable in one way only.
TEST_F(ZembUnifiedCatalogBuilderTest, InstalledModelsMarkTheirCatalogRows) {
    json byMatch = withLocalSpecs(model("meta/llama", "ollama", "local", 7), {{"minRamGb", 8}});
    // The API id differs from the local llama3.1:8b, which leaves the match as the link.
    byMatch["apiModelId"] = "llama-catalog";
    json byKey = model("lmstudio/phi", "lmstudio", "local", 3);
    byKey["apiModelId"] = "Phi-4";
    // The provider is google while the local model comes from ollama, so the key cannot fit and
    // the tag has to, ignoring case.
    json byTag = withLocalSpecs(model("google/gemma", "google", "local", 1), {{"ollamaTag", "Gemma3:12B"}});
    json notInstalled = model("ollama/other", "ollama", "local", 2);
    const ZembAIModelCatalogDocument document = catalog({byMatch, byKey, byTag, notInstalled});

    // Every local model is matched, so none gets a row of its own; two match models the
    // document does not hold and are found by provider key and by Ollama tag instead.
    const ZembAIModelSpec elsewhere = catalog({model("elsewhere")}).models.front();
    // The three sizes differ, so the size on a row shows which local model was joined to it.
    const std::vector<ZembAIDiscoveredLocalModel> local = {
        discovered("ollama", "llama3.1:8b", 4100, document.models[0]), discovered("lmstudio", "phi-4", 2200, elsewhere),
        discovered("ollama", "gemma3:12b", 8800, elsewhere)};
    const auto rows = build(document, local);
    struct Expected {
        const char* id;
        bool installed;
        std::int64_t priority;
        std::optional<std::int64_t> size;
    };
    // Installed rows sort at 20 plus sortOrder, so 1, 3 and 7 give 21, 23 and 27. The entry that
    // is not installed sorts at 200 + 2.
    const std::vector<Expected> expected = {
        {"google/gemma", true, 21, 8800}, {"lmstudio/phi", true, 23, 2200}, {"meta/llama", true, 27, 4100},
        {"ollama/other", false, 202, std::nullopt}};
    ASSERT_EQ(rows.size(), 3 + expected.size()) << "matched local models get no row of their own";
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const ZembUnifiedModelRowItem& row = rows[3 + index];
        SCOPED_TRACE(expected[index].id);
        EXPECT_EQ(row.id, expected[index].id);
        EXPECT_EQ(row.isInstalledLocally, expected[index].installed);
        EXPECT_EQ(row.sortPriority, expected[index].priority);
        EXPECT_EQ(row.localSizeBytes, expected[index].size);
        EXPECT_TRUE(row.isLocal);
    }
    // The row keeps the catalog's spelling of the tag, not the one reported locally.
    EXPECT_EQ(rows[3].ollamaTag, "Gemma3:12B");
    EXPECT_EQ(rows[5].minRamGb, 8.0);
    // The tags are the catalog's too; being installed does not replace them with the local and
    // installed tags of an unmatched row.
    EXPECT_EQ(rows[5].tags, (std::vector<std::string>{"family", "a", "b"}));
}

TEST_F(ZembUnifiedCatalogBuilderTest, HostMemoryDecidesTheFitOfLocalModels) {
    struct Case {
        std::int64_t hostGB;
        json localSpecs;
        ZembAIRamFit expected;
    };
    // Less than the minimum exceeds the host, and meeting it exactly is tight: 16 GB against 16.
    // With 24 GB there is enough to spare. A recommended figure counts as well: 12 GB covers the
    // minimum of 7.5 but not the recommended 16, so it is tight. An entry without figures is not
    // assumed to fit comfortably.
    const std::vector<Case> cases = {
        {8, {{"minRamGb", 16}}, ZembAIRamFit::exceeds},
        {16, {{"minRamGb", 16}}, ZembAIRamFit::tight},
        {24, {{"minRamGb", 16}}, ZembAIRamFit::comfortable},
        {12, {{"minRamGb", 7.5}, {"recommendedRamGb", 16}}, ZembAIRamFit::tight},
        {8, json::object(), ZembAIRamFit::tight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.localSpecs.dump() + " on " + std::to_string(c.hostGB) + " GB");
        const auto rows = build(catalog({withLocalSpecs(model("ollama/m", "ollama", "local"), c.localSpecs)}), {},
                                ZembLanguage::en, c.hostGB);
        // The model is local and not installed, so it sorts from 200 and is the last row.
        EXPECT_EQ(rows.back().ramFit, c.expected);
    }
    // Without a readable meminfo nothing fits, rather than everything.
    ZembMemoryProbe::Sources missing;
    missing.procDirectory = fs::path(root.path()) / "absent";
    // Asks for just 1 GB, so the refusal can come from nothing but the unknown host memory.
    const auto rows = ZembUnifiedCatalogBuilder::buildRows(
        catalog({withLocalSpecs(model("ollama/m", "ollama", "local"), {{"minRamGb", 1}})}), {}, ZembLanguage::en,
        ZembMemoryProbe(missing));
    EXPECT_EQ(rows.back().ramFit, ZembAIRamFit::exceeds);
    // A cloud model does not run on the host, so its memory plays no part.
    EXPECT_EQ(build(catalog({model("cloud/m")}))[3].ramFit, ZembAIRamFit::cloud);
}

TEST_F(ZembUnifiedCatalogBuilderTest, SortsByPriorityThenNameIgnoringCase) {
    // All of these share a provider and differ in id, so none is dropped as a duplicate.
    const auto named = [](const std::string& id, const std::string& name, std::int64_t sortOrder,
                          const std::string& deployment = "cloud") {
        json spec = model(id, "p", deployment, sortOrder);
        spec["displayName"] = name;
        return spec;
    };
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // Cloud entries sort at 100 plus sortOrder and local ones at 200 plus it. Early lands on 10,
    // behind the gateway rows; the three with 5 share 105 and are ordered by name, where Beta and
    // beta are equal and stay in the order given. Aardvark would be first by name but has 204.
    // Huge would be max + 50 and is held at max.
    const auto rows = build(catalog({named("huge", "Huge", max - 50), named("b", "Beta", 5), named("c", "beta", 5),
                                     named("a", "alpha", 5), named("local", "Aardvark", 4, "local"),
                                     named("early", "Early", -90), named("tiny", "Tiny", min + 3)}));
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"tiny", "zembrakor/zembrakor-auto", "zembrakor/zembrakor-agent-pro",
                                                   "zembrakor/zembrakor-doc-fast", "early", "a", "b", "c", "local",
                                                   "huge"}));
    EXPECT_EQ(rows.back().sortPriority, max) << "the sum saturates instead of wrapping to the front";
    // A very negative sortOrder is added normally: min + 3 + 100, which is far below the gateway's
    // 0.
    EXPECT_EQ(rows.front().sortPriority, min + 103);
}

// The builder neither escapes nor strips markup, so code that shows these texts has to treat them
// as plain text.
TEST_F(ZembUnifiedCatalogBuilderTest, OddCatalogTextsAreKeptAsGiven) {
    json markup = model("markup");
    markup["displayName"] = "<b>Bold</b> & <img src=x>";
    markup["summary"] = {{"tr", ""}, {"en", "<i>English</i>"}};
    json empty = model("empty");
    // An empty display name stays empty; the builder does not put the id in its place.
    empty["displayName"] = "";
    empty["family"] = "";
    const auto english = build(catalog({markup, empty}));
    const auto turkish = build(catalog({markup, empty}), {}, ZembLanguage::tr);
    const auto* row = rowWithId(turkish, "markup");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->displayName, "<b>Bold</b> & <img src=x>");
    EXPECT_EQ(row->summaryText, "<i>English</i>") << "an empty Turkish summary falls back to English";
    EXPECT_EQ(rowWithId(english, "markup")->summaryText, "<i>English</i>");
    ASSERT_NE(rowWithId(english, "empty"), nullptr);
    EXPECT_EQ(rowWithId(english, "empty")->displayName, "");
}

TEST(ZembUnifiedModelRowItem, MatchesCategoryAndOnePlainSubstring) {
    ZembUnifiedModelRowItem gpt;
    gpt.id = "openai/gpt-5-mini";
    gpt.apiModelId = "gpt-5-mini";
    gpt.displayName = "GPT-5 Mini";
    gpt.providerId = "openai";
    gpt.vendor = "OpenAI";
    gpt.supportsVision = true;
    gpt.summaryText = "Fast and Cheap";
    gpt.tags = {"family-five", "Everyday"};
    // Copies of one row that differ in a few flags, so a difference in the results comes from
    // those flags and not from the texts.
    ZembUnifiedModelRowItem local = gpt;
    local.isLocal = true;
    local.isInstalledLocally = true;
    local.supportsVision = false;
    local.supportsReasoning = true;
    ZembUnifiedModelRowItem managed = gpt;
    managed.isZembrakorManaged = true;
    ZembUnifiedModelRowItem localNotInstalled = local;
    localNotInstalled.isInstalledLocally = false;

    using C = ZembAIModelFilterCategory;
    struct Case {
        C category;
        std::vector<bool> expected;  // gpt, local, managed, localNotInstalled
    };
    // The order has to be that of the expected flags in each case.
    const std::vector<ZembUnifiedModelRowItem> rows = {gpt, local, managed, localNotInstalled};
    const std::vector<Case> cases = {
        {C::all, {true, true, true, true}},          {C::zembrakor, {false, false, true, false}},
        {C::cloud, {true, false, true, false}},      {C::local, {false, true, false, true}},
        {C::installed, {false, true, false, false}}, {C::reasoning, {false, true, false, true}},
        {C::vision, {true, false, true, false}},
    };
    for (const Case& c : cases) {
        // The query is nothing but white space. It is trimmed to empty and matches any row, which
        // leaves the category to decide.
        for (std::size_t index = 0; index < rows.size(); ++index)
            EXPECT_EQ(rows[index].matches(c.category, " \n"), c.expected[index]) << c.category.rawValue() << index;
    }

    // The query is trimmed and compared ignoring case as one piece, not word by word: "5 mini"
    // occurs in the display name, while "gpt mini" occurs nowhere. "openai/" fails although the id
    // contains it, which shows that the id is not searched.
    const std::map<std::string, bool> queries = {
        {" GPT ", true},      {"gpt mini", false},  {"5 mini", true},   {"openai", true}, {"cheap", true},
        {"EVERYDAY", true},   {"five", true},       {"openai/", false}, {"claude", false},
    };
    for (const auto& [query, expected] : queries)
        EXPECT_EQ(gpt.matches(C::all, query), expected) << '"' << query << '"';
    // The query alone would match this row, which has no vision support.
    EXPECT_FALSE(local.matches(C::vision, "gpt")) << "the category is tested first";
}

TEST(ZembAIModelFilterCategory, PillsInOrderWithTheirTitles) {
    struct Case {
        const char* raw;
        const char* english;
        const char* turkish;
    };
    // The order is part of the check, because the position in allCases is compared with the
    // position here.
    const Case cases[] = {{"all", "All", "Tümü"},
                          {"zembrakor", "Zembrakor", "Zembrakor"},
                          {"cloud", "Cloud", "Bulut"},
                          {"local", "Local", "Yerel"},
                          {"installed", "Installed", "Yüklü"},
                          {"reasoning", "Reasoning", "Akıl Yürütme"},
                          {"vision", "Vision", "Görsel"}};
    const auto all = ZembAIModelFilterCategory::allCases();
    // Stops on a different count, so the loop cannot read past the end of the table.
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t index = 0; index < all.size(); ++index) {
        const ZembAIModelFilterCategory category = all[index];
        EXPECT_EQ(category.id(), cases[index].raw);
        // The raw text has to lead back to the same category.
        EXPECT_EQ(ZembAIModelFilterCategory::fromRawValue(cases[index].raw), category);
        EXPECT_EQ(category.title(ZembLanguage::en), cases[index].english);
        EXPECT_EQ(category.title(ZembLanguage::tr), cases[index].turkish);
    }
    // A language other than the two in the table still gets the product name.
    EXPECT_EQ(ZembAIModelFilterCategory(ZembAIModelFilterCategory::zembrakor).title(ZembLanguage::de), "Zembrakor");
    // Raw values are case-sensitive; "All" is the English title, not the raw value.
    EXPECT_FALSE(ZembAIModelFilterCategory::fromRawValue("All"));
}
