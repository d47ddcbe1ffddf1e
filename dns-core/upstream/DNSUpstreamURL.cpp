/*
 * Splits a URL text into its parts and writes it back, so that the resolver can take the host and
 * port or add a query item without an HTTP library. parse cuts from the outside in: fragment,
 * query, path, then user info, host and port, and gives up with nothing at the first part it
 * cannot accept. text puts the parts together again in the reverse order, and appendingQueryItem
 * is a changed copy passed through text.
 */
#include "dns-core/upstream/DNSUpstreamURL.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <vector>

namespace {

constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Spaces and control bytes end no URL of ours well: refused anywhere, as curl does.
bool hasForbiddenByte(std::string_view text) {
    // The cast matters: with a signed char, the bytes of non-ASCII text would be negative and
    // count as control bytes.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f)
            return true;
    }
    return false;
}

bool isSchemeText(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front()))
        return false;
    for (char c : scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// What curl refuses in a host name (beside bytes refused everywhere); "%" too, which curl
// would decode.
bool isHostNameText(std::string_view host) {
    // With ":" refused, an IPv6 address has to be written in brackets, which parse handles on its
    // own branch. Bytes above 0x7f pass.
    static constexpr std::string_view forbidden = "/:#?!@{}[]\\$'\"^`*<>=;,+&()%|";
    return !host.empty() && host.find_first_of(forbidden) == std::string_view::npos;
}

std::optional<std::uint16_t> portOf(std::string_view text) {
    // Five digits hold the largest port, 65535, so a longer text is refused before it is
    // converted.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    // from_chars takes no sign or space for an unsigned value and stops at the first non-digit, so
    // "80a" is caught by the end check. "65536" converts but fails the range check.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// "[address]" or "[address%25zone]", when the address reads as IPv6.
bool readIPv6Literal(std::string_view bracketed, DNSUpstreamURL& url) {
    std::string_view inside = bracketed.substr(1, bracketed.size() - 2);
    // In a URL the "%" before a zone is itself escaped as "%25": "%25eth0" is stored as "eth0",
    // while a bare "%eth0" and an empty zone are refused.
    if (std::size_t zone = inside.find('%'); zone != std::string_view::npos) {
        if (!inside.substr(zone).starts_with("%25") || zone + 3 == inside.size())
            return false;
        url.zoneID = std::string(inside.substr(zone + 3));
        inside = inside.substr(0, zone);
    }
    in6_addr address{};
    // inet_pton needs a terminated string, hence the copy; the view may end in the middle of the
    // URL.
    if (inet_pton(AF_INET6, std::string(inside).c_str(), &address) != 1)
        return false;
    url.host = "[" + std::string(inside) + "]";
    return true;
}

// RFC 3986 section 5.2.4, on a path that begins with "/".
std::string removingDotSegments(std::string_view path) {
    // Used as a stack: ".." pops the last segment, "." adds nothing. "/a/b/../c" pushes a and b,
    // pops b, pushes c and gives "/a/c".
    std::vector<std::string_view> segments;
    std::size_t at = 1;
    bool endsInDirectory = false;
    // The loop also runs when at equals the size, so the empty segment after a final "/" is kept
    // and "/a/" stays "/a/".
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view segment = path.substr(at, end - at);
        endsInDirectory = segment == "." || segment == "..";
        if (segment == "..") {
            // A ".." with nothing left to remove is dropped, so the path cannot climb above its
            // root.
            if (!segments.empty())
                segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        at = end + 1;
    }
    std::string out;
    for (std::string_view segment : segments) {
        out += '/';
        out += segment;
    }
    // A path ending in "." or ".." names a directory: "/a/b/.." becomes "/a/", not "/a". An empty
    // result becomes "/".
    if (out.empty() || endsInDirectory)
        out += '/';
    return out;
}

}  // namespace

std::optional<DNSUpstreamURL> DNSUpstreamURL::parse(std::string_view text) {
    if (hasForbiddenByte(text))
        return std::nullopt;
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos || !isSchemeText(text.substr(0, separator)))
        return std::nullopt;

    DNSUpstreamURL url;
    url.scheme = std::string(text.substr(0, separator));
    std::string_view rest = text.substr(separator + 3);

    // The fragment goes first, since it may contain "?", and the query before the path, since it
    // may contain "/". Another order would cut inside the wrong part.
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos)
        url.path = removingDotSegments(rest.substr(slash));
    // By now rest holds only authority and path, so a backslash in the query or fragment is still
    // accepted.
    if (rest.find('\\') != std::string_view::npos)
        return std::nullopt;

    // The last "@" splits, so in "a@b@host" the user info is "a@b" and the host is "host".
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        url.userinfo = std::string(authority.substr(0, at));
        authority = authority.substr(at + 1);
    }
    std::string_view portText;
    bool hasPort = false;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        if (!readIPv6Literal(authority.substr(0, close + 1), url))
            return std::nullopt;
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // Splits at the first colon. With several, as in an IPv6 address without brackets, the
        // port text contains a colon and portOf refuses it.
        const std::size_t colon = authority.find(':');
        std::string_view host = authority.substr(0, colon);
        if (!isHostNameText(host))
            return std::nullopt;
        url.host = std::string(host);
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
    }
    // "host:" names no port, as in curl.
    if (hasPort && !portText.empty()) {
        url.port = portOf(portText);
        if (!url.port)
            return std::nullopt;
    }
    return url;
}

std::string DNSUpstreamURL::hostWithoutBrackets() const {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

// Only this URL's own scheme is folded, so the argument has to be lower case already.
bool DNSUpstreamURL::schemeIs(std::string_view lowerCaseScheme) const {
    if (scheme.size() != lowerCaseScheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (asciiLower(scheme[i]) != lowerCaseScheme[i])
            return false;
    }
    return true;
}

std::uint16_t DNSUpstreamURL::effectivePort() const {
    if (port)
        return *port;
    if (schemeIs("https"))
        return 443;
    if (schemeIs("http"))
        return 80;
    return 0;
}

std::string DNSUpstreamURL::text() const {
    std::string out;
    for (char c : scheme)
        out += asciiLower(c);
    out += "://";
    if (userinfo)
        out += *userinfo + "@";
    out += host;
    // A zone exists only with an IPv6 literal, so out ends in "]" here, and inserting one place
    // before the end puts the zone inside the brackets. This has to happen before the port is
    // added.
    if (zoneID)
        out.insert(out.size() - 1, "%25" + *zoneID);
    if (port)
        out += ":" + std::to_string(*port);
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

std::string DNSUpstreamURL::appendingQueryItem(std::string_view item) const {
    DNSUpstreamURL copy = *this;
    // A query that is present but empty, as in "host/p?", takes the item without a leading "&".
    copy.query = query && !query->empty() ? *query + "&" + std::string(item) : std::string(item);
    return copy.text();
}
