/*
 * Sends one user text to an AI provider and prints the answer as JSON lines, or prints a
 * provider's default configuration. runChat checks the options, builds the configuration, settles
 * where the key comes from and then asks ZembAIClient for a whole reply or a stream of deltas.
 * Failures of the request end in printFailure, which gives exit code 1; wrong options are thrown
 * as UsageError before the client is made.
 */
#include "ZembKit/core/tools/ZembKitDevChat.hpp"

#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "ZembKit/core/AI/ZembAIClient.hpp"
#include "ZembKit/core/AI/ZembAIConfig.hpp"
#include "ZembKit/core/AI/ZembAIKeyStore.hpp"
#include "ZembKit/core/tools/ZembKitDevGroup.hpp"

namespace {

constexpr const char* usageText =
    "usage: zembkit-dev chat [--stream] --provider P --endpoint URL [--model M] [--key K | --key-from-keyring]\n"
    "                        [--system TEXT] USER-TEXT\n"
    "       zembkit-dev config default P\n"
    "P is ollamaLocal, openAI or zembrakorCredits.\n";

using UsageError = ZembKitDevUsageError;

// `incomplete`: deltas of the reply went out before it failed, so what was printed is a
// cut-off answer.
int printFailure(const std::exception_ptr& error, bool incomplete = false) {
    nlohmann::json line;
    try {
        std::rethrow_exception(error);
    } catch (const ZembAIClientError& failure) {
        line = {{"error", failure.errorDescription()}, {"kind", ZembAIClientError::kindName(failure.kind())}};
        // An error sent inside a successful stream has no status of its own.
        if (failure.kind() == ZembAIClientError::Kind::httpError && failure.statusCode() != 0)
            line["status"] = failure.statusCode();
    } catch (const ZembHTTPError& failure) {
        line = {{"error", failure.errorDescription()}, {"kind", "transport"}};
    } catch (const std::exception& failure) {
        line = {{"error", failure.what()}, {"kind", "other"}};
    }
    if (incomplete)
        line["incomplete"] = true;
    zembKitDevPrint(line);
    return 1;
}

// Throws instead of returning an empty value, so both commands treat an unknown provider as a
// usage error.
ZembAIProvider providerNamed(const std::string& name) {
    const auto provider = ZembAIProvider::fromRawValue(name);
    if (!provider)
        throw UsageError{"unknown provider " + name};
    return *provider;
}

// The word "default" must come first and exactly one provider must follow. No endpoint or model is
// passed, so the printed values are those ZembAIConfig::make fills in.
int runConfig(const std::vector<std::string>& arguments) {
    const std::vector<std::string> words = zembKitDevParse(arguments, {}).positional;
    if (words.size() != 2 || words[0] != "default")
        throw UsageError{"config default P"};
    zembKitDevPrint(ZembAIConfig::make(providerNamed(words[1])));
    return 0;
}

int runChat(const std::vector<std::string>& arguments) {
    const ZembKitDevArguments parsed =
        zembKitDevParse(arguments, {"provider", "endpoint", "model", "key", "system"}, {"stream", "key-from-keyring"});
    const auto provider = parsed.value("provider"), endpoint = parsed.value("endpoint"), model = parsed.value("model");
    auto key = parsed.value("key");
    const std::string system = parsed.value("system").value_or("");
    const bool stream = parsed.has("stream"), keyFromKeyring = parsed.has("key-from-keyring");
    if (!provider || !endpoint || parsed.positional.size() != 1)
        throw UsageError{"chat needs --provider, --endpoint and the user text"};
    const std::string& user = parsed.positional.front();
    if (key && keyFromKeyring)
        throw UsageError{"--key and --key-from-keyring exclude each other"};
    const ZembAIConfig config = ZembAIConfig::make(providerNamed(*provider), *endpoint, model);
    // The key is looked up by the endpoint in the finished configuration, not by the raw option.
    // It overwrites nothing, since --key was ruled out above.
    if (keyFromKeyring)
        key = ZembAIKeyStore::load(config.endpointURL);

    const ZembAIClient client(ZembHTTPClient::shared(), nullptr,
                              [](std::optional<double> availableUSD, std::optional<double> creditsAvailable) {
                                  // Printed whenever the client reports a balance, as a line of
                                  // its own among the reply lines. Either amount may be null.
                                  zembKitDevPrint({{"balance",
                                          {{"availableUSD", zembKitDevOrNull(availableUSD)},
                                           {"creditsAvailable", zembKitDevOrNull(creditsAvailable)}}}});
                              });
    // Remembers whether part of the answer has gone out. If two deltas arrive and the third read
    // throws, the output is two "delta" lines and an error line with "incomplete": true; a failure
    // before the first delta, or without --stream, has no such key.
    bool received = false;
    try {
        if (!stream) {
            zembKitDevPrint({{"reply", client.complete(system, user, config, key)}});
            return 0;
        }
        auto deltas = client.completeStreaming(system, user, config, key);
        while (auto delta = deltas->next()) {
            received = true;
            zembKitDevPrint({{"delta", *delta}});
        }
        // Reached only when the stream ends without an exception, so a "done" line marks a
        // complete answer.
        zembKitDevPrint({{"done", true}});
        return 0;
    } catch (...) {
        return printFailure(std::current_exception(), received);
    }
}

}  // namespace

// The handlers return their own exit codes, and the usage text goes along for the usage errors
// they throw.
int runChatCommand(const std::vector<std::string>& arguments) {
    return zembKitDevRunGroup(arguments, usageText, {{"config", runConfig}, {"chat", runChat}});
}
