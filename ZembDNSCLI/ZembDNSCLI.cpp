/*
 * Runs one zembdns-cli command per process and holds the output, error and configuration helpers
 * its handlers share. main() repairs the arguments, matches the first word against a table and
 * passes the remaining words, a DNSConfigStore and the JSON flag to the handler. Warnings raised
 * while loading or saving gather in a run-wide list, which printJSON() adds to the record, so they
 * must be raised before the record is printed. Errors end the process through emitError(), so the
 * helpers that call it return only on success. Text bound for the terminal passes through
 * escapedControls(), while encoded JSON goes out verbatim.
 */
#include "ZembDNSCLI/ZembDNSCLI.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembSdBusLibrary.hpp"
#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/core/Suite/ZembSuiteCLIBridge.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"

namespace ZembDNSCLI {

namespace {

constexpr std::string_view usage =
    "ZembDNS CLI (zembdns-cli) \u2014 Headless Encrypted DNS Shield & Profile CLI\n"
    "\n"
    "USAGE:\n"
    "  zembdns-cli status [--json]\n"
    "  zembdns-cli shield [on|off|toggle] [--json]\n"
    "  zembdns-cli profile <home|office|public-cafe|max-privacy> [--json]\n"
    "  zembdns-cli profiles [--json]\n"
    "  zembdns-cli lookup <domain> [A|AAAA|CNAME|MX|TXT|NS|SRV|SOA|HTTPS|CAA] [--dot] [--json]\n"
    "  zembdns-cli benchmark [--dot] [--json]\n"
    "  zembdns-cli test <domain> [--json]\n"
    "  zembdns-cli rewrite <list|add <pattern> <ip>|remove <pattern>> [--json]\n"
    "  zembdns-cli mobileconfig [--output <path.mobileconfig>] [--exclude-ssid <ssid>] [--json]\n"
    "  zembdns-cli flush [--json]\n"
    "  zembdns-cli --version [--json]\n";

// The result of fwrite is ignored here: a failed write leaves the stream's error flag set, and
// finishOutput() turns that into a message.
void writeOut(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void writeErr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

using Handler = void (*)(const std::vector<std::string>&, DNSConfigStore&, bool);

// One table row: the spellings that select a command and the function they run. Spell the words in
// lower case, since main() lowercases what was typed before comparing.
struct Command {
    std::vector<std::string_view> words;
    Handler handler;
};

// The text stays plain even with --json; the flag only shapes the error for a surplus word, as in
// `help status`, which exits with 2.
void printUsage(const std::vector<std::string>& rest, DNSConfigStore&, bool jsonMode) {
    refuseExtraWords(rest, 0, "Usage: zembdns-cli --help", jsonMode);
    writeOut(usage);
}

void printVersion(const std::vector<std::string>& rest, DNSConfigStore&, bool jsonMode) {
    refuseExtraWords(rest, 0, "Usage: zembdns-cli --version [--json]", jsonMode);
    const std::string version = resolvedVersionString();
    const std::string line = "zembdns " + version + " (Zembrakor Headless Encrypted DNS & Shield CLI)";
    if (jsonMode) {
        printJSON({{"ok", true}, {"summary", line}, {"version", version}});
        return;
    }
    printLine(line);
}

// Matched in this order; the first table row naming the word runs.
const std::vector<Command>& commands() {
    // Built on the first call and kept for the whole run. The words are views of string literals,
    // so they stay valid as long as the table does.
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
    // Starts at 1 because element 0 is the program's own name.
    for (std::size_t index = 1; index < processArguments.size(); ++index)
        arguments.push_back(ZembUTF8::lossyDecode(processArguments[index]));
    if (arguments.empty()) {
        writeOut(usage);
        return;
    }
    // Only the command word is lowercased, so `STATUS` works; the words in rest keep their case
    // for the handler.
    const std::string word = ZembUnicode::lowercased(arguments.front());
    // Searched in all the arguments, so the flag may stand anywhere after the command. As the
    // first word it is taken for the command itself and ends in the unknown-command error.
    const bool jsonMode = hasFlag(arguments, "--json");
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    DNSConfigStore store(std::nullopt, DNSConfigStore::commandLineLockWait);
    for (const Command& command : commands()) {
        for (std::string_view candidate : command.words) {
            if (candidate == word) {
                try {
                    command.handler(rest, store, jsonMode);
                } catch (const std::bad_alloc&) {
                    // Told as what it is: never as a fault of the file, nor as a success.
                    const std::optional<std::string> problem = store.lastLoadOutOfMemory() ? store.lastLoadProblem()
                                                                                            : std::nullopt;
                    // The store's own account is preferred when its last load ran out of memory,
                    // which is the case loadConfigTelling() throws for; an allocation that failed
                    // elsewhere gets the general sentence.
                    emitError(problem ? *problem + "." : "There is not enough memory to finish the command.",
                              jsonMode, 1);
                }
                return;
            }
        }
    }
    emitError("Unknown command '" + word + "'. Run `zembdns-cli --help`.", jsonMode, 2);
}

// Gives the record as compact JSON on one line, or nullopt when it cannot be encoded: the strict
// handler throws on a string that is not valid UTF-8, and that is caught here.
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
        // Writes a slash as \/, which JSON reads back as the same character: "a/b" becomes "a\/b".
        // The reserve above is only a starting size, and each slash adds one byte.
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

namespace {

// The warnings this run wrote on standard error, for its JSON record to carry as well.
std::vector<std::string>& warningsGiven() {
    static std::vector<std::string> warnings;
    return warnings;
}

// Tells a warning three ways: escaped on standard error, and as it stands in the log and in the
// list printJSON() reads.
void warn(const std::string& message) {
    writeErr("Warning: " + escapedControls(message) + "\n");
    ZembAppLogger::shared("ZembDNS")->warn(message, "config");
    warningsGiven().push_back(message);
}

}  // namespace

// Prints a record on one line, with this run's warnings under "warnings" if there are some. Only
// an object can take that key, so other records are printed unchanged.
void printJSON(const nlohmann::json& record) {
    if (!record.is_object() || warningsGiven().empty()) {
        if (auto text = encodeJSON(record))
            printVerbatim(*text);
        return;
    }
    // A copy, because the caller's record is const; a "warnings" key already in it would be
    // replaced.
    nlohmann::json withWarnings = record;
    withWarnings["warnings"] = warningsGiven();
    if (auto text = encodeJSON(withWarnings))
        printVerbatim(*text);
}

// Reports the failure and ends the process, so callers may rely on it not returning. In JSON mode
// the record goes to standard output with the text under both "error" and "summary"; otherwise the
// escaped message goes to standard error. std::exit does not destroy local objects, so the store
// built in main() is not unwound.
void emitError(std::string_view message, bool jsonMode, std::int32_t exitCode) {
    if (jsonMode) {
        const std::string text(message);
        nlohmann::json record = nlohmann::json::object();
        record["ok"] = false;
        record["error"] = text;
        record["summary"] = text;
        printJSON(record);
    } else {
        writeErr("Error: " + escapedControls(message) + "\n");
    }
    finishOutput();
    std::fflush(stderr);
    std::exit(exitCode);
}

std::string escapedControls(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        // Zero stands in past the end, so a C2 as the last byte does not match the two-byte case
        // and is copied.
        const auto next = index + 1 < text.size() ? static_cast<unsigned char>(text[index + 1]) : 0u;
        unsigned code = 0;
        if (byte < 0x20 || byte == 0x7F) {
            code = byte;
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // C1 controls arrive as C2 80 ... C2 9F; some terminals obey them like ESC.
            code = next;
            ++index;
        } else {
            escaped += text[index];
            continue;
        }
        switch (code) {
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\t': escaped += "\\t"; break;
            case '\b': escaped += "\\b"; break;
            case '\f': escaped += "\\f"; break;
            default:
                escaped += "\\u00";
                escaped += digits[code >> 4];
                escaped += digits[code & 0x0F];
        }
    }
    return escaped;
}

// Flushes standard output and answers whether everything reached it. The error flag is tested as
// well, because an earlier write may have failed even though the last flush succeeds.
bool finishOutput() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    // Kept at once, since the calls below may change errno.
    const int error = errno;
    writeErr("Error: Cannot write standard output: " + std::string(std::strerror(error)) + "\n");
    std::fflush(stderr);
    return false;
}

// Must run before anything else opens a file, or that file could already have taken a free
// descriptor from 0 to 2.
void guardStandardStreams() {
    // A closed descriptor would be handed to the next file opened (the configuration);
    // /dev/null read-only makes every write to it fail instead, and finishOutput() says so.
    for (int fd = 0; fd <= 2; ++fd) {
        // Only EBADF means the descriptor is closed; one that is open, or fails in another way, is
        // left alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() returns the lowest free number, so going upward from 0 it normally lands on fd
        // itself, and the dup2 below covers the other case. Standard error is opened for writing,
        // so messages to it are dropped without an error.
        const int opened = ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Loads the configuration and warns when it is not the whole of what the file holds. The optional
// flag is set only when the file as a whole failed to load, not when single entries were skipped.
ZembDNSConfig loadConfigTelling(DNSConfigStore& store, bool* unreadable) {
    ZembDNSConfig config = store.loadConfig();
    const std::optional<std::string> problem = store.lastLoadProblem();
    if (unreadable)
        *unreadable = problem.has_value();
    std::string message;
    if (problem && store.lastLoadOutOfMemory()) {
        // Defaults shown now would pass for the user's settings: main() tells it.
        throw std::bad_alloc();
    }
    if (problem) {
        message = "The configuration could not be read (" + *problem +
                  "); the default settings are shown, and the next change keeps it aside.";
    } else if (const ZembDNSConfig::SkippedEntries skipped = store.lastLoadSkippedEntries(); !skipped.empty()) {
        std::string entries;
        for (const std::string& entry : skipped.named)
            entries += (entries.empty() ? "" : "; ") + entry;
        // With 5 entries skipped and 3 of them named, the list ends in "and 2 more".
        if (!skipped.allNamed())
            entries += "; and " + ZembNumberFormat::integer(static_cast<long long>(skipped.count - skipped.named.size())) +
                       " more";
        message = "The configuration could not be read in full: " +
                  ZembNumberFormat::integer(static_cast<long long>(skipped.count)) +
                  (skipped.count == 1 ? " entry was" : " entries were") + " left out (" + entries +
                  "); the rest is used, and the next change keeps the file as it was aside.";
    } else {
        return config;
    }
    warn(message);
    return config;
}

// Applies a change through the store and returns the configuration as written. A failed save ends
// the process in emitError(), so the dereference at the end always has a value.
ZembDNSConfig updateConfigOrFail(DNSConfigStore& store, const std::function<void(ZembDNSConfig&)>& change,
                                 std::string_view failureMessage, bool jsonMode) {
    // Defaults stand in for an unreadable file, which the save keeps aside and reports.
    std::optional<ZembDNSConfig> written = store.update([&](ZembDNSConfig& config, bool) { change(config); });
    // These warnings come before the check for a failed save, so that the error record carries
    // them too.
    if (const std::optional<std::filesystem::path> kept = store.lastPreservedUnreadableConfig())
        reportPreservedConfig(*kept, !store.lastLoadSkippedEntries().empty());
    for (const std::filesystem::path& older : store.lastRemovedUnreadableCopies())
        warn("An earlier copy of an unreadable configuration, " + older.string() + ", was removed: the first copy and "
             "the " + std::to_string(DNSConfigStore::keptUnreadableCopies - 1) + " newest are kept.");
    if (!written) {
        const std::string reason = store.lastSaveError();
        emitError(reason.empty() ? std::string(failureMessage) : std::string(failureMessage) + " " + reason + ".",
                  jsonMode, 1);
    }
    // Reached only after a successful save, so no notice goes out for a change that was not
    // written.
    postChangeNotice();
    return *std::move(written);
}

void reportPreservedConfig(const std::filesystem::path& kept, bool inPart) {
    const std::string message =
        inPart ? "The configuration could not be read in full and was kept as " + kept.string() +
                     "; the entries that could not be read are left out."
               : "The configuration could not be read and was kept as " + kept.string() +
                     "; rules, rewrites and WireGuard profiles are back to their defaults.";
    // Standard output keeps its one line of JSON, which carries the warning too.
    warn(message);
}

std::string resolvedVersionString() {
    return ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100").detailedDisplay();
}

std::string_view usageText() {
    return usage;
}

// Prints one line, escaping the pieces between tabs separately: a newline inside a value comes out
// as \n and cannot start a second line.
void printLine(std::string_view line) {
    // Columns are tab-separated, so tabs stay; a tab moves no cursor and splits no line.
    for (std::size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t')) {
        writeOut(escapedControls(line.substr(0, tab)));
        writeOut("\t");
        line.remove_prefix(tab + 1);
    }
    writeOut(escapedControls(line));
    writeOut("\n");
}

// Adds no escaping, so it suits text that is already encoded, such as the result of encodeJSON().
void printVerbatim(std::string_view text) {
    writeOut(text);
    writeOut("\n");
}

// Keeps the words that do not begin with a dash, in order. The value after an option has no dash
// and is kept too, so callers that count must allow for it.
std::vector<std::string> positionalArguments(const std::vector<std::string>& rest) {
    std::vector<std::string> positional;
    for (const std::string& item : rest) {
        if (!item.starts_with('-'))
            positional.push_back(item);
    }
    return positional;
}

// Exits with 2 when there are more positional words than allowed, naming the first surplus one:
// with 0 allowed, `status now` complains about "now". Flags are not counted.
void refuseExtraWords(const std::vector<std::string>& rest, std::size_t allowed, std::string_view usage,
                      bool jsonMode) {
    const std::vector<std::string> positional = positionalArguments(rest);
    if (positional.size() > allowed)
        emitError("Unexpected argument '" + positional[allowed] + "'. " + std::string(usage), jsonMode, 2);
}

// Checks a trimmed copy and leaves the caller's string as it was. A leading '*' is refused here
// whatever the rewrite engine's pattern check would say.
void requireDomainName(const std::string& domain, bool jsonMode) {
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(domain);
    if (trimmed.starts_with('*') || !DNSRewriteEngine::isValidPattern(trimmed))
        emitError("Invalid domain name '" + domain +
                      "': use letters, digits, '-' and '_' between dots (an international name in its xn-- form).",
                  jsonMode, 2);
}

// For a command whose result is already printed but counts as a failure. The answer of
// finishOutput() can be ignored, as the exit code is 1 either way.
void exitFailed() {
    finishOutput();
    std::fflush(stderr);
    std::exit(1);
}

// The match is exact and case-sensitive, so `--JSON` does not count as `--json`.
bool hasFlag(const std::vector<std::string>& rest, std::string_view flag) {
    for (const std::string& item : rest) {
        if (item == flag)
            return true;
    }
    return false;
}

void postChangeNotice() {
    // A running application misses this change until it reads the file again: worth a log line,
    // not a failed command.
    if (const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared(); !libsystemd.loaded()) {
        ZembAppLogger::shared("ZembDNS")->warn(
            "The data-changed notice was not posted: the D-Bus library is missing (" +
                libsystemd.loadError() + ").",
            "notice");
        return;
    }
    ZembSuiteCLIBridge::postDataChanged(ZembSuiteApp::zembDNS);
}

}  // namespace ZembDNSCLI
