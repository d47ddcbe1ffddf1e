#include "dns-core/upstream/DNSOverTLSTransport.hpp"

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ZembKit/core/Platform/ZembTLSTrust.hpp"
#include "dns-core/upstream/DNSCompletionScope.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"
#include "dns-core/upstream/UpstreamConnectionPolicy.hpp"
#include "dns-core/upstream/UpstreamLoopClock.hpp"
#include "dns-core/upstream/UpstreamSocket.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto overallLimit = std::chrono::seconds(6);
// Queries in flight at once from which a drained burst gives its pages back.
constexpr std::size_t queriesWorthTrimming = 512;
constexpr std::size_t minimumReplyLength = 12;
// Decrypted bytes one read takes from what has arrived before the event loop's turn.
constexpr std::size_t drainLimit = 64 * 1024;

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

// A whole TLS record (its 5-byte header and the length it gives) lies in the input
// buffer of ssl, a memory BIO pair; only its first contiguous stretch is looked at.
bool wholeRecordWaiting(SSL* ssl) {
    BIO* input = SSL_get_rbio(ssl);
    if (BIO_ctrl_pending(input) == 0)
        return false;
    char* data = nullptr;
    const int available = BIO_nread0(input, &data);
    constexpr int header = 5;
    if (available < header)
        return false;
    const int length = static_cast<std::uint8_t>(data[3]) << 8 | static_cast<std::uint8_t>(data[4]);
    return available >= header + length;
}

// The peer closed the stream (cleanly or not).
bool isEndOfStream(const asio::error_code& error) {
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
}

std::uint16_t messageID(const std::uint8_t* message) {
    return static_cast<std::uint16_t>(message[0] << 8 | message[1]);
}

void setMessageID(std::uint8_t* message, std::uint16_t id) {
    message[0] = static_cast<std::uint8_t>(id >> 8);
    message[1] = static_cast<std::uint8_t>(id & 0xFF);
}

// The newest TLS session a server gave one of its connections, offered by the next one.
struct SessionSlot {
    SessionSlot() = default;
    SessionSlot(const SessionSlot&) = delete;
    SessionSlot& operator=(const SessionSlot&) = delete;
    ~SessionSlot() {
        if (session)
            SSL_SESSION_free(session);
    }
    std::mutex mutex;
    SSL_SESSION* session = nullptr;  // guarded by mutex
};

int sessionSlotIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL hands over each session (TLS 1.3: each ticket) the server issues.
int keepNewSession(SSL* ssl, SSL_SESSION* session) {
    auto* slot = static_cast<SessionSlot*>(SSL_get_ex_data(ssl, sessionSlotIndex()));
    if (slot == nullptr)
        return 0;
    std::lock_guard lock(slot->mutex);
    if (slot->session)
        SSL_SESSION_free(slot->session);
    slot->session = session;
    return 1;  // the reference is ours
}

}  // namespace

struct DNSOverTLSTransport::Engine {
    class Connection;
    using Policy = UpstreamConnectionPolicy;

    // A query from send() to its completion: framed, with the client's own ID. Its
    // attempts (and their time) are the pool's policy's to decide.
    struct Query {
        std::vector<std::uint8_t> framed;
        Completion completion;
        unsigned sends = 0;
        Clock::time_point submitted{};  // real time: its deadline runs from here
    };

    // One server: its connection policy, its connections and its queries.
    struct Pool {
        explicit Pool(const Policy::Limits& limits) : policy(limits) {}
        std::string host;
        std::uint16_t port = 0;
        std::vector<Address> addresses;
        Policy policy;
        std::vector<std::shared_ptr<Connection>> connections;  // being set up or ready
        std::unordered_map<Policy::QueryID, Query> queries;
        std::shared_ptr<SessionSlot> session = std::make_shared<SessionSlot>();
        // What the last connection that could not be set up (or broke) met, for the queries
        // that fail for want of a connection.
        std::exception_ptr lastError;
        // Connections the policy closed whose sockets are not closed yet, and the new ones
        // that start once they are: a closed connection holds its place until then.
        std::size_t closing = 0;
        std::vector<std::shared_ptr<Connection>> startAfterCloses;
    };

    // The queries in the order they came (by deadline), of every pool; entries of ended
    // ones are skipped.
    struct Due {
        Policy::QueryID query;
        Pool* pool;
    };

    // What a change under the mutex leaves to do once it is released.
    struct Actions {
        std::vector<std::shared_ptr<Connection>> start;
        std::vector<std::shared_ptr<Connection>> poke;
        std::vector<std::shared_ptr<Connection>> close;
        std::vector<std::pair<Completion, std::exception_ptr>> fail;
        std::vector<std::pair<Completion, std::vector<std::uint8_t>>> answer;
        bool rearm = false;
    };

    Engine(unsigned threadCount, Limits limits);
    ~Engine();

    void submit(Request request, Completion completion);
    void prepare(const Request& request);
    void dropConnections();

    Pool& poolForLocked(const Request& request);
    // Carries out what the pool's policy answered; with the mutex held.
    void applyLocked(Pool& pool, Policy::Actions& decided, Actions& actions);
    std::exception_ptr errorFor(Policy::Failure failure, const Pool& pool) const;
    // Runs what the actions say; with the mutex released.
    void run(Actions& actions);
    // Sets the timer for the soonest moment (real time) a pool's policy asks to be ticked
    // or a query's deadline comes; on timerStrand.
    void arm();
    // The timer fired: the policies act on the time, late queries end; on timerStrand.
    void tick();
    // After a stall, the replies that came meanwhile are read before the policies act on
    // their timers: the tick waits while reads keep taking replies (a read takes one TLS
    // record's worth), a bounded number of turns of the loop.
    void tickAfterReads(std::uint64_t taken, unsigned turns);
    // Queries past their deadline (real time) fail with the timeout: the policies, on the
    // loop's clock, may not have got there after a stall. Returns the next deadline.
    Clock::time_point endExpiredLocked(Clock::time_point now, Actions& actions);

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    asio::ssl::context tls;
    const Limits limits;
    const Policy::Limits policyLimits;
    std::vector<std::thread> threads;
    asio::strand<asio::io_context::executor_type> timerStrand;
    asio::steady_timer timer;  // on timerStrand

    mutable std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<Pool>> pools;  // guarded by mutex
    std::size_t openConnections = 0;                              // guarded by mutex
    std::size_t pending = 0;                                       // guarded by mutex
    std::size_t peak = 0;                                          // guarded by mutex
    Counters counters;                                             // guarded by mutex
    bool stopping = false;                                         // guarded by mutex
    Policy::QueryID nextQuery = 1;                                 // guarded by mutex
    Policy::ConnectionID nextConnection = 1;                       // guarded by mutex
    Clock::time_point armedAt = Clock::time_point::max();          // guarded by mutex
    Policy::Actions decided;                                       // guarded by mutex
    UpstreamLoopClock clock;                                       // guarded by mutex
    std::deque<Due> dues;                                          // guarded by mutex
    std::uint64_t repliesTaken = 0;                                // guarded by mutex
};

// One TLS connection and the queries in flight on it. Socket and buffers belong to its
// strand; the queries, the outbox and the state are guarded by the engine's mutex, so any
// thread may add a query and the strand writes what has gathered in one go.
class DNSOverTLSTransport::Engine::Connection : public std::enable_shared_from_this<Connection> {
public:
    enum class State { settingUp, ready, closed };

    struct InFlight {
        Policy::QueryID query = 0;
        std::uint16_t clientID = 0;
        // The connection's own question for a sign of life: its reply goes to nobody.
        bool probe = false;
        std::uint64_t probeNumber = 0;
    };

    // With the engine's mutex held.
    Connection(Engine& engine, Pool& pool, Policy::ConnectionID id)
        : engine_(engine),
          pool_(pool),
          id_(id),
          session_(pool.session),
          strand_(asio::make_strand(engine.io)),
          stream_(strand_, engine.tls),
          resolver_(strand_) {}

    Policy::ConnectionID id() const { return id_; }
    Pool& pool() const { return pool_; }
    const asio::strand<asio::io_context::executor_type>& strand() const { return strand_; }

    // Sends an attempt of the query; with the engine's mutex held. The ID goes out as the
    // client sent it unless another query in flight here already uses it.
    void putLocked(Policy::QueryID query, const std::vector<std::uint8_t>& framed, Actions& actions) {
        const std::uint16_t clientID = messageID(framed.data() + 2);
        std::uint16_t wireID = clientID;
        while (inFlight_.contains(wireID) || staleIDs_.contains(wireID))
            wireID = nextID_++;
        const std::size_t at = outbox_.size();
        outbox_.insert(outbox_.end(), framed.begin(), framed.end());
        setMessageID(outbox_.data() + at + 2, wireID);
        inFlight_.emplace(wireID, InFlight{query, clientID});
        claimFlushLocked(actions);
    }

    // Asks the server for a sign of life on this connection: a query of its own for the
    // root's name servers, which any resolver has at hand; whatever comes back will do.
    void probeLocked(std::uint64_t number, Actions& actions) {
        std::uint16_t wireID = nextID_++;
        while (inFlight_.contains(wireID) || staleIDs_.contains(wireID))
            wireID = nextID_++;
        static constexpr std::uint8_t rootServers[] = {0, 17, 0, 0, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1};
        const std::size_t at = outbox_.size();
        outbox_.insert(outbox_.end(), std::begin(rootServers), std::end(rootServers));
        setMessageID(outbox_.data() + at + 2, wireID);
        inFlight_.emplace(wireID, InFlight{0, wireID, true, number});
        claimFlushLocked(actions);
    }

    // The attempt is no longer wanted: its reply, should it come, is dropped by its ID,
    // which no later query here takes meanwhile.
    void cancelLocked(Policy::QueryID query) {
        for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
            if (!it->second.probe && it->second.query == query) {
                staleLocked(it->first);
                inFlight_.erase(it);
                return;
            }
        }
    }

    // The connection leaves the pool; with the mutex held.
    void leaveLocked() {
        if (state_ == State::closed)
            return;
        state_ = State::closed;
        auto& connections = pool_.connections;
        const auto self = std::find_if(connections.begin(), connections.end(),
                                       [this](const auto& connection) { return connection.get() == this; });
        if (self != connections.end())
            connections.erase(self);
        --engine_.openConnections;
        inFlight_.clear();
        outbox_.clear();
    }

    void start() {
        if (closed_)
            return;
        std::vector<asio::ip::tcp::endpoint> endpoints;
        for (const Address& address : pool_.addresses) {
            asio::error_code error;
            asio::ip::address literal = asio::ip::make_address(address.address, error);
            if (!error)
                endpoints.emplace_back(literal, address.port);
        }
        if (pool_.addresses.empty()) {
            asio::error_code error;
            asio::ip::address literal = asio::ip::make_address(pool_.host, error);
            if (!error)
                endpoints.emplace_back(literal, pool_.port);
        }
        if (!endpoints.empty() || !pool_.addresses.empty()) {
            connect(std::move(endpoints));
            return;
        }
        resolver_.async_resolve(
            pool_.host, std::to_string(pool_.port),
            [self = shared_from_this()](const asio::error_code& error, asio::ip::tcp::resolver::results_type results) {
                if (self->closed_)
                    return;
                if (error)
                    return self->lose(transportError(error.message()));
                self->connect({results.begin(), results.end()});
            });
    }

    // Writes what has gathered in the outbox, unless a write is under way (its end
    // writes the rest).
    void flush() {
        if (writeBusy_ || closed_)
            return;
        {
            std::lock_guard lock(engine_.mutex);
            if (state_ != State::ready)
                return;
            if (outbox_.empty()) {
                flushClaimed_ = false;
                return;
            }
            writing_.swap(outbox_);
            outbox_.clear();
        }
        writeBusy_ = true;
        asio::async_write(stream_, asio::buffer(writing_),
                          [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                              self->writeBusy_ = false;
                              if (self->closed_)
                                  return;
                              if (error)
                                  return self->lose(transportError(error.message()));
                              acknowledgeAtOnce(self->stream_.lowest_layer());
                              self->writing_.clear();
                              self->flush();
                          });
    }

    // The server closed the connection or it broke, or it could not be set up: the policy
    // decides what becomes of its queries (sent once more elsewhere, or failed with error).
    void lose(std::exception_ptr error) {
        if (closed_)
            return;
        Actions actions;
        {
            std::lock_guard lock(engine_.mutex);
            if (state_ != State::closed && !engine_.stopping) {
                if (state_ == State::ready)
                    ++engine_.counters.connectionsLost;
                pool_.lastError = error;
                leaveLocked();
                engine_.decided.clear();
                pool_.policy.closed(id_, engine_.clock.now(), engine_.decided);
                engine_.applyLocked(pool_, engine_.decided, actions);
            } else {
                leaveLocked();
            }
        }
        closeSocket();
        engine_.run(actions);
    }

    void closeSocket() {
        if (closed_)
            return;
        closed_ = true;
        // Counted as shut down cleanly, so that OpenSSL keeps the session it gave the pool
        // resumable (it spoils the session of a connection freed otherwise).
        SSL_set_shutdown(stream_.native_handle(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        resolver_.cancel();
        asio::error_code ignored;
        stream_.lowest_layer().close(ignored);
    }

private:
    void claimFlushLocked(Actions& actions) {
        if (state_ == State::ready && !flushClaimed_) {
            flushClaimed_ = true;
            actions.poke.push_back(shared_from_this());
        }
    }

    void connect(std::vector<asio::ip::tcp::endpoint> endpoints) {
        if (endpoints.empty())
            return lose(transportError(asio::error_code(asio::error::host_not_found).message()));
        UpstreamSocket::connect(stream_.next_layer(), std::move(endpoints),
                                [self = shared_from_this()](const asio::error_code& error) {
                                    if (self->closed_)
                                        return;
                                    if (error)
                                        return self->lose(transportError(error.message()));
                                    self->handshake();
                                });
    }

    // Handshake bytes from the server: a slow setup, not a stalled one. Runs inside
    // OpenSSL on the connection's strand, for handshake records only (it is removed once
    // the handshake is done).
    static void heardDuringSetup(int written, int, int, const void*, std::size_t, SSL*, void* argument) {
        if (written)
            return;
        auto* connection = static_cast<Connection*>(argument);
        std::lock_guard lock(connection->engine_.mutex);
        if (connection->state_ != State::settingUp)
            return;
        connection->engine_.decided.clear();
        connection->pool_.policy.setupProgress(connection->id_, connection->engine_.clock.now(),
                                               connection->engine_.decided);
    }

    void handshake() {
        asio::error_code ignored;
        stream_.lowest_layer().set_option(asio::ip::tcp::no_delay(true), ignored);
        acknowledgeAtOnce(stream_.lowest_layer());
        if (!requireServerName())
            return lose(transportError("cannot check the server certificate for \"" + pool_.host + "\""));
        SSL* ssl = stream_.native_handle();
        SSL_set_ex_data(ssl, sessionSlotIndex(), session_.get());
        SSL_set_msg_callback(ssl, heardDuringSetup);
        SSL_set_msg_callback_arg(ssl, this);
        {
            std::lock_guard lock(session_->mutex);
            if (session_->session)
                SSL_set_session(ssl, session_->session);
        }
        stream_.async_handshake(asio::ssl::stream_base::client, [self = shared_from_this()](const asio::error_code& error) {
            SSL_set_msg_callback(self->stream_.native_handle(), nullptr);
            if (self->closed_)
                return;
            if (error)
                return self->lose(transportError(self->describeTLSFailure(error)));
            Actions actions;
            {
                std::lock_guard lock(self->engine_.mutex);
                if (self->state_ != State::settingUp)
                    return;
                self->state_ = State::ready;
                ++self->engine_.counters.connectionsOpened;
                if (SSL_session_reused(self->stream_.native_handle()))
                    ++self->engine_.counters.sessionsResumed;
                self->engine_.decided.clear();
                self->pool_.policy.setupDone(self->id_, 0, self->engine_.clock.now(), self->engine_.decided);
                self->engine_.applyLocked(self->pool_, self->engine_.decided, actions);
            }
            self->read();
            self->engine_.run(actions);
        });
    }

    // The certificate must name the host (or hold the address of an address literal);
    // a host name also goes out as SNI.
    bool requireServerName() {
        SSL* ssl = stream_.native_handle();
        asio::error_code notLiteral;
        asio::ip::make_address(pool_.host, notLiteral);
        if (!notLiteral)
            return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), pool_.host.c_str()) == 1;
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        return SSL_set_tlsext_host_name(ssl, pool_.host.c_str()) == 1 && SSL_set1_host(ssl, pool_.host.c_str()) == 1;
    }

    std::string describeTLSFailure(const asio::error_code& error) {
        std::string text = error.message();
        long verification = SSL_get_verify_result(stream_.native_handle());
        if (verification != X509_V_OK)
            text += ": " + std::string(X509_verify_cert_error_string(verification));
        return text;
    }

    void read() {
        stream_.async_read_some(
            asio::buffer(readBuffer_), [self = shared_from_this()](const asio::error_code& error, std::size_t count) {
                if (self->closed_)
                    return;
                if (error) {
                    if (isEndOfStream(error) && self->inbox_.size() == 1)
                        return self->breakFraming(std::make_exception_ptr(EncryptedDNSError::malformedFraming()));
                    if (isEndOfStream(error) && !self->inbox_.empty())
                        return self->breakFraming(std::make_exception_ptr(EncryptedDNSError::emptyResponse()));
                    return self->lose(transportError(error.message()));
                }
                acknowledgeAtOnce(self->stream_.lowest_layer());
                self->inbox_.insert(self->inbox_.end(), self->readBuffer_.begin(), self->readBuffer_.begin() + count);
                self->takeDecrypted();
                // The UDP replies these complete leave together once the scope ends.
                DNSCompletionScope completions;
                if (self->takeReplies())
                    self->read();
            });
    }

    // Each read of the stream hands over one TLS record, one reply; the records that came
    // in the same segments are already in OpenSSL's buffer, and are taken here without a
    // trip through the event loop each. SSL_read runs here only on a whole record: one
    // that would need more bytes from the socket is left to the stream's own read, which
    // is the only one to meet an empty buffer.
    void takeDecrypted() {
        SSL* ssl = stream_.native_handle();
        for (std::size_t taken = 0; taken < drainLimit;) {
            if (SSL_pending(ssl) == 0 && !wholeRecordWaiting(ssl))
                break;
            std::size_t count = 0;
            if (SSL_read_ex(ssl, readBuffer_.data(), readBuffer_.size(), &count) != 1)
                break;
            inbox_.insert(inbox_.end(), readBuffer_.begin(), readBuffer_.begin() + count);
            taken += count;
        }
        ERR_clear_error();
    }

    void staleLocked(std::uint16_t wireID) {
        constexpr std::size_t bound = 4096;
        if (!staleIDs_.insert(wireID).second)
            return;
        staleOrder_.push_back(wireID);
        if (staleOrder_.size() > bound) {
            staleIDs_.erase(staleOrder_.front());
            staleOrder_.pop_front();
        }
    }

    // Hands every whole reply in the inbox to its query; false when the framing broke.
    bool takeReplies() {
        Actions actions;
        std::size_t offset = 0;
        {
            std::lock_guard lock(engine_.mutex);
            const auto now = engine_.clock.now();
            engine_.decided.clear();
            while (inbox_.size() - offset >= 2) {
                const std::size_t length = std::size_t{inbox_[offset]} << 8 | inbox_[offset + 1];
                if (length < minimumReplyLength)
                    break;
                if (inbox_.size() - offset - 2 < length)
                    break;
                const std::uint8_t* reply = inbox_.data() + offset + 2;
                offset += 2 + length;
                // A reply to no attempt in flight (given up, or one that timed out) is
                // dropped: not life. One that carries a query's ID is that query's answer,
                // whatever it says: the resolver refuses one that answers another question.
                if (staleIDs_.erase(messageID(reply)) != 0)
                    continue;
                auto found = inFlight_.find(messageID(reply));
                if (found == inFlight_.end())
                    continue;
                const InFlight entry = found->second;
                inFlight_.erase(found);
                ++engine_.repliesTaken;
                if (entry.probe) {
                    pool_.policy.probeAnswered(id_, entry.probeNumber, now, engine_.decided);
                    continue;
                }
                if (!pool_.policy.answered(id_, entry.query, now, engine_.decided))
                    continue;
                const auto query = pool_.queries.find(entry.query);
                if (query == pool_.queries.end())
                    continue;
                std::vector<std::uint8_t> bytes(reply, reply + length);
                setMessageID(bytes.data(), entry.clientID);
                actions.answer.emplace_back(std::move(query->second.completion), std::move(bytes));
                pool_.queries.erase(query);
            }
            engine_.applyLocked(pool_, engine_.decided, actions);
        }
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(offset));
        engine_.run(actions);
        if (inbox_.size() >= 2 && (std::size_t{inbox_[0]} << 8 | inbox_[1]) < minimumReplyLength) {
            breakFraming(std::make_exception_ptr(EncryptedDNSError::malformedFraming()));
            return false;
        }
        return true;
    }

    // The server's bytes make no sense: every query on the connection fails with error.
    void breakFraming(std::exception_ptr error) {
        if (closed_)
            return;
        Actions actions;
        {
            std::lock_guard lock(engine_.mutex);
            if (state_ != State::closed && !engine_.stopping) {
                engine_.decided.clear();
                const auto now = engine_.clock.now();
                for (const auto& [wireID, entry] : inFlight_) {
                    const auto query = pool_.queries.find(entry.query);
                    if (entry.probe || query == pool_.queries.end())
                        continue;
                    pool_.policy.end(entry.query, now, engine_.decided);
                    actions.fail.emplace_back(std::move(query->second.completion), error);
                    pool_.queries.erase(query);
                }
                leaveLocked();
                pool_.policy.closed(id_, now, engine_.decided);
                engine_.applyLocked(pool_, engine_.decided, actions);
            } else {
                leaveLocked();
            }
        }
        closeSocket();
        engine_.run(actions);
    }

    Engine& engine_;
    Pool& pool_;
    const Policy::ConnectionID id_;
    const std::shared_ptr<SessionSlot> session_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    asio::ip::tcp::resolver resolver_;

    // Guarded by the engine's mutex.
    State state_ = State::settingUp;
    std::unordered_map<std::uint16_t, InFlight> inFlight_;
    // IDs of attempts given up here: their reply may still come, so no later query takes
    // the ID; the oldest are forgotten past a bound.
    std::unordered_set<std::uint16_t> staleIDs_;
    std::deque<std::uint16_t> staleOrder_;
    std::vector<std::uint8_t> outbox_;
    std::uint16_t nextID_ = 1;
    bool flushClaimed_ = false;  // a flush is posted or a write under way

    // The strand's own.
    bool closed_ = false;
    bool writeBusy_ = false;
    std::vector<std::uint8_t> writing_;
    std::vector<std::uint8_t> inbox_;
    std::array<std::uint8_t, 16384> readBuffer_{};
};

DNSOverTLSTransport::Engine::Engine(unsigned threadCount, Limits requested)
    : io(static_cast<int>(std::max(1u, threadCount))),
      work(asio::make_work_guard(io)),
      tls(asio::ssl::context::tls_client),
      limits([&] {
          Limits bounded = requested;
          bounded.connectionsPerServer = std::max<std::size_t>(1, bounded.connectionsPerServer);
          bounded.queriesPerConnection = std::clamp<std::size_t>(bounded.queriesPerConnection, 1, 65535);
          bounded.connectionShare =
              std::clamp<std::size_t>(bounded.connectionShare, 1, bounded.queriesPerConnection);
          return bounded;
      }()),
      policyLimits([this] {
          Policy::Limits policy;
          policy.connections = limits.connectionsPerServer;
          policy.share = limits.connectionShare;
          policy.room = limits.queriesPerConnection;
          policy.roomWhileSettingUp = limits.connectionShare;
          policy.lifetime = overallLimit;
          policy.idleLimit = limits.idleTimeout;
          policy.probing = Policy::Probing::query;
          return policy;
      }()),
      timerStrand(asio::make_strand(io)),
      timer(timerStrand) {
    SSL_CTX* context = tls.native_handle();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    ZembTLSTrust::applyTo(context);
    tls.set_verify_mode(asio::ssl::verify_peer);
    // Sessions are kept per server (SessionSlot), never in OpenSSL's shared cache.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, keepNewSession);
    for (unsigned i = 0; i < std::max(1u, threadCount); ++i)
        threads.emplace_back([this] {
            pthread_setname_np(pthread_self(), "zemb-dot");
            io.run();
        });
}

DNSOverTLSTransport::Engine::~Engine() {
    std::vector<std::shared_ptr<Connection>> connections;
    Actions actions;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        for (auto& [key, pool] : pools) {
            connections.insert(connections.end(), pool->connections.begin(), pool->connections.end());
            for (auto& [id, query] : pool->queries)
                actions.fail.emplace_back(std::move(query.completion),
                                          std::make_exception_ptr(EncryptedDNSError::resolverShutDown()));
            pool->queries.clear();
        }
    }
    run(actions);
    asio::post(timerStrand, [this] { timer.cancel(); });
    for (const auto& connection : connections)
        asio::dispatch(connection->strand(), [connection] {
            connection->lose(std::make_exception_ptr(EncryptedDNSError::resolverShutDown()));
        });
    connections.clear();
    // The threads run until the last connection has let go of its socket.
    work.reset();
    for (std::thread& thread : threads)
        thread.join();
}

DNSOverTLSTransport::Engine::Pool& DNSOverTLSTransport::Engine::poolForLocked(const Request& request) {
    std::string key = request.host;
    key += '\n';
    key += std::to_string(request.port);
    for (const Address& address : request.addresses) {
        key += '\n';
        key += address.address;
        key += ' ';
        key += std::to_string(address.port);
    }
    auto& pool = pools[key];
    if (!pool) {
        pool = std::make_unique<Pool>(policyLimits);
        pool->host = request.host;
        pool->port = request.port;
        pool->addresses = request.addresses;
    }
    return *pool;
}

std::exception_ptr DNSOverTLSTransport::Engine::errorFor(Policy::Failure failure, const Pool& pool) const {
    switch (failure) {
        case Policy::Failure::timeout:
            return timeoutError();
        case Policy::Failure::refused:
            return transportError("the server refused the query");
        case Policy::Failure::connectionError:
            return pool.lastError ? pool.lastError : transportError("the connection to the server was lost");
    }
    return timeoutError();
}

void DNSOverTLSTransport::Engine::applyLocked(Pool& pool, Policy::Actions& decided, Actions& actions) {
    const auto find = [&pool](Policy::ConnectionID id) -> Connection* {
        for (const auto& connection : pool.connections)
            if (connection->id() == id)
                return connection.get();
        return nullptr;
    };
    for (const Policy::Action& action : decided) {
        switch (action.kind) {
            case Policy::Action::Kind::open: {
                auto connection = std::make_shared<Connection>(*this, pool, action.connection);
                pool.connections.push_back(connection);
                ++openConnections;
                actions.start.push_back(std::move(connection));
                break;
            }
            case Policy::Action::Kind::send: {
                Connection* connection = find(action.connection);
                const auto query = pool.queries.find(action.query);
                if (!connection || query == pool.queries.end())
                    break;
                if (query->second.sends++ > 0)
                    ++counters.queriesRetried;
                connection->putLocked(action.query, query->second.framed, actions);
                break;
            }
            case Policy::Action::Kind::probe:
                if (Connection* connection = find(action.connection))
                    connection->probeLocked(action.query, actions);
                break;
            case Policy::Action::Kind::cancel:
                if (Connection* connection = find(action.connection))
                    connection->cancelLocked(action.query);
                break;
            case Policy::Action::Kind::close:
                for (const auto& connection : pool.connections) {
                    if (connection->id() == action.connection) {
                        actions.close.push_back(connection);
                        ++pool.closing;
                        connection->leaveLocked();
                        break;
                    }
                }
                break;
            case Policy::Action::Kind::fail: {
                const auto query = pool.queries.find(action.query);
                if (query == pool.queries.end())
                    break;
                actions.fail.emplace_back(std::move(query->second.completion), errorFor(action.failure, pool));
                pool.queries.erase(query);
                break;
            }
        }
    }
    decided.clear();
    const auto wake = clock.realTime(pool.policy.wake());
    if (wake < armedAt) {
        armedAt = wake;
        actions.rearm = true;
    }
}

void DNSOverTLSTransport::Engine::run(Actions& actions) {
    // A connection the policy closed is gone before a new one to its server connects,
    // whichever event opened that one: the closes run on their strands, possibly on other
    // threads, so the last of a pool's closes starts the connections opened meanwhile
    // (otherwise the server may see more than the cap).
    std::vector<std::shared_ptr<Connection>> starts;
    if (!actions.start.empty()) {
        std::lock_guard lock(mutex);
        for (auto& connection : actions.start) {
            if (connection->pool().closing > 0)
                connection->pool().startAfterCloses.push_back(std::move(connection));
            else
                starts.push_back(std::move(connection));
        }
    }
    for (const auto& connection : actions.close)
        asio::post(connection->strand(), [this, connection] {
            connection->closeSocket();
            std::vector<std::shared_ptr<Connection>> released;
            {
                std::lock_guard lock(mutex);
                if (--connection->pool().closing == 0)
                    released.swap(connection->pool().startAfterCloses);
            }
            for (const auto& successor : released)
                asio::post(successor->strand(), [successor] { successor->start(); });
        });
    for (const auto& connection : starts)
        asio::post(connection->strand(), [connection] { connection->start(); });
    for (const auto& connection : actions.poke)
        asio::post(connection->strand(), [connection] { connection->flush(); });
    if (actions.rearm)
        asio::post(timerStrand, [this] { arm(); });
    std::size_t finished = 0;
    for (auto& [completion, reply] : actions.answer) {
        ++finished;
        try {
            completion(std::move(reply), nullptr);
        } catch (...) {
            // A completion that throws must not end a transport thread.
        }
    }
    for (auto& [completion, error] : actions.fail) {
        ++finished;
        try {
            completion({}, error);
        } catch (...) {
        }
    }
    if (finished == 0)
        return;
    bool drained = false;
    {
        std::lock_guard lock(mutex);
        pending -= std::min(pending, finished);
        if (pending == 0 && peak >= queriesWorthTrimming) {
            peak = 0;
            drained = true;
        }
    }
    // A drained burst leaves free pages in every thread's heap (the queries' records,
    // their replies, the connections' buffers): they go back to the system once the
    // handlers the burst left queued have run.
    if (drained)
        asio::post(io, [] { ::malloc_trim(0); });
}

void DNSOverTLSTransport::Engine::submit(Request request, Completion completion) {
    Query query{std::move(request.framedQuery), std::move(completion)};
    if (query.framed.size() < 4) {
        query.completion({}, std::make_exception_ptr(EncryptedDNSError::malformedFraming()));
        return;
    }
    Actions actions;
    {
        std::unique_lock lock(mutex);
        if (stopping) {
            lock.unlock();
            query.completion({}, std::make_exception_ptr(EncryptedDNSError::resolverShutDown()));
            return;
        }
        ++pending;
        peak = std::max(peak, pending);
        Pool& pool = poolForLocked(request);
        const Policy::QueryID id = nextQuery++;
        const auto real = Clock::now();
        endExpiredLocked(Clock::time_point::min(), actions);
        query.submitted = real;
        pool.queries.emplace(id, std::move(query));
        dues.push_back({id, &pool});
        decided.clear();
        pool.policy.submit(id, clock.policyTime(real), decided);
        applyLocked(pool, decided, actions);
    }
    run(actions);
}

void DNSOverTLSTransport::Engine::prepare(const Request& request) {
    Actions actions;
    {
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        Pool& pool = poolForLocked(request);
        decided.clear();
        pool.policy.prepare(clock.now(), decided);
        applyLocked(pool, decided, actions);
    }
    run(actions);
}

void DNSOverTLSTransport::Engine::dropConnections() {
    Actions actions;
    {
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        for (auto& [key, pool] : pools) {
            decided.clear();
            pool->policy.dropAll(clock.now(), decided);
            applyLocked(*pool, decided, actions);
        }
    }
    run(actions);
}

void DNSOverTLSTransport::Engine::arm() {
    auto next = Clock::time_point::max();
    {
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        for (const auto& [key, pool] : pools)
            next = std::min(next, clock.realTime(pool->policy.wake()));
        Actions none;
        next = std::min(next, endExpiredLocked(Clock::time_point::min(), none));
        armedAt = next;
    }
    if (next == Clock::time_point::max()) {
        timer.cancel();
        return;
    }
    timer.expires_at(next);
    timer.async_wait([this, next](const asio::error_code& error) {
        if (error)
            return;
        std::uint64_t taken = 0;
        bool stalled = false;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            stalled = clock.timerFired(next, Clock::now(), UpstreamLoopClock::threadRunQueueWait());
            taken = repliesTaken;
        }
        if (stalled)
            tickAfterReads(taken, 0);
        else
            tick();
    });
}

void DNSOverTLSTransport::Engine::tickAfterReads(std::uint64_t taken, unsigned turns) {
    constexpr unsigned turnsAtMost = 64;
    asio::post(timerStrand, [this, taken, turns] {
        std::uint64_t now = 0;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            now = repliesTaken;
        }
        if (now != taken && turns + 1 < turnsAtMost)
            tickAfterReads(now, turns + 1);
        else
            tick();
    });
}

void DNSOverTLSTransport::Engine::tick() {
    Actions actions;
    {
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        const auto real = Clock::now();
        const auto now = clock.policyTime(real);
        for (auto& [key, pool] : pools) {
            decided.clear();
            pool->policy.tick(now, decided);
            applyLocked(*pool, decided, actions);
        }
        endExpiredLocked(real, actions);
    }
    actions.rearm = false;
    run(actions);
    arm();
}

// With now at its least, only drops the entries of ended queries from the front.
Clock::time_point DNSOverTLSTransport::Engine::endExpiredLocked(Clock::time_point now, Actions& actions) {
    while (!dues.empty()) {
        const Due due = dues.front();
        const auto query = due.pool->queries.find(due.query);
        if (query != due.pool->queries.end()) {
            const auto deadline = query->second.submitted + overallLimit;
            if (deadline > now)
                return deadline;
            decided.clear();
            due.pool->policy.end(due.query, clock.policyTime(now), decided);
            applyLocked(*due.pool, decided, actions);
            // What the policy answered may have ended it already.
            const auto still = due.pool->queries.find(due.query);
            if (still != due.pool->queries.end()) {
                actions.fail.emplace_back(std::move(still->second.completion), timeoutError());
                due.pool->queries.erase(still);
            }
        }
        dues.pop_front();
    }
    return Clock::time_point::max();
}

// One thread: a reply read, its completion and the next query's write then happen
// without handing work from one thread to another; TLS records of DNS messages are
// cheap, so one thread carries tens of thousands of queries a second.
DNSOverTLSTransport::DNSOverTLSTransport() : DNSOverTLSTransport(1, Limits{}) {}

DNSOverTLSTransport::DNSOverTLSTransport(unsigned threadCount, Limits limits)
    : engine_(std::make_unique<Engine>(threadCount, limits)) {}

DNSOverTLSTransport::~DNSOverTLSTransport() = default;

void DNSOverTLSTransport::send(Request request, Completion completion) {
    engine_->submit(std::move(request), std::move(completion));
}

void DNSOverTLSTransport::prepare(const Request& request) {
    engine_->prepare(request);
}

void DNSOverTLSTransport::dropConnections() {
    engine_->dropConnections();
}

DNSOverTLSTransport::Counters DNSOverTLSTransport::counters() const {
    std::lock_guard lock(engine_->mutex);
    Counters counters = engine_->counters;
    counters.openConnections = engine_->openConnections;
    return counters;
}
