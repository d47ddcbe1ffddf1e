// Downloading a list is kept apart from matching, so that a program that only evaluates
// rules does not link the HTTP client.
#include "dns-core/rules/BlocklistEngine.hpp"

#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "dns-core/rules/RemoteBlocklistDownloader.hpp"

ParsedBlocklistRules BlocklistEngine::fetchRemoteBlocklist(std::string_view urlString) {
    std::string body = RemoteBlocklistDownloader::fetchBody(urlString);
    if (!ZembUTF8::isValid(body))
        body = ZembUTF8::lossyDecode(body);
    return parseRules(body);
}
