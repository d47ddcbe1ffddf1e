/*
 * Sends one lookup, or a race between the preset upstreams, through a resolver built for that run,
 * and prints the outcome as text or JSON. Both commands check their arguments first, then read the
 * configuration, then query inside a block that ends the resolver before printing starts. Only the
 * plain result outlives that block. A failure is told twice, in the output and by exit code 1; in
 * JSON mode the record is printed before the process ends.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

#include "ZembDNSCLI/ZembDNSCLI.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/diagnostics/DNSBenchmarkResult.hpp"
#include "dns-core/diagnostics/DNSLookupResult.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/wire/DNSAnswerDisplay.hpp"

// lookup and benchmark: straight to the encrypted upstreams, past the running application.
namespace ZembDNSCLI {

namespace {

constexpr std::string_view lookupUsage =
    "Usage: zembdns-cli lookup <domain> [A|AAAA|CNAME|MX|TXT|NS|SRV|SOA|HTTPS|CAA] [--dot] [--json]";
// A name reserved for documentation, the same on every run.
constexpr std::string_view benchmarkProbeName = "example.com";
constexpr std::size_t cacheEntries = 4096;
constexpr std::string_view separator = " \u00b7 ";

// Changes only the bytes a to z, whatever the locale, so the bytes of a non-ASCII UTF-8 character
// pass through untouched.
std::string asciiUppercased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Matches without regard to ASCII case: "aaaa" becomes "AAAA" and is compared with each type's
// name(). Nothing is returned for an unknown word, so the caller can tell it from a valid type.
std::optional<DNSRecordType> recordTypeNamed(const std::string& word) {
    const std::string wanted = asciiUppercased(word);
    for (DNSRecordType type : DNSRecordType::allCases) {
        if (type.name() == wanted)
            return type;
    }
    return std::nullopt;
}

// Built from the same allCases list that recordTypeNamed() searches, so the error message names
// exactly the types that are accepted.
std::string recordTypeNames() {
    std::string names;
    for (DNSRecordType type : DNSRecordType::allCases)
        names += (names.empty() ? "" : ", ") + std::string(type.name());
    return names;
}

// Width counts bytes, not characters. Text already at or over the width comes back whole, never
// cut, so a long name pushes its row to the right instead of losing letters.
std::string padRight(std::string text, std::size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

// Puts the spaces in front, so numbers with one decimal line up at the point: with width 6, "9.5"
// gets three spaces and "123.4" gets one.
std::string padLeft(std::string text, std::size_t width) {
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace

void handleLookup(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode) {
    const std::vector<std::string> positional = positionalArguments(rest);
    // An empty first argument is refused like a missing one. The test for an empty list must come
    // first, since front() on an empty vector is undefined.
    if (positional.empty() || positional.front().empty())
        emitError(lookupUsage, jsonMode, 2);
    refuseExtraWords(rest, 2, lookupUsage, jsonMode);
    // Checked as `test` checks it: a name no query can carry is never sent.
    requireDomainName(positional.front(), jsonMode);
    // A is the type when no second word is given.
    DNSRecordType recordType = DNSRecordType::a;
    if (positional.size() > 1) {
        // A misspelt type is an error, never quietly an A query.
        const std::optional<DNSRecordType> named = recordTypeNamed(positional[1]);
        if (!named)
            emitError("Unknown record type '" + positional[1] + "'. Use one of " + recordTypeNames() + ".", jsonMode, 2);
        recordType = *named;
    }
    // A copy of the stored upstream, so --dot below changes the protocol for this query and never
    // the saved setting.
    DNSUpstreamConfiguration upstream = loadConfigTelling(store).upstream;
    if (hasFlag(rest, "--dot"))
        upstream.protocolMode = DNSProtocolMode::dotTLS;
    DNSLookupResult result;
    {
        // Ended before anything is printed: the error path exits at once, and the
        // resolver's threads must be gone by then.
        EncryptedDNSResolver resolver(std::make_shared<DNSCache>(cacheEntries));
        result = resolver.lookupSync(positional.front(), recordType, upstream, true);
    }
    if (jsonMode) {
        nlohmann::json record = nlohmann::json::object();
        // The presence of an error message alone decides "ok"; an empty answer list or the
        // response code does not make the lookup a failure here.
        record["ok"] = !result.errorMessage.has_value();
        record["domain"] = result.domain;
        record["recordType"] = std::string(result.recordType.name());
        record["status"] = std::string(result.responseCode.label());
        record["latencyMs"] = result.latencyMs;
        record["upstream"] = result.upstreamName;
        record["protocolMode"] = result.protocolLabel;
        record["answers"] = result.answers;
        if (result.errorMessage)
            record["error"] = *result.errorMessage;
        printJSON(record);
        // The record says what failed; the exit code says that it did, as in text mode.
        if (result.errorMessage)
            exitFailed();
        return;
    }
    // Passes false because JSON mode has already returned; the error leaves before the header
    // line, so standard output stays empty.
    if (result.errorMessage)
        emitError(*result.errorMessage, false, 1);
    printLine("; " + result.domain + " " + std::string(result.recordType.name()) + std::string(separator) +
              std::string(result.responseCode.label()) + std::string(separator) +
              ZembNumberFormat::fixed(result.latencyMs, 1) + " ms" + std::string(separator) +
              result.upstreamName + " (" + result.protocolLabel + ")");
    // No records without an error message is still a completed lookup: the header has shown the
    // response code, and the command returns normally.
    if (result.answers.empty()) {
        printLine("(no records)");
        return;
    }
    for (const DNSAnswerDisplay& answer : result.answers) {
        // Tabs part the four columns (name, TTL, type, value); printLine() leaves tabs alone while
        // escaping other control characters.
        printLine(answer.name + "\t" + ZembNumberFormat::integer(answer.ttl) + "s\t" + answer.typeName + "\t" +
                  answer.value);
    }
}

void handleBenchmark(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode) {
    runBenchmark(rest, store, jsonMode, {});
}

void runBenchmark(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode,
                  const std::map<std::string, DNSAddressOverride>& overrides) {
    refuseExtraWords(rest, 0, "Usage: zembdns-cli benchmark [--dot] [--json]", jsonMode);
    const ZembDNSConfig config = loadConfigTelling(store);
    // Without --dot the race uses DoH POST, whatever protocol mode is stored; lookup instead
    // follows the stored one. Every preset is raced over the same mode.
    const DNSProtocolMode mode = hasFlag(rest, "--dot") ? DNSProtocolMode::dotTLS : DNSProtocolMode::dohPOST;
    std::vector<DNSBenchmarkResult> results;
    {
        EncryptedDNSResolver resolver(std::make_shared<DNSCache>(cacheEntries), overrides);
        // The NextDNS profile ID is the only stored value the race takes; the chosen upstream
        // plays no part.
        results = resolver.benchmarkPresetsSync(std::string(benchmarkProbeName),
                                                config.upstream.sanitizedNextDNSProfileID(), mode);
    }
    // A race nobody finished is a failed run: the rows say why, the exit code says so.
    const bool anyAnswered = std::any_of(results.begin(), results.end(), [](const DNSBenchmarkResult& result) {
        // Tests that a latency is present, not that it is above zero, so 0 ms still counts. The
        // text rows below use the same condition, so the exit code agrees with them: 1 exactly
        // when every row reads FAILED, or there are none.
        return result.succeeded && result.latencyMs;
    });
    constexpr std::string_view noAnswer = "No upstream answered the race.";
    if (jsonMode) {
        // The rows are included even when nobody answered, so a reader of the JSON still gets each
        // preset's own error.
        nlohmann::json record = {{"ok", anyAnswered}, {"protocolMode", std::string(mode.shortLabel())}, {"results", results}};
        if (!anyAnswered)
            record["error"] = noAnswer;
        printJSON(record);
        if (!anyAnswered)
            exitFailed();
        return;
    }
    printLine("ZembDNS Encrypted Upstream Race (" + std::string(mode.shortLabel()) + "):");
    // Numbers rows in the order the resolver returned them, failed ones included; nothing is
    // sorted here.
    long long position = 0;
    for (const DNSBenchmarkResult& result : results) {
        ++position;
        const std::string name(result.preset.displayName());
        if (result.latencyMs && result.succeeded) {
            // A latency printed as "12.3" is padded to "  12.3", and the name to 20 bytes, which
            // keeps the columns straight. A success without a sample shows "OK" in its place.
            printLine("  #" + ZembNumberFormat::integer(position) + "  " + padRight(name, 20) + "  " +
                      padLeft(ZembNumberFormat::fixed(*result.latencyMs, 1), 6) + " ms  (" +
                      result.resolvedSample.value_or("OK") + ")");
        } else {
            printLine("  #" + ZembNumberFormat::integer(position) + "  " + name + "\tFAILED (" +
                      result.errorMessage.value_or("error") + ")");
        }
    }
    // Comes after the rows, so each preset's failure is already printed when the process ends with
    // exit code 1.
    if (!anyAnswered)
        emitError(noAnswer, false, 1);
}

}  // namespace ZembDNSCLI
