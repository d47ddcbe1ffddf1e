#include "dns-core/upstream/DNSOverHTTPSConnection.hpp"

#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <asio/connect.hpp>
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

namespace {

// A DNS message never exceeds this; a larger body is not read further.
constexpr std::size_t maximumReplySize = 65535;
// A DoH reply's headers are a few dozen bytes; a server sending more is not followed.
constexpr std::size_t maximumHeaderBytes = 16 * 1024;
// Frames taken from the session per write while the socket lags.
constexpr std::size_t writeBatch = 64 * 1024;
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

// The body of a finished reply, or its error.
std::exception_ptr replyError(int status, const std::vector<std::uint8_t>& reply) {
    if (status < 200 || status > 299)
        return std::make_exception_ptr(EncryptedDNSError::httpError(status));
    if (reply.size() < 12)
        return std::make_exception_ptr(EncryptedDNSError::emptyResponse());
    return nullptr;
}

nghttp2_nv header(std::string_view name, std::string_view value) {
    return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
            reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
            NGHTTP2_NV_FLAG_NO_COPY_NAME | NGHTTP2_NV_FLAG_NO_COPY_VALUE};
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

}  // namespace

struct DNSOverHTTPSConnection::Callbacks {
    static DNSOverHTTPSExchange* exchangeOf(nghttp2_session* session, std::int32_t stream) {
        return static_cast<DNSOverHTTPSExchange*>(nghttp2_session_get_stream_user_data(session, stream));
    }

    static int onHeader(nghttp2_session* session, const nghttp2_frame* frame, const std::uint8_t* name,
                        std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength, std::uint8_t,
                        void*) {
        if (frame->hd.type != NGHTTP2_HEADERS)
            return 0;
        DNSOverHTTPSExchange* exchange = exchangeOf(session, frame->hd.stream_id);
        if (exchange == nullptr)
            return 0;
        exchange->headerBytes += nameLength + valueLength;
        if (exchange->headerBytes > maximumHeaderBytes) {
            exchange->failure = headersTooLargeError();
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        }
        const std::string_view field(reinterpret_cast<const char*>(name), nameLength);
        if (field == ":status") {
            int status = 0;
            const char* text = reinterpret_cast<const char*>(value);
            auto [end, error] = std::from_chars(text, text + valueLength, status);
            exchange->status = error == std::errc() && end == text + valueLength ? status : 0;
        }
        return 0;
    }

    static int onData(nghttp2_session* session, std::uint8_t, std::int32_t stream, const std::uint8_t* data,
                      std::size_t length, void*) {
        DNSOverHTTPSExchange* exchange = exchangeOf(session, stream);
        // An error page is not kept: only the status matters then.
        if (exchange == nullptr || exchange->failure || exchange->status < 200 || exchange->status > 299)
            return 0;
        if (exchange->reply.size() + length > maximumReplySize) {
            exchange->failure = oversizedError();
            nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream, NGHTTP2_CANCEL);
            return 0;
        }
        exchange->reply.insert(exchange->reply.end(), data, data + length);
        return 0;
    }

    static int onStreamClose(nghttp2_session* session, std::int32_t stream, std::uint32_t code, void* self) {
        auto* connection = static_cast<DNSOverHTTPSConnection*>(self);
        DNSOverHTTPSExchange* exchange = exchangeOf(session, stream);
        if (exchange == nullptr || connection->state_ == State::closed)
            return 0;
        nghttp2_session_set_stream_user_data(session, stream, nullptr);
        // A server that refused a stream (it did not process it) may refuse the next one
        // too: the connection takes no new request, so this one is sent again on another.
        if (code == NGHTTP2_REFUSED_STREAM && !exchange->failure && exchange->status == 0)
            connection->goingAway_ = true;
        connection->detach(exchange, !exchange->failure && code == NGHTTP2_NO_ERROR && exchange->status != 0);
        DNSOverHTTPSShard& shard = connection->shard_;
        if (exchange->failure) {
            shard.finish(exchange, {}, exchange->failure);
        } else if (code == NGHTTP2_NO_ERROR && exchange->status != 0) {
            std::exception_ptr error = replyError(exchange->status, exchange->reply);
            shard.finish(exchange, error ? std::vector<std::uint8_t>() : std::move(exchange->reply), error);
        } else {
            // Reset or refused (a GOAWAY that did not take it): lost with the connection.
            shard.lost({exchange}, connection->streamLostError(stream, code));
        }
        return 0;
    }

    static int onFrame(nghttp2_session* session, const nghttp2_frame* frame, void* self) {
        auto* connection = static_cast<DNSOverHTTPSConnection*>(self);
        if (frame->hd.type == NGHTTP2_SETTINGS && (frame->hd.flags & NGHTTP2_FLAG_ACK) == 0) {
            const long allowed = static_cast<long>(
                nghttp2_session_get_remote_settings(session, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS));
            const long before = connection->capacity_;
            connection->capacity_ = std::max(1L, std::min(connection->streamLimit_, allowed));
            if (connection->capacity_ > before)
                connection->shard_.connectionHasRoom(connection->origin_);
        } else if (frame->hd.type == NGHTTP2_GOAWAY) {
            // No new streams here; the ones it did not take are closed as refused.
            connection->goingAway_ = true;
        }
        return 0;
    }

    // The body comes from the stream's exchange, gone once its time is up.
    static ssize_t readBody(nghttp2_session* session, std::int32_t stream, std::uint8_t* buffer,
                            std::size_t length, std::uint32_t* flags, nghttp2_data_source*, void*) {
        DNSOverHTTPSExchange* exchange = exchangeOf(session, stream);
        if (exchange == nullptr)
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        const std::vector<std::uint8_t>& body = exchange->request.body;
        const std::size_t count = std::min(length, body.size() - exchange->bodyOffset);
        std::memcpy(buffer, body.data() + exchange->bodyOffset, count);
        exchange->bodyOffset += count;
        if (exchange->bodyOffset == body.size())
            *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(count);
    }

    // The session's own account of a frame that broke the protocol.
    static int onError(nghttp2_session*, int, const char* message, std::size_t length, void* self) {
        auto* connection = static_cast<DNSOverHTTPSConnection*>(self);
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
        nghttp2_option_set_peer_max_concurrent_streams(option, static_cast<std::uint32_t>(streamLimit));
        return option;
    }
};

DNSOverHTTPSConnection::DNSOverHTTPSConnection(DNSOverHTTPSShard& shard, DNSOverHTTPSOrigin& origin,
                                               long streamLimit)
    : shard_(shard),
      origin_(origin),
      streamLimit_(std::max(1L, streamLimit)),
      socket_(shard.io()),
      resolver_(shard.io()),
      setupTimer_(shard.io()),
      started_(std::chrono::steady_clock::now()),
      idleSince_(started_),
      health_(started_, expectedHandshake(origin)),
      reviewTimer_(shard.io()),
      capacity_(streamLimit_) {}

DNSOverHTTPSConnection::~DNSOverHTTPSConnection() {
    closeSocket();
}

bool DNSOverHTTPSConnection::hasRoom() const {
    return state_ != State::closed && !goingAway_ && static_cast<long>(exchanges_.size()) < capacity_;
}

std::chrono::steady_clock::duration DNSOverHTTPSConnection::expectedHandshake(const DNSOverHTTPSOrigin& origin) {
    auto expected = origin.handshakeTime;
    for (const auto& connection : origin.connections)
        expected = std::max(expected, connection->health_.smoothedRoundTrip());
    return expected;
}

// Bytes of the handshake arrived: the setup's limit runs from now.
void DNSOverHTTPSConnection::handshakeProgressed() {
    health_.received(std::chrono::steady_clock::now());
    armSetupTimer();
}

// A setup that outlasts its limit is abandoned; requests still within their time go to a
// connection opened since.
void DNSOverHTTPSConnection::armSetupTimer() {
    const UpstreamConnectionHealth::Advice advice = health_.next(std::chrono::steady_clock::now());
    setupTimer_.expires_at(advice.action == UpstreamConnectionHealth::Action::giveUp ? std::chrono::steady_clock::now()
                                                                                      : advice.wake);
    setupTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        DNSOverHTTPSShard::Turn turn(self->shard_);
        if (error || self->state_ == State::ready || self->state_ == State::closed)
            return;
        if (self->health_.next(std::chrono::steady_clock::now()).action == UpstreamConnectionHealth::Action::giveUp)
            self->lose(nullptr, true);
        else
            self->armSetupTimer();
    });
}

bool DNSOverHTTPSConnection::mayCarry(const DNSOverHTTPSExchange& exchange) const {
    return exchange.needsLifeSince == std::chrono::steady_clock::time_point::min() ||
           health_.showedLifeSince(exchange.needsLifeSince);
}

void DNSOverHTTPSConnection::open() {
    auto self = shared_from_this();
    armSetupTimer();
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
            if (self->state_ == State::closed)
                return;
            if (error || results.empty()) {
                self->lose(loadingError(couldNotResolveCode, "Could not resolve host: " + self->origin_.target.host),
                           true);
            } else {
                self->connect({results.begin(), results.end()});
            }
        });
}

void DNSOverHTTPSConnection::connect(std::vector<asio::ip::tcp::endpoint> endpoints) {
    if (state_ == State::closed)
        return;
    auto self = shared_from_this();
    asio::async_connect(socket_, endpoints, [self](const asio::error_code& error, const asio::ip::tcp::endpoint&) {
        DNSOverHTTPSShard::Turn turn(self->shard_);
        if (self->state_ == State::closed)
            return;
        if (error) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - self->started_);
            const DNSOverHTTPSTarget& target = self->origin_.target;
            self->lose(loadingError(couldNotConnectCode, "Failed to connect to " + target.host + " port " +
                                                             std::to_string(target.port) + " after " +
                                                             std::to_string(elapsed.count()) +
                                                             " ms: Couldn't connect to server"),
                       true);
        } else {
            self->shard_.connectionOpened();
            self->startTLS();
        }
    });
}

void DNSOverHTTPSConnection::startTLS() {
    asio::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    socket_.non_blocking(true, ignored);
    state_ = State::handshaking;
    ssl_ = shard_.tls().newConnection(socket_.native_handle());
    const DNSOverHTTPSTarget& target = origin_.target;
    bool named = ssl_ != nullptr;
    if (named && target.hostIsAddress) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), target.host.c_str()) == 1;
    } else if (named) {
        SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set_tlsext_host_name(ssl_, target.host.c_str()) == 1 &&
                SSL_set1_host(ssl_, target.host.c_str()) == 1;
    }
    if (!named) {
        lose(loadingError(sslConnectCode, "cannot check the server certificate for \"" + target.host + "\""), true);
        return;
    }
    SSL_set_connect_state(ssl_);
    handshake();
}

void DNSOverHTTPSConnection::handshake() {
    if (state_ == State::closed)
        return;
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
                                   self->lose(loadingError(sslConnectCode, error.message()), true);
                                   return;
                               }
                               if (reading)
                                   self->handshakeProgressed();
                               self->handshake();
                                              });
        return;
    }
    const long verification = SSL_get_verify_result(ssl_);
    const DNSOverHTTPSTarget& target = origin_.target;
    if (verification == X509_V_ERR_HOSTNAME_MISMATCH || verification == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        lose(loadingError(peerVerificationCode,
                          "SSL: no alternative certificate subject name matches target host name '" + target.host +
                              "'"),
             true);
    } else if (verification != X509_V_OK) {
        lose(loadingError(peerVerificationCode,
                          std::string("SSL certificate problem: ") + X509_verify_cert_error_string(verification)),
             true);
    } else {
        lose(loadingError(sslConnectCode, "OpenSSL SSL_connect: " + tlsFailure() + " in connection to " +
                                              target.host + ":" + std::to_string(target.port)),
             true);
    }
}

std::string DNSOverHTTPSConnection::tlsFailure() const {
    const unsigned long error = ERR_peek_last_error();
    if (error != 0) {
        const char* reason = ERR_reason_error_string(error);
        if (reason != nullptr)
            return reason;
    }
    return errno != 0 ? std::strerror(errno) : "SSL_ERROR_SYSCALL";
}

void DNSOverHTTPSConnection::established() {
    setupTimer_.cancel();
    if (const asio::error_code error = watchForReadingOnly()) {
        lose(loadingError(receiveErrorCode, "Recv failure: " + error.message()), true);
        return;
    }
    state_ = State::ready;
    const auto now = std::chrono::steady_clock::now();
    health_.handshakeDone(now);
    origin_.handshakeTime = health_.handshakeTime();
    const unsigned char* protocol = nullptr;
    unsigned length = 0;
    SSL_get0_alpn_selected(ssl_, &protocol, &length);
    http2_ = length == 2 && std::memcmp(protocol, "h2", 2) == 0;
    std::vector<DNSOverHTTPSExchange*> unsent;
    if (http2_) {
        startHTTP2();
        for (DNSOverHTTPSExchange* exchange : exchanges_)
            send(exchange);
    } else {
        // One request at a time: the others wait for it, or another connection.
        capacity_ = 1;
        if (exchanges_.size() > 1) {
            unsent.assign(exchanges_.begin() + 1, exchanges_.end());
            exchanges_.resize(1);
            for (DNSOverHTTPSExchange* exchange : unsent)
                exchange->connection = nullptr;
        }
        if (!exchanges_.empty())
            sendHTTP1(exchanges_.front());
    }
    awaitReadable();
    shard_.needsFlush(this);
    armReview(health_.next(now).wake);
    if (!unsent.empty()) {
        DNSOverHTTPSOrigin& origin = origin_;
        for (auto it = unsent.rbegin(); it != unsent.rend(); ++it)
            origin.waiting.push_front(*it);
    }
    shard_.connectionHasRoom(origin_);
}

// The connect's wait for writability leaves the socket watched for it for good, and then
// every acknowledgement of a request wakes the shard for nothing. Registered afresh, the
// socket is watched for reading only (a blocked write asks for writability again).
// Nothing waits on the socket here.
asio::error_code DNSOverHTTPSConnection::watchForReadingOnly() {
    asio::error_code error;
    const auto protocol = socket_.local_endpoint(error).protocol();
    if (error)
        return error;
    const int descriptor = socket_.release(error);
    if (error)
        return error;
    socket_.assign(protocol, descriptor, error);
    if (error) {
        ::close(descriptor);
        return error;
    }
    socket_.non_blocking(true, error);
    return error;
}

void DNSOverHTTPSConnection::startHTTP2() {
    static nghttp2_session_callbacks* const callbacks = Callbacks::make();
    nghttp2_option* option = Callbacks::options(streamLimit_);
    nghttp2_session_client_new2(&session_, callbacks, this, option);
    nghttp2_option_del(option);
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

void DNSOverHTTPSConnection::add(DNSOverHTTPSExchange* exchange) {
    exchange->connection = this;
    exchange->slot = exchanges_.size();
    exchanges_.push_back(exchange);
    if (state_ != State::ready)
        return;
    if (http2_)
        send(exchange);
    else
        sendHTTP1(exchange);
    shard_.needsFlush(this);
    if (exchange->sent)
        armReview(health_.next(exchange->sentAt).wake);
}

void DNSOverHTTPSConnection::sentOut(DNSOverHTTPSExchange* exchange) {
    exchange->sent = true;
    exchange->sentAt = std::chrono::steady_clock::now();
    exchange->firstSent = std::min(exchange->firstSent, exchange->sentAt);
    health_.sent(exchange->sentAt);
}

void DNSOverHTTPSConnection::send(DNSOverHTTPSExchange* exchange) {
    const bool post = exchange->request.post;
    const std::string length = std::to_string(exchange->request.body.size());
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
    nghttp2_data_provider body{};
    body.source.ptr = exchange;
    body.read_callback = &Callbacks::readBody;
    const std::int32_t stream =
        nghttp2_submit_request(session_, nullptr, headers, post ? std::size(headers) : 6, post ? &body : nullptr,
                               exchange);
    if (stream < 0) {
        // Out of stream IDs: the request goes to another connection as if never sent.
        goingAway_ = true;
        detach(exchange);
        exchange->origin->waiting.push_front(exchange);
        return;
    }
    sentOut(exchange);
    exchange->streamID = stream;
}

void DNSOverHTTPSConnection::detach(DNSOverHTTPSExchange* exchange, bool answered) {
    const std::size_t slot = exchange->slot;
    if (slot < exchanges_.size() && exchanges_[slot] == exchange) {
        exchanges_[slot] = exchanges_.back();
        exchanges_[slot]->slot = slot;
        exchanges_.pop_back();
        // A reply came in the bytes readable() read last: their time is its own, so a reply
        // costs no clock read.
        const auto now = answered ? readAt_ : std::chrono::steady_clock::now();
        if (exchange->sent && state_ == State::ready) {
            if (answered)
                health_.answered(exchange->sentAt, now);
            else
                health_.settled(now);
        }
        if (exchanges_.empty())
            idleSince_ = now;
    }
    exchange->connection = nullptr;
    exchange->streamID = -1;
}

void DNSOverHTTPSConnection::remove(DNSOverHTTPSExchange* exchange) {
    const bool sent = exchange->sent;
    const std::int32_t stream = exchange->streamID;
    detach(exchange);
    if (state_ != State::ready || !sent)
        return;
    if (http2_) {
        nghttp2_session_set_stream_user_data(session_, stream, nullptr);
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream, NGHTTP2_CANCEL);
        shard_.needsFlush(this);
    } else {
        // An HTTP/1.1 request cannot be taken back: the connection goes with it.
        auto self = shared_from_this();
        lose(loadingError(receiveErrorCode, "the request was abandoned"), false);
    }
}

void DNSOverHTTPSConnection::awaitReadable() {
    auto self = shared_from_this();
    socket_.async_wait(asio::socket_base::wait_read, [self](const asio::error_code& error) {
        DNSOverHTTPSShard::Turn turn(self->shard_);
        if (self->state_ == State::closed)
            return;
        if (error)
            self->lose(loadingError(receiveErrorCode, "Recv failure: " + error.message()), false);
        else
            self->readable();
    });
}

void DNSOverHTTPSConnection::readable() {
    auto self = shared_from_this();
    readAt_ = std::chrono::steady_clock::now();
    health_.received(readAt_);
    std::uint8_t buffer[16 * 1024 + 512];
    // Read until the socket is empty: the next readiness report only comes for new data.
    while (state_ != State::closed) {
        ERR_clear_error();
        const int count = SSL_read(ssl_, buffer, sizeof buffer);
        if (count > 0) {
            consume(buffer, static_cast<std::size_t>(count));
            if (state_ != State::closed && DNSOverHTTPSTLSContext::readAll(ssl_))
                break;
            continue;
        }
        const int reason = SSL_get_error(ssl_, count);
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE)
            break;
        if (!http2_ && headersDone_ && body_ == Body::untilClose) {
            finishHTTP1(false);
            lose(nullptr, false);
        } else if (reason == SSL_ERROR_ZERO_RETURN || (reason == SSL_ERROR_SYSCALL && errno == 0)) {
            lose(loadingError(receiveErrorCode, "Connection closed by the server"), false);
        } else if (reason == SSL_ERROR_SYSCALL) {
            lose(loadingError(receiveErrorCode, std::string("Recv failure: ") + std::strerror(errno)), false);
        } else {
            lose(loadingError(receiveErrorCode, "OpenSSL SSL_read: " + tlsFailure()), false);
        }
        break;
    }
    if (state_ == State::closed)
        return;
    if (sessionOver())
        return;
    shard_.needsFlush(this);
    awaitReadable();
    shard_.connectionHasRoom(origin_);
}

void DNSOverHTTPSConnection::consume(const std::uint8_t* data, std::size_t length) {
    if (!http2_) {
        in_.insert(in_.end(), data, data + length);
        consumeHTTP1();
        return;
    }
    const ssize_t used = nghttp2_session_mem_recv(session_, data, length);
    if (used < 0 && state_ != State::closed) {
        lose(loadingError(http2Code, "Error in the HTTP2 framing layer: " +
                                         (protocolError_.empty() ? std::string(nghttp2_strerror(static_cast<int>(used)))
                                                                 : protocolError_)),
             false);
    }
}

// The server sent GOAWAY and every stream it took has ended, or the session ended itself
// over a frame that broke the protocol (its GOAWAY written): the connection goes.
bool DNSOverHTTPSConnection::sessionOver() {
    if (!http2_ || state_ != State::ready || nghttp2_session_want_read(session_) != 0 ||
        nghttp2_session_want_write(session_) != 0 || out_.size() > outSent_)
        return false;
    if (goingAway_ && protocolError_.empty()) {
        lose(nullptr, false);
    } else {
        lose(loadingError(http2Code, "Error in the HTTP2 framing layer" +
                                         (protocolError_.empty() ? std::string() : ": " + protocolError_)),
             false);
    }
    return true;
}

void DNSOverHTTPSConnection::flush() {
    if (state_ != State::ready)
        return;
    if (writeBlocked_)
        return;
    if (http2_) {
        while (true) {
            while (out_.size() - outSent_ < writeBatch) {
                const std::uint8_t* data = nullptr;
                const ssize_t length = nghttp2_session_mem_send(session_, &data);
                if (length < 0) {
                    lose(loadingError(http2Code, std::string("Error in the HTTP2 framing layer: ") +
                                                     nghttp2_strerror(static_cast<int>(length))),
                         false);
                    return;
                }
                if (length == 0)
                    break;
                out_.insert(out_.end(), data, data + length);
            }
            if (out_.size() == outSent_) {
                sessionOver();
                return;
            }
            writeOut();
            if (state_ != State::ready || writeBlocked_)
                return;
        }
    }
    if (out_.size() > outSent_)
        writeOut();
}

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
                self->writeBlocked_ = false;
                if (self->state_ == State::closed || error)
                    return;
                self->flush();
                });
            return;
        }
        lose(loadingError(receiveErrorCode,
                          std::string("Send failure: ") + (errno != 0 ? std::strerror(errno) : tlsFailure())),
             false);
        return;
    }
    out_.clear();
    outSent_ = 0;
}

std::exception_ptr DNSOverHTTPSConnection::streamLostError(std::int32_t stream, std::uint32_t code) const {
    return loadingError(http2StreamCode, "HTTP/2 stream " + std::to_string(stream) +
                                             " was not closed cleanly: " + nghttp2_http2_strerror(code) +
                                             " (err " + std::to_string(code) + ")");
}

void DNSOverHTTPSConnection::lose(std::exception_ptr error, bool beforeReady) {
    if (state_ == State::closed)
        return;
    auto self = shared_from_this();
    state_ = State::closed;
    closeSocket();
    std::vector<DNSOverHTTPSExchange*> sent;
    std::vector<DNSOverHTTPSExchange*> unsent;
    for (DNSOverHTTPSExchange* exchange : exchanges_) {
        exchange->connection = nullptr;
        exchange->streamID = -1;
        (exchange->sent ? sent : unsent).push_back(exchange);
    }
    exchanges_.clear();
    std::sort(unsent.begin(), unsent.end(),
              [](const DNSOverHTTPSExchange* a, const DNSOverHTTPSExchange* b) { return a->deadline < b->deadline; });
    if (beforeReady && !error) {
        // The setup stalled: its requests go to a connection that shows life after its start.
        for (DNSOverHTTPSExchange* exchange : unsent)
            exchange->needsLifeSince = std::max(exchange->needsLifeSince, started_);
    }
    shard_.connectionEnded(*this, std::move(unsent), beforeReady ? error : nullptr);
    if (!sent.empty())
        shard_.lost(std::move(sent), error ? error : loadingError(receiveErrorCode, "Connection closed by the server"),
                    givenUp_);
}

void DNSOverHTTPSConnection::abandon() {
    state_ = State::closed;
    exchanges_.clear();
    closeSocket();
}

void DNSOverHTTPSConnection::drop() {
    if (state_ == State::ready)
        lose(loadingError(receiveErrorCode, "the network changed"), false);
    else
        lose(nullptr, true);
}

void DNSOverHTTPSConnection::armReview(std::chrono::steady_clock::time_point at) {
    if (state_ != State::ready || at >= reviewAt_)
        return;
    reviewAt_ = at;
    reviewTimer_.expires_at(at);
    reviewTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (error)
            return;
        DNSOverHTTPSShard::Turn turn(self->shard_);
        self->reviewAt_ = std::chrono::steady_clock::time_point::max();
        self->review();
    });
}

void DNSOverHTTPSConnection::review() {
    if (state_ != State::ready)
        return;
    const auto now = std::chrono::steady_clock::now();
    UpstreamConnectionHealth::Advice advice = health_.next(now);
    if (advice.action == UpstreamConnectionHealth::Action::giveUp) {
        // HTTP/1.1 asks by racing a copy elsewhere: once the server has been heard from
        // since the request went out, it is only slow, and this connection keeps reading
        // until the request's time is up, for an answer on either is delivered.
        if (!http2_ && !exchanges_.empty() && shard_.heardSince(origin_, exchanges_.front()->firstSent))
            return;
        return giveUp();
    }
    if (advice.action == UpstreamConnectionHealth::Action::probe) {
        probe();
        if (state_ != State::ready)
            return;
        advice = health_.next(now);
    }
    armReview(advice.wake);
}

void DNSOverHTTPSConnection::suspect() {
    health_.suspect();
    armReview(std::chrono::steady_clock::now());
}

void DNSOverHTTPSConnection::probe() {
    const auto now = std::chrono::steady_clock::now();
    health_.probed(now);
    if (http2_) {
        nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr);
        shard_.needsFlush(this);
    } else if (exchanges_.size() == 1 && exchanges_.front()->sent && exchanges_.front()->copy == nullptr &&
               exchanges_.front()->copyOf == nullptr) {
        shard_.race(exchanges_.front());
    }
}

void DNSOverHTTPSConnection::giveUp() {
    auto self = shared_from_this();
    const auto quiet = health_.quietFor(std::chrono::steady_clock::now());
    givenUp_ = true;
    lose(std::make_exception_ptr(EncryptedDNSError::timeout()), false);
    shard_.suspectQuiet(origin_, *this, quiet);
}

void DNSOverHTTPSConnection::closeSocket() {
    asio::error_code ignored;
    setupTimer_.cancel();
    reviewTimer_.cancel();
    resolver_.cancel();
    socket_.close(ignored);
    if (session_ != nullptr) {
        nghttp2_session_del(session_);
        session_ = nullptr;
    }
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
}

// HTTP/1.1, for servers that do not offer HTTP/2: one request at a time, kept alive
// when the server allows.
void DNSOverHTTPSConnection::sendHTTP1(DNSOverHTTPSExchange* exchange) {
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
    sentOut(exchange);
    in_.clear();
    headersDone_ = false;
    body_ = Body::none;
    bodyLeft_ = 0;
    closeAfter_ = false;
}

void DNSOverHTTPSConnection::consumeHTTP1() {
    DNSOverHTTPSExchange* exchange = exchanges_.empty() ? nullptr : exchanges_.front();
    if (exchange == nullptr) {
        // Nothing was asked: a server speaking out of turn is not followed.
        lose(loadingError(receiveErrorCode, "the server sent data nobody asked for"), false);
        return;
    }
    std::size_t at = 0;
    while (!headersDone_) {
        const std::string_view text(reinterpret_cast<const char*>(in_.data()), in_.size());
        const std::size_t end = text.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            if (in_.size() > maximumHeaderBytes) {
                exchange->failure = headersTooLargeError();
                finishHTTP1(false);
            }
            return;
        }
        const std::string_view head = text.substr(0, end);
        int status = 0;
        if (head.size() < 12 || head.substr(0, 5) != "HTTP/" ||
            std::from_chars(head.data() + 9, head.data() + 12, status).ec != std::errc()) {
            lose(loadingError(receiveErrorCode, "the server's reply is not HTTP"), false);
            return;
        }
        if (head.size() > maximumHeaderBytes) {
            exchange->failure = headersTooLargeError();
            finishHTTP1(false);
            return;
        }
        if (status >= 100 && status < 200) {
            in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(end + 4));
            continue;
        }
        exchange->status = status;
        closeAfter_ = head.substr(5, 3) == "1.0";
        body_ = Body::untilClose;
        std::size_t line = head.find("\r\n");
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
            if (equalsIgnoringCase(name, "content-length") && body_ != Body::chunked) {
                std::size_t length = 0;
                if (std::from_chars(value.data(), value.data() + value.size(), length).ec != std::errc()) {
                    lose(loadingError(receiveErrorCode, "the server's reply has a bad Content-Length"), false);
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
        if (status == 204 || status == 304)
            body_ = Body::none;
        headersDone_ = true;
        at = end + 4;
    }
    const bool keep = exchange->status >= 200 && exchange->status <= 299;
    const auto take = [&](std::size_t count) {
        if (keep) {
            if (exchange->reply.size() + count > maximumReplySize) {
                exchange->failure = oversizedError();
                return false;
            }
            exchange->reply.insert(exchange->reply.end(), in_.begin() + static_cast<std::ptrdiff_t>(at),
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
        case Body::untilClose:
            if (!take(in_.size() - at)) {
                finishHTTP1(false);
                return;
            }
            break;
        case Body::length: {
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
                const std::string_view text(reinterpret_cast<const char*>(in_.data()) + at, in_.size() - at);
                // The CRLF after a chunk's data, then the next size line.
                std::size_t start = text.substr(0, 2) == "\r\n" ? 2 : 0;
                const std::size_t lineEnd = text.find("\r\n", start);
                if (lineEnd == std::string_view::npos) {
                    if (text.size() > 64) {
                        lose(loadingError(receiveErrorCode, "the server's chunked reply is malformed"), false);
                        return;
                    }
                    break;
                }
                std::size_t size = 0;
                const std::string_view sizeText = text.substr(start, lineEnd - start);
                const auto parsed = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
                if (parsed.ec != std::errc()) {
                    lose(loadingError(receiveErrorCode, "the server's chunked reply is malformed"), false);
                    return;
                }
                if (size == 0) {
                    // Trailers, if any, end with an empty line.
                    const std::size_t trailerEnd = text.find("\r\n\r\n", lineEnd);
                    const std::size_t plainEnd = text.substr(lineEnd, 4) == "\r\n\r\n" ? lineEnd : trailerEnd;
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
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(std::min(at, in_.size())));
    if (complete)
        finishHTTP1(!closeAfter_);
}

void DNSOverHTTPSConnection::finishHTTP1(bool keepAlive) {
    if (exchanges_.empty())
        return;
    auto self = shared_from_this();
    DNSOverHTTPSExchange* exchange = exchanges_.front();
    detach(exchange, !exchange->failure);
    headersDone_ = false;
    in_.clear();
    if (!keepAlive)
        lose(nullptr, false);
    if (exchange->failure) {
        shard_.finish(exchange, {}, exchange->failure);
    } else {
        std::exception_ptr error = replyError(exchange->status, exchange->reply);
        shard_.finish(exchange, error ? std::vector<std::uint8_t>() : std::move(exchange->reply), error);
    }
}
