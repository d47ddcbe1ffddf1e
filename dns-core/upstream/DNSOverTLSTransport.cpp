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
#include "dns-core/upstream/UpstreamConnectionHealth.hpp"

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

    // A query from send() to its completion: framed, with the client's own ID.
    struct Query {
        std::vector<std::uint8_t> framed;
        Completion completion;
        Clock::time_point deadline;
        bool retried = false;
        // Moved off a connection given up: it may go only to a connection that has shown
        // life since this moment (its first send, or the stalled handshake's start).
        Clock::time_point needsLifeSince = Clock::time_point::min();
        Clock::time_point firstSent = Clock::time_point::max();
    };


    // One server: its connections and the queries waiting for room on them.
    struct Pool {
        std::string host;
        std::uint16_t port = 0;
        std::vector<Address> addresses;
        std::vector<std::shared_ptr<Connection>> connections;  // being set up or ready
        std::deque<Query> waiting;                             // oldest first
        std::shared_ptr<SessionSlot> session = std::make_shared<SessionSlot>();
        // How long the last handshake took, for the next connection's limit.
        Clock::duration handshakeTime{};
    };

    // What a change under the mutex leaves to do once it is released.
    struct Actions {
        std::vector<std::shared_ptr<Connection>> start;
        std::vector<std::shared_ptr<Connection>> poke;
        std::vector<std::pair<Query, std::exception_ptr>> fail;
        std::vector<std::pair<Completion, std::vector<std::uint8_t>>> answer;
        bool watchQueue = false;
    };

    Engine(unsigned threadCount, Limits limits);
    ~Engine();

    void submit(Request request, Completion completion);
    void prepare(const Request& request);
    void dropConnections();

    Pool& poolForLocked(const Request& request);
    // Puts a query on a connection with room (opening one when the pool may), or makes it
    // wait; front: ahead of the waiting ones (a retried query, older than they are).
    void placeLocked(Pool& pool, Query query, Actions& actions, bool front);
    // The connection with the most room, or a new one when every open one carries its
    // share and the limits allow; null when none has room.
    Connection* chooseLocked(Pool& pool, const Query& query, Actions& actions);
    std::shared_ptr<Connection> openLocked(Pool& pool, Actions& actions);
    // Moves waiting queries onto connections with room; fails those whose time is up.
    void placeWaitingLocked(Pool& pool, Actions& actions);
    // Runs what the actions say; with the mutex released.
    void run(Actions& actions);
    // Sets the timer for the soonest deadline among the waiting queries; on queueStrand.
    void watchQueue();

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    asio::ssl::context tls;
    const Limits limits;
    std::vector<std::thread> threads;
    asio::strand<asio::io_context::executor_type> queueStrand;
    asio::steady_timer queueTimer;  // on queueStrand

    mutable std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<Pool>> pools;  // guarded by mutex
    std::size_t openConnections = 0;                              // guarded by mutex
    std::size_t pending = 0;                                       // guarded by mutex
    std::size_t peak = 0;                                          // guarded by mutex
    Counters counters;                                             // guarded by mutex
    bool stopping = false;                                         // guarded by mutex
};

// One TLS connection and the queries in flight on it. Socket, buffers and timer belong
// to its strand; the queries, the outbox and the state are guarded by the engine's mutex,
// so any thread may add a query and the strand writes what has gathered in one go.
class DNSOverTLSTransport::Engine::Connection : public std::enable_shared_from_this<Connection> {
public:
    enum class State { settingUp, ready, closed };

    struct InFlight {
        Query query;
        std::uint16_t clientID = 0;
        Clock::time_point sentAt{};   // once the connection is ready
        // The connection's own question for a sign of life: its reply goes to nobody.
        bool probe = false;
    };

    // With the engine's mutex held.
    Connection(Engine& engine, Pool& pool)
        : engine_(engine),
          pool_(pool),
          session_(pool.session),
          strand_(asio::make_strand(engine.io)),
          stream_(strand_, engine.tls),
          timer_(strand_),
          resolver_(strand_),
          health_(Clock::now(), expectedHandshake(pool), engine.limits.idleTimeout) {}

    // The last handshake to the server, or the round trip its connections measure now if
    // longer (a link that slowed since).
    static Clock::duration expectedHandshake(const Pool& pool) {
        Clock::duration expected = pool.handshakeTime;
        for (const auto& connection : pool.connections)
            expected = std::max(expected, connection->health_.smoothedRoundTrip());
        return expected;
    }

    const asio::strand<asio::io_context::executor_type>& strand() const { return strand_; }
    // With the engine's mutex held.
    State state() const { return state_; }
    std::size_t load() const { return inFlight_.size(); }
    // May carry the query; with the engine's mutex held.
    bool mayCarry(const Query& query) const {
        return state_ != State::closed && (query.needsLifeSince == Clock::time_point::min() ||
                                           health_.showedLifeSince(query.needsLifeSince));
    }

    // Takes the query on; with the engine's mutex held. The ID goes out as the client
    // sent it unless another query in flight here already uses it.
    void putLocked(Query query, Actions& actions) {
        std::uint16_t clientID = messageID(query.framed.data() + 2);
        std::uint16_t wireID = clientID;
        while (inFlight_.contains(wireID) || staleIDs_.contains(wireID))
            wireID = nextID_++;
        auto wake = query.deadline;
        Clock::time_point sentAt{};
        if (state_ == State::ready) {
            sentAt = Clock::now();
            query.firstSent = std::min(query.firstSent, sentAt);
            health_.sent(sentAt);
            wake = std::min(wake, health_.next(sentAt).wake);
        }
        const std::size_t at = outbox_.size();
        outbox_.insert(outbox_.end(), query.framed.begin(), query.framed.end());
        setMessageID(outbox_.data() + at + 2, wireID);
        inFlight_.emplace(wireID, InFlight{std::move(query), clientID, sentAt});
        bool poke = false;
        if (state_ == State::ready && !flushClaimed_) {
            flushClaimed_ = true;
            poke = true;
        }
        if (wake < armedAt_ && !reviewClaimed_) {
            reviewClaimed_ = true;
            poke = true;
        }
        if (poke)
            actions.poke.push_back(shared_from_this());
    }

    // Takes every query off a connection that leaves the pool; with the mutex held.
    std::vector<Query> takeAllLocked() {
        std::vector<Query> queries;
        queries.reserve(inFlight_.size());
        for (auto& [id, entry] : inFlight_) {
            if (!entry.probe)
                queries.push_back(std::move(entry.query));
        }
        inFlight_.clear();
        outbox_.clear();
        return queries;
    }

    void start() {
        if (closed_)
            return;
        auto self = shared_from_this();
        review();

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
            [self](const asio::error_code& error, asio::ip::tcp::resolver::results_type results) {
                if (self->closed_)
                    return;
                if (error)
                    return self->lose(transportError(error.message()));
                self->connect({results.begin(), results.end()});
            });
    }

    // Ends the connection on its strand; its queries go to new connections.
    void drop() {
        asio::dispatch(strand_, [self = shared_from_this()] {
            self->lose(transportError("the network changed"), true);
        });
    }

    // Ends the connection on its strand; its queries fail with the shutdown text.
    void shutDown() {
        asio::dispatch(strand_, [self = shared_from_this()] {
            self->lose(std::make_exception_ptr(EncryptedDNSError::resolverShutDown()));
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
                return;  // the handshake's end writes what has gathered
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

    // Runs what putLocked asked for.
    void poke() {
        bool review;
        {
            std::lock_guard lock(engine_.mutex);
            review = reviewClaimed_;
        }
        if (review)
            this->review();
        flush();
    }

    // Fails the queries whose time is up and carries out what the connection's health
    // says (probe, give up, close when idle); sets the timer for whatever comes next.
    void review() {
        if (closed_)
            return;
        Actions actions;
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        bool close = false;
        {
            std::lock_guard lock(engine_.mutex);
            reviewClaimed_ = false;
            for (auto it = inFlight_.begin(); it != inFlight_.end();) {
                if (it->second.probe) {
                    ++it;
                    continue;
                }
                if (it->second.query.deadline <= now) {
                    if (state_ == State::ready)
                        health_.settled(now);
                    if (it->second.sentAt != Clock::time_point{})
                        staleLocked(it->first);
                    actions.fail.emplace_back(std::move(it->second.query), timeoutError());
                    it = inFlight_.erase(it);
                } else {
                    next = std::min(next, it->second.query.deadline);
                    ++it;
                }
            }
            if (state_ == State::settingUp) {
                // Bytes taken in by the handshake so far: a slow handshake, not a stalled one.
                const std::uint64_t read = BIO_number_read(SSL_get_rbio(stream_.native_handle()));
                if (read != handshakeBytes_) {
                    handshakeBytes_ = read;
                    health_.received(now);
                }
            }
            const UpstreamConnectionHealth::Advice advice = health_.next(now);
            switch (advice.action) {
                case UpstreamConnectionHealth::Action::wait:
                    break;
                case UpstreamConnectionHealth::Action::probe:
                    probeLocked(now, actions);
                    break;
                case UpstreamConnectionHealth::Action::giveUp:
                    giveUpLocked(now, actions);
                    close = true;
                    break;
                case UpstreamConnectionHealth::Action::close:
                    leaveLocked();
                    close = true;
                    break;
            }
            next = std::min(next, advice.action == UpstreamConnectionHealth::Action::probe ? health_.next(now).wake
                                                                                            : advice.wake);
            armedAt_ = next;
            if (!actions.fail.empty() || close)
                engine_.placeWaitingLocked(pool_, actions);
        }
        if (close) {
            closeSocket();
        } else if (next != Clock::time_point::max()) {
            timer_.expires_at(next);
            timer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
                if (!error)
                    self->review();
            });
        }
        engine_.run(actions);
    }

private:
    // Asks the server for a sign of life on this connection: a query of its own for the
    // root's name servers, which any resolver has at hand; whatever comes back will do.
    void probeLocked(Clock::time_point now, Actions& actions) {
        if (state_ != State::ready)
            return;
        std::uint16_t wireID = nextID_++;
        while (inFlight_.contains(wireID) || staleIDs_.contains(wireID))
            wireID = nextID_++;
        static constexpr std::uint8_t rootServers[] = {0, 17, 0, 0, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1};
        Query probe{{std::begin(rootServers), std::end(rootServers)}, nullptr, Clock::time_point::max()};
        setMessageID(probe.framed.data() + 2, wireID);
        outbox_.insert(outbox_.end(), probe.framed.begin(), probe.framed.end());
        inFlight_.emplace(wireID, InFlight{std::move(probe), wireID, now, true});
        health_.probed(now);
        if (!flushClaimed_) {
            flushClaimed_ = true;
            actions.poke.push_back(shared_from_this());
        }
    }

    // The connection leads nowhere (a probe went unanswered, or the handshake stalled): it
    // leaves the pool, and its queries that still have time go to a connection that has
    // shown life since they were sent, or to a new one. Connections that have been waiting
    // as long without a byte are asked for a sign of life at once.
    void giveUpLocked(Clock::time_point now, Actions& actions) {
        const auto quiet = health_.quietFor(now);
        const auto since = health_.ready() ? Clock::time_point::max() : health_.startedAt();
        leaveLocked();
        std::vector<Query> queries = takeAllLocked();
        std::sort(queries.begin(), queries.end(),
                  [](const Query& a, const Query& b) { return a.deadline > b.deadline; });
        for (Query& query : queries) {
            if (query.deadline <= now) {
                actions.fail.emplace_back(std::move(query), timeoutError());
                continue;
            }
            query.needsLifeSince = std::max(query.needsLifeSince, std::min(query.firstSent, since));
            if (query.firstSent != Clock::time_point::max()) {
                query.retried = true;
                ++engine_.counters.queriesRetried;
            }
            engine_.placeLocked(pool_, std::move(query), actions, true);
        }
        if (!health_.ready())
            return;
        for (const auto& other : pool_.connections) {
            if (other->health_.quietFor(now) >= quiet)
                other->suspectLocked(actions);
        }
    }

    void suspectLocked(Actions& actions) {
        health_.suspect();
        if (!reviewClaimed_) {
            reviewClaimed_ = true;
            actions.poke.push_back(shared_from_this());
        }
    }

    void connect(std::vector<asio::ip::tcp::endpoint> endpoints) {
        if (endpoints.empty())
            return lose(transportError(asio::error_code(asio::error::host_not_found).message()));
        asio::async_connect(stream_.lowest_layer(), endpoints,
                            [self = shared_from_this()](const asio::error_code& error, const asio::ip::tcp::endpoint&) {
                                if (self->closed_)
                                    return;
                                if (error)
                                    return self->lose(transportError(error.message()));
                                self->handshake();
                            });
    }

    void handshake() {
        asio::error_code ignored;
        stream_.lowest_layer().set_option(asio::ip::tcp::no_delay(true), ignored);
        acknowledgeAtOnce(stream_.lowest_layer());
        if (!requireServerName())
            return lose(transportError("cannot check the server certificate for \"" + pool_.host + "\""));
        SSL* ssl = stream_.native_handle();
        SSL_set_ex_data(ssl, sessionSlotIndex(), session_.get());
        {
            std::lock_guard lock(session_->mutex);
            if (session_->session)
                SSL_set_session(ssl, session_->session);
        }
        stream_.async_handshake(asio::ssl::stream_base::client, [self = shared_from_this()](const asio::error_code& error) {
            if (self->closed_)
                return;
            if (error)
                return self->lose(transportError(self->describeTLSFailure(error)));
            {
                std::lock_guard lock(self->engine_.mutex);
                const auto now = Clock::now();
                self->state_ = State::ready;
                self->health_.handshakeDone(now);
                self->pool_.handshakeTime = self->health_.handshakeTime();
                for (auto& [id, entry] : self->inFlight_) {
                    entry.sentAt = now;
                    entry.query.firstSent = std::min(entry.query.firstSent, now);
                    self->health_.sent(now);
                }
                self->flushClaimed_ = true;
                ++self->engine_.counters.connectionsOpened;
                if (SSL_session_reused(self->stream_.native_handle()))
                    ++self->engine_.counters.sessionsResumed;
            }
            self->flush();
            self->review();
            self->read();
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
        bool reviewSooner = false;
        {
            std::lock_guard lock(engine_.mutex);
            const auto now = Clock::now();
            health_.received(now);
            while (inbox_.size() - offset >= 2) {
                const std::size_t length = std::size_t{inbox_[offset]} << 8 | inbox_[offset + 1];
                if (length < minimumReplyLength)
                    break;
                if (inbox_.size() - offset - 2 < length)
                    break;
                const std::uint8_t* reply = inbox_.data() + offset + 2;
                offset += 2 + length;
                // A reply to no query in flight (one that timed out) is dropped. One that
                // carries a query's ID is that query's answer, whatever it says: the resolver
                // refuses one that answers another question, at once, and it is not sent again.
                // A late reply to a query that timed out here is dropped by its ID, which no
                // later query on this connection takes meanwhile.
                if (staleIDs_.erase(messageID(reply)) != 0)
                    continue;
                auto found = inFlight_.find(messageID(reply));
                if (found == inFlight_.end())
                    continue;
                if (found->second.probe) {
                    inFlight_.erase(found);
                    continue;
                }
                health_.answered(found->second.sentAt, now);
                std::vector<std::uint8_t> bytes(reply, reply + length);
                setMessageID(bytes.data(), found->second.clientID);
                actions.answer.emplace_back(std::move(found->second.query.completion), std::move(bytes));
                inFlight_.erase(found);
            }
            if (!actions.answer.empty())
                engine_.placeWaitingLocked(pool_, actions);
            // The timer stays set for the soonest moment anything could be due; a byte only
            // moves the health's moments later, except when it emptied the connection.
            reviewSooner = health_.next(now).wake < armedAt_ && !reviewClaimed_;
            if (reviewSooner)
                reviewClaimed_ = true;
        }
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(offset));
        engine_.run(actions);
        if (reviewSooner)
            review();
        if (inbox_.size() >= 2 && (std::size_t{inbox_[0]} << 8 | inbox_[1]) < minimumReplyLength) {
            breakFraming(std::make_exception_ptr(EncryptedDNSError::malformedFraming()));
            return false;
        }
        return true;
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
    }

    // The server closed the connection or it broke: the queries on it go to another
    // connection once, and those already sent again fail with error. A connection that
    // never came up (no route, refused, no handshake within the limit) fails its queries
    // with its error: another one would only meet the same.
    // youngStay: the connection was dropped on purpose; its queries try a new one.
    // a new connection instead of failing.
    void lose(std::exception_ptr error, bool youngStay = false) {
        if (closed_)
            return;
        const auto now = Clock::now();
        Actions actions;
        {
            std::lock_guard lock(engine_.mutex);
            const bool wasReady = state_ == State::ready;
            leaveLocked();
            if (wasReady)
                ++engine_.counters.connectionsLost;
            // Latest deadline first: each goes ahead of the waiting ones, so the waiting
            // line stays in the order of the deadlines.
            std::vector<Query> queries = takeAllLocked();
            std::sort(queries.begin(), queries.end(),
                      [](const Query& a, const Query& b) { return a.deadline > b.deadline; });
            for (Query& query : queries) {
                if (query.deadline <= now && !engine_.stopping) {
                    // Its time is up whichever limit noticed first.
                    actions.fail.emplace_back(std::move(query), timeoutError());
                } else if (youngStay && !engine_.stopping) {
                    engine_.placeLocked(pool_, std::move(query), actions, true);
                } else if (query.retried || !wasReady || engine_.stopping) {
                    actions.fail.emplace_back(std::move(query), error);
                } else {
                    query.retried = true;
                    ++engine_.counters.queriesRetried;
                    engine_.placeLocked(pool_, std::move(query), actions, true);
                }
            }
            if (!engine_.stopping)
                engine_.placeWaitingLocked(pool_, actions);
        }
        closeSocket();
        engine_.run(actions);
    }

    // The server's bytes make no sense: every query on the connection fails with error.
    void breakFraming(std::exception_ptr error) {
        if (closed_)
            return;
        Actions actions;
        {
            std::lock_guard lock(engine_.mutex);
            leaveLocked();
            for (Query& query : takeAllLocked())
                actions.fail.emplace_back(std::move(query), error);
            if (!engine_.stopping)
                engine_.placeWaitingLocked(pool_, actions);
        }
        closeSocket();
        engine_.run(actions);
    }

    void closeSocket() {
        closed_ = true;
        // Counted as shut down cleanly, so that OpenSSL keeps the session it gave the pool
        // resumable (it spoils the session of a connection freed otherwise).
        SSL_set_shutdown(stream_.native_handle(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        timer_.cancel();
        resolver_.cancel();
        asio::error_code ignored;
        stream_.lowest_layer().close(ignored);
    }

    Engine& engine_;
    Pool& pool_;
    const std::shared_ptr<SessionSlot> session_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    asio::steady_timer timer_;       // deadlines and the idle limit
    asio::ip::tcp::resolver resolver_;

    // Guarded by the engine's mutex.
    State state_ = State::settingUp;
    std::unordered_map<std::uint16_t, InFlight> inFlight_;
    // IDs of queries sent here that timed out: their reply may still come, so no later query
    // takes the ID; the oldest are forgotten past a bound.
    std::unordered_set<std::uint16_t> staleIDs_;
    std::deque<std::uint16_t> staleOrder_;
    std::vector<std::uint8_t> outbox_;
    std::uint16_t nextID_ = 1;
    bool flushClaimed_ = false;   // a flush is posted or a write under way
    bool reviewClaimed_ = false;  // a review is posted
    Clock::time_point armedAt_ = Clock::time_point::max();
    UpstreamConnectionHealth health_;
    std::uint64_t handshakeBytes_ = 0;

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
          bounded.connections = std::max<std::size_t>(1, bounded.connections);
          bounded.connectionsPerServer = std::clamp<std::size_t>(bounded.connectionsPerServer, 1, bounded.connections);
          bounded.queriesPerConnection = std::clamp<std::size_t>(bounded.queriesPerConnection, 1, 65535);
          bounded.connectionShare =
              std::clamp<std::size_t>(bounded.connectionShare, 1, bounded.queriesPerConnection);
          return bounded;
      }()),
      queueStrand(asio::make_strand(io)),
      queueTimer(queueStrand) {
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
            for (Query& query : pool->waiting)
                actions.fail.emplace_back(std::move(query),
                                          std::make_exception_ptr(EncryptedDNSError::resolverShutDown()));
            pool->waiting.clear();
        }
    }
    run(actions);
    asio::post(queueStrand, [this] { queueTimer.cancel(); });
    for (const auto& connection : connections)
        connection->shutDown();
    connections.clear();
    // The threads run until the last connection has let go of its socket and timers.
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
        pool = std::make_unique<Pool>();
        pool->host = request.host;
        pool->port = request.port;
        pool->addresses = request.addresses;
    }
    return *pool;
}

std::shared_ptr<DNSOverTLSTransport::Engine::Connection> DNSOverTLSTransport::Engine::openLocked(Pool& pool,
                                                                                                Actions& actions) {
    auto connection = std::make_shared<Connection>(*this, pool);
    pool.connections.push_back(connection);
    ++openConnections;
    actions.start.push_back(connection);
    return connection;
}

DNSOverTLSTransport::Engine::Connection* DNSOverTLSTransport::Engine::chooseLocked(Pool& pool, const Query& query,
                                                                                    Actions& actions) {
    // The oldest connection below its share first: queries that meet then leave in one
    // write and cost the server one wake-up, where spread over the connections each would
    // cost one of its own; and connections opened for a burst fall idle and close after it.
    for (const auto& connection : pool.connections) {
        if (connection->mayCarry(query) && connection->load() < limits.connectionShare)
            return connection.get();
    }
    Connection* best = nullptr;
    for (const auto& connection : pool.connections) {
        if (connection->mayCarry(query) && connection->load() < limits.queriesPerConnection &&
            (!best || connection->load() < best->load()))
            best = connection.get();
    }
    const bool mayOpen = pool.connections.size() < limits.connectionsPerServer && openConnections < limits.connections;
    if ((!best || best->load() >= limits.connectionShare) && mayOpen)
        return openLocked(pool, actions).get();
    return best;
}

void DNSOverTLSTransport::Engine::placeLocked(Pool& pool, Query query, Actions& actions, bool front) {
    if (front || pool.waiting.empty()) {
        if (Connection* connection = chooseLocked(pool, query, actions)) {
            connection->putLocked(std::move(query), actions);
            return;
        }
    }
    // Only a record, no connection or TLS state: a burst costs memory in proportion to
    // the connections, not to the queries.
    if (front) {
        pool.waiting.push_front(std::move(query));
    } else {
        pool.waiting.push_back(std::move(query));
    }
    if (pool.waiting.size() == 1)
        actions.watchQueue = true;
}

void DNSOverTLSTransport::Engine::placeWaitingLocked(Pool& pool, Actions& actions) {
    const auto now = Clock::now();
    // A query moved off a connection given up that no connection may carry yet waits for
    // a new one without holding up the others behind it.
    for (std::size_t i = 0; i < pool.waiting.size();) {
        Query& query = pool.waiting[i];
        const auto at = pool.waiting.begin() + static_cast<std::ptrdiff_t>(i);
        if (query.deadline <= now) {
            actions.fail.emplace_back(std::move(query), timeoutError());
            pool.waiting.erase(at);
            continue;
        }
        Connection* connection = chooseLocked(pool, query, actions);
        if (!connection) {
            if (query.needsLifeSince == Clock::time_point::min())
                break;
            ++i;
            continue;
        }
        connection->putLocked(std::move(query), actions);
        pool.waiting.erase(at);
    }
}

void DNSOverTLSTransport::Engine::run(Actions& actions) {
    for (const auto& connection : actions.start)
        asio::post(connection->strand(), [connection] { connection->start(); });
    for (const auto& connection : actions.poke)
        asio::post(connection->strand(), [connection] { connection->poke(); });
    if (actions.watchQueue)
        asio::post(queueStrand, [this] { watchQueue(); });
    std::size_t finished = 0;
    for (auto& [completion, reply] : actions.answer) {
        ++finished;
        try {
            completion(std::move(reply), nullptr);
        } catch (...) {
            // A completion that throws must not end a transport thread.
        }
    }
    for (auto& [query, error] : actions.fail) {
        ++finished;
        try {
            query.completion({}, error);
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
    Query query{std::move(request.framedQuery), std::move(completion), Clock::now() + overallLimit};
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
        placeLocked(poolForLocked(request), std::move(query), actions, false);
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
        if (pool.connections.empty() && openConnections < limits.connections)
            openLocked(pool, actions);
    }
    run(actions);
}

void DNSOverTLSTransport::Engine::dropConnections() {
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        for (auto& [key, pool] : pools)
            connections.insert(connections.end(), pool->connections.begin(), pool->connections.end());
    }
    for (const auto& connection : connections)
        connection->drop();
}

void DNSOverTLSTransport::Engine::watchQueue() {
    auto next = Clock::time_point::max();
    {
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        for (const auto& [key, pool] : pools) {
            if (!pool->waiting.empty())
                next = std::min(next, pool->waiting.front().deadline);
        }
    }
    if (next == Clock::time_point::max())
        return;
    queueTimer.expires_at(next);
    queueTimer.async_wait([this](const asio::error_code& error) {
        if (error)
            return;
        Actions actions;
        {
            std::lock_guard lock(mutex);
            const auto now = Clock::now();
            for (auto& [key, pool] : pools) {
                while (!pool->waiting.empty() && pool->waiting.front().deadline <= now) {
                    actions.fail.emplace_back(std::move(pool->waiting.front()), timeoutError());
                    pool->waiting.pop_front();
                }
            }
        }
        run(actions);
        watchQueue();
    });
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
