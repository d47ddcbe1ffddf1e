/*
 * Builds a query string from name/value pairs, encoding each half byte by byte before joining
 * them. The separators "&" and "=" are added only after encoding, so they cannot be confused with
 * those characters inside a name or value.
 */
#include "ZembKit/core/Support/ZembURLQuery.hpp"

namespace {

// Unreserved characters and the query's own sub-delimiters, less those that split items.
bool keptAsIs(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '\'': case '(': case ')': case '*': case ',': case ';':
    case ':': case '@': case '/': case '?':
        return true;
    default:
        return false;
    }
}

}  // namespace

namespace ZembURLQuery {

std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char byte : text) {
        // Without the unsigned cast, a byte such as 0xC3 could be negative and the shift below
        // would index outside the digit table. "é" (C3 A9) becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(byte);
        if (keptAsIs(c)) {
            out.push_back(byte);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string encode(const std::vector<Item>& items) {
    std::string query;
    for (const auto& [name, value] : items) {
        // Even an item with empty name and value leaves "=", so a non-empty query reliably means
        // an item came before.
        if (!query.empty())
            query.push_back('&');
        query += percentEncoded(name);
        query.push_back('=');
        query += percentEncoded(value);
    }
    return query;
}

}  // namespace ZembURLQuery
