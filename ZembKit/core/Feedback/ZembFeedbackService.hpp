#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ZembKit/core/Feedback/ZembFeedbackError.hpp"
#include "ZembKit/core/Feedback/ZembFeedbackKind.hpp"
#include "ZembKit/core/Feedback/ZembFeedbackReceipt.hpp"
#include "ZembKit/core/Feedback/ZembFeedbackScreenshot.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"

struct ZembBundle;

// Everything one feedback note carries; taken as it is when the note is sent.
struct ZembFeedbackSubmission {
    std::string appName;
    ZembAppVersion version;
    ZembFeedbackKind kind = ZembFeedbackKind::feature;
    std::string email;
    std::string senderName;
    std::string subject;
    std::string message;
    std::vector<ZembFeedbackScreenshot> screenshots;
    ZembLanguage language = ZembLanguage::en;
    std::optional<std::string> baseURL;  // override of the service's address
};

using ZembFeedbackResult = std::variant<ZembFeedbackReceipt, ZembFeedbackError>;

// The POST that carries a note, ready to send.
struct ZembFeedbackRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // in sending order
    std::vector<std::uint8_t> body;
};

// The kit's channel to the vendor's feedback desk: the upload of a note and the address
// of the web form. Stateless; the browser and the clipboard are the Qt layer's
// (ZembKit/ui/Shell/ZembFeedbackServiceDesktop.hpp).
namespace ZembFeedbackService {

inline constexpr std::string_view defaultBaseURL = "https://feedback.zembrakor.example";
// The host named in the network-failure texts, also when the address is overridden.
inline constexpr std::string_view defaultHost = "feedback.zembrakor.example";
inline constexpr std::string_view baseURLDefaultsKey = "ruv.idazezodu.feedbackBaseURL";
inline constexpr std::string_view baseURLEnvironmentVariable = "ZEMBRAKOR_FEEDBACK_BASE_URL";
inline constexpr std::size_t maxScreenshots = 5;
inline constexpr std::size_t maxScreenshotBytes = 5'242'880;  // 5 × 1024 × 1024
inline constexpr long requestTimeoutSeconds = 25;
// The most of a reply that is read: the receipt needs three short keys, and a server
// must not be able to fill the memory. A longer reply is a network failure.
inline constexpr std::size_t maxReplyBytes = 256 * 1024;

// The override, then the environment variable, then the stored setting, then
// defaultBaseURL; the first that is not blank and that names https with a host (or
// http on a loopback address) wins, trimmed of blanks and of "/" at both ends. A
// candidate of slashes only wins as "", which no request or web form can use.
std::string resolvedBaseURL(const std::optional<std::string>& override);

// The web form, e.g. <base>/en/feedback?type=bug&source=desktop_app&os=…&app=…&version=…
// ("/tr/geri-bildirim" in Turkish); nothing when the base and path form no http(s) URL.
std::optional<std::string> webFeedbackURL(std::string_view appName, const ZembAppVersion& version,
                                          ZembFeedbackKind kind, ZembLanguage language,
                                          const std::optional<std::string>& baseURL);

// The multipart/form-data body: fields with a value, then the screenshots, then the
// closing delimiter.
std::vector<std::uint8_t> buildMultipartBody(std::string_view boundary,
                                             const std::vector<std::pair<std::string, std::string>>& fields,
                                             const std::vector<ZembFeedbackScreenshot>& screenshots);

// Lower-cased letters, marks and digits of the name; "" when it has none.
std::string normalizedAppSlug(std::string_view name);

// The system as "Debian GNU/Linux 12 (x86_64)": /etc/os-release's NAME and VERSION_ID
// and the machine that uname reports.
std::string currentOSDescription();
// The same from an os-release text (nothing when there is none) and a machine name.
std::string osDescription(const std::optional<std::string>& osRelease, std::string_view machine);

// The bundle's name, else the process's name, else the fallback; trimmed.
std::string resolvedCurrentAppName(const ZembBundle& bundle, std::string_view fallback);

// Validation and the request of a note, with the given multipart boundary; the first
// validation failure instead. Nothing leaves the process here.
std::variant<ZembFeedbackRequest, ZembFeedbackError> prepareRequest(const ZembFeedbackSubmission& submission,
                                                                    std::string_view boundary);
// "ZembFeedback-" and a fresh upper-case UUID.
std::string makeBoundary();

// The result of the server's reply: a receipt for 2xx (with defaults for what the body
// lacks), serverRejected otherwise.
ZembFeedbackResult resultOfReply(long status, std::string_view body, std::size_t screenshotsSent,
                                 ZembLanguage language);

// Sends a note and waits for the answer (at most requestTimeoutSeconds), on the calling
// thread. Follows no redirect; reads at most maxReplyBytes of the reply. Never throws.
ZembFeedbackResult submitAndWait(const ZembFeedbackSubmission& submission);

// Sends a note on a thread of its own and hands the result to `completion` through
// `deliver` (by default ZembMainThread::post, the main thread). Returns at once.
void submit(ZembFeedbackSubmission submission, std::function<void(ZembFeedbackResult)> completion,
            ZembMainThread::Poster deliver = {});

}  // namespace ZembFeedbackService
