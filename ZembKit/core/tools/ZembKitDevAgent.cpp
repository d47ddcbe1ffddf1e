/*
 * Turns the words of the "bridge" and "page" groups into calls on ZembAgentBrowserBridge and
 * ZembWebPageAgentBridge and prints what comes back. Both entry points go through guarded, which
 * maps usage errors to exit codes; the run functions below it parse their options, check the
 * number of words and return 0 or 1 themselves. Bridge results are printed as JSON, while page
 * scripts and formatted snapshots go out as plain text.
 */
#include "ZembKit/core/tools/ZembKitDevAgent.hpp"

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "ZembKit/core/AI/Agent/ZembAgentBrowserBridge.hpp"
#include "ZembKit/core/AI/Agent/ZembWebPageAgentBridge.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"
#include "ZembKit/core/tools/ZembKitDevGroup.hpp"

namespace {

constexpr const char* bridgeUsage =
    "usage: zembkit-dev bridge [--port P] health\n"
    "       zembkit-dev bridge [--port P] call PATH [--method M] [--body JSON]\n"
    "       zembkit-dev bridge [--port P] lookup URL --agent ID\n"
    "       zembkit-dev bridge [--port P] open URL --agent ID [--front]\n";
constexpr const char* pageUsage =
    "usage: zembkit-dev page script snapshot [--max-nodes N] [--max-text N] [--mode M] [--diff]\n"
    "       zembkit-dev page script extract [--max-chars N] | inspect TARGET\n"
    "       zembkit-dev page script click TARGET [--label L] | fill TARGET VALUE [--label L]\n"
    "       zembkit-dev page script press KEY | scroll DIRECTION [--amount N]\n"
    "       zembkit-dev page script document-start | shadow-root\n"
    "       zembkit-dev page format FILE | risky TARGET [--label L] [--text T]\n";

// Rethrows the stored exception so that its type picks the keys of the printed object: a bridge
// error adds its code and domain, an HTTP error adds the kind "transport", and another standard
// exception has only its text. Returns 1 so that a caller can use the result as its exit code.
int printFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ZembAgentBrowserBridgeError& error) {
        zembKitDevPrint({{"error", error.description()}, {"code", error.code()}, {"domain", error.domain()}});
    } catch (const ZembHTTPError& error) {
        zembKitDevPrint({{"error", error.errorDescription()}, {"kind", "transport"}});
    } catch (const std::exception& error) {
        zembKitDevPrint({{"error", error.what()}});
    }
    return 1;
}

// The command word stays in parsed.positional, so every expect() below counts it: "call PATH" is 2
// words and "health" is 1. Usage errors are thrown from here and printed by guarded.
int runBridge(const std::vector<std::string>& arguments) {
    const ZembKitDevArguments parsed = zembKitDevParse(arguments, {"port", "method", "body", "agent"}, {"front"});
    if (parsed.positional.empty())
        throw ZembKitDevUsageError{"missing command"};
    // Without --port the bridge's own default applies. The range check covers the default as well,
    // and rejects 0 and 65536 before a bridge is made.
    const int port = parsed.number<int>("port").value_or(ZembAgentBrowserBridge::defaultPort);
    if (port < 1 || port > 65535)
        throw ZembKitDevUsageError{"--port takes 1…65535"};
    const std::string& command = parsed.positional.front();
    const auto bridge = ZembAgentBrowserBridge::create(port, std::nullopt, ZembHTTPClient::shared());

    if (command == "health") {
        parsed.expect(1);
        const ZembAgentBrowserHealth health = bridge->checkHealth();
        // The version key is printed even when the service gave none, as null, so a reader of the
        // output can rely on both keys. The exit code repeats the running flag, which lets a shell
        // script test health without reading the JSON.
        zembKitDevPrint({{"running", health.running},
               {"version", health.version ? nlohmann::json(*health.version) : nlohmann::json(nullptr)}});
        return health.running ? 0 : 1;
    }
    if (command == "call") {
        parsed.expect(2);
        std::optional<nlohmann::json> body;
        if (const auto text = parsed.value("body")) {
            // With exceptions turned off, malformed text gives a discarded value instead of a
            // throw. Text such as {"a": fails the first test and [1] fails the second, and both
            // end as a usage error with exit code 2, before a request is made. Without --body,
            // body stays empty, which differs from an empty object.
            body = nlohmann::json::parse(*text, nullptr, false);
            if (body->is_discarded() || !body->is_object())
                throw ZembKitDevUsageError{"--body takes a JSON object"};
        }
        try {
            zembKitDevPrint(bridge->call(parsed.positional[1], parsed.value("method").value_or("GET"), body, 30));
            return 0;
        } catch (...) {
            // Failures of the call are printed as JSON with exit code 1, so they stay apart from
            // the usage errors thrown above, which give 2.
            return printFailure(std::current_exception());
        }
    }
    if (command == "lookup" || command == "open") {
        parsed.expect(2);
        const auto agent = parsed.value("agent");
        if (!agent)
            throw ZembKitDevUsageError{"--agent is required"};
        // "open" returns from inside this block; the code after it serves "lookup" alone.
        if (command == "open") {
            const bool opened = bridge->openExternalLink(parsed.positional[1], *agent, parsed.has("front"));
            zembKitDevPrint({{"opened", opened}});
            return opened ? 0 : 1;
        }
        // The exit code is kept in a variable instead of being returned from the handler, so that
        // a failed lookup also reaches waitForPendingReleases() below.
        int status = 0;
        try {
            zembKitDevPrint({{"text", bridge->ephemeralWebLookup(parsed.positional[1], *agent)}});
        } catch (...) {
            status = printFailure(std::current_exception());
        }
        // The release runs on its own; this program must not end before it.
        bridge->waitForPendingReleases();
        return status;
    }
    throw ZembKitDevUsageError{"unknown command " + command};
}

// Picks one script builder by the first word and writes its text to standard output. Each branch
// checks the word count before it indexes parsed.positional, with the script's name counted: "fill
// TARGET VALUE" is 3 words, read as positional[1] and positional[2]. A new branch must keep that
// order, since operator[] does no bounds check.
int runPageScript(const std::vector<std::string>& arguments) {
    const ZembKitDevArguments parsed =
        zembKitDevParse(arguments, {"max-nodes", "max-text", "mode", "max-chars", "label", "amount"}, {"diff"});
    if (parsed.positional.empty())
        throw ZembKitDevUsageError{"missing script"};
    const std::string& kind = parsed.positional.front();
    std::string script;
    if (kind == "snapshot") {
        parsed.expect(1);
        // Numbers left out get their defaults here, while --label in the branches below is passed
        // on as an optional, so a builder can tell a missing label from an empty one.
        script = ZembWebPageAgentBridge::snapshotScript(parsed.number<int>("max-nodes").value_or(80), parsed.number<int>("max-text").value_or(4000),
                                                        parsed.value("mode").value_or("all"), parsed.has("diff"));
    } else if (kind == "extract") {
        parsed.expect(1);
        script = ZembWebPageAgentBridge::extractTextScript(parsed.number<int>("max-chars").value_or(8000));
    } else if (kind == "inspect") {
        parsed.expect(2);
        script = ZembWebPageAgentBridge::inspectTargetScript(parsed.positional[1]);
    } else if (kind == "click") {
        parsed.expect(2);
        script = ZembWebPageAgentBridge::clickScript(parsed.positional[1], parsed.value("label"));
    } else if (kind == "fill") {
        parsed.expect(3);
        script = ZembWebPageAgentBridge::fillScript(parsed.positional[1], parsed.positional[2], parsed.value("label"));
    } else if (kind == "press") {
        parsed.expect(2);
        script = ZembWebPageAgentBridge::pressKeyScript(parsed.positional[1]);
    } else if (kind == "scroll") {
        parsed.expect(2);
        script = ZembWebPageAgentBridge::scrollScript(parsed.positional[1], parsed.number<int>("amount").value_or(600));
    } else if (kind == "document-start") {
        parsed.expect(1);
        script = ZembWebPageAgentBridge::documentStartScript();
    } else if (kind == "shadow-root") {
        parsed.expect(1);
        script = ZembWebPageAgentBridge::shadowRootFunction();
    } else {
        throw ZembKitDevUsageError{"unknown script " + kind};
    }
    // No newline is added, so the output is exactly the script's text and can be piped or compared
    // byte for byte.
    std::cout << script << std::flush;
    return 0;
}

int runPage(const std::vector<std::string>& arguments) {
    // The next line takes begin() + 1, which is valid only with at least one word, so this call
    // must not return for an empty list.
    const std::string& command = zembKitDevCommandWord(arguments, "missing command");
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "script")
        return runPageScript(rest);
    if (command == "format") {
        const ZembKitDevArguments parsed = zembKitDevParse(rest, {}, {});
        parsed.expect(1);
        std::ifstream in(parsed.positional[0], std::ios::binary);
        if (!in) {
            zembKitDevPrint({{"error", "Cannot read " + parsed.positional[0]}});
            return 1;
        }
        std::ostringstream text;
        // An empty file sets the fail bit on text because nothing was inserted, yet str() still
        // gives an empty string, so the formatter is called with that.
        text << in.rdbuf();
        std::cout << ZembWebPageAgentBridge::formatCompactSnapshot(text.str()) << '\n' << std::flush;
        return 0;
    }
    if (command == "risky") {
        const ZembKitDevArguments parsed = zembKitDevParse(rest, {"label", "text"}, {});
        parsed.expect(1);
        // The answer is in the JSON alone: the exit code is 0 for risky and harmless targets
        // alike.
        zembKitDevPrint({{"risky", ZembWebPageAgentBridge::isRiskyAction(parsed.positional[0], parsed.value("label"),
                                                               parsed.value("text"))}});
        return 0;
    }
    throw ZembKitDevUsageError{"unknown command " + command};
}

// Runs one group and turns a usage error into output. A request for help prints the usage on
// standard output and returns 0; a real mistake prints its message and the usage on standard error
// and returns 2, which leaves standard output free of anything but results.
int guarded(int (*run)(const std::vector<std::string>&), const std::vector<std::string>& arguments,
            const char* usage) {
    try {
        return run(arguments);
    } catch (const ZembKitDevUsageError& error) {
        if (error.help) {
            std::cout << usage << std::flush;
            return 0;
        }
        std::cerr << "zembkit-dev: " << error.message << "\n" << usage;
        return 2;
    }
}

}  // namespace

int runAgentBridgeCommand(const std::vector<std::string>& arguments) {
    return guarded(runBridge, arguments, bridgeUsage);
}

int runAgentPageCommand(const std::vector<std::string>& arguments) {
    return guarded(runPage, arguments, pageUsage);
}
