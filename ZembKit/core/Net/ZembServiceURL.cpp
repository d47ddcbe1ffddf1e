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
    if (text.find('\0') != std::string_view::npos)
        return nullptr;
    CurlURL url(curl_url());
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

bool hasLoopbackHost(std::string_view text) {
    CurlURL url = parsed(text);
    return url && isLoopbackHost(part(url.get(), CURLUPART_HOST));
}

std::string trimmedOfSlashes(std::string_view text) {
    const std::size_t first = text.find_first_not_of('/');
    if (first == std::string_view::npos)
        return {};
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
