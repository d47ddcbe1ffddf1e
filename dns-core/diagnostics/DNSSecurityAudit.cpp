/*
 * Turns measured probe outcomes into audit findings, each with a verdict and finished English and
 * Turkish wording. The functions send no query themselves and share no mutable state: each takes
 * results its caller already holds and returns a new check. Several functions write the same id,
 * because they are alternative outcomes of one finding, so a caller picks one per id. Details that
 * contain a count or a duration go through setDetail, which also stores the template and typed
 * values. The others leave the template empty, which tells DNSSecurityAuditCheck::detail to use
 * the finished texts.
 */
#include "dns-core/diagnostics/DNSSecurityAudit.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"

namespace {

using Status = DNSSecurityAuditCheck::Status;
using Value = DNSSecurityAuditCheck::DetailValue;

Value textValue(std::string text) {
    return {Value::Kind::text, std::move(text), 0};
}

Value millisecondsValue(double latencyMs) {
    // The text is rounded but the number is kept unrounded, so another language can do its own
    // formatting from the measurement. A latency of 23.6 gives the text "24 ms" and the number
    // 23.6.
    return {Value::Kind::milliseconds, DNSSecurityAudit::formattedMilliseconds(latencyMs), latencyMs};
}

Value countValue(std::int64_t count) {
    // The number field is a double shared with durations; a count converts to it exactly up to
    // 2^53.
    return {Value::Kind::count, ZembNumberFormat::integer(count), static_cast<double>(count)};
}

// A detail with figures: English and Turkish with the figures locale-free, and the English
// template with its values, which the other languages fill with the figures in their digits.
void setDetail(DNSSecurityAuditCheck& check, std::string_view en, std::string_view tr, std::vector<Value> values) {
    // These views point into the strings owned by values, so both texts must be filled before
    // values is moved away at the end.
    std::vector<std::string_view> written;
    for (const Value& value : values)
        written.push_back(value.text);
    // Both languages are filled from the same list, and a placeholder's number is the index in it.
    // The Turkish sentence may use the numbers in another order, but a value added, removed or
    // moved in a caller's list means checking both templates.
    check.detailEN = zembTemplate(en, written);
    check.detailTR = zembTemplate(tr, written);
    // A non-empty template is what makes detail() fill the sentence again for languages other than
    // English and Turkish. It has to stay paired with detailValues, whose order its placeholders
    // follow.
    check.detailTemplate = std::string(en);
    check.detailValues = std::move(values);
}

// The separator goes before each item except the first, so one item stands alone and an empty list
// gives an empty string. systemDNS relies on that to notice that no resolver is known.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += separator;
        text += items[i];
    }
    return text;
}

// The "upstream" check, titled with the upstream's protocol and the DoT port really used.
DNSSecurityAuditCheck upstreamCheck(const DNSUpstreamConfiguration& upstream, Status status) {
    // Only the id, titles and verdict are settled here. Both details start empty, and each caller
    // has to write them before returning the check.
    const std::string mode = upstream.protocolLabel();
    return {
        .id = "upstream",
        .titleEN = zembTemplate("Encrypted Upstream ({0})", {mode}),
        .titleTR = zembTemplate("Şifreli Üst DNS ({0})", {mode}),
        .detailEN = {},
        .detailTR = {},
        .status = status,
    };
}

}  // namespace

namespace DNSSecurityAudit {

std::string formattedMilliseconds(double latencyMs) {
    return ZembNumberFormat::fixed(latencyMs, 0) + " ms";
}

DNSSecurityAuditCheck upstreamAnswered(const DNSUpstreamConfiguration& upstream, double latencyMs,
                                       std::string_view sample) {
    DNSSecurityAuditCheck check = upstreamCheck(upstream, Status::passed);
    setDetail(check, "{0} responded in {1} ({2}).", "{0} {1} içinde yanıt verdi ({2}).",
              {textValue(upstream.displaySummary()), millisecondsValue(latencyMs), textValue(std::string(sample))});
    return check;
}

DNSSecurityAuditCheck upstreamAnsweredWithError(const DNSUpstreamConfiguration& upstream, double latencyMs,
                                                std::string_view responseCode) {
    DNSSecurityAuditCheck check = upstreamCheck(upstream, Status::failed);
    // The values are summary, response code, probe name and latency. English reads them in that
    // order, while the Turkish sentence takes them as 0, 2, 3, 1 to suit its word order.
    setDetail(check, "{0} answered {1} for {2} in {3}, without resolving it.",
              "{0}, {2} için {3} içinde {1} yanıtı verdi ve adı çözümlemedi.",
              {textValue(upstream.displaySummary()), textValue(std::string(responseCode)),
               textValue(std::string(dnssecProbeDomain)), millisecondsValue(latencyMs)});
    return check;
}

DNSSecurityAuditCheck upstreamAnsweredWithoutAddress(const DNSUpstreamConfiguration& upstream, double latencyMs) {
    DNSSecurityAuditCheck check = upstreamCheck(upstream, Status::failed);
    setDetail(check, "{0} answered with no address for {1} ({2}).",
              "{0}, {1} için adres içermeyen bir yanıt verdi ({2}).",
              {textValue(upstream.displaySummary()), textValue(std::string(dnssecProbeDomain)),
               millisecondsValue(latencyMs)});
    return check;
}

DNSSecurityAuditCheck upstreamAnsweredUnusableAddress(const DNSUpstreamConfiguration& upstream, double latencyMs,
                                                      std::string_view address) {
    DNSSecurityAuditCheck check = upstreamCheck(upstream, Status::failed);
    setDetail(check,
              "{0} answered {1} with {2} in {3}: a blocked or local address, which no public name resolves to.",
              "{0}, {1} için {3} içinde {2} yanıtı verdi: engellenmiş ya da yerel bir adres; hiçbir genel ad "
              "buna çözümlenmez.",
              {textValue(upstream.displaySummary()), textValue(std::string(dnssecProbeDomain)),
               textValue(std::string(address)), millisecondsValue(latencyMs)});
    return check;
}

DNSSecurityAuditCheck upstreamUnreachable(const DNSUpstreamConfiguration& upstream, std::string_view error) {
    // This detail has no figure to localise, so it is filled directly and no template is stored.
    // The error text goes into both languages as it was received.
    const std::string summary = upstream.displaySummary();
    DNSSecurityAuditCheck check = upstreamCheck(upstream, Status::failed);
    check.detailEN = zembTemplate("Failed to reach {0}: {1}", {summary, std::string(error)});
    check.detailTR = zembTemplate("{0} erişilemedi: {1}", {summary, std::string(error)});
    return check;
}

DNSSecurityAuditCheck dnssec(bool authenticatedData) {
    const std::string domain(dnssecProbeDomain);
    // A missing AD bit gives a warning and not a failure, since the name was still resolved and
    // the upstream may simply not report validation.
    DNSSecurityAuditCheck check{
        .id = "dnssec",
        .titleEN = "DNSSEC Signature Validation (AD Flag)",
        .titleTR = "DNSSEC İmza Doğrulaması (AD Bayrağı)",
        .detailEN = {},
        .detailTR = {},
        .status = authenticatedData ? Status::passed : Status::warning,
    };
    if (authenticatedData) {
        check.detailEN =
            zembTemplate("Upstream returned Authenticated Data (AD=1) for DNSSEC-signed zone {0}.", {domain});
        check.detailTR =
            zembTemplate("Üst DNS, DNSSEC imzalı {0} için Authenticated Data (AD=1) döndürdü.", {domain});
    } else {
        check.detailEN = zembTemplate(
            "Upstream resolved {0} without setting AD=1 (provider may not advertise DNSSEC AD).", {domain});
        check.detailTR =
            "Üst DNS yanıt verdi ancak AD=1 bayrağı göndermedi (sağlayıcı DNSSEC AD işaretlemiyor olabilir).";
    }
    return check;
}

DNSSecurityAuditCheck dnssecWithoutAddress() {
    const std::string domain(dnssecProbeDomain);
    // Shares its id and titles with dnssec and dnssecUnjudged, so the finding looks the same in
    // the list whichever of the three wrote it. A change to the title belongs in all three.
    return {
        .id = "dnssec",
        .titleEN = "DNSSEC Signature Validation (AD Flag)",
        .titleTR = "DNSSEC İmza Doğrulaması (AD Bayrağı)",
        .detailEN = zembTemplate("AD=1 cannot be judged: the upstream answered with no address for {0}.", {domain}),
        .detailTR = zembTemplate("AD=1 değerlendirilemedi: üst DNS {0} için adres içermeyen bir yanıt verdi.",
                                 {domain}),
        .status = Status::warning,
    };
}

DNSSecurityAuditCheck dnssecUnjudged(std::string_view responseCode) {
    const std::string code(responseCode);
    const std::string domain(dnssecProbeDomain);
    return {
        .id = "dnssec",
        .titleEN = "DNSSEC Signature Validation (AD Flag)",
        .titleTR = "DNSSEC İmza Doğrulaması (AD Bayrağı)",
        .detailEN = zembTemplate("AD=1 cannot be judged: the upstream answered {0} for {1}.", {code, domain}),
        .detailTR =
            zembTemplate("AD=1 değerlendirilemedi: üst DNS {1} için {0} yanıtı verdi.", {code, domain}),
        .status = Status::warning,
    };
}

DNSSecurityAuditCheck localProxy(const ProxyRuntimeSnapshot& status) {
    const std::string port = ZembNumberFormat::integer(status.listeningPort);
    // Both listeners being active decides the verdict before isRunning is looked at. With only UDP
    // active, the result is a warning while isRunning is set and a failure when it is not.
    const bool bothReady = status.udpActive && status.tcpActive;
    DNSSecurityAuditCheck check{
        .id = "local-proxy",
        .titleEN = zembTemplate("Local Shield Listener (127.0.0.1:{0})", {port}),
        .titleTR = zembTemplate("Yerel Kalkan Dinleyici (127.0.0.1:{0})", {port}),
        .detailEN = {},
        .detailTR = {},
        .status = bothReady          ? Status::passed
                  : status.isRunning ? Status::warning
                                     : Status::failed,
    };
    if (bothReady) {
        check.detailEN = "Both UDP and TCP DNS listeners are active and ready for dig / local apps.";
        check.detailTR = "Hem UDP hem TCP DNS dinleyicisi aktif; dig ve yerel uygulamalar için hazır.";
    } else if (status.lastError) {
        // The recorded error replaces the transport summary, and the same untranslated text serves
        // both languages. An error left in the snapshot while both listeners are active is not
        // shown, because that case is handled first.
        check.detailEN = *status.lastError;
        check.detailTR = *status.lastError;
    } else {
        // At most one of the two is active on this row.
        const std::string activeEN = status.udpActive ? "UDP" : status.tcpActive ? "TCP" : "None";
        const std::string activeTR = status.udpActive ? "UDP" : status.tcpActive ? "TCP" : "Yok";
        check.detailEN = zembTemplate(
            "Active transports: {0}. Switch port to 5354 if UDP 5353 conflicts with mDNS.", {activeEN});
        check.detailTR =
            zembTemplate("Aktif taşıma: {0}. UDP 5353 mDNS çakışması varsa 5354 portunu seçin.", {activeTR});
    }
    return check;
}

DNSSecurityAuditCheck blocklist(const BlocklistDecision& decision, std::int64_t activeRuleCount,
                                bool shieldEnabled) {
    const std::string host(blocklistProbeHost);
    // A blocking verdict counts only while the shield is on. Anything else is a warning, so this
    // finding never reports a failure.
    const bool blocked = shieldEnabled && decision.isBlocked();
    DNSSecurityAuditCheck check{
        .id = "blocklist",
        .titleEN = "Ad & Tracker Blocklist Engine",
        .titleTR = "Reklam & İzleyici Engel Motoru",
        .detailEN = {},
        .detailTR = {},
        .status = blocked ? Status::passed : Status::warning,
    };
    // The host is value 0 and the count value 1, the order the paused sentence uses. The two
    // sentences below start with the count, so they pass the pair swapped.
    const std::vector<Value> values = {textValue(host), countValue(activeRuleCount)};
    if (!shieldEnabled) {
        // The forwarder asks no rule while paused: what the rules would say is beside the point.
        setDetail(check, "The shield is paused: no name is blocked, {0} included ({1} rules loaded).",
                  "Kalkan duraklatıldı: {0} dahil hiçbir ad engellenmiyor ({1} kural yüklü).", values);
    } else if (blocked) {
        // After the swap, {0} is the rule count and {1} the probe host. Passing values unswapped
        // would print the host where the count belongs.
        setDetail(check, "{0} active rules loaded; probe {1} is blocked in <1ms.",
                  "{0} aktif kural yüklü; {1} <1ms içinde engelleniyor.", {values[1], values[0]});
    } else {
        // Also when an allow rule, not the category switch, let the host through.
        setDetail(check, "{0} rules loaded; Ads category is currently disabled ({1} allowed).",
                  "{0} kural yüklü; Reklam kategorisi şu an kapalı ({1} izinli).", {values[1], values[0]});
    }
    return check;
}

DNSSecurityAuditCheck systemDNS(const SystemDNSStatus& status, std::uint16_t forwarderPort) {
    const std::string resolvers = joined(status.activeResolvers, ", ");
    // The verdict starts as a warning and is raised only when both conditions below hold.
    // Resolvers pointing at localhost with the forwarder on port 5354 therefore still give a
    // warning, and no path gives a failure.
    DNSSecurityAuditCheck check{
        .id = "system-dns",
        .titleEN = "System DNS Routing",
        .titleTR = "Sistem DNS Yönlendirmesi",
        .detailEN = {},
        .detailTR = {},
        .status = Status::warning,
    };
    // A forwarder on any other port is unreachable for the system resolvers even when they
    // name the loopback address.
    if (status.pointsToLocalhost && forwarderPort == systemResolverPort) {
        check.status = Status::passed;
        check.detailEN = zembTemplate("System resolvers point to localhost ({0}).", {resolvers});
        check.detailTR = zembTemplate("Sistem çözümleyicileri localhost'a yönlü ({0}).", {resolvers});
    } else {
        // This machine is routed by the System DNS guide, not by an Apple profile.
        check.detailEN = zembTemplate(
            "Current DHCP/system resolvers: {0}. Use port 53 and the System DNS guide in Settings to route "
            "this "
            "computer through ZembDNS.",
            {resolvers.empty() ? std::string("Unknown") : resolvers});
        check.detailTR = zembTemplate(
            "Mevcut sistem DNS: {0}. Bu bilgisayarı ZembDNS üzerinden yönlendirmek için Ayarlar'da 53 "
            "portunu ve "
            "Sistem DNS rehberini kullanın.",
            {resolvers.empty() ? std::string("Bilinmiyor") : resolvers});
    }
    return check;
}

}  // namespace DNSSecurityAudit
