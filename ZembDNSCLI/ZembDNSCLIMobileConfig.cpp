/*
 * Builds an encrypted-DNS profile from the stored upstream and prints it or writes it to a chosen
 * path. Arguments are read first, then the configuration, and the profile is generated in memory
 * before an output path is resolved, so a generation error leaves no file behind. Failures found
 * here end in emitError(), which does not return, so the code after each check relies on that
 * check having passed. The configuration is only read: SSIDs given as arguments count for this run
 * alone.
 */
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ZembDNSCLI/ZembDNSCLI.hpp"
#include "ZembKit/core/Platform/ZembUserFile.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/config/EncryptedDNSProfileGenerator.hpp"

// mobileconfig: the stored upstream as an encrypted-DNS configuration profile.
namespace ZembDNSCLI {

namespace {

// "~" and "~user" name home folders; a relative path is taken from the working folder.
std::optional<std::filesystem::path> outputPath(const std::string& text) {
    std::optional<std::filesystem::path> expanded = ZembUserFile::expandingTilde(text);
    if (!expanded)
        return std::nullopt;
    // absolute() asks for no existing file and leaves links and ".." as written; it can throw,
    // which the caller catches.
    return std::filesystem::absolute(*expanded);
}

}  // namespace

void handleMobileConfig(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode) {
    std::vector<std::string> addedSSIDs;
    std::optional<std::string> output;
    // An option with a value moves the index by two, so `--exclude-ssid Home -o a.mobileconfig`
    // steps 0, 2, 4 and "Home" is never taken for a stray word.
    for (std::size_t index = 0; index < rest.size();) {
        const bool hasValue = index + 1 < rest.size();
        if ((rest[index] == "--output" || rest[index] == "-o") && hasValue) {
            // The last --output wins, while repeated --exclude-ssid values add up.
            output = rest[index + 1];
            index += 2;
        } else if (rest[index] == "--exclude-ssid" && hasValue) {
            addedSSIDs.push_back(rest[index + 1]);
            index += 2;
        } else if (!rest[index].starts_with('-')) {
            emitError("Unexpected argument '" + rest[index] +
                          "'. Usage: zembdns-cli mobileconfig [--output <path.mobileconfig>] [--exclude-ssid <ssid>] "
                          "[--json]",
                      jsonMode, 2);
        } else {
            ++index;
        }
    }
    const ZembDNSConfig config = loadConfigTelling(store);
    // Stored SSIDs come first, then the added ones; duplicates are not removed here.
    std::vector<std::string> excludedSSIDs = config.mobileConfigExcludedSSIDs;
    excludedSSIDs.insert(excludedSSIDs.end(), addedSSIDs.begin(), addedSSIDs.end());

    EncryptedDNSProfileGenerator::GeneratedProfile profile;
    try {
        profile = EncryptedDNSProfileGenerator::generate(config.upstream, excludedSSIDs, zembMakeUUID(),
                                                         zembMakeUUID());
    } catch (const EncryptedDNSProfileGenerator::GenerationError& error) {
        emitError(error.description(), jsonMode, 1);
    }

    if (!output) {
        if (jsonMode) {
            printJSON({{"ok", true},
                       {"filename", profile.filename},
                       {"displayName", profile.displayName},
                       {"protocolSummary", profile.protocolSummary},
                       {"xml", profile.xmlString}});
        } else {
            // Nothing but the profile goes to standard output, so it can be redirected straight
            // into a file.
            printVerbatim(profile.xmlString);
        }
        return;
    }

    std::filesystem::path path;
    try {
        std::optional<std::filesystem::path> resolved = outputPath(*output);
        if (!resolved)
            emitError("Cannot write " + *output + ": no such user", jsonMode, 1);
        path = *resolved;
        // A missing folder fails; a device, FIFO or link is written through (ZembUserFile).
        EncryptedDNSProfileGenerator::write(profile, path);
    } catch (const std::exception& error) {
        emitError(error.what(), jsonMode, 1);
    }
    if (jsonMode) {
        // Reports the absolute path, not the text that was typed.
        printJSON({{"ok", true},
                   {"path", path.string()},
                   {"displayName", profile.displayName},
                   {"protocolSummary", profile.protocolSummary}});
        return;
    }
    printLine("Wrote macOS/iOS Encrypted DNS profile to " + path.string() + " (" + profile.protocolSummary + ")");
}

}  // namespace ZembDNSCLI
