/*
 * Drives the sign-in code from outside, with the test playing the browser over real TCP
 * connections to 127.0.0.1. The first tests check the PKCE helpers. The LoopbackWait tests run the
 * callback listener alone, and the CreditsSignIn tests run an account manager against a fake
 * gateway, from connect URL through callback and code redemption to the saved token. Worker
 * threads report through futures, while work posted to the main thread runs only when a test pumps
 * the run loop. Language, URL handler, refresh hook and environment variables are process-wide, so
 * tests set what they rely on and put it back.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Credits/ZembLoopbackHTTP.hpp"
#include "ZembKit/core/Credits/ZembPKCECrypto.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Platform/ZembURLOpener.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using Kind = ZembCreditsError::Kind;

// Runs during static initialisation, so the environment is registered before main starts the
// tests. GoogleTest owns the object and deletes it; the pointer is kept only to give the call a
// place at namespace scope.
const auto* const signInHome = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

// A browser stand-in: one connection to the loopback port, the bytes sent, everything the
// listener answered until it closed.
class BrowserConnection {
public:
    // The kernel completes the handshake from the listen backlog, so this can succeed before the
    // listener has accepted anything. A failed connect is recorded, not asserted, because one test
    // expects the port to be closed.
    explicit BrowserConnection(std::uint16_t port) {
        // SOCK_CLOEXEC keeps the descriptor out of child processes; a copy held there would keep
        // the connection open after this object closes its own.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // The object owns its descriptor and must not be copied, or two destructors would close the
    // same number. That is why collections of connections hold unique_ptr.
    ~BrowserConnection() { ::close(fd_); }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // The listener may already have closed, for example after an oversized request. MSG_NOSIGNAL
    // turns that into an ignored error instead of a SIGPIPE that would end the test process; the
    // tests judge by answer() instead.
    void send(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads to the listener's close.
    std::string answer() {
        std::string received;
        char buffer[4096];
        // Ends on 0 (closed) and on -1 (an error such as a reset), so an empty result means that
        // no bytes were answered, whichever way the connection ended. There is no time limit:
        // whoever holds the other end must close it or this blocks.
        for (ssize_t count; (count = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;)
            received.append(buffer, static_cast<std::size_t>(count));
        return received;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Returns only once the other side has closed. It therefore suits requests that are answered and
// closed for the test, not a raw listener hit, where the test itself holds the client descriptor
// and would wait for itself.
std::string request(std::uint16_t port, const std::string& target) {
    BrowserConnection browser(port);
    browser.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return browser.answer();
}

// Skips the four bytes of the blank line that ends the headers. A response without one yields an
// empty body.
std::string bodyOf(const std::string& response) {
    const std::size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// A missing header gives npos, which cannot equal a real body size, so comparisons with the body
// fail as they should.
std::size_t contentLengthOf(const std::string& response) {
    std::smatch match;
    if (std::regex_search(response, match, std::regex("Content-Length: (\\d+)\r\n")))
        return std::stoul(match[1]);
    return std::string::npos;
}

// Blocks until the future is ready and uses it up, so it can be called once per future. A success
// and an exception of another type both give nullopt, which makes the callers' ASSERT_TRUE(error)
// fail in either case.
template <class T>
std::optional<ZembCreditsError> creditsErrorOf(std::future<T>& future) {
    try {
        future.get();
    } catch (const ZembCreditsError& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// ---- PKCE -------------------------------------------------------------------------------

TEST(CreditsPKCE, ChallengeAndRandomValues) {
    // The example verifier and challenge from RFC 7636, so the result is checked against the
    // standard and not against this code's own output.
    EXPECT_EQ(ZembPKCECrypto::sha256Base64URL("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Unpadded base64 needs the bit count divided by 6, rounded up: 32 bytes are 256 bits and give
    // 43 characters, 16 bytes give 22, and 1 byte gives 2.
    const std::pair<std::size_t, std::size_t> lengths[] = {{32, 43}, {16, 22}, {0, 0}, {1, 2}};
    for (const auto& [bytes, characters] : lengths)
        EXPECT_EQ(ZembPKCECrypto::randomBase64URL(bytes)->size(), characters) << bytes;
    std::set<std::string> seen;
    // Also rules out the "+", "/" and "=" of ordinary base64, which would need escaping in a URL.
    const std::regex alphabet("^[A-Za-z0-9_-]{43}$");
    // With 256 random bits a repeat within 1000 values is practically impossible, so a smaller set
    // means that the generator repeats itself.
    for (int round = 0; round < 1000; ++round) {
        const std::string value = *ZembPKCECrypto::randomBase64URL(32);
        EXPECT_TRUE(std::regex_match(value, alphabet)) << value;
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 1000u);
    // The bits of FB FF BF fall into the six-bit groups 62, 63, 62, 63, the two places where the
    // URL alphabet differs; ordinary base64 would give "+/+/".
    EXPECT_EQ(ZembPKCECrypto::base64URL("\xfb\xff\xbf"), "-_-_");
}

// ---- Loopback listener ------------------------------------------------------------------

class LoopbackWait : public ::testing::Test {
protected:
    // The expected page texts and error descriptions are English, and the language is shared by
    // the whole process.
    void SetUp() override { ZembLanguage::setCurrent(ZembLanguage::en); }
    void TearDown() override {
        // The order matters: cancelling lets a wait that is still running end, and the listening
        // socket is closed only after that, so the wait never works on a closed or reused
        // descriptor. A future already consumed by get() is no longer valid and is skipped.
        signal_->cancel();
        if (future_.valid())
            future_.wait();
        ::close(listenFD_);
    }
    // The expected state is "S" throughout, so a callback counts as genuine only with state=S. The
    // 120 seconds bound a failing test; passing ones do not wait for them.
    void start(double timeout = 120) {
        future_ = ZembLoopbackHTTP::awaitCallback(listenFD_, "S", timeout, signal_);
    }

    // Members are initialised in the order declared, so bound_ must stay above the two fields
    // taken from it. The system picks the port, which keeps tests from colliding over a fixed one.
    std::pair<int, std::uint16_t> bound_ = ZembLoopbackHTTP::bindEphemeralLoopback();
    int listenFD_ = bound_.first;
    std::uint16_t port_ = bound_.second;
    std::shared_ptr<ZembLoopbackCancelSignal> signal_ = std::make_shared<ZembLoopbackCancelSignal>();
    std::future<ZembLoopbackCallbackHit> future_;
};

// One wait serves these twelve connections in turn. The final check shows that none of them ended
// it.
TEST_F(LoopbackWait, RequestsThatKeepTheWaitGoing) {
    start();
    struct Case {
        std::string target;
        std::string statusLine;  // "" for a connection closed without an answer
        std::string contains;
    };
    // The two 204 paths match by exact case, so /FAVICON.ICO falls through to the failure page. A
    // code without a value, one that is blank once decoded (%20%0A is a space and a line feed) and
    // an empty error all count as a missing code.
    const Case cases[] = {
        {"/favicon.ico", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", ""},
        {"/robots.txt", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", ""},
        {"/FAVICON.ICO", "HTTP/1.1 400 Bad Request\r\n", "color:#ffb84d"},
        {"/?state=S", "HTTP/1.1 400 Bad Request\r\n", "Missing authorization code"},
        {"/?code&state=S", "HTTP/1.1 400 Bad Request\r\n", "Missing authorization code"},
        {"/?code=%20%0A&state=S", "HTTP/1.1 400 Bad Request\r\n", "Missing authorization code"},
        {"/?error=&state=S", "HTTP/1.1 400 Bad Request\r\n", "Missing authorization code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string answer = request(port_, c.target);
        EXPECT_TRUE(answer.starts_with(c.statusLine)) << answer.substr(0, 60);
        // A 204 has no body and its expected text carries no Content-Length, so only the pages are
        // measured.
        if (!c.statusLine.starts_with("HTTP/1.1 204")) {
            EXPECT_EQ(contentLengthOf(answer), bodyOf(answer).size());
        }
        // Searching for an empty string finds it at position 0, so rows without an expected text
        // pass here.
        EXPECT_NE(answer.find(c.contains), std::string::npos);
    }
    // Closed without an answer: one word, a request line that is not UTF-8, no line end in
    // 8,192 bytes (however good its start).
    for (const std::string& raw :
         {std::string("GET\r\n\r\n"), std::string("GET /\xff\xfe HTTP/1.1\r\n\r\n"), std::string(8192, 'a'),
          "GET /?code=a&state=S " + std::string(8300, 'A'), "GET /" + std::string(9000, 'A')}) {
        // The fourth request has a valid code and state, but its 21 characters plus 8300 pass the
        // limit without a line end, so it must not count as a callback. Closing with bytes unread
        // may reset the connection, which answer() reports as "" too.
        BrowserConnection browser(port_);
        browser.send(raw);
        EXPECT_EQ(browser.answer(), "") << raw.substr(0, 30);
    }
    // A zero wait only asks for the state: timeout means that the task is still running, while a
    // result or an exception would make the future ready.
    EXPECT_EQ(future_.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
}

TEST_F(LoopbackWait, SuccessLeavesTheConnectionOpenForTheReceiver) {
    start();
    BrowserConnection browser(port_);
    browser.send("GET /?code=%20abc%0A&state=S HTTP/1.1\r\n\r\n");
    // Resolves when the callback is accepted, before anything is written to the browser. The
    // decoded code " abc\n" arrives trimmed, and the client descriptor now belongs to the
    // receiver.
    ZembLoopbackCallbackHit hit = future_.get();
    EXPECT_EQ(hit.code, "abc");
    // The receiver must both write and close; without the close, browser.answer() below would wait
    // forever.
    ZembLoopbackHTTP::writeRawResponse(hit.clientFD, "HTTP/1.1 200 OK\r\n\r\nyes");
    ::close(hit.clientFD);
    EXPECT_EQ(browser.answer(), "HTTP/1.1 200 OK\r\n\r\nyes");
}

// The lengths must be in bytes. A count of characters would fall short wherever a translated text
// has letters of two bytes in UTF-8, and the browser would cut the page off.
TEST_F(LoopbackWait, PageSizesCountBytes) {
    start();
    const std::string english = request(port_, "/?state=S");
    EXPECT_EQ(bodyOf(english).size(), 621u);
    EXPECT_EQ(contentLengthOf(english), 621u);
    // Both waits accept from the same listening socket, so the first must have ended before the
    // second starts, or it could take the second request.
    signal_->cancel();
    future_.wait();

    ZembLanguage::setCurrent(ZembLanguage::tr);
    auto signal = std::make_shared<ZembLoopbackCancelSignal>();
    auto future = ZembLoopbackHTTP::awaitCallback(listenFD_, "S", 120, signal);
    const std::string turkish = request(port_, "/?state=S");
    EXPECT_EQ(bodyOf(turkish).size(), 627u);
    EXPECT_EQ(contentLengthOf(turkish), 627u);
    EXPECT_NE(bodyOf(turkish).find("Yetkilendirme kodu eksik"), std::string::npos);
    signal->cancel();
    future.wait();
    // Restored here because tests that set no language of their own would otherwise inherit
    // Turkish.
    ZembLanguage::setCurrent(ZembLanguage::en);
}

// Each row ends its wait, by success or by failure, so each needs a listener, a signal and a
// connection of its own.
TEST(LoopbackCallbacks, OutcomesOfOneCallback) {
    ZembLanguage::setCurrent(ZembLanguage::en);
    struct Case {
        const char* target;
        std::optional<std::string> code;     // success
        std::string failure;                 // else the signInFailed text
        std::string pageContains;            // and the page it answered
    };
    // A repeated code takes its last value, and an empty error is ignored when a code is there.
    // Without a description the error's own name becomes the message; a description that is
    // present but empty replaces it with "". In the last row %3C decodes to "<": the error keeps
    // the plain text, the page gets it escaped.
    const Case cases[] = {
        {"/?code=a&code=b&state=S", "b", "", ""},
        {"/?error=&code=a&state=S", "a", "", ""},
        {"/?error=access_denied&state=S", std::nullopt, "access_denied", "Connection declined"},
        {"/?error=x&error_description=&state=S", std::nullopt, "", "<p style=\"color:rgba(255,255,255,0.78);margin:0\"></p>"},
        {"/?error=x&error_description=a%3Cb%3E%26%22c%22&state=S", std::nullopt, "a<b>&\"c\"",
         "a&lt;b&gt;&amp;&quot;c&quot;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const auto [fd, port] = ZembLoopbackHTTP::bindEphemeralLoopback();
        auto signal = std::make_shared<ZembLoopbackCancelSignal>();
        auto future = ZembLoopbackHTTP::awaitCallback(fd, "S", 120, signal);
        BrowserConnection browser(port);
        browser.send(std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n");
        // On success the listener writes nothing, so there is no answer to read and only the
        // handed-over descriptor to close. On failure the listener has answered by itself, and the
        // page can be read to its end.
        if (c.code) {
            const ZembLoopbackCallbackHit hit = future.get();
            EXPECT_EQ(hit.code, *c.code);
            ::close(hit.clientFD);
        } else {
            const auto error = creditsErrorOf(future);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), Kind::signInFailed);
            EXPECT_EQ(error->message(), c.failure);
            const std::string answer = browser.answer();
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n"));
            EXPECT_NE(answer.find(c.pageContains), std::string::npos) << answer;
        }
        ::close(fd);
    }
    // The escaped description's page, byte for byte in size.
    const std::string page = ZembLoopbackHTTP::htmlPage("Connection declined", "a<b>&\"c\"", "#ff647c");
    EXPECT_EQ(page.size(), 587u);
}

// Any local program can send a callback with another state: it gets the failure page, and
// the sign-in goes on waiting for its own.
TEST_F(LoopbackWait, AWrongStateIsAnsweredAndTheWaitGoesOn) {
    start();
    // The state must match whole and in case: missing, "s" and "SS" are refused alike. The error
    // rows matter as much, since otherwise a stranger's callback could decline the sign-in.
    for (const char* target : {"/?code=a", "/?code=a&state=s", "/?code=a&state=SS", "/?error=access_denied",
                               "/?error=access_denied&state=x"}) {
        SCOPED_TRACE(target);
        const std::string answer = request(port_, target);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer.substr(0, 60);
        EXPECT_NE(answer.find("Connection verification failed"), std::string::npos);
        EXPECT_EQ(future_.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    }
    // The same wait must still accept the genuine callback after five refused ones.
    BrowserConnection browser(port_);
    browser.send("GET /?code=mine&state=S HTTP/1.1\r\n\r\n");
    const ZembLoopbackCallbackHit hit = future_.get();
    EXPECT_EQ(hit.code, "mine");
    ::close(hit.clientFD);
}

// A byte that is not UTF-8 after the request line does not matter: the headers are not read.
TEST_F(LoopbackWait, OnlyTheRequestLineMustBeUTF8) {
    start();
    BrowserConnection browser(port_);
    // E9 opens a three-byte sequence in UTF-8, and the carriage return after it cannot continue
    // one, so these headers are surely not valid UTF-8.
    browser.send("GET /?code=c&state=S HTTP/1.1\r\nUser-Agent: caf\xe9\r\n\r\n");
    const ZembLoopbackCallbackHit hit = future_.get();
    EXPECT_EQ(hit.code, "c");
    ZembLoopbackHTTP::writeRawResponse(hit.clientFD, "HTTP/1.1 200 OK\r\n\r\nyes");
    ::close(hit.clientFD);
    EXPECT_EQ(browser.answer(), "HTTP/1.1 200 OK\r\n\r\nyes");
}

// Connections are served side by side: idle and trickling local clients, more of them than
// are kept, hold nothing up; the genuine callback is answered while they all still wait.
TEST_F(LoopbackWait, OtherLocalClientsNeverHoldUpTheCallback) {
    // Their own limit far beyond the test: only the genuine callback can end anything.
    future_ = ZembLoopbackHTTP::awaitCallback(listenFD_, "S", 600, signal_, std::chrono::minutes(10));
    std::vector<std::unique_ptr<BrowserConnection>> idle, trickling;
    // These connect and send nothing. Connecting them first puts them ahead of the genuine
    // callback in the accept queue.
    for (int index = 0; index < 300; ++index) {
        idle.push_back(std::make_unique<BrowserConnection>(port_));
        ASSERT_TRUE(idle.back()->connected());
    }
    for (int index = 0; index < 10; ++index) {
        trickling.push_back(std::make_unique<BrowserConnection>(port_));
        ASSERT_TRUE(trickling.back()->connected());
        // An unfinished request line: even after the "&more" sent below there is no line end, so
        // these clients stay undecided.
        trickling.back()->send("GET /?code=x");
    }
    for (auto& client : trickling)
        client->send("&more");
    BrowserConnection browser(port_);
    browser.send("GET /?code=genuine&state=S HTTP/1.1\r\n\r\n");
    // A bound for a failure only; served one after another the callback would wait forever.
    ASSERT_EQ(future_.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    // Reached only when the future is ready; the ASSERT before it returns from the test, so get()
    // cannot block for the 600 seconds of this wait.
    const ZembLoopbackCallbackHit hit = future_.get();
    EXPECT_EQ(hit.code, "genuine");
    ZembLoopbackHTTP::writeRawResponse(hit.clientFD, "HTTP/1.1 200 OK\r\n\r\n");
    ::close(hit.clientFD);
    EXPECT_EQ(browser.answer(), "HTTP/1.1 200 OK\r\n\r\n");
    // The others got no answer: the sign-in is over and their connections with it.
    for (auto& client : trickling)
        EXPECT_EQ(client->answer(), "");
}

TEST_F(LoopbackWait, TimeOutsWaitAtLeastOneSecond) {
    // NaN needs its own case because it compares false with every number, so a simple "less than
    // one" check would let it through.
    for (double timeout : {0.0, -1.0, std::nan("")}) {
        SCOPED_TRACE(timeout);
        auto signal = std::make_shared<ZembLoopbackCancelSignal>();
        // Taken before the wait starts, so the measured time covers the whole of it, and from a
        // steady clock, so a change of the system time cannot distort it.
        const auto started = Clock::now();
        auto future = ZembLoopbackHTTP::awaitCallback(listenFD_, "S", timeout, signal);
        const auto error = creditsErrorOf(future);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::signInTimedOut);
        EXPECT_EQ(error->errorDescription(), "Browser sign-in timed out. Please try connecting again.");
        EXPECT_GE(Clock::now() - started, std::chrono::seconds(1));
    }
}

TEST_F(LoopbackWait, CancellationEndsTheWait) {
    // Cancelled before the wait begins: the signal has to remember it, as a mere wake-up would be
    // lost and the wait would run to its limit.
    signal_->cancel();
    start();
    auto error = creditsErrorOf(future_);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::signInCancelled);
    EXPECT_EQ(error->errorDescription(), "Sign-in was cancelled.");

    // Also while a client trickles its request line.
    auto signal = std::make_shared<ZembLoopbackCancelSignal>();
    // The ended wait left the listening socket open, so a second one can run on it. It needs a new
    // signal, because the old one stays cancelled.
    auto future = ZembLoopbackHTTP::awaitCallback(listenFD_, "S", 120, signal);
    BrowserConnection trickler(port_);
    // One byte and no line end keeps this client in the middle of its request when the
    // cancellation comes.
    trickler.send("G");
    signal->cancel();
    error = creditsErrorOf(future);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::signInCancelled);
}

// The limit on a single connection must be shorter than the 120 seconds of the wait; otherwise the
// wait itself would run out first and the get() below would throw.
TEST_F(LoopbackWait, SilentConnectionIsDroppedAndTheWaitGoesOn) {
    start();
    BrowserConnection silent(port_);
    ASSERT_TRUE(silent.connected());
    EXPECT_EQ(silent.answer(), "");  // closed by the listener after its limit
    BrowserConnection browser(port_);
    browser.send("GET /?code=c&state=S HTTP/1.1\r\n\r\n");
    const ZembLoopbackCallbackHit hit = future_.get();
    EXPECT_EQ(hit.code, "c");
    ::close(hit.clientFD);
}

// ---- Sign-in flows at the fake gateway --------------------------------------------------

class CreditsSignIn : public ::testing::Test {
protected:
    using Manager = ZembCreditsAccountManager;

    // The gateway's certificate authority is put in the environment before a test sends its first
    // request, so the HTTP client can verify the fake gateway.
    void SetUp() override {
        ::setenv("SSL_CERT_FILE", gateway_.caCertificate().c_str(), 1);
        ZembLanguage::setCurrent(ZembLanguage::en);
        // Records addresses instead of launching a browser. The lock is needed because the handler
        // may run on another thread than the one that reads the list.
        ZembURLOpener::installHandler([this](const std::string& url) {
            std::lock_guard lock(openedMutex_);
            opened_.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        // The handler holds this fixture's address and is process-wide, so it must be gone before
        // the fixture is destroyed.
        ZembURLOpener::installHandler(nullptr);
        ::unsetenv("SSL_CERT_FILE");
    }

    // Starts a browser sign-in; returns the connect URL once it is known.
    std::future<std::string> startBrowser(Manager* manager, std::string portal, bool open,
                                          std::string* connectURL) {
        // The callbacks can run after this function has returned, and std::function needs copyable
        // lambdas while a promise can only be moved; shared pointers meet both needs.
        auto ready = std::make_shared<std::promise<std::string>>();
        auto urlFuture = ready->get_future();
        auto result = std::make_shared<std::promise<std::string>>();
        auto resultFuture = result->get_future();
        manager->startOneClickSignIn(
            portal, 120, open, false, [ready](const std::string& url) { ready->set_value(url); },
            [result](ZembCreditsResult<std::string> outcome) {
                // Turns the outcome into a future that either returns the token or throws, which
                // is the form creditsErrorOf takes.
                if (outcome.hasValue())
                    result->set_value(outcome.value());
                else
                    result->set_exception(outcome.error());
            });
        *connectURL = urlFuture.get();
        return resultFuture;
    }

    // Returns the value as it stands in the URL, not decoded, or "" if the name is absent. The "?"
    // or "&" before the name and the "=" after it make the match exact: code_challenge does not
    // pick up code_challenge_method.
    static std::string item(const std::string& url, const std::string& name) {
        std::smatch match;
        if (std::regex_search(url, match, std::regex("[?&]" + name + "=([^&]*)")))
            return match[1];
        return {};
    }
    static std::uint16_t portOf(const std::string& url) {
        return static_cast<std::uint16_t>(std::stoi(item(url, "redirect_uri").substr(std::string("http://127.0.0.1:").size())));
    }

    // The manager is built from the gateway's address and the folder's path, so both must be
    // declared before it. Destruction runs in reverse, so the manager goes first.
    ZembTestFakeGateway gateway_;
    ZembTestFolder folder_{"zemb-credits-signin"};
    Manager manager_{fs::path(folder_.path()) / "account", std::nullopt, gateway_.baseURL()};
    // Guards opened_.
    std::mutex openedMutex_;
    std::vector<std::string> opened_;
};

TEST_F(CreditsSignIn, BrowserSignInRedeemsTheCodeAndSavesTheToken) {
    gateway_.setReply("POST /v1/connect/token", {{"json", {{"access_token", "tok"}}}});
    std::string url;
    auto result = startBrowser(&manager_, "https://p.example/", false, &url);
    // The state is random for each sign-in, so the test reads it back from the connect URL, as the
    // real page would, to form a callback that is accepted.
    const std::string state = item(url, "state");
    EXPECT_TRUE(url.starts_with("https://p.example/baglan?redirect_uri=http://127.0.0.1:")) << url;
    // 43 characters are a SHA-256 hash of 32 bytes and 22 are 16 random bytes, both in unpadded
    // base64url. The portal was given with a trailing slash, yet only one slash stands before
    // "baglan".
    EXPECT_TRUE(std::regex_match(
        url, std::regex("https://p\\.example/baglan\\?redirect_uri=http://127\\.0\\.0\\.1:[0-9]+&"
                        "code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256&state=[A-Za-z0-9_-]{22}&"
                        "client=[^&]+%20Linux")))
        << url;
    const std::string answer = request(portOf(url), "/?code=the-code&state=" + state);
    EXPECT_EQ(result.get(), "tok");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(answer.find("✓ Zembrakor Account Connected"), std::string::npos);
    EXPECT_EQ(manager_.savedToken(), "tok");
    const json redeem = gateway_.requests().at(0);
    const json body = json::parse(redeem["body"].get<std::string>());
    EXPECT_EQ(body["code"], "the-code");
    // This is the point of PKCE: the browser's URL carried only the hash, and the verifier sent
    // with the code must hash to it.
    EXPECT_EQ(ZembPKCECrypto::sha256Base64URL(body["code_verifier"].get<std::string>()), item(url, "code_challenge"));
    EXPECT_EQ(ZembTestFakeGateway::header(redeem, "Authorization"), "");
    std::lock_guard lock(openedMutex_);
    EXPECT_TRUE(opened_.empty());  // not asked to open
}

TEST_F(CreditsSignIn, BrowserSignInFailuresAnswerTheBrowser) {
    struct Case {
        const char* name;
        json reply;
        bool unwritable;
        Kind kind;
        std::int64_t status;
        std::string message;
    };
    // A file where the account folder's parent should be: the reason and the place are named.
    const fs::path unwritableFolder = fs::path(folder_.path()) / "plain" / "sub";
    // A blank token counts as a server error although the status is 200, and the reply's body
    // becomes the message. A failure to save is local, so its status is 0.
    const Case cases[] = {
        {"refused", {{"status", 400}, {"body", "bad code"}}, false, Kind::serverError, 400, "bad code"},
        {"blank token", {{"json", {{"access_token", "   "}}}}, false, Kind::serverError, 200,
         R"({"access_token": "   "})"},
        {"not saved", {{"json", {{"access_token", "tok"}}}}, true, Kind::signInFailed, 0,
         "The sign-in could not be saved in " + unwritableFolder.string() + ": " + std::strerror(ENOTDIR) + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.setReply("POST /v1/connect/token", c.reply);
        // "plain" is a regular file, so a folder below it cannot be made and the system reports
        // ENOTDIR. This works even for root, whom permission bits would not stop.
        writeFile(fs::path(folder_.path()) / "plain", "");
        Manager blocked(unwritableFolder, std::nullopt, gateway_.baseURL());
        Manager* manager = c.unwritable ? &blocked : &manager_;
        std::string url;
        auto result = startBrowser(manager, "https://p.example", false, &url);
        const std::string answer = request(portOf(url), "/?code=x&state=" + item(url, "state"));
        const auto error = creditsErrorOf(result);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n"));
        // The browser gets the same text for the three failures; the caller's error is what tells
        // them apart.
        EXPECT_NE(answer.find("Connection code expired or invalid"), std::string::npos);
        // A failed sign-in must leave no token behind. This also covers the last row, where the
        // gateway did issue one.
        EXPECT_EQ(manager->savedToken(), std::nullopt);
    }
}

// A code whose bytes are not UTF-8 is refused as an invalid code; the gateway is never asked.
TEST_F(CreditsSignIn, ACodeThatIsNotUTF8IsRefusedWithoutAskingTheGateway) {
    // The gateway would grant a token if asked, so a code wrongly let through would show up as a
    // success.
    gateway_.setReply("POST /v1/connect/token", {{"json", {{"access_token", "tok"}}}});
    std::string url;
    auto result = startBrowser(&manager_, "https://p.example", false, &url);
    // The bytes FF and FE occur nowhere in UTF-8, so the decoded code cannot be valid text, while
    // the state is right and the callback itself is accepted.
    const std::string answer = request(portOf(url), "/?code=%FF%FE&state=" + item(url, "state"));
    const auto error = creditsErrorOf(result);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::signInFailed);
    EXPECT_EQ(error->message(), "Connection code expired or invalid");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_TRUE(gateway_.requests().empty());
    EXPECT_EQ(manager_.savedToken(), std::nullopt);
}

TEST_F(CreditsSignIn, BrowserOpensOnTheMainThreadAndCancelClosesThePort) {
    std::string url;
    auto cancellation = std::make_shared<ZembCancellation>();
    auto ready = std::make_shared<std::promise<std::string>>();
    // Holds nullopt if the sign-in unexpectedly succeeds, so the ASSERT_TRUE after the
    // cancellation fails instead of the test hanging.
    auto result = std::make_shared<std::promise<std::optional<ZembCreditsError>>>();
    manager_.startOneClickSignIn(
        "https://p.example", 120, true, false, [ready](const std::string& connect) { ready->set_value(connect); },
        [result](ZembCreditsResult<std::string> outcome) {
            try {
                outcome.value();
                result->set_value(std::nullopt);
            } catch (const ZembCreditsError& error) {
                result->set_value(error);
            }
        },
        cancellation);
    url = ready->get_future().get();
    // The address is opened from the main run loop, and this test runs on that thread. It has to
    // pump the loop; merely blocking here would keep the opener from running.
    ASSERT_TRUE(ZembRunLoop::main().runUntil(
        [this] {
            std::lock_guard lock(openedMutex_);
            return !opened_.empty();
        },
        std::chrono::seconds(30)));
    {
        std::lock_guard lock(openedMutex_);
        EXPECT_EQ(opened_, std::vector<std::string>{url});
    }
    cancellation->cancel();
    // Once the outcome arrives the port must already be closed, because the connection attempt
    // below follows at once.
    const auto error = result->get_future().get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::signInCancelled);
    BrowserConnection late(portOf(url));
    EXPECT_FALSE(late.connected());  // the listener is gone
}

// The kinds of the open descriptors (a file's path, "socket", "pipe", ...), so that a
// failure names what was left open; a connection replaced by another counts as the same.
std::multiset<std::string> openDescriptors() {
    // A multiset keeps the count for each kind, so one extra socket among several shows up as a
    // difference.
    std::multiset<std::string> open;
    // The walk opens a descriptor for /proc/self/fd itself. It appears in each count alike, so
    // comparisons are not disturbed.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        // "socket:[12345]" becomes "socket", since the number changes with each connection. A path
        // has no ":[" and stays whole, and a link that cannot be read counts as "?".
        open.insert(error ? "?" : target.substr(0, target.find(":[")));
    }
    return open;
}

TEST_F(CreditsSignIn, NoSocketOrPipeLeftOpenOnAnyPath) {
    // An HTTP client of its own: the shared one's connection cache may still hold a
    // connection to an earlier test's gateway, which curl closes whenever it next prunes
    // dead connections (at most once a second), in the middle of the count.
    ZembHTTPClient client;
    Manager manager{fs::path(folder_.path()) / "own-client", std::nullopt, gateway_.baseURL(), &client};
    // One sign-in first, so the gateway connection the client keeps is open already.
    gateway_.setReply("POST /v1/connect/token", {{"json", {{"access_token", "tok"}}}});
    std::string url;
    auto warmUp = startBrowser(&manager, "https://p.example", false, &url);
    request(portOf(url), "/?code=x&state=" + item(url, "state"));
    warmUp.get();
    // Taken after a complete sign-in, so whatever stays open for reuse is part of the baseline.
    const auto before = openDescriptors();

    // In order: success, a refusal by the gateway, a declined sign-in, and a wrong state followed
    // by the genuine callback.
    const std::pair<json, std::string> paths[] = {
        {{{"json", {{"access_token", "tok"}}}}, "/?code=x&state="},
        {{{"status", 400}, {"body", "no"}}, "/?code=x&state="},
        {{{"json", {{"access_token", "tok"}}}}, "/?error=denied&state="},
        {{{"json", {{"access_token", "tok"}}}}, "/?code=x&state=wrong"},
    };
    for (const auto& [reply, target] : paths) {
        SCOPED_TRACE(target);
        gateway_.setReply("POST /v1/connect/token", reply);
        auto result = startBrowser(&manager, "https://p.example", false, &url);
        // Targets that end in "state=" get the real state appended; the one that ends in "wrong"
        // is sent as it is.
        const std::string suffix = target.ends_with("state=") ? item(url, "state") : "";
        request(portOf(url), target + suffix);
        if (!target.ends_with("state="))  // a wrong state ends nothing: the genuine callback does
            request(portOf(url), "/?code=x&state=" + item(url, "state"));
        // wait() and not get(), since two of these paths end in an error that get() would throw.
        result.wait();
        // Compared as soon as the outcome is known, so the sign-in must close its descriptors
        // before it reports, not some time later.
        EXPECT_EQ(openDescriptors(), before);
    }
    auto cancellation = std::make_shared<ZembCancellation>();
    auto ready = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::promise<void>>();
    manager.startOneClickSignIn(
        "https://p.example", 120, false, false, [ready](const std::string&) { ready->set_value(); },
        [finished](ZembCreditsResult<std::string>) { finished->set_value(); }, cancellation);
    ready->get_future().wait();
    cancellation->cancel();
    finished->get_future().wait();
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(CreditsSignIn, SharedStoreRefreshRunsBetweenThePageAndTheClose) {
    gateway_.setReply("POST /v1/connect/token", {{"json", {{"access_token", "tok"}}}});
    // Declared before the hook that refers to it. It is filled once the port is known and before
    // the request is sent, so it is set by the time a callback can lead to the hook.
    std::unique_ptr<BrowserConnection> browser;
    std::string seenByHook;
    bool stillOpenInHook = false;
    // The hook is process-wide and refers to locals of this test, so it is removed again further
    // down.
    ZembCreditsAccountManager::installRefreshHook([&](std::function<void()> done) {
        char buffer[16384];
        // Does not wait: the page must already have arrived when the hook runs. A blocking read
        // would hide a page written too late.
        const ssize_t count = ::recv(browser->fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0)
            seenByHook.assign(buffer, static_cast<std::size_t>(count));
        char more = 0;
        // With the page read, an open connection has nothing to give and reports EAGAIN, whereas a
        // closed one returns 0.
        stillOpenInHook = ::recv(browser->fd(), &more, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
        // The sign-in holds the browser connection until done() is called.
        done();
    });
    auto ready = std::make_shared<std::promise<std::string>>();
    std::optional<ZembCreditsResult<std::string>> result;
    manager_.startOneClickSignIn(
        "https://p.example", 120, false, true, [ready](const std::string& url) { ready->set_value(url); },
        [&result](ZembCreditsResult<std::string> outcome) {
            // Posting to the main thread means that result is written on the thread that polls it
            // in runUntil, so it needs no lock.
            ZembMainThread::post([&result, outcome] { result.emplace(outcome); });
        });
    const std::string url = ready->get_future().get();
    browser = std::make_unique<BrowserConnection>(portOf(url));
    browser->send("GET /?code=x&state=" + item(url, "state") + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&result] { return result.has_value(); }, std::chrono::seconds(60)));
    ZembCreditsAccountManager::installRefreshHook(nullptr);
    EXPECT_EQ(result->value(), "tok");
    EXPECT_NE(seenByHook.find("✓ Zembrakor Account Connected"), std::string::npos);
    EXPECT_TRUE(stillOpenInHook);
    EXPECT_EQ(browser->answer(), "");  // closed after the hook, nothing more written
}

TEST_F(CreditsSignIn, DeviceCodeStartAndPolls) {
    gateway_.setReply("POST /v1/device/code",
                      {{"json",
                        {{"device_code", "D"}, {"user_code", "U-1"}, {"verification_uri", "https://p/v"},
                         {"verification_uri_complete", "https://p/v?c=U-1"}, {"expires_in", 30}, {"interval", 1}}}});
    // The manager adds the platform to the name it is given: "zembkit-dev" is sent as "zembkit-dev
    // Linux".
    EXPECT_EQ(manager_.startDeviceSignInAndWait("zembkit-dev").deviceCode, "D");
    EXPECT_EQ(json::parse(gateway_.requests().back()["body"].get<std::string>()),
              json({{"client", "zembkit-dev Linux"}}));
    gateway_.setReply("POST /v1/device/code", {{"status", 401}, {"body", "who"}});
    try {
        manager_.startDeviceSignInAndWait("x");
        // Reached only if the call did not throw, which would mean that the 401 was accepted.
        ADD_FAILURE();
    } catch (const ZembCreditsError& error) {
        EXPECT_EQ(error.kind(), Kind::serverError);
        EXPECT_EQ(error.status(), 401);
    }

    struct Case {
        json reply;
        std::optional<ZembDevicePollResult> result;
        std::int64_t status;  // of the serverError otherwise
    };
    // The error name decides, not the status: slow_down is recognised even with 200. An unknown
    // name, an empty token and a body that is not JSON become a server error with the reply's own
    // status.
    const Case cases[] = {
        {{{"status", 400}, {"json", {{"error", "authorization_pending"}}}}, ZembDevicePollResult::pending(), 0},
        {{{"status", 200}, {"json", {{"error", "slow_down"}}}}, ZembDevicePollResult::slowDown(), 0},
        {{{"status", 400}, {"json", {{"error", "access_denied"}}}}, ZembDevicePollResult::denied(), 0},
        {{{"status", 400}, {"json", {{"error", "expired_token"}}}}, ZembDevicePollResult::expired(), 0},
        {{{"status", 400}, {"json", {{"error", "invalid_grant"}}}}, ZembDevicePollResult::expired(), 0},
        {{{"status", 400}, {"json", {{"error", "bogus"}}}}, std::nullopt, 400},
        {{{"status", 200}, {"json", {{"access_token", ""}}}}, std::nullopt, 200},
        {{{"status", 200}, {"body", "not json"}}, std::nullopt, 200},
        {{{"status", 200}, {"json", {{"access_token", "tok"}}}}, ZembDevicePollResult::approved("tok"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        gateway_.setReply("POST /v1/device/token", c.reply);
        try {
            const ZembDevicePollResult result = manager_.pollDeviceSignInAndWait("D");
            // A result where the row expects an error fails here, before the empty optional is
            // read; the catch block checks the opposite case.
            ASSERT_TRUE(c.result);
            EXPECT_EQ(result, *c.result);
        } catch (const ZembCreditsError& error) {
            ASSERT_FALSE(c.result) << error.what();
            EXPECT_EQ(error.kind(), Kind::serverError);
            EXPECT_EQ(error.status(), c.status);
        }
    }
    EXPECT_EQ(json::parse(gateway_.requests().back()["body"].get<std::string>()), json({{"device_code", "D"}}));
    EXPECT_EQ(manager_.savedToken(), "tok");  // saved before the poll returned
}

TEST(CreditsURLOpener, OpensOnlyWebAddresses) {
    std::vector<std::string> opened;
    ZembURLOpener::installHandler([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "zembdns://open", "", "https://"})
        EXPECT_FALSE(ZembURLOpener::open(refused)) << refused;
    EXPECT_TRUE(ZembURLOpener::open("https://portal.zembrakor.example/kredi"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://portal.zembrakor.example/kredi"});
    // The handler refers to the local list, and the second half of the test needs the path without
    // a handler.
    ZembURLOpener::installHandler(nullptr);

    // Without a handler the address goes to xdg-open as its one argument.
    ZembTestFolder bin("zemb-opener");
    const fs::path record = fs::path(bin.path()) / "record";
    const fs::path stub = fs::path(bin.path()) / "xdg-open";
    // The stub records how many arguments it got and the first of them. It writes to a second name
    // and renames the file, so the waiting test cannot read it half written.
    writeFile(stub, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > " + record.string() + ".new && mv " + record.string() +
                        ".new " + record.string() + "\n");
    fs::permissions(stub, fs::perms::owner_all);
    // The stub's folder goes in front of the old PATH, so it is found before a real xdg-open while
    // the shell tools it uses stay reachable.
    const std::string savedPath = std::getenv("PATH");
    ::setenv("PATH", (bin.path() + ":" + savedPath).c_str(), 1);
    EXPECT_FALSE(ZembURLOpener::open("javascript:alert(1)"));
    // A shell would split this address at "&" and ";" and run $(id). Arriving unchanged as one
    // argument shows that it is not passed through one.
    EXPECT_TRUE(ZembURLOpener::open("https://p.example/a?x=1&y=$(id);z"));
    ::setenv("PATH", savedPath.c_str(), 1);
    // The stub is a process of its own and may still be running when open() returns.
    ASSERT_TRUE(waitForFile(record, std::chrono::seconds(30)));
    EXPECT_EQ(contentsOf(record), "1\nhttps://p.example/a?x=1&y=$(id);z\n");
}

}  // namespace
