// zembkit-dev: the kit's command-line probe. Each command prints JSON objects, one per
// line with sorted keys, and exits 0 when done, 1 when it failed, 2 for a usage error.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Credits/ZembLoopbackHTTP.hpp"
#include "ZembKit/core/Credits/ZembPKCECrypto.hpp"
#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/tools/ZembKitDevChat.hpp"
#include "ZembKit/core/tools/ZembKitDevAgent.hpp"
#include "ZembKit/core/tools/ZembKitDevAgentChat.hpp"
#include "ZembKit/core/tools/ZembKitDevCatalog.hpp"
#include "ZembKit/core/tools/ZembKitDevRows.hpp"

namespace {

constexpr const char* usageText =
    "usage: zembkit-dev account gateway\n"
    "       zembkit-dev account save-token TOKEN | saved-token | clear-token | sign-out\n"
    "       zembkit-dev account profile | providers\n"
    "       zembkit-dev account save-budget APP [--daily N] [--monthly N] [--threshold N]\n"
    "       zembkit-dev account delete-budget APP\n"
    "       zembkit-dev account page topup|budgets [--portal URL] [--language tr]\n"
    "       zembkit-dev pkce random N | challenge VERIFIER\n"
    "       zembkit-dev loopback wait --state S [--timeout T]\n"
    "       zembkit-dev signin browser [--no-open] [--timeout T] | device-start | device-poll CODE\n"
    "       zembkit-dev store refresh | refresh-if-stale SECONDS | signin browser|device | paste TOKEN\n"
    "       zembkit-dev store save-budget [APP] [--daily N] [--monthly N] [--threshold N] | delete-budget [APP]\n"
    "       zembkit-dev store sign-out | live-balance [--usd X] [--credits Y] | open topup|budgets [--language tr]\n"
    "       zembkit-dev chat … | config default P (see zembkit-dev chat)\n"
    "       zembkit-dev value-json | agent … (see zembkit-dev agent)\n"
    "       zembkit-dev rows … | select … (see zembkit-dev rows)\n";

struct UsageError {
    std::string message;
};

void print(const nlohmann::json& line) {
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
}

// The failure as one line: the user's text, and for the gateway's own errors their kind.
int printFailure(const std::exception_ptr& error) {
    nlohmann::json line = {{"error", zembCreditsErrorDescription(error)}};
    try {
        std::rethrow_exception(error);
    } catch (const ZembCreditsError& credits) {
        line["kind"] = ZembCreditsError::kindName(credits.kind());
        if (credits.kind() == ZembCreditsError::Kind::serverError)
            line["status"] = credits.status();
    } catch (const ZembHTTPError&) {
        line["kind"] = "transport";
    } catch (const nlohmann::json::exception&) {
        line["kind"] = "decoding";
    } catch (...) {
    }
    print(line);
    return 1;
}

// "--name value" options after the positional arguments.
struct Options {
    std::vector<std::string> positional;
    std::map<std::string, std::string> named;
};

Options parseOptions(const std::vector<std::string>& arguments, const std::vector<std::string>& allowed) {
    Options options;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument.starts_with("--")) {
            const std::string name = argument.substr(2);
            if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
                throw UsageError{"unknown option " + argument};
            if (index + 1 >= arguments.size())
                throw UsageError{"missing value for " + argument};
            options.named[name] = arguments[++index];
        } else {
            options.positional.push_back(argument);
        }
    }
    return options;
}

std::optional<double> numberOption(const Options& options, const std::string& name) {
    auto found = options.named.find(name);
    if (found == options.named.end())
        return std::nullopt;
    // Locale-free, the whole text.
    const std::string& text = found->second;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw UsageError{"--" + name + " takes a number"};
    return value;
}

void expectCount(const Options& options, std::size_t count) {
    if (options.positional.size() != count)
        throw UsageError{"wrong number of arguments"};
}

int runAccount(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        throw UsageError{"missing command"};
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    ZembCreditsAccountManager& manager = ZembCreditsAccountManager::shared();

    if (command == "gateway") {
        expectCount(parseOptions(rest, {}), 0);
        print({{"gateway", ZembCreditsAccountManager::resolvedGatewayURL(std::nullopt)}});
        return 0;
    }
    if (command == "save-token") {
        Options options = parseOptions(rest, {});
        expectCount(options, 1);
        if (manager.saveToken(options.positional[0])) {
            print({{"saved", true}});
            return 0;
        }
        print({{"saved", false}, {"error", "The token was not saved."}});
        return 1;
    }
    if (command == "saved-token") {
        expectCount(parseOptions(rest, {}), 0);
        std::optional<std::string> token = manager.savedToken();
        print({{"token", token ? nlohmann::json(*token) : nlohmann::json(nullptr)}});
        return 0;
    }
    if (command == "clear-token") {
        expectCount(parseOptions(rest, {}), 0);
        manager.clearLocalToken();
        print({{"cleared", true}});
        return 0;
    }
    if (command == "sign-out") {
        expectCount(parseOptions(rest, {}), 0);
        manager.signOutAndWait();
        print({{"signedOut", true}});
        return 0;
    }
    if (command == "page") {
        Options options = parseOptions(rest, {"portal", "language"});
        expectCount(options, 1);
        const std::string& page = options.positional[0];
        if (page != "topup" && page != "budgets")
            throw UsageError{"page is topup or budgets"};
        const std::string portal =
            options.named.contains("portal") ? options.named["portal"] : std::string(zembCreditsDefaultPortalURL);
        std::optional<ZembLanguage> language = ZembLanguage::en;
        if (options.named.contains("language"))
            language = ZembLanguage::fromRaw(options.named["language"]);
        if (!language)
            throw UsageError{"unknown language"};
        std::optional<std::string> url = page == "topup" ? ZembCreditsAccountManager::topUpURL(portal, *language)
                                                         : ZembCreditsAccountManager::budgetsURL(portal, *language);
        print({{"url", url ? nlohmann::json(*url) : nlohmann::json(nullptr)}});
        return url ? 0 : 1;
    }
    try {
        if (command == "profile") {
            expectCount(parseOptions(rest, {}), 0);
            print({{"profile", manager.fetchProfileAndWait()}});
            return 0;
        }
        if (command == "providers") {
            expectCount(parseOptions(rest, {}), 0);
            print({{"providers", manager.fetchAvailableAIProvidersAndWait()}});
            return 0;
        }
        if (command == "save-budget") {
            Options options = parseOptions(rest, {"daily", "monthly", "threshold"});
            expectCount(options, 1);
            std::optional<ZembAppBudgetStatus> budget =
                manager.saveAppBudgetAndWait(options.positional[0], numberOption(options, "daily"),
                                             numberOption(options, "monthly"), numberOption(options, "threshold"));
            print({{"budget", budget ? nlohmann::json(*budget) : nlohmann::json(nullptr)}});
            return 0;
        }
        if (command == "delete-budget") {
            Options options = parseOptions(rest, {});
            expectCount(options, 1);
            manager.deleteAppBudgetAndWait(options.positional[0]);
            print({{"deleted", true}});
            return 0;
        }
    } catch (const UsageError&) {
        throw;
    } catch (...) {
        return printFailure(std::current_exception());
    }
    throw UsageError{"unknown command " + command};
}

int runPKCE(const std::vector<std::string>& arguments) {
    Options options = parseOptions(arguments, {});
    expectCount(options, 2);
    const std::string& command = options.positional[0];
    const std::string& value = options.positional[1];
    if (command == "challenge") {
        print({{"challenge", ZembPKCECrypto::sha256Base64URL(value)}});
        return 0;
    }
    if (command == "random") {
        std::size_t count = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || count > 1024 * 1024)
            throw UsageError{"random takes a byte count"};
        const std::optional<std::string> random = ZembPKCECrypto::randomBase64URL(count);
        if (!random) {
            print({{"error", "Could not create a secure sign-in code."}});
            return 1;
        }
        print({{"value", *random}});
        return 0;
    }
    throw UsageError{"unknown pkce command " + command};
}

// The listener alone: prints "LISTENING <port>", then the one outcome. A usable callback
// gets the success page.
int runLoopback(const std::vector<std::string>& arguments) {
    Options options = parseOptions(arguments, {"state", "timeout"});
    expectCount(options, 1);
    if (options.positional[0] != "wait" || !options.named.contains("state"))
        throw UsageError{"loopback wait takes --state"};
    const double timeout = numberOption(options, "timeout").value_or(180);
    std::pair<int, std::uint16_t> bound;
    try {
        bound = ZembLoopbackHTTP::bindEphemeralLoopback();
    } catch (...) {
        return printFailure(std::current_exception());
    }
    std::cout << "LISTENING " << bound.second << std::endl;
    ZembLoopbackCancelSignal signal;
    try {
        const ZembLoopbackCallbackHit hit =
            ZembLoopbackHTTP::blockingAcceptLoop(bound.first, options.named["state"], timeout, signal);
        const ZembLanguage language = ZembLanguage::current();
        ZembLoopbackHTTP::writeHTMLPage(
            hit.clientFD, 200, "OK",
            zembText("✓ Zembrakor Account Connected", "✓ Zembrakor Hesabı Bağlandı", std::nullopt, language),
            zembText("Your shared credits are ready across all Zembrakor apps. You can close this browser tab.",
                     "Ortak kredileriniz tüm Zembrakor uygulamalarında kullanıma hazır. Bu tarayıcı sekmesini "
                     "kapatabilirsiniz.",
                     std::nullopt, language),
            "#3ee6a8");
        ::close(hit.clientFD);
        ::close(bound.first);
        print({{"code", hit.code}});
        return 0;
    } catch (...) {
        ::close(bound.first);
        return printFailure(std::current_exception());
    }
}

// Runs an asynchronous sign-in while the main thread runs its loop (the browser is opened
// from there).
template <class T>
ZembCreditsResult<T> onWorkerWithMainLoop(const std::function<void(ZembCreditsCompletion<T>)>& start) {
    std::optional<ZembCreditsResult<T>> outcome;
    start([&outcome](ZembCreditsResult<T> result) {
        ZembMainThread::post([&outcome, result = std::move(result)]() mutable {
            outcome.emplace(std::move(result));
            ZembRunLoop::main().stop();
        });
    });
    ZembRunLoop::main().run();
    return std::move(*outcome);
}

int runSignIn(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        throw UsageError{"missing sign-in command"};
    const std::string& command = arguments.front();
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    ZembCreditsAccountManager& manager = ZembCreditsAccountManager::shared();
    if (command == "browser") {
        const bool open = std::find(rest.begin(), rest.end(), "--no-open") == rest.end();
        std::erase(rest, "--no-open");
        Options options = parseOptions(rest, {"timeout", "portal"});
        expectCount(options, 0);
        const double timeout = numberOption(options, "timeout").value_or(180);
        const std::string portal =
            options.named.contains("portal") ? options.named["portal"] : std::string(zembCreditsDefaultPortalURL);
        const auto result = onWorkerWithMainLoop<std::string>([&](ZembCreditsCompletion<std::string> done) {
            manager.startOneClickSignIn(
                portal, timeout, open, false, [](const std::string& url) { print({{"connectURL", url}}); },
                std::move(done));
        });
        if (!result.hasValue())
            return printFailure(result.error());
        print({{"token", result.value()}});
        return 0;
    }
    try {
        if (command == "device-start") {
            expectCount(parseOptions(rest, {}), 0);
            const std::string client =
                ZembFeedbackService::resolvedCurrentAppName(ZembBundle::main(), "Zembrakor");
            print({{"start", manager.startDeviceSignInAndWait(client)}});
            return 0;
        }
        if (command == "device-poll") {
            Options options = parseOptions(rest, {});
            expectCount(options, 1);
            const ZembDevicePollResult result = manager.pollDeviceSignInAndWait(options.positional[0]);
            static constexpr const char* names[] = {"approved", "pending", "slowDown", "denied", "expired"};
            nlohmann::json line = {{"result", names[static_cast<int>(result.kind)]}};
            if (result.kind == ZembDevicePollResult::Kind::approved)
                line["token"] = result.token;
            print(line);
            return 0;
        }
    } catch (const UsageError&) {
        throw;
    } catch (...) {
        return printFailure(std::current_exception());
    }
    throw UsageError{"unknown sign-in command " + command};
}

// One operation of the shared store on the main loop: every published change as it comes,
// then the derived values.
int runStore(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        throw UsageError{"missing store command"};
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    ZembCreditsAccountStore& store = ZembCreditsAccountStore::shared();
    bool done = false;
    bool watchingSignIn = false;
    std::optional<bool> result;
    auto finish = [&done] {
        done = true;
        ZembRunLoop::main().stop();
    };
    store.observeChanges([&](std::string_view field, const nlohmann::json& value) {
        print({{"field", field}, {"value", value}});
        if (watchingSignIn && field == "isSigningIn" && value == false)
            ZembMainThread::post(finish);  // after the assignment
    });

    if (command == "refresh") {
        expectCount(parseOptions(rest, {}), 0);
        store.refresh(finish);
    } else if (command == "refresh-if-stale") {
        Options options = parseOptions(rest, {});
        expectCount(options, 1);
        double seconds = 0;
        const std::string& text = options.positional[0];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (error != std::errc() || end != text.data() + text.size())
            throw UsageError{"refresh-if-stale takes seconds"};
        store.refreshIfStale(seconds, finish);
    } else if (command == "signin") {
        Options options = parseOptions(rest, {});
        expectCount(options, 1);
        if (options.positional[0] == "browser")
            store.startOneClickSignIn();
        else if (options.positional[0] == "device")
            store.startDeviceSignIn();
        else
            throw UsageError{"signin browser or device"};
        watchingSignIn = true;
    } else if (command == "paste") {
        Options options = parseOptions(rest, {});
        expectCount(options, 1);
        store.saveManualToken(options.positional[0], [&](bool ok) {
            result = ok;
            finish();
        });
    } else if (command == "save-budget" || command == "delete-budget") {
        Options options = parseOptions(rest, command == "save-budget"
                                                  ? std::vector<std::string>{"daily", "monthly", "threshold"}
                                                  : std::vector<std::string>{});
        if (options.positional.size() > 1)
            throw UsageError{"one application at most"};
        std::optional<std::string> app;
        if (!options.positional.empty())
            app = options.positional[0];
        auto completion = [&](bool ok) {
            result = ok;
            finish();
        };
        if (command == "save-budget")
            store.saveAppBudget(app, numberOption(options, "daily"), numberOption(options, "monthly"),
                                numberOption(options, "threshold"), completion);
        else
            store.deleteAppBudget(app, completion);
    } else if (command == "sign-out") {
        expectCount(parseOptions(rest, {}), 0);
        store.signOut(finish);
    } else if (command == "live-balance") {
        Options options = parseOptions(rest, {"usd", "credits"});
        expectCount(options, 0);
        store.applyLiveBillingBalance(numberOption(options, "usd"), numberOption(options, "credits"));
        done = true;
    } else if (command == "open") {
        Options options = parseOptions(rest, {"language"});
        expectCount(options, 1);
        std::optional<ZembLanguage> language = ZembLanguage::en;
        if (options.named.contains("language"))
            language = ZembLanguage::fromRaw(options.named["language"]);
        if (!language)
            throw UsageError{"unknown language"};
        if (options.positional[0] == "topup")
            store.openTopUpPage(*language);
        else if (options.positional[0] == "budgets")
            store.openBudgetsPage(*language);
        else
            throw UsageError{"open topup or budgets"};
        done = true;
    } else {
        throw UsageError{"unknown store command " + command};
    }
    if (!done)
        ZembRunLoop::main().run();
    if (result)
        print({{"result", *result}});
    print({{"healthStatus", zembCreditsHealthStatusName(store.healthStatus())}});
    print({{"currentAppName", store.currentAppName()}});
    const auto budget = store.currentAppBudget();
    print({{"currentAppBudget", budget ? nlohmann::json(*budget) : nlohmann::json(nullptr)}});
    return result.value_or(true) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    ZembBundle::setMain({"ruv.idazezodu.zembkit-dev", "zembkit-dev"});
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        if (arguments.empty())
            throw UsageError{"missing group"};
        const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
        if (arguments.front() == "account")
            return runAccount(rest);
        if (arguments.front() == "pkce")
            return runPKCE(rest);
        if (arguments.front() == "loopback")
            return runLoopback(rest);
        if (arguments.front() == "signin")
            return runSignIn(rest);
        if (arguments.front() == "store")
            return runStore(rest);
        if (arguments.front() == "chat" || arguments.front() == "config")
            return runChatCommand(arguments);
        if (arguments.front() == "value-json" || arguments.front() == "agent")
            return runAgentChatCommand(arguments);
        if (arguments.front() == "bridge" || arguments.front() == "page")
            return arguments.front() == "bridge" ? runAgentBridgeCommand(rest) : runAgentPageCommand(rest);
        if (arguments.front() == "catalog")
            return runCatalogCommand(rest);
        if (arguments.front() == "rows" || arguments.front() == "select")
            return runRowsCommand(arguments);
        throw UsageError{"unknown group " + arguments.front()};
    } catch (const UsageError& error) {
        std::cerr << "zembkit-dev: " << error.message << "\n" << usageText;
        return 2;
    }
}
