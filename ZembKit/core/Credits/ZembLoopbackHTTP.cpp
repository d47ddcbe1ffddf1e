/*
 * Receives a browser's sign-in callback on a loopback port. bindEphemeralLoopback opens the
 * listener; awaitCallback then runs blockingAcceptLoop on its own thread and delivers a hit or an
 * exception through a future. The loop polls the listener, the cancel pipe and its open
 * connections together and answers unsuitable requests itself. On a hit the client socket is
 * handed over still open, so the receiver must answer and close it, for example with
 * writeHTMLPage. The listening socket stays the caller's to close. readRequestTarget reads a
 * single connection outside that loop.
 */
#include "ZembKit/core/Credits/ZembLoopbackHTTP.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include "ZembKit/core/Credits/ZembCreditsError.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Caps the bytes kept for a connection, not only the line, and sizes the read buffers.
constexpr std::size_t maxRequestLine = 8192;
// Connections served side by side; one more closes the oldest, so a crowd of idle local
// clients never keeps the browser's callback waiting.
constexpr std::size_t maxConnections = 32;

constexpr std::string_view red = "#ff647c";
constexpr std::string_view amber = "#ffb84d";

std::string text(std::string_view en, std::string_view tr, ZembLanguage language) {
    return zembText(en, tr, std::nullopt, language);
}

// Closes the socket before throwing, since bindEphemeralLoopback has no guard that would; -1 means
// there is none yet.
[[noreturn]] void failBinding(int fd, std::string_view en, std::string_view tr) {
    if (fd >= 0)
        ::close(fd);
    throw ZembCreditsError::signInFailed(text(en, tr, ZembLanguage::current()));
}

// Single quotes pass unchanged, so the result suits element text and double-quoted attributes
// only.
std::string escaped(std::string_view raw) {
    std::string out;
    for (char c : raw) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A '%' without two hex digits after it stays literal, and '+' does not become a space. In "a%2Fb"
// the digits give 2 * 16 + 15 = 47, so the result is "a/b".
std::string percentDecoded(std::string_view raw) {
    std::string out;
    for (std::size_t index = 0; index < raw.size(); ++index) {
        if (raw[index] == '%' && index + 2 < raw.size()) {
            const int high = hexValue(raw[index + 1]);
            const int low = hexValue(raw[index + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                index += 2;
                continue;
            }
        }
        out.push_back(raw[index]);
    }
    return out;
}

struct ParsedTarget {
    std::string path;
    std::map<std::string, std::string> items;  // the items with a value; a later one wins
};

// curl allocates the string, so it is copied and released with curl_free. An absent part, such as
// a missing query, comes back empty.
std::string urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr)
        return {};
    std::string result(value);
    curl_free(value);
    return result;
}

std::optional<ParsedTarget> parseTarget(const std::string& target) {
    CURLU* url = curl_url();
    if (url == nullptr)
        return std::nullopt;
    // The request line carries only a path and query; the fixed scheme and host make it a full URL
    // that curl can parse, and are not read again.
    const std::string whole = "http://127.0.0.1" + target;
    if (curl_url_set(url, CURLUPART_URL, whole.c_str(), 0) != CURLUE_OK) {
        curl_url_cleanup(url);
        return std::nullopt;
    }
    ParsedTarget parsed;
    parsed.path = urlPart(url, CURLUPART_PATH);
    const std::string query = urlPart(url, CURLUPART_QUERY);
    curl_url_cleanup(url);
    // Split before decoding, so an encoded "%26" or "%3D" inside a value does not act as a
    // separator.
    std::string_view rest = query;
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        // Only the first '=' divides: "state=a=b" gives the value "a=b". An item "code" without
        // '=' is skipped, while "code=" is stored with an empty value.
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            continue;
        parsed.items[percentDecoded(item.substr(0, equals))] = percentDecoded(item.substr(equals + 1));
    }
    return parsed;
}

// Limits each blocking receive or send to five seconds, not the whole exchange, so a stalled
// browser cannot hold the receiver in one call for ever.
void setTimeouts(int fd) {
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Equal lengths first, then a comparison that takes the same time wherever they differ.
bool sameState(std::string_view received, std::string_view expected) {
    // An empty expected state matches nothing, not even an empty received one.
    return !expected.empty() && received.size() == expected.size() &&
           CRYPTO_memcmp(received.data(), expected.data(), expected.size()) == 0;
}

// Answers without waiting on the peer: a result page fits a fresh connection's send buffer,
// and a client that reads nothing must not hold the loop.
void answerAndClose(int fd, std::string_view response) {
    while (!response.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE. A full
        // send buffer also gives an error here, and the rest of the answer is dropped.
        const ssize_t written = ::send(fd, response.data(), response.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written <= 0)
            break;
        response.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);
}

// Turns the time left into a poll timeout between 100 ms and one minute: 2.5 s gives 2500, 0.02 s
// gives 100 and 300 s gives 60000. Clamping before the cast keeps a huge value from overflowing
// int; NaN is caught first because clamp would pass it on.
int pollMilliseconds(double remainingSeconds) {
    const double product = remainingSeconds * 1000.0;
    if (std::isnan(product))
        return 100;
    return static_cast<int>(std::clamp(product, 100.0, 60000.0));
}

// Takes the second word of the request line: "GET /cb?code=a HTTP/1.1" gives "/cb?code=a". Neither
// the method nor the version is checked, and a line without a version is accepted.
std::optional<std::string> requestTarget(std::string_view bytes, bool complete) {
    const std::size_t end = bytes.find("\r\n");
    // Without a line end only the bytes of a peer that stopped sending count; 8,192 bytes
    // that never end a line are no request.
    if (end == std::string_view::npos && (!complete || bytes.size() >= maxRequestLine))
        return std::nullopt;
    // Only the request line must be UTF-8: the headers after it are never read.
    const std::string_view line = bytes.substr(0, end);
    if (!ZembUTF8::isValid(line))
        return std::nullopt;
    std::vector<std::string_view> words;
    std::size_t start = 0;
    // After a trailing space start equals the size; substr then gives an empty word, which is
    // dropped like those between repeated spaces.
    while (start <= line.size()) {
        const std::size_t space = line.find(' ', start);
        const std::size_t length = space == std::string_view::npos ? std::string_view::npos : space - start;
        const std::string_view word = line.substr(start, length);
        if (!word.empty())
            words.push_back(word);
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    if (words.size() < 2)
        return std::nullopt;
    return std::string(words[1]);
}

}  // namespace

namespace ZembLoopbackHTTP {

std::pair<int, std::uint16_t> bindEphemeralLoopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        failBinding(-1, "Could not open local loopback socket.", "Yerel bağlantı soketi açılamadı.");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Bound to the loopback address only, so other machines cannot connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below finds out which one.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        failBinding(fd, "Could not bind loopback callback port.", "Yerel geri çağrı portu bağlanamadı.");
    // Room for a burst of local connections while the loop accepts them one by one.
    if (::listen(fd, 64) != 0)
        failBinding(fd, "Could not listen on loopback callback port.", "Yerel geri çağrı portu dinlenemedi.");
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 || ntohs(bound.sin_port) == 0)
        failBinding(fd, "Could not determine assigned loopback port.", "Atanan yerel port okunamadı.");
    // The caller owns the descriptor from here; the port is in host byte order.
    return {fd, ntohs(bound.sin_port)};
}

// Reads one connection up to its line end, the size cap or the peer's last byte. Timeout, cancel
// and a malformed line all give nullopt, so the caller cannot tell them apart here; fd is left
// open in every case.
std::optional<std::string> readRequestTarget(int fd, Clock::time_point deadline,
                                             const ZembLoopbackCancelSignal* signal) {
    std::string bytes;
    while (bytes.size() < maxRequestLine) {
        // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as expired.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0 || (signal != nullptr && signal->isCancelled()))
            return std::nullopt;
        pollfd watched[2] = {{fd, POLLIN, 0}, {signal != nullptr ? signal->readFD() : -1, POLLIN, 0}};
        // Without a usable pipe only the connection is polled, and a cancel is noticed only at the
        // top of the next round.
        const int ready = ::poll(watched, watched[1].fd >= 0 ? 2 : 1, static_cast<int>(remaining.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (watched[1].fd >= 0 && watched[1].revents != 0))
            return std::nullopt;
        char buffer[maxRequestLine];
        // Asks for no more than the cap leaves, so bytes never grows past maxRequestLine.
        const ssize_t count = ::recv(fd, buffer, maxRequestLine - bytes.size(), MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero is the peer's end and a negative count a real error; what has arrived is then
        // judged as a complete request, even without a line end.
        if (count <= 0)
            return requestTarget(bytes, true);
        bytes.append(buffer, static_cast<std::size_t>(count));
        if (bytes.find("\r\n") != std::string::npos)
            break;
    }
    return requestTarget(bytes, false);
}

// Sends until everything is out or a send fails. The failure is not reported, and the socket stays
// open for the caller to close.
void writeRawResponse(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Title and message are escaped here, so callers pass plain text; accentHex goes into the style
// attribute as it stands.
std::string htmlPage(std::string_view title, std::string_view message, std::string_view accentHex) {
    const std::string safeTitle = escaped(title);
    return "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>" + safeTitle +
           "</title></head>\n<body style=\"font-family:-apple-system,BlinkMacSystemFont,system-ui,sans-serif;"
           "background:#0d0e1a;color:#f8fafc;padding:48px;text-align:center;line-height:1.5\">\n"
           "<div style=\"max-width:460px;margin:0 auto;padding:28px;border-radius:16px;"
           "background:rgba(255,255,255,0.06);border:1px solid rgba(255,255,255,0.14)\">\n<h2 style=\"color:" +
           std::string(accentHex) + ";margin:0 0 12px 0\">" + safeTitle +
           "</h2>\n<p style=\"color:rgba(255,255,255,0.78);margin:0\">" + escaped(message) +
           "</p>\n</div>\n</body>\n</html>";
}

std::string htmlResponse(int status, std::string_view reason, std::string_view title, std::string_view message,
                         std::string_view accentHex) {
    // Built first because Content-Length needs its size in bytes, not characters: a letter such as
    // "ş" counts as two in UTF-8.
    const std::string page = htmlPage(title, message, accentHex);
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
           "\r\nConnection: close\r\n\r\n" + page;
}

void writeHTMLPage(int fd, int status, std::string_view reason, std::string_view title, std::string_view message,
                   std::string_view accentHex) {
    writeRawResponse(fd, htmlResponse(status, reason, title, message, accentHex));
}

// Runs until it returns a hit or throws: signInFailed for a declined callback or a socket error,
// signInTimedOut, or signInCancelled. Each round drops expired connections, polls, looks for a
// cancel, reads, answers finished requests and accepts last. expectedState is only a view, so its
// text must outlive the call.
ZembLoopbackCallbackHit blockingAcceptLoop(int listenFD, std::string_view expectedState, double timeoutSeconds,
                                           ZembLoopbackCancelSignal& signal, std::chrono::milliseconds connectionLimit) {
    // Zero, negative and NaN timeouts all become one second.
    const double seconds = std::isnan(timeoutSeconds) ? 1.0 : std::max(timeoutSeconds, 1.0);
    // The cap of 100 years, about 3.15e18 ns, keeps the conversion within a signed 64-bit count of
    // nanoseconds.
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::min(seconds, 100.0 * 365 * 86400)));
    // Read once, so all pages of this wait use one language even if the setting changes meanwhile.
    const ZembLanguage language = ZembLanguage::current();
    auto pick = [language](std::string_view en, std::string_view tr) { return text(en, tr, language); };

    // The connections being read, oldest first; each closed on every way out but the hit's.
    struct Connection {
        int fd;
        Clock::time_point deadline;
        std::string bytes;
        bool ended = false;  // the peer stopped sending
    };
    std::deque<Connection> connections;
    // Declared after the list, so it is destroyed first and still finds the entries. It does not
    // cover sockets moved to finished below; those are closed by hand.
    struct CloseAll {
        std::deque<Connection>& connections;
        ~CloseAll() {
            for (const Connection& connection : connections)
                ::close(connection.fd);
        }
    } closeAll{connections};

    // The answer to one request: nothing more to do (the connection is answered and
    // closed), or the hit; a declined callback throws.
    auto handle = [&](int client, const std::optional<std::string>& target) -> std::optional<ZembLoopbackCallbackHit> {
        const std::optional<ParsedTarget> parsed = target ? parseTarget(*target) : std::nullopt;
        // There is no request line to reply to, for instance when the peer hung up without sending
        // one.
        if (!target) {
            ::close(client);
            return std::nullopt;
        }
        if (!parsed) {
            answerAndClose(client, htmlResponse(400, "Bad Request", pick("Invalid request", "Geçersiz istek"),
                                                pick("You can close this tab and try again.",
                                                     "Bu sekmeyi kapatıp yeniden deneyebilirsiniz."),
                                                red));
            return std::nullopt;
        }
        // Browsers request these on their own; an empty reply keeps them from being taken for a
        // callback without a code.
        if (parsed->path == "/favicon.ico" || parsed->path == "/robots.txt") {
            answerAndClose(client, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
            return std::nullopt;
        }
        const auto& items = parsed->items;
        auto value = [&items](const char* name) -> std::optional<std::string> {
            auto found = items.find(name);
            return found == items.end() ? std::nullopt : std::optional(found->second);
        };
        const std::string code = ZembUnicode::trimmingWhitespaceAndNewlines(value("code").value_or(""));
        const std::string state = ZembUnicode::trimmingWhitespaceAndNewlines(value("state").value_or(""));
        const std::optional<std::string> error = value("error");
        // An empty "error=" is not a refusal; such a request still needs a code.
        const bool declined = error && !error->empty();
        if (code.empty() && !declined) {
            answerAndClose(client, htmlResponse(400, "Bad Request",
                                                pick("Missing authorization code", "Yetkilendirme kodu eksik"),
                                                pick("You can close this tab and try connecting again.",
                                                     "Bu sekmeyi kapatıp yeniden bağlanmayı deneyebilirsiniz."),
                                                amber));
            return std::nullopt;
        }
        if (!sameState(state, expectedState)) {
            // A code or an error counts only with the state this sign-in sent; any local
            // program can send the others, so they end nothing and the wait goes on.
            answerAndClose(
                client,
                htmlResponse(400, "Bad Request", pick("Connection verification failed", "Bağlantı doğrulanamadı"),
                             pick("Security state mismatch. Please close this tab and try again.",
                                  "Güvenlik durumu uyuşmadı. Bu sekmeyi kapatıp yeniden deneyebilirsiniz."),
                             red));
            return std::nullopt;
        }
        // Tested after the state and before the hit, so a request with both an error and a code
        // counts as declined.
        if (declined) {
            // The same text goes to the page and into the exception; the bare error value stands
            // in only when no description was sent.
            const std::string message = value("error_description").value_or(*error);
            answerAndClose(client, htmlResponse(400, "Bad Request", pick("Connection declined", "Bağlantı reddedildi"),
                                                message, red));
            throw ZembCreditsError::signInFailed(message);
        }
        // The receiver answers the browser with blocking writes of its own.
        const int flags = ::fcntl(client, F_GETFL);
        if (flags >= 0)
            ::fcntl(client, F_SETFL, flags & ~O_NONBLOCK);
        setTimeouts(client);
        // The socket passes to the receiver; it is in neither list's clean-up any more.
        return ZembLoopbackCallbackHit{code, client};
    };

    // Catches a cancel made before the wait began, even if the pipe has been closed since.
    if (signal.isCancelled())
        throw ZembCreditsError::signInCancelled();
    std::vector<pollfd> watched;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const double remaining = std::chrono::duration<double>(deadline - now).count();
        if (remaining <= 0)
            throw ZembCreditsError::signInTimedOut();
        // A connection past its own limit is closed without an answer.
        std::erase_if(connections, [now](const Connection& connection) {
            if (now < connection.deadline)
                return false;
            ::close(connection.fd);
            return true;
        });
        int timeout = pollMilliseconds(remaining);
        for (const Connection& connection : connections) {
            // Shortens the wait to the nearest connection limit: with 8 s of sign-in left and a
            // connection due in 1200 ms, poll gets 1200. Rounding up avoids spinning at 0 ms
            // through the last fraction.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - now);
            timeout = std::min(timeout, static_cast<int>(left.count()));
        }

        const int pipeFD = signal.readFD();
        // Slot 0 is the listener, slot 1 the pipe, and connection i sits in slot i + 2; the
        // reading loop below relies on this order. poll ignores a descriptor of -1 and reports no
        // events for it.
        watched.assign({{listenFD, POLLIN, 0}, {pipeFD, POLLIN, 0}});
        for (const Connection& connection : connections)
            watched.push_back({connection.fd, POLLIN, 0});
        const int ready = ::poll(watched.data(), watched.size(), std::max(timeout, 0));
        if (ready < 0) {
            if (errno != EINTR)
                throw ZembCreditsError::signInFailed("Loopback poll error (" + std::to_string(errno) + ").");
        } else {
            // The flag is tested beside the pipe, so a cancel without a working pipe is still
            // noticed when the poll returns, at the latest after its one-minute cap.
            if (signal.isCancelled() || (pipeFD >= 0 && (watched[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0))
                throw ZembCreditsError::signInCancelled();
            // Reads of the connections that have bytes, each served as far as it has come.
            std::vector<Connection> finished;
            // slot advances every time, but index stays put after an erase because the next
            // connection slides into its place. If B of A, B, C is finished, C moves to index 1
            // while its events are still in slot 4.
            for (std::size_t index = 0, slot = 2; index < connections.size(); ++slot) {
                Connection& connection = connections[index];
                if (watched[slot].revents == 0) {
                    ++index;
                    continue;
                }
                char buffer[maxRequestLine];
                // The requested size is never zero, because a connection that reaches the cap
                // leaves the list in the same round. A zero-byte read would look like the peer's
                // end.
                const ssize_t count =
                    ::recv(connection.fd, buffer, maxRequestLine - connection.bytes.size(), MSG_DONTWAIT);
                if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
                    ++index;
                    continue;
                }
                // A read error counts as an end too, and requestTarget then judges whatever
                // arrived before it.
                const bool ended = count <= 0;
                if (!ended)
                    connection.bytes.append(buffer, static_cast<std::size_t>(count));
                if (!ended && connection.bytes.find("\r\n") == std::string::npos &&
                    connection.bytes.size() < maxRequestLine) {
                    ++index;
                    continue;
                }
                connection.ended = ended;
                // Moved out before the erase, which invalidates the reference; from here closeAll
                // no longer covers this socket.
                finished.push_back(std::move(connection));
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
            }
            for (std::size_t index = 0; index < finished.size(); ++index) {
                const Connection& done = finished[index];
                std::optional<ZembLoopbackCallbackHit> hit;
                try {
                    hit = handle(done.fd, requestTarget(done.bytes, done.ended));
                } catch (...) {
                    // handle has already answered and closed a declined connection, so only the
                    // ones after it remain to be closed.
                    for (std::size_t rest = index + 1; rest < finished.size(); ++rest)
                        ::close(finished[rest].fd);
                    throw;
                }
                // The first hit wins: later finished requests are closed unanswered, and closeAll
                // takes the connections still being read.
                if (hit) {
                    for (std::size_t rest = index + 1; rest < finished.size(); ++rest)
                        ::close(finished[rest].fd);
                    return *hit;
                }
            }
            // Accepting comes after the reads because a new connection has no slot in this round's
            // watched. One is taken per round; the others wait in the listen backlog.
            if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
                const int client = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0) {
                    // These errors pass, such as a client that gave up before it was accepted, so
                    // the loop simply polls again.
                    if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                        throw ZembCreditsError::signInFailed("Loopback accept error (" + std::to_string(errno) +
                                                             ").");
                } else {
                    if (connections.size() >= maxConnections) {
                        ::close(connections.front().fd);
                        // New connections are added at the back, so the front is always the
                        // oldest.
                        connections.pop_front();
                    }
                    // One limit for the whole request line, never past the sign-in's own.
                    connections.push_back({client, std::min(Clock::now() + connectionLimit, deadline), {}, false});
                }
            }
        }
        // Repeated here because an interrupted poll skips the check above.
        if (signal.isCancelled())
            throw ZembCreditsError::signInCancelled();
    }
}

// Returns at once while the wait runs on a detached thread. signal must not be null, and
// cancelling it is the way to end the wait early. The thread keeps its own copy of the state but
// only the number of listenFD, so the listener must stay open until the future is ready.
std::future<ZembLoopbackCallbackHit> awaitCallback(int listenFD, std::string expectedState, double timeoutSeconds,
                                                   std::shared_ptr<ZembLoopbackCancelSignal> signal,
                                                   std::chrono::milliseconds connectionLimit) {
    auto promise = std::make_shared<std::promise<ZembLoopbackCallbackHit>>();
    std::future<ZembLoopbackCallbackHit> future = promise->get_future();
    std::thread([promise, listenFD, expectedState = std::move(expectedState), timeoutSeconds,
                 signal = std::move(signal), connectionLimit] {
        try {
            promise->set_value(blockingAcceptLoop(listenFD, expectedState, timeoutSeconds, *signal, connectionLimit));
        } catch (...) {
            // Carries the loop's exception across threads; the future's get() rethrows it to the
            // receiver.
            promise->set_exception(std::current_exception());
        }
    }).detach();
    return future;
}

}  // namespace ZembLoopbackHTTP
