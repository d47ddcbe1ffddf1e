#include <chrono>
#include <nlohmann/json.hpp>

#include "ZembDNSCLI/ZembDNSCLI.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/config/NetworkProfileChange.hpp"
#include "dns-core/config/NetworkProfileKind.hpp"
#include "dns-core/diagnostics/LocalListenerProbe.hpp"

// status, shield, profile and profiles: the shield settings of the stored configuration.
namespace ZembDNSCLI {

namespace {

std::string profileTitle(NetworkProfileKind kind) {
    return kind.localizedTitle(ZembLanguage::en);
}

// The application's reason as status prints it: at most this many bytes, cut between
// characters, so a report's reason never floods the line.
constexpr std::size_t shownReasonBytes = 240;

std::string shownReason(const std::string& reason) {
    if (reason.size() <= shownReasonBytes)
        return reason;
    std::size_t cut = shownReasonBytes;
    while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80)
        --cut;
    return reason.substr(0, cut) + "\u2026";
}

}  // namespace

void handleStatus(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode) {
    refuseExtraWords(rest, 0, "Usage: zembdns-cli status [--json]", jsonMode);
    const ZembDNSConfig config = loadConfigTelling(store);
    const DNSStats24h stats = store.loadStats24h(std::chrono::system_clock::now());
    // The stored settings say what the shield should do; only a query says whether
    // anything serves the port (the application may have failed to take it, on one
    // transport or both). The probe is a form the forwarder answers itself before any rule,
    // without logging or counting it.
    const LocalListenerProbe::Transports listener = LocalListenerProbe::probe(config.proxyPort);
    // The running application's own report, believed only while the process that wrote it
    // runs: without one, whatever answers on the port is not known to be the shield.
    const std::optional<DNSUpstreamHealthReport> upstream = store.loadUpstreamHealth();
    const bool applicationRuns = upstream.has_value();
    long long activeRewrites = 0;
    for (const DNSRewriteRule& rule : config.localRewrites) {
        if (rule.isEnabled)
            ++activeRewrites;
    }
    const std::string reason = upstream ? shownReason(upstream->reason) : std::string();
    std::string upstreamState;
    if (upstream && upstream->failing)
        upstreamState = " \u00b7 Upstream NOT ANSWERING (" + reason + ")";
    else if (upstream && upstream->lastFailed)
        // Not yet an outage (one lost packet is none), but what is known is told at once.
        upstreamState = " \u00b7 Upstream: the last answer failed (" + reason + ")";
    else if (upstream && upstream->answering())
        upstreamState = " \u00b7 Upstream answering";
    else if (upstream)
        upstreamState = " \u00b7 Upstream not known yet (no answer or failure so far)";

    std::string portState;
    if (listener.bothAnswering()) {
        portState = applicationRuns ? " answering" : " answering, but not known to be ZembDNS";
    } else if (listener.anyAnswering()) {
        // Named as the studio names it: the transport that is down, and why.
        const bool tcpDown = !listener.tcp.answering();
        const std::string down = tcpDown ? "TCP" : "UDP";
        const std::string up = tcpDown ? "UDP" : "TCP";
        portState = " NOT ANSWERING over " + down + " (" + (tcpDown ? listener.tcp : listener.udp).detail + "); " + up +
                    " answering";
    } else {
        portState = " NOT ANSWERING (" +
                    (listener.udp.detail == listener.tcp.detail
                         ? listener.udp.detail
                         : "UDP: " + listener.udp.detail + "; TCP: " + listener.tcp.detail) +
                    ")";
    }
    // Without the running application the shield's state is only what is stored.
    const std::string shield = std::string(config.shieldEnabled ? "ON" : "OFF") +
                               (!listener.anyAnswering() ? " (stored setting; nothing answers)"
                                : !applicationRuns       ? " (stored setting; no report from a running ZembDNS)"
                                                         : "");
    const std::string line =
        "ZembDNS Shield: " + shield + " \u00b7 Profile: " + std::string(config.activeProfileKind.slug()) +
        " \u00b7 Upstream: " + config.upstream.displaySummary() + " (" + config.upstream.protocolLabel() +
        ") \u00b7 Port :" + ZembNumberFormat::integer(config.proxyPort) + portState + upstreamState +
        " \u00b7 Rewrites: " + ZembNumberFormat::integer(activeRewrites) + " \u00b7 24h blocked " +
        ZembNumberFormat::integer(stats.blockedQueries()) + "/" +
        ZembNumberFormat::integer(stats.totalQueries());
    if (!jsonMode) {
        printLine(line);
        return;
    }
    nlohmann::json record = nlohmann::json::object();
    record["ok"] = true;
    record["shieldEnabled"] = config.shieldEnabled;
    record["profile"] = std::string(config.activeProfileKind.slug());
    record["upstream"] = config.upstream.displaySummary();
    record["protocolMode"] = config.upstream.protocolLabel();
    record["proxyPort"] = config.proxyPort;
    record["listenerAnswering"] = listener.bothAnswering();
    record["udpAnswering"] = listener.udp.answering();
    record["tcpAnswering"] = listener.tcp.answering();
    record["applicationRunning"] = applicationRuns;
    // null: not known (no running application reported it, or it has not yet heard from
    // its upstream); false from the first failure on, with its reason.
    record["upstreamAnswering"] = upstream && (upstream->known || upstream->lastFailed)
                                      ? nlohmann::json(!upstream->lastFailed)
                                      : nlohmann::json(nullptr);
    if (upstream && upstream->lastFailed)
        record["upstreamError"] = reason;
    record["activeRewrites"] = activeRewrites;
    record["blocked24h"] = stats.blockedQueries();
    record["total24h"] = stats.totalQueries();
    record["summary"] = line;
    printJSON(record);
}

void handleShield(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode) {
    constexpr std::string_view shieldUsage = "Usage: zembdns-cli shield [on|off|toggle] [--json]";
    const std::vector<std::string> positional = positionalArguments(rest);
    const std::string action = positional.empty() ? "toggle" : ZembUnicode::lowercased(positional.front());
    std::optional<bool> wanted;  // nothing: toggle what is stored
    if (action == "on" || action == "enable" || action == "enabled" || action == "1" || action == "true") {
        wanted = true;
    } else if (action == "off" || action == "disable" || action == "disabled" || action == "0" ||
               action == "false") {
        wanted = false;
    } else if (action != "toggle") {
        emitError(shieldUsage, jsonMode, 2);
    }
    refuseExtraWords(rest, 1, shieldUsage, jsonMode);
    // Saved also when unchanged: the notice makes the running application re-read it.
    const bool enabled = updateConfigOrFail(
                             store,
                             [&](ZembDNSConfig& config) { config.shieldEnabled = wanted.value_or(!config.shieldEnabled); },
                             "Failed to save ZembDNS configuration.", jsonMode)
                             .shieldEnabled;
    const std::string message =
        std::string("ZembDNS Shield set to ") + (enabled ? "ENABLED" : "PAUSED") + ".";
    if (!jsonMode) {
        printLine(message);
        return;
    }
    printJSON({{"ok", true}, {"shieldEnabled", enabled}, {"summary", message}});
}

void handleProfile(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode) {
    const std::vector<std::string> positional = positionalArguments(rest);
    const std::optional<NetworkProfileKind> kind =
        positional.empty() ? std::nullopt : NetworkProfileKind::parse(positional.front());
    constexpr std::string_view usage = "Usage: zembdns-cli profile <home|office|public-cafe|max-privacy> [--json]";
    if (!kind)
        emitError(usage, jsonMode, 2);
    refuseExtraWords(rest, 1, usage, jsonMode);
    // The change is taken inside the locked update, from the file as it was just before.
    NetworkProfileChange change;
    updateConfigOrFail(
        store,
        [&](ZembDNSConfig& config) {
            change = NetworkProfileChange::ofApplying(config, *kind);
            config.applyProfile(*kind);
        },
        "Failed to save ZembDNS profile.", jsonMode);
    const std::string message = "ZembDNS switched to '" + profileTitle(*kind) + "' profile.";
    // The profile replaces the upstream, the categories and the sinkhole mode: say how, as
    // the studio does.
    const std::string changeLine = change.englishText();
    if (!jsonMode) {
        printLine(message);
        printLine(changeLine);
        return;
    }
    printJSON({{"ok", true},
               {"profile", std::string(kind->slug())},
               {"summary", message},
               {"change", changeLine},
               {"upstreamFrom", change.upstreamFrom},
               {"upstreamTo", change.upstreamTo},
               {"categoriesFrom", change.categoriesFrom},
               {"categoriesTo", change.categoriesTo},
               {"sinkholeFrom", std::string(change.sinkholeFrom.rawValue())},
               {"sinkholeTo", std::string(change.sinkholeTo.rawValue())}});
}

void handleProfiles(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode) {
    refuseExtraWords(rest, 0, "Usage: zembdns-cli profiles [--json]", jsonMode);
    const ZembDNSConfig config = loadConfigTelling(store);
    const NetworkProfileKind active = config.activeProfileKind;
    if (!jsonMode) {
        for (NetworkProfileKind kind : NetworkProfileKind::allCases) {
            printLine(std::string(kind == active ? "*" : " ") + " " + std::string(kind.slug()) + "\t" +
                      profileTitle(kind));
        }
        return;
    }
    nlohmann::json entries = nlohmann::json::array();
    for (NetworkProfileKind kind : NetworkProfileKind::allCases) {
        entries.push_back(
            {{"slug", std::string(kind.slug())}, {"title", profileTitle(kind)}, {"active", kind == active}});
    }
    printJSON({{"ok", true},
               {"active", std::string(active.slug())},
               {"profiles", entries},
               {"summary", "Active profile: " + std::string(active.slug()) + "."}});
}

}  // namespace ZembDNSCLI
