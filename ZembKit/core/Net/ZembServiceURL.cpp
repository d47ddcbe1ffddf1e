/*
 * Checks and reduces server addresses with libcurl's URL parser. The functions that look inside an
 * address go through parsed(), and text it refuses gives false, no value or an empty string.
 * isSafeBase() holds the rule for where requests may go, https or plain http to a loopback host,
 * and acceptedBase() applies it to typed input after trimming.
 */
#include "ZembKit/core/Net/ZembServiceURL.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

struct CurlURLFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlURL = std::unique_ptr<CURLU, CurlURLFree>;

CurlURL parsed(std::string_view text) {
    // The parser takes a zero-terminated string and would judge only the part before an embedded
    // zero byte.
    if (text.find('\0') != std::string_view::npos)
        return nullptr;
    CurlURL url(curl_url());
    // With no flags set, an address without a scheme is refused instead of guessed.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK)
        return nullptr;
    return url;
}

std::string part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr)
        return {};
    std::string value(text);
    curl_free(text);
    return value;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]")
        return true;
    in_addr address{};
    return host.starts_with("127.") && inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// part() gives the same empty text for a missing component and an empty one, so presence is read
// from the result code here.
bool hasPart(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    const bool present = curl_url_get(url, which, &text, 0) == CURLUE_OK && text != nullptr;
    curl_free(text);
    return present;
}

// A query item's name that may carry a key, a token, a password or a signature, compared
// decoded, in lower case and without "-", "_" and ".".
bool isSecretName(std::string_view encoded) {
    int length = 0;
    char* decoded = curl_easy_unescape(nullptr, encoded.data(), static_cast<int>(encoded.size()), &length);
    if (decoded == nullptr)
        return true;
    std::string name;
    for (int index = 0; index < length; ++index) {
        const char c = decoded[index];
        if (c == '-' || c == '_' || c == '.')
            continue;
        // "Access%5FToken" decodes to "Access_Token" and is compared as "accesstoken", which
        // contains "token".
        name.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    }
    curl_free(decoded);
    static constexpr std::string_view secretWords[] = {"key",  "token",     "secret",     "pass",   "pwd",
                                                       "auth", "signature", "credential", "session"};
    for (std::string_view word : secretWords) {
        if (name.find(word) != std::string::npos)
            return true;
    }
    // Matched only at the end, because "sig" also occurs inside ordinary words such as "design".
    return name.ends_with("sig");
}

}  // namespace

namespace ZembServiceURL {

bool parses(std::string_view text) {
    return parsed(text) != nullptr;
}

bool isSafeBase(std::string_view text) {
    CurlURL url = parsed(text);
    if (!url)
        return false;
    const std::string scheme = part(url.get(), CURLUPART_SCHEME);
    const std::string host = part(url.get(), CURLUPART_HOST);
    if (host.empty())
        return false;
    return scheme == "https" || (scheme == "http" && isLoopbackHost(host));
}

std::optional<std::string> origin(std::string_view text) {
    CurlURL url = parsed(text);
    if (!url)
        return std::nullopt;
    const std::string host = part(url.get(), CURLUPART_HOST);
    char* port = nullptr;
    if (host.empty() || curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK ||
        port == nullptr)
        return std::nullopt;
    std::string result = part(url.get(), CURLUPART_SCHEME) + "://" + host + ":" + port;
    curl_free(port);
    for (char& c : result)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return result;
}

std::string withoutCredentials(std::string_view text) {
    CurlURL url = parsed(text);
    if (!url)
        return {};
    bool changed = false;
    for (CURLUPart which : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_FRAGMENT}) {
        if (hasPart(url.get(), which)) {
            curl_url_set(url.get(), which, nullptr, 0);
            changed = true;
        }
    }
    const std::string query = part(url.get(), CURLUPART_QUERY);
    std::string kept;
    // The name and "=" stay and only the value goes: "id=7&token=abc" becomes "id=7&token=". The
    // "<=" gives a trailing "&" its empty last item, so the separator is kept.
    for (std::size_t start = 0; start <= query.size() && !query.empty();) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        if (equals != std::string::npos && equals + 1 < item.size() && isSecretName(item.substr(0, equals))) {
            item.resize(equals + 1);
            changed = true;
        }
        kept += (start == 0 ? "" : "&") + item;
        start = end + 1;
    }
    // Returns the caller's own text, not the parser's rewritten form, when nothing was removed.
    if (!changed)
        return std::string(text);
    curl_url_set(url.get(), CURLUPART_QUERY, query.empty() ? nullptr : kept.c_str(), 0);
    return part(url.get(), CURLUPART_URL);
}

bool hasLoopbackHost(std::string_view text) {
    CurlURL url = parsed(text);
    return url && isLoopbackHost(part(url.get(), CURLUPART_HOST));
}

std::string trimmedOfSlashes(std::string_view text) {
    const std::size_t first = text.find_first_not_of('/');
    if (first == std::string_view::npos)
        return {};
    // Slashes inside the text stay: "/a/b//" becomes "a/b".
    const std::size_t last = text.find_last_not_of('/');
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> acceptedBase(std::string_view candidate) {
    std::string base = trimmedOfSlashes(ZembUnicode::trimmingWhitespaceAndNewlines(candidate));
    if (base.empty() || !isSafeBase(base))
        return std::nullopt;
    return base;
}

}  // namespace ZembServiceURL
