#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ZembKit/core/Credits/ZembAppBudgetStatus.hpp"
#include "ZembKit/core/Credits/ZembCreditAccountProfile.hpp"
#include "ZembKit/core/Credits/ZembCreditsResult.hpp"
#include "ZembKit/core/Credits/ZembDeviceSignIn.hpp"
#include "ZembKit/core/Credits/ZembGatewayAIModels.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"

// Why an account file was left as it was: the file and the reason, so that the user can
// mend it.
struct ZembAccountFileProblem {
    enum class Reason {
        notPlainFile,      // a link, a folder, a pipe, another user's file
        tooLarge,          // over maxAccountFileBytes, or a change would take it there
        notObjectOfTexts,  // not JSON, or not an object whose members are all texts
        locked,            // another program kept account.json.lock past the wait
        system,            // the system refused (systemError): a full disk, no permission
    };
    // The account file, where a token is or was to be: never its lock file.
    std::filesystem::path file;
    Reason reason = Reason::system;
    int systemError = 0;
    // When the account file's lock file could not be used: that file, which `reason` is about.
    std::optional<std::filesystem::path> lockFile;

    // The reason in the interface language; the system's own words for `system`; "its lock
    // file <lock file> cannot be used: <reason>" when the lock file is at fault.
    std::string reasonText() const;
    // "The sign-in could not be saved in <file>: <reason>."
    std::string signInNotSavedText() const;
    // "Not signed out: the token is still on this computer, in <file>: <reason>."
    std::string notSignedOutText() const;
    // "The token was not saved in <file>: <reason>."
    std::string tokenNotSavedText() const;
    // "A token may remain in <file>, a file this program cannot change: <reason>."
    std::string tokenMayRemainText() const;
};

// What a change of the account files did: true when it holds, else the file left as it was.
struct ZembAccountFileOutcome {
    std::optional<ZembAccountFileProblem> problem;
    // After a removal that holds: each file that is there but that the reader refuses (over
    // the size limit, another user's, not an object of texts), the primary file first, which
    // this program neither reads nor changes, and which may still hold a token for another
    // program.
    std::vector<ZembAccountFileProblem> mayRemain;
    explicit operator bool() const { return !problem.has_value(); }
};

// The client of the vendor's metered AI gateway: where it lives, the account token in
// account.json (shared with the vendor's other applications, mirrored to a legacy
// folder), and the authenticated calls.
//
// File operations run one at a time under one mutex; network calls never hold it, so a
// long request never holds up savedToken(). Every call has a blocking form (…AndWait,
// for worker threads: it throws) and an asynchronous one that runs on a worker and
// hands its completion a ZembCreditsResult on that worker.
class ZembCreditsAccountManager {
public:
    static constexpr std::string_view defaultGatewayURL = "https://api.zembrakor.example";
    static constexpr std::string_view defaultPortalURL = zembCreditsDefaultPortalURL;
    static constexpr std::string_view gatewayURLDefaultsKey = "ruv.idazezodu.creditsGatewayURL";
    static constexpr std::size_t maxAccountFileBytes = 1024 * 1024;
    // Every gateway call but sign-out ends after this long, however its bytes keep coming
    // (the idle limits alone never end a trickle).
    static constexpr std::chrono::seconds wholeCallLimit{30};

    // With no account folder: ZEMBRAKOR_ACCOUNT_DIR, else ZEMBRAKSEO_ACCOUNT_DIR (without a
    // legacy file), else the Application Support defaults. Creates nothing on disk.
    explicit ZembCreditsAccountManager(std::optional<std::filesystem::path> accountDirectory = std::nullopt,
                                       std::optional<std::filesystem::path> legacySeoDirectory = std::nullopt,
                                       std::optional<std::string> gatewayURLOverride = std::nullopt,
                                       ZembHTTPClient* session = nullptr);
    ZembCreditsAccountManager(const ZembCreditsAccountManager&) = delete;
    ZembCreditsAccountManager& operator=(const ZembCreditsAccountManager&) = delete;

    // The process-wide manager, made on first use; lives for the whole process.
    static ZembCreditsAccountManager& shared();

    // The override, ZEMBRAKOR_API_URL, then the stored setting: the first that is https
    // with a host (or http to loopback), trimmed of blanks and "/"; else the default.
    static std::string resolvedGatewayURL(const std::optional<std::string>& override);
    // "<name>/<version> Linux", without line breaks or NUL.
    static std::string currentAppHeader();
    // A portal base as the pages take it: trimmed, and the default unless it is safe.
    static std::string resolvedPortalURL(std::string_view portalBase);
    static std::optional<std::string> topUpURL(std::string_view portalBase, ZembLanguage language);
    static std::optional<std::string> budgetsURL(std::string_view portalBase, ZembLanguage language);

    const std::filesystem::path& primaryAccountFile() const { return primaryAccountFile_; }
    const std::optional<std::filesystem::path>& legacySeoAccountFile() const { return legacySeoAccountFile_; }
    const std::optional<std::string>& gatewayURLOverride() const { return gatewayURLOverride_; }
    // "account-token " and the current gateway base.
    std::string tokenKey() const;

    std::optional<std::string> savedToken();
    // Whether the trimmed token landed in the primary file. The legacy copy follows only a
    // token the primary file took (best effort), so a token reported not saved is in
    // neither file. A blank token, or one holding a line break or NUL, saves nothing; so does a
    // file that is there but could not be read, or that the token would take past
    // maxAccountFileBytes: it stays as it was. A file of blanks alone holds no account and
    // is replaced. Each file is rewritten under a flock on "account.json.lock" beside it,
    // which the vendor's other programs honour; temporary files a killed writer left
    // beside it go while that lock is held.
    ZembAccountFileOutcome saveToken(std::string_view token);
    // True once neither file holds the token for a reader (a file no reader takes counts as
    // holding none, and is named in `mayRemain`); otherwise the file that still does. The
    // legacy copy goes first: when it cannot be changed, account.json stays as it was.
    ZembAccountFileOutcome clearLocalToken();

    ZembCreditAccountProfile fetchProfileAndWait(const std::optional<std::string>& tokenOverride = std::nullopt,
                                                 const std::shared_ptr<ZembCancellation>& cancellation = nullptr);
    std::optional<ZembAppBudgetStatus> saveAppBudgetAndWait(
        std::string_view app, std::optional<double> dailyLimitCredits, std::optional<double> monthlyLimitCredits,
        std::optional<double> lowBalanceThresholdCredits, const std::optional<std::string>& tokenOverride = std::nullopt,
        const std::shared_ptr<ZembCancellation>& cancellation = nullptr);
    void deleteAppBudgetAndWait(std::string_view app, const std::optional<std::string>& tokenOverride = std::nullopt,
                                const std::shared_ptr<ZembCancellation>& cancellation = nullptr);
    ZembGatewayAIModelsResponse fetchAvailableAIProvidersAndWait(
        const std::optional<std::string>& tokenOverride = std::nullopt,
        const std::shared_ptr<ZembCancellation>& cancellation = nullptr);
    // Tells the gateway (its answer ignored), then always forgets the token locally: the
    // outcome is that of clearLocalToken().
    ZembAccountFileOutcome signOutAndWait();

    void fetchProfile(std::optional<std::string> tokenOverride, ZembCreditsCompletion<ZembCreditAccountProfile> completion,
                      std::shared_ptr<ZembCancellation> cancellation = nullptr);
    void saveAppBudget(std::string app, std::optional<double> dailyLimitCredits,
                       std::optional<double> monthlyLimitCredits, std::optional<double> lowBalanceThresholdCredits,
                       std::optional<std::string> tokenOverride,
                       ZembCreditsCompletion<std::optional<ZembAppBudgetStatus>> completion,
                       std::shared_ptr<ZembCancellation> cancellation = nullptr);
    void deleteAppBudget(std::string app, std::optional<std::string> tokenOverride,
                         ZembCreditsCompletion<std::monostate> completion,
                         std::shared_ptr<ZembCancellation> cancellation = nullptr);
    void fetchAvailableAIProviders(std::optional<std::string> tokenOverride,
                                   ZembCreditsCompletion<ZembGatewayAIModelsResponse> completion,
                                   std::shared_ptr<ZembCancellation> cancellation = nullptr);
    void signOut(std::function<void(ZembAccountFileOutcome)> completion);

    // ---- Sign-in -------------------------------------------------------------------
    // None of these requests carries the token or the application header.

    using ConnectURLCallback = std::function<void(const std::string& connectURL)>;
    // Runs on the main thread and calls `done` once the shared credits store has refreshed.
    using RefreshHook = std::function<void(std::function<void()> done)>;
    // Installed by the credits store; without one, syncSharedStore does nothing.
    static void installRefreshHook(RefreshHook hook);

    // The browser sign-in (PKCE S256 with a loopback callback): the connect URL goes to
    // the callback, then to the browser (from the main thread) when asked; the token is
    // saved before it is returned. Cancelling ends the wait at once.
    std::string startOneClickSignInAndWait(std::string_view portalBase, double timeoutSeconds, bool openBrowser,
                                           bool syncSharedStore, ConnectURLCallback onConnectURLReady = nullptr,
                                           const std::shared_ptr<ZembCancellation>& cancellation = nullptr);
    ZembDeviceSignInStart startDeviceSignInAndWait(std::string_view clientName,
                                                   const std::shared_ptr<ZembCancellation>& cancellation = nullptr);
    // One poll; an approval is saved before it returns.
    ZembDevicePollResult pollDeviceSignInAndWait(std::string_view deviceCode,
                                                 const std::shared_ptr<ZembCancellation>& cancellation = nullptr);
    // Redeems a code for a token and saves it.
    std::string redeemConnectCodeAndWait(std::string_view code, std::string_view codeVerifier,
                                         const std::shared_ptr<ZembCancellation>& cancellation = nullptr);

    void startOneClickSignIn(std::string portalBase, double timeoutSeconds, bool openBrowser, bool syncSharedStore,
                             ConnectURLCallback onConnectURLReady, ZembCreditsCompletion<std::string> completion,
                             std::shared_ptr<ZembCancellation> cancellation = nullptr);
    void startDeviceSignIn(std::string clientName, ZembCreditsCompletion<ZembDeviceSignInStart> completion,
                           std::shared_ptr<ZembCancellation> cancellation = nullptr);
    void pollDeviceSignIn(std::string deviceCode, ZembCreditsCompletion<ZembDevicePollResult> completion,
                          std::shared_ptr<ZembCancellation> cancellation = nullptr);

    // <portal>/baglan?redirect_uri=…&code_challenge=…&code_challenge_method=S256&state=…&client=…
    static std::optional<std::string> connectURL(std::string_view portalBase, std::uint16_t port,
                                                 std::string_view challenge, std::string_view state);

    // The DELETE path segment of an application name: percent-encoded, "/" included, and
    // "." and ".." spelled out so no client folds them away.
    static std::string encodedAppPathSegment(std::string_view app);
    // The JSON body of a budget save.
    static std::string budgetRequestBody(std::string_view trimmedApp, std::optional<double> dailyLimitCredits,
                                         std::optional<double> monthlyLimitCredits,
                                         std::optional<double> lowBalanceThresholdCredits);

private:
    struct Call {
        std::string method;
        std::string path;
        std::chrono::milliseconds idleTimeout;
        // However the bytes keep coming, the call ends after this long.
        std::chrono::milliseconds totalTimeout;
        std::optional<std::string> body;
    };

    std::string authToken(const std::optional<std::string>& tokenOverride);
    // saveToken, unless the cancellation has fired (then nothing, and nothing written).
    std::optional<ZembAccountFileOutcome> saveTokenUnlessCancelled(std::string_view token, const ZembCancellation* cancellation);
    // A sign-in call: POST with a JSON body and no credentials; the response as received.
    ZembHTTPResponse postUnauthenticated(const std::string& path, const std::string& body,
                                         const std::shared_ptr<ZembCancellation>& cancellation);
    // Sends an authenticated call and maps a failed status; returns the 2xx body.
    std::string send(const std::string& token, const Call& call,
                     const std::shared_ptr<ZembCancellation>& cancellation);
    std::string gatewayURL() const;

    std::filesystem::path primaryAccountFile_;
    std::optional<std::filesystem::path> legacySeoAccountFile_;
    std::optional<std::string> gatewayURLOverride_;
    ZembHTTPClient* session_;
    std::mutex fileMutex_;
};
