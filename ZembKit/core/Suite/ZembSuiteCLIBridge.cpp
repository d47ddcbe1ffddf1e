/*
 * Turns a suite command envelope into the application whose tool should carry it out and the
 * arguments to pass; it starts no process itself. invocation cleans the envelope's texts and
 * process id, argumentsFor picks the command line for the kind, and toolOwner derives the
 * application from the kind's raw name. An absent result means the command has no command line,
 * lacks a value it needs, or carries a text that could pass for an option. Separately, the bridge
 * names and posts the notification that an application's data changed.
 */
#include "ZembKit/core/Suite/ZembSuiteCLIBridge.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

using Kind = ZembSuiteCommandKind;
using Text = std::optional<std::string>;

// Folds missing, empty and blank texts into one absent state, so the code after it need only test
// for presence and can count on a value that is not empty.
Text trimmedOrAbsent(const Text& text) {
    if (!text)
        return std::nullopt;
    std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(*text);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

Text firstOf(const Text& a, const Text& b) {
    return a ? a : b;
}

// Always gives one of three fixed words, whatever the payload says: "Enabled" becomes "on", "0"
// becomes "off", and a missing or unknown word such as "maybe" becomes "toggle". That is why the
// caller may add the result without the option check.
std::string normalizeToggleAction(const Text& input) {
    if (!input)
        return "toggle";
    const std::string word = ZembUnicode::lowercased(*input);
    for (const char* on : {"on", "enable", "enabled", "true", "1"}) {
        if (word == on)
            return "on";
    }
    for (const char* off : {"off", "disable", "disabled", "false", "0"}) {
        if (word == off)
            return "off";
    }
    return "toggle";
}

// Reads a database or sheet path and its SQL from one of three forms, tried in this order: a JSON
// object, "path::sql", and the target name as path with the whole payload as SQL. A form that
// leaves either part empty falls through to the next. Without a payload there is no SQL, so the
// target name alone gives nothing.
std::optional<std::pair<std::string, std::string>> parsePathAndSQL(const Text& payload,
                                                                   const Text& targetName) {
    if (!payload)
        return std::nullopt;
    auto bothPresent = [](std::string path,
                          std::string sql) -> std::optional<std::pair<std::string, std::string>> {
        path = ZembUnicode::trimmingWhitespaceAndNewlines(path);
        sql = ZembUnicode::trimmingWhitespaceAndNewlines(sql);
        if (path.empty() || sql.empty())
            return std::nullopt;
        return std::pair{path, sql};
    };
    if (payload->starts_with("{")) {
        if (const auto json = ZembJSON::parse(*payload); json && json->is_object()) {
            // The first key holding a string wins: {"file":"a.db","query":"SELECT 1"} gives a.db
            // and SELECT 1, and a "path" that is a number is passed over for "file". The empty
            // string returned when neither fits makes bothPresent refuse the pair.
            auto text = [&](const char* first, const char* second) {
                for (const char* key : {first, second}) {
                    if (const auto found = json->find(key); found != json->end() && found->is_string())
                        return found->get<std::string>();
                }
                return std::string();
            };
            if (auto result = bothPresent(text("path", "file"), text("sql", "query")))
                return result;
        }
    }
    // Only the first "::" separates, so "a.db::SELECT x::int" keeps its cast: the path is a.db and
    // the SQL is SELECT x::int.
    if (const std::size_t separator = payload->find("::"); separator != std::string::npos) {
        if (auto result = bothPresent(payload->substr(0, separator), payload->substr(separator + 2)))
            return result;
    }
    // Both texts were trimmed and found not empty by invocation, so they need no further check
    // here.
    if (targetName)
        return std::pair{*targetName, *payload};
    return std::nullopt;
}

// Collects a command line; texts from the envelope go through `input`, which marks the
// line unsafe when one could pass for an option.
struct CommandLine {
    std::vector<std::string> arguments;
    // Once set it stays set. The text is still appended, so whoever uses the arguments must look
    // at this flag first.
    bool unsafe = false;

    CommandLine& fixed(std::initializer_list<const char*> texts) {
        for (const char* text : texts)
            arguments.emplace_back(text);
        return *this;
    }
    CommandLine& input(const std::string& text) {
        // Callers pass trimmed text, so " --all" has already become "--all" and is caught here.
        // The rule covers every leading dash, which also refuses "-5" or SQL that opens with a
        // "--" comment.
        if (text.starts_with("-"))
            unsafe = true;
        arguments.push_back(text);
        return *this;
    }
};

// Builds the arguments after the program name, starting with the tool's own subcommand. The
// helpers below all append to the one line, so a case must use only one of them, once. Texts from
// the envelope have to go through input, and a case that succeeds has to set result and break
// instead of returning, or the check at the end is skipped. The literal words and options must
// match what the tools accept.
std::optional<std::vector<std::string>> argumentsFor(Kind kind, std::optional<std::int32_t> pid,
                                                     const Text& name, const Text& payload) {
    CommandLine line;
    // Which field wins depends on the kind. With name "a" and payload "b", switching a DNS profile
    // uses "b", while blocking a process uses "a"; either field serves when the other is absent.
    const Text payloadOrName = firstOf(payload, name);
    const Text nameOrPayload = firstOf(name, payload);
    // "tool word VALUE --json" for rows that need a value.
    auto withValue = [&](const char* word, const Text& value,
                         bool json = true) -> std::optional<std::vector<std::string>> {
        if (!value)
            return std::nullopt;
        line.fixed({word}).input(*value);
        if (json)
            line.fixed({"--json"});
        return line.arguments;
    };
    // "tool word [VALUE] --json" for rows where the value may be left out.
    auto withOptionalValue = [&](const char* word, const Text& value) {
        line.fixed({word});
        if (value)
            line.input(*value);
        line.fixed({"--json"});
        return line.arguments;
    };
    auto plain = [&](std::initializer_list<const char*> texts) { return line.fixed(texts).arguments; };
    // Appends past input on purpose: the action is a fixed word by then, so payload "Yes" yields
    // shield toggle --json for the DNS shield.
    auto toggle = [&](const char* word) {
        line.fixed({word}).arguments.push_back(normalizeToggleAction(payload));
        return line.fixed({"--json"}).arguments;
    };

    std::optional<std::vector<std::string>> result;
    switch (kind) {
        case Kind::ramSmartOffload:
            result = plain({"offload", "--mode", "gentle", "--json"});
            break;
        case Kind::ramBalancedOffload:
            result = plain({"offload", "--mode", "balanced", "--json"});
            break;
        case Kind::ramThawAll:
            result = plain({"thaw", "--all", "--json"});
            break;
        case Kind::ramFreezePID:
            // The id is required here, and a name alone is not enough. With pid 812 and name
            // "editor" the line is freeze 812 --json --name editor. The number needs no option
            // check, since invocation lets none below 2 through.
            if (!pid)
                return std::nullopt;
            line.fixed({"freeze"}).arguments.push_back(std::to_string(*pid));
            line.fixed({"--json"});
            if (name)
                line.fixed({"--name"}).input(*name);
            result = line.arguments;
            break;
        case Kind::killAllFrozen:
            result = plain({"kill-frozen", "--json"});
            break;
        case Kind::killProcessTree:
            // The id takes precedence and the name is then ignored. An id that invocation dropped
            // counts as absent, so the name or payload decides, and with neither there is no
            // command.
            if (pid) {
                line.fixed({"kill-tree"}).arguments.push_back(std::to_string(*pid));
                result = line.fixed({"--json"}).arguments;
            } else {
                result = withValue("kill-tree", nameOrPayload);
            }
            break;
        case Kind::voltToggleTopUp:
            result = toggle("topup");
            break;
        case Kind::torNewIdentity:
            result = plain({"newnym", "--json"});
            break;
        case Kind::dnsToggleShield:
            result = toggle("shield");
            break;
        case Kind::dnsSwitchProfile:
            result = withValue("profile", payloadOrName);
            break;
        case Kind::flowRunWorkflow:
            result = withOptionalValue("run", nameOrPayload);
            break;
        case Kind::findQuickSearch:
            if (!payloadOrName)
                return std::nullopt;
            result =
                line.fixed({"search"}).input(*payloadOrName).fixed({"--limit", "25", "--json"}).arguments;
            break;
        case Kind::readSaveURL:
            // Without a payload the tool is told to take the clipboard, and a name is left unused.
            // With one, the name becomes the title.
            if (!payload) {
                result = plain({"save", "--clipboard", "--json"});
            } else {
                line.fixed({"save"}).input(*payload).fixed({"--json"});
                if (name)
                    line.fixed({"--title"}).input(*name);
                result = line.arguments;
            }
            break;
        case Kind::mindAskPrompt:
            result = withValue("ask", payload);
            break;
        case Kind::mindIndexFolder:
            result = withValue("index", payload);
            break;
        case Kind::dbRunQuery:
        case Kind::sheetRunSQL: {
            // Both kinds share the parsing and differ only in the subcommand. Path and SQL are
            // separate arguments, so spaces and quotes in them need no escaping.
            const auto pathAndSQL = parsePathAndSQL(payload, name);
            if (!pathAndSQL)
                return std::nullopt;
            line.fixed({kind == Kind::dbRunQuery ? "query" : "sql"})
                .input(pathAndSQL->first)
                .input(pathAndSQL->second);
            result = line.fixed({"--json"}).arguments;
            break;
        }
        case Kind::serveParkFolder:
            result = withValue("park", payload, false);
            break;
        case Kind::serveToggleTLS:
            // A missing payload widens the command to all sites instead of refusing it, unlike the
            // rows built with withValue.
            line.fixed({"secure"});
            result = payload ? line.input(*payload).arguments : line.fixed({"all"}).arguments;
            break;
        case Kind::containerRefresh:
            result = plain({"status", "--json"});
            break;
        case Kind::containerStartAll:
            result = plain({"start-all", "--json"});
            break;
        case Kind::containerStopAll:
            result = plain({"stop-all", "--json"});
            break;
        case Kind::containerPruneDangling:
            result = plain({"prune", "--json"});
            break;
        case Kind::gitRefresh:
            result = withOptionalValue("refresh", payloadOrName);
            break;
        case Kind::gitGenerateAICommit:
            result = withOptionalValue("ai-commit", payloadOrName);
            break;
        case Kind::diskRefreshDrives:
            result = plain({"list", "--json"});
            break;
        case Kind::diskEjectAllExternal:
            result = plain({"eject-all", "--json"});
            break;
        case Kind::wallToggleLockdown:
            result = toggle("lockdown");
            break;
        case Kind::wallSetMode:
            result = withValue("mode", payloadOrName);
            break;
        case Kind::wallSwitchProfile:
            result = withValue("profile", payloadOrName);
            break;
        case Kind::wallBlockProcess:
            result = withValue("block", nameOrPayload);
            break;
        case Kind::vmRefresh:
            result = plain({"list", "--json"});
            break;
        case Kind::vmStartMachine:
            if (!nameOrPayload)
                return std::nullopt;
            result = line.fixed({"start"}).input(*nameOrPayload).fixed({"--headless"}).arguments;
            break;
        case Kind::vmStopMachine:
            result = withValue("stop", nameOrPayload, false);
            break;
        case Kind::vmCreateSnapshot:
            // Either text is enough. When both are there the order is fixed, name before payload:
            // "dev" and "before-upgrade" give snapshot dev before-upgrade.
            if (!name && !payload)
                return std::nullopt;
            line.fixed({"snapshot"});
            if (name)
                line.input(*name);
            if (payload)
                line.input(*payload);
            result = line.arguments;
            break;
        case Kind::photoQuickUpscale:
            if (!payloadOrName)
                return std::nullopt;
            result =
                line.fixed({"upscale"}).input(*payloadOrName).fixed({"--scale", "2", "--json"}).arguments;
            break;
        case Kind::photoRemoveBackground:
            result = withValue("remove-bg", payloadOrName);
            break;
        case Kind::phoneScanDevices:
            result = plain({"scan", "--json"});
            break;
        case Kind::phoneStartBackup:
            result = withOptionalValue("backup", payloadOrName);
            break;
        case Kind::phoneExportMessages:
            result = withOptionalValue("export-messages", payloadOrName);
            break;
        case Kind::rescueScanSnapshots:
            // The root folder stands in when no payload names a place to scan.
            line.fixed({"snapshots"});
            if (payload)
                line.input(*payload);
            else
                line.fixed({"/"});
            result = line.fixed({"--json"}).arguments;
            break;
        case Kind::vpnSwitchTopology:
            result = withValue("mode", payload);
            break;
        case Kind::vpnToggleKillSwitch:
            result = toggle("killswitch");
            break;
        case Kind::vpnImportURI:
            result = withValue("import", payload);
            break;
        case Kind::backupRunAll:
            result = plain({"run", "--all"});
            break;
        case Kind::backupRunPlan:
            // With no plan given this is the same command as backupRunAll: run --all.
            line.fixed({"run"});
            result = payloadOrName ? line.input(*payloadOrName).arguments : line.fixed({"--all"}).arguments;
            break;
        case Kind::focusToggleShield:
            result = toggle("shield");
            break;
        case Kind::focusSyncProjectRules:
            result = plain({"sync-rules", "--json"});
            break;
        case Kind::taskCompleteTask:
            result = withValue("done", payload, false);
            break;
        case Kind::taskRefreshFromFocus:
            result = plain({"status", "--json"});
            break;
        // Kinds without a case have no command line. A new kind lands here until it gets one, and
        // its leading word must then be known to toolOwner as well.
        default:
            return std::nullopt;
    }
    // The one place where the option check takes effect. The whole command is refused, not just
    // the offending text, because dropping an argument could change what the command acts on.
    if (line.unsafe)
        return std::nullopt;
    return result;
}

// Whose tool carries out a kind: the application its leading word names.
ZembSuiteApp toolOwner(Kind kind) {
    // The leading word need not resemble the application's name: "ram" belongs to vidoREV. A word
    // missing from this list is not reported but ends in the fallback below, so a kind with a new
    // leading word needs a row here.
    static const std::pair<std::string_view, ZembSuiteApp::Value> words[] = {
        {"ram", ZembSuiteApp::vidoREV},     {"kill", ZembSuiteApp::zembKill},
        {"volt", ZembSuiteApp::zembVolt},   {"tor", ZembSuiteApp::zembTor},
        {"dns", ZembSuiteApp::zembDNS},     {"flow", ZembSuiteApp::zembFlow},
        {"find", ZembSuiteApp::zembFind},   {"read", ZembSuiteApp::zembRead},
        {"mind", ZembSuiteApp::zembMind},   {"db", ZembSuiteApp::zembDB},
        {"serve", ZembSuiteApp::zembServe}, {"container", ZembSuiteApp::zembContainer},
        {"git", ZembSuiteApp::zembGit},     {"disk", ZembSuiteApp::zembDisk},
        {"sheet", ZembSuiteApp::zembSheet}, {"wall", ZembSuiteApp::zembWall},
        {"vm", ZembSuiteApp::zembVM},       {"photo", ZembSuiteApp::zembPhoto},
        {"phone", ZembSuiteApp::zembPhone}, {"rescue", ZembSuiteApp::zembRescue},
        {"vpn", ZembSuiteApp::zembVPN},     {"backup", ZembSuiteApp::zembBackup},
        {"focus", ZembSuiteApp::zembFocus}, {"task", ZembSuiteApp::zembTask},
    };
    const std::string_view raw = kind.rawValue();
    // The capital after the word keeps short words from matching longer ones: "tor" fits
    // torNewIdentity, but would not fit a name starting with "torrent", where an "r" follows.
    for (const auto& [word, app] : words) {
        // The word is followed by the action, which starts with a capital.
        if (raw.starts_with(word) && raw.size() > word.size() && raw[word.size()] >= 'A' &&
            raw[word.size()] <= 'Z')
            return app;
    }
    return ZembSuiteApp::zembKill;  // unreachable for kinds with a command line
}

}  // namespace

namespace ZembSuiteCLIBridge {

// Cleaning comes first because argumentsFor and its helpers rely on it: a text that is present is
// not blank, and a process id that is present is at least 2. The owner is looked up only after a
// command line exists, which keeps kinds without one away from toolOwner's fallback.
std::optional<ZembSuiteCLIInvocation> invocation(const ZembSuiteCommandEnvelope& envelope) {
    const Text name = trimmedOrAbsent(envelope.targetName);
    const Text payload = trimmedOrAbsent(envelope.payload);
    std::optional<std::int32_t> pid;
    // Process 1 is init, and to kill zero and negative numbers mean process groups, so none of
    // them is passed on as a target. Such an id is treated as absent and does not fail the command
    // by itself.
    if (envelope.targetPID && *envelope.targetPID >= 2)
        pid = *envelope.targetPID;
    auto arguments = argumentsFor(envelope.kind, pid, name, payload);
    if (!arguments)
        return std::nullopt;
    return ZembSuiteCLIInvocation{toolOwner(envelope.kind), std::move(*arguments)};
}

// Poster and listeners must build the name the same way to meet; for zembDNS it ends in
// ".datachanged.zembdns".
std::string dataChangedNotificationName(ZembSuiteApp app) {
    return "ruv.idazezodu.suite.datachanged." + app.suiteName();
}

void postDataChanged(ZembSuiteApp app) {
    ZembDistributedNotificationCenter::defaultCenter().post(dataChangedNotificationName(app));
}

}  // namespace ZembSuiteCLIBridge
