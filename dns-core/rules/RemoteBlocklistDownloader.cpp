/*
 * Downloads a list over HTTPS into memory, under a size cap. The address is checked first, then
 * one blocking libcurl transfer runs and hands each chunk to receiveBody(), which shares a
 * Transfer with fetchBody(). The callback doesn't throw its refusals through libcurl's C code: it
 * stores the error, aborts the transfer, and fetchBody() throws it afterwards.
 */
#include "dns-core/rules/RemoteBlocklistDownloader.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "ZembKit/core/Platform/ZembTLSTrust.hpp"
#include "dns-core/rules/BlocklistRuleSyntax.hpp"
#include "dns-core/rules/RemoteImportError.hpp"
#include "dns-core/upstream/URLLoadingError.hpp"

namespace {

constexpr long timeoutSeconds = 20;
constexpr long maximumRedirects = 16;

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlURLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Copies the part and releases libcurl's own string with curl_free(); a part the address lacks
// gives nothing.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr)
        return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

// The address to request: parsed, https, with a host. Anything else is refused before
// a request is made, with the text as the caller passed it.
std::string checkedURL(std::string_view urlText) {
    std::string trimmed(BlocklistRuleSyntax::trimWhiteSpace(urlText));
    // libcurl's parser is lenient: it reads "https:///x" and "https:/x" as the host "x".
    // An address has "//" and an authority right after the scheme.
    std::size_t separator = trimmed.find("://");
    if (separator == std::string::npos || separator + 3 >= trimmed.size() ||
        std::string_view("/?#").find(trimmed[separator + 3]) != std::string_view::npos)
        throw RemoteImportError::invalidURL(std::string(urlText));
    std::unique_ptr<CURLU, CurlURLDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), 0) != CURLUE_OK)
        throw RemoteImportError::invalidURL(std::string(urlText));
    auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    auto host = urlPart(url.get(), CURLUPART_HOST);
    // The request uses the address as libcurl puts it back together from the parts checked here,
    // not the caller's text.
    auto full = urlPart(url.get(), CURLUPART_URL);
    if (!scheme || BlocklistRuleSyntax::normalizeDomain(*scheme) != "https" || !host || host->empty() ||
        !full)
        throw RemoteImportError::invalidURL(std::string(urlText));
    return *full;
}

// Lives on fetchBody()'s stack while libcurl holds a pointer to it, which works because
// curl_easy_perform() returns only when the transfer is over.
struct Transfer {
    CURL* handle = nullptr;
    bool started = false;
    std::string body;
    std::optional<RemoteImportError> failure;
};

long responseStatus(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// The declared length of an unencoded body; with a Content-Encoding the header counts
// the encoded bytes, not the bytes received here.
std::optional<curl_off_t> declaredLength(CURL* handle) {
    // A negative length is libcurl's sign for "not known", and also what remains if the query
    // fails.
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_header* encoding = nullptr;
    // Request -1 means the last one, so after redirects the final response's header is looked at.
    // Finding the header at all means the length can't be used.
    if (length < 0 ||
        curl_easy_header(handle, "Content-Encoding", 0, CURLH_HEADER, -1, &encoding) == CURLHE_OK)
        return std::nullopt;
    return length;
}

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    std::size_t length = size * count;
    // The status and the declared length are judged once, at the first chunk, so an error page is
    // refused before any of it is stored.
    if (!transfer->started) {
        transfer->started = true;
        long status = responseStatus(transfer->handle);
        if (status < 200 || status > 299) {
            transfer->failure = RemoteImportError::httpStatus(static_cast<int>(status));
            return CURL_WRITEFUNC_ERROR;
        }
        if (auto declared = declaredLength(transfer->handle)) {
            // declaredLength() never gives a negative number, so the cast keeps the value.
            // Refusing here also bounds the reserve() below.
            if (static_cast<std::uint64_t>(*declared) > RemoteBlocklistDownloader::maximumBodySize) {
                transfer->failure = RemoteImportError::payloadTooLarge(*declared);
                return CURL_WRITEFUNC_ERROR;
            }
            transfer->body.reserve(static_cast<std::size_t>(*declared));
        }
    }
    // Checked for each chunk, since the length may be undeclared or count encoded bytes. The test
    // precedes the append, so the body never passes the cap; a body of exactly the cap is
    // accepted.
    if (transfer->body.size() + length > RemoteBlocklistDownloader::maximumBodySize) {
        transfer->failure =
            RemoteImportError::payloadTooLarge(static_cast<std::int64_t>(transfer->body.size() + length));
        return CURL_WRITEFUNC_ERROR;
    }
    transfer->body.append(data, length);
    // Any count other than the one received would make libcurl abort the transfer.
    return length;
}

}  // namespace

namespace RemoteBlocklistDownloader {

std::string fetchBody(std::string_view urlText) {
    std::string url = checkedURL(urlText);
    std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
    if (!handle)
        throw URLLoadingError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    CURL* curl = handle.get();
    Transfer transfer{.handle = curl};
    // Starts out empty, so that text in it after the transfer can only come from libcurl.
    char errorText[CURL_ERROR_SIZE] = {};
    std::string agent(userAgent);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects need their own limit: the https check in checkedURL() sees only the first address.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maximumRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    ZembTLSTrust::applyTo(curl);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    // Decoded bytes are what the size cap counts.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    // An idle limit like the platform loader's: give up after 20 seconds without data.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
    // Less than 1 byte per second over the whole period aborts the transfer. There is no limit on
    // total time, so a slow but steady download may finish.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    // Keeps libcurl from using signals for timeouts, which would affect the whole process when
    // other threads run.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    CURLcode result = curl_easy_perform(curl);
    // Comes before the result check: after an abort by receiveBody() libcurl reports just a write
    // error, which would hide the actual reason.
    if (transfer.failure)
        throw *transfer.failure;
    if (result != CURLE_OK)
        throw URLLoadingError(result, errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
    // A response without a body never reaches receiveBody(), so an empty 404 still ends with
    // CURLE_OK and is caught here.
    long status = responseStatus(curl);
    if (status < 200 || status > 299)
        throw RemoteImportError::httpStatus(static_cast<int>(status));
    // A member is not moved implicitly on return; without std::move the whole body would be
    // copied.
    return std::move(transfer.body);
}

}  // namespace RemoteBlocklistDownloader
