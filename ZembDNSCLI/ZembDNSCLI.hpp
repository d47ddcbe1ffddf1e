#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DNSConfigStore;
class NetworkProfileService;
struct DNSAddressOverride;
struct ZembDNSConfig;

// The zembdns-cli program: one command per run on the shared configuration, or straight
// to the engine, answered in text lines or one line of JSON. Results go to standard
// output; only a text-mode error line goes to standard error. Exit codes: 0 for a command
// that ran and did its work, 1 for a failure of the work itself (also when the result
// that says so was printed), 2 for a usage error or a rejected argument.
namespace ZembDNSCLI {

// Runs the command named by the process arguments (the program path first) and returns
// when it succeeded; every error ends the process inside emitError().
void main(const std::vector<std::string>& processArguments);

// One line of compact JSON: keys sorted by their UTF-8 bytes at every level, non-ASCII
// written raw, "/" written "\/". Prints nothing when the value cannot be encoded. A record
// (an object) also carries, as "warnings", the "Warning: " lines this run wrote on
// standard error, each without that word.
void printJSON(const nlohmann::json& record);
// The JSON text printJSON() writes, without its line feed; nothing when not encodable.
std::optional<std::string> encodeJSON(const nlohmann::json& record);

// JSON mode: {"error":…,"ok":false,"summary":…} on standard output; text mode: "Error: "
// and the message, its control characters escaped, on standard error. Then ends the
// process with the code.
[[noreturn]] void emitError(std::string_view message, bool jsonMode, std::int32_t exitCode);

// Control characters (C0, DEL, C1) written as JSON writes them ("\n", "\u001b"), so an
// argument echoed in a text line can neither move the cursor nor split the line.
std::string escapedControls(std::string_view text);

// Flushes standard output; on a failed write (a full disk, a closed descriptor) says so
// on standard error and answers false, for the process to exit with 1.
bool finishOutput();
// Puts /dev/null, read-only, on a closed standard descriptor, before any file is opened.
void guardStandardStreams();

// "v<version> (<build>)" from the version compiled into the program.
std::string resolvedVersionString();
// The usage text, ending with one line feed.
std::string_view usageText();

// Prints one text line and its line feed on standard output, its control characters
// escaped as in error lines (tabs, the tool's column separator, stay).
void printLine(std::string_view line);
// Prints text as it is (JSON, a generated profile) and a line feed.
void printVerbatim(std::string_view text);

// The commands; `rest` is every argument after the command word, flags included.
void handleStatus(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode);
void handleShield(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode);
void handleProfile(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode);
void handleProfiles(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode);
void handleFlush(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode);
void handleLookup(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode);
void handleBenchmark(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode);
void handleDomainTest(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode);
void handleRewrites(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode);
void handleMobileConfig(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode);

// The elements of `rest` that do not begin with "-", in order.
std::vector<std::string> positionalArguments(const std::vector<std::string>& rest);
// A word beyond the first `allowed` positional arguments is a usage error (exit 2) that
// names it, so `test exa mple` never tests "exa" alone.
void refuseExtraWords(const std::vector<std::string>& rest, std::size_t allowed, std::string_view usage,
                      bool jsonMode);
// A name no query can carry ("exa mple", "a..b", "*.x") is a usage error (exit 2), before
// anything is read or sent.
void requireDomainName(const std::string& domain, bool jsonMode);
// Ends the process with exit code 1 after a result that reports a failure was printed.
[[noreturn]] void exitFailed();
// Whether `rest` holds exactly this flag (case-sensitive).
bool hasFlag(const std::vector<std::string>& rest, std::string_view flag);
// The data-changed notice for ZembDNS, after a successful save.
void postChangeNotice();
// The stored configuration; when config.json is there but cannot be read (not a regular
// file, not a configuration) or reads only in part, one "Warning: " line on standard
// error says so. `unreadable` tells whether the defaults stand in for the whole file.
ZembDNSConfig loadConfigTelling(DNSConfigStore& store, bool* unreadable = nullptr);
// Applies `change` to the stored configuration under the writers' lock and saves it,
// tells of an unreadable configuration the save kept aside, then posts the notice and
// answers what was written; a failed save ends the process with the message, its reason
// and exit code 1.
ZembDNSConfig updateConfigOrFail(DNSConfigStore& store, const std::function<void(ZembDNSConfig&)>& change,
                                 std::string_view failureMessage, bool jsonMode);
// One "Warning: " line on standard error naming the kept copy, and a warn line in the log;
// `inPart`: the file read but for the entries left out.
void reportPreservedConfig(const std::filesystem::path& kept, bool inPart = false);

// flush's work on a given service (the command passes a default one).
void runFlush(const NetworkProfileService& service, bool jsonMode);
// benchmark's work, connecting to the given addresses instead of the presets' own (the
// command passes none; tests point them at loopback).
void runBenchmark(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode,
                  const std::map<std::string, DNSAddressOverride>& overrides);

}  // namespace ZembDNSCLI
