#include "dns-core/diagnostics/DNSSecurityAudit.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"

namespace {

using Status = DNSSecurityAuditCheck::Status;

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
DNSSecurityAuditCheck upstreamCheck(const DNSUpstreamConfiguration& upstream, std::string detailEN,
                                    std::string detailTR, Status status) {
    const std::string mode = upstream.protocolLabel();
    return {
        .id = "upstream",
        .titleEN = zembTemplate("Encrypted Upstream ({0})", {mode}),
        .titleTR = zembTemplate("Şifreli Üst DNS ({0})", {mode}),
        .detailEN = std::move(detailEN),
        .detailTR = std::move(detailTR),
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
    const std::string summary = upstream.displaySummary();
    const std::string ms = formattedMilliseconds(latencyMs);
    return upstreamCheck(
        upstream, zembTemplate("{0} responded in {1} ({2}).", {summary, ms, std::string(sample)}),
        zembTemplate("{0} {1} içinde yanıt verdi ({2}).", {summary, ms, std::string(sample)}),
        Status::passed);
}

DNSSecurityAuditCheck upstreamAnsweredWithError(const DNSUpstreamConfiguration& upstream, double latencyMs,
                                                std::string_view responseCode) {
    const std::string summary = upstream.displaySummary();
    const std::string ms = formattedMilliseconds(latencyMs);
    const std::string code(responseCode);
    const std::string domain(dnssecProbeDomain);
    return upstreamCheck(
        upstream,
        zembTemplate("{0} answered {1} for {2} in {3}, without resolving it.", {summary, code, domain, ms}),
        zembTemplate("{0}, {2} için {3} içinde {1} yanıtı verdi ve adı çözümlemedi.",
                     {summary, code, domain, ms}),
        Status::failed);
}

DNSSecurityAuditCheck upstreamUnreachable(const DNSUpstreamConfiguration& upstream, std::string_view error) {
    const std::string summary = upstream.displaySummary();
    return upstreamCheck(upstream, zembTemplate("Failed to reach {0}: {1}", {summary, std::string(error)}),
                         zembTemplate("{0} erişilemedi: {1}", {summary, std::string(error)}), Status::failed);
}

DNSSecurityAuditCheck dnssec(bool authenticatedData) {
    const std::string domain(dnssecProbeDomain);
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
    const std::string count = ZembNumberFormat::integer(activeRuleCount);
    const std::string host(blocklistProbeHost);
    const bool blocked = shieldEnabled && decision.isBlocked();
    DNSSecurityAuditCheck check{
        .id = "blocklist",
        .titleEN = "Ad & Tracker Blocklist Engine",
        .titleTR = "Reklam & İzleyici Engel Motoru",
        .detailEN = {},
        .detailTR = {},
        .status = blocked ? Status::passed : Status::warning,
    };
    if (!shieldEnabled) {
        // The forwarder asks no rule while paused: what the rules would say is beside the point.
        check.detailEN =
            zembTemplate("The shield is paused: no name is blocked, {0} included ({1} rules loaded).", {host, count});
        check.detailTR = zembTemplate(
            "Kalkan duraklatıldı: {0} dahil hiçbir ad engellenmiyor ({1} kural yüklü).", {host, count});
    } else if (blocked) {
        check.detailEN =
            zembTemplate("{0} active rules loaded; probe {1} is blocked in <1ms.", {count, host});
        check.detailTR = zembTemplate("{0} aktif kural yüklü; {1} <1ms içinde engelleniyor.", {count, host});
    } else {
        // Also when an allow rule, not the category switch, let the host through.
        check.detailEN = zembTemplate("{0} rules loaded; Ads category is currently disabled ({1} allowed).",
                                      {count, host});
        check.detailTR =
            zembTemplate("{0} kural yüklü; Reklam kategorisi şu an kapalı ({1} izinli).", {count, host});
    }
    return check;
}

DNSSecurityAuditCheck systemDNS(const SystemDNSStatus& status, std::uint16_t forwarderPort) {
    const std::string resolvers = joined(status.activeResolvers, ", ");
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
