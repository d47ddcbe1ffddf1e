/*
 * Resolves raw DNS queries over DoH or DoT, with a shared cache in front. A configuration is first
 * compiled into a ready form: URL or host, known addresses, cache scope, or the failure that makes
 * it unusable. resolveRaw does everything for one query, while cachedAnswer and resolveQuery offer
 * the lookup and the exchange separately to callers that hold a query view and a compiled
 * upstream. Both ways end in resolve, whose reply handler checks that the reply belongs to the
 * query, restores the client's ID, stores the answer and calls the completion.
 */
#include "dns-core/upstream/EncryptedDNSResolver.hpp"


#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <memory>

#include "dns-core/cache/DNSReplyTTLFields.hpp"
#include "dns-core/upstream/DNSOverHTTPSTransport.hpp"
#include "dns-core/upstream/DNSOverTLSTransport.hpp"
#include "dns-core/upstream/DNSUpstreamURL.hpp"
#include "dns-core/wire/DNSQueryView.hpp"
#include "dns-core/wire/DNSReplyEDNS.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"
#include "dns-core/upstream/URLLoadingError.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The least latency reported, so even an answer from the cache shows a time above zero.
constexpr double latencyFloorMs = 0.1;
// The most that the two-byte length in front of a DoT message can state.
constexpr std::size_t maximumDoTQuery = 65535;

double elapsedMs(Clock::time_point start) {
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return std::max(ms, latencyFloorMs);
}

// A record TTL with its top bit set is passed on, cached and counted down as 0 (RFC 2181
// section 8). The records are checked as parsed, so an ordinary reply is not walked again.
void clearUnreadableTTLs(DNSPacket& packet, std::vector<std::uint8_t>& reply) {
    bool found = false;
    for (auto* section : {&packet.answers, &packet.authorities, &packet.additionals}) {
        for (DNSResourceRecord& record : *section) {
            // An OPT record is left out because its TTL field is no lifetime: it carries the
            // extended response code and the flags, DO among them, and the top bit may rightly be
            // set.
            if (record.typeRaw != DNSRecordType::optRaw &&
                DNSReplyTTLFields::readable(record.ttl) != record.ttl) {
                record.ttl = 0;
                found = true;
            }
        }
    }
    // Parsed records and wire bytes have to agree: the cache lifetime is computed from the packet,
    // while the client and the cache entry get the bytes.
    if (found)
        DNSReplyTTLFields::clearUnreadable(reply, DNSReplyTTLFields::offsets(reply));
}

// The class and the DNSSEC bits of the query, so that a CHAOS or DO query never shares a
// cache entry with a plain IN one.
DNSCacheQueryVariant queryVariant(const DNSQueryView& query) {
    return DNSCacheQueryVariant{
        .qClass = query.qClassRaw(),
        .dnssecOK = query.dnssecOK(),
        .checkingDisabled = query.checkingDisabled(),
    };
}

struct URLAuthority {
    std::string host;  // without the brackets of an IPv6 literal
    std::string port;  // 443 when the URL names none
};

// Gives the host in the form in which it is looked up among the overrides and compared with the
// preset's host, so without brackets. Nothing when the text does not parse.
std::optional<URLAuthority> authorityOf(const std::string& text) {
    auto url = DNSUpstreamURL::parse(text);
    if (!url)
        return std::nullopt;
    return URLAuthority{url->hostWithoutBrackets(), std::to_string(url->effectivePort())};
}

std::string bracketedIfIPv6(const std::string& address) {
    // Only an IPv6 address contains a colon. The brackets keep its colons apart from those that
    // separate the fields of a connect or resolve entry.
    return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

// The host of a preset's own DoH URL, "https://host/path".
std::string_view presetDoHHost(DNSUpstreamPreset preset) {
    std::string_view url = preset.defaultDoHURL();
    std::size_t begin = url.find("://");
    if (begin == std::string_view::npos)
        return {};
    begin += 3;
    // The host ends at a port or a path, whichever comes first. A URL with neither, like the
    // nextDNS one, finds no end and gives the rest of the text.
    std::size_t end = url.find_first_of(":/", begin);
    return url.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// An IP address, or a host name of letters, digits, "-" and "_" in labels of 1 to 63
// characters (a final dot allowed): what a DoT connection can be opened to.
bool isDoTHost(std::string_view host) {
    // Addresses are tried first, since the colons of an IPv6 address would fail the label check
    // below.
    if (DNSWireCodec::parseIPv4Bytes(host) || DNSWireCodec::parseIPv6Bytes(host))
        return true;
    if (host.ends_with('.'))
        host.remove_suffix(1);
    if (host.empty() || host.size() > 253)
        return false;
    std::size_t labelStart = 0;
    // Runs one step past the last character so that the final label is checked like those before
    // it. "dns.example" is checked at index 3 (length 3) and at index 11 (length 7).
    for (std::size_t at = 0; at <= host.size(); ++at) {
        if (at == host.size() || host[at] == '.') {
            const std::size_t length = at - labelStart;
            // The zero length is tested first: it catches an empty label, as in "a..b", and keeps
            // host[at - 1] from reading before the text when at is 0.
            if (length == 0 || length > 63 || host[labelStart] == '-' || host[at - 1] == '-')
                return false;
            labelStart = at + 1;
        } else if (const unsigned char c = static_cast<unsigned char>(host[at]);
                   !std::isalnum(c) && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

// Takes the error by its concrete type, because make_exception_ptr stores the static type and
// errorDescription later tells the errors apart by it.
std::exception_ptr errorPointer(auto error) {
    return std::make_exception_ptr(std::move(error));
}

// What a reply must echo of its query: the ID and the first question in wire form (name,
// type and class; a name is at most 255 bytes).
struct AskedQuestion {
    std::uint16_t id = 0;
    std::uint16_t length = 0;  // 0: the query asked nothing the reply could be matched to
    std::array<std::uint8_t, 255 + 4> bytes{};

    // Copies what is needed out of the query, so the result can outlive both the query bytes and
    // the view. Without a view only the ID is taken, and length stays 0.
    static AskedQuestion of(const std::vector<std::uint8_t>& query, const DNSQueryView* view) {
        AskedQuestion asked;
        if (query.size() >= 2)
            asked.id = static_cast<std::uint16_t>(query[0] << 8 | query[1]);
        if (view == nullptr)
            return asked;
        const std::size_t end = view->firstQuestionEnd();
        // The question must lie between the header and the end of the query and fit the array;
        // otherwise length stays 0 and mismatch will check the response bit alone.
        if (end <= DNSHeader::length || end > query.size() || end - DNSHeader::length > asked.bytes.size())
            return asked;
        asked.length = static_cast<std::uint16_t>(end - DNSHeader::length);
        std::copy(query.begin() + DNSHeader::length, query.begin() + static_cast<std::ptrdiff_t>(end),
                  asked.bytes.begin());
        return asked;
    }
};

// Why a reply that parsed does not answer the query, or nothing when it does: the response
// bit must be set, and the reply must carry exactly the query's question (the name in any
// case, the type and class as asked). A reply without a question is taken only as an error
// code other than NOERROR and NXDOMAIN, as servers send for a query they cannot read: it
// carries no answer to take for another.
std::optional<std::string> mismatch(const AskedQuestion& asked, const DNSPacket& packet,
                                    const std::vector<std::uint8_t>& reply) {
    // Checked before the length, so it applies even to a query whose question could not be
    // recorded.
    if (!packet.header.isResponse())
        return "the reply's response bit is clear";
    if (asked.length == 0)
        return std::nullopt;
    if (packet.header.qdCount == 0) {
        const auto code = packet.header.responseCode();
        if (code == DNSResponseCode::noError || code == DNSResponseCode::nxDomain)
            return "the reply carries no question";
        return std::nullopt;
    }
    if (packet.header.qdCount != 1)
        return "the reply carries more than one question";
    // Letters fold in the name only: the type and class are numbers, and type 97 is not 65.
    constexpr std::size_t typeAndClass = 4;
    // Servers may change the case of letters in the echoed name. Folding the whole name is
    // harmless to the bytes that give label lengths: they are at most 63, below "A" (65).
    const auto fold = [](std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c; };
    const auto* replied = reply.data() + DNSHeader::length;
    const std::size_t nameLength = asked.length - typeAndClass;
    // The size comes first, since the comparisons read asked.length bytes after the header. A
    // 15-byte wire name gives a length of 19, so with the 12-byte header the reply needs at least
    // 31 bytes.
    if (reply.size() < DNSHeader::length + asked.length ||
        !std::equal(asked.bytes.begin(), asked.bytes.begin() + nameLength, replied,
                    [&](std::uint8_t a, std::uint8_t b) { return fold(a) == fold(b); }) ||
        !std::equal(asked.bytes.begin() + nameLength, asked.bytes.begin() + asked.length, replied + nameLength))
        return "the reply answers another question";
    return std::nullopt;
}

}  // namespace

std::string EncryptedDNSResolver::ResolveResult::errorDescription() const {
    if (!error)
        return "";
    // An exception_ptr can only be inspected by throwing it again. The specific types stand before
    // std::exception, which would otherwise catch EncryptedDNSError first.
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

// The cache is shared and may serve other owners too; the two transports belong to this resolver
// alone.
EncryptedDNSResolver::EncryptedDNSResolver(std::shared_ptr<DNSCache> cache, AddressOverrides overrides)
    : cache_(std::move(cache)),
      overrides_(std::move(overrides)),
      dot_(std::make_unique<DNSOverTLSTransport>()),
      doh_(std::make_unique<DNSOverHTTPSTransport>()) {}

EncryptedDNSResolver::~EncryptedDNSResolver() = default;

std::int64_t EncryptedDNSResolver::dohConnectionsOpened() const {
    return doh_->connectionsOpened();
}

// Adds up both transports, so the count covers DoH and DoT queries together.
std::int64_t EncryptedDNSResolver::upstreamResends() const {
    return doh_->resends() + static_cast<std::int64_t>(dot_->counters().queriesRetried);
}

// Keeps answers of different upstreams apart in the shared cache. A DoT scope looks like
// "dot:dns.example:853". DoH POST and GET to the same URL share a scope. Without a usable URL the
// preset's raw name stands in; compile records a failure for such an upstream, so nothing is
// stored under it.
std::string EncryptedDNSResolver::cacheScope(const DNSUpstreamConfiguration& upstream) {
    if (upstream.protocolMode == DNSProtocolMode::dotTLS) {
        DNSTransportEndpoint endpoint = upstream.resolvedDoTEndpoint();
        return "dot:" + endpoint.host + ":" + std::to_string(endpoint.port);
    }
    if (auto url = upstream.resolvedDoHURL())
        return "doh:" + *url;
    return "doh:" + std::string(upstream.preset.rawValue());
}

// Encodes without "=" padding, as DoH GET requires. Three bytes give four characters, one left
// over gives two and two give three, so the single byte 0xFF becomes "_w". Empty data gives an
// empty text.
std::string EncryptedDNSResolver::base64URLEncode(const std::vector<std::uint8_t>& data) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    // Rounds up to the exact length without padding: 1 byte gives 2, 2 give 3, 3 give 4 and 4 give
    // 6.
    text.reserve((data.size() * 4 + 2) / 3);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for data shorter than two bytes.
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

// For a URL ending in "/p?a=1" and the value X the result ends in "/p?a=1&dns=X". A fragment stays
// behind the new item.
std::optional<std::string> EncryptedDNSResolver::dohGETURL(const std::string& text,
                                                           const std::string& value) {
    auto url = DNSUpstreamURL::parse(text);
    if (!url)
        return std::nullopt;
    // Appended after the existing items, which stay as they are (another "dns" too).
    return url->appendingQueryItem("dns=" + value);
}

// Decides whether the upstream can be used at all, without touching the network. compile relies on
// it: once this returns nothing, the DoH URL exists and parses.
std::optional<EncryptedDNSError> EncryptedDNSResolver::endpointFailure(const DNSUpstreamConfiguration& upstream) {
    if (upstream.protocolMode == DNSProtocolMode::dotTLS) {
        const DNSTransportEndpoint endpoint = upstream.resolvedDoTEndpoint();
        if (endpoint.host.empty())
            return EncryptedDNSError::missingEndpoint("DoT host");
        // DNSUpstreamConfiguration::make turns port 0 into 853, but a configuration decoded from
        // storage keeps its 0, which ends here.
        if (!isDoTHost(endpoint.host) || endpoint.port == 0)
            return EncryptedDNSError::invalidEndpoint(endpoint.host + ":" + std::to_string(endpoint.port));
        return std::nullopt;
    }
    const std::optional<std::string> url = upstream.resolvedDoHURL();
    // A blank custom URL counts as missing; any other text that gives no usable URL is invalid and
    // is quoted as the user entered it.
    if (!url && ZembUnicode::trimmingWhitespaceAndNewlines(upstream.customDoHURL).empty())
        return EncryptedDNSError::missingEndpoint("DoH URL");
    if (!url || !authorityOf(*url))
        return EncryptedDNSError::invalidEndpoint(upstream.customDoHURL);
    return std::nullopt;
}

// Works out once what is the same for each query to an upstream. An unusable upstream still gives
// an object, with failure set and the request fields left unfilled, so callers need no null check
// but must look at failure before using the rest.
std::shared_ptr<const DNSCompiledUpstream> EncryptedDNSResolver::compile(
    const DNSUpstreamConfiguration& upstream) const {
    auto compiled = std::make_shared<DNSCompiledUpstream>();
    compiled->protocolMode = upstream.protocolMode;
    compiled->cacheScope = cacheScope(upstream);
    if (auto failure = endpointFailure(upstream)) {
        compiled->failure = std::move(*failure);
        return compiled;
    }

    if (upstream.protocolMode == DNSProtocolMode::dotTLS) {
        DNSTransportEndpoint endpoint = upstream.resolvedDoTEndpoint();
        compiled->dotHost = endpoint.host;
        compiled->dotPort = endpoint.port;
        // An override wins over the preset's addresses and replaces the port as well. dotHost
        // keeps the configured name; only the place to connect to changes.
        if (auto override = overrides_.find(endpoint.host); override != overrides_.end()) {
            compiled->dotAddresses.emplace_back(override->second.address, override->second.port);
        } else if (endpoint.host == upstream.preset.defaultDoTHost()) {
            // The addresses belong to the preset's own host, hence the comparison above. For any
            // other host, and for the custom preset with its empty list, dotAddresses stays empty.
            for (std::string_view address : upstream.preset.bootstrapIPs())
                compiled->dotAddresses.emplace_back(std::string(address), endpoint.port);
        }
        return compiled;
    }

    // Both dereferences rest on endpointFailure having returned nothing for this same
    // configuration.
    const std::string url = *upstream.resolvedDoHURL();
    const URLAuthority authority = *authorityOf(url);
    if (upstream.protocolMode == DNSProtocolMode::dohGET) {
        // The rebuilt URL around a marker value: Base64URL text is never escaped,
        // so a query's own value takes the marker's place unchanged.
        static constexpr std::string_view marker = "ZEMBDNSVALUE";
        std::optional<std::string> withItem = dohGETURL(url, std::string(marker));
        // Searches from the end, so that the same text earlier in the path or in an existing query
        // item is not taken for the marker.
        const std::size_t at = withItem ? withItem->rfind(marker) : std::string::npos;
        if (at == std::string::npos) {
            compiled->failure = EncryptedDNSError::invalidEndpoint(url);
            return compiled;
        }
        // The URL is cut around the marker: the first part ends in "dns=", and the suffix is empty
        // or holds the URL's fragment. queryDoH puts the encoded query between them.
        compiled->url = withItem->substr(0, at);
        compiled->urlSuffix = withItem->substr(at + marker.size());
    } else {
        compiled->url = url;
    }

    if (auto override = overrides_.find(authority.host); override != overrides_.end()) {
        // Host, port, address and port joined by colons, as in "dns.example:443:A:8443", where A
        // is the override's address. The URL itself keeps its host name.
        compiled->connectToEntry = bracketedIfIPv6(authority.host) + ":" + authority.port + ":" +
                                   bracketedIfIPv6(override->second.address) + ":" +
                                   std::to_string(override->second.port);
    } else if (!upstream.preset.bootstrapIPs().empty() && authority.host == presetDoHHost(upstream.preset)) {
        // The preset's published addresses: no system lookup of the resolver's own name.
        std::string addresses;
        // Joins the addresses with commas, IPv6 ones in brackets, to give an entry of the form
        // "host:443:A1,A2,[A3]".
        for (std::string_view address : upstream.preset.bootstrapIPs())
            addresses += (addresses.empty() ? "" : ",") + bracketedIfIPv6(std::string(address));
        compiled->resolveEntry = authority.host + ":" + authority.port + ":" + addresses;
    }
    return compiled;
}

// The completion may run before this call returns: for an unreadable query, a cache hit or an
// unusable upstream. The clock starts first, so the reported latency includes reading the query,
// compiling the upstream and the cache lookup.
void EncryptedDNSResolver::resolveRaw(std::vector<std::uint8_t> queryData,
                                      const DNSUpstreamConfiguration& upstream, bool useCache,
                                      Completion completion) {
    const Clock::time_point start = Clock::now();
    const std::optional<DNSQueryView> view = DNSQueryView::read(queryData);
    if (!view) {
        // Why it cannot be read, in the codec's words; a query the codec reads after all
        // (a name too long to be one) is sent on, but never cached.
        try {
            DNSWireCodec::parse(queryData);
        } catch (...) {
            completion(ResolveResult{std::nullopt, std::current_exception()});
            return;
        }
    }
    const auto compiled = compile(upstream);
    // Null both for a query without a question and for one the view could not read. Either way the
    // cache is neither asked nor filled.
    const DNSQueryView* question = view && view->hasQuestion() ? &*view : nullptr;
    if (useCache && question) {
        if (auto hit = cachedAnswer(*question, *compiled, start)) {
            completion(ResolveResult{std::move(*hit), nullptr});
            return;
        }
    }
    // The view lives only as long as this call. resolve copies the name and question it needs
    // later, so the pointer need not survive until the reply.
    resolve(question, std::move(queryData), *compiled, useCache, std::move(completion), start);
}

// Gives an answer only when it can go to the client as it is; nothing means the caller has to ask
// the upstream. The outcome's latency runs from the start the caller passes in.
std::optional<RawResolutionOutcome> EncryptedDNSResolver::cachedAnswer(const DNSQueryView& view,
                                                                       const DNSCompiledUpstream& upstream,
                                                                       std::chrono::steady_clock::time_point start,
                                                                       bool withTexts) {
    // The key is made of name, type, upstream scope and query variant. The query's ID is passed
    // along because each client expects its own in the reply.
    auto hit = cache_->copyAnswer(view.cacheName(), view.qTypeRaw(), upstream.cacheScope, view.header().id,
                                  cache_->now(), queryVariant(view), withTexts);
    // Stored as the upstream answered the query that filled the entry; this client's own
    // EDNS decides the OPT record it gets. One that cannot be fitted goes upstream.
    if (!hit || !DNSReplyEDNS::fitToQuery(hit->wireResponse, view.ednsPayloadSize(), view.dnssecOK()))
        return std::nullopt;
    return RawResolutionOutcome{std::move(hit->wireResponse), true, elapsedMs(start), std::move(hit->responseCode),
                                std::move(hit->answers)};
}

// Goes straight to the upstream: the cache is not consulted, and storeInCache decides only whether
// the reply is stored. A caller that wants a cached answer calls cachedAnswer first.
void EncryptedDNSResolver::resolveQuery(const DNSQueryView& view, std::vector<std::uint8_t> queryData,
                                        const DNSCompiledUpstream& upstream, bool storeInCache,
                                        Completion completion, std::chrono::steady_clock::time_point start) {
    resolve(view.hasQuestion() ? &view : nullptr, std::move(queryData), upstream, storeInCache,
            std::move(completion), start);
}

// The common path of an upstream exchange. It builds the reply handler first, then hands the query
// to the transport for the protocol. Every failure, including one known before sending, goes
// through the same handler to the completion.
void EncryptedDNSResolver::resolve(const DNSQueryView* view, std::vector<std::uint8_t> queryData,
                                   const DNSCompiledUpstream& upstream, bool storeInCache,
                                   Completion completion, std::chrono::steady_clock::time_point start) {
    // Holds its own copy of the name, since the reply can arrive after the view and the query
    // bytes are gone.
    struct Question {
        std::string name;
        std::uint16_t type = 0;
        DNSCacheQueryVariant variant;
    };
    std::optional<Question> question;
    // Left empty when the reply is not to be cached; the handler takes that as the sign not to
    // store.
    if (storeInCache && view)
        question = Question{std::string(view->cacheName()), view->qTypeRaw(), queryVariant(*view)};

    // The handler owns everything it uses and does not capture the resolver. The asked question
    // has to be copied here, before queryData is moved into the transport call below.
    auto replied = [cache = cache_, start, question = std::move(question), scope = upstream.cacheScope,
                    asked = AskedQuestion::of(queryData, view),
                    completion = std::move(completion)](std::vector<std::uint8_t> reply,
                                                        std::exception_ptr error) {
        if (error) {
            completion(ResolveResult{std::nullopt, std::move(error)});
            return;
        }
        // Taken before the reply is parsed, so the latency leaves out parsing, checking and
        // caching.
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
        // A reply to another query (a server or middlebox that mixed them up) is a failed
        // exchange: never passed on, never cached.
        if (auto why = mismatch(asked, packet, reply)) {
            completion(ResolveResult{std::nullopt, errorPointer(EncryptedDNSError::malformedResponse(*why))});
            return;
        }
        // The client's own ID, whatever the server wrote there (DoH matches replies by
        // stream, not by ID).
        reply[0] = static_cast<std::uint8_t>(asked.id >> 8);
        reply[1] = static_cast<std::uint8_t>(asked.id & 0xFF);
        // The parsed header gets the same ID as the bytes, so that the two do not differ.
        packet.header.id = asked.id;
        // Has to come before the lifetime is computed and the reply is stored; otherwise a TTL
        // with its top bit set would count as a very long one.
        clearUnreadableTTLs(packet, reply);
        RawResolutionOutcome outcome;
        outcome.latencyMs = latencyMs;
        outcome.responseCode = std::string(packet.header.responseCode().label());
        outcome.answers.reserve(packet.answers.size());
        for (const DNSResourceRecord& record : packet.answers)
            outcome.answers.push_back(record.formattedValue);
        if (question) {
            // A lifetime of 0 means the reply is passed on but not kept.
            if (const std::uint32_t ttl = DNSCache::lifetime(packet); ttl != 0) {
                // Stored before the completion runs, so a query sent from the completion can
                // already find it. The bytes are still needed here and are moved into the outcome
                // only afterwards.
                cache->store(question->name, question->type, scope, reply, outcome.responseCode,
                             outcome.answers, ttl, cache->now(), question->variant);
            }
        }
        outcome.wireResponse = std::move(reply);
        completion(ResolveResult{std::move(outcome), nullptr});
    };

    // An upstream that failed to compile never reaches a transport; its recorded error is
    // delivered at once, on the caller's thread.
    if (upstream.failure) {
        replied({}, errorPointer(*upstream.failure));
        return;
    }
    switch (upstream.protocolMode) {
        case DNSProtocolMode::dohPOST:
        case DNSProtocolMode::dohGET:
            queryDoH(std::move(queryData), upstream, std::move(replied));
            break;
        case DNSProtocolMode::dotTLS:
            queryDoT(std::move(queryData), upstream, std::move(replied));
            break;
    }
}

namespace {

// Used for sending and for preparing; in the second case the query stays empty. Each known address
// carries its own port, which an override may have set to something other than dotPort.
DNSOverTLSTransport::Request dotRequest(const DNSCompiledUpstream& upstream,
                                        std::vector<std::uint8_t> framedQuery = {}) {
    DNSOverTLSTransport::Request request;
    request.framedQuery = std::move(framedQuery);
    request.host = upstream.dotHost;
    request.port = upstream.dotPort;
    for (const auto& [address, port] : upstream.dotAddresses)
        request.addresses.push_back({address, port});
    return request;
}

}  // namespace

void EncryptedDNSResolver::dropConnections() {
    doh_->dropConnections();
    dot_->dropConnections();
}

// Passes the upstream to its transport ahead of a query, with the same host, address and port data
// that a real query will use. Does nothing for an upstream that failed to compile.
void EncryptedDNSResolver::prepare(const DNSCompiledUpstream& upstream) {
    if (upstream.failure)
        return;
    if (upstream.protocolMode == DNSProtocolMode::dotTLS) {
        dot_->prepare(dotRequest(upstream));
        return;
    }
    DNSOverHTTPSTransport::Request request;
    // For POST the suffix is empty and this is the plain URL. For GET it is the query URL with an
    // empty "dns=" value.
    request.url = upstream.url + upstream.urlSuffix;
    request.resolveEntry = upstream.resolveEntry;
    request.connectToEntry = upstream.connectToEntry;
    doh_->prepare(std::move(request));
}

void EncryptedDNSResolver::queryDoH(std::vector<std::uint8_t> queryData, const DNSCompiledUpstream& upstream,
                                    std::function<void(std::vector<std::uint8_t>, std::exception_ptr)> done) {
    DNSOverHTTPSTransport::Request request;
    request.post = upstream.protocolMode == DNSProtocolMode::dohPOST;
    // POST carries the DNS message as the body, unencoded; GET puts it into the URL as Base64URL
    // text. The suffix matters only for GET.
    if (request.post) {
        request.url = upstream.url;
        request.body = std::move(queryData);
    } else {
        request.url = upstream.url + base64URLEncode(queryData) + upstream.urlSuffix;
    }
    // compile fills at most one of these two entries: an override sets the connect entry, a
    // preset's own host the resolve entry.
    request.resolveEntry = upstream.resolveEntry;
    request.connectToEntry = upstream.connectToEntry;
    doh_->send(std::move(request), std::move(done));
}

void EncryptedDNSResolver::queryDoT(std::vector<std::uint8_t> queryData, const DNSCompiledUpstream& upstream,
                                    std::function<void(std::vector<std::uint8_t>, std::exception_ptr)> done) {
    // A longer query could not be framed, as its length would be cut to 16 bits. It is refused
    // before anything is sent.
    if (queryData.size() > maximumDoTQuery) {
        done({}, errorPointer(EncryptedDNSError::malformedFraming()));
        return;
    }
    std::vector<std::uint8_t> framed;
    framed.reserve(queryData.size() + 2);
    // The length goes in front with its high byte first: a query of 300 bytes starts with 0x01
    // 0x2C. It counts the message without these two bytes.
    framed.push_back(static_cast<std::uint8_t>(queryData.size() >> 8));
    framed.push_back(static_cast<std::uint8_t>(queryData.size() & 0xFF));
    framed.insert(framed.end(), queryData.begin(), queryData.end());
    dot_->send(dotRequest(upstream, std::move(framed)), std::move(done));
}

// The blocking form of resolveRaw: it waits for the completion and turns an error back into a
// thrown exception of its original type. Each result carries either an error or an outcome, so the
// outcome can be read once the error is ruled out.
EncryptedDNSResolver::RawResolutionOutcome EncryptedDNSResolver::resolveRawSync(
    std::vector<std::uint8_t> queryData, const DNSUpstreamConfiguration& upstream, bool useCache) {
    ResolveResult result = waitFor<ResolveResult>(
        [&](auto done) { resolveRaw(std::move(queryData), upstream, useCache, std::move(done)); });
    if (result.error)
        std::rethrow_exception(result.error);
    return std::move(*result.outcome);
}
