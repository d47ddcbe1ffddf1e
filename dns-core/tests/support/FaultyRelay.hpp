#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

// A TCP relay on 127.0.0.1 (a free port) to a loopback server, standing for the path
// between a client and its upstream: every connection it accepts is relayed to the
// server byte for byte, until fault() breaks the connections open at that moment in one
// of four ways while later ones are relayed as before:
//   silent         nothing passes any more, either way; what comes is read and dropped
//                  (a NAT or firewall that forgot the flow)
// On a broken connection the server's close does not reach the client either.
// Besides, delayReplies() holds back every byte from the server for a while (a slow or
// congested link), delayRequests() every byte to it, and stallNewConnections() leaves the
// connections accepted from then on silent from their start (TCP connects, nothing else
// passes: a captive portal, a middlebox, a server overloaded on its TLS port) until it is
// turned off; delayFirstServerBytes() holds the server's bytes on each connection accepted
// from then on until that long after its accept (a handshake that is slow but completes),
// trickleNewConnections() makes the next connections accepted trickle from their start, and
// silenceNewConnectionsOnceSetUp() makes them fall silent as their client ends its TLS
// handshake (its first record that is no handshake record), so that the first request of
// a freshly set-up connection meets the silence.
//   trickle        the client's bytes still reach the server; the server's pass one byte at
//                  a time, 0.9 s apart (bytes that complete nothing in a query's time)
//   stallMidReply  the client's bytes still reach the server, but of the server's next
//                  bytes only the first half reaches the client, then nothing
//   resetAfterRequest  the client's next bytes reach the server, then the client's side
//                  is reset (RST) and the server's closed
// One thread of its own, woken only by the sockets and by calls; it ends with the object.
class FaultyRelay {
public:
    enum class Fault { silent, trickle, stallMidReply, resetAfterRequest };

    struct Counts {
        std::size_t accepted = 0;  // connections relayed, faulted ones included
        std::size_t faulted = 0;   // connections fault() broke
        // Of those, the ones the client closed (or that the relay reset as told).
        std::size_t faultedEnded = 0;
        // Server bytes that reached a client over a faulted connection after its fault.
        std::size_t bytesAfterFault = 0;
        // Connections relayed now, and the most there were at once.
        std::size_t open = 0;
        std::size_t mostOpen = 0;
        // The most client sockets of the relay's connections the kernel held established at
        // once, read at each accept (a socket closed by its client leaves that state at once,
        // before the relay reads its end).
        std::size_t mostEstablished = 0;
    };

    explicit FaultyRelay(std::uint16_t serverPort);
    ~FaultyRelay();
    FaultyRelay(const FaultyRelay&) = delete;
    FaultyRelay& operator=(const FaultyRelay&) = delete;

    std::uint16_t port() const { return port_; }
    // Breaks every connection open now; returns how many.
    std::size_t fault(Fault how);
    Counts counts() const;
    // From now on, the server's bytes reach the client this much later (zero: at once
    // again), on every connection.
    void delayReplies(std::chrono::milliseconds delay);
    // The same for the client's bytes to the server.
    void delayRequests(std::chrono::milliseconds delay);
    void stallNewConnections(bool stall);
    // The server's first bytes on each connection accepted from now on pass no sooner than
    // this after the accept (zero: as they come).
    void delayFirstServerBytes(std::chrono::milliseconds delay);
    // Beyond that, the server's bytes after its first TLS record (its hello) pass no sooner
    // than this after the accept: a handshake that takes this long, a sign of progress
    // coming at the first delay (zero: no such wait).
    void delayServerBytesAfterHello(std::chrono::milliseconds delay);
    // The next count connections accepted trickle as a connection faulted with trickle.
    void trickleNewConnections(std::size_t count);
    // The next count connections accepted fall silent (as a connection faulted with
    // silent) at the first record their client sends that is no TLS handshake record.
    void silenceNewConnectionsOnceSetUp(std::size_t count);
    // Waits until the counts satisfy the condition, at most limit; true when they do.
    bool waitUntil(const std::function<bool(const Counts&)>& condition, std::chrono::milliseconds limit) const;

private:
    struct Pair {
        int client = -1;
        int server = -1;
        bool faulted = false;
        Fault fault = Fault::silent;
        bool stalled = false;  // stallMidReply: the half has gone
        // Bytes held back, with when they go on: [0] the server's to the client, [1] the
        // client's to the server.
        std::vector<std::pair<std::chrono::steady_clock::time_point, std::vector<std::uint8_t>>> held[2];
        // No server byte passes before this.
        std::chrono::steady_clock::time_point firstServerBytes{};
        // delayServerBytesAfterHello: no server byte after the first record passes before
        // this; the bytes of that record still to come (none once it is known whole).
        std::chrono::steady_clock::time_point afterHello{};
        std::size_t helloLeft = 0;
        bool helloSeen = false;
        // trickle: the server's bytes still to pass, and when the next one may.
        std::deque<std::uint8_t> trickling;
        std::chrono::steady_clock::time_point nextTrickle{};
        // silenceNewConnectionsOnceSetUp: the client's TLS records read so far, the header
        // bytes of the next one and what is left of the current one.
        bool silenceOnceSetUp = false;
        std::vector<std::uint8_t> recordHeader;
        std::size_t recordLeft = 0;
    };

    void run();
    void wake();
    void accept();
    // Relays what is readable on one side; false when the pair has ended.
    bool relay(Pair& pair, bool fromClient);
    void end(Pair& pair, bool reset);
    // Passes on the held bytes that are due; the poll timeout for the next ones.
    int passHeld();
    // Passes one trickling byte when it is due; when the next one is.
    std::chrono::steady_clock::time_point passTrickle(Pair& pair, std::chrono::steady_clock::time_point now);
    // Where the client's first record that is no handshake record starts in these bytes
    // (size when none does).
    static std::size_t handshakeEnd(Pair& pair, const std::uint8_t* data, std::size_t size);
    // Client sockets to the relay's port that the kernel holds established.
    std::size_t establishedToRelay() const;

    std::uint16_t port_ = 0;
    std::uint16_t serverPort_ = 0;
    int listener_ = -1;
    int wakeEvent_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;                 // guarded by mutex_
    std::vector<Fault> pendingFaults_;      // guarded by mutex_
    std::size_t faultedByCall_ = 0;         // guarded by mutex_
    bool faultApplied_ = false;             // guarded by mutex_
    Counts counts_;                         // guarded by mutex_
    std::chrono::milliseconds delay_{0};    // guarded by mutex_
    std::chrono::milliseconds requestDelay_{0};      // guarded by mutex_
    std::chrono::milliseconds firstBytesDelay_{0};   // guarded by mutex_
    std::chrono::milliseconds afterHelloDelay_{0};   // guarded by mutex_
    std::size_t trickleNew_ = 0;            // guarded by mutex_
    std::size_t silenceNew_ = 0;            // guarded by mutex_
    bool stallNew_ = false;                 // guarded by mutex_
    std::vector<Pair> pairs_;               // the thread's own
    std::unordered_set<std::uint16_t> clientPorts_;  // the thread's own: every client port accepted
};
