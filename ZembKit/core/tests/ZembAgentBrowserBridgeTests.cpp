/*
 * Drives the agent browser bridge against a fake HTTP service on a loopback port and checks both
 * what it sends and how it reads the replies. A test writes a token file into a temporary home,
 * sets the fake's replies, calls the bridge and then inspects the recorded requests. The fake
 * keeps its record across the cases of a test, so the loops note the request count first and look
 * at what was added. Releases after a page lookup run in the background, so those tests wait
 * before counting.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ZembKit/core/AI/Agent/ZembAgentBrowserBridge.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeAgentBrowser.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Fake = ZembTestFakeAgentBrowser;

// Sixteen characters, the shortest length the token table accepts; the 15-character case is
// refused.
constexpr const char* token = "abcdefghijklmnop";
// The one message expected for every refused token file, whatever the reason, together with code
// 401.
constexpr const char* tokenMissing = "ZembAgentBrowser API token not found (~/.zembagentbrowser/token).";

// A loopback port that refuses connections: bound, read back and closed again.
int refusingPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the kernel to choose a free one. getsockname then writes the chosen
    // port into address; without that step the result would be 0.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The fake records a body as text, so it needs a parse of its own. An empty body throws here, so
// use this just for requests that must carry JSON.
json bodyOf(const json& request) {
    return json::parse(request.at("body").get<std::string>());
}

// The error a call threw as (code, message), or nothing when it threw no bridge error.
std::optional<std::pair<int, std::string>> bridgeErrorOf(const std::function<void()>& action) {
    // An exception of another type also ends up as nothing, so a case that expects no error has to
    // check the requests or the result as well.
    try {
        action();
    } catch (const ZembAgentBrowserBridgeError& error) {
        EXPECT_EQ(error.domain(), "ZembAgentBrowserBridge");
        return std::make_pair(error.code(), error.description());
    } catch (...) {
    }
    return std::nullopt;
}

// The members are public because the table's callbacks reach them through a reference to this base
// class, which protected access would not allow from a test body.
class AgentBrowserBridge : public ::testing::Test {
public:
    fs::path tokenFile() const { return home_.path() / ".zembagentbrowser" / "token"; }

    // Replaces the token file with a fresh regular file. The mode is set after writing, so the
    // umask has no say in it and a 0400 file can still be filled.
    void writeToken(const std::string& text, mode_t mode = 0600) {
        fs::create_directories(tokenFile().parent_path());
        // An earlier case may have left a link, a FIFO or a read-only file. Writing through the
        // link would change its target, and opening the FIFO could block; remove takes away the
        // entry itself.
        fs::remove(tokenFile());
        writeFile(tokenFile(), text);
        ::chmod(tokenFile().c_str(), mode);
    }

    ZembTemporaryHome home_;
    Fake fake_;
    // Declared after fake_ because the initializer asks it for its port. Members are destroyed in
    // reverse, so this reference to the bridge is dropped before the fake goes away.
    std::shared_ptr<ZembAgentBrowserBridge> bridge_ =
        ZembAgentBrowserBridge::create(fake_.port(), std::nullopt, ZembHTTPClient::shared());
};

TEST_F(AgentBrowserBridge, OnlyAPrivateTokenFileOfThisUserIsSent) {
    struct Case {
        const char* name;
        std::function<void(AgentBrowserBridge&)> prepare;
        bool sent;
    };
    const fs::path other = home_.path() / "elsewhere";
    // Length is counted in characters: 14 letters plus one two-byte letter make 16 bytes but 15
    // characters, and the file is refused. The values with a line break are 19 and 18 bytes long,
    // so their refusal comes from the break and not from the length.
    const Case cases[] = {
        {"16 characters, 0600", [](auto& t) { t.writeToken(token); }, true},
        {"16 characters, 0400", [](auto& t) { t.writeToken(token, 0400); }, true},
        {"blanks and line ends trimmed", [](auto& t) { t.writeToken(std::string("  ") + token + "\n"); }, true},
        {"15 characters", [](auto& t) { t.writeToken("abcdefghijklmno"); }, false},
        {"16 bytes, fewer characters", [](auto& t) { t.writeToken("abcdefghijklmn\xc3\xa9"); }, false},
        {"world-readable 0644", [](auto& t) { t.writeToken(token, 0644); }, false},
        {"group-readable 0640", [](auto& t) { t.writeToken(token, 0640); }, false},
        {"group-writable 0620", [](auto& t) { t.writeToken(token, 0620); }, false},
        {"not UTF-8", [](auto& t) { t.writeToken(std::string(token) + "\xff"); }, false},
        // It would end the Authorization header and forge one of its own.
        {"a line break inside", [](auto& t) { t.writeToken("abcdefgh\r\nX-Evil: 1"); }, false},
        {"a lone line feed inside", [](auto& t) { t.writeToken("abcdefgh\nX-Evil: 1"); }, false},
        {"missing", [](auto& t) { fs::remove(t.tokenFile()); }, false},
        {"a link to a 0600 file",
         [&other](auto& t) {
             t.writeToken(token);
             // The target has a valid token and mode 0600, so the link itself is the one reason
             // left to refuse it.
             writeFile(other, token);
             ::chmod(other.c_str(), 0600);
             fs::remove(t.tokenFile());
             fs::create_symlink(other, t.tokenFile());
         },
         false},
        {"a FIFO",
         [](auto& t) {
             // A plain open for reading waits until a FIFO has a writer, and none comes here. The
             // case ends only if the bridge gives up without waiting.
             fs::remove(t.tokenFile());
             ::mkfifo(t.tokenFile().c_str(), 0600);
         },
         false},
        {"another user's file",
         [](auto& t) {
             t.writeToken(token);
             // Only root can give a file away; elsewhere the row checks a private file again.
             if (::geteuid() == 0) {
                 // The assertion leaves just this callback when it fails, and the case then goes
                 // on. The mode stays 0600 after chown, so the owner is the one thing that
                 // differs.
                 ASSERT_EQ(::chown(t.tokenFile().c_str(), 65534, 65534), 0);
             }
         },
         ::geteuid() != 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one home, so each callback must set up its state from whatever the case
        // before left behind.
        c.prepare(*this);
        const std::size_t before = fake_.requests().size();
        const auto error = bridgeErrorOf([&] { bridge_->call("/api/agent/open", "POST", json{{"a", 1}}, 5); });
        if (c.sent) {
            EXPECT_FALSE(error) << error->second;
            ASSERT_EQ(fake_.requests().size(), before + 1);
            const json request = fake_.requests().back();
            EXPECT_EQ(Fake::header(request, "Authorization"), std::string("Bearer ") + token);
            EXPECT_EQ(Fake::header(request, "Content-Type"), "application/json");
            // The token is handed back trimmed: the file with leading blanks and a final newline
            // yields the bare 16 characters.
            EXPECT_EQ(bridge_->readToken(), token);
        } else {
            EXPECT_EQ(error, std::make_pair(401, std::string(tokenMissing)));
            // A refused token must stop the call before any request, not merely leave out the
            // header.
            EXPECT_EQ(fake_.requests().size(), before);
            EXPECT_EQ(bridge_->readToken(), std::nullopt);
        }
    }
}

TEST_F(AgentBrowserBridge, PathsMethodsAndBodies) {
    writeToken(token);
    struct Case {
        const char* path;
        const char* method;
        std::optional<json> body;
        const char* sentPath;
        const char* sentBody;
    };
    // A missing leading slash is added. For "@evil.example/x" this matters most: put straight
    // after host and port, the "@" would turn them into user information and make evil.example the
    // host. A GET drops the body it was given, and an "@" inside a query stays as it is.
    const Case cases[] = {
        {"api/agent/open", "POST", json{{"url", "https://a.example"}}, "/api/agent/open", R"({"url":"https://a.example"})"},
        {"/api/agent/open", "POST", json{{"url", "https://a.example"}}, "/api/agent/open", R"({"url":"https://a.example"})"},
        {"/api/agent/open", "GET", json{{"dropped", true}}, "/api/agent/open", ""},
        {"/api/agent/release", "POST", std::nullopt, "/api/agent/release", ""},
        {"@evil.example/x", "POST", std::nullopt, "/@evil.example/x", ""},
        {"/api/x?to=@evil.example", "PUT", json{{"k", "v"}}, "/api/x?to=@evil.example", R"({"k":"v"})"},
    };
    // The /api/agent paths get no reply here, so their cases rely on the fake's default answer
    // being a success.
    fake_.setReply("/@evil.example/x", {{"json", json::object()}});
    fake_.setReply("/api/x", {{"json", json::object()}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const std::size_t before = fake_.requests().size();
        EXPECT_NO_THROW(bridge_->call(c.path, c.method, c.body, 5));
        ASSERT_EQ(fake_.requests().size(), before + 1);
        const json request = fake_.requests().back();
        EXPECT_EQ(request.at("method"), c.method);
        EXPECT_EQ(request.at("path"), c.sentPath);
        EXPECT_EQ(request.at("body"), c.sentBody);
        EXPECT_EQ(Fake::header(request, "Content-Type"), "application/json");
        EXPECT_EQ(Fake::header(request, "Authorization"), std::string("Bearer ") + token);
        // A request without a body may leave the length out or state it as 0; both are accepted.
        if (c.sentBody[0] == '\0') {
            EXPECT_TRUE(!Fake::hasHeader(request, "Content-Length") || Fake::header(request, "Content-Length") == "0");
        }
    }
    // A path that makes no URL fails before anything is sent.
    const std::size_t before = fake_.requests().size();
    // A raw blank or line feed cannot stand in a request line: the blank would end the path early
    // and the line feed would start a header line. The bridge reports its own 400 for both.
    for (const char* path : {"/a b", "/a\nHost: evil.example"})
        EXPECT_EQ(bridgeErrorOf([&] { bridge_->call(path, "GET", std::nullopt, 5); }),
                  std::make_pair(400, std::string("Invalid ZembAgentBrowser endpoint path.")))
            << path;
    EXPECT_EQ(fake_.requests().size(), before);
}

TEST_F(AgentBrowserBridge, RepliesAndTheirErrors) {
    writeToken(token);
    struct Case {
        const char* name;
        json reply;
        // Set when the call must return, and empty when it must throw; error is the other way
        // round.
        std::optional<json> result;
        std::optional<std::pair<int, std::string>> error;
    };
    // A success whose body is not a JSON object reads as an empty object, so callers can look up
    // keys without checking the type first. For other statuses the message is the "error" text if
    // it is a string, else "HTTP" and the status: 409 with the number 7 gives "HTTP 409". An
    // answer that is not HTTP becomes 502.
    const Case cases[] = {
        {"object", {{"json", {{"ok", true}, {"n", 2}}}}, json{{"ok", true}, {"n", 2}}, std::nullopt},
        {"list reads as empty", {{"json", json::array({1, 2})}}, json::object(), std::nullopt},
        {"not JSON reads as empty", {{"body", "<html>"}}, json::object(), std::nullopt},
        {"201 empty", {{"status", 201}, {"body", ""}}, json::object(), std::nullopt},
        {"404 with error", {{"status", 404}, {"json", {{"error", "gone"}}}}, std::nullopt, std::make_pair(404, "gone")},
        {"500 empty", {{"status", 500}, {"body", ""}}, std::nullopt, std::make_pair(500, "HTTP 500")},
        {"409 error not text", {{"status", 409}, {"json", {{"error", 7}}}}, std::nullopt, std::make_pair(409, "HTTP 409")},
        {"302 is no success", {{"status", 302}, {"body", ""}}, std::nullopt, std::make_pair(302, "HTTP 302")},
        {"not HTTP", {{"raw", "SSH-2.0-OpenSSH\r\n\r\n"}}, std::nullopt,
         std::make_pair(502, "No HTTP response from ZembAgentBrowser.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.setReply("/api/x", c.reply);
        // Starts as null, which is not equal to an empty object, so the cases expecting {} also
        // prove that the call returned.
        json result;
        const auto error = bridgeErrorOf([&] { result = bridge_->call("/api/x", "POST", json::object(), 5); });
        EXPECT_EQ(error, c.error);
        if (c.result) {
            EXPECT_EQ(result, *c.result);
        }
    }
}

// No token file is written in this test, so a probe that needed one could not report a running
// service.
TEST_F(AgentBrowserBridge, HealthNeedsAnOkBooleanAndNoToken) {
    struct Case {
        const char* name;
        json reply;
        bool running;
        std::optional<std::string> version;
    };
    // Running takes both a success status and a boolean true in "ok": the text "true" does not
    // count, nor does true under status 500. The version is kept just when it is text and the
    // service runs.
    const Case cases[] = {
        {"running with version", {{"json", {{"ok", true}, {"version", "1.2"}}}}, true, "1.2"},
        {"version not text", {{"json", {{"ok", true}, {"version", 3}}}}, true, std::nullopt},
        {"204", {{"status", 204}}, false, std::nullopt},
        {"ok as text", {{"json", {{"ok", "true"}, {"version", "1.2"}}}}, false, std::nullopt},
        {"ok false", {{"json", {{"ok", false}}}}, false, std::nullopt},
        {"ok missing", {{"json", {{"version", "1.2"}}}}, false, std::nullopt},
        {"not JSON", {{"body", "ok"}}, false, std::nullopt},
        {"500 with ok", {{"status", 500}, {"json", {{"ok", true}}}}, false, std::nullopt},
        {"not HTTP", {{"raw", "hello\r\n\r\n"}}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.setReply("GET /api/health", c.reply);
        const ZembAgentBrowserHealth health = bridge_->checkHealth();
        EXPECT_EQ(health.running, c.running);
        EXPECT_EQ(health.version, c.version);
    }
    // Looks at the requests of all cases at once, since the fake has recorded nothing else in this
    // test.
    for (const json& request : fake_.requests()) {
        EXPECT_EQ(request.at("method"), "GET");
        EXPECT_FALSE(Fake::hasHeader(request, "Authorization"));
    }
    // With nobody listening, the probe must still return a result and not let the connection error
    // out.
    fake_.stop();
    EXPECT_FALSE(bridge_->checkHealth().running);
}

TEST_F(AgentBrowserBridge, LookupReadsThePageOnceAndAlwaysReleasesWhatItOpened) {
    writeToken(token);
    // The query is there to show that the address reaches the service unchanged.
    const std::string url = "https://docs.example/a?b=1";
    struct Case {
        const char* name;
        json openReply;
        std::optional<json> snapshotReply;  // nothing: no snapshot request
        // Either the page text the lookup returns or the code and message of the error it throws.
        std::variant<std::string, std::pair<int, std::string>> outcome;
    };
    // The text is taken from the open reply if its compactText is not empty; otherwise a snapshot
    // is requested, where compactText goes before text. If neither is usable, the result is a
    // sentence naming the address. A failed open skips the snapshot but still expects a release.
    const Case cases[] = {
        {"open carries the text", {{"json", {{"snapshot", {{"compactText", "PAGE: A"}}}}}}, std::nullopt,
         std::string("PAGE: A")},
        {"empty compact text asks for a snapshot", {{"json", {{"snapshot", {{"compactText", ""}}}}}},
         json{{"json", {{"compactText", "PAGE: B"}, {"text", "B"}}}}, std::string("PAGE: B")},
        {"snapshot text", {{"json", {{"ok", true}}}}, json{{"json", {{"text", "plain"}}}}, std::string("plain")},
        {"no texts", {{"json", {{"ok", true}}}}, json{{"json", {{"compactText", 5}}}},
         std::string("Loaded " + url + " via ZembAgentBrowser.")},
        {"snapshot fails", {{"json", {{"ok", true}}}}, json{{"status", 503}, {"json", {{"error", "busy"}}}},
         std::make_pair(503, std::string("busy"))},
        {"open fails", {{"status", 500}, {"body", ""}}, std::nullopt, std::make_pair(500, std::string("HTTP 500"))},
        {"open answers no HTTP", {{"raw", "nonsense\r\n\r\n"}}, std::nullopt,
         std::make_pair(502, std::string("No HTTP response from ZembAgentBrowser."))},
        // Any answer may come after the profile was made.
        {"open answered 400", {{"status", 400}, {"json", {{"error", "bad url"}}}}, std::nullopt,
         std::make_pair(400, std::string("bad url"))},
        {"open answered 401", {{"status", 401}, {"body", ""}}, std::nullopt, std::make_pair(401, std::string("HTTP 401"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.setReply("POST /api/agent/open", c.openReply);
        // When no snapshot is expected, the endpoint answers 500, so a needless request would show
        // up as an error as well as in the count.
        fake_.setReply("POST /api/agent/snapshot", c.snapshotReply.value_or(json{{"status", 500}}));
        const std::size_t before = fake_.requests().size();
        std::string text;
        const auto error = bridgeErrorOf([&] { text = bridge_->ephemeralWebLookup(url, "agent-7"); });
        if (const auto* expected = std::get_if<std::string>(&c.outcome)) {
            EXPECT_FALSE(error) << error->second;
            EXPECT_EQ(text, *expected);
        } else {
            // The extra parentheses keep the comma in the template arguments from splitting the
            // macro's argument.
            EXPECT_EQ(error, (std::get<std::pair<int, std::string>>(c.outcome)));
        }
        // The release runs on its own: it is the last request of the lookup.
        const std::size_t expectedCount = before + (c.snapshotReply ? 3 : 2);
        // Open and release make 2 requests, a snapshot makes 3. The lookup can return before its
        // release arrives; without the wait this count could fall short, and a late release would
        // be counted in the next case.
        ASSERT_TRUE(fake_.waitForRequests(expectedCount));
        const auto requests = fake_.requests();
        ASSERT_EQ(requests.size(), expectedCount);
        EXPECT_EQ(requests[before].at("path"), "/api/agent/open");
        // Compares the whole object, so a key added to or dropped from the request fails here too.
        EXPECT_EQ(bodyOf(requests[before]), (json{{"agentId", "agent-7"},
                                                  {"url", url},
                                                  {"ephemeral", true},
                                                  {"snapshot", true},
                                                  {"tokenMode", "max"},
                                                  {"focus", false},
                                                  {"aiClient", "rivavivu"}}));
        if (c.snapshotReply) {
            EXPECT_EQ(requests[before + 1].at("path"), "/api/agent/snapshot");
            EXPECT_EQ(bodyOf(requests[before + 1]), (json{{"agentId", "agent-7"}, {"format", "compact"}}));
        }
        EXPECT_EQ(requests.back().at("path"), "/api/agent/release");
        // deleteProfile asks the service to remove the profile along with the release, which fits
        // the "ephemeral" flag sent with the open.
        EXPECT_EQ(bodyOf(requests.back()), (json{{"agentId", "agent-7"}, {"deleteProfile", true}}));
    }
}

TEST_F(AgentBrowserBridge, LookupThatNeverReachedTheServiceReleasesNothing) {
    writeToken(token);
    struct Case {
        const char* url;
        std::optional<std::pair<int, std::string>> error;
    };
    // The last address has a permitted scheme but no host and is refused with the same message.
    // The checks run while a valid token is in place, so the 400 cannot come from the token.
    const Case cases[] = {
        {"file:///etc/passwd", std::make_pair(400, "Only http and https addresses can be opened.")},
        {"javascript:alert(1)", std::make_pair(400, "Only http and https addresses can be opened.")},
        {"https://", std::make_pair(400, "Only http and https addresses can be opened.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bridgeErrorOf([&] { bridge_->ephemeralWebLookup(c.url, "a"); }), c.error) << c.url;
    // Now the address is fine and the token is gone: the lookup must fail with 401 before it opens
    // anything, so there is nothing to release.
    fs::remove(tokenFile());
    EXPECT_EQ(bridgeErrorOf([&] { bridge_->ephemeralWebLookup("https://a.example", "a"); }),
              std::make_pair(401, std::string(tokenMissing)));
    // Nothing was sent: the next request the fake sees is this one.
    writeToken(token);
    bridge_->call("/api/health", "GET", std::nullopt, 5);
    ASSERT_TRUE(fake_.waitForRequests(1));
    ASSERT_EQ(fake_.requests().size(), 1u);
    EXPECT_EQ(fake_.requests().front().at("path"), "/api/health");

    const auto refused = ZembAgentBrowserBridge::create(refusingPort(), std::nullopt, ZembHTTPClient::shared());
    try {
        refused->ephemeralWebLookup("https://a.example", "a");
        ADD_FAILURE() << "a refused connection read a page";
    } catch (const ZembHTTPError& error) {
        // A connection failure arrives as the HTTP client's own error type, not as a bridge error.
        // That no request was sent shows the service cannot have made a profile, which is why no
        // release is due.
        EXPECT_EQ(error.kind(), ZembHTTPError::Kind::transport);
        EXPECT_FALSE(error.requestSent());
    }
}

// A service that sends a byte now and then is never idle: each call still ends on time.
TEST_F(AgentBrowserBridge, EveryCallHasATotalDeadline) {
    writeToken(token);
    // The padding makes the reply long, so at this slow pace it is still arriving when the 0.5
    // limits below run out.
    const json trickling = {{"json", {{"ok", true}, {"padding", std::string(4000, 'x')}}}, {"trickle", 0.05}};
    fake_.setReply("/api/health", trickling);
    fake_.setReply("POST /api/agent/open", trickling);
    // A bridge of its own with short limits, so the test does not have to sit through the defaults
    // that the fixture's bridge uses.
    const auto quick = ZembAgentBrowserBridge::create(fake_.port(), std::nullopt, ZembHTTPClient::shared(),
                                                      {.health = 0.5, .lookup = 0.5, .linkOpen = 0.5, .linkRelease = 0.5});
    // A probe that runs out of time counts as not running and does not throw.
    EXPECT_FALSE(quick->checkHealth().running);
    // True just for the timeout kind; a normal return, another kind of HTTP error or a different
    // exception all give false.
    const auto timedOut = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const ZembHTTPError& error) {
            return error.kind() == ZembHTTPError::Kind::timedOut;
        } catch (...) {
        }
        return false;
    };
    EXPECT_TRUE(timedOut([&] { quick->call("/api/health", "GET", std::nullopt, 0.5); }));
    EXPECT_TRUE(timedOut([&] { quick->ephemeralWebLookup("https://a.example", "slow"); }));
    // The open timed out after it had been sent, so the service may have made a profile and one
    // release is still due. It runs in the background, so it has to finish before the count.
    quick->waitForPendingReleases();
    EXPECT_EQ(fake_.requests("/api/agent/release").size(), 1u);
}

TEST_F(AgentBrowserBridge, OpenExternalLink) {
    writeToken(token);
    struct Case {
        const char* name;
        json health;
        json open;
        json release;
        const char* url;
        bool opened;
        // The requests one case may cause, in order. An empty list means the address is refused
        // before even the health probe.
        std::vector<std::string> paths;
    };
    const json up = {{"json", {{"ok", true}}}};
    const json fine = {{"json", {{"ok", true}}}};
    // Each step depends on the one before: no healthy answer means no open, and a failed open
    // means no release, unlike the page lookup. A failed release does not change the result, since
    // the link is already open.
    const Case cases[] = {
        {"opened", up, fine, fine, "https://a.example/x", true, {"/api/health", "/api/agent/open", "/api/agent/release"}},
        {"release fails", up, fine, {{"status", 500}}, "https://a.example/x", true,
         {"/api/health", "/api/agent/open", "/api/agent/release"}},
        {"open fails", up, {{"status", 500}}, fine, "https://a.example/x", false, {"/api/health", "/api/agent/open"}},
        {"not running", {{"json", {{"ok", false}}}}, fine, fine, "https://a.example/x", false, {"/api/health"}},
        {"not a web address", up, fine, fine, "file:///etc/passwd", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.setReply("GET /api/health", c.health);
        fake_.setReply("POST /api/agent/open", c.open);
        fake_.setReply("POST /api/agent/release", c.release);
        const std::size_t before = fake_.requests().size();
        EXPECT_EQ(bridge_->openExternalLink(c.url, "agent-9", true), c.opened);
        // Read without waiting, so unlike a lookup the release must have arrived by the time the
        // call returns.
        const auto requests = fake_.requests();
        std::vector<std::string> paths;
        for (std::size_t index = before; index < requests.size(); ++index)
            paths.push_back(requests[index].at("path"));
        EXPECT_EQ(paths, c.paths);
        // The health probe comes first, so the open is at before + 1 and the release at before +
        // 2. The third argument of the call shows up as "focus".
        if (paths.size() >= 2) {
            EXPECT_EQ(bodyOf(requests[before + 1]),
                      (json{{"agentId", "agent-9"}, {"url", c.url}, {"focus", true}, {"aiClient", "rivavivu"}}));
        }
        // The release names just the agent and has no deleteProfile, so it does not ask for the
        // profile to be removed as a lookup does.
        if (paths.size() == 3) {
            EXPECT_EQ(bodyOf(requests[before + 2]), (json{{"agentId", "agent-9"}}));
        }
    }
    fake_.stop();
    // A service that is gone yields false, not an exception.
    EXPECT_FALSE(bridge_->openExternalLink("https://a.example/x", "agent-9", false));
}

}  // namespace
