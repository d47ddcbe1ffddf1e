/*
 * Checks a feedback note, turns it into a ready HTTP request, and reads the server's reply back
 * into a receipt or an error. prepareRequest runs its checks first, then builds fields, headers
 * and multipart body with the caller's boundary; none of these functions sends anything, and
 * resultOfReply takes the status and body that come back. webFeedbackURL is the other route, a
 * browser link with the kind, app and system in its query. Both routes get their address from
 * resolvedBaseURL and pass it through parsedSafeURL.
 */
#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/core/Support/ZembGraphemeBoundaries.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembURLQuery.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view endpointPath = "/api/v1/feedback";

struct CurlURLFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlURL = std::unique_ptr<CURLU, CurlURLFree>;

// curl allocates the part and expects it back through curl_free, so the text is copied first. A
// part that is absent or cannot be read comes back as an empty string.
std::string urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr)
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

// An absolute URL that may carry the user's note: https to any host, http only to this
// machine (a test server). Other schemes and host-less forms are refused.
CurlURL parsedSafeURL(const std::string& text) {
    // Without flags curl guesses no scheme, so a bare "example.com" already fails here.
    CurlURL url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return nullptr;
    const std::string scheme = urlPart(url.get(), CURLUPART_SCHEME);
    const std::string host = urlPart(url.get(), CURLUPART_HOST);
    if (host.empty())
        return nullptr;
    if (scheme == "https" || (scheme == "http" && isLoopbackHost(host)))
        return url;
    return nullptr;
}

std::string trimmedOfSlashes(std::string_view text) {
    const std::size_t first = text.find_first_not_of('/');
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of('/');
    return std::string(text.substr(first, last - first + 1));
}

// The candidate as it would be used, or nothing when it is blank or unsafe.
std::optional<std::string> acceptedCandidate(const std::optional<std::string>& candidate) {
    if (!candidate)
        return std::nullopt;
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(*candidate);
    if (trimmed.empty())
        return std::nullopt;
    std::string base = trimmedOfSlashes(trimmed);
    // A value of slashes alone leaves an empty base, which is accepted and ends the search in
    // resolvedBaseURL. An address built on it has no scheme or host, so parsedSafeURL refuses it
    // later.
    if (!base.empty() && !parsedSafeURL(base))
        return std::nullopt;
    return base;
}

std::optional<std::string> environmentValue(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::size_t characterCount(std::string_view text) {
    return ZembGraphemeBoundaries::characterCount(text);
}

std::string withoutLineBreaks(std::string_view text) {
    std::string kept;
    for (char c : text) {
        if (c != '\r' && c != '\n')
            kept.push_back(c);
    }
    return kept;
}

void append(std::vector<std::uint8_t>& body, std::string_view text) {
    body.insert(body.end(), text.begin(), text.end());
}

// One os-release value: quotes removed, backslash escapes resolved.
std::string unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        // Single quotes keep backslashes literally, as in a shell; only double-quoted text goes
        // through the escape loop.
        if (quote == '\'')
            return std::string(value);
        std::string out;
        for (std::size_t index = 0; index < value.size(); ++index) {
            // The character after a backslash is kept as it is. A backslash at the very end has
            // nothing to escape and stays.
            if (value[index] == '\\' && index + 1 < value.size())
                ++index;
            out.push_back(value[index]);
        }
        return out;
    }
    return std::string(value);
}

std::optional<std::string> osReleaseValue(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        // The key must start the line and be followed directly by "=", so neither PRETTY_NAME= nor
        // NAME_X= is taken for NAME. A later match replaces an earlier one, as when a shell reads
        // the file.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
            found = unquoted(ZembUnicode::trimmingWhitespaceAndNewlines(std::string_view(line).substr(key.size() + 1)));
    }
    return found;
}

// An existing but empty file gives empty text, not nothing, so currentOSDescription does not go on
// to its second path.
std::optional<std::string> readWholeFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

}  // namespace

namespace ZembFeedbackService {

std::string resolvedBaseURL(const std::optional<std::string>& override) {
    std::optional<std::string> stored;
    if (const auto value = ZembUserDefaults::standard().string(baseURLDefaultsKey))
        stored = *value;
    // The order is the rule: explicit override, environment, stored setting, then the default. A
    // blank or refused candidate is skipped without an error, and the next one gets its turn.
    for (const auto& candidate : {override, environmentValue(baseURLEnvironmentVariable), stored}) {
        if (auto base = acceptedCandidate(candidate))
            return *base;
    }
    return std::string(defaultBaseURL);
}

std::optional<std::string> webFeedbackURL(std::string_view appName, const ZembAppVersion& version,
                                          ZembFeedbackKind kind, ZembLanguage language,
                                          const std::optional<std::string>& baseURL) {
    const std::string path = language == ZembLanguage::tr
                                 ? std::string("/tr/geri-bildirim")
                                 : "/" + std::string(language.rawValue()) + "/feedback";
    CurlURL url = parsedSafeURL(resolvedBaseURL(baseURL) + path);
    if (!url)
        return std::nullopt;
    std::vector<ZembURLQuery::Item> query = {
        {"type", std::string(ZembFeedbackKinds::rawValue(kind))},
        {"source", "desktop_app"},
        {"os", currentOSDescription()},
    };
    if (std::string slug = normalizedAppSlug(appName); !slug.empty())
        query.emplace_back("app", std::move(slug));
    if (!version.shortVersion.empty())
        query.emplace_back("version", version.shortVersion);
    // The query replaces any the base carried; it is encoded by the kit, not re-encoded by curl.
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    // A null value clears the part. The fragment has to go as well, because a query appended after
    // a "#" would belong to the fragment.
    curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
    std::string text = urlPart(url.get(), CURLUPART_URL);
    if (text.empty())
        return std::nullopt;
    return text + "?" + ZembURLQuery::encode(query);
}

// Each part is a boundary line starting with "--", its headers, a blank line and the content; the
// last boundary also ends in "--", which marks the end of the body. The boundary must be the one
// named in the Content-Type header and must not occur in the content. Fields with an empty value
// get no part.
std::vector<std::uint8_t> buildMultipartBody(std::string_view boundary, const Fields& fields,
                                             const std::vector<ZembFeedbackScreenshot>& screenshots) {
    std::vector<std::uint8_t> body;
    for (const auto& [name, value] : fields) {
        if (value.empty())
            continue;
        append(body, "--");
        append(body, boundary);
        append(body, "\r\nContent-Disposition: form-data; name=\"");
        append(body, name);
        append(body, "\"\r\n\r\n");
        append(body, value);
        append(body, "\r\n");
    }
    for (const ZembFeedbackScreenshot& screenshot : screenshots) {
        std::string filename;
        for (char c : screenshot.filename) {
            // A quote or line break would end the quoted file name early, and the rest would be
            // read as header text.
            if (c != '"' && c != '\r' && c != '\n')
                filename.push_back(c);
        }
        append(body, "--");
        append(body, boundary);
        append(body, "\r\nContent-Disposition: form-data; name=\"screenshots[]\"; filename=\"");
        append(body, filename);
        append(body, "\"\r\nContent-Type: ");
        append(body, screenshot.mimeType);
        append(body, "\r\n\r\n");
        body.insert(body.end(), screenshot.data.begin(), screenshot.data.end());
        append(body, "\r\n");
    }
    append(body, "--");
    append(body, boundary);
    append(body, "--\r\n");
    return body;
}

std::string normalizedAppSlug(std::string_view name) {
    return ZembUnicode::keepingAlphanumerics(ZembUnicode::lowercased(name));
}

std::string currentOSDescription() {
    std::optional<std::string> osRelease = readWholeFile("/etc/os-release");
    if (!osRelease)
        osRelease = readWholeFile("/usr/lib/os-release");
    utsname system{};
    const bool named = uname(&system) == 0;
    return osDescription(osRelease, named ? system.machine : "");
}

// Each piece is optional. NAME "Example", VERSION_ID "12" and machine "x86_64" give "Example 12
// (x86_64)"; without a release file the same machine gives "Linux (x86_64)".
std::string osDescription(const std::optional<std::string>& osRelease, std::string_view machine) {
    std::string description = "Linux";
    if (osRelease) {
        if (auto name = osReleaseValue(*osRelease, "NAME"); name && !name->empty())
            description = *name;
        if (auto version = osReleaseValue(*osRelease, "VERSION_ID"); version && !version->empty())
            description += " " + *version;
    }
    if (!machine.empty())
        description += " (" + std::string(machine) + ")";
    return description;
}

std::string resolvedCurrentAppName(const ZembBundle& bundle, std::string_view fallback) {
    for (std::string_view candidate : {std::string_view(bundle.name), std::string_view(program_invocation_short_name)}) {
        std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(candidate);
        if (!trimmed.empty())
            return trimmed;
    }
    return std::string(fallback);
}

std::string makeBoundary() {
    // A new UUID for each call makes it practically impossible for the boundary to appear in the
    // note or the image bytes.
    return "ZembFeedback-" + zembMakeUUID();
}

// The first failed check is returned, so the caller learns of one problem at a time, and no part
// of the request is built until the checks have passed.
std::variant<ZembFeedbackRequest, ZembFeedbackError> prepareRequest(const ZembFeedbackSubmission& note,
                                                                    std::string_view boundary) {
    const std::string email = ZembUnicode::trimmingWhitespaceAndNewlines(note.email);
    if (email.find('@') == std::string::npos || email.find('.') == std::string::npos || characterCount(email) < 5)
        return ZembFeedbackError::invalidEmail();
    const std::string message = ZembUnicode::trimmingWhitespaceAndNewlines(note.message);
    // The count is taken after trimming, so spaces or line breaks around a short message do not
    // help it reach ten.
    if (characterCount(message) < 10)
        return ZembFeedbackError::messageTooShort();
    if (note.screenshots.size() > maxScreenshots)
        return ZembFeedbackError::tooManyScreenshots(static_cast<std::int64_t>(maxScreenshots));
    for (const ZembFeedbackScreenshot& screenshot : note.screenshots) {
        if (screenshot.data.size() > maxScreenshotBytes)
            return ZembFeedbackError::screenshotTooLarge(static_cast<std::int64_t>(maxScreenshotBytes / (1024 * 1024)));
    }
    const std::string endpoint = resolvedBaseURL(note.baseURL) + std::string(endpointPath);
    // The whole endpoint is checked here because neither an empty base nor the default address has
    // gone through parsedSafeURL yet.
    if (!parsedSafeURL(endpoint))
        return ZembFeedbackError::invalidEndpoint();

    std::string subject = ZembUnicode::trimmingWhitespaceAndNewlines(note.subject);
    // A subject under three characters is replaced, not rejected: for the app "Demo" and a bug in
    // English it becomes "Demo — Bug Report".
    if (characterCount(subject) < 3)
        subject = note.appName + " — " + ZembFeedbackKinds::title(note.kind, note.language);
    const Fields fields = {
        {"type", std::string(ZembFeedbackKinds::rawValue(note.kind))},
        {"program_slug", note.kind == ZembFeedbackKind::newApp ? std::string("new_app") : normalizedAppSlug(note.appName)},
        {"program_name", note.appName},
        {"email", email},
        {"sender_name", ZembUnicode::trimmingWhitespaceAndNewlines(note.senderName)},
        {"subject", subject},
        {"message", message},
        {"app_version", note.version.shortVersion},
        {"os_info", currentOSDescription()},
        {"locale", std::string(note.language.rawValue())},
        {"source", "desktop_app"},
    };
    ZembFeedbackRequest request;
    request.url = endpoint;
    // Header values end at a line break; the application name must not add headers.
    request.headers = {
        {"Content-Type", "multipart/form-data; boundary=" + withoutLineBreaks(boundary)},
        {"Accept", "application/json"},
        {"User-Agent", "Zembrakor/" + withoutLineBreaks(note.appName) + " ZembKit"},
    };
    request.body = buildMultipartBody(boundary, fields, note.screenshots);
    return request;
}

ZembFeedbackResult resultOfReply(long status, std::string_view body, std::size_t screenshotsSent,
                                 ZembLanguage language) {
    // With exceptions turned off, a body that is not JSON, such as an HTML error page, gives a
    // discarded value; textAt then finds nothing and the fallbacks below apply.
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    const bool isObject = !reply.is_discarded() && reply.is_object();
    auto textAt = [&](const char* key) -> std::optional<std::string> {
        if (isObject) {
            auto found = reply.find(key);
            if (found != reply.end() && found->is_string())
                return found->get<std::string>();
        }
        return std::nullopt;
    };
    // The status alone decides success. Missing or mistyped reply fields fall back to a fixed
    // reference code, the number of screenshots sent and a thank-you in the given language.
    if (status >= 200 && status <= 299) {
        ZembFeedbackReceipt receipt;
        receipt.referenceCode = textAt("reference_code").value_or("ZEMB-FB-OK");
        receipt.attachmentsCount = static_cast<std::int64_t>(screenshotsSent);
        if (isObject) {
            auto count = reply.find("attachments_count");
            if (count != reply.end() && count->is_number_integer()) {
                // An unsigned count above INT64_MAX is capped, since converting it to int64_t
                // would wrap it to a negative number.
                receipt.attachmentsCount = count->is_number_unsigned() && count->get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                                               ? INT64_MAX
                                               : count->get<std::int64_t>();
            } else if (count != reply.end() && count->is_number_float()) {
                const double value = count->get<double>();
                // Takes 3.0 as 3 but ignores 2.5, leaving the number sent. The bound lies just
                // below 2^63, about 9.223e18, so the cast stays in range.
                if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.2e18)
                    receipt.attachmentsCount = static_cast<std::int64_t>(value);
            }
        }
        receipt.message = textAt("message").value_or(zembText("Thank you! Your feedback has been received.",
                                                              "Teşekkürler! Geri bildiriminiz bize ulaştı.",
                                                              std::nullopt, language));
        return receipt;
    }
    // An empty message is passed over, so the user does not get a blank error; status 503 without
    // a message gives "HTTP 503".
    if (auto message = textAt("message"); message && !message->empty())
        return ZembFeedbackError::serverRejected(*message);
    return ZembFeedbackError::serverRejected("HTTP " + ZembNumberFormat::integer(status));
}

}  // namespace ZembFeedbackService
