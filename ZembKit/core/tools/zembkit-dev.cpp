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
#include "ZembKit/core/tools/ZembKitDevGroup.hpp"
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

// The failure as one line: the user's text, and for the gateway's own errors their kind.
int printFailure(const std::exception_ptr& error) {
    nlohmann::json line = {{"error", zembCreditsErrorDescription(error)}};
    try {
        // Rethrowing recovers the concrete type from the pointer. A type without its own handler
        // ends in the last one, so its line carries the text but no kind.
        std::rethrow_exception(error);
    } catch (const ZembCreditsError& credits) {
        line["kind"] = ZembCreditsError::kindName(credits.kind());
        // The status is added for serverError alone; other kinds are printed without one.
        if (credits.kind() == ZembCreditsError::Kind::serverError)
            line["status"] = credits.status();
    } catch (const ZembHTTPError&) {
        line["kind"] = "transport";
    } catch (const nlohmann::json::exception&) {
        line["kind"] = "decoding";
    } catch (...) {
    }
    zembKitDevPrint(line);
    return 1;
}

// The commands ahead of the try block report through outcomes or optional values. Those inside it
// report by throwing, and printFailure turns that into a line and exit code 1.
int runAccount(const std::vector<std::string>& arguments) {
    const std::string& command = zembKitDevCommandWord(arguments, "missing command");
    // Skipping the first element is valid because zembKitDevCommandWord has already thrown on an
    // empty list.
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    ZembCreditsAccountManager& manager = ZembCreditsAccountManager::shared();

    if (command == "gateway") {
        zembKitDevParse(rest, {}).expect(0);
        zembKitDevPrint({{"gateway", ZembCreditsAccountManager::resolvedGatewayURL(std::nullopt)}});
        return 0;
    }
    if (command == "save-token") {
        ZembKitDevArguments options = zembKitDevParse(rest, {});
        options.expect(1);
        const ZembAccountFileOutcome outcome = manager.saveToken(options.positional[0]);
        if (outcome) {
            zembKitDevPrint({{"saved", true}});
            return 0;
        }
        // A false outcome is expected to carry its problem, which is dereferenced here without a
        // check.
        zembKitDevPrint({{"saved", false}, {"error", outcome.problem->tokenNotSavedText()}});
        return 1;
    }
    if (command == "saved-token") {
        zembKitDevParse(rest, {}).expect(0);
        std::optional<std::string> token = manager.savedToken();
        // Having no saved token is an answer and not a failure: it prints null and still exits 0.
        zembKitDevPrint({{"token", token ? nlohmann::json(*token) : nlohmann::json(nullptr)}});
        return 0;
    }
    // Both commands share one path and differ in the manager call and in the key of the printed
    // line, "cleared" or "signedOut".
    if (command == "clear-token" || command == "sign-out") {
        zembKitDevParse(rest, {}).expect(0);
        const ZembAccountFileOutcome outcome =
            command == "clear-token" ? manager.clearLocalToken() : manager.signOutAndWait();
        const char* done = command == "clear-token" ? "cleared" : "signedOut";
        if (outcome) {
            nlohmann::json line = {{done, true}};
            // A successful outcome can still list files where a token may remain. Their texts are
            // joined with single spaces into one warning, and the exit code stays 0.
            std::string warning;
            for (const ZembAccountFileProblem& refused : outcome.mayRemain)
                warning += (warning.empty() ? "" : " ") + refused.tokenMayRemainText();
            if (!warning.empty())
                line["warning"] = warning;
            zembKitDevPrint(line);
            return 0;
        }
        zembKitDevPrint({{done, false}, {"error", outcome.problem->notSignedOutText()}});
        return 1;
    }
    if (command == "page") {
        ZembKitDevArguments options = zembKitDevParse(rest, {"portal", "language"});
        options.expect(1);
        const std::string& page = options.positional[0];
        if (page != "topup" && page != "budgets")
            throw ZembKitDevUsageError{"page is topup or budgets"};
        const std::string portal =
            options.named.contains("portal") ? options.named["portal"] : std::string(zembCreditsDefaultPortalURL);
        // The default is English, not the current language. After the next check the optional is
        // empty only if --language gave a code that fromRaw does not know.
        std::optional<ZembLanguage> language = ZembLanguage::en;
        if (options.named.contains("language"))
            language = ZembLanguage::fromRaw(options.named["language"]);
        if (!language)
            throw ZembKitDevUsageError{"unknown language"};
        std::optional<std::string> url = page == "topup" ? ZembCreditsAccountManager::topUpURL(portal, *language)
                                                         : ZembCreditsAccountManager::budgetsURL(portal, *language);
        zembKitDevPrint({{"url", url ? nlohmann::json(*url) : nlohmann::json(nullptr)}});
        // A page address that could not be built is printed as null and counts as failed.
        return url ? 0 : 1;
    }
    try {
        if (command == "profile") {
            zembKitDevParse(rest, {}).expect(0);
            zembKitDevPrint({{"profile", manager.fetchProfileAndWait()}});
            return 0;
        }
        if (command == "providers") {
            zembKitDevParse(rest, {}).expect(0);
            zembKitDevPrint({{"providers", manager.fetchAvailableAIProvidersAndWait()}});
            return 0;
        }
        if (command == "save-budget") {
            ZembKitDevArguments options = zembKitDevParse(rest, {"daily", "monthly", "threshold"});
            options.expect(1);
            // An option that was left out reaches the manager as an empty optional, which keeps
            // "not given" apart from an explicit 0. A malformed number throws before the manager
            // is called.
            std::optional<ZembAppBudgetStatus> budget =
                manager.saveAppBudgetAndWait(options.positional[0], options.number<double>("daily"),
                                             options.number<double>("monthly"), options.number<double>("threshold"));
            // The manager may succeed without returning a budget; that prints null and exits 0.
            zembKitDevPrint({{"budget", budget ? nlohmann::json(*budget) : nlohmann::json(nullptr)}});
            return 0;
        }
        if (command == "delete-budget") {
            ZembKitDevArguments options = zembKitDevParse(rest, {});
            options.expect(1);
            manager.deleteAppBudgetAndWait(options.positional[0]);
            zembKitDevPrint({{"deleted", true}});
            return 0;
        }
    } catch (const ZembKitDevUsageError&) {
        // Usage errors have to pass untouched so that zembKitDevRunGroup can answer with the usage
        // text and 2. The handler below would turn them into a failure line and 1.
        throw;
    } catch (...) {
        return printFailure(std::current_exception());
    }
    throw ZembKitDevUsageError{"unknown command " + command};
}

int runPKCE(const std::vector<std::string>& arguments) {
    ZembKitDevArguments options = zembKitDevParse(arguments, {});
    // Both commands take exactly one value, so the count is checked once, before positions 0 and 1
    // are read.
    options.expect(2);
    const std::string& command = options.positional[0];
    const std::string& value = options.positional[1];
    if (command == "challenge") {
        zembKitDevPrint({{"challenge", ZembPKCECrypto::sha256Base64URL(value)}});
        return 0;
    }
    if (command == "random") {
        std::size_t count = 0;
        // The unsigned parse refuses a sign, an overflowing value and trailing text: for "12x" it
        // stops at the x, so end is not the end of the text. The cap is inclusive, so 1048576
        // passes and 1048577 is refused.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || count > 1024 * 1024)
            throw ZembKitDevUsageError{"random takes a byte count"};
        const std::optional<std::string> random = ZembPKCECrypto::randomBase64URL(count);
        // The generator reports failure with an empty optional, so this is a failed command and
        // not a usage error.
        if (!random) {
            zembKitDevPrint({{"error", "Could not create a secure sign-in code."}});
            return 1;
        }
        zembKitDevPrint({{"value", *random}});
        return 0;
    }
    throw ZembKitDevUsageError{"unknown pkce command " + command};
}

// The listener alone: prints "LISTENING <port>", then the one outcome. A usable callback
// gets the success page.
int runLoopback(const std::vector<std::string>& arguments) {
    // The first positional has to be the word "wait", and --state is mandatory because the accept
    // loop is given that value along with the listening socket.
    ZembKitDevArguments options = zembKitDevParse(arguments, {"state", "timeout"});
    options.expect(1);
    if (options.positional[0] != "wait" || !options.named.contains("state"))
        throw ZembKitDevUsageError{"loopback wait takes --state"};
    const double timeout = options.number<double>("timeout").value_or(180);
    std::pair<int, std::uint16_t> bound;
    try {
        // Binding comes before any output because the port is known only afterwards. The pair
        // holds the listening descriptor first and the port second, and from here on this function
        // has to close the descriptor.
        bound = ZembLoopbackHTTP::bindEphemeralLoopback();
    } catch (...) {
        return printFailure(std::current_exception());
    }
    // The port has to be out before the accept loop blocks, or a process reading this output would
    // not know where to connect. std::endl flushes it even when the output is a pipe. This line is
    // plain text, unlike the JSON lines that follow.
    std::cout << "LISTENING " << bound.second << std::endl;
    // The accept loop requires a cancel signal, but nothing in this command raises it.
    ZembLoopbackCancelSignal signal;
    try {
        // The hit arrives with the client connection still open, so the page can be written to it.
        // Closing that descriptor is then up to this function, which does so before closing the
        // listener.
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
        zembKitDevPrint({{"code", hit.code}});
        return 0;
    } catch (...) {
        ::close(bound.first);
        // The listener is already closed when the failure is printed.
        return printFailure(std::current_exception());
    }
}

// Runs an asynchronous sign-in while the main thread runs its loop (the browser is opened
// from there).
template <class T>
ZembCreditsResult<T> onWorkerWithMainLoop(const std::function<void(ZembCreditsCompletion<T>)>& start) {
    // The callbacks below hold a reference to this local. That works because the function stays in
    // run() until the result has been delivered, so start has to lead to a completion call or the
    // loop is never stopped from here.
    std::optional<ZembCreditsResult<T>> outcome;
    start([&outcome](ZembCreditsResult<T> result) {
        // The completion may come on another thread. Posting the result moves the write to the
        // main thread, where it is also read, so no lock is needed.
        ZembMainThread::post([&outcome, result = std::move(result)]() mutable {
            outcome.emplace(std::move(result));
            // The loop is stopped only after the outcome is stored, which is what makes the
            // dereference after run() valid.
            ZembRunLoop::main().stop();
        });
    });
    ZembRunLoop::main().run();
    return std::move(*outcome);
}

int runSignIn(const std::vector<std::string>& arguments) {
    const std::string& command = zembKitDevCommandWord(arguments, "missing sign-in command");
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    ZembCreditsAccountManager& manager = ZembCreditsAccountManager::shared();
    if (command == "browser") {
        // --no-open is looked up and removed by hand, wherever it stands. zembKitDevParse is not
        // told about it here and would refuse it as an unknown option.
        const bool open = std::find(rest.begin(), rest.end(), "--no-open") == rest.end();
        std::erase(rest, "--no-open");
        ZembKitDevArguments options = zembKitDevParse(rest, {"timeout", "portal"});
        options.expect(0);
        const double timeout = options.number<double>("timeout").value_or(180);
        const std::string portal =
            options.named.contains("portal") ? options.named["portal"] : std::string(zembCreditsDefaultPortalURL);
        // The connect URL is printed as soon as the manager hands it over, before the sign-in
        // ends, so with --no-open the caller can still open the page. Capturing by reference is
        // fine because the helper does not return until the sign-in is over.
        const auto result = onWorkerWithMainLoop<std::string>([&](ZembCreditsCompletion<std::string> done) {
            manager.startOneClickSignIn(
                portal, timeout, open, false, [](const std::string& url) { zembKitDevPrint({{"connectURL", url}}); },
                std::move(done));
        });
        // Errors of the browser sign-in arrive inside the result and not as exceptions, so they
        // are handled here and not by the try block below.
        if (!result.hasValue())
            return printFailure(result.error());
        zembKitDevPrint({{"token", result.value()}});
        return 0;
    }
    try {
        if (command == "device-start") {
            zembKitDevParse(rest, {}).expect(0);
            const std::string client =
                ZembFeedbackService::resolvedCurrentAppName(ZembBundle::main(), "Zembrakor");
            zembKitDevPrint({{"start", manager.startDeviceSignInAndWait(client)}});
            return 0;
        }
        if (command == "device-poll") {
            ZembKitDevArguments options = zembKitDevParse(rest, {});
            options.expect(1);
            // Every kind of answer exits 0, a denied or expired code included, because the poll
            // itself worked. A failed request throws and exits 1.
            const ZembDevicePollResult result = manager.pollDeviceSignInAndWait(options.positional[0]);
            // The words are indexed by the numeric value of Kind, so their order has to follow its
            // enumerators. Adding or moving an enumerator without changing this list would print
            // the wrong word or read past its end.
            static constexpr const char* names[] = {"approved", "pending", "slowDown", "denied", "expired"};
            nlohmann::json line = {{"result", names[static_cast<int>(result.kind)]}};
            // The token is printed for an approved sign-in only.
            if (result.kind == ZembDevicePollResult::Kind::approved)
                line["token"] = result.token;
            zembKitDevPrint(line);
            return 0;
        }
    } catch (const ZembKitDevUsageError&) {
        // As in runAccount, a wrong call must not be reported as a failed sign-in.
        throw;
    } catch (...) {
        return printFailure(std::current_exception());
    }
    throw ZembKitDevUsageError{"unknown sign-in command " + command};
}

// One operation of the shared store on the main loop: every published change as it comes,
// then the derived values.
int runStore(const std::vector<std::string>& arguments) {
    const std::string& command = zembKitDevCommandWord(arguments, "missing store command");
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    ZembCreditsAccountStore& store = ZembCreditsAccountStore::shared();
    // These locals are shared by reference with the callbacks below, which run while this function
    // waits in the main loop.
    bool done = false;
    bool watchingSignIn = false;
    std::optional<bool> result;
    // Setting the flag as well as stopping the loop covers a completion that comes before the loop
    // has started: run() is then skipped instead of waiting for something that has already
    // happened.
    auto finish = [&done] {
        done = true;
        ZembRunLoop::main().stop();
    };
    // The observer is registered before the command starts, so changes published during the call
    // itself are printed too.
    store.observeChanges([&](std::string_view field, const nlohmann::json& value) {
        zembKitDevPrint({{"field", field}, {"value", value}});
        // The store's sign-in calls take no completion, so their end is recognised by isSigningIn
        // turning false. The watchingSignIn flag keeps the same change from ending other commands.
        if (watchingSignIn && field == "isSigningIn" && value == false)
            ZembMainThread::post(finish);  // after the assignment
    });

    if (command == "refresh") {
        zembKitDevParse(rest, {}).expect(0);
        store.refresh(finish);
    } else if (command == "refresh-if-stale") {
        ZembKitDevArguments options = zembKitDevParse(rest, {});
        options.expect(1);
        double seconds = 0;
        const std::string& text = options.positional[0];
        // from_chars reports an error for empty text as well, so "" is refused just like "5s",
        // while "2.5" is accepted.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (error != std::errc() || end != text.data() + text.size())
            throw ZembKitDevUsageError{"refresh-if-stale takes seconds"};
        // The wait below ends through finish, so the store has to call it even when its data is
        // still fresh.
        store.refreshIfStale(seconds, finish);
    } else if (command == "signin") {
        ZembKitDevArguments options = zembKitDevParse(rest, {});
        options.expect(1);
        if (options.positional[0] == "browser")
            store.startOneClickSignIn();
        else if (options.positional[0] == "device")
            store.startDeviceSignIn();
        else
            throw ZembKitDevUsageError{"signin browser or device"};
        // Set once the start call has returned, so a false published while starting is printed but
        // does not end the wait.
        watchingSignIn = true;
    } else if (command == "paste") {
        ZembKitDevArguments options = zembKitDevParse(rest, {});
        options.expect(1);
        // The callback's verdict is kept in result, which later decides both the "result" line and
        // the exit code.
        store.saveManualToken(options.positional[0], [&](bool ok) {
            result = ok;
            finish();
        });
    } else if (command == "save-budget" || command == "delete-budget") {
        // Only save-budget accepts the amounts. "delete-budget --daily 5" is therefore an unknown
        // option and a usage error.
        ZembKitDevArguments options = zembKitDevParse(
            rest, command == "save-budget" ? std::set<std::string>{"daily", "monthly", "threshold"} : std::set<std::string>{});
        if (options.positional.size() > 1)
            throw ZembKitDevUsageError{"one application at most"};
        // Without a name the optional stays empty, which leaves the choice of application to the
        // store.
        std::optional<std::string> app;
        if (!options.positional.empty())
            app = options.positional[0];
        auto completion = [&](bool ok) {
            result = ok;
            finish();
        };
        // The numbers are parsed while the arguments of this call are built, so a malformed one
        // throws before the store is touched.
        if (command == "save-budget")
            store.saveAppBudget(app, options.number<double>("daily"), options.number<double>("monthly"),
                                options.number<double>("threshold"), completion);
        else
            store.deleteAppBudget(app, completion);
    } else if (command == "sign-out") {
        zembKitDevParse(rest, {}).expect(0);
        store.signOut(finish);
    } else if (command == "live-balance") {
        ZembKitDevArguments options = zembKitDevParse(rest, {"usd", "credits"});
        options.expect(0);
        store.applyLiveBillingBalance(options.number<double>("usd"), options.number<double>("credits"));
        // This call takes no completion and nothing is awaited, so done is set directly and the
        // main loop is not entered.
        done = true;
    } else if (command == "open") {
        ZembKitDevArguments options = zembKitDevParse(rest, {"language"});
        options.expect(1);
        std::optional<ZembLanguage> language = ZembLanguage::en;
        if (options.named.contains("language"))
            language = ZembLanguage::fromRaw(options.named["language"]);
        // The language is checked before the page word, so a call with both wrong is told about
        // the language.
        if (!language)
            throw ZembKitDevUsageError{"unknown language"};
        if (options.positional[0] == "topup")
            store.openTopUpPage(*language);
        else if (options.positional[0] == "budgets")
            store.openBudgetsPage(*language);
        else
            throw ZembKitDevUsageError{"open topup or budgets"};
        done = true;
    } else {
        throw ZembKitDevUsageError{"unknown store command " + command};
    }
    // Commands that wait get here with done still false, unless their completion has already come.
    if (!done)
        ZembRunLoop::main().run();
    // Only paste and the two budget commands set a result; the others print no such line.
    if (result)
        zembKitDevPrint({{"result", *result}});
    // The derived values are read after the wait, so they show the store as the operation left it.
    zembKitDevPrint({{"healthStatus", zembCreditsHealthStatusName(store.healthStatus())}});
    zembKitDevPrint({{"currentAppName", store.currentAppName()}});
    const auto budget = store.currentAppBudget();
    zembKitDevPrint({{"currentAppBudget", budget ? nlohmann::json(*budget) : nlohmann::json(nullptr)}});
    // A refresh or sign-out that failed left its reason in lastError (printed as it changed).
    const bool failed = (command == "refresh" || command == "refresh-if-stale" || command == "sign-out") &&
                        store.lastError().get().has_value();
    // A missing result counts as success. A refused paste has result false and gives 1;
    // live-balance has neither a result nor a failure and gives 0; a refresh that left a lastError
    // gives 1 although it has no result.
    return result.value_or(true) && !failed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The bundle has to be set before a command runs, since device-start derives its client name
    // from ZembBundle::main().
    ZembBundle::setMain({"ruv.idazezodu.zembkit-dev", "zembkit-dev"});
    // The program name is skipped. A call without arguments gives an empty list, which the
    // dispatcher answers as a missing group.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // These groups share their runner with a second group word, so they read it themselves.
    const auto whole = [&arguments](int (*run)(const std::vector<std::string>&)) {
        // The dispatcher strips the group word before calling a command. This wrapper ignores that
        // shortened list and passes the full one. It copies the function pointer because it
        // outlives the call that made it, while the arguments live as long as main.
        return [&arguments, run](const std::vector<std::string>&) { return run(arguments); };
    };
    // The last resort for a failure no command expected: a line and an exit code, never an
    // abort.
    try {
        // Usage errors are handled inside this call and never reach the handler below.
        return zembKitDevRunGroup(arguments, usageText,
                                  {{"account", runAccount},
                                   {"pkce", runPKCE},
                                   {"loopback", runLoopback},
                                   {"signin", runSignIn},
                                   {"store", runStore},
                                   {"chat", whole(runChatCommand)},
                                   {"config", whole(runChatCommand)},
                                   {"value-json", whole(runAgentChatCommand)},
                                   {"agent", whole(runAgentChatCommand)},
                                   {"bridge", runAgentBridgeCommand},
                                   {"page", runAgentPageCommand},
                                   {"catalog", runCatalogCommand},
                                   {"rows", whole(runRowsCommand)},
                                   {"select", whole(runRowsCommand)}});
    } catch (const std::exception& error) {
        zembKitDevPrint({{"error", error.what()}});
        return 1;
    }
}
