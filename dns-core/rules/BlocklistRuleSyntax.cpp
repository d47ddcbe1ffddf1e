/*
 * Turns the text of block and allow lists into sets of normalized domain names. parseRules cuts
 * the text into lines, and LineParser picks the kind of rule from a line's prefix, normalizes and
 * checks the name and queues it for the matching set. unreadableLines runs the same parser in
 * counting mode, so its report agrees with what parseRules ignores. The user's allowlist has a
 * smaller grammar of its own in parseAllowlist. The same normalization serves queries, so that
 * rules and queried names compare byte for byte.
 */
#include "dns-core/rules/BlocklistRuleSyntax.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The DNS limit for a single label, in bytes.
constexpr std::size_t maximumLabelLength = 63;

// The characters a rule name's labels may hold: a-z, 0-9, "-" and "_".
constexpr std::array<bool, 256> labelCharacters = [] {
    // Built at compile time. Capitals are left out because names are lower-cased before the check,
    // and bytes from 0x80 up are left out too, so an international name passes only in its "xn--"
    // form.
    std::array<bool, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = true;
    table['-'] = true;
    table['_'] = true;
    return table;
}();

bool isAsciiWhiteSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The code point whose UTF-8 sequence starts at `position`, or a negative value for
// an ill-formed sequence; `position` moves past it either way.
UChar32 nextCodePoint(std::string_view text, std::size_t& position) {
    UChar32 codePoint = 0;
    auto index = static_cast<int32_t>(position);
    // U8_NEXT is a macro that advances `index` itself and sets a negative code point for an
    // ill-formed sequence.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()),
            codePoint);
    position = static_cast<std::size_t>(index);
    return codePoint;
}

// The mirror of nextCodePoint: reads the sequence that ends at `end` and moves `end` to its first
// byte.
UChar32 previousCodePoint(std::string_view text, std::size_t& end) {
    UChar32 codePoint = 0;
    auto index = static_cast<int32_t>(end);
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, index, codePoint);
    end = static_cast<std::size_t>(index);
    return codePoint;
}

}  // namespace

// Returns a view into `text`, so nothing is copied. ASCII bytes are judged without ICU; other
// characters are decoded, so that a no-break space (C2 A0) at either edge is trimmed as well.
std::string_view BlocklistRuleSyntax::trimWhiteSpace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto c = static_cast<unsigned char>(text[start]);
        if (c < 0x80) {
            if (!isAsciiWhiteSpace(c))
                break;
            ++start;
            continue;
        }
        // Decoding works on a copy of the position, so `start` does not move past a character that
        // turns out not to be white space.
        std::size_t next = start;
        UChar32 codePoint = nextCodePoint(text, next);
        if (codePoint < 0 || !u_isUWhiteSpace(codePoint))
            break;
        start = next;
    }
    std::size_t end = text.size();
    while (end > start) {
        auto c = static_cast<unsigned char>(text[end - 1]);
        if (c < 0x80) {
            if (!isAsciiWhiteSpace(c))
                break;
            --end;
            continue;
        }
        std::size_t previous = end;
        UChar32 codePoint = previousCodePoint(text, previous);
        // Decoding backwards is bounded by the start of the text and not by `start`, so a sequence
        // reaching into the part already trimmed is refused here.
        if (codePoint < 0 || previous < start || !u_isUWhiteSpace(codePoint))
            break;
        end = previous;
    }
    return text.substr(start, end - start);
}

namespace {
using BlocklistRuleSyntax::trimWhiteSpace;

// Full Unicode lower-casing without a language's special rules. Ill-formed UTF-8 is
// read as U+FFFD, as a lossy decoding of the text would have left it.
void unicodeLowercase(std::string_view text, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t utf16Length = 0;
    // This first call has no buffer and only measures the length. It leaves an overflow status
    // behind, and ICU functions do nothing when handed a failed status, so the status is reset
    // before the real conversion.
    u_strFromUTF8WithSub(nullptr, 0, &utf16Length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                         nullptr, &status);
    std::u16string source(static_cast<std::size_t>(utf16Length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(source.data(), utf16Length, nullptr, text.data(), static_cast<int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    // Lower-casing grows a string by at most a factor of three.
    std::u16string lowered(source.size() * 3 + 1, u'\0');
    status = U_ZERO_ERROR;
    int32_t loweredLength = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), source.data(),
                                         static_cast<int32_t>(source.size()), "", &status);
    // If lower-casing fails, the text is kept as it came; a non-ASCII name is then turned down by
    // isValidDomain anyway.
    if (U_FAILURE(status)) {
        out.assign(text);
        return;
    }
    int32_t utf8Length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &utf8Length, lowered.data(), loweredLength, &status);
    out.assign(static_cast<std::size_t>(utf8Length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), utf8Length, nullptr, lowered.data(), loweredLength, &status);
}

// normalizeDomain into a buffer the caller reuses, so parsing a list allocates nothing
// per line.
void normalizeInto(std::string_view text, std::string& out) {
    // `text` must not be a view into `out`, because `out` is resized and overwritten while `text`
    // is still being read.
    std::string_view trimmed = trimWhiteSpace(text);
    out.resize(trimmed.size());
    bool ascii = true;
    // Lower-cases and looks for non-ASCII bytes in one pass. If one turns up, the result is thrown
    // away and the trimmed text is converted again through ICU.
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        auto c = static_cast<unsigned char>(trimmed[i]);
        ascii &= c < 0x80;
        out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    if (!ascii)
        unicodeLowercase(trimmed, out);
    // Dots at both ends are dropped, so ".Example.COM." becomes "example.com"; a text made of
    // nothing but dots becomes empty.
    std::size_t first = out.find_first_not_of('.');
    if (first == std::string::npos) {
        out.clear();
        return;
    }
    std::size_t last = out.find_last_not_of('.');
    // The tail is cut first, because removing the head would shift the index in `last`.
    out.erase(last + 1);
    out.erase(0, first);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// extractAdblockDomain into reused buffers; tells whether the body gave a name.
bool adblockNameInto(std::string_view body, std::string& scratch, std::string& out) {
    // Options are cut off before the check for "/" and "*", so those characters may appear among
    // the options. "ads.example.com^$third-party" becomes "ads.example.com^" and then loses its
    // "^".
    body = body.substr(0, body.find('$'));
    // A path or a wildcard cannot be expressed as a domain name, and keeping just the host would
    // block more than the rule asks for.
    if (body.find_first_of("/*") != std::string_view::npos)
        return false;
    scratch.clear();
    for (char c : body) {
        if (c != '^')
            scratch += c;
    }
    normalizeInto(scratch, out);
    return BlocklistRuleSyntax::isValidDomain(out);
}

// An element-hiding, scriptlet or CSS rule marker at the start of `text`: "##",
// "#@#", "#?#", "#@?#", "#$#", "#@$#", "#$?#", "#@$?#", "#%#", "#@%#".
bool startsWithPageRuleMarker(std::string_view text) {
    // Starts at 1 because the caller passes text that begins with "#". For "#@$?#" the index
    // passes "@", "$" and "?" and finds the closing "#" at 4; for "# note" it finds a space and
    // the answer is no.
    std::size_t i = 1;
    auto at = [&](std::size_t index) { return index < text.size() ? text[index] : '\0'; };
    if (at(i) == '@')
        ++i;
    if (at(i) == '$') {
        ++i;
        if (at(i) == '?')
            ++i;
    } else if (at(i) == '?' || at(i) == '%') {
        ++i;
    }
    return at(i) == '#';
}

// Parses lines one at a time into `rules`, which must outlive it. Names are held back in a batch,
// so the owner has to call flush() after the last line or up to 31 names are lost.
struct LineParser {
    explicit LineParser(ParsedBlocklistRules& rules, bool countOnly = false) : rules(rules), countOnly(countOnly) {}

    ParsedBlocklistRules& rules;
    // Lines are judged and counted, names kept nowhere: for telling which lines give no rule.
    bool countOnly;
    std::string name;
    std::string scratch;

    // Names wait in a small batch whose slots are prefetched, so that the cache misses
    // of inserting into a large set overlap.
    struct Pending {
        // Kept per entry because one batch can mix names for different sets.
        DomainNameSet* set;
        std::uint64_t hash;
        std::size_t length;
        // A copy of the characters, since `name` is overwritten by the next line before the batch
        // is written out.
        std::array<char, BlocklistRuleSyntax::maximumNameLength> characters;
    };
    static constexpr std::size_t batchSize = 32;
    std::array<Pending, batchSize> pending;
    std::size_t pendingCount = 0;

    // Adds the valid name held in `name`.
    void insert(DomainNameSet& set) {
        if (countOnly)
            return;
        // insert() flushes as soon as the batch is full, so there is a free slot here on each
        // call.
        Pending& entry = pending[pendingCount++];
        entry.set = &set;
        entry.hash = DomainNameSet::hash(name);
        entry.length = name.size();
        // The copy has no bounds check of its own: callers reach it only after isValidDomain has
        // limited the name to 253 characters.
        std::memcpy(entry.characters.data(), name.data(), name.size());
        set.prefetch(entry.hash);
        if (pendingCount == batchSize)
            flush();
    }

    void flush() {
        for (std::size_t i = 0; i < pendingCount; ++i) {
            const Pending& entry = pending[i];
            entry.set->insertHashed(std::string_view(entry.characters.data(), entry.length), entry.hash);
        }
        pendingCount = 0;
    }

    // Normalizes into `name` and tells whether it is a valid rule name.
    bool readName(std::string_view text) {
        // `name` is overwritten even when the answer is false, so it may be used only after a true
        // result.
        normalizeInto(text, name);
        return BlocklistRuleSyntax::isValidDomain(name);
    }

    void addName(std::string_view text, DomainNameSet& set) {
        if (readName(text)) {
            insert(set);
        } else {
            ++rules.ignoredLineCount;
        }
    }

    void addAdblockName(std::string_view body, DomainNameSet& set) {
        if (adblockNameInto(body, scratch, name)) {
            insert(set);
        } else {
            ++rules.ignoredLineCount;
        }
    }

    void parseLine(std::string_view line) {
        // Text from the first "#" on is treated as a comment, so "||ads.example^ # note" still
        // gives its rule. A line that starts with "#" leaves an empty head and returns below
        // without being counted as ignored.
        std::size_t hash = line.find('#');
        std::string_view head = line.substr(0, hash);
        std::string_view trimmed = trimWhiteSpace(head);
        if (trimmed.empty())
            return;
        // "site.example##.banner" hides part of a page; reading it as the name before
        // the "#" would block the whole site.
        if (hash != std::string_view::npos && trimmed.end() == head.end() &&
            trimmed.find_first_of(" \t") == std::string_view::npos &&
            startsWithPageRuleMarker(line.substr(hash))) {
            ++rules.ignoredLineCount;
            return;
        }
        if (trimmed.front() == '#' || trimmed.front() == '!' || trimmed.front() == '[') {
            ++rules.ignoredLineCount;
            return;
        }
        if (startsWith(trimmed, "@@||"))
            return addAdblockName(trimmed.substr(4), rules.suffixAllows);
        if (startsWith(trimmed, "||"))
            return addAdblockName(trimmed.substr(2), rules.suffixBlocks);
        if (startsWith(trimmed, "@@="))
            return addName(trimmed.substr(3), rules.exactAllows);
        if (startsWith(trimmed, "="))
            return addName(trimmed.substr(1), rules.exactBlocks);
        // The "*." form is stored as a plain suffix rule, so "*.example.com" also blocks
        // "example.com" itself.
        if (startsWith(trimmed, "*."))
            return addName(trimmed.substr(2), rules.suffixBlocks);
        // Other "@@" forms end up here as well and are ignored, because "@" is not a label
        // character.
        parseTokens(trimmed);
    }

    // A bare name, or a hosts-file line: a sinkhole address and one or more names.
    void parseTokens(std::string_view line) {
        std::size_t position = 0;
        auto separator = [](char c) { return c == ' ' || c == '\t'; };
        // Gives an empty token once the line is used up, which is how the loop below knows where
        // to stop.
        auto nextToken = [&]() -> std::string_view {
            while (position < line.size() && separator(line[position]))
                ++position;
            std::size_t start = position;
            while (position < line.size() && !separator(line[position]))
                ++position;
            return line.substr(start, position - start);
        };
        std::string_view first = nextToken();
        std::string_view second = nextToken();
        if (first.empty()) {
            ++rules.ignoredLineCount;
            return;
        }
        // A single token is a bare name and blocks the name and all names under it.
        if (second.empty()) {
            if (readName(first) && !BlocklistRuleSyntax::isIgnoredLocalHost(name)) {
                insert(rules.suffixBlocks);
            } else {
                ++rules.ignoredLineCount;
            }
            return;
        }
        if (first != "0.0.0.0" && first != "127.0.0.1" && first != "::" && first != "::1") {
            ++rules.ignoredLineCount;
            return;
        }
        bool added = false;
        for (std::string_view token = second; !token.empty(); token = nextToken()) {
            if (readName(token) && !BlocklistRuleSyntax::isIgnoredLocalHost(name)) {
                insert(rules.suffixBlocks);
                added = true;
            }
        }
        if (!added)
            ++rules.ignoredLineCount;
    }
};

// Length of the line terminator at `position` (LF, CR, CRLF, NEL, LS, PS), or 0.
std::size_t lineTerminatorLength(std::string_view text, std::size_t position) {
    // Reads 0 past the end, so a multi-byte terminator cut off by the end of the text is not
    // matched.
    auto at = [&](std::size_t index) {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0;
    };
    unsigned char c = at(position);
    if (c == '\n')
        return 1;
    // CRLF is taken as one terminator, so it does not produce an extra blank line.
    if (c == '\r')
        return at(position + 1) == '\n' ? 2 : 1;
    // C2 85 is NEL in UTF-8; E2 80 A8 and E2 80 A9 below are LS and PS.
    if (c == 0xC2 && at(position + 1) == 0x85)
        return 2;
    if (c == 0xE2 && at(position + 1) == 0x80 && (at(position + 2) == 0xA8 || at(position + 2) == 0xA9))
        return 3;
    return 0;
}

// Calls `line` with each line of `text`, without its terminator.
template <class LineFunction>
void forEachLine(std::string_view text, LineFunction&& line) {
    std::size_t lineStart = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        auto c = static_cast<unsigned char>(text[position]);
        // Only these bytes can begin a line terminator.
        if (c != '\n' && c != '\r' && c != 0xC2 && c != 0xE2) {
            ++position;
            continue;
        }
        // C2 and E2 also begin many ordinary characters, such as the dash E2 80 94. Those give 0
        // and the scan goes on within the same line.
        std::size_t terminator = lineTerminatorLength(text, position);
        if (terminator == 0) {
            ++position;
            continue;
        }
        line(text.substr(lineStart, position - lineStart));
        position += terminator;
        lineStart = position;
    }
    // Passes on a last line that has no terminator; a text that ends with one gets no additional
    // empty line.
    if (lineStart < text.size())
        line(text.substr(lineStart));
}

}  // namespace

namespace BlocklistRuleSyntax {

std::string normalizeDomain(std::string_view text) {
    std::string out;
    normalizeInto(text, out);
    return out;
}

// The version of normalizeDomain that does not allocate, with the same result for ASCII text that
// fits. The returned view points into `buffer`. No value means the caller must use normalizeDomain
// instead, while an empty view means that nothing was left after trimming.
std::optional<std::string_view> normalizeASCIIDomain(std::string_view text, std::span<char> buffer) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isAsciiWhiteSpace(static_cast<unsigned char>(text[start])))
        ++start;
    while (end > start && isAsciiWhiteSpace(static_cast<unsigned char>(text[end - 1])))
        --end;
    // Checked before the copy, because the loop writes to the buffer without testing the index.
    if (end - start > buffer.size())
        return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = start; i < end; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80)
            return std::nullopt;
        buffer[length++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    std::string_view lowered(buffer.data(), length);
    std::size_t first = lowered.find_first_not_of('.');
    if (first == std::string_view::npos)
        return std::string_view();
    // For "..a.b." the first kept character is at 2 and the last at 4, so the length is 4 + 1 - 2
    // = 3 and the result is "a.b".
    return lowered.substr(first, lowered.find_last_not_of('.') + 1 - first);
}

// Expects a name that is already normalized: a capital letter or a dot at either end makes it
// invalid.
bool isValidDomain(std::string_view name) {
    if (name.empty() || name.size() > BlocklistRuleSyntax::maximumNameLength ||
        name.find('.') == std::string_view::npos)
        return false;
    std::size_t labelStart = 0;
    // Runs one step past the last character so that the final label is checked like the ones
    // before it.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            std::size_t length = i - labelStart;
            // The test for an empty label has to come first, as it keeps name[labelStart] and
            // name[i - 1] within the label. It also turns down "a..b".
            if (length == 0 || length > maximumLabelLength || name[labelStart] == '-' || name[i - 1] == '-')
                return false;
            labelStart = i + 1;
            continue;
        }
        if (!labelCharacters[static_cast<unsigned char>(name[i])])
            return false;
    }
    return true;
}

bool isIgnoredLocalHost(std::string_view name) {
    static constexpr std::array<std::string_view, 12> localNames = {
        "localhost",     "localhost.localdomain", "local",        "broadcasthost",
        "ip6-localhost", "ip6-loopback",          "ip6-localnet", "ip6-mcastprefix",
        "ip6-allnodes",  "ip6-allrouters",        "ip6-allhosts", "0.0.0.0",
    };
    for (std::string_view local : localNames) {
        if (name == local)
            return true;
    }
    return false;
}

// Takes the part after the "||": "ads.example.com^$script" gives "ads.example.com", and
// "ads.example.com/banner" gives nothing.
std::optional<std::string> extractAdblockDomain(std::string_view body) {
    std::string scratch;
    std::string name;
    if (!adblockNameInto(body, scratch, name))
        return std::nullopt;
    return name;
}

ParsedBlocklistRules parseRules(std::string_view text) {
    ParsedBlocklistRules rules;
    // Most lines of a large list are names: room for one per line, so the set never
    // moves while it fills. Bounded by the bytes, so a text of blank lines reserves
    // little.
    std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    // A text of 1000 line feeds counts 1001 lines but reserves room for only 1000 / 8 + 1 = 126
    // names.
    std::size_t expectedNames = std::min(lines, text.size() / 8 + 1);
    rules.suffixBlocks.reserve(expectedNames, text.size());
    LineParser parser(rules);
    parser.name.reserve(BlocklistRuleSyntax::maximumNameLength + 1);
    forEachLine(text, [&parser](std::string_view line) { parser.parseLine(line); });
    // Writes out the last, partly filled batch; this has to happen before `rules` is returned.
    parser.flush();
    return rules;
}

UnreadableRuleLines unreadableLines(std::string_view text, std::size_t keptLines) {
    ParsedBlocklistRules counts;
    LineParser parser(counts, true);
    UnreadableRuleLines unreadable;
    forEachLine(text, [&](std::string_view line) {
        // The parser does not report on single lines, so a rise of the counter across one call
        // shows that this line gave no rule.
        const std::int64_t before = counts.ignoredLineCount;
        parser.parseLine(line);
        if (counts.ignoredLineCount == before)
            return;
        // Comments and section headers are read, and meant to give nothing.
        const std::string_view trimmed = trimWhiteSpace(line);
        if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == '!' || trimmed.front() == '[')
            return;
        // Each such line is counted, but only the first `keptLines` of them are kept as text.
        ++unreadable.count;
        if (unreadable.firstLines.size() < keptLines)
            unreadable.firstLines.emplace_back(trimmed);
    });
    return unreadable;
}

// A bare name, "*.name" and "@@||name^" allow the name and those under it; "=name" allows the name
// alone. Entries that give no valid name are dropped without raising ignoredLineCount.
ParsedBlocklistRules parseAllowlist(const std::vector<std::string>& entries) {
    ParsedBlocklistRules rules;
    std::string name;
    for (const std::string& entry : entries) {
        std::string_view trimmed = trimWhiteSpace(entry);
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        if (startsWith(trimmed, "=")) {
            normalizeInto(trimmed.substr(1), name);
            if (isValidDomain(name))
                rules.exactAllows.insert(name);
            continue;
        }
        if (startsWith(trimmed, "@@||")) {
            std::string scratch;
            if (adblockNameInto(trimmed.substr(4), scratch, name))
                rules.suffixAllows.insert(name);
            continue;
        }
        // Takes off the "*." before normalizing, since "*" is not a label character and the name
        // would otherwise be refused.
        normalizeInto(startsWith(trimmed, "*.") ? trimmed.substr(2) : trimmed, name);
        if (isValidDomain(name))
            rules.suffixAllows.insert(name);
    }
    return rules;
}

bool isCustomListEntry(std::string_view line, bool allowlist) {
    // An entry stands for one line. With a line break inside, parseRules would accept the text as
    // soon as one of its lines was good.
    if (line.find_first_of("\r\n") != std::string_view::npos)
        return false;
    // Asks the parsers that later load the lists, so an accepted entry is one that yields a rule.
    // For the blocklist this includes allow rules such as "@@||name^".
    return allowlist ? parseAllowlist({std::string(line)}).totalRuleCount() > 0 : parseRules(line).totalRuleCount() > 0;
}

}  // namespace BlocklistRuleSyntax
