// The upload of a note over libcurl, apart from the rest of the service so that the
// transport stays in one place.
#include <curl/curl.h>

#include <memory>
#include <string>
#include <thread>

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Platform/ZembTLSTrust.hpp"

namespace {

struct CurlEasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The reply, read up to the bound; past it the transfer ends (a short count makes curl
// fail the transfer and drop the connection).
struct BoundedReply {
    std::string body;
    bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* sink) {
    auto* reply = static_cast<BoundedReply*>(sink);
    const std::size_t length = size * count;
    if (length > ZembFeedbackService::maxReplyBytes - reply->body.size()) {
        reply->tooLarge = true;
        return 0;
    }
    reply->body.append(data, length);
    return length;
}

ZembFeedbackError replyTooLarge() {
    return ZembFeedbackError::networkFailure("reply larger than " + std::to_string(ZembFeedbackService::maxReplyBytes) +
                                             " bytes");
}

}  // namespace

namespace ZembFeedbackService {

ZembFeedbackResult submitAndWait(const ZembFeedbackSubmission& submission) {
    auto prepared = prepareRequest(submission, makeBoundary());
    if (auto* error = std::get_if<ZembFeedbackError>(&prepared))
        return *error;
    const ZembFeedbackRequest& request = std::get<ZembFeedbackRequest>(prepared);

    std::unique_ptr<CURL, CurlEasyFree> handle(curl_easy_init());
    if (!handle)
        return ZembFeedbackError::networkFailure(curl_easy_strerror(CURLE_FAILED_INIT));
    std::unique_ptr<curl_slist, CurlListFree> headers;
    for (const auto& [name, value] : request.headers)
        headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
    // curl would otherwise wait for "100 Continue" before sending a large body.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    BoundedReply reply;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body.data()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, requestTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    // A reply that announces more than the bound ends before its body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxReplyBytes));
    // A redirect would send the note to an address nobody chose; it ends as "HTTP 3xx".
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    ZembTLSTrust::applyTo(curl);

    const CURLcode code = curl_easy_perform(curl);
    if (reply.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return replyTooLarge();
    if (code != CURLE_OK)
        return ZembFeedbackError::networkFailure(errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 100)
        return ZembFeedbackError::networkFailure("Invalid HTTP response");
    return resultOfReply(status, reply.body, submission.screenshots.size(), submission.language);
}

void submit(ZembFeedbackSubmission submission, std::function<void(ZembFeedbackResult)> completion,
            ZembMainThread::Poster deliver) {
    if (!deliver)
        deliver = &ZembMainThread::post;
    std::thread([submission = std::move(submission), completion = std::move(completion),
                 deliver = std::move(deliver)]() mutable {
        auto result = std::make_shared<ZembFeedbackResult>(submitAndWait(submission));
        deliver([completion = std::move(completion), result] { completion(std::move(*result)); });
    }).detach();
}

}  // namespace ZembFeedbackService
