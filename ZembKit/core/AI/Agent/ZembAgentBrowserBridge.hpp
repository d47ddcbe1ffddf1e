#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Support/ZembDomainError.hpp"

class ZembHTTPClient;

// The bridge's own failures, in the domain "ZembAgentBrowserBridge" with an HTTP-like
// status as code.
class ZembAgentBrowserBridgeError : public ZembDomainError {
public:
    static constexpr const char* domainName = "ZembAgentBrowserBridge";
    ZembAgentBrowserBridgeError(int code, std::string message, bool answered = false)
        : ZembDomainError(domainName, code, std::move(message)), answered_(answered) {}

    // Whether the service answered the request (a status outside 200…299, or bytes that
    // are not HTTP), as opposed to a failure the bridge found before sending anything.
    bool answered() const { return answered_; }

private:
    bool answered_ = false;
};

// Each request's whole time in seconds, however slowly the service answers. A call that
// makes several requests (a lookup opens and may then ask for a snapshot; a link checks
// health, opens and releases) gives each of them its own limit.
struct ZembAgentBrowserTimeLimits {
    double health = 1.5;
    double lookup = 30;
    double linkOpen = 8;
    double linkRelease = 4;
};

struct ZembAgentBrowserHealth {
    bool running = false;
    std::optional<std::string> version;
};

// Client of the vendor's agent-browser service on this machine: plain HTTP to
// 127.0.0.1:<port>, a bearer token from "<base>/token". Its fields never change after
// creation, so calls from several threads may overlap. Every call blocks its caller until
// the service answered (run them on a worker); only a lookup's release outlives its call,
// on a detached worker that holds the bridge, hence the shared ownership.
class ZembAgentBrowserBridge : public std::enable_shared_from_this<ZembAgentBrowserBridge> {
public:
    static constexpr int defaultPort = 47891;

    using TimeLimits = ZembAgentBrowserTimeLimits;

    // `baseDirectory` absent: ".zembagentbrowser" in the current home folder. The client
    // must outlive the bridge (the shared client lives for the whole process).
    static std::shared_ptr<ZembAgentBrowserBridge> create(int port, std::optional<std::filesystem::path> baseDirectory,
                                                          ZembHTTPClient& session, TimeLimits limits = {});
    // The process-wide bridge on the default port and folder with the shared client.
    static const std::shared_ptr<ZembAgentBrowserBridge>& shared();

    int port() const { return port_; }
    const std::filesystem::path& baseDirectoryURL() const { return baseDirectory_; }
    std::filesystem::path tokenFileURL() const { return baseDirectory_ / "token"; }

    // The token, only from a regular file of this user that no group or other user may
    // read or write (a link, a pipe or a shared file is not trusted with a credential),
    // valid UTF-8, longer than 15 characters once trimmed, and without a line break or NUL
    // inside (it must stay one header).
    std::optional<std::string> readToken() const;

    // Never throws: any failure reads as not running.
    ZembAgentBrowserHealth checkHealth() const;

    // The reply's JSON object (an empty one when the body is not an object). Throws
    // ZembAgentBrowserBridgeError (401 no token, 400 bad path, 502 not HTTP, or the
    // status outside 200…299), ZembHTTPError for transport failures and for the time-out,
    // which bounds this one request whole, and nlohmann's type_error when the body cannot
    // be written as JSON.
    nlohmann::json call(std::string_view path, std::string_view method, const std::optional<nlohmann::json>& body,
                        double timeoutSeconds) const;

    // Reads the page once in a throw-away profile and returns its compact text. Only http
    // and https addresses are opened (400 otherwise): a page could steer an agent into
    // reading local files. Once the open request reached the service the profile is
    // released on a worker, whatever the outcome, any HTTP answer to it included.
    std::string ephemeralWebLookup(std::string_view url, std::string_view agentId);

    // Opens the link in the service's browser; false when the service is not running, the
    // address is not http or https, or the open failed. Never throws.
    bool openExternalLink(std::string_view url, std::string_view agentId, bool bringToFront) const;

    // Blocks until the releases that lookups started have ended: for a short-lived
    // program, whose exit would otherwise cut them off.
    void waitForPendingReleases() const;

private:
    ZembAgentBrowserBridge(int port, std::filesystem::path baseDirectory, ZembHTTPClient& session, TimeLimits limits);
    void startRelease(std::string agentId);
    void releaseEnded();

    const int port_;
    const std::filesystem::path baseDirectory_;
    ZembHTTPClient& session_;
    const TimeLimits limits_;
    mutable std::mutex releasesLock_;
    mutable std::condition_variable releasesEnded_;
    int pendingReleases_ = 0;
};
