/*
 * Carries DNS queries to one HTTPS server over a single TLS connection, with HTTP/2 through
 * nghttp2 or a small HTTP/1.1 parser. Setup runs from open through connect, startTLS and handshake
 * to established; afterwards send queues requests, flush writes them, and readable feeds what
 * arrives to consume. Socket handlers hold a shared pointer to the connection, take the shard's
 * Turn before touching it, and check state_, which may have become closed while they waited.
 * Attempts are borrowed pointers, detached before their outcome is reported. lose ends the
 * connection and tells the shard; abandon ends it silently.
 */
#include "dns-core/upstream/DNSOverHTTPSConnection.hpp"

#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "dns-core/upstream/DNSOverHTTPSExchange.hpp"
#include "dns-core/upstream/DNSOverHTTPSShard.hpp"
#include "dns-core/upstream/DNSOverHTTPSTLSContext.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"
#include "dns-core/upstream/URLLoadingError.hpp"
#include "dns-core/upstream/UpstreamSocket.hpp"

namespace {

// A DNS message never exceeds this; a larger body is not read further.
constexpr std::size_t maximumReplySize = 65535;
// A DoH reply's headers are a few dozen bytes; a server sending more is not followed.
constexpr std::size_t maximumHeaderBytes = 16 * 1024;
// Frames taken from the session per write while the socket lags.
constexpr std::size_t writeBatch = 64 * 1024;
// The flow-control window that all streams share: 16777216 bytes, room for 256 replies of the
// maximum 65535 bytes at once.
constexpr std::int32_t connectionWindow = 16 * 1024 * 1024;
constexpr char userAgent[] = "ZembDNS/1.0";
constexpr char dnsMessage[] = "application/dns-message";

// curl's codes and texts, which callers and logs already know.
constexpr int couldNotResolveCode = 6;
constexpr int couldNotConnectCode = 7;
constexpr int http2Code = 16;
constexpr int sslConnectCode = 35;
constexpr int receiveErrorCode = 56;
constexpr int peerVerificationCode = 60;
constexpr int http2StreamCode = 92;

std::exception_ptr loadingError(int code, std::string text) {
    return std::make_exception_ptr(URLLoadingError(code, std::move(text)));
}

std::exception_ptr oversizedError() {
    return std::make_exception_ptr(
        EncryptedDNSError::transportError("the DoH reply is larger than a DNS message (65535 bytes)"));
}

std::exception_ptr headersTooLargeError() {
    return std::make_exception_ptr(
        EncryptedDNSError::transportError("the DoH reply's headers are larger than 16384 bytes"));
}

// nghttp2 keeps these pointers instead of copying, so both texts must live until the frame is
// written. Literals and the origin's authority do; text built for one request needs an entry
// without the no-copy flag for its value. Names must be lower case, as HTTP/2 demands.
nghttp2_nv header(std::string_view name, std::string_view value) {
    return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
            reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
            NGHTTP2_NV_FLAG_NO_COPY_NAME | NGHTTP2_NV_FLAG_NO_COPY_VALUE};
}

// Setting bit 0x20 folds the case of ASCII letters: 'C' (0x43) and 'c' (0x63) both become 0x63. A
// hyphen (0x2D) has the bit already.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

}  // namespace

// What nghttp2 calls while it reads or writes for a connection. A stream's user data is its
// Attempt, and null once the attempt was cancelled or reported, so the callbacks take null to mean
// that nobody waits for the stream any more.
struct DNSOverHTTPSConnection::Callbacks {
    static Attempt* attemptOf(nghttp2_session* session, std::int32_t stream) {
        return static_cast<Attempt*>(nghttp2_session_get_stream_user_data(session, stream));
    }

    static int onHeader(nghttp2_session* session, const nghttp2_frame* frame, const std::uint8_t* name,
                        std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength, std::uint8_t,
                        void*) {
        if (frame->hd.type != NGHTTP2_HEADERS)
            return 0;
        Attempt* attempt = attemptOf(session, frame->hd.stream_id);
        if (attempt == nullptr)
            return 0;
        // Adds up over the whole stream, so interim replies and trailers count against the same
        // limit as the reply's own headers.
        attempt->headerBytes += nameLength + valueLength;
        if (attempt->headerBytes > maximumHeaderBytes) {
            attempt->failure = headersTooLargeError();
            // This result makes nghttp2 reset the one stream and leave the connection running.
            // onStreamClose then finds the failure recorded above.
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        }
        const std::string_view field(reinterpret_cast<const char*>(name), nameLength);
        if (field == ":status") {
            int status = 0;
            const char* text = reinterpret_cast<const char*>(value);
            // The whole value must be a number: "200" gives 200, "20x" gives 0, which counts as no
            // status at all. An interim status such as 103 is overwritten by the final one.
            auto [end, error] = std::from_chars(text, text + valueLength, status);
            attempt->status = error == std::errc() && end == text + valueLength ? status : 0;
        }
        return 0;
    }

    static int onData(nghttp2_session* session, std::uint8_t, std::int32_t stream, const std::uint8_t* data,
                      std::size_t length, void*) {
        Attempt* attempt = attemptOf(session, stream);
        // An error page is not kept: only the status matters then.
        if (attempt == nullptr || attempt->failure || attempt->status < 200 || attempt->status > 299)
            return 0;
        // Checked before the bytes are stored: with 65000 held, a piece of 600 would make 65600,
        // so the stream is reset. Pieces that still arrive before it closes are dropped by the
        // failure check above.
        if (attempt->reply.size() + length > maximumReplySize) {
            attempt->failure = oversizedError();
            nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream, NGHTTP2_CANCEL);
            return 0;
        }
        attempt->reply.insert(attempt->reply.end(), data, data + length);
        return 0;
    }

    // Turns the end of a stream into one report to the shard. The attempt is unhooked from the
    // stream and from attempts_ first, so nothing here refers to it any longer, whatever the shard
    // then does with it.
    static int onStreamClose(nghttp2_session* session, std::int32_t stream, std::uint32_t code, void* self) {
        auto* connection = static_cast<DNSOverHTTPSConnection*>(self);
        Attempt* attempt = attemptOf(session, stream);
        if (attempt == nullptr || connection->state_ == State::closed)
            return 0;
        nghttp2_session_set_stream_user_data(session, stream, nullptr);
        connection->detach(attempt);
        DNSOverHTTPSShard& shard = connection->shard_;
        const auto now = connection->readAt_;
        // A failure recorded here goes first: the stream then ends with the code of our own reset,
        // which says less than the recorded error.
        if (attempt->failure) {
            shard.attemptFailed(attempt, attempt->failure, now);
        } else if (code == NGHTTP2_NO_ERROR && attempt->status != 0) {
            // A clean end with any status is a reply, a 500 included; the attempt carries the
            // status along for the shard.
            shard.replied(*connection, attempt, attempt->exchange->id, now);
        } else if (code == NGHTTP2_REFUSED_STREAM && attempt->status == 0) {
            // Not processed (above the server's limit, or past its GOAWAY): the policy sends
            // it again, on this connection once its limit allows.
            shard.refused(*connection, attempt, connection->settingsReceived_ ? connection->announcedStreams() : 0,
                          connection->streamLostError(stream, code), now);
        } else {
            shard.attemptFailed(attempt, connection->streamLostError(stream, code), now);
        }
        return 0;
    }

    static int onFrame(nghttp2_session* session, const nghttp2_frame* frame, void* self) {
        auto* connection = static_cast<DNSOverHTTPSConnection*>(self);
        if (connection->state_ == State::closed)
            return 0;
        DNSOverHTTPSShard& shard = connection->shard_;
        // An acknowledgement merely confirms our own SETTINGS and says nothing about the server's
        // limit.
        if (frame->hd.type == NGHTTP2_SETTINGS && (frame->hd.flags & NGHTTP2_FLAG_ACK) == 0) {
            // The server said how many streams it takes.
            connection->settingsReceived_ = true;
            shard.announced(*connection, connection->announcedStreams(), connection->readAt_);
        } else if (frame->hd.type == NGHTTP2_PING && (frame->hd.flags & NGHTTP2_FLAG_ACK) != 0) {
            std::uint64_t number = 0;
            // Most significant byte first, the reverse of what ping writes: six zero bytes, 1 and
            // 2 give 258.
            for (const std::uint8_t byte : frame->ping.opaque_data)
                number = number << 8 | byte;
            shard.pingAnswered(*connection, number, connection->readAt_);
        } else if (frame->hd.type == NGHTTP2_GOAWAY) {
            // No new streams here; the ones it did not take are closed as refused.
            connection->goingAway_ = true;
            shard.goingAway(*connection, connection->readAt_);
        }
        (void)session;
        return 0;
    }

    // The body comes from the stream's attempt, gone once it is cancelled.
    static ssize_t readBody(nghttp2_session* session, std::int32_t stream, std::uint8_t* buffer,
                            std::size_t length, std::uint32_t* flags, nghttp2_data_source*, void*) {
        Attempt* attempt = attemptOf(session, stream);
        if (attempt == nullptr)
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        const std::vector<std::uint8_t>& body = attempt->exchange->request.body;
        // nghttp2 asks for the body in pieces as the windows and frames allow, and bodyOffset
        // remembers the place. A body of 100 bytes read 40 at a time goes out as 40, 40 and 20,
        // with the end flag on the last piece.
        const std::size_t count = std::min(length, body.size() - attempt->bodyOffset);
        std::memcpy(buffer, body.data() + attempt->bodyOffset, count);
        attempt->bodyOffset += count;
        if (attempt->bodyOffset == body.size())
            *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(count);
    }

    // The session's own account of a frame that broke the protocol.
    static int onError(nghttp2_session*, int, const char* message, std::size_t length, void* self) {
        auto* connection = static_cast<DNSOverHTTPSConnection*>(self);
        // The first message is kept, as it is the one nearest to the cause; sessionOver and
        // consume put it in the error.
        if (connection->protocolError_.empty())
            connection->protocolError_.assign(message, length);
        return 0;
    }

    static nghttp2_session_callbacks* make() {
        nghttp2_session_callbacks* callbacks = nullptr;
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &onHeader);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &onData);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &onStreamClose);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &onFrame);
        nghttp2_session_callbacks_set_error_callback2(callbacks, &onError);
        return callbacks;
    }

    static nghttp2_option* options(long streamLimit) {
        nghttp2_option* option = nullptr;
        nghttp2_option_new(&option);
        // Until the server's SETTINGS arrive, nghttp2 counts on this many concurrent streams; the
        // announced value then replaces it.
        nghttp2_option_set_peer_max_concurrent_streams(option, static_cast<std::uint32_t>(streamLimit));
        return option;
    }
};

// Nothing is started here: open needs shared_from_this, which does not work before a shared
// pointer owns the object. The stream limit is raised to at least 1, so a 0 or negative setting
// still lets one request through.
DNSOverHTTPSConnection::DNSOverHTTPSConnection(DNSOverHTTPSShard& shard, DNSOverHTTPSOrigin& origin,
                                               UpstreamConnectionPolicy::ConnectionID id, long streamLimit)
    : shard_(shard),
      origin_(origin),
      id_(id),
      streamLimit_(std::max(1L, streamLimit)),
      socket_(shard.io()),
      resolver_(shard.io()),
      started_(std::chrono::steady_clock::now()) {}

DNSOverHTTPSConnection::~DNSOverHTTPSConnection() {
    closeSocket();
}

// The server's limit, kept between 1 and our own: with streamLimit_ at 100, an announced 250 gives
// 100, 30 gives 30 and 0 gives 1. It reads session_, so it needs an HTTP/2 session.
std::size_t DNSOverHTTPSConnection::announcedStreams() const {
    const auto allowed = nghttp2_session_get_remote_settings(session_, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
    return static_cast<std::size_t>(std::max<long>(1, std::min<long>(streamLimit_, allowed)));
}

// Takes the target's fixed endpoints when there are some and resolves the host name otherwise.
// Either way connect runs in a later handler with a Turn of its own, after open has returned.
void DNSOverHTTPSConnection::open() {
    auto self = shared_from_this();
    const DNSOverHTTPSTarget& target = origin_.target;
    if (!target.endpoints.empty()) {
        std::vector<asio::ip::tcp::endpoint> endpoints;
        for (const auto& endpoint : target.endpoints)
            endpoints.emplace_back(asio::ip::make_address(endpoint.address), endpoint.port);
        asio::post(shard_.io(), [self, endpoints = std::move(endpoints)]() mutable {
            DNSOverHTTPSShard::Turn turn(self->shard_);
            self->connect(std::move(endpoints));
        });
        return;
    }
    resolver_.async_resolve(
        target.host, std::to_string(target.port),
        [self](const asio::error_code& error, asio::ip::tcp::resolver::results_type results) {
            DNSOverHTTPSShard::Turn turn(self->shard_);
            // Checked before the error: closeSocket cancels a running lookup, and that
            // cancellation must not be reported as a host that could not be resolved.
            if (self->state_ == State::closed)
                return;
            if (error || results.empty())
                self->lose(loadingError(couldNotResolveCode, "Could not resolve host: " + self->origin_.target.host));
            else
                self->connect({results.begin(), results.end()});
        });
}

void DNSOverHTTPSConnection::connect(std::vector<asio::ip::tcp::endpoint> endpoints) {
    if (state_ == State::closed)
        return;
    auto self = shared_from_this();
    UpstreamSocket::connect(socket_, std::move(endpoints), [self](const asio::error_code& error) {
        DNSOverHTTPSShard::Turn turn(self->shard_);
        if (self->state_ == State::closed)
            return;
        if (error) {
            // Counted from the constructor, so the time spent on resolving the name is included.
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - self->started_);
            const DNSOverHTTPSTarget& target = self->origin_.target;
            self->lose(loadingError(couldNotConnectCode, "Failed to connect to " + target.host + " port " +
                                                             std::to_string(target.port) + " after " +
                                                             std::to_string(elapsed.count()) +
                                                             " ms: Couldn't connect to server"));
        } else {
            // Reported as soon as TCP stands; the TLS handshake may still fail after it.
            self->shard_.connectionOpened();
            self->startTLS();
        }
    });
}

// Prepares the TLS client on the connected socket and fixes which name or address the certificate
// must carry before the first handshake byte is sent. no_delay lets small requests leave without
// waiting for earlier data to be acknowledged. Non-blocking mode makes OpenSSL report that it must
// wait, where it would otherwise hold up the shard's thread.
void DNSOverHTTPSConnection::startTLS() {
    asio::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    socket_.non_blocking(true, ignored);
    state_ = State::handshaking;
    ssl_ = shard_.tls().newConnection(socket_.native_handle());
    const DNSOverHTTPSTarget& target = origin_.target;
    bool named = ssl_ != nullptr;
    if (named && target.hostIsAddress) {
        // An address is checked against the certificate's IP entries, and no server name is sent,
        // since that TLS extension carries host names and not addresses.
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), target.host.c_str()) == 1;
    } else if (named) {
        // A wildcard must stand for a whole label: "*.example.com" can match, "f*.example.com"
        // cannot.
        SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set_tlsext_host_name(ssl_, target.host.c_str()) == 1 &&
                SSL_set1_host(ssl_, target.host.c_str()) == 1;
    }
    // Without a name to check against, the handshake is not begun; going on would leave the
    // certificate unbound to the host.
    if (!named) {
        lose(loadingError(sslConnectCode, "cannot check the server certificate for \"" + target.host + "\""));
        return;
    }
    SSL_set_connect_state(ssl_);
    handshake();
}

// Runs one step of the handshake and comes back after each readiness report until it succeeds or
// fails. A failure is sorted from the most specific cause to the least: wrong name, other
// certificate trouble, then TLS itself.
void DNSOverHTTPSConnection::handshake() {
    if (state_ == State::closed)
        return;
    // SSL_get_error also looks at the thread's error queue, so an entry left by another connection
    // would make this call look failed.
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) {
        established();
        return;
    }
    const int reason = SSL_get_error(ssl_, result);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
        auto self = shared_from_this();
        socket_.async_wait(reason == SSL_ERROR_WANT_READ ? asio::socket_base::wait_read
                                                         : asio::socket_base::wait_write,
                           [self, reading = reason == SSL_ERROR_WANT_READ](const asio::error_code& error) {
                               DNSOverHTTPSShard::Turn turn(self->shard_);
                               if (self->state_ == State::closed)
                                   return;
                               if (error) {
                                   self->lose(loadingError(sslConnectCode, error.message()));
                                   return;
                               }
                               // Readable means that the server sent something, which counts as
                               // progress of the setup; a writable socket says nothing about the
                               // peer.
                               if (reading)
                                   self->shard_.setupProgressed(*self, std::chrono::steady_clock::now());
                               self->handshake();
                                              });
        return;
    }
    const long verification = SSL_get_verify_result(ssl_);
    const DNSOverHTTPSTarget& target = origin_.target;
    if (verification == X509_V_ERR_HOSTNAME_MISMATCH || verification == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        lose(loadingError(peerVerificationCode,
                          "SSL: no alternative certificate subject name matches target host name '" + target.host +
                              "'"));
    } else if (verification != X509_V_OK) {
        lose(loadingError(peerVerificationCode,
                          std::string("SSL certificate problem: ") + X509_verify_cert_error_string(verification)));
    } else {
        lose(loadingError(sslConnectCode, "OpenSSL SSL_connect: " + tlsFailure() + " in connection to " +
                                              target.host + ":" + std::to_string(target.port)));
    }
}

// Looks in OpenSSL's error queue first, then at errno, then falls back on a fixed text. It has to
// be called before another OpenSSL or system call replaces either of them; peeking leaves the
// entry in the queue.
std::string DNSOverHTTPSConnection::tlsFailure() const {
    const unsigned long error = ERR_peek_last_error();
    if (error != 0) {
        const char* reason = ERR_reason_error_string(error);
        if (reason != nullptr)
            return reason;
    }
    return errno != 0 ? std::strerror(errno) : "SSL_ERROR_SYSCALL";
}

// Ends the setup: picks the protocol, starts listening and tells the shard that requests can come.
// state_ becomes ready and the HTTP/2 session exists before setupDone, because flush writes
// nothing in another state and an HTTP/2 send needs the session.
void DNSOverHTTPSConnection::established() {
    if (const asio::error_code error = watchForReadingOnly()) {
        lose(loadingError(receiveErrorCode, "Recv failure: " + error.message()));
        return;
    }
    const unsigned char* protocol = nullptr;
    unsigned length = 0;
    SSL_get0_alpn_selected(ssl_, &protocol, &length);
    // The protocol text has no terminating zero, hence the length. A server that chose none leaves
    // it at 0, memcmp is skipped, and HTTP/1.1 is spoken.
    http2_ = length == 2 && std::memcmp(protocol, "h2", 2) == 0;
    awaitReadable();
    state_ = State::ready;
    if (http2_)
        startHTTP2();
    // HTTP/2: as many streams as the pool counts on until the server's SETTINGS, a round
    // trip later, announce its own limit; HTTP/1.1: one request at a time.
    shard_.setupDone(*this, http2_ ? 0 : 1, http2_, std::chrono::steady_clock::now());
    // Needed even with no request waiting: the HTTP/2 preface and SETTINGS are so far merely
    // queued in the session.
    shard_.needsFlush(this);
}

// The connect's wait for writability leaves the socket watched for it for good, and then
// every acknowledgement of a request wakes the shard for nothing. Registered afresh, the
// socket is watched for reading only (a blocked write asks for writability again).
// Nothing waits on the socket here.
asio::error_code DNSOverHTTPSConnection::watchForReadingOnly() {
    asio::error_code error;
    // Asked for before the release, since the socket object needs the protocol to take the
    // descriptor back.
    const auto protocol = socket_.local_endpoint(error).protocol();
    if (error)
        return error;
    const int descriptor = socket_.release(error);
    if (error)
        return error;
    // The descriptor keeps its number, so ssl_, which was given that number, goes on working over
    // it. If the socket does not take it back, nobody owns it any more and it is closed here.
    socket_.assign(protocol, descriptor, error);
    if (error) {
        ::close(descriptor);
        return error;
    }
    // assign starts with fresh state in the socket object, so the mode is set once more.
    socket_.non_blocking(true, error);
    return error;
}

void DNSOverHTTPSConnection::startHTTP2() {
    // One set of callbacks serves every session: they hold no state of their own and get the
    // connection through the session's user data.
    static nghttp2_session_callbacks* const callbacks = Callbacks::make();
    nghttp2_option* option = Callbacks::options(streamLimit_);
    nghttp2_session_client_new2(&session_, callbacks, this, option);
    nghttp2_option_del(option);
    // A stream window of 262144 bytes is four times the largest reply accepted, so one reply fits
    // without a window update. The header limit given to the server is the one that onHeader
    // enforces.
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 256 * 1024},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, maximumHeaderBytes},
    };
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    // Replies seldom make the server wait for a window update.
    nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, connectionWindow);
}

// Takes a borrowed attempt, files it in attempts_ and queues its request; the bytes leave in a
// later flush. The attempt remembers its place in the list, so detach can remove it without a
// search.
void DNSOverHTTPSConnection::send(Attempt* attempt) {
    attempt->connection = this;
    attempt->slot = attempts_.size();
    attempts_.push_back(attempt);
    if (!http2_) {
        sendHTTP1(attempt);
        shard_.needsFlush(this);
        return;
    }
    const DNSOverHTTPSExchange* exchange = attempt->exchange;
    const bool post = exchange->request.post;
    const std::string length = std::to_string(exchange->request.body.size());
    // A GET passes just the first 6 entries to nghttp2, so the two that describe a body must stay
    // last.
    nghttp2_nv headers[] = {
        header(":method", post ? "POST" : "GET"),
        header(":scheme", "https"),
        header(":authority", origin_.target.authority),
        // Copied: the request may end before its frames are written.
        {reinterpret_cast<std::uint8_t*>(const_cast<char*>(":path")),
         reinterpret_cast<std::uint8_t*>(const_cast<char*>(exchange->path.data())), 5, exchange->path.size(),
         NGHTTP2_NV_FLAG_NO_COPY_NAME},
        header("user-agent", userAgent),
        header("accept", dnsMessage),
        header("content-type", dnsMessage),
        // Copied by nghttp2 before this returns.
        {reinterpret_cast<std::uint8_t*>(const_cast<char*>("content-length")),
         reinterpret_cast<std::uint8_t*>(const_cast<char*>(length.data())), 14, length.size(),
         NGHTTP2_NV_FLAG_NO_COPY_NAME},
    };
    // readBody finds its attempt through the stream's user data, so clearing that on a cancel also
    // stops the body.
    nghttp2_data_provider body{};
    body.source.ptr = attempt;
    body.read_callback = &Callbacks::readBody;
    const std::int32_t stream =
        nghttp2_submit_request(session_, nullptr, headers, post ? std::size(headers) : 6, post ? &body : nullptr,
                               attempt);
    if (stream < 0) {
        // Out of stream IDs (or the server said GOAWAY): the connection ends once this
        // event is over, and the policy sends what it carried elsewhere.
        asio::post(shard_.io(), [self = shared_from_this()] {
            DNSOverHTTPSShard::Turn turn(self->shard_);
            self->lose(loadingError(http2Code, "no new HTTP/2 stream can be opened on the connection"));
        });
        return;
    }
    attempt->streamID = stream;
    shard_.needsFlush(this);
}

// Moves the last attempt into the freed place and corrects its slot: removing A from A, B, C
// leaves C, B with C at 0. The order changes, which HTTP/2 does not mind. The comparison makes a
// second call for the same attempt do nothing, even when another one has taken its slot.
void DNSOverHTTPSConnection::detach(Attempt* attempt) {
    const std::size_t slot = attempt->slot;
    if (slot < attempts_.size() && attempts_[slot] == attempt) {
        attempts_[slot] = attempts_.back();
        attempts_[slot]->slot = slot;
        attempts_.pop_back();
    }
}

void DNSOverHTTPSConnection::cancel(Attempt* attempt) {
    if (attempt->connection != this)
        return;
    if (!http2_ && !attempts_.empty() && attempts_.front() == attempt && state_ != State::closed) {
        // An HTTP/1.1 request cannot be taken back: its reply is read into the orphan and
        // dropped, and the connection carries nothing else until then.
        orphan_.reset();
        orphan_.connection = this;
        orphan_.status = attempt->status;
        orphan_.slot = 0;
        // replied needs the query's id when the unwanted reply has been read, and by then the
        // attempt may serve something else.
        orphanQuery_ = attempt->exchange->id;
        attempts_.front() = &orphan_;
        attempt->reset();
        return;
    }
    detach(attempt);
    if (http2_ && attempt->streamID >= 0 && session_ != nullptr && state_ != State::closed) {
        // Cleared before the reset is queued and the attempt let go, so frames that still arrive
        // for the stream find no attempt and are ignored.
        nghttp2_session_set_stream_user_data(session_, attempt->streamID, nullptr);
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, attempt->streamID, NGHTTP2_CANCEL);
        shard_.needsFlush(this);
    }
    attempt->reset();
}

// Writes the number into the 8 opaque bytes, most significant first: 258 becomes six zero bytes, 1
// and 2. The server echoes them and onFrame rebuilds the number. HTTP/1.1 has no ping, so nothing
// happens there.
void DNSOverHTTPSConnection::ping(std::uint64_t number) {
    if (!http2_ || state_ != State::ready)
        return;
    std::uint8_t opaque[8];
    for (int i = 7; i >= 0; --i, number >>= 8)
        opaque[i] = static_cast<std::uint8_t>(number & 0xFF);
    nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, opaque);
    shard_.needsFlush(this);
}

// One wait gives one report, so readable arms the next one itself after it has drained the socket.
void DNSOverHTTPSConnection::awaitReadable() {
    auto self = shared_from_this();
    socket_.async_wait(asio::socket_base::wait_read, [self](const asio::error_code& error) {
        DNSOverHTTPSShard::Turn turn(self->shard_);
        if (self->state_ == State::closed)
            return;
        if (error)
            self->lose(loadingError(receiveErrorCode, "Recv failure: " + error.message()));
        else
            self->readable();
    });
}

void DNSOverHTTPSConnection::readable() {
    // lose may make the shard drop its reference while this method is still running.
    auto self = shared_from_this();
    // One time for everything this read brings, so replies completed together are reported with
    // the same moment.
    readAt_ = std::chrono::steady_clock::now();
    // A TLS record holds at most 16 KiB of plaintext, so one SSL_read can take a whole record.
    std::uint8_t buffer[16 * 1024 + 512];
    // Read until the socket is empty: the next readiness report only comes for new data.
    while (state_ != State::closed) {
        ERR_clear_error();
        const int count = SSL_read(ssl_, buffer, sizeof buffer);
        if (count > 0) {
            consume(buffer, static_cast<std::size_t>(count));
            // state_ is looked at first: consume may have ended the connection, and ssl_ is freed
            // with it.
            if (state_ != State::closed && DNSOverHTTPSTLSContext::readAll(ssl_))
                break;
            continue;
        }
        const int reason = SSL_get_error(ssl_, count);
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE)
            break;
        // For a reply without a length the end of the connection is the end of the body, so it is
        // delivered before the end can count as an error. finishHTTP1(false) already closes the
        // connection, and the lose after it finds nothing left to do.
        if (!http2_ && headersDone_ && body_ == Body::untilClose) {
            finishHTTP1(false);
            // A null error means that the connection ended without a fault to report.
            lose(nullptr);
        } else if (reason == SSL_ERROR_ZERO_RETURN || (reason == SSL_ERROR_SYSCALL && errno == 0)) {
            lose(loadingError(receiveErrorCode, "Connection closed by the server"));
        } else if (reason == SSL_ERROR_SYSCALL) {
            lose(loadingError(receiveErrorCode, std::string("Recv failure: ") + std::strerror(errno)));
        } else {
            lose(loadingError(receiveErrorCode, "OpenSSL SSL_read: " + tlsFailure()));
        }
        break;
    }
    if (state_ == State::closed)
        return;
    if (sessionOver())
        return;
    // Reading can leave something to send even without new requests: acknowledgements of SETTINGS
    // and pings, window updates and resets.
    shard_.needsFlush(this);
    awaitReadable();
}

// Hands decrypted bytes to the protocol in use. HTTP/1.1 collects them in in_, because a header or
// chunk line may be split between reads; nghttp2 keeps its own partial frames.
void DNSOverHTTPSConnection::consume(const std::uint8_t* data, std::size_t length) {
    if (!http2_) {
        in_.insert(in_.end(), data, data + length);
        consumeHTTP1();
        return;
    }
    // A callback may end the connection, and freeing the session inside its own call would pull it
    // away from under nghttp2. While this is set, closeSocket leaves session_ and ssl_ alone, and
    // they are freed after the call returns.
    inSession_ = true;
    const ssize_t used = nghttp2_session_mem_recv(session_, data, length);
    inSession_ = false;
    if (state_ == State::closed) {
        // Closed from within a callback: the session is freed now that it is done.
        closeSocket();
        return;
    }
    // A negative result is fatal for the whole session. The message from onError is preferred, as
    // it names the frame's fault where the code gives just a general text.
    if (used < 0) {
        lose(loadingError(http2Code, "Error in the HTTP2 framing layer: " +
                                         (protocolError_.empty() ? std::string(nghttp2_strerror(static_cast<int>(used)))
                                                                 : protocolError_)));
    }
}

// The server sent GOAWAY and every stream it took has ended, or the session ended itself
// over a frame that broke the protocol (its GOAWAY written): the connection goes.
bool DNSOverHTTPSConnection::sessionOver() {
    // The bytes in out_ count as well: a GOAWAY already taken from the session must reach the
    // socket before it is closed.
    if (!http2_ || state_ == State::closed || nghttp2_session_want_read(session_) != 0 ||
        nghttp2_session_want_write(session_) != 0 || out_.size() > outSent_)
        return false;
    if (goingAway_ && protocolError_.empty()) {
        lose(nullptr);
    } else {
        lose(loadingError(http2Code, "Error in the HTTP2 framing layer" +
                                         (protocolError_.empty() ? std::string() : ": " + protocolError_)));
    }
    return true;
}

// Moves queued frames from the session through out_ to the socket until nothing is left or the
// socket is full. While a write is blocked it returns at once, since the handler waiting for
// writability calls it again.
void DNSOverHTTPSConnection::flush() {
    if (state_ != State::ready)
        return;
    if (writeBlocked_)
        return;
    if (http2_) {
        while (true) {
            // Small frames are gathered so that they share one SSL_write. With 70000 bytes in out_
            // and 10000 of them sent, 60000 are pending, below the 65536 of a batch, so one more
            // piece is taken.
            while (out_.size() - outSent_ < writeBatch) {
                const std::uint8_t* data = nullptr;
                inSession_ = true;
                const ssize_t length = nghttp2_session_mem_send(session_, &data);
                inSession_ = false;
                if (state_ == State::closed) {
                    // Closed from within a callback (a stream that ended as it was reset).
                    closeSocket();
                    return;
                }
                if (length < 0) {
                    lose(loadingError(http2Code, std::string("Error in the HTTP2 framing layer: ") +
                                                     nghttp2_strerror(static_cast<int>(length))));
                    return;
                }
                if (length == 0)
                    break;
                // Copied, because nghttp2's pointer holds only until the next call into the
                // session.
                out_.insert(out_.end(), data, data + length);
            }
            if (out_.size() == outSent_) {
                sessionOver();
                return;
            }
            writeOut();
            if (state_ == State::closed || writeBlocked_)
                return;
        }
    }
    if (out_.size() > outSent_)
        writeOut();
}

// Writes out_ from outSent_ on, across partial writes. When the socket is full the unsent bytes
// stay where they are and are offered again later, as OpenSSL expects after such a result.
void DNSOverHTTPSConnection::writeOut() {
    while (outSent_ < out_.size()) {
        ERR_clear_error();
        const int count = SSL_write(ssl_, out_.data() + outSent_, static_cast<int>(out_.size() - outSent_));
        if (count > 0) {
            outSent_ += static_cast<std::size_t>(count);
            continue;
        }
        const int reason = SSL_get_error(ssl_, count);
        if (reason == SSL_ERROR_WANT_WRITE || reason == SSL_ERROR_WANT_READ) {
            writeBlocked_ = true;
            auto self = shared_from_this();
            socket_.async_wait(asio::socket_base::wait_write, [self](const asio::error_code& error) {
                DNSOverHTTPSShard::Turn turn(self->shard_);
                // Cleared before flush is called, which would otherwise return without writing.
                self->writeBlocked_ = false;
                if (self->state_ == State::closed || error)
                    return;
                self->flush();
                });
            return;
        }
        lose(loadingError(receiveErrorCode,
                          std::string("Send failure: ") + (errno != 0 ? std::strerror(errno) : tlsFailure())));
        return;
    }
    // Both are reset together, so outSent_ does not point past the end of out_, and the buffer's
    // memory is kept for the next write.
    out_.clear();
    outSent_ = 0;
}

std::exception_ptr DNSOverHTTPSConnection::streamLostError(std::int32_t stream, std::uint32_t code) const {
    return loadingError(http2StreamCode, "HTTP/2 stream " + std::to_string(stream) +
                                             " was not closed cleanly: " + nghttp2_http2_strerror(code) +
                                             " (err " + std::to_string(code) + ")");
}

// The one way a connection ends with a report; a second call returns at once, so the shard hears
// of it once. state_ changes first, so handlers woken by the closing socket, and calls that the
// shard makes back, see a closed connection. The attempts are let go before connectionLost, which
// tells the shard to deal with them.
void DNSOverHTTPSConnection::lose(std::exception_ptr error) {
    if (state_ == State::closed)
        return;
    // connectionLost may drop the shard's reference, and this object is still in use until the
    // method returns.
    auto self = shared_from_this();
    state_ = State::closed;
    closeSocket();
    for (Attempt* attempt : attempts_)
        attempt->reset();
    attempts_.clear();
    shard_.connectionLost(*this, std::move(error));
}

// Like lose, but without connectionLost, for a caller that already knows the connection is going.
void DNSOverHTTPSConnection::abandon() {
    state_ = State::closed;
    for (Attempt* attempt : attempts_)
        attempt->reset();
    attempts_.clear();
    closeSocket();
}

// Can be called repeatedly: lose, abandon and the destructor use it, and consume and flush call it
// again to free what a callback had to leave. Cancelled waits still run their handlers, which then
// find state_ closed.
void DNSOverHTTPSConnection::closeSocket() {
    asio::error_code ignored;
    resolver_.cancel();
    socket_.close(ignored);
    // Within nghttp2's reading the session goes once that returns (consume).
    if (session_ != nullptr && !inSession_) {
        nghttp2_session_del(session_);
        session_ = nullptr;
    }
    if (ssl_ != nullptr && !inSession_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
}

// HTTP/1.1, for servers that do not offer HTTP/2: one request at a time, kept alive
// when the server allows.
void DNSOverHTTPSConnection::sendHTTP1(Attempt* attempt) {
    const DNSOverHTTPSExchange* exchange = attempt->exchange;
    const auto& request = exchange->request;
    std::string head;
    head.reserve(256);
    head.append(request.post ? "POST " : "GET ").append(exchange->path).append(" HTTP/1.1\r\nHost: ");
    head.append(origin_.target.authority).append("\r\nUser-Agent: ").append(userAgent);
    head.append("\r\nAccept: ").append(dnsMessage).append("\r\n");
    if (request.post) {
        head.append("Content-Type: ").append(dnsMessage).append("\r\nContent-Length: ");
        head.append(std::to_string(request.body.size())).append("\r\n");
    }
    head.append("\r\n");
    out_.insert(out_.end(), head.begin(), head.end());
    if (request.post)
        out_.insert(out_.end(), request.body.begin(), request.body.end());
    in_.clear();
    headersDone_ = false;
    body_ = Body::none;
    bodyLeft_ = 0;
    closeAfter_ = false;
}

// Parses as much of in_ as has arrived. at counts the bytes used up, which are erased at the end;
// a piece that is still incomplete stays in in_ and is parsed again on the next call.
// headersDone_, body_ and bodyLeft_ carry the position within the reply between calls.
void DNSOverHTTPSConnection::consumeHTTP1() {
    Attempt* attempt = attempts_.empty() ? nullptr : attempts_.front();
    if (attempt == nullptr) {
        // Nothing was asked: a server speaking out of turn is not followed.
        lose(loadingError(receiveErrorCode, "the server sent data nobody asked for"));
        return;
    }
    std::size_t at = 0;
    // Goes round again after an interim reply. The view is made anew on each pass because erasing
    // moves the bytes it points to.
    while (!headersDone_) {
        const std::string_view text(reinterpret_cast<const char*>(in_.data()), in_.size());
        const std::size_t end = text.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            if (in_.size() > maximumHeaderBytes) {
                // The failure travels with the attempt through finishHTTP1 to the shard. The
                // connection is not kept, as the rest of this reply is still unread.
                attempt->failure = headersTooLargeError();
                finishHTTP1(false);
            }
            return;
        }
        const std::string_view head = text.substr(0, end);
        int status = 0;
        // "HTTP/1.1 200" has 12 characters, with the status at positions 9 to 11.
        if (head.size() < 12 || head.substr(0, 5) != "HTTP/" ||
            std::from_chars(head.data() + 9, head.data() + 12, status).ec != std::errc()) {
            lose(loadingError(receiveErrorCode, "the server's reply is not HTTP"));
            return;
        }
        if (head.size() > maximumHeaderBytes) {
            attempt->failure = headersTooLargeError();
            finishHTTP1(false);
            return;
        }
        // An interim reply such as 103 is dropped together with its empty line, and the final
        // reply's head is looked for behind it.
        if (status >= 100 && status < 200) {
            in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(end + 4));
            continue;
        }
        attempt->status = status;
        // HTTP/1.0 closes after a reply by default and HTTP/1.1 does not; a Connection header
        // below can change either.
        closeAfter_ = head.substr(5, 3) == "1.0";
        // Holds when neither a length nor chunks are announced.
        body_ = Body::untilClose;
        std::size_t line = head.find("\r\n");
        // line stands on the CRLF in front of a field, which is why the field starts 2 further on;
        // the status line is skipped that way.
        while (line != std::string_view::npos) {
            const std::size_t next = head.find("\r\n", line + 2);
            const std::string_view field = head.substr(line + 2, next == std::string_view::npos ? head.npos
                                                                                                 : next - line - 2);
            line = next;
            const std::size_t colon = field.find(':');
            if (colon == std::string_view::npos)
                continue;
            const std::string_view name = field.substr(0, colon);
            std::string_view value = field.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            // Chunked wins over a length in either order: a later Content-Length is ignored here,
            // and an earlier one is overwritten below.
            if (equalsIgnoringCase(name, "content-length") && body_ != Body::chunked) {
                std::size_t length = 0;
                if (std::from_chars(value.data(), value.data() + value.size(), length).ec != std::errc()) {
                    lose(loadingError(receiveErrorCode, "the server's reply has a bad Content-Length"));
                    return;
                }
                body_ = Body::length;
                bodyLeft_ = length;
            } else if (equalsIgnoringCase(name, "transfer-encoding") && equalsIgnoringCase(value, "chunked")) {
                body_ = Body::chunked;
            } else if (equalsIgnoringCase(name, "connection")) {
                closeAfter_ = equalsIgnoringCase(value, "close") ? true
                              : equalsIgnoringCase(value, "keep-alive") ? false
                                                                        : closeAfter_;
            }
        }
        // These two statuses have no body, whatever their headers announce; waiting for one would
        // leave the request hanging.
        if (status == 204 || status == 304)
            body_ = Body::none;
        headersDone_ = true;
        at = end + 4;
    }
    const bool keep = attempt->status >= 200 && attempt->status <= 299;
    // Uses up count bytes at the current place and stores them when the status is 2xx; the body of
    // an error reply is just skipped. It returns false when the reply would grow past the limit,
    // and the callers then give up the connection.
    const auto take = [&](std::size_t count) {
        if (keep) {
            if (attempt->reply.size() + count > maximumReplySize) {
                attempt->failure = oversizedError();
                return false;
            }
            attempt->reply.insert(attempt->reply.end(), in_.begin() + static_cast<std::ptrdiff_t>(at),
                                   in_.begin() + static_cast<std::ptrdiff_t>(at + count));
        }
        at += count;
        return true;
    };
    bool complete = false;
    switch (body_) {
        case Body::none:
            complete = true;
            break;
        // Not complete here however much arrives: readable finishes the reply when the server
        // closes.
        case Body::untilClose:
            if (!take(in_.size() - at)) {
                finishHTTP1(false);
                return;
            }
            break;
        case Body::length: {
            // bodyLeft_ lasts between calls: of a length of 100, a first read with 60 body bytes
            // leaves 40. A length of 0 is complete at once.
            const std::size_t count = std::min(bodyLeft_, in_.size() - at);
            if (!take(count)) {
                finishHTTP1(false);
                return;
            }
            bodyLeft_ -= count;
            complete = bodyLeft_ == 0;
            break;
        }
        case Body::chunked:
            while (true) {
                // Data of the current chunk still missing. When in_ runs out first, the loop ends
                // and the next read goes on here.
                if (bodyLeft_ > 0) {
                    const std::size_t count = std::min(bodyLeft_, in_.size() - at);
                    if (!take(count)) {
                        finishHTTP1(false);
                        return;
                    }
                    bodyLeft_ -= count;
                    if (bodyLeft_ > 0)
                        break;
                }
                // Take "5", CRLF, "hello", CRLF, "0", CRLF, CRLF. The first size line moves at by
                // 3 and sets bodyLeft_ to 5. After the data, start is 2 to skip the CRLF, lineEnd
                // is 3, the size is 0, and at moves 7 further, to the end.
                const std::string_view text(reinterpret_cast<const char*>(in_.data()) + at, in_.size() - at);
                // The CRLF after a chunk's data, then the next size line.
                std::size_t start = text.substr(0, 2) == "\r\n" ? 2 : 0;
                const std::size_t lineEnd = text.find("\r\n", start);
                if (lineEnd == std::string_view::npos) {
                    // A size line is short, so 64 bytes without its end are taken as broken rather
                    // than collected without bound.
                    if (text.size() > 64) {
                        lose(loadingError(receiveErrorCode, "the server's chunked reply is malformed"));
                        return;
                    }
                    break;
                }
                std::size_t size = 0;
                const std::string_view sizeText = text.substr(start, lineEnd - start);
                // Hexadecimal, and parsing stops at the first other character, so an extension is
                // ignored: "1a;x=1" gives 26.
                const auto parsed = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
                if (parsed.ec != std::errc()) {
                    lose(loadingError(receiveErrorCode, "the server's chunked reply is malformed"));
                    return;
                }
                if (size == 0) {
                    // Trailers, if any, end with an empty line.
                    const std::size_t trailerEnd = text.find("\r\n\r\n", lineEnd);
                    const std::size_t plainEnd = text.substr(lineEnd, 4) == "\r\n\r\n" ? lineEnd : trailerEnd;
                    // at has not moved, so the size line of 0 is read again together with the rest
                    // of the trailers once they arrive.
                    if (plainEnd == std::string_view::npos)
                        break;
                    at += plainEnd + 4;
                    complete = true;
                    break;
                }
                at += lineEnd + 2;
                bodyLeft_ = size;
            }
            break;
    }
    // Done before finishHTTP1, which clears in_ and may let the shard send the next request.
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(std::min(at, in_.size())));
    if (complete)
        finishHTTP1(!closeAfter_);
}

// Ends the reply at the front of attempts_ and reports it, with or without a failure. The attempt
// is detached first, so the connection is free when the shard hears of it and can take the next
// request.
void DNSOverHTTPSConnection::finishHTTP1(bool keepAlive) {
    if (attempts_.empty())
        return;
    auto self = shared_from_this();
    Attempt* attempt = attempts_.front();
    detach(attempt);
    headersDone_ = false;
    in_.clear();
    const auto query = attempt == &orphan_ ? orphanQuery_ : attempt->exchange->id;
    const auto now = std::chrono::steady_clock::now();
    // A server closing after this reply takes no request in its place.
    if (!keepAlive)
        shard_.goingAway(*this, now);
    if (state_ != State::closed)
        shard_.replied(*this, attempt == &orphan_ ? nullptr : attempt, query, now);
    if (attempt == &orphan_)
        orphan_.reset();
    // Last, after replied: the finished attempt has left the list by now, so closing the
    // connection does not take its reply away.
    if (!keepAlive)
        lose(nullptr);
}
