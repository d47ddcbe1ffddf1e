/*
 * Checks how a picked model row becomes a provider, endpoint URL and model name, and how a
 * configured model name leads back to rows and a label. Small builders make rows and catalog
 * providers, and each test runs a table of cases through ZembAIModelSelection and compares the
 * outcome with the expected values. The fixture sets the gateway address in the environment before
 * each test and restores it afterwards, so the expected gateway URLs do not depend on the machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIModelSelection.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestAICatalogFixtures.hpp"

namespace {

using json = nlohmann::json;

// The display name is derived from the id, so a label expectation can be read off the row: id
// "ollama/qwen" gives "ollama/qwen name". The managed flag keeps its default here; managed() sets
// it on top.
ZembUnifiedModelRowItem row(const std::string& id, const std::string& apiModelId, const std::string& providerId,
                            bool isLocal, std::optional<std::string> ollamaTag = std::nullopt) {
    ZembUnifiedModelRowItem item;
    item.id = id;
    item.apiModelId = apiModelId;
    item.displayName = id + " name";
    item.providerId = providerId;
    item.isLocal = isLocal;
    item.ollamaTag = std::move(ollamaTag);
    return item;
}

// The id carries the "zembrakor/" prefix while the API id stays bare: managed("zembrakor-auto")
// has the id "zembrakor/zembrakor-auto". The managed cases expect the bare name as the configured
// model.
ZembUnifiedModelRowItem managed(const std::string& modelId) {
    ZembUnifiedModelRowItem item = row("zembrakor/" + modelId, modelId, "zembrakor", false);
    item.isZembrakorManaged = true;
    return item;
}

// Starts from the shared fixture and overwrites just the fields an endpoint is built from. Base
// and path are stored exactly as given, slashes included, because joining them is part of what the
// cases check.
json provider(const std::string& id, const std::string& apiFormat, const std::string& base, const std::string& path) {
    json spec = zembTestAIProvider(id);
    spec["apiFormat"] = apiFormat;
    spec["defaultBaseUrl"] = base;
    spec["chatPath"] = path;
    return spec;
}

// Goes through JSON text and decode() instead of filling a document by hand, so the providers
// reach the selection in the form the decoder gives them.
ZembAIModelCatalogDocument catalogWithProviders(const std::vector<json>& providers) {
    json document = zembTestAICatalog({});
    document["providers"] = providers;
    return ZembAIModelCatalogDocument::decode(document.dump());
}

// The gateway base comes from ZEMBRAKOR_API_URL in a home of the test's own.
class ZembAIModelSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("ZEMBRAKOR_API_URL");
        // The value is copied because the setenv below may invalidate the pointer from getenv. An
        // empty optional stands for "was not set", which differs from being set to empty text.
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("ZEMBRAKOR_API_URL", "https://gw.example/", 1);
    }
    // Unsets the variable when it did not exist before; writing back an empty string instead would
    // leave later tests in the process with a variable they did not start with.
    void TearDown() override {
        if (saved_)
            ::setenv("ZEMBRAKOR_API_URL", saved_->c_str(), 1);
        else
            ::unsetenv("ZEMBRAKOR_API_URL");
    }

    ZembTemporaryHome home;

private:
    std::optional<std::string> saved_;
};

}  // namespace

TEST_F(ZembAIModelSelectionTest, ChosenRowBecomesTheWholeConfiguration) {
    using P = ZembAIProvider;
    // The environment value ends in a slash and this URL has a single one after the host, so the
    // join must not double it.
    const std::string gateway = "https://gw.example/v1/ai/chat/completions";
    // Expected for cloud rows whose provider gives no usable compatible endpoint, and also for
    // OpenAI's own rows.
    const std::string publicOpenAI = "https://api.openai.com/v1/chat/completions";
    // The fallback for a local row whose catalog entry is absent or does not stay on this
    // computer.
    const std::string localOpenAI = "http://127.0.0.1:1234/v1/chat/completions";
    const std::string ollama = "http://127.0.0.1:11434/api/chat";
    const ZembAIConfig fromOllama{P::ollamaLocal, ollama, "llama3.2"};
    const ZembAIConfig fromCredits{P::zembrakorCredits, gateway, "zembrakor-auto"};
    // The endpoint differs from publicOpenAI on purpose: a cloud row picked under this
    // configuration must replace the address, and equal URLs would hide a stale one.
    const ZembAIConfig fromOpenAI{P::openAI, "https://own.example/v1/chat/completions", "gpt-4o-mini"};
    const auto gpt = row("openai/gpt-5-mini", "gpt-5-mini", "openai", false);
    const auto cloudOf = [](const std::string& providerId) { return row("x/m", "m", providerId, false); };
    const auto lmstudio = row("lmstudio/qwen", "qwen-7b", "lmstudio", true);

    const ZembAIModelCatalogDocument document = catalogWithProviders({
        provider("openai", "openai", "https://api.openai.com/v1", "/chat/completions"),
        provider("compatible", "openai-compatible", "https://api.x.example/v1/", "/chat/completions"),
        provider("casing", "OpenAI-Compatible", "https://api.casing.example/v1", "/chat/completions"),
        provider("plainhttp", "openai-compatible", "http://evil.example/v1", "/chat/completions"),
        provider("script", "openai-compatible", "javascript:x", "/chat/completions"),
        provider("nobase", "openai-compatible", "", "/chat/completions"),
        provider("hostswap", "openai-compatible", "http://127.0.0.1", ".evil.example/v1/chat"),
        provider("lmstudio", "openai-compatible", "http://localhost:5555/v1/", "/chat/completions"),
        provider("remote-local", "openai-compatible", "http://evil.example/v1", "/chat/completions"),
    });

    struct Case {
        const char* name;
        ZembUnifiedModelRowItem row;
        ZembAIConfig current;
        ZembAIConfig expected;
    };
    // The model name depends on the route: the same gpt row sends its id "openai/gpt-5-mini" on
    // credits but the API id "gpt-5-mini" under an own key or when coming from Ollama. An Ollama
    // row prefers its tag and falls back to the API id.
    const std::vector<Case> cases = {
        {"managed router from Ollama", managed("zembrakor-auto"), fromOllama,
         {P::zembrakorCredits, gateway, "zembrakor-auto"}},
        {"managed model under the own key", managed("zembrakor-doc-fast"), fromOpenAI,
         {P::zembrakorCredits, gateway, "zembrakor-doc-fast"}},
        {"Ollama row with a tag", row("ollama/qwen", "qwen-api", "ollama", true, "qwen3:8b"), fromCredits,
         {P::ollamaLocal, ollama, "qwen3:8b"}},
        {"Ollama row without a tag", row("ollama/phi", "phi4", "OLLAMA", true), fromCredits,
         {P::ollamaLocal, ollama, "phi4"}},
        {"local server the catalog does not know", row("lms/x", "x-7b", "unknown-server", true), fromCredits,
         {P::openAI, localOpenAI, "x-7b"}},
        {"local server with a loopback base", lmstudio, fromCredits,
         {P::openAI, "http://localhost:5555/v1/chat/completions", "qwen-7b"}},
        {"local server whose base leaves this computer", row("r/x", "x", "remote-local", true), fromCredits,
         {P::openAI, localOpenAI, "x"}},
        {"a path that moves the host off loopback", row("h/x", "x", "hostswap", true), fromCredits,
         {P::openAI, localOpenAI, "x"}},
        {"cloud row on credits keeps the gateway and sends the id", gpt, fromCredits,
         {P::zembrakorCredits, gateway, "openai/gpt-5-mini"}},
        {"cloud row under the own key", gpt, fromOpenAI, {P::openAI, publicOpenAI, "gpt-5-mini"}},
        {"cloud row from Ollama", gpt, fromOllama, {P::openAI, publicOpenAI, "gpt-5-mini"}},
        {"compatible provider: base and path with one slash", cloudOf("compatible"), fromOpenAI,
         {P::openAI, "https://api.x.example/v1/chat/completions", "m"}},
        {"compatible provider looked up ignoring case", cloudOf("COMPATIBLE"), fromOllama,
         {P::openAI, "https://api.x.example/v1/chat/completions", "m"}},
        {"format differing in case is not compatible", cloudOf("casing"), fromOpenAI, {P::openAI, publicOpenAI, "m"}},
        {"plain http base elsewhere", cloudOf("plainhttp"), fromOpenAI, {P::openAI, publicOpenAI, "m"}},
        {"script base", cloudOf("script"), fromOpenAI, {P::openAI, publicOpenAI, "m"}},
        {"empty base", cloudOf("nobase"), fromOpenAI, {P::openAI, publicOpenAI, "m"}},
        {"provider missing from the catalog", cloudOf("missing"), fromOpenAI, {P::openAI, publicOpenAI, "m"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZembAIConfig chosen = ZembAIModelSelection::configuration(c.row, c.current, document);
        // The three fields are compared one by one, so a failure names the field that differs.
        EXPECT_EQ(chosen.provider.rawValue(), c.expected.provider.rawValue());
        EXPECT_EQ(chosen.endpointURL, c.expected.endpointURL);
        EXPECT_EQ(chosen.model, c.expected.model);
    }
}

TEST_F(ZembAIModelSelectionTest, ConfiguredModelNamesRowsAndTheActiveLabel) {
    // The "dup" row repeats an API id in capitals, so one bare name selects two rows. The last row
    // has an empty API id and an empty tag, which a blank configured model must not match.
    const std::vector<ZembUnifiedModelRowItem> rows = {
        managed("zembrakor-auto"), row("openai/gpt-5-mini", "gpt-5-mini", "openai", false),
        row("ollama/qwen", "qwen-api", "ollama", true, "Qwen3:8B"), row("dup/gpt-5-mini", "GPT-5-MINI", "dup", false),
        row("blank/api", "", "blank", false, "")};
    struct Case {
        const char* model;
        // One flag per entry of rows, in the same order; the loop below indexes it by row, so a
        // new row needs a new flag in every case.
        std::vector<bool> selected;
        const char* label;
    };
    // Matching ignores case and surrounding blanks: " GPT-5-MINI \n" selects both rows with that
    // API id, and the label comes from the first. With a full id just the row of that id matches.
    // Without a match the label is the text as typed, blanks kept, and an empty model alone reads
    // "Zembrakor Auto".
    const std::vector<Case> cases = {
        {" GPT-5-MINI \n", {false, true, false, true, false}, "openai/gpt-5-mini name"},
        {"OpenAI/GPT-5-Mini", {false, true, false, false, false}, "openai/gpt-5-mini name"},
        {"qwen3:8b", {false, false, true, false, false}, "ollama/qwen name"},
        {"zembrakor-auto", {true, false, false, false, false}, "zembrakor/zembrakor-auto name"},
        {" my-model ", {false, false, false, false, false}, " my-model "},
        {"   ", {false, false, false, false, false}, "   "},
        {"", {false, false, false, false, false}, "Zembrakor Auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.model + "\"");
        const ZembAIConfig config{ZembAIProvider::openAI, "https://api.openai.com/v1/chat/completions", c.model};
        for (std::size_t index = 0; index < rows.size(); ++index)
            EXPECT_EQ(ZembAIModelSelection::isRowSelected(rows[index], config), c.selected[index]) << rows[index].id;
        EXPECT_EQ(ZembAIModelSelection::activeLabel(rows, config), c.label);
    }
    EXPECT_EQ(ZembAIModelSelection::activeLabel({}, {ZembAIProvider::openAI, "", "typed"}), "typed");
}
