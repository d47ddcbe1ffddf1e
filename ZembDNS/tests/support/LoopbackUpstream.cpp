#include "ZembDNS/tests/support/LoopbackUpstream.hpp"

#include <stdlib.h>

#include <set>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/upstream/DNSUpstreamConfiguration.hpp"

namespace {

std::string hostOf(const std::string& url) {
    const std::size_t begin = url.find("://") + 3;
    return url.substr(begin, url.find_first_of(":/", begin) - begin);
}

}  // namespace

std::vector<std::string> LoopbackUpstream::dohHosts() {
    // The set keeps a host shared by several presets once.
    std::set<std::string> hosts;
    for (DNSUpstreamPreset preset : DNSUpstreamPreset::allCases) {
        if (auto url = DNSUpstreamConfiguration::make(preset, DNSProtocolMode::dohPOST, "zembtest").resolvedDoHURL())
            hosts.insert(hostOf(*url));
    }
    hosts.erase("");
    return {hosts.begin(), hosts.end()};
}

std::vector<std::string> LoopbackUpstream::dotHosts() {
    std::set<std::string> hosts;
    for (DNSUpstreamPreset preset : DNSUpstreamPreset::allCases)
        hosts.insert(DNSUpstreamConfiguration::make(preset, DNSProtocolMode::dotTLS, "zembtest").resolvedDoTEndpoint().host);
    hosts.erase("");
    return {hosts.begin(), hosts.end()};
}

LoopbackUpstream::LoopbackUpstream() {
    LocalUnbound::Options options;
    for (const auto& host : dohHosts())
        options.certificateHostNames.push_back(host);
    for (const auto& host : dotHosts())
        options.certificateHostNames.push_back(host);
    std::vector<std::string_view> names(VEZIzarevViewModel::selfTestDomains.begin(),
                                        VEZIzarevViewModel::selfTestDomains.end());
    names.push_back(VEZIzarevResolverTools::latencyProbeDomain);
    for (std::string_view name : names) {
        // A static zone answers from local data alone, so names below it without a record get
        // NXDOMAIN instead of being looked up upstream.
        options.localData.push_back("local-zone: \"" + std::string(name) + ".\" static");
        options.localData.push_back("local-data: \"" + std::string(name) + ". 300 IN A " + std::string(answer) + "\"");
    }
    // Single quotes enclose the entry because the TXT value needs the double quotes.
    options.localData.push_back("local-data: '" + std::string(markupTextName) + ". 300 IN TXT \"" +
                                std::string(markupText) + "\"'");
    options.localData.push_back("local-data: '" + std::string(longTextName) + ". 300 IN TXT \"" + longText() + "\"'");
    unbound_ = std::make_unique<LocalUnbound>(options);
    unbound_->start();
    ::setenv("SSL_CERT_FILE", unbound_->caFile().c_str(), 1);
}

LoopbackUpstream::~LoopbackUpstream() {
    ::unsetenv("SSL_CERT_FILE");
}

EncryptedDNSResolver::AddressOverrides LoopbackUpstream::overrides() const {
    // Several presets use one host name for both; DoH, the default protocol, wins.
    EncryptedDNSResolver::AddressOverrides overrides;
    for (const auto& host : dotHosts())
        overrides[host] = {"127.0.0.1", unbound_->dotPort()};
    // Must come after the DoT loop: the assignment replaces the DoT port of a host found in both
    // sets.
    for (const auto& host : dohHosts())
        overrides[host] = {"127.0.0.1", unbound_->dohPort()};
    return overrides;
}

EncryptedDNSResolver::AddressOverrides LoopbackUpstream::unreachable() {
    const std::uint16_t closed = LoopbackTestClient::unusedPort();
    EncryptedDNSResolver::AddressOverrides overrides;
    for (const auto& host : dohHosts())
        overrides[host] = {"127.0.0.1", closed};
    for (const auto& host : dotHosts())
        overrides[host] = {"127.0.0.1", closed};
    return overrides;
}

std::string LoopbackUpstream::longText() {
    std::string text = "v=DKIM1;k=rsa;p=";
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The 16-character prefix makes the first index 16 * 7 % 64 = 48, a "w". The step 7 shares no
    // factor with 64, so 64 characters pass before the pattern repeats. The 238 characters fit one
    // TXT string, whose limit is 255.
    while (text.size() < 238)
        text += alphabet[text.size() * 7 % alphabet.size()];
    return text;
}
