/*
 * Turns a DoH URL and its curl-style entries into the pieces a connection needs. A cheap split
 * yields the authority and path, the authority and the entries form the key under which
 * connections are shared, and the full target is built from the same three strings. Endpoints come
 * from the first source that yields one: the connect-to entry, then the resolve entry, then a host
 * that is itself an address. If none does, the list stays empty and the host has to be resolved.
 */
#include "dns-core/upstream/DNSOverHTTPSTarget.hpp"

#include <asio/ip/address.hpp>
#include <algorithm>
#include <charconv>

#include "dns-core/upstream/DNSUpstreamURL.hpp"

namespace {

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The fields of "a:b:c:d", where a field may be a bracketed IPv6 address (brackets dropped).
std::vector<std::string_view> fieldsOf(std::string_view entry) {
    // The fields are views into entry, so they live no longer than its text. "h:443:[::1]:8443"
    // gives "h", "443", "::1" and "8443". An unclosed bracket, or one followed by anything but a
    // colon, gives no fields at all.
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (true) {
        std::size_t end;
        if (at < entry.size() && entry[at] == '[') {
            const std::size_t close = entry.find(']', at);
            if (close == std::string_view::npos || (close + 1 < entry.size() && entry[close + 1] != ':'))
                return {};
            fields.push_back(entry.substr(at + 1, close - at - 1));
            end = close + 1;
        } else {
            // With no further colon, find returns npos, the largest value, and min turns it into
            // the end of the text.
            end = std::min(entry.find(':', at), entry.size());
            fields.push_back(entry.substr(at, end - at));
        }
        if (end >= entry.size())
            return fields;
        // After a trailing colon this equals the size, and the next round adds an empty field:
        // "a:b:c:" has four fields, the last one empty.
        at = end + 1;
    }
}

// The whole text must be a number from 1 to 65535: "", "0", "443x" and "65536" all give nothing.
std::optional<std::uint16_t> portOf(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Only parses the text as an IPv4 or IPv6 literal; a host name is refused, never looked up.
bool isAddress(std::string_view text) {
    asio::error_code error;
    asio::ip::make_address(std::string(text), error);
    return !error;
}

std::string withoutBrackets(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    return std::string(text);
}

}  // namespace

std::optional<DNSOverHTTPSTarget::Parts> DNSOverHTTPSTarget::split(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size() || !equalsIgnoringASCIICase(url.substr(0, scheme.size()), scheme))
        return std::nullopt;
    url.remove_prefix(scheme.size());
    if (const std::size_t fragment = url.find('#'); fragment != std::string_view::npos)
        url = url.substr(0, fragment);
    const std::size_t pathStart = url.find_first_of("/?");
    Parts parts{url.substr(0, pathStart), pathStart == std::string_view::npos ? "/" : url.substr(pathStart)};
    // A query straight after the authority ("https://host?x") is not rebuilt here.
    if (parts.authority.empty() || parts.path.front() == '?')
        return std::nullopt;
    return parts;
}

// The newlines keep the parts apart, so that moving text from one entry to the other changes the
// key. Nothing is normalised: authorities that differ only in case get different keys.
std::string DNSOverHTTPSTarget::key(std::string_view authority, std::string_view resolveEntry,
                                    std::string_view connectToEntry) {
    std::string key;
    key.reserve(authority.size() + resolveEntry.size() + connectToEntry.size() + 2);
    key.append(authority).append(1, '\n').append(resolveEntry).append(1, '\n').append(connectToEntry);
    return key;
}

std::optional<DNSOverHTTPSTarget> DNSOverHTTPSTarget::make(std::string_view authority,
                                                           std::string_view resolveEntry,
                                                           std::string_view connectToEntry) {
    // Read as the stored URL was checked, by the one URL reader.
    const auto url = DNSUpstreamURL::parse("https://" + std::string(authority) + "/");
    if (!url)
        return std::nullopt;
    // From here on the result is always a target: an entry that is malformed or meant for another
    // server is passed over, not reported.
    DNSOverHTTPSTarget target;
    target.host = url->hostWithoutBrackets();
    target.port = url->effectivePort();
    target.hostIsAddress = isAddress(target.host);
    // A port is no longer part of host here, so a colon can only mean IPv6: "::1" with port 8443
    // becomes "[::1]:8443".
    const bool bracketed = target.host.find(':') != std::string::npos;
    target.authority = bracketed ? "[" + target.host + "]" : target.host;
    if (target.port != 443)
        target.authority += ":" + std::to_string(target.port);

    const std::string portString = std::to_string(target.port);
    // Ports are compared as text, so "0443" does not match 443.
    const auto matches = [&](std::string_view host, std::string_view port) {
        return (host.empty() || equalsIgnoringASCIICase(host, target.host)) &&
               (port.empty() || port == portString);
    };
    // As curl's CONNECT_TO: "host:port:address:port", empty parts matching anything.
    if (!connectToEntry.empty()) {
        auto fields = fieldsOf(connectToEntry);
        // Needs exactly four fields and an address literal in the third; a host name there leaves
        // the endpoints empty, and the resolve entry gets its turn. An empty last field keeps the
        // target's own port.
        if (fields.size() == 4 && matches(fields[0], fields[1]) && !fields[2].empty()) {
            auto port = fields[3].empty() ? std::optional<std::uint16_t>(target.port) : portOf(fields[3]);
            if (port && isAddress(fields[2]))
                target.endpoints.push_back({std::string(fields[2]), *port});
        }
    }
    // As curl's RESOLVE: "host:port:address[,address…]".
    if (target.endpoints.empty() && !resolveEntry.empty()) {
        const std::size_t first = resolveEntry.find(':');
        // Only the first two colons separate fields, so IPv6 addresses in the list may stand
        // without brackets.
        const std::size_t second = first == std::string_view::npos ? first : resolveEntry.find(':', first + 1);
        if (second != std::string_view::npos &&
            matches(resolveEntry.substr(0, first), resolveEntry.substr(first + 1, second - first - 1))) {
            std::string_view list = resolveEntry.substr(second + 1);
            while (!list.empty()) {
                const std::size_t comma = list.find(',');
                const std::string address = withoutBrackets(list.substr(0, comma));
                // Pieces that are not addresses are skipped, and the rest keep their order, which
                // is the order to connect in.
                if (isAddress(address))
                    target.endpoints.push_back({address, target.port});
                list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
        }
    }
    // Comes last, so that an entry can redirect even a host given as an address.
    if (target.endpoints.empty() && target.hostIsAddress)
        target.endpoints.push_back({target.host, target.port});
    return target;
}
