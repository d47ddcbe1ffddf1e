#include "dns-core/upstream/DNSOverTLSTransport.hpp"

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "ZembKit/core/Platform/ZembTLSTrust.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto connectLimit = std::chrono::seconds(5);
constexpr auto overallLimit = std::chrono::seconds(6);
constexpr char shutdownText[] = "the resolver was shut down";
// Queries in flight at once from which a drained burst gives its pages back.
constexpr std::size_t burstWorthTrimming = 512;

std::exception_ptr transportError(std::string description) {
    return std::make_exception_ptr(EncryptedDNSError::transportError(std::move(description)));
}

std::exception_ptr timeoutError() {
    return std::make_exception_ptr(EncryptedDNSError::timeout());
}

// Acknowledges what has arrived at once, and again after each later send: Linux falls
// back to delayed acknowledgements whenever a send follows a receive. A server that
// writes its post-handshake messages (TLS 1.3 session tickets) and then the reply
// without TCP_NODELAY holds the reply until those are acknowledged, which a delayed
// acknowledgement puts off by 40 ms.
void acknowledgeAtOnce(asio::basic_socket<asio::ip::tcp>& socket) {
    const int on = 1;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// The peer closed the stream (cleanly or not) before the announced bytes arrived.
bool isEndOfStream(const asio::error_code& error) {
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
}

}  // namespace

struct DNSOverTLSTransport::Engine {
    class Exchange;

    // A query waiting for a free connection slot, its deadline running.
    struct Waiting {
        Request request;
        Completion completion;
        Clock::time_point deadline;
    };

    Engine(unsigned threadCount, std::size_t connectionLimit)
        : work(asio::make_work_guard(io)),
          tls(asio::ssl::context::tls_client),
          connectionLimit(std::max<std::size_t>(1, connectionLimit)),
          queueStrand(asio::make_strand(io)),
          queueTimer(queueStrand) {
        SSL_CTX* context = tls.native_handle();
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        ZembTLSTrust::applyTo(context);
        tls.set_verify_mode(asio::ssl::verify_peer);
        for (unsigned i = 0; i < std::max(1u, threadCount); ++i)
            threads.emplace_back([this] {
                pthread_setname_np(pthread_self(), "zemb-dot");
                io.run();
            });
    }

    ~Engine();

    void submit(Request request, Completion completion);
    // An exchange has ended: its slot goes to the next waiting query still in time.
    void forget(const std::shared_ptr<Exchange>& exchange);
    // Starts an exchange in a slot already counted; with mutex held.
    void launchLocked(Request request, Completion completion, Clock::time_point deadline);
    // Takes the waiting queries whose time is up off the front; with mutex held.
    void takeExpiredLocked(Clock::time_point now, std::vector<Waiting>& expired);
    // Sets the timer for the first waiting query's deadline; on queueStrand.
    void watchQueue();
    void noteLoadLocked() { peak = std::max(peak, slotsTaken + waiting.size()); }
    // Whether a burst worth trimming has just drained; with mutex held.
    bool drainedLocked() {
        if (slotsTaken != 0 || !waiting.empty() || peak < burstWorthTrimming)
            return false;
        peak = 0;
        waiting = {};
        return true;
    }
    // A drained burst leaves free pages in every thread's heap (the queries' records,
    // their replies, the connections' TLS state): they go back to the system once the
    // handlers the burst left queued have run.
    void trimSoon() {
        asio::post(io, [] { ::malloc_trim(0); });
    }
    template <typename Queries>
    static void fail(Queries& queries, const std::exception_ptr& error) {
        for (Waiting& query : queries) {
            try {
                query.completion({}, error);
            } catch (...) {
                // A completion that throws must not end a transport thread.
            }
        }
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    asio::ssl::context tls;
    const std::size_t connectionLimit;
    std::vector<std::thread> threads;
    asio::strand<asio::io_context::executor_type> queueStrand;
    asio::steady_timer queueTimer;  // on queueStrand

    std::mutex mutex;
    std::unordered_set<std::shared_ptr<Exchange>> live;  // guarded by mutex
    std::size_t slotsTaken = 0;                          // guarded by mutex
    std::size_t peak = 0;                                // guarded by mutex
    // Oldest first, so deadlines only grow towards the back.
    std::deque<Waiting> waiting;  // guarded by mutex
    bool stopping = false;        // guarded by mutex
};

// One query: its connection, its two timers and its completion. Every handler runs on
// the exchange's strand, so the first outcome to reach finish() is the only one
// delivered; later ones (a read failing because finish closed the socket) find it done.
class DNSOverTLSTransport::Engine::Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(Engine& engine, Request request, Completion completion, Clock::time_point deadline)
        : engine_(engine),
          deadline_(deadline),
          strand_(asio::make_strand(engine.io)),
          stream_(strand_, engine.tls),
          overallTimer_(strand_),
          connectTimer_(strand_),
          resolver_(strand_),
          request_(std::move(request)),
          completion_(std::move(completion)) {}

    const asio::strand<asio::io_context::executor_type>& strand() const { return strand_; }

    void start() {
        if (finished_)
            return;
        auto self = shared_from_this();
        // The time limit counts from submission, the wait for a slot included.
        overallTimer_.expires_at(deadline_);
        overallTimer_.async_wait([self](const asio::error_code& error) {
            if (!error)
                self->finish({}, timeoutError());
        });

        std::vector<asio::ip::tcp::endpoint> endpoints;
        for (const Address& address : request_.addresses) {
            asio::error_code error;
            asio::ip::address literal = asio::ip::make_address(address.address, error);
            if (!error)
                endpoints.emplace_back(literal, address.port);
        }
        if (request_.addresses.empty()) {
            asio::error_code error;
            asio::ip::address literal = asio::ip::make_address(request_.host, error);
            if (!error)
                endpoints.emplace_back(literal, request_.port);
        }
        if (!endpoints.empty() || !request_.addresses.empty()) {
            connect(std::move(endpoints));
            return;
        }
        resolver_.async_resolve(
            request_.host, std::to_string(request_.port),
            [self](const asio::error_code& error, asio::ip::tcp::resolver::results_type results) {
                if (self->finished_)
                    return;
                if (error) {
                    self->finish({}, transportError(error.message()));
                    return;
                }
                self->connect({results.begin(), results.end()});
            });
    }

    void finish(std::vector<std::uint8_t> reply, std::exception_ptr error) {
        if (finished_)
            return;
        finished_ = true;
        auto self = shared_from_this();
        overallTimer_.cancel();
        connectTimer_.cancel();
        resolver_.cancel();
        asio::error_code ignored;
        stream_.lowest_layer().close(ignored);
        engine_.forget(self);
        try {
            completion_(std::move(reply), std::move(error));
        } catch (...) {
            // A completion that throws must not end a transport thread.
        }
        completion_ = nullptr;
    }

private:
    void connect(std::vector<asio::ip::tcp::endpoint> endpoints) {
        if (endpoints.empty()) {
            finish({}, transportError(asio::error_code(asio::error::host_not_found).message()));
            return;
        }
        auto self = shared_from_this();
        connectTimer_.expires_after(connectLimit);
        connectTimer_.async_wait([self](const asio::error_code& error) {
            if (!error)
                self->finish({}, transportError(asio::error_code(asio::error::timed_out).message()));
        });
        asio::async_connect(stream_.lowest_layer(), endpoints,
                            [self](const asio::error_code& error, const asio::ip::tcp::endpoint&) {
                                self->connectTimer_.cancel();
                                if (self->finished_)
                                    return;
                                if (error) {
                                    self->finish({}, transportError(error.message()));
                                    return;
                                }
                                self->handshake();
                            });
    }

    void handshake() {
        asio::error_code ignored;
        stream_.lowest_layer().set_option(asio::ip::tcp::no_delay(true), ignored);
        acknowledgeAtOnce(stream_.lowest_layer());
        if (!requireServerName()) {
            finish({}, transportError("cannot check the server certificate for \"" + request_.host + "\""));
            return;
        }
        auto self = shared_from_this();
        stream_.async_handshake(asio::ssl::stream_base::client, [self](const asio::error_code& error) {
            if (self->finished_)
                return;
            if (error) {
                self->finish({}, transportError(self->describeTLSFailure(error)));
                return;
            }
            self->sendQuery();
        });
    }

    // The certificate must name the host (or hold the address of an address literal);
    // a host name also goes out as SNI.
    bool requireServerName() {
        SSL* ssl = stream_.native_handle();
        asio::error_code notLiteral;
        asio::ip::make_address(request_.host, notLiteral);
        if (!notLiteral)
            return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), request_.host.c_str()) == 1;
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        return SSL_set_tlsext_host_name(ssl, request_.host.c_str()) == 1 &&
               SSL_set1_host(ssl, request_.host.c_str()) == 1;
    }

    std::string describeTLSFailure(const asio::error_code& error) {
        std::string text = error.message();
        long verification = SSL_get_verify_result(stream_.native_handle());
        if (verification != X509_V_OK)
            text += ": " + std::string(X509_verify_cert_error_string(verification));
        return text;
    }

    void sendQuery() {
        auto self = shared_from_this();
        // One buffer, so the length and the query leave in one TLS record and one segment.
        asio::async_write(stream_, asio::buffer(request_.framedQuery),
                          [self](const asio::error_code& error, std::size_t) {
                              if (self->finished_)
                                  return;
                              if (error) {
                                  self->finish({}, transportError(error.message()));
                                  return;
                              }
                              acknowledgeAtOnce(self->stream_.lowest_layer());
                              self->readLength();
                          });
    }

    void readLength() {
        auto self = shared_from_this();
        asio::async_read(
            stream_, asio::buffer(lengthBytes_), [self](const asio::error_code& error, std::size_t) {
                if (self->finished_)
                    return;
                if (error) {
                    self->finish({}, isEndOfStream(error)
                                         ? std::make_exception_ptr(EncryptedDNSError::malformedFraming())
                                         : transportError(error.message()));
                    return;
                }
                std::size_t length = std::size_t(self->lengthBytes_[0]) << 8 | self->lengthBytes_[1];
                if (length < 12) {
                    self->finish({}, std::make_exception_ptr(EncryptedDNSError::malformedFraming()));
                    return;
                }
                self->reply_.resize(length);
                acknowledgeAtOnce(self->stream_.lowest_layer());
                self->readBody();
            });
    }

    void readBody() {
        auto self = shared_from_this();
        asio::async_read(stream_, asio::buffer(reply_), [self](const asio::error_code& error, std::size_t) {
            if (self->finished_)
                return;
            if (error) {
                self->finish({}, isEndOfStream(error)
                                     ? std::make_exception_ptr(EncryptedDNSError::emptyResponse())
                                     : transportError(error.message()));
                return;
            }
            self->finish(std::move(self->reply_), nullptr);
        });
    }

    Engine& engine_;
    const Clock::time_point deadline_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    asio::steady_timer overallTimer_;
    asio::steady_timer connectTimer_;
    asio::ip::tcp::resolver resolver_;
    Request request_;
    Completion completion_;
    bool finished_ = false;
    std::uint8_t lengthBytes_[2] = {};
    std::vector<std::uint8_t> reply_;
};

DNSOverTLSTransport::Engine::~Engine() {
    std::vector<std::shared_ptr<Exchange>> pending;
    std::deque<Waiting> queued;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        pending.assign(live.begin(), live.end());
        queued.swap(waiting);
    }
    fail(queued, transportError(shutdownText));
    asio::post(queueStrand, [this] { queueTimer.cancel(); });
    for (const auto& exchange : pending) {
        asio::post(exchange->strand(), [exchange] { exchange->finish({}, transportError(shutdownText)); });
    }
    pending.clear();
    // The threads run until the last exchange has let go of its socket and timers.
    work.reset();
    for (std::thread& thread : threads)
        thread.join();
}

void DNSOverTLSTransport::Engine::launchLocked(Request request, Completion completion, Clock::time_point deadline) {
    auto exchange = std::make_shared<Exchange>(*this, std::move(request), std::move(completion), deadline);
    live.insert(exchange);
    asio::post(exchange->strand(), [exchange] { exchange->start(); });
}

void DNSOverTLSTransport::Engine::takeExpiredLocked(Clock::time_point now, std::vector<Waiting>& expired) {
    while (!waiting.empty() && waiting.front().deadline <= now) {
        expired.push_back(std::move(waiting.front()));
        waiting.pop_front();
    }
}

void DNSOverTLSTransport::Engine::submit(Request request, Completion completion) {
    const Clock::time_point deadline = Clock::now() + overallLimit;
    std::unique_lock lock(mutex);
    if (stopping) {
        lock.unlock();
        completion({}, transportError(shutdownText));
        return;
    }
    if (slotsTaken < connectionLimit) {
        ++slotsTaken;
        noteLoadLocked();
        launchLocked(std::move(request), std::move(completion), deadline);
        return;
    }
    // Only a record, no connection or TLS state: a burst costs memory in proportion to
    // the slots, not to the queries.
    waiting.push_back(Waiting{std::move(request), std::move(completion), deadline});
    noteLoadLocked();
    if (waiting.size() == 1)
        asio::post(queueStrand, [this] { watchQueue(); });
}

void DNSOverTLSTransport::Engine::forget(const std::shared_ptr<Exchange>& exchange) {
    std::vector<Waiting> expired;
    bool drained;
    {
        std::lock_guard lock(mutex);
        live.erase(exchange);
        takeExpiredLocked(Clock::now(), expired);
        if (!waiting.empty() && !stopping) {
            Waiting next = std::move(waiting.front());
            waiting.pop_front();
            launchLocked(std::move(next.request), std::move(next.completion), next.deadline);
        } else {
            --slotsTaken;
        }
        drained = drainedLocked();
    }
    fail(expired, timeoutError());
    if (drained)
        trimSoon();
}

void DNSOverTLSTransport::Engine::watchQueue() {
    Clock::time_point next;
    {
        std::lock_guard lock(mutex);
        if (waiting.empty() || stopping)
            return;
        next = waiting.front().deadline;
    }
    queueTimer.expires_at(next);
    queueTimer.async_wait([this](const asio::error_code& error) {
        if (error)
            return;
        std::vector<Waiting> expired;
        bool drained;
        {
            std::lock_guard lock(mutex);
            takeExpiredLocked(Clock::now(), expired);
            drained = drainedLocked();
        }
        fail(expired, timeoutError());
        if (drained)
            trimSoon();
        watchQueue();
    });
}

DNSOverTLSTransport::DNSOverTLSTransport(unsigned threadCount, std::size_t connectionLimit)
    : engine_(std::make_unique<Engine>(threadCount, connectionLimit)) {}

DNSOverTLSTransport::~DNSOverTLSTransport() = default;

void DNSOverTLSTransport::send(Request request, Completion completion) {
    engine_->submit(std::move(request), std::move(completion));
}
