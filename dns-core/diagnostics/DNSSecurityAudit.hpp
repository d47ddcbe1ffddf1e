#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dns-core/rules/BlocklistDecision.hpp"
#include "dns-core/diagnostics/DNSSecurityAuditCheck.hpp"
#include "dns-core/upstream/DNSUpstreamConfiguration.hpp"
#include "dns-core/forwarder/ProxyRuntimeSnapshot.hpp"
#include "dns-core/diagnostics/SystemDNSStatus.hpp"

// The security audit's probe names and the findings it writes, each with its fixed texts.
// EncryptedDNSResolver::runSecurityAudit sends the probes and puts the findings together.
namespace DNSSecurityAudit {

// A DNSSEC-signed zone of a large public resolver operator; a validating upstream marks
// its answers as authenticated.
inline constexpr std::string_view dnssecProbeDomain = "cloudflare.com";
// A who-am-I service: its servers answer an A query with the address of the resolver that
// asked them.
inline constexpr std::string_view resolverAddressProbeName = "whoami.akamai.net";
// An advertising host under "googlesyndication.com" of the built-in Ads list, so it is
// blocked whenever that category is on and nothing allows it.
inline constexpr std::string_view blocklistProbeHost = "pagead2.googlesyndication.com";

// The system resolvers can only reach the forwarder on the standard DNS port.
inline constexpr std::uint16_t systemResolverPort = 53;

// Whole milliseconds, rounded, as "%.0f ms" prints them, whatever the locale.
std::string formattedMilliseconds(double latencyMs);

// "upstream": resolved the probe; sample is its first answer.
DNSSecurityAuditCheck upstreamAnswered(const DNSUpstreamConfiguration& upstream, double latencyMs,
                                       std::string_view sample);
// "upstream": answered, but without resolving the probe name, which exists: an error code
// (SERVFAIL, REFUSED, …), "no such name" or no record. Reachable, yet of no use to the
// shield (or lying about the name), so it does not pass.
DNSSecurityAuditCheck upstreamAnsweredWithError(const DNSUpstreamConfiguration& upstream, double latencyMs,
                                                std::string_view responseCode);
// "upstream": answered NOERROR without any record for the probe name: "with no address".
DNSSecurityAuditCheck upstreamAnsweredWithoutAddress(const DNSUpstreamConfiguration& upstream, double latencyMs);
// "upstream": answered the probe name only with addresses no public name has (0.0.0.0, ::,
// loopback, private, link-local, multicast, reserved): what a filter gives a name it blocks,
// or a local rewrite; address is the first of them.
DNSSecurityAuditCheck upstreamAnsweredUnusableAddress(const DNSUpstreamConfiguration& upstream, double latencyMs,
                                                      std::string_view address);
// "upstream": the query could not be built or sent; error is its description.
DNSSecurityAuditCheck upstreamUnreachable(const DNSUpstreamConfiguration& upstream, std::string_view error);
// "dnssec": whether the upstream's response carried the AD bit.
DNSSecurityAuditCheck dnssec(bool authenticatedData);
// "dnssec" after an error answer, or an unusable address (then named for responseCode): an
// answer that resolved nothing says nothing of validation, so the AD bit is neither a pass
// nor a fault.
DNSSecurityAuditCheck dnssecUnjudged(std::string_view responseCode);
// "dnssec" after an answer without a record: as dnssecUnjudged.
DNSSecurityAuditCheck dnssecWithoutAddress();
// "local-proxy": the forwarder's listeners.
DNSSecurityAuditCheck localProxy(const ProxyRuntimeSnapshot& status);
// "blocklist": the verdict for blocklistProbeHost and the engine's active rule count; it
// passes only while the shield is on, since a paused shield blocks nothing.
DNSSecurityAuditCheck blocklist(const BlocklistDecision& decision, std::int64_t activeRuleCount,
                                bool shieldEnabled);
// "system-dns": passes only when the system resolvers point at the loopback address and
// the forwarder listens on port 53, the only port they can use.
DNSSecurityAuditCheck systemDNS(const SystemDNSStatus& status, std::uint16_t forwarderPort);

}  // namespace DNSSecurityAudit
