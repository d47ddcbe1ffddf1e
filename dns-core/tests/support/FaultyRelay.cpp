/*
 * Forwards TCP bytes between clients and a loopback server on a thread of its own, and disturbs
 * that traffic on demand. Public calls leave settings and queued faults under mutex_; the relay
 * thread picks them up, because the pairs and their sockets belong to it alone while it runs. Each
 * pass of run() applies queued faults, sends held bytes that are due, polls, relays what is
 * readable, drops ended pairs and then accepts. Bytes read go straight on, into a pair's queue
 * with a due time, or to the handling of its fault. Waiting callers are woken through changed_.
 */
#include "dns-core/tests/support/FaultyRelay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Repeats until the kernel has taken every byte, as one send() may accept only part. False means
// the connection can take no more.
bool sendAll(int socket, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and by default kill the whole test process.
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

FaultyRelay::FaultyRelay(std::uint16_t serverPort) : serverPort_(serverPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port; getsockname() below reads back which one.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when a constructor throws, so descriptors opened so far are
        // closed here.
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("the relay cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    wakeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeEvent_ < 0) {
        ::close(listener_);
        throw std::runtime_error("the relay has no event descriptor");
    }
    // Started last: run() uses both descriptors from its first pass.
    thread_ = std::thread([this] { run(); });
}

FaultyRelay::~FaultyRelay() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    // After the join nothing else touches pairs_ or the descriptors, so they can be closed without
    // a lock. Closing them earlier would pull them from under a running poll().
    thread_.join();
    for (Pair& pair : pairs_)
        end(pair, false);
    ::close(listener_);
    ::close(wakeEvent_);
}

// Makes the event descriptor readable, which ends a poll() in progress or the next one. Several
// wakes before a read simply add up in its counter.
void FaultyRelay::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeEvent_, &one, sizeof one);
}

// Queues the fault and blocks until the relay thread has marked the open pairs, so on return the
// fault is in force. The thread does the marking because pairs_ has no lock of its own.
std::size_t FaultyRelay::fault(Fault how) {
    std::unique_lock lock(mutex_);
    pendingFaults_.push_back(how);
    // Cleared under the same lock as the queueing, so the wait cannot end on the result of an
    // earlier fault.
    faultApplied_ = false;
    wake();
    changed_.wait(lock, [this] { return faultApplied_; });
    return faultedByCall_;
}

void FaultyRelay::delayReplies(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    // No wake is needed: the delay is read when bytes arrive, and bytes already held keep the due
    // time they were given.
    delay_ = delay;
}

void FaultyRelay::delayRequests(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    requestDelay_ = delay;
}

void FaultyRelay::delayFirstServerBytes(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    // Read once, at accept; connections already open keep their own deadline.
    firstBytesDelay_ = delay;
}

void FaultyRelay::delayServerBytesAfterHello(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    afterHelloDelay_ = delay;
}

void FaultyRelay::trickleNewConnections(std::size_t count) {
    std::lock_guard lock(mutex_);
    trickleNew_ = count;
}

void FaultyRelay::silenceNewConnectionsOnceSetUp(std::size_t count) {
    std::lock_guard lock(mutex_);
    silenceNew_ = count;
}

void FaultyRelay::stallNewConnections(bool stall) {
    std::lock_guard lock(mutex_);
    stallNew_ = stall;
}

FaultyRelay::Counts FaultyRelay::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

bool FaultyRelay::waitUntil(const std::function<bool(const Counts&)>& condition,
                            std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The condition runs with mutex_ held, so it must look only at the counts it is given; calling
    // counts() or another locking method from it would deadlock.
    return changed_.wait_for(lock, limit, [&] { return condition(counts_); });
}

void FaultyRelay::run() {
    std::vector<pollfd> descriptors;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            for (Fault how : pendingFaults_) {
                faultedByCall_ = 0;
                for (Pair& pair : pairs_) {
                    // A pair that is already faulted keeps its first fault and is not counted
                    // again.
                    if (pair.client < 0 || pair.faulted)
                        continue;
                    pair.faulted = true;
                    pair.fault = how;
                    ++faultedByCall_;
                    ++counts_.faulted;
                }
            }
            if (!pendingFaults_.empty()) {
                pendingFaults_.clear();
                faultApplied_ = true;
                changed_.notify_all();
            }
        }
        descriptors.clear();
        // Fixed layout: the listener at 0, the wake event at 1, then two entries per pair, so pair
        // i has its client at 2 + 2i and its server at 3 + 2i (pair 1: 4 and 5). A server
        // descriptor of -1 is ignored by poll().
        descriptors.push_back({listener_, POLLIN, 0});
        descriptors.push_back({wakeEvent_, POLLIN, 0});
        for (const Pair& pair : pairs_) {
            descriptors.push_back({pair.client, POLLIN, 0});
            descriptors.push_back({pair.server, POLLIN, 0});
        }
        // passHeld() sends what is due before the wait and gives its timeout. It must not add or
        // remove pairs, as the descriptors are already laid out.
        if (::poll(descriptors.data(), descriptors.size(), passHeld()) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (descriptors[1].revents != 0) {
            std::uint64_t count = 0;
            // Reading resets the event's counter; left unread, it would make every later poll()
            // return at once.
            [[maybe_unused]] const ssize_t taken = ::read(wakeEvent_, &count, sizeof count);
        }
        // Pairs as they were polled; accepted ones join after.
        const std::size_t polled = pairs_.size();
        for (std::size_t i = 0; i < polled; ++i) {
            Pair& pair = pairs_[i];
            if (pair.client < 0)
                continue;
            const short fromClient = descriptors[2 + 2 * i].revents;
            const short fromServer = descriptors[3 + 2 * i].revents;
            // False means both sockets are closed, so the server's events for this pair are void.
            if (fromClient != 0 && !relay(pair, true))
                continue;
            if (fromServer != 0)
                relay(pair, false);
        }
        // Removed only after the loop, since erasing inside it would shift the pairs away from
        // their polled entries.
        std::erase_if(pairs_, [](const Pair& pair) { return pair.client < 0; });
        if (descriptors[0].revents != 0)
            accept();
        // The open count is published once per pass, after both removals and accepts, and waiters
        // are woken only if it changed.
        std::lock_guard lock(mutex_);
        if (counts_.open != pairs_.size()) {
            counts_.open = pairs_.size();
            counts_.mostOpen = std::max(counts_.mostOpen, counts_.open);
            changed_.notify_all();
        }
    }
}

// Takes one client, connects it to the server and sets up the pair from the current settings. If
// the server cannot be reached, the client is closed and nothing is counted as accepted.
void FaultyRelay::accept() {
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const int client = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    if (client < 0)
        return;
    // Remembered so that establishedToRelay() can tell this relay's clients from unrelated
    // sockets.
    clientPorts_.insert(ntohs(peer.sin_port));
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(serverPort_);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (server >= 0)
            ::close(server);
        ::close(client);
        return;
    }
    // Held to the end, so that the settings are read and the counters changed as one step.
    std::lock_guard lock(mutex_);
    Pair pair{client, server};
    pair.firstServerBytes = std::chrono::steady_clock::now() + firstBytesDelay_;
    // A zero afterHello switches the splitting of the server's first record off in relay().
    if (afterHelloDelay_ > std::chrono::milliseconds(0))
        pair.afterHello = std::chrono::steady_clock::now() + afterHelloDelay_;
    else
        pair.helloSeen = true;
    // At most one of these applies, in this order: a stalled connection does not use up a trickle
    // or silence still owed to later ones.
    if (stallNew_) {
        pair.faulted = true;
        pair.fault = Fault::silent;
    } else if (trickleNew_ > 0) {
        --trickleNew_;
        pair.faulted = true;
        pair.fault = Fault::trickle;
    } else if (silenceNew_ > 0) {
        --silenceNew_;
        pair.silenceOnceSetUp = true;
    }
    pairs_.push_back(std::move(pair));
    ++counts_.accepted;
    counts_.mostEstablished = std::max(counts_.mostEstablished, establishedToRelay());
    changed_.notify_all();
}

// Counts rows of the kernel's socket tables seen from the client's end. With the relay on port
// 40000 (9C40) and a client on 51000 (C738), the row with local C738 and remote 9C40 counts; the
// mirrored row of the relay's own socket does not.
std::size_t FaultyRelay::establishedToRelay() const {
    std::size_t established = 0;
    // A client using an IPv6 socket with a mapped IPv4 address is listed in the second table.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        FILE* file = std::fopen(table, "re");
        if (file == nullptr)
            continue;
        char line[512];
        // "sl local_address rem_address st ...", ports in hex after the last ':' of an address,
        // the state in hex (01: established). Only the sockets whose connections this relay
        // accepted: other processes' sockets may lead to a port this relay's once was.
        while (std::fgets(line, sizeof line, file) != nullptr) {
            char local[64];
            char remote[64];
            unsigned state = 0;
            // The title line drops out here too, because its "st" is no hex number.
            if (std::sscanf(line, " %*s %63s %63s %x", local, remote, &state) != 3 || state != 1)
                continue;
            const char* localColon = std::strrchr(local, ':');
            const char* remoteColon = std::strrchr(remote, ':');
            if (localColon != nullptr && remoteColon != nullptr &&
                std::strtoul(remoteColon + 1, nullptr, 16) == port_ &&
                clientPorts_.contains(static_cast<std::uint16_t>(std::strtoul(localColon + 1, nullptr, 16))))
                ++established;
        }
        std::fclose(file);
    }
    return established;
}

// Walks the TLS records by their headers. The position is kept in the pair, because a record or
// even its header may be split over several reads. A 4-byte handshake record followed by a record
// of type 23 gives 9: five header bytes and four of body.
std::size_t FaultyRelay::handshakeEnd(Pair& pair, const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        if (pair.recordLeft > 0) {
            const std::size_t taken = std::min(pair.recordLeft, size - at);
            at += taken;
            pair.recordLeft -= taken;
            continue;
        }
        // A record's first byte is its type; 22 is a handshake record.
        if (pair.recordHeader.empty() && data[at] != 22)
            return at;
        pair.recordHeader.push_back(data[at++]);
        if (pair.recordHeader.size() == 5) {
            // The length is the last two header bytes, high byte first: 02 00 is 512.
            pair.recordLeft = std::size_t{pair.recordHeader[3]} << 8 | pair.recordHeader[4];
            pair.recordHeader.clear();
        }
    }
    return size;
}

bool FaultyRelay::relay(Pair& pair, bool fromClient) {
    std::array<std::uint8_t, 16384> buffer;
    // The sockets are blocking, so MSG_DONTWAIT keeps a readiness that proves empty from stopping
    // the thread for all pairs. What exceeds the buffer stays in the socket for the next poll().
    const ssize_t count = ::recv(fromClient ? pair.client : pair.server, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (count <= 0 && pair.faulted && !fromClient) {
        // The server gave up on a connection whose path is broken: the client, behind
        // that path, never hears of it.
        ::close(pair.server);
        // With -1 poll() skips this side while the client's stays open; later sends to the server
        // check for it.
        pair.server = -1;
        return true;
    }
    if (count <= 0) {
        // Either side closed: so does the relay, on both.
        const bool faulted = pair.faulted;
        end(pair, false);
        if (faulted) {
            std::lock_guard lock(mutex_);
            ++counts_.faultedEnded;
            changed_.notify_all();
        }
        return false;
    }
    auto size = static_cast<std::size_t>(count);
    // The client's handshake ends here: what came before passes, then the silence.
    bool silenceAfter = false;
    // Only the part before the first record of another type counts as relayable; the rest of this
    // read is dropped.
    if (fromClient && pair.silenceOnceSetUp && !pair.faulted) {
        const std::size_t end = handshakeEnd(pair, buffer.data(), size);
        silenceAfter = end < size;
        size = end;
    }
    const auto silence = [&] {
        if (!silenceAfter)
            return;
        pair.faulted = true;
        pair.fault = Fault::silent;
        std::lock_guard lock(mutex_);
        ++counts_.faulted;
        changed_.notify_all();
    };
    // The read began with the record that ends the handshake, so there is nothing to pass before
    // the silence.
    if (!pair.faulted && size == 0) {
        silence();
        return true;
    }
    if (!pair.faulted) {
        const auto now = std::chrono::steady_clock::now();
        auto due = now;
        {
            std::lock_guard lock(mutex_);
            due += fromClient ? requestDelay_ : delay_;
        }
        // The later of the two times wins: with a reply delay of 50 ms and a first-bytes delay of
        // 300 ms, bytes read 100 ms after the accept are due at 300, not 150.
        if (!fromClient)
            due = std::max(due, pair.firstServerBytes);
        auto& held = pair.held[fromClient ? 1 : 0];
        // Everything on this path is queued, even when due at once; passHeld() sends it on the
        // next pass, before poll() waits.
        if (!fromClient && pair.afterHello != std::chrono::steady_clock::time_point{}) {
            // The hello record (its length in the fourth and fifth bytes of its header, which
            // the server's first write carries) at the first delay, the rest after.
            std::size_t hello = 0;
            if (!pair.helloSeen && size >= 5) {
                pair.helloSeen = true;
                // Header plus body: a length of 00 7A makes 127 bytes, so a first read of 1000 is
                // split into 127 and 873. helloLeft carries over when the record spans several
                // reads.
                pair.helloLeft = 5 + (std::size_t{buffer[3]} << 8 | buffer[4]);
            }
            hello = std::min(pair.helloLeft, size);
            pair.helloLeft -= hello;
            if (hello > 0)
                held.emplace_back(due, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + hello));
            if (hello < size)
                held.emplace_back(std::max(due, pair.afterHello),
                                  std::vector<std::uint8_t>(buffer.begin() + hello, buffer.begin() + size));
            return true;
        }
        // Behind bytes still held, so that none overtakes another.
        if (due > now || !held.empty()) {
            held.emplace_back(due, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size));
            silence();
            return true;
        }
        if (!sendAll(fromClient ? pair.server : pair.client, buffer.data(), size)) {
            end(pair, false);
            return false;
        }
        silence();
        return true;
    }
    switch (pair.fault) {
        case Fault::silent:
            // The bytes had to be read even so: left in the socket, they would keep poll()
            // returning at once.
            return true;
        case Fault::trickle:
            if (fromClient) {
                if (pair.server >= 0)
                    sendAll(pair.server, buffer.data(), size);
            } else {
                // Only stored here; passTrickle() hands them out one at a time.
                pair.trickling.insert(pair.trickling.end(), buffer.begin(), buffer.begin() + count);
            }
            return true;
        case Fault::stallMidReply:
            if (fromClient) {
                if (pair.server >= 0)
                    sendAll(pair.server, buffer.data(), size);
            } else if (!pair.stalled) {
                // Just the first read after the fault is halved, 301 bytes to 150; later server
                // bytes are dropped.
                pair.stalled = true;
                const std::size_t half = size / 2;
                sendAll(pair.client, buffer.data(), half);
                std::lock_guard lock(mutex_);
                counts_.bytesAfterFault += half;
            }
            return true;
        case Fault::resetAfterRequest:
            if (!fromClient) {
                return true;
            }
            if (pair.server >= 0)
                sendAll(pair.server, buffer.data(), size);
            // The request goes out before this, since ending the pair closes the server's socket
            // as well.
            end(pair, true);
            {
                std::lock_guard lock(mutex_);
                ++counts_.faultedEnded;
                changed_.notify_all();
            }
            return false;
    }
    return true;
}

// Sends the due bytes of each pair and direction, then returns the milliseconds until the next are
// due, or -1 for a poll() without a timeout.
int FaultyRelay::passHeld() {
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    for (Pair& pair : pairs_) {
        for (const bool toServer : {false, true}) {
            auto& held = pair.held[toServer ? 1 : 0];
            std::size_t passed = 0;
            // Stops at the first chunk not yet due, even if a later one is, for instance after the
            // delay was lowered; this keeps the bytes in order.
            for (; passed < held.size() && held[passed].first <= now; ++passed) {
                const std::vector<std::uint8_t>& bytes = held[passed].second;
                if (toServer) {
                    if (pair.server >= 0 && !(pair.faulted && pair.fault == Fault::silent))
                        sendAll(pair.server, bytes.data(), bytes.size());
                } else if (pair.client >= 0 && !pair.faulted) {
                    sendAll(pair.client, bytes.data(), bytes.size());
                } else if (pair.faulted && pair.fault == Fault::trickle) {
                    // Bytes held before the fault join the trickle ahead of any read later; under
                    // the other faults, held server bytes are discarded.
                    pair.trickling.insert(pair.trickling.end(), bytes.begin(), bytes.end());
                }
            }
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(passed));
            if (!held.empty())
                next = std::min(next, held.front().first);
        }
        if (!pair.trickling.empty())
            next = std::min(next, passTrickle(pair, now));
    }
    if (next == std::chrono::steady_clock::time_point::max())
        return -1;
    // Rounded up: 0.3 ms cut to 0 would make the loop spin until the bytes were due.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

// Needs a non-empty trickling queue, which passHeld() checks. nextTrickle starts at the clock's
// epoch, so the first byte passes at once: three bytes go at 0, 0.9 and 1.8 s.
std::chrono::steady_clock::time_point FaultyRelay::passTrickle(Pair& pair, std::chrono::steady_clock::time_point now) {
    if (now >= pair.nextTrickle && pair.client >= 0) {
        const std::uint8_t byte = pair.trickling.front();
        pair.trickling.pop_front();
        sendAll(pair.client, &byte, 1);
        pair.nextTrickle = now + std::chrono::milliseconds(900);
        std::lock_guard lock(mutex_);
        ++counts_.bytesAfterFault;
    }
    // The maximum time means this pair needs no wake-up. nextTrickle itself is kept, so bytes
    // arriving later still respect the gap.
    return pair.trickling.empty() ? std::chrono::steady_clock::time_point::max() : pair.nextTrickle;
}

// Closes both sides and marks the pair ended by client = -1, which run() looks for when it removes
// pairs. A second call does nothing, so no descriptor is closed twice.
void FaultyRelay::end(Pair& pair, bool reset) {
    if (pair.client < 0)
        return;
    if (reset) {
        // Lingering with a timeout of zero makes close() send RST instead of an orderly end, so it
        // must be set before the close.
        const linger abort{1, 0};
        ::setsockopt(pair.client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(pair.client);
    if (pair.server >= 0)
        ::close(pair.server);
    pair.client = pair.server = -1;
}
