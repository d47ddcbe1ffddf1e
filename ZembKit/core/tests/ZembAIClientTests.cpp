/*
 * Tests the AI client's settings, error texts, balance parsing, whole replies and streams. The
 * first tests feed tables of cases to plain functions. The others share a fixture with one fake
 * server for the whole suite: a test scripts the reply of a path, calls the client, then compares
 * the result, the requests the fake recorded and the balances the callback received. The
 * environment variables, the current language and the locale belong to the whole process, so these
 * tests must not run side by side within one process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ZembKit/core/AI/ZembAIClient.hpp"
#include "ZembKit/core/AI/ZembAIConfig.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeModelServer.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

using json = nlohmann::json;
using Provider = ZembAIProvider;
using Kind = ZembAIClientError::Kind;
using namespace std::chrono_literals;

// Registering from a namespace-scope initializer puts the environment in place before main starts
// the tests. GoogleTest takes ownership of the object and deletes it, so nothing here may.
const auto* const home = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

// Sets one environment variable for a scope and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied at once, because the pointer from getenv may no longer hold after the setenv
        // below.
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // A bare pointer, so the name must outlive the object; the uses in this file pass string
    // literals.
    const char* name_;
    // Empty when the variable was not set, which the destructor must tell apart from a variable
    // set to an empty text.
    std::optional<std::string> saved_;
};

// Returns the client's own error, or nullopt when the call came back normally. An exception of
// another type passes through and fails the test, so it cannot be mistaken for success.
template <class Call>
std::optional<ZembAIClientError> aiErrorOf(Call call) {
    try {
        call();
    } catch (const ZembAIClientError& error) {
        return error;
    }
    return std::nullopt;
}

// Wraps a delta as one chat event: a content of "a" gives {"choices":[{"delta":{"content":"a"}}]}.
// The array is spelled out because, with braces alone, the JSON library picks object or array by
// the shape of the list.
json sse(const json& delta) {
    return {{"choices", json::array({{{"delta", delta}}})}};
}

// dump() without an indent stays on one line, as a "data:" line must. The line ending is not added
// here; a scripted reply sets it apart as "end".
std::string dataLine(const json& event) {
    return "data: " + event.dump();
}

// ---- Setting -------------------------------------------------------------------------

TEST(AIConfig, StrictDecodingRefusesEveryLooseForm) {
    // Shows that a complete document is accepted; without this, a decoder that refuses everything
    // would pass the table below.
    const json good = {{"provider", "openAI"}, {"endpointURL", "https://x.example/v1"}, {"model", "m"}};
    EXPECT_EQ(good.get<ZembAIConfig>(), (ZembAIConfig{Provider::openAI, "https://x.example/v1", "m"}));
    struct Case {
        const char* name;
        json document;
    };
    // Each entry breaks one rule: the provider must equal its raw value to the letter, each member
    // must be present and be text, and the document must be an object rather than its values in a
    // row.
    const std::vector<Case> cases = {
        {"provider in other letter case", {{"provider", "OpenAI"}, {"endpointURL", ""}, {"model", "m"}}},
        {"provider with blanks", {{"provider", " openAI"}, {"endpointURL", ""}, {"model", "m"}}},
        {"model missing", {{"provider", "openAI"}, {"endpointURL", ""}}},
        {"model a number", {{"provider", "openAI"}, {"endpointURL", ""}, {"model", 4}}},
        {"endpoint null", {{"provider", "openAI"}, {"endpointURL", nullptr}, {"model", "m"}}},
        {"not an object", json::array({"openAI", "", "m"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // json::exception is the base of the library's errors, so a missing member and a wrong
        // type both count as a refusal.
        EXPECT_THROW(c.document.get<ZembAIConfig>(), json::exception);
    }
}

TEST(AIConfig, DefaultsFollowTheGatewayBaseAndSurviveARoundTrip) {
    {
        // The base ends in a slash and the expected address has a single one at that place, so
        // joining must not double it. The block ends this override before the next one starts, so
        // each puts back the value it found.
        ScopedVariable gateway("ZEMBRAKOR_API_URL", "https://gw.example/");
        const ZembAIConfig credits = ZembAIConfig::make(Provider::zembrakorCredits);
        EXPECT_EQ(credits.endpointURL, "https://gw.example/v1/ai/chat/completions");
        EXPECT_EQ(credits.model, "zembrakor-auto");
    }
    // Unset rather than empty, so the client has to fall back to its built-in gateway address.
    ScopedVariable gateway("ZEMBRAKOR_API_URL", std::nullopt);
    EXPECT_EQ(ZembAIConfig::make(Provider::zembrakorCredits).endpointURL,
              std::string(ZembCreditsAccountManager::defaultGatewayURL) + "/v1/ai/chat/completions");
    EXPECT_EQ(ZembAIConfig::make(Provider::openAI).endpointURL, "https://api.openai.com/v1/chat/completions");
    // Empty arguments are kept as given. Leaving them out is something else: then the provider's
    // defaults are filled in, as the line above shows.
    EXPECT_EQ(ZembAIConfig::make(Provider::ollamaLocal, "", "").endpointURL, "");

    // One setting with defaults, one with blanks around its values and one with empty values.
    // Whatever make does with them, the result must come back unchanged.
    for (const ZembAIConfig& config : {ZembAIConfig::make(Provider::ollamaLocal),
                                       ZembAIConfig::make(Provider::openAI, " http://h/ ", " m "),
                                       ZembAIConfig::make(Provider::zembrakorCredits, "", "")}) {
        SCOPED_TRACE(json(config).dump());
        // Goes through the written text and not just a json value, so what is stored must itself
        // read back.
        EXPECT_EQ(json::parse(json(config).dump()).get<ZembAIConfig>(), config);
    }
}

TEST(AIConfig, ProviderNamesAndRawValues) {
    struct Case {
        Provider provider;
        const char* raw;
        const char* english;
        const char* turkish;
    };
    const std::vector<Case> cases = {
        {Provider::ollamaLocal, "ollamaLocal", "Local Ollama (100% Offline)", "Yerel Ollama (%100 Çevrimdışı)"},
        {Provider::openAI, "openAI", "OpenAI-Compatible (BYO Key)", "OpenAI Uyumlu (Kendi Anahtarın)"},
        {Provider::zembrakorCredits, "zembrakorCredits", "Zembrakor Credits (portal.zembrakor.example)",
         "Zembrakor Kredisi (portal.zembrakor.example)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(c.provider.rawValue(), c.raw);
        EXPECT_EQ(Provider::fromRawValue(c.raw), c.provider);
        // The display name follows the process-wide language. Turkish is set first, so each round
        // leaves English behind for what runs next.
        ZembLanguage::setCurrent(ZembLanguage::tr);
        EXPECT_EQ(c.provider.displayName(), c.turkish);
        ZembLanguage::setCurrent(ZembLanguage::en);
        EXPECT_EQ(c.provider.displayName(), c.english);
    }
    EXPECT_EQ(Provider::fromRawValue(""), std::nullopt);
}

// ---- Error mapping and texts ---------------------------------------------------------------

TEST(AIClientErrors, StatusMapping) {
    // Different letters show where a cut was made: the first 300 characters are all "a", the last
    // 300 all "c", so a cut from the wrong end would show.
    const std::string thousand = std::string(400, 'a') + std::string(300, 'b') + std::string(300, 'c');
    // 300 user-perceived characters, each of several bytes: "e" with a combining accent.
    std::string accented;
    // 400 repeats of 3 bytes make 1,200 bytes. The first 300 characters take 900 bytes, which is
    // what the expected text keeps; a cut at 300 bytes would leave just 100 characters.
    for (int i = 0; i < 400; ++i)
        accented += "e\xCC\x81";
    struct Case {
        const char* name;
        long status;
        std::string body;
        ZembAIClientError expected;
    };
    // A 402 becomes a budget error when the budget code stands in its JSON or its plain text, in
    // differing letter case; otherwise it means insufficient credits, with the message kept blanks
    // and all. For other statuses the error's message wins over its type, and failing both the
    // body is used, trimmed and cut to 300 characters. A body that is not UTF-8 gives an empty
    // message instead of broken text.
    const std::vector<Case> cases = {
        {"budget code", 402, R"({"error":"APP_BUDGET_EXCEEDED","app":"Foo","message":"m"})",
         ZembAIClientError::appBudgetExceeded("Foo", "m")},
        {"budget code in the error object", 402, R"({"error":{"code":"app_budget_exceeded","app":"Bar"}})",
         ZembAIClientError::appBudgetExceeded("Bar", std::nullopt)},
        {"budget word in plain text", 402, "Denied: App_Budget_Exceeded for you",
         ZembAIClientError::appBudgetExceeded(std::nullopt, std::nullopt)},
        {"other 402", 402, R"({"message":"  low  "})", ZembAIClientError::insufficientCredits("  low  ")},
        {"bare 402", 402, "", ZembAIClientError::insufficientCredits(std::nullopt)},
        {"message beats type", 500, R"({"error":{"message":"boom","type":"server_error"}})",
         ZembAIClientError::httpError(500, "boom")},
        {"type alone", 500, R"({"error":{"type":"server_error"}})", ZembAIClientError::httpError(500, "server_error")},
        {"text cut to 300", 500, "  " + thousand + "  ", ZembAIClientError::httpError(500, thousand.substr(0, 300))},
        {"characters, not bytes", 503, accented, ZembAIClientError::httpError(503, accented.substr(0, 900))},
        {"neither JSON nor UTF-8", 500, "\xff\xfe oops", ZembAIClientError::httpError(500, "")},
        {"JSON that is not an object", 404, "[1]", ZembAIClientError::httpError(404, "[1]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZembAIClient::parseHTTPError(c.status, c.body), c.expected)
            << ZembAIClient::parseHTTPError(c.status, c.body).what();
    }
}

TEST(AIClientErrors, TextsInEnglishAndTurkish) {
    struct Case {
        ZembAIClientError error;
        std::string english;
        std::string turkish;
    };
    // A name or message made of blanks counts as missing: "  " turns into "This app", and " "
    // drops the closing brackets. Other names and messages are trimmed, except in httpError, which
    // keeps its text as given, so two spaces follow "HTTP 404:".
    const std::vector<Case> cases = {
        {ZembAIClientError::appBudgetExceeded(" Foo ", "m"),
         "Foo reached its Zembrakor credit spending limit. Increase or remove the limit from the Credits menu or "
         "portal.zembrakor.example/en/usage, or switch to your own API key / local Ollama. (m)",
         "Foo için belirlediğiniz Zembrakor kredi harcama limitine ulaşıldı. Üst çubuktaki Kredi menüsünden veya "
         "portal.zembrakor.example/kullanim sayfasından limiti artırabilir ya da kendi API anahtarınıza / yerel "
         "Ollama'ya geçebilirsiniz. (m)"},
        {ZembAIClientError::appBudgetExceeded("  ", " "),
         "This app reached its Zembrakor credit spending limit. Increase or remove the limit from the Credits menu "
         "or portal.zembrakor.example/en/usage, or switch to your own API key / local Ollama.",
         "Bu uygulama için belirlediğiniz Zembrakor kredi harcama limitine ulaşıldı. Üst çubuktaki Kredi menüsünden "
         "veya portal.zembrakor.example/kullanim sayfasından limiti artırabilir ya da kendi API anahtarınıza / yerel "
         "Ollama'ya geçebilirsiniz."},
        {ZembAIClientError::insufficientCredits("  low  "),
         "Insufficient Zembrakor Credits. Top up at portal.zembrakor.example/en/credits or switch to your own API "
         "key / local Ollama. (low)",
         "Zembrakor Krediniz yetersiz. portal.zembrakor.example/kredi üzerinden kredi yükleyebilir veya kendi API "
         "anahtarınıza / yerel Ollama'ya geçebilirsiniz. (low)"},
        {ZembAIClientError::httpError(404, " Not found "), "HTTP 404:  Not found ", "HTTP 404:  Not found "},
        {ZembAIClientError::invalidEndpoint(), "Invalid AI endpoint URL.", "Geçersiz AI uç noktası adresi."},
        {ZembAIClientError::missingAPIKey(), "API key or Zembrakor credit token is required for this provider.",
         "Bu sağlayıcı için API anahtarı veya Zembrakor kredi jetonu gereklidir."},
        {ZembAIClientError::emptyResponse(), "Provider returned an empty response.", "Sağlayıcı boş yanıt döndürdü."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(c.error.localizedDescription(ZembLanguage::en), c.english);
        EXPECT_EQ(c.error.localizedDescription(ZembLanguage::tr), c.turkish);
        EXPECT_STREQ(c.error.what(), c.english.c_str());
    }
    // A third language must give the same line, since a status and the server's own words leave
    // nothing to translate.
    EXPECT_EQ(ZembAIClientError::httpError(404, "x").localizedDescription(ZembLanguage::de), "HTTP 404: x");
}

TEST(AIClientBalance, JSONBeatsHeadersFieldByField) {
    // The two names differ in letter case because HTTP header names are compared without regard to
    // it. The padded " 7.5 " must still be read as a number.
    ZembHTTPResponse headers;
    headers.status = 200;
    headers.headers = {{"x-zembrak-available-usd", " 7.5 "}, {"X-Zembrak-Credits-Available", "900"}};
    // A reply without headers, so a value found together with it can come from the JSON alone.
    ZembHTTPResponse none;
    struct Case {
        const char* name;
        std::optional<json> billing;
        const ZembHTTPResponse* response;
        ZembAIBalance expected;
    };
    // A micro is a millionth of a dollar: 2,500,000 give 2.5 and "1e6" gives 1.0. Dollars come
    // from the first source with a finite number, in the order dollars, micros, header; credits
    // from the JSON, then the header. "inf", "nan", "1 2" and an array count as no number and let
    // the next source speak. "-0x1p1" is hexadecimal for -2. The two fields are settled apart, so
    // one may come from the JSON and the other from a header.
    const std::vector<Case> cases = {
        {"micros alone", json{{"available_micros", 2500000}}, &none, {2.5, std::nullopt}},
        {"dollars as padded text", json{{"available_usd", " 1.25 "}}, &none, {1.25, std::nullopt}},
        {"dollars beat micros", json{{"available_usd", 3}, {"available_micros", 2500000}}, &none, {3.0, std::nullopt}},
        {"infinite text falls back to micros", json{{"available_usd", "inf"}, {"available_micros", "1e6"}}, &none,
         {1.0, std::nullopt}},
        {"then to the header", json{{"available_usd", "nan"}, {"available_micros", "x"}}, &headers, {7.5, 900.0}},
        {"JSON credits beat the header, header dollars fill in", json{{"credits_available", "42"}}, &headers,
         {7.5, 42.0}},
        {"hexadecimal and signs", json{{"available_usd", "-0x1p1"}, {"credits_available", "+1E2"}}, &none,
         {-2.0, 100.0}},
        {"inner spaces and other types", json{{"available_usd", "1 2"}, {"credits_available", json::array()}},
         &none, {}},
        {"billing not an object", json("x"), &headers, {7.5, 900.0}},
        {"nothing anywhere", std::nullopt, &none, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as an empty object because a default json is null, and the case without billing
        // still has to hand over an object.
        json object = json::object();
        if (c.billing)
            object["zembrakor_billing"] = *c.billing;
        EXPECT_EQ(ZembAIClient::extractBillingBalance(c.response, &object), c.expected);
    }
    // Numbers are read the same under a locale whose decimal mark is a comma.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the text behind the returned pointer.
    const std::string saved = previous ? previous : "C";
    // The first locale that is installed is taken. On a machine with neither, this check is
    // skipped and the test still passes.
    if (std::setlocale(LC_NUMERIC, "tr_TR.UTF-8") != nullptr || std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        const json text = " 1.25 ";
        // A reader bound to the locale, such as strtod, would stop at the point and give 1. EXPECT
        // rather than ASSERT lets the locale be put back below even after a mismatch.
        EXPECT_EQ(ZembAIClient::parseFiniteDouble(&text), 1.25);
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
}

// ---- Against the fake back ends ----------------------------------------------------------

class AIClientAtFake : public ::testing::Test {
protected:
    // The server lives as long as the suite, so its scripted replies and recorded requests outlast
    // a single test. Each test therefore scripts the paths it relies on, and requests are counted
    // from a baseline.
    static void SetUpTestSuite() { fake_ = new ZembTestFakeModelServer(); }
    static void TearDownTestSuite() {
        delete fake_;
        fake_ = nullptr;
    }

    void SetUp() override {
        ZembLanguage::setCurrent(ZembLanguage::en);
        // ASSERT in SetUp keeps the test body from running when the token could not be saved; the
        // gateway cases would otherwise fail for a misleading reason.
        ASSERT_TRUE(manager_.saveToken("tok-1"));
        // Marks where this test's requests begin, since the fake still holds those of earlier
        // tests.
        recordedBefore_ = fake_->requests().size();
    }

    // Requests the fake received in this test.
    std::vector<json> newRequests() const {
        // Skips the requests up to the baseline. Tests that loop over cases move recordedBefore_
        // forward, so they see the requests of the current case alone.
        auto all = fake_->requests();
        return std::vector<json>(all.begin() + static_cast<std::ptrdiff_t>(recordedBefore_), all.end());
    }

    // The callback writes into this fixture, so a client or stream made here must be finished
    // before the fixture goes. It takes the lock because a balance may arrive on another thread
    // than the one that reads the list.
    ZembAIClient client() {
        return ZembAIClient(http_, &manager_, [this](std::optional<double> usd, std::optional<double> credits) {
            std::lock_guard lock(mutex_);
            balances_.push_back({usd, credits});
        });
    }

    // Returns a copy made under the lock, so the caller compares a fixed state even if another
    // balance arrives meanwhile.
    std::vector<ZembAIBalance> balances() {
        std::lock_guard lock(mutex_);
        return balances_;
    }

    // Pulls the whole stream: its deltas, and the error it ended with.
    struct Pulled {
        std::vector<std::string> deltas;
        std::exception_ptr error;
        // The number of balances at the moment the stream ended. It is kept apart from the final
        // list, so a balance that comes too late shows up as a smaller count.
        std::size_t balancesAtEnd = 0;
    };
    // Keeps the exception instead of passing it on, so the deltas that came before it are not
    // lost. It is held without regard to its type; a test rethrows it inside aiErrorOf to learn
    // what it was.
    Pulled pull(ZembAIChatStream& stream) {
        Pulled pulled;
        try {
            while (auto delta = stream.next())
                pulled.deltas.push_back(*delta);
        } catch (...) {
            pulled.error = std::current_exception();
        }
        pulled.balancesAtEnd = balances().size();
        return pulled;
    }

    static inline ZembTestFakeModelServer* fake_ = nullptr;
    // Members are built in this order, so both variables are set before manager_ and http_ exist,
    // and SetUpTestSuite has already made the fake they point at. They are destroyed in reverse,
    // which puts the variables back after the client's parts are gone. This one names the fake's
    // certificate authority, so that https to the fake can pass the certificate check.
    ScopedVariable trust_{"SSL_CERT_FILE", fake_->caCertificate().string()};
    ScopedVariable gateway_{"ZEMBRAKOR_API_URL", fake_->gatewayURL()};
    ZembTestFolder folder_{"zemb-ai-account"};
    ZembCreditsAccountManager manager_{std::filesystem::path(folder_.path()) / "Zembrakor"};
    ZembHTTPClient http_;
    std::size_t recordedBefore_ = 0;
    std::mutex mutex_;
    std::vector<ZembAIBalance> balances_;
};

TEST_F(AIClientAtFake, CredentialsGoOnlyWhereTheyBelong) {
    // The content is padded while the calls below must return "ok", so a whole reply is trimmed.
    const json reply = {{"choices", json::array({{{"message", {{"content", " ok "}}}}})}};
    for (const char* path : {"/v1/chat/completions", "/api/chat", "/v1/ai/chat/completions"})
        fake_->setReply(path, {{"json", reply}});
    const std::string gateway = fake_->gatewayURL() + "/v1/ai/chat/completions";
    // Another port of the same loopback address is another origin.
    const std::string otherPort = fake_->cloudURL() + "/v1/ai/chat/completions";
    struct Case {
        const char* name;
        ZembAIConfig config;
        std::optional<std::string> key;
        // Empty when the call should succeed. When set, the case also demands that no request
        // reached the fake.
        std::optional<Kind> error;
        std::string authorization;  // "" = none
        // Whether the app header is expected; the two cases at the gateway's own origin set it.
        bool appHeader = false;
        std::optional<bool> streamKey;  // the body's "stream", when present
    };
    // Keys are trimmed, so "  k  " goes out as "Bearer k"; a blank key counts as none. A line feed
    // in a key is refused, since it would break the header in two. A key over plain http to
    // another host is refused as a bad endpoint, while a local server works with or without one. A
    // bad address is reported even where the key is missing too. The saved token goes to the
    // gateway's origin alone, and another port already makes another origin.
    const std::vector<Case> cases = {
        {"own key at a local port", {Provider::openAI, fake_->localURL() + "/v1/chat/completions", "m"}, "  k  ",
         std::nullopt, "Bearer k"},
        {"own key at a cloud over https", {Provider::openAI, fake_->cloudURL() + "/v1/chat/completions", "m"}, "k2",
         std::nullopt, "Bearer k2"},
        {"blank key elsewhere", {Provider::openAI, "https://api.openai.example/v1/chat/completions", "m"}, "   ",
         Kind::missingAPIKey},
        {"keyless local server", {Provider::openAI, fake_->localURL() + "/v1/chat/completions", "m"}, std::nullopt,
         std::nullopt, ""},
        {"key with a line feed", {Provider::openAI, fake_->localURL() + "/v1/chat/completions", "m"}, "a\nb",
         Kind::missingAPIKey},
        {"own key in the clear to another host", {Provider::openAI, "http://gw.example/v1/chat/completions", "m"},
         "k", Kind::invalidEndpoint},
        {"not a URL, even without a key", {Provider::openAI, "not a url", "m"}, std::nullopt, Kind::invalidEndpoint},
        {"empty Ollama endpoint", {Provider::ollamaLocal, "", "m"}, std::nullopt, Kind::invalidEndpoint},
        {"Ollama ignores a key", {Provider::ollamaLocal, fake_->localURL() + "/api/chat", "m"}, "k", std::nullopt, "",
         false, false},
        {"saved token at the gateway", {Provider::zembrakorCredits, gateway, "m"}, std::nullopt, std::nullopt,
         "Bearer tok-1", true},
        {"own key at the gateway", {Provider::zembrakorCredits, gateway, "m"}, " own ", std::nullopt, "Bearer own",
         true},
        {"saved token never to another origin", {Provider::zembrakorCredits, otherPort, "m"}, std::nullopt,
         Kind::missingAPIKey},
        {"own key elsewhere, without the app header", {Provider::zembrakorCredits, otherPort, "m"}, "own",
         std::nullopt, "Bearer own", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves the baseline to this case, so newRequests leaves out what the earlier cases sent.
        recordedBefore_ = fake_->requests().size();
        // The inner check sits inside the call: when complete throws, it is not evaluated, and the
        // error alone decides the case.
        const auto error = aiErrorOf([&] { EXPECT_EQ(client().complete("sys", "usr", c.config, c.key), "ok"); });
        EXPECT_EQ(error ? std::optional<Kind>(error->kind()) : std::nullopt, c.error);
        const auto sent = newRequests();
        if (c.error) {
            // The refusal has to come before anything is sent; an error raised after the request
            // would come too late to keep the key back.
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        const json& request = sent.front();
        EXPECT_EQ(ZembTestFakeModelServer::header(request, "Authorization"), c.authorization);
        // Checked apart from the value, because an empty header and a missing one could look the
        // same in the line above.
        EXPECT_EQ(ZembTestFakeModelServer::hasHeader(request, "Authorization"), !c.authorization.empty());
        EXPECT_EQ(ZembTestFakeModelServer::header(request, "X-Zembrak-App"),
                  c.appHeader ? ZembCreditsAccountManager::currentAppHeader() : "");
        EXPECT_EQ(ZembTestFakeModelServer::header(request, "Content-Type"), "application/json");
        // Other Accept values are allowed; what must not happen is that a call for a whole reply
        // asks for an event stream.
        EXPECT_FALSE(ZembTestFakeModelServer::hasHeader(request, "Accept") &&
                     ZembTestFakeModelServer::header(request, "Accept") == "text/event-stream");
        const json body = json::parse(request.at("body").get<std::string>());
        const json messages = json::array({{{"role", "system"}, {"content", "sys"}}, {{"role", "user"}, {"content", "usr"}}});
        EXPECT_EQ(body.at("messages"), messages);
        EXPECT_EQ(body.at("model"), "m");
        if (c.streamKey) {
            EXPECT_EQ(body.at("stream"), *c.streamKey);
            // The three members are "model", "messages" and "stream", so the count shows that
            // nothing else was added.
            EXPECT_EQ(body.size(), 3u);
        } else {
            EXPECT_EQ(body.size(), 2u);  // exactly "model" and "messages"
        }
    }
    // Without any saved token the gateway needs a key.
    manager_.clearLocalToken();
    // The blank key counts as no key, and with the saved token gone there is nothing left to send.
    EXPECT_EQ(aiErrorOf([&] { client().complete("", "", {Provider::zembrakorCredits, gateway, "m"}, " "); }),
              ZembAIClientError::missingAPIKey());
}

TEST_F(AIClientAtFake, WholeReplies) {
    struct Case {
        const char* name;
        json reply;  // a fake reply
        std::optional<std::string> text;
        std::optional<ZembAIClientError> error;
    };
    // Blank content is still an answer and gives "", while content of a wrong type gives the empty
    // response error. Parts without text are skipped and the others joined by a line feed: " a",
    // an image and "b " become "a\nb". A reply that is no JSON, or no HTTP at all, ends in the
    // same empty response error, and a failed status goes through the mapping tested above.
    const std::vector<Case> cases = {
        {"blank content", {{"json", {{"choices", json::array({{{"message", {{"content", "  \n "}}}}})}}}}, ""},
        {"content parts",
         {{"json",
           {{"choices", json::array({{{"message",
                                       {{"content", json::array({{{"text", " a"}}, {{"type", "image"}}, {{"text", "b "}}})}}}}})}}}},
         "a\nb"},
        {"Ollama message after empty choices",
         {{"json", {{"choices", json::array()}, {"message", {{"content", " hi "}}}}}}, "hi"},
        {"top-level response", {{"json", {{"response", "r"}}}}, "r"},
        {"no text", {{"json", {{"choices", json::array({{{"message", {{"content", 5}}}}})}}}}, std::nullopt,
         ZembAIClientError::emptyResponse()},
        {"not JSON", {{"body", "<html>"}}, std::nullopt, ZembAIClientError::emptyResponse()},
        {"not HTTP at all", {{"raw", "nonsense\r\n\r\n"}}, std::nullopt, ZembAIClientError::emptyResponse()},
        {"failed status", {{"status", 404}, {"body", "Not here"}}, std::nullopt,
         ZembAIClientError::httpError(404, "Not here")},
        {"budget", {{"status", 402}, {"json", {{"error", "APP_BUDGET_EXCEEDED"}, {"app", "Foo"}, {"message", "m"}}}},
         std::nullopt, ZembAIClientError::appBudgetExceeded("Foo", "m")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_->setReply("/v1/chat/completions", c.reply);
        const ZembAIConfig config{Provider::openAI, fake_->localURL() + "/v1/chat/completions", "m"};
        std::optional<std::string> text;
        // The text stays empty when the call throws, so each case checks both that the right thing
        // came back and that the other did not.
        const auto error = aiErrorOf([&] { text = client().complete("s", "u", config, std::nullopt); });
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(AIClientAtFake, GatewayRepliesDeliverTheirBalance) {
    const std::string gateway = fake_->gatewayURL() + "/v1/ai/chat/completions";
    const json message = {{"choices", json::array({{{"message", {{"content", "x"}}}}})}};
    json billed = message;
    // 2,500,000 micros, so 2.5 dollars are expected wherever this billing counts.
    billed["zembrakor_billing"] = {{"available_micros", 2500000}};
    struct Case {
        const char* name;
        json reply;
        std::string endpoint;
        std::vector<ZembAIBalance> expected;
    };
    // A balance counts when the reply succeeded and came from the gateway's own origin. The status
    // 500 and the other port both carry the same billing as the first case and must still deliver
    // nothing.
    const std::vector<Case> cases = {
        {"JSON micros", {{"json", billed}}, gateway, {{2.5, std::nullopt}}},
        {"headers",
         {{"json", message}, {"headers", {{"X-Zembrak-Available-Usd", "1.5"}, {"X-Zembrak-Credits-Available", "42"}}}},
         gateway,
         {{1.5, 42.0}}},
        {"no balance anywhere", {{"json", message}}, gateway, {}},
        {"not from a failed reply", {{"status", 500}, {"json", billed}}, gateway, {}},
        {"not from another origin", {{"json", billed}}, fake_->cloudURL() + "/v1/ai/chat/completions", {}},
    };
    fake_->setReply("/v1/ai/chat/completions", {{"json", message}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list belongs to the fixture and lasts for the whole test, so each case has to start
        // from an empty one.
        balances_.clear();
        fake_->setReply("/v1/ai/chat/completions", c.reply);
        // The case with status 500 throws here, and just its balance matters. An exception of
        // another type is not caught and still fails the test.
        try {
            client().complete("", "", {Provider::zembrakorCredits, c.endpoint, "m"}, std::string("k"));
        } catch (const ZembAIClientError&) {
        }
        EXPECT_EQ(balances(), c.expected);
    }
}

TEST_F(AIClientAtFake, WithoutACallbackTheSharedCreditsStoreHearsOnTheMainThread) {
    json billed = {{"choices", json::array({{{"message", {{"content", "x"}}}}})},
                   {"zembrakor_billing", {{"available_usd", "3.25"}, {"credits_available", 3250}}}};
    fake_->setReply("/v1/ai/chat/completions", {{"json", billed}});
    ZembCreditsAccountStore& store = ZembCreditsAccountStore::shared();
    // Built without a callback, unlike client(), so the balance has to find its way to the shared
    // store.
    const ZembAIClient plain(http_, &manager_);
    const ZembAIConfig config{Provider::zembrakorCredits, fake_->gatewayURL() + "/v1/ai/chat/completions", "m"};
    std::promise<std::string> reply;
    auto answered = reply.get_future();
    // Joined however the test ends.
    std::jthread worker([&] { reply.set_value(plain.complete("", "", config, std::nullopt)); });
    // Runs the main loop while the worker waits for its answer, so work handed to the main thread
    // gets done. Simply blocking on the future would leave such work waiting. After 60 seconds the
    // test gives up.
    ASSERT_TRUE(ZembRunLoop::main().runUntil(
        [&] { return answered.wait_for(0s) == std::future_status::ready; }, 60s));
    // Joined here as well, so the worker is finished with the client before the store is read.
    worker.join();
    EXPECT_EQ(answered.get(), "x");
    ASSERT_TRUE(store.profile().get().has_value());
    // The text "3.25" in dollars must arrive as 3,250,000, because the store counts in micros.
    EXPECT_EQ(store.profile().get()->availableMicros, 3'250'000);
}

// ---- Streams ---------------------------------------------------------------------------

TEST_F(AIClientAtFake, ServerSentEventsBecomeDeltas) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string end;
        std::vector<std::string> deltas;
    };
    // Comments, other event fields and plain words are passed over, "data:" works with or without
    // a blank behind it, and nothing after [DONE] is delivered, so "X" must not show. Deltas are
    // not trimmed: " b " keeps its blanks. Parts are joined without a separator, "p" and "q" to
    // "pq", unlike in a whole reply. A delta whose content holds no text still hides the message
    // beside it, while a delta without content lets the message "m" through.
    const std::vector<Case> cases = {
        {"comments, event fields and the end mark",
         {dataLine(sse({{"content", "Hel"}})), ": keepalive", "event: x", "id: 7", "retry: 10", "",
          "data:" + sse({{"content", "lo"}}).dump(), "plain words", "data:   [DONE]  ",
          dataLine(sse({{"content", "X"}}))},
         "\n",
         {"Hel", "lo"}},
        {"bare JSON lines and CR endings", {sse({{"content", "a"}}).dump(), dataLine(sse({{"content", " b "}}))}, "\r",
         {"a", " b "}},
        {"CRLF endings and no end mark", {dataLine(sse({{"content", "a"}})), dataLine(sse({{"content", "b"}}))}, "\r\n",
         {"a", "b"}},
        {"parts, empty content, message and text",
         {dataLine(sse({{"content", json::array({{{"text", "p"}}, {{"x", 1}}, {{"text", "q"}}})}})),
          dataLine({{"choices", json::array({{{"delta", {{"content", json::array({{{"x", 1}}})}}},
                                              {"message", {{"content", "ignored"}}}}})}}),
          dataLine(sse({{"content", ""}})),
          dataLine({{"choices", json::array({{{"delta", json::object()}, {"message", {{"content", "m"}}}}})}}),
          dataLine({{"choices", json::array({{{"text", "t"}}})}}), dataLine({{"choices", json::array({1})}}),
          "data: not json", "data: [1,2]"},
         "\n",
         {"pq", "m", "t"}},
        {"an empty stream", {}, "\n", {}},
        {"a byte-order mark before the first event",
         {"\xEF\xBB\xBF" + dataLine(sse({{"content", "a"}})), dataLine(sse({{"content", "b"}}))}, "\n", {"a", "b"}},
    };
    fake_->setReply("/v1/ai/chat/completions", {{"json", nullptr}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake ends each line with "end", which lets one table cover line feeds, carriage
        // returns and both together.
        fake_->setReply("/sse", {{"lines", c.lines}, {"end", c.end}});
        recordedBefore_ = fake_->requests().size();
        auto stream = client().completeStreaming("s", "u", {Provider::openAI, fake_->localURL() + "/sse", "m"}, "k");
        const Pulled pulled = pull(*stream);
        EXPECT_EQ(pulled.deltas, c.deltas);
        EXPECT_FALSE(pulled.error);
        const auto sent = newRequests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(ZembTestFakeModelServer::header(sent[0], "Accept"), "text/event-stream");
        EXPECT_EQ(json::parse(sent[0].at("body").get<std::string>()).at("stream"), true);
    }
}

TEST_F(AIClientAtFake, OllamaLinesBecomeDeltas) {
    // With nullopt the line has no "done" member at all, which is a different input from "done":
    // false.
    auto line = [](const char* content, std::optional<bool> done) {
        json object = {{"message", {{"content", content}}}};
        if (done)
            object["done"] = *done;
        return object.dump();
    };
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> deltas;
    };
    // The line that says done still gives its own text, so "c" is delivered and "d" behind it is
    // not. A stream without such a line ends plainly when the body ends. Lines are bare JSON here,
    // so one that starts with "data: " is skipped just like garbage.
    const std::vector<Case> cases = {
        {"done ends early", {line("a", false), json({{"response", "b"}}).dump(), line("c", true), line("d", false)},
         {"a", "b", "c"}},
        {"no done line", {line("a", false), "data: " + line("x", false), "garbage", line("b", std::nullopt)},
         {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_->setReply("/api/chat", {{"lines", c.lines}});
        recordedBefore_ = fake_->requests().size();
        auto stream = client().completeStreaming("s", "u", {Provider::ollamaLocal, fake_->localURL() + "/api/chat", "m"},
                                                 std::nullopt);
        const Pulled pulled = pull(*stream);
        EXPECT_EQ(pulled.deltas, c.deltas);
        EXPECT_FALSE(pulled.error);
        const auto sent = newRequests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FALSE(ZembTestFakeModelServer::hasHeader(sent[0], "Authorization"));
        // Ollama answers with one JSON object per line and not with server-sent events, so the
        // request must not ask for those.
        EXPECT_NE(ZembTestFakeModelServer::header(sent[0], "Accept"), "text/event-stream");
    }
}

TEST_F(AIClientAtFake, GatewayStreamDeliversOneBalanceBeforeItsEnd) {
    // The headers say 1.5 dollars and 7 credits, the second event says 42 credits. The JSON wins
    // for the credits and the header fills in the dollars, which makes the expected balance {1.5,
    // 42}.
    fake_->setReply("/v1/ai/chat/completions",
                    {{"headers", {{"X-Zembrak-Available-Usd", "1.5"}, {"X-Zembrak-Credits-Available", "7"}}},
                     {"lines",
                      {dataLine(sse({{"content", "Hel"}})),
                       dataLine({{"choices", json::array({{{"delta", {{"content", "lo"}}}}})},
                                 {"zembrakor_billing", {{"credits_available", "42"}}}}),
                       "data: [DONE]", dataLine(sse({{"content", "X"}}))}}});
    const ZembAIConfig config{Provider::zembrakorCredits, fake_->gatewayURL() + "/v1/ai/chat/completions", "m"};
    auto stream = client().completeStreaming("s", "u", config, std::nullopt);
    // Nothing is delivered while deltas are still to come.
    ASSERT_EQ(stream->next(), "Hel");
    ASSERT_EQ(stream->next(), "lo");
    // Both deltas are taken, so just the end is left to pull; the "X" behind [DONE] would show up
    // here as a third delta.
    const Pulled pulled = pull(*stream);
    EXPECT_TRUE(pulled.deltas.empty());
    EXPECT_FALSE(pulled.error);
    // Counted as soon as next() reported the end, so the balance must already be there by then and
    // not arrive some time later.
    EXPECT_EQ(pulled.balancesAtEnd, 1u);
    EXPECT_EQ(balances(), (std::vector<ZembAIBalance>{{1.5, 42.0}}));
    EXPECT_EQ(ZembTestFakeModelServer::header(newRequests().at(0), "Authorization"), "Bearer tok-1");
}

TEST_F(AIClientAtFake, StreamFailures) {
    fake_->setReply("/big", {{"status", 429}, {"repeat", json::array({"x", 1 << 20, 65536})}});
    fake_->setReply("/bad", {{"status", 500}, {"json", {{"error", {{"message", "down"}}}}}});
    fake_->setReply("/not-http", {{"raw", "nonsense\r\n\r\n"}});
    // One line that never ends: the stream gives up at 8 MiB instead of growing.
    fake_->setReply("/endless-line", {{"lines", json::array()}, {"endless", std::string(65536, 'x')}, {"end", ""}});
    struct Case {
        const char* name;
        ZembAIConfig config;
        std::optional<std::string> key;
        ZembAIClientError expected;
    };
    // The first four cases fail on what the server sends, the last two on the setting before a
    // usable request exists. The failed body of many "x" is cut to 300 characters, the same limit
    // as for whole replies.
    const std::vector<Case> cases = {
        {"large failed body", {Provider::openAI, fake_->localURL() + "/big", "m"}, "k",
         ZembAIClientError::httpError(429, std::string(300, 'x'))},
        {"failed status", {Provider::openAI, fake_->localURL() + "/bad", "m"}, "k",
         ZembAIClientError::httpError(500, "down")},
        {"line over 8 MiB", {Provider::openAI, fake_->localURL() + "/endless-line", "m"}, "k",
         ZembAIClientError::emptyResponse()},
        {"not HTTP at all", {Provider::openAI, fake_->localURL() + "/not-http", "m"}, "k",
         ZembAIClientError::emptyResponse()},
        {"no key", {Provider::openAI, "https://api.openai.example/v1", "m"}, std::nullopt,
         ZembAIClientError::missingAPIKey()},
        {"no URL", {Provider::openAI, "::", "m"}, "k", ZembAIClientError::invalidEndpoint()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This call stands outside any try block: even a missing key or a bad address must not
        // throw here but come out of next(), where pull catches it.
        auto stream = client().completeStreaming("s", "u", c.config, c.key);
        const Pulled pulled = pull(*stream);
        EXPECT_TRUE(pulled.deltas.empty());
        // Rethrown so that aiErrorOf can sort it by type. Without an error the lambda just
        // returns, and the nullopt then fails the comparison.
        EXPECT_EQ(aiErrorOf([&] {
                      if (pulled.error)
                          std::rethrow_exception(pulled.error);
                  }),
                  c.expected);
    }
    // The client closed the big body after its first 8,192 bytes instead of reading 1 MB.
    const json closed = fake_->waitForClosedStream("/big", 30s);
    // ASSERT, because the next line reads a member that a null value does not have.
    ASSERT_FALSE(closed.is_null());
    // The count equals one piece of the scripted body, so the connection was closed before a
    // second piece was counted.
    EXPECT_EQ(closed.at("sent"), 65536);
    // Null would mean that the fake saw no close within 30 seconds, so the client would still be
    // holding on to the endless line.
    EXPECT_FALSE(fake_->waitForClosedStream("/endless-line", 30s).is_null());
}

// A back end that fails part way through its answer says so inside the stream: the text
// so far stays delivered and the stream ends with that error, not as a whole answer. The
// stream's own status is no status of that error.
TEST_F(AIClientAtFake, AnErrorPartWayEndsTheStreamAfterTheTextSoFar) {
    struct Case {
        const char* name;
        Provider provider;
        std::string path;
        std::vector<std::string> lines;
        ZembAIClientError expected;
        std::string text;
    };
    const std::string hello = dataLine(sse({{"content", "Hel"}}));
    const std::string more = dataLine(sse({{"content", "lo"}}));
    // Each case goes on with "lo" after the error, which would show if the stream kept running.
    // The status is the error's own code, such as 529; without one it is 0, and the text then has
    // no "HTTP" in front. An error event takes its text from the data line, either as plain words
    // or from its "message" member, and an empty data line becomes the empty response error.
    const std::vector<Case> cases = {
        {"an error object with a status code", Provider::openAI, "/sse",
         {hello, dataLine({{"error", {{"message", "overloaded"}, {"code", 529}}}}), more, "data: [DONE]"},
         ZembAIClientError::httpError(529, "overloaded"), "HTTP 529: overloaded"},
        {"an error object without one", Provider::openAI, "/sse",
         {hello, dataLine({{"error", {{"message", "cut off"}, {"type", "server_error"}}}}), more},
         ZembAIClientError::httpError(0, "cut off"), "cut off"},
        {"an error event in plain text", Provider::openAI, "/sse",
         {hello, "event: error", "data: rate limited", "", more},
         ZembAIClientError::httpError(0, "rate limited"), "rate limited"},
        {"an error event with a message", Provider::openAI, "/sse",
         {hello, "event: error", dataLine({{"message", "quota used up"}}), "", more},
         ZembAIClientError::httpError(0, "quota used up"), "quota used up"},
        {"an error event that says nothing", Provider::openAI, "/sse",
         {hello, "event: error", "data:", "", more},
         ZembAIClientError::emptyResponse(), "Provider returned an empty response."},
        {"an Ollama error line", Provider::ollamaLocal, "/api/chat",
         {json({{"message", {{"content", "Hel"}}}}).dump(), json({{"error", "model crashed"}}).dump(),
          json({{"message", {{"content", "lo"}}}, {"done", true}}).dump()},
         ZembAIClientError::httpError(0, "model crashed"), "model crashed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_->setReply(c.path, {{"lines", c.lines}});
        auto stream = client().completeStreaming("s", "u", {c.provider, fake_->localURL() + c.path, "m"}, "k");
        const Pulled pulled = pull(*stream);
        EXPECT_EQ(pulled.deltas, std::vector<std::string>{"Hel"});
        const std::optional<ZembAIClientError> error = aiErrorOf([&] {
            if (pulled.error)
                std::rethrow_exception(pulled.error);
        });
        EXPECT_EQ(error, c.expected);
        // A missing error has already been reported by the check above; this guard keeps the test
        // from reading an empty optional.
        if (error)
            EXPECT_EQ(error->localizedDescription(ZembLanguage::en), c.text);
    }
    // The gateway's stream that breaks off delivers no balance.
    fake_->setReply("/v1/ai/chat/completions",
                    {{"headers", {{"X-Zembrak-Credits-Available", "7"}}},
                     {"lines", {hello, dataLine({{"error", "upstream"}})}}});
    auto stream = client().completeStreaming(
        "s", "u", {Provider::zembrakorCredits, fake_->gatewayURL() + "/v1/ai/chat/completions", "m"}, std::nullopt);
    // The header with 7 credits came before the first delta, yet a stream that ends in an error
    // must keep it back.
    EXPECT_TRUE(pull(*stream).error);
    EXPECT_TRUE(balances().empty());
}

// Some back ends send an "error" member on every event; one that holds no error is none.
TEST_F(AIClientAtFake, AnErrorMemberWithoutAnErrorKeepsTheStreamGoing) {
    const std::string hello = dataLine(sse({{"content", "Hel"}}));
    const std::string more = dataLine(sse({{"content", "lo"}}));
    // The empty value of each JSON type. Zero appears twice because the library keeps whole
    // numbers and floating-point numbers as separate types, and a check for one would miss the
    // other.
    for (const json& none :
         {json(false), json(0), json(0.0), json::object(), json::array(), json(""), json(nullptr)}) {
        SCOPED_TRACE(none.dump());
        fake_->setReply("/sse", {{"lines", {hello, dataLine({{"error", none}}), more, "data: [DONE]"}}});
        auto events =
            client().completeStreaming("s", "u", {Provider::openAI, fake_->localURL() + "/sse", "m"}, "k");
        Pulled pulled = pull(*events);
        EXPECT_EQ(pulled.deltas, (std::vector<std::string>{"Hel", "lo"}));
        EXPECT_FALSE(pulled.error);

        // The same values on Ollama's lines, which carry the error member beside the message. The
        // last line also says done, so the stream has to end as a whole answer.
        fake_->setReply(
            "/api/chat",
            {{"lines",
              {json({{"message", {{"content", "Hel"}}}, {"error", none}}).dump(),
               json({{"message", {{"content", "lo"}}}, {"error", none}, {"done", true}}).dump()}}});
        auto lines = client().completeStreaming(
            "s", "u", {Provider::ollamaLocal, fake_->localURL() + "/api/chat", "m"}, "k");
        pulled = pull(*lines);
        EXPECT_EQ(pulled.deltas, (std::vector<std::string>{"Hel", "lo"}));
        EXPECT_FALSE(pulled.error);
    }
}

// Deltas arriving faster than they are taken wait in the stream: past the size of a whole
// reply the stream ends with "Response too large" instead of growing.
TEST_F(AIClientAtFake, AStreamedReplyIsCappedLikeAWholeOne) {
    // Each event holds 65,536 characters, far below the limit of 8 MiB for one line, so it is the
    // sum of the events that must reach the cap and not a single line.
    const std::string piece(64 * 1024, 'x');
    fake_->setReply("/flood", {{"lines", json::array()}, {"endless", dataLine(sse({{"content", piece}}))}});
    auto stream = client().completeStreaming("s", "u", {Provider::openAI, fake_->localURL() + "/flood", "m"}, "k");
    // Past the cap by one piece, a stream that has not ended has no cap.
    const std::size_t most = ZembAIClient::maxReplyBytes / piece.size() + 1;
    std::size_t received = 0;
    std::optional<ZembHTTPError> error;
    try {
        while (stream->next()) {
            // Leaves an endless reply that was not capped, so the test fails at the checks below
            // instead of running on.
            if (++received > most)
                break;
        }
    } catch (const ZembHTTPError& failure) {
        // The cap is reported as an HTTP error and not as the client's own type. An exception of
        // another type escapes this catch and fails the test.
        error = failure;
    }
    // Drops the stream before the checks, so it cannot keep the connection open when the fake is
    // asked about it at the end.
    stream.reset();
    EXPECT_LE(received, most);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), ZembHTTPError::Kind::responseTooLarge);
    EXPECT_STREQ(error->what(), "Response too large");
    EXPECT_FALSE(fake_->waitForClosedStream("/flood", 30s).is_null());
}

TEST_F(AIClientAtFake, AConsumerThatStopsLeavesNoProducerRunning) {
    fake_->setReply("/endless", {{"lines", {dataLine(sse({{"content", "a"}}))}}, {"endless", dataLine(sse({{"content", "b"}}))}});
    // Sends one event that already holds a balance and then goes silent, so the next read has
    // nothing to return until somebody stops it.
    fake_->setReply("/v1/ai/chat/completions",
                    {{"lines", {dataLine({{"choices", json::array({{{"delta", {{"content", "a"}}}}})},
                                          {"zembrakor_billing", {{"credits_available", 5}}}})}},
                     {"silent", true}});
    {
        auto stream = client().completeStreaming("s", "u", {Provider::openAI, fake_->localURL() + "/endless", "m"}, "k");
        // Ten deltas show that the producer is well under way, so the cancel below hits a running
        // stream and not one that has yet to start.
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(stream->next().has_value());
        stream->cancel();
        EXPECT_EQ(stream->next(), std::nullopt);  // a plain end, no error
    }
    // Asked after the block has destroyed the stream. The scripted body has no end of its own, so
    // a close must come from the client's side.
    EXPECT_FALSE(fake_->waitForClosedStream("/endless", 30s).is_null());

    // A stop request while waiting on a silent server; no balance for a stopped stream.
    const ZembAIConfig gateway{Provider::zembrakorCredits, fake_->gatewayURL() + "/v1/ai/chat/completions", "m"};
    auto stream = client().completeStreaming("s", "u", gateway, std::nullopt);
    ASSERT_EQ(stream->next(), "a");
    std::stop_source stop;
    // Comes from another thread because next() blocks this one. The request may land before the
    // wait begins or during it, and both must give a plain end.
    std::thread stopper([&] { stop.request_stop(); });
    EXPECT_EQ(stream->next(stop.get_token()), std::nullopt);
    stopper.join();
    stream.reset();  // waits for the producer
    EXPECT_FALSE(fake_->waitForClosedStream("/v1/ai/chat/completions", 30s).is_null());
    // The event with 5 credits was received, but the stream was stopped before its end. With the
    // producer gone nothing can be delivered any more, so an empty list is final.
    EXPECT_TRUE(balances().empty());
}

}  // namespace
