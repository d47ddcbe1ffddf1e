/*
 * Chooses the network profile for a Wi-Fi name, reports how the system resolves names, and writes
 * shell commands for the user to run. The inspecting methods fetch raw data through sources_
 * (NetworkManager, the resolv.conf file, the resolvectl tool) and hand the texts to the parse
 * methods, which touch no system state. evaluateProfile works on its arguments alone. The generate
 * methods only return text; service names, domains and top-level domains are quoted or reduced
 * before they enter a command. A source that does not answer leaves its part of the report empty.
 */
#include "dns-core/config/NetworkProfileService.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/config/LinuxSystemDNSScripts.hpp"
#include "dns-core/config/NetworkManagerBus.hpp"
#include "dns-core/config/SystemDNSCacheFlush.hpp"
#include "dns-core/config/TextLines.hpp"

namespace {

using LinuxSystemDNSScripts::onOneLine;
using LinuxSystemDNSScripts::shellQuoted;

constexpr std::size_t summaryLineLimit = 32;
// systemd-resolved's local stub; behind it only resolvectl knows the real servers.
constexpr std::string_view resolvedStubAddress = "127.0.0.53";
constexpr std::string_view systemCacheFlushLine = "sudo dscacheutil -flushcache && sudo killall -HUP mDNSResponder";

// The file type is tested first because access also grants X_OK for a directory that may be
// searched. The error overload keeps a missing path from throwing.
bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Standard output of a successful run, nothing for a missing tool, a failed start or a
// non-zero exit.
std::optional<std::string> runTool(const std::filesystem::path& tool, const std::string& argument) {
    if (!isExecutableFile(tool))
        return std::nullopt;
    try {
        ZembProcessResult result = ZembProcessRunner::run(tool, {argument}, std::nullopt, std::nullopt, true);
        if (result.exitCode != 0)
            return std::nullopt;
        return result.stdoutString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Keeps the first occurrence, so the servers stay in the order in which they were listed. Empty
// values are dropped here, which spares the parsers that test.
void appendDistinct(std::vector<std::string>& values, std::string value) {
    if (value.empty() || std::find(values.begin(), values.end(), value) != values.end())
        return;
    values.push_back(std::move(value));
}

std::string port(std::uint16_t value) { return ZembNumberFormat::integer(value); }

// A pasted verification command must not run a second command, nor have the shell
// expand a "*" into file names: anything beyond a plain host name goes to dig quoted.
std::string digDomainArgument(std::string_view domain) {
    // Compares with ASCII ranges, so the locale has no say in what counts as a letter.
    // "example.com" stays bare, "*.test" goes out quoted.
    bool plain = std::all_of(domain.begin(), domain.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
    return plain ? std::string(domain) : shellQuoted(domain);
}

// The result becomes a file name under /etc/resolver and part of a shell line, so only letters,
// numbers and "-" remain. "../x" loses its leading dots, then the slash, and gives "x". Dots
// inside go too. If nothing is left, "test" stands in.
std::string sanitizedTopLevelDomain(std::string_view tld) {
    std::string lowered = ZembUnicode::lowercased(ZembUnicode::trimmingWhitespaceAndNewlines(tld));
    std::string_view dotless = lowered;
    while (!dotless.empty() && dotless.front() == '.')
        dotless.remove_prefix(1);
    while (!dotless.empty() && dotless.back() == '.')
        dotless.remove_suffix(1);
    std::string name;
    // Judged by whole graphemes, so a letter made of several code points is kept or dropped as
    // one.
    for (const std::string& character : ZembUnicode::graphemes(dotless)) {
        if (character == "-" || ZembUnicode::isLetter(character) || ZembUnicode::isNumber(character))
            name += character;
    }
    return name.empty() ? "test" : name;
}

// Keeps the first summaryLineLimit lines. The line break is put before each line but the first, so
// a shortened report does not end in one.
std::string summarized(std::string_view report) {
    std::string summary;
    std::size_t start = 0;
    for (std::size_t line = 0; line < summaryLineLimit; ++line) {
        std::size_t end = report.find('\n', start);
        if (line > 0)
            summary += '\n';
        // No further line break: the rest is the last line. It may be empty, as after the final
        // break of "a\n", where `start` equals the length and substr still accepts it.
        if (end == std::string_view::npos) {
            summary += report.substr(start);
            break;
        }
        summary += report.substr(start, end - start);
        start = end + 1;
    }
    return summary;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

}  // namespace

NetworkProfileService::NetworkProfileService() = default;

NetworkProfileService::NetworkProfileService(SystemSources sources) : sources_(std::move(sources)) {}

// An injected source takes precedence. Otherwise each call makes a new NetworkManagerBus, so
// nothing is kept between readings.
std::shared_ptr<NetworkManagerSource> NetworkProfileService::networkManager() const {
    if (sources_.networkManager)
        return sources_.networkManager;
    return std::make_shared<NetworkManagerBus>();
}

std::optional<std::string> NetworkProfileService::currentWiFiSSID() const {
    std::optional<std::string> ssid = networkManager()->primaryAccessPointSSID();
    if (!ssid)
        return std::nullopt;
    // An SSID is a run of bytes and need not be valid UTF-8, so it is decoded with losses before
    // any text function sees it. A name of nothing but white space counts as none.
    std::string name = ZembUnicode::trimmingWhitespaceAndNewlines(ZembUTF8::lossyDecode(*ssid));
    if (name.empty())
        return std::nullopt;
    return name;
}

namespace {

// An unanswered reading and an empty one both give an empty list; a caller that needs the
// difference has to test the optional itself, as inspectSystemDNS does.
std::vector<std::string> connectionNames(const std::optional<std::vector<std::string>>& names) {
    std::vector<std::string> services;
    if (!names)
        return services;
    for (const std::string& name : *names) {
        std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(name);
        if (!trimmed.empty())
            services.push_back(std::move(trimmed));
    }
    return services;
}

}  // namespace

std::vector<std::string> NetworkProfileService::listNetworkServices() const {
    return connectionNames(networkManager()->activeConnectionNames());
}

// Folds every outcome other than `flushed` into false; flushSystemDNSCache gives the full result.
bool NetworkProfileService::flushMacOSDNSCache() const {
    return flushSystemDNSCache().outcome == SystemDNSCacheFlush::Outcome::flushed;
}

SystemDNSCacheFlush::Result NetworkProfileService::flushSystemDNSCache() const {
    return SystemDNSCacheFlush::run(sources_.resolvectl);
}

// Collects the report from several separate readings, so its parts can stem from slightly
// different moments.
SystemDNSStatus NetworkProfileService::inspectSystemDNS() const {
    SystemDNSStatus status;
    const std::optional<std::vector<std::string>> names = networkManager()->activeConnectionNames();
    // Taken from the optional before connectionNames turns a missing answer into an empty list.
    status.networkManagerFound = names.has_value();
    status.networkServices = connectionNames(names);
    if (std::optional<std::string> resolvConf = readFile(sources_.resolvConf)) {
        std::string report = ZembUTF8::lossyDecode(*resolvConf);
        status.activeResolvers = parseResolvConfNameservers(report);
        // Asks resolvectl only when the stub is the sole entry. With another server beside it, the
        // file's list stands as it is.
        if (status.activeResolvers == std::vector<std::string>{std::string(resolvedStubAddress)}) {
            if (std::optional<std::string> servers = runTool(sources_.resolvectl, "dns")) {
                std::vector<std::string> upstream = parseResolvectlServers(*servers);
                // Without any server in the output, the stub's address stays in the list rather
                // than leaving it empty.
                if (!upstream.empty())
                    status.activeResolvers = std::move(upstream);
                // The file may lack a final line break; without one, resolvectl's first line would
                // run on from the file's last.
                if (!report.empty() && report.back() != '\n')
                    report += '\n';
                report += *servers;
            }
        }
        status.scutilRawSummary = summarized(report);
    }
    status.pointsToLocalhost =
        std::any_of(status.activeResolvers.begin(), status.activeResolvers.end(),
                    [](const std::string& address) { return address == "127.0.0.1" || address == "::1"; });
    status.currentSSID = currentWiFiSSID();
    status.inspectedAt = std::chrono::system_clock::now();
    return status;
}

// Returns the profile together with the rule that chose it and the trimmed name. No rule means
// that the default applies, and no name means that there was no network to judge.
ProfileEvaluationResult NetworkProfileService::evaluateProfile(const std::optional<std::string>& ssid,
                                                               const std::vector<WiFiProfileRule>& rules,
                                                               NetworkProfileKind defaultProfile) {
    std::string name = ssid ? ZembUnicode::trimmingWhitespaceAndNewlines(*ssid) : std::string();
    if (name.empty())
        return {defaultProfile, std::nullopt, std::nullopt};
    std::string loweredName = ZembUnicode::lowercased(name);
    // One "*" anywhere makes a pattern a wildcard and keeps it out of the exact pass. A network
    // with a "*" in its own name is still found in the second pass, where "*" matches itself too.
    auto isWildcard = [](const WiFiProfileRule& rule) { return rule.ssidPattern.find('*') != std::string::npos; };
    // A rule naming the network exactly wins over every wildcard rule, wherever it stands.
    for (const WiFiProfileRule& rule : rules) {
        if (rule.isEnabled && !rule.ssidPattern.empty() && !isWildcard(rule) &&
            ZembUnicode::lowercased(rule.ssidPattern) == loweredName)
            return {rule.profileKind, rule, name};
    }
    // Among wildcards the list order decides: with "Cafe*" before "*", the network "Cafe 1" gets
    // the first rule's profile.
    for (const WiFiProfileRule& rule : rules) {
        if (rule.isEnabled && isWildcard(rule) && matchesWildcard(name, rule.ssidPattern))
            return {rule.profileKind, rule, name};
    }
    return {defaultProfile, std::nullopt, name};
}

// The pattern has to cover the whole text, regardless of letter case. "*" stands for any run of
// bytes, including none; every other character, "?" too, stands for itself.
bool NetworkProfileService::matchesWildcard(std::string_view text, std::string_view pattern) {
    std::string subject = ZembUnicode::lowercased(text);
    std::string glob = ZembUnicode::lowercased(pattern);
    // Greedy match that backtracks only to the last "*": linear in practice, never exponential.
    std::size_t s = 0, g = 0;
    // starAt is the place of the last "*" in the pattern, and resumeAt is where the text taken by
    // it ends so far.
    std::size_t starAt = std::string::npos, resumeAt = 0;
    while (s < subject.size()) {
        // Tested before the plain comparison, so that a "*" in the text cannot use up the
        // pattern's "*" as an ordinary character.
        if (g < glob.size() && glob[g] == '*') {
            starAt = g++;
            resumeAt = s;
        } else if (g < glob.size() && glob[g] == subject[s]) {
            ++g;
            ++s;
        } else if (starAt != std::string::npos) {
            // Lets the last "*" take one more byte and tries the rest again. For "abac" and "*ac",
            // the "a" matches at 0 and "c" fails at 1; the retry at 1 fails, and the one at 2
            // matches "ac" to the end.
            g = starAt + 1;
            s = ++resumeAt;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars, which can match nothing, may remain: "home" fits "home*"
    // but not "home*x".
    while (g < glob.size() && glob[g] == '*')
        ++g;
    return g == glob.size();
}

std::vector<std::string> NetworkProfileService::parseNameservers(std::string_view scutilOutput) {
    std::vector<std::string> resolvers;
    for (std::string_view rawLine : TextLines::split(scutilOutput)) {
        std::string line = ZembUnicode::trimmingWhitespaceAndNewlines(rawLine);
        if (!line.starts_with("nameserver"))
            continue;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Cuts at the first colon only, so "nameserver[1] : 2001:db8::1" keeps the colons of its
        // address.
        appendDistinct(resolvers, ZembUnicode::trimmingWhitespaceAndNewlines(std::string_view(line).substr(colon + 1)));
    }
    return resolvers;
}

std::vector<std::string> NetworkProfileService::parseResolvConfNameservers(std::string_view resolvConf) {
    std::vector<std::string> resolvers;
    for (std::string_view line : TextLines::split(resolvConf)) {
        std::istringstream words{std::string(line)};
        std::string keyword, address;
        // The resolver reads the keyword at the start of the line; "#" and ";" lines are comments.
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            continue;
        // Both words have to be present and the keyword has to match exactly. A comment line fails
        // on its keyword, and anything after the address is ignored.
        if (words >> keyword >> address && keyword == "nameserver")
            appendDistinct(resolvers, address);
    }
    return resolvers;
}

std::vector<std::string> NetworkProfileService::parseResolvectlServers(std::string_view resolvectlOutput) {
    std::vector<std::string> resolvers;
    for (std::string_view line : TextLines::split(resolvectlOutput)) {
        // "Global: 1.1.1.1#one.one.one.one" or "Link 2 (eth0): 192.0.2.1 2001:db8::1"; the
        // label ends at the first ": " since IPv6 addresses hold colons themselves.
        std::size_t labelEnd = line.find(": ");
        // A link without servers has nothing after its colon, so the separator is missing and the
        // line is skipped.
        if (labelEnd == std::string_view::npos)
            continue;
        std::istringstream words{std::string(line.substr(labelEnd + 2))};
        std::string server;
        while (words >> server)
            appendDistinct(resolvers, server.substr(0, server.find('#')));
    }
    return resolvers;
}

std::string NetworkProfileService::generateDigVerificationCommand(std::uint16_t portNumber, std::string_view domain) {
    return "dig @127.0.0.1 -p " + port(portNumber) + " " + digDomainArgument(domain) + " A +short";
}

// The name is reduced first because it appears both in the comment line and in the path. The
// doubled backslashes leave "\n" in the text for the shell's printf to expand. tee writes the file
// because a plain redirection would be opened by the user's shell without sudo's rights.
std::string NetworkProfileService::generateSplitResolverScript(std::string_view tld, std::uint16_t portNumber) {
    std::string name = sanitizedTopLevelDomain(tld);
    std::string p = port(portNumber);
    return "# Route all *." + name + " queries directly to ZembDNS (127.0.0.1:" + p + ") on macOS\n" +
           "sudo mkdir -p /etc/resolver\n" + "printf \"nameserver 127.0.0.1\\nport " + p +
           "\\n\" | sudo tee /etc/resolver/" + name + " >/dev/null\n" + std::string(systemCacheFlushLine);
}

std::string NetworkProfileService::generateSystemDNSSetupScript(std::string_view serviceName, std::uint16_t portNumber) {
    // networksetup is given an address without a port, so this form serves port 53 alone. Other
    // ports get the options below, which do not use the service name.
    if (portNumber == 53) {
        return "# Route macOS system DNS through ZembDNS (port 53)\n"
               "sudo networksetup -setdnsservers " +
               shellQuoted(serviceName) + " 127.0.0.1\n" + std::string(systemCacheFlushLine);
    }
    std::string p = port(portNumber);
    return "# Option A (Recommended, Zero Root): Install ZembDNS .mobileconfig Encrypted DNS Profile from the "
           "Encrypted DNS tab.\n"
           "# Option B: Query ZembDNS non-root UDP+TCP proxy directly on port " +
           p + ":\n" + "dig @127.0.0.1 -p " + p + " " + std::string(blockedProbeDomain) + " A +short\n" +
           "dig @127.0.0.1 -p " + p + " " + std::string(allowedProbeDomain) + " A +short\n" + "\n" +
           "# Option C: Route only *.test local rewrites via /etc/resolver/test (zero global DNS changes):\n" +
           "sudo mkdir -p /etc/resolver && printf \"nameserver 127.0.0.1\\nport " + p +
           "\\n\" | sudo tee /etc/resolver/test >/dev/null";
}

// The name appears twice in different forms: on one line in the comment, where a line break would
// end the comment and turn the rest into a command, and quoted as the argument. "Empty" is
// networksetup's own word for clearing the servers set by hand.
std::string NetworkProfileService::generateSystemDNSRollbackScript(std::string_view serviceName) {
    return "# Safe Instant Rollback \u2014 restore DHCP/Automatic macOS DNS on " + onOneLine(serviceName) + "\n" +
           "sudo networksetup -setdnsservers " + shellQuoted(serviceName) + " Empty\n" +
           std::string(systemCacheFlushLine);
}
