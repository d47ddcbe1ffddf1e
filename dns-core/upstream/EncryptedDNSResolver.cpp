#include "dns-core/upstream/EncryptedDNSResolver.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "dns-core/upstream/DNSOverHTTPSTransport.hpp"
#include "dns-core/upstream/DNSOverTLSTransport.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"
#include "dns-core/upstream/URLLoadingError.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double latencyFloorMs = 0.1;
constexpr std::size_t maximumDoTQuery = 65535;
// Cache lifetime of a reply: its smallest TTL, held between 15 s and an hour; 60 s when
// it has none.
constexpr std::uint32_t defaultTTL = 60;
constexpr std::uint32_t minimumTTL = 15;
constexpr std::uint32_t maximumTTL = 3600;
constexpr std::uint16_t typeOPT = 41;
constexpr std::uint16_t flagCheckingDisabled = 0x0010;
constexpr std::uint32_t ednsDNSSECOK = 0x8000;

double elapsedMs(Clock::time_point start) {
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return std::max(ms, latencyFloorMs);
}

// The class and the DNSSEC bits of the query, so that a CHAOS or DO query never shares a
// cache entry with a plain IN one.
DNSCacheQueryVariant queryVariant(const DNSPacket& query) {
    DNSCacheQueryVariant variant;
    variant.qClass = query.questions.front().qClassRaw;
    variant.checkingDisabled = (query.header.flags & flagCheckingDisabled) != 0;
    for (const DNSResourceRecord& record : query.additionals) {
        if (record.typeRaw == typeOPT)
            variant.dnssecOK = (record.ttl & ednsDNSSECOK) != 0;
    }
    return variant;
}

struct CurlURLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr)
        return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

struct URLAuthority {
    std::string host;  // without the brackets of an IPv6 literal
    std::string port;  // 443 when the URL names none
};

std::optional<URLAuthority> authorityOf(const std::string& text) {
    std::unique_ptr<CURLU, CurlURLDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto host = urlPart(url.get(), CURLUPART_HOST);
    auto port = urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!host || !port)
        return std::nullopt;
    if (host->size() > 2 && host->front() == '[' && host->back() == ']')
        *host = host->substr(1, host->size() - 2);
    return URLAuthority{*host, *port};
}

std::string bracketedIfIPv6(const std::string& address) {
    return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

// The host of a preset's own DoH URL, "https://host/path".
std::string_view presetDoHHost(DNSUpstreamPreset preset) {
    std::string_view url = preset.defaultDoHURL();
    std::size_t begin = url.find("://");
    if (begin == std::string_view::npos)
        return {};
    begin += 3;
    std::size_t end = url.find_first_of(":/", begin);
    return url.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

std::exception_ptr errorPointer(auto error) {
    return std::make_exception_ptr(std::move(error));
}

}  // namespace

std::string EncryptedDNSResolver::ResolveResult::errorDescription() const {
    if (!error)
        return "";
    try {
        std::rethrow_exception(error);
    } catch (const EncryptedDNSError& failure) {
        return failure.description();
    } catch (const DNSWireError& failure) {
        return failure.description();
    } catch (const URLLoadingError& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error.";
    }
}

EncryptedDNSResolver::EncryptedDNSResolver(std::shared_ptr<DNSCache> cache, AddressOverrides overrides)
    : cache_(std::move(cache)),
      overrides_(std::move(overrides)),
      dot_(std::make_unique<DNSOverTLSTransport>()),
      doh_(std::make_unique<DNSOverHTTPSTransport>()) {}

EncryptedDNSResolver::~EncryptedDNSResolver() = default;

std::int64_t EncryptedDNSResolver::dohConnectionsOpened() const {
    return doh_->connectionsOpened();
}

std::string EncryptedDNSResolver::cacheScope(const DNSUpstreamConfiguration& upstream) {
    if (upstream.protocolMode == DNSProtocolMode::dotTLS) {
        DNSTransportEndpoint endpoint = upstream.resolvedDoTEndpoint();
        return "dot:" + endpoint.host + ":" + std::to_string(endpoint.port);
    }
    if (auto url = upstream.resolvedDoHURL())
        return "doh:" + *url;
    return "doh:" + std::string(upstream.preset.rawValue());
}

std::string EncryptedDNSResolver::base64URLEncode(const std::vector<std::uint8_t>& data) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    text.reserve((data.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        std::uint32_t group = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += alphabet[group >> 6 & 63];
        text += alphabet[group & 63];
    }
    if (i + 1 == data.size()) {
        std::uint32_t group = std::uint32_t(data[i]) << 16;
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
    } else if (i + 2 == data.size()) {
        std::uint32_t group = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8;
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += alphabet[group >> 6 & 63];
    }
    return text;
}

std::optional<std::string> EncryptedDNSResolver::dohGETURL(const std::string& text,
                                                           const std::string& value) {
    std::unique_ptr<CURLU, CurlURLDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // Appended after the existing items, which stay as they are (another "dns" too).
    std::string item = "dns=" + value;
    if (curl_url_set(url.get(), CURLUPART_QUERY, item.c_str(), CURLU_APPENDQUERY) != CURLUE_OK)
        return std::nullopt;
    return urlPart(url.get(), CURLUPART_URL);
}

void EncryptedDNSResolver::resolveRaw(std::vector<std::uint8_t> queryData,
                                      const DNSUpstreamConfiguration& upstream, bool useCache,
                                      Completion completion) {
    const Clock::time_point start = Clock::now();
    DNSPacket query;
    try {
        query = DNSWireCodec::parse(queryData);
    } catch (...) {
        completion(ResolveResult{std::nullopt, std::current_exception()});
        return;
    }

    struct Question {
        std::string name;
        std::uint16_t type = 0;
        DNSCacheQueryVariant variant;
    };
    std::optional<Question> question;
    if (const DNSQuestion* first = query.primaryQuestion())
        question = Question{first->name, first->qTypeRaw, queryVariant(query)};
    std::string scope = cacheScope(upstream);

    if (useCache && question) {
        if (auto hit = cache_->lookup(question->name, question->type, scope, query.header.id,
                                      DNSCache::Clock::now(), question->variant)) {
            completion(
                ResolveResult{RawResolutionOutcome{std::move(hit->wireResponse), true, elapsedMs(start),
                                                   hit->responseCode(), hit->answers()},
                              nullptr});
            return;
        }
    }

    auto replied = [cache = cache_, start, useCache, question = std::move(question), scope = std::move(scope),
                    completion = std::move(completion)](std::vector<std::uint8_t> reply,
                                                        std::exception_ptr error) {
        if (error) {
            completion(ResolveResult{std::nullopt, std::move(error)});
            return;
        }
        const double latencyMs = elapsedMs(start);
        DNSPacket packet;
        try {
            packet = DNSWireCodec::parse(reply);
        } catch (const DNSWireError& failure) {
            // An answer nobody can read is a failed exchange, not an empty success.
            completion(ResolveResult{
                std::nullopt, errorPointer(EncryptedDNSError::malformedResponse(failure.description()))});
            return;
        }
        RawResolutionOutcome outcome;
        outcome.latencyMs = latencyMs;
        outcome.responseCode = std::string(packet.header.responseCode().label());
        outcome.answers.reserve(packet.answers.size());
        for (const DNSResourceRecord& record : packet.answers)
            outcome.answers.push_back(record.formattedValue);
        const DNSResponseCode code = packet.header.responseCode();
        if (useCache && question && (code == DNSResponseCode::noError || code == DNSResponseCode::nxDomain)) {
            std::uint32_t ttl = DNSWireCodec::extractMinTTL(packet, defaultTTL, minimumTTL, maximumTTL);
            if (ttl != 0) {
                cache->store(question->name, question->type, scope, reply, outcome.responseCode,
                             outcome.answers, ttl, DNSCache::Clock::now(), question->variant);
            }
        }
        outcome.wireResponse = std::move(reply);
        completion(ResolveResult{std::move(outcome), nullptr});
    };

    switch (upstream.protocolMode) {
        case DNSProtocolMode::dohPOST:
            queryDoH(std::move(queryData), upstream, true, std::move(replied));
            break;
        case DNSProtocolMode::dohGET:
            queryDoH(std::move(queryData), upstream, false, std::move(replied));
            break;
        case DNSProtocolMode::dotTLS:
            queryDoT(std::move(queryData), upstream, std::move(replied));
            break;
    }
}

void EncryptedDNSResolver::queryDoH(std::vector<std::uint8_t> queryData,
                                    const DNSUpstreamConfiguration& upstream, bool post,
                                    std::function<void(std::vector<std::uint8_t>, std::exception_ptr)> done) {
    std::optional<std::string> url = upstream.resolvedDoHURL();
    std::optional<URLAuthority> authority = url ? authorityOf(*url) : std::nullopt;
    if (!url || !authority) {
        done({}, errorPointer(EncryptedDNSError::invalidEndpoint(upstream.customDoHURL)));
        return;
    }

    DNSOverHTTPSTransport::Request request;
    request.post = post;
    if (post) {
        request.url = std::move(*url);
        request.body = std::move(queryData);
    } else {
        std::optional<std::string> withItem = dohGETURL(*url, base64URLEncode(queryData));
        if (!withItem) {
            done({}, errorPointer(EncryptedDNSError::invalidEndpoint(*url)));
            return;
        }
        request.url = std::move(*withItem);
    }

    if (auto override = overrides_.find(authority->host); override != overrides_.end()) {
        request.connectToEntry = bracketedIfIPv6(authority->host) + ":" + authority->port + ":" +
                                 bracketedIfIPv6(override->second.address) + ":" +
                                 std::to_string(override->second.port);
    } else if (!upstream.preset.bootstrapIPs().empty() && authority->host == presetDoHHost(upstream.preset)) {
        // The preset's published addresses: no system lookup of the resolver's own name.
        std::string addresses;
        for (std::string_view address : upstream.preset.bootstrapIPs())
            addresses += (addresses.empty() ? "" : ",") + bracketedIfIPv6(std::string(address));
        request.resolveEntry = authority->host + ":" + authority->port + ":" + addresses;
    }
    doh_->send(std::move(request), std::move(done));
}

void EncryptedDNSResolver::queryDoT(std::vector<std::uint8_t> queryData,
                                    const DNSUpstreamConfiguration& upstream,
                                    std::function<void(std::vector<std::uint8_t>, std::exception_ptr)> done) {
    DNSTransportEndpoint endpoint = upstream.resolvedDoTEndpoint();
    if (endpoint.host.empty() || endpoint.port == 0) {
        done({}, errorPointer(EncryptedDNSError::invalidEndpoint(endpoint.host + ":" +
                                                                 std::to_string(endpoint.port))));
        return;
    }
    if (queryData.size() > maximumDoTQuery) {
        done({}, errorPointer(EncryptedDNSError::malformedFraming()));
        return;
    }

    DNSOverTLSTransport::Request request;
    request.framedQuery.reserve(queryData.size() + 2);
    request.framedQuery.push_back(static_cast<std::uint8_t>(queryData.size() >> 8));
    request.framedQuery.push_back(static_cast<std::uint8_t>(queryData.size() & 0xFF));
    request.framedQuery.insert(request.framedQuery.end(), queryData.begin(), queryData.end());
    request.host = endpoint.host;
    request.port = endpoint.port;
    if (auto override = overrides_.find(endpoint.host); override != overrides_.end()) {
        request.addresses.push_back({override->second.address, override->second.port});
    } else if (endpoint.host == upstream.preset.defaultDoTHost()) {
        for (std::string_view address : upstream.preset.bootstrapIPs())
            request.addresses.push_back({std::string(address), endpoint.port});
    }
    dot_->send(std::move(request), std::move(done));
}

EncryptedDNSResolver::RawResolutionOutcome EncryptedDNSResolver::resolveRawSync(
    std::vector<std::uint8_t> queryData, const DNSUpstreamConfiguration& upstream, bool useCache) {
    ResolveResult result = waitFor<ResolveResult>(
        [&](auto done) { resolveRaw(std::move(queryData), upstream, useCache, std::move(done)); });
    if (result.error)
        std::rethrow_exception(result.error);
    return std::move(*result.outcome);
}
