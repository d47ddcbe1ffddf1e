/*
 * Turns the text of a URL into one of a few application commands, or into nothing. The text is
 * first checked as a whole, then cut into scheme, host, path and query, and only then are the
 * escapes in each piece decoded. The host names the command, and the first path component or a
 * query item gives its argument. Everything compared is lower-cased first, so commands and
 * arguments ignore case. The functions hold no shared state, and a returned command owns its data.
 */
#include "dns-core/config/DNSURLCommand.hpp"

#include <map>
#include <vector>

#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// The parts of a URL that commands read, percent-escapes already decoded.
struct URLParts {
    // Kept as spelled in the URL; parse lower-cases it for the comparison.
    std::string scheme;
    // Without user info or port. It stays empty when no "//" follows the scheme.
    std::string host;
    // Empty components are left out, so doubled or trailing slashes do not matter.
    std::vector<std::string> pathComponents;
    // Lower-cased names and values of the query items that have "="; the last of a
    // repeated name wins.
    std::map<std::string, std::string> query;
};

bool isSchemeCharacter(char c, bool first) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? letter : letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The characters a URL may hold as written: unreserved, reserved and "%".
bool isURLCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // Blanks, control characters and bytes outside ASCII are not in the list, so they must arrive
    // percent-escaped.
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// Returns -1 for anything but a hex digit, which is how hasWellFormedEscapes recognises a broken
// escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every "%" must start two hex digits, or the URL is malformed.
bool hasWellFormedEscapes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // The length test comes first and keeps the two reads inside the text: "%4" fails it, with
        // 0 + 2 >= 2, while "%41" passes.
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
            return false;
        i += 2;
    }
    return true;
}

// Escapes checked beforehand.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // "%2F" gives 2 * 16 + 15 = 47, the slash. The result is a raw byte, so a character of
            // several bytes is put together from several escapes.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Checking the escapes once for the whole text is enough for every later percentDecoded call: the
// cuts fall at delimiters, which are neither "%" nor hex digits, so no cut can split an escape.
std::optional<URLParts> splitURL(std::string_view text) {
    for (char c : text) {
        if (!isURLCharacter(c))
            return std::nullopt;
    }
    if (!hasWellFormedEscapes(text))
        return std::nullopt;
    std::size_t colon = text.find(':');
    // A colon in first place means an empty scheme, which is refused like a missing colon.
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(text[i], i == 0))
            return std::nullopt;
    }
    URLParts parts;
    parts.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    // The fragment goes first, so that a "?" behind the "#" does not start a query. The query is
    // cut off next, so that a "/" inside it does not split the path.
    if (std::size_t fragment = rest.find('#'); fragment != std::string_view::npos)
        rest = rest.substr(0, fragment);
    std::string_view query;
    bool hasQuery = false;
    if (std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        hasQuery = true;
        rest = rest.substr(0, mark);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // User info ends at the last "@" and is dropped; it has no part in the command.
        if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        // A colon counts as the start of a port only if no "]" follows it: "[::1]" keeps its
        // colons, while "[::1]:53" loses ":53". The port itself is not checked.
        if (std::size_t portColon = authority.rfind(':');
            portColon != std::string_view::npos && authority.find(']', portColon) == std::string_view::npos)
            authority = authority.substr(0, portColon);
        parts.host = percentDecoded(authority);
    }
    // Split before decoding, so that an escaped "/" stays inside its component.
    std::size_t start = 0;
    // start may equal the size, after a trailing slash or with an empty path; substr then gives an
    // empty piece, which is skipped. "/on/" yields only "on".
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        std::string_view component = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (std::string decoded = percentDecoded(component); !decoded.empty())
            parts.pathComponents.push_back(std::move(decoded));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (hasQuery) {
        std::size_t itemStart = 0;
        // Same scan as for the path, with "&" as the separator. "State=ON&state=off" ends as the
        // single entry state = off.
        while (itemStart <= query.size()) {
            std::size_t end = query.find('&', itemStart);
            std::string_view item =
                query.substr(itemStart, end == std::string_view::npos ? std::string_view::npos : end - itemStart);
            // An item without "=" has no value and is not a parameter.
            if (std::size_t equals = item.find('='); equals != std::string_view::npos)
                parts.query[ZembUnicode::lowercased(percentDecoded(item.substr(0, equals)))] =
                    ZembUnicode::lowercased(percentDecoded(item.substr(equals + 1)));
            if (end == std::string_view::npos)
                break;
            itemStart = end + 1;
        }
    }
    return parts;
}

// Expects a lower-case argument, which parse ensures for both the path and the query. An unknown
// word gives nothing rather than a toggle.
std::optional<DNSURLCommand> shieldCommand(std::string_view argument) {
    for (std::string_view on : {"on", "enable", "enabled", "1", "true"}) {
        if (argument == on)
            return DNSURLCommand::setShield(true);
    }
    for (std::string_view off : {"off", "disable", "disabled", "0", "false"}) {
        if (argument == off)
            return DNSURLCommand::setShield(false);
    }
    if (argument == "toggle")
        return DNSURLCommand::toggleShield();
    return std::nullopt;
}

}  // namespace

DNSURLCommand DNSURLCommand::setShield(bool enabled) {
    DNSURLCommand command(Kind::setShield);
    command.enabled_ = enabled;
    return command;
}

DNSURLCommand DNSURLCommand::switchProfile(NetworkProfileKind profile) {
    DNSURLCommand command(Kind::switchProfile);
    command.profile_ = profile;
    return command;
}

DNSURLCommand DNSURLCommand::toggleShield() { return DNSURLCommand(Kind::toggleShield); }
DNSURLCommand DNSURLCommand::flushCache() { return DNSURLCommand(Kind::flushCache); }
DNSURLCommand DNSURLCommand::openStudio() { return DNSURLCommand(Kind::openStudio); }

std::optional<DNSURLCommand> DNSURLCommand::parse(std::string_view url) {
    std::optional<URLParts> parts = splitURL(url);
    if (!parts || ZembUnicode::lowercased(parts->scheme) != "zembdns")
        return std::nullopt;
    std::string command = ZembUnicode::lowercased(parts->host);
    std::optional<std::string> firstToken;
    if (!parts->pathComponents.empty())
        firstToken = ZembUnicode::lowercased(parts->pathComponents.front());
    // Names must be passed in lower case, because the keys of the map were lower-cased.
    auto parameter = [&](const std::string& name) -> std::optional<std::string> {
        auto it = parts->query.find(name);
        return it == parts->query.end() ? std::nullopt : std::optional<std::string>(it->second);
    };

    // The path wins over the query, and the toggle applies only when both are missing:
    // "shield/on?state=off" switches on and plain "shield" toggles. An empty "state=" counts as
    // present and matches no word, so it gives nothing.
    if (command == "shield")
        return shieldCommand(firstToken.value_or(parameter("state").value_or("toggle")));
    if (command == "profile") {
        if (auto profile = NetworkProfileKind::parse(firstToken.value_or(parameter("name").value_or(""))))
            return switchProfile(*profile);
        return std::nullopt;
    }
    if (command == "flush" || command == "flush-cache" || command == "clear-cache")
        return flushCache();
    // An empty host opens the studio too, so "zembdns:" does, and so does "zembdns:shield", where
    // the word is a path and not a host.
    if (command == "open" || command == "studio" || command.empty())
        return openStudio();
    return std::nullopt;
}

std::string DNSURLCommand::description() const {
    switch (kind_) {
        case Kind::setShield: return enabled_ ? "setShield(enabled: true)" : "setShield(enabled: false)";
        case Kind::switchProfile: return "switchProfile(" + std::string(profile_.rawValue()) + ")";
        case Kind::toggleShield: return "toggleShield";
        case Kind::flushCache: return "flushCache";
        case Kind::openStudio: return "openStudio";
    }
    return "";
}

bool DNSURLCommand::operator==(const DNSURLCommand& other) const {
    if (kind_ != other.kind_)
        return false;
    if (kind_ == Kind::setShield)
        return enabled_ == other.enabled_;
    if (kind_ == Kind::switchProfile)
        return profile_ == other.profile_;
    // The remaining kinds carry no payload. A new kind that has one needs its own test above, or
    // commands with different payloads compare equal.
    return true;
}
