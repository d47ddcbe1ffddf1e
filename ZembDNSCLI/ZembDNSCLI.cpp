#include "ZembDNSCLI/ZembDNSCLI.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/core/Suite/ZembSuiteCLIBridge.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

namespace ZembDNSCLI {

namespace {

constexpr std::string_view usage =
    "ZembDNS CLI (zembdns) \u2014 Headless Encrypted DNS Shield & Profile CLI\n"
    "\n"
    "USAGE:\n"
    "  zembdns status [--json]\n"
    "  zembdns shield [on|off|toggle] [--json]\n"
    "  zembdns profile <home|office|public-cafe|max-privacy> [--json]\n"
    "  zembdns profiles [--json]\n"
    "  zembdns lookup <domain> [A|AAAA|CNAME|MX|TXT|NS|SRV|SOA|HTTPS|CAA] [--dot] [--json]\n"
    "  zembdns benchmark [--dot] [--json]\n"
    "  zembdns test <domain> [--json]\n"
    "  zembdns rewrite <list|add <pattern> <ip>|remove <pattern>> [--json]\n"
    "  zembdns mobileconfig [--output <path.mobileconfig>] [--exclude-ssid <ssid>] [--json]\n"
    "  zembdns flush [--json]\n"
    "  zembdns --version\n";

void writeOut(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

using Handler = void (*)(const std::vector<std::string>&, DNSConfigStore&, bool);

struct Command {
    std::vector<std::string_view> words;
    Handler handler;
};

void printUsage(const std::vector<std::string>&, DNSConfigStore&, bool) {
    writeOut(usage);
}

void printVersion(const std::vector<std::string>&, DNSConfigStore&, bool) {
    printLine("zembdns " + resolvedVersionString() + " (Zembrakor Headless Encrypted DNS & Shield CLI)");
}

// Matched in this order; the first table row naming the word runs.
const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {{"-h", "--help", "help"}, printUsage},
        {{"-v", "--version", "version"}, printVersion},
        {{"status"}, handleStatus},
        {{"shield"}, handleShield},
        {{"profile"}, handleProfile},
        {{"profiles"}, handleProfiles},
        {{"lookup", "dig"}, handleLookup},
        {{"benchmark", "race"}, handleBenchmark},
        {{"test"}, handleDomainTest},
        {{"rewrite", "rewrites"}, handleRewrites},
        {{"mobileconfig"}, handleMobileConfig},
        {{"flush"}, handleFlush},
    };
    return table;
}

}  // namespace

void main(const std::vector<std::string>& processArguments) {
    // Arguments that are not UTF-8 are repaired here, so no later encoding can fail on them.
    std::vector<std::string> arguments;
    for (std::size_t index = 1; index < processArguments.size(); ++index)
        arguments.push_back(ZembUTF8::lossyDecode(processArguments[index]));
    if (arguments.empty()) {
        writeOut(usage);
        return;
    }
    const std::string word = ZembUnicode::lowercased(arguments.front());
    const bool jsonMode = hasFlag(arguments, "--json");
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    DNSConfigStore store;
    for (const Command& command : commands()) {
        for (std::string_view candidate : command.words) {
            if (candidate == word) {
                command.handler(rest, store, jsonMode);
                return;
            }
        }
    }
    emitError("Unknown command '" + word + "'. Run `zembdns --help`.", jsonMode, 2);
}

std::optional<std::string> encodeJSON(const nlohmann::json& record) {
    std::string text;
    try {
        text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    // Outside strings JSON has no "/", so every one found is inside a text.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

void printJSON(const nlohmann::json& record) {
    if (auto text = encodeJSON(record))
        printLine(*text);
}

void emitError(std::string_view message, bool jsonMode, std::int32_t exitCode) {
    if (jsonMode) {
        const std::string text(message);
        nlohmann::json record = nlohmann::json::object();
        record["ok"] = false;
        record["error"] = text;
        record["summary"] = text;
        printJSON(record);
    } else {
        std::string line = "Error: " + std::string(message) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(exitCode);
}

std::string resolvedVersionString() {
    return ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100").detailedDisplay();
}

std::string_view usageText() {
    return usage;
}

void printLine(std::string_view line) {
    writeOut(line);
    writeOut("\n");
}

std::vector<std::string> positionalArguments(const std::vector<std::string>& rest) {
    std::vector<std::string> positional;
    for (const std::string& item : rest) {
        if (!item.starts_with('-'))
            positional.push_back(item);
    }
    return positional;
}

bool hasFlag(const std::vector<std::string>& rest, std::string_view flag) {
    for (const std::string& item : rest) {
        if (item == flag)
            return true;
    }
    return false;
}

void postChangeNotice() {
    ZembSuiteCLIBridge::postDataChanged(ZembSuiteApp::zembDNS);
}

}  // namespace ZembDNSCLI
