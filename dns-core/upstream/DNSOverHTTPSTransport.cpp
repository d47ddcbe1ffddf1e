#include "dns-core/upstream/DNSOverHTTPSTransport.hpp"

#include <curl/curl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ZembKit/core/Platform/ZembTLSTrust.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"
#include "dns-core/upstream/URLLoadingError.hpp"

namespace {

// A DNS message never exceeds this; a larger body is not read further.
constexpr std::size_t maximumReplySize = 65535;
constexpr char userAgent[] = "ZembDNS/1.0";
// Handles kept for reuse by a shard; a burst's extra handles are freed as it drains.
constexpr std::size_t maximumIdleTransfers = 8;
constexpr std::chrono::seconds quietBeforeShrinking(2);
constexpr char shutdownText[] = "the resolver was shut down";

std::exception_ptr shutdownError() {
    return std::make_exception_ptr(EncryptedDNSError::transportError(shutdownText));
}

}  // namespace

struct DNSOverHTTPSTransport::Engine {
    using Clock = std::chrono::steady_clock;

    struct Pending {
        Request request;
        Completion completion;
        Clock::time_point submitted;
        // Sent once already, on a connection that was closed under it.
        bool retried = false;
    };

    // One reusable easy handle with what its current request needs kept alive.
    struct Transfer {
        CURL* easy = nullptr;
        char errorText[CURL_ERROR_SIZE] = {};
        Request request;
        Completion completion;
        Clock::time_point submitted;
        bool retried = false;
        std::vector<std::uint8_t> reply;
        long status = 0;
        bool oversized = false;
    };
    // In flight, soonest deadline first.
    using Deadline = std::pair<Clock::time_point, Transfer*>;

    Engine(std::atomic<std::int64_t>& connections, const Limits& limits, long connectionCap)
        : connectionsOpened(connections),
          requestTimeout(limits.requestTimeout),
          transferCap(static_cast<std::size_t>(connectionCap * limits.streamsPerConnection)) {
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        wakeup = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wakeup;
        if (epoll < 0 || wakeup < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, wakeup, &event) != 0) {
            closeDescriptors();
            throw std::runtime_error("cannot set up the DoH event loop");
        }
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
        if (multi == nullptr) {
            curl_global_cleanup();
            closeDescriptors();
            throw std::runtime_error("curl_multi_init failed");
        }
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, connectionCap);
        curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, limits.streamsPerConnection);
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Engine::watchSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Engine::setTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        postHeaders = curl_slist_append(postHeaders, "Content-Type: application/dns-message");
        postHeaders = curl_slist_append(postHeaders, "Accept: application/dns-message");
        // No "Expect: 100-continue" round trip over HTTP/1.1.
        postHeaders = curl_slist_append(postHeaders, "Expect:");
        getHeaders = curl_slist_append(getHeaders, "Accept: application/dns-message");
        deliverer = std::thread([this] {
            pthread_setname_np(pthread_self(), "zemb-doh-reply");
            runDeliveries();
        });
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "zemb-doh");
            run();
            closeDeliveries();
        });
    }

    // Fails what is pending on this shard's thread and joins it.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake();
        if (thread.joinable())
            thread.join();
        if (deliverer.joinable())
            deliverer.join();
    }

    ~Engine() {
        stop();
        for (Transfer* transfer : idle) {
            curl_easy_cleanup(transfer->easy);
            delete transfer;
        }
        for (auto& [entry, list] : entryLists)
            curl_slist_free_all(list);
        curl_slist_free_all(postHeaders);
        curl_slist_free_all(getHeaders);
        curl_multi_cleanup(multi);
        curl_global_cleanup();
        closeDescriptors();
    }

    void closeDescriptors() {
        if (wakeup >= 0)
            ::close(wakeup);
        if (epoll >= 0)
            ::close(epoll);
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeup, &one, sizeof one);
    }

    // Any thread.
    void submit(Request request, Completion completion) {
        load.fetch_add(1, std::memory_order_relaxed);
        {
            std::unique_lock lock(mutex);
            if (stopping) {
                lock.unlock();
                load.fetch_sub(1, std::memory_order_relaxed);
                completion({}, shutdownError());
                return;
            }
            queue.push_back({std::move(request), std::move(completion), Clock::now()});
        }
        // One wake-up per batch: the thread clears the flag before it takes the queue.
        if (!wakeupPending.exchange(true, std::memory_order_acq_rel))
            wake();
    }

    // The transport's thread from here on. curl is driven by its socket interface: it
    // names the sockets to watch and a deadline, and each ready socket runs only the
    // transfers on it, with no per-transfer readiness poll.
    void run() {
        std::vector<Pending> batch;
        epoll_event events[64];
        while (true) {
            int waitMs = 1000;
            std::optional<Clock::time_point> wakeAt = deadline;
            const auto earlier = [&wakeAt](Clock::time_point at) {
                if (!wakeAt || at < *wakeAt)
                    wakeAt = at;
            };
            if (!waiting.empty())
                earlier(waiting.front().submitted + requestTimeout);
            if (!inFlight.empty())
                earlier(inFlight.begin()->first);
            if (wakeAt) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - Clock::now()).count();
                waitMs = static_cast<int>(std::clamp<std::int64_t>(left, 0, 1000));
            }
            const int ready = ::epoll_wait(epoll, events, 64, waitMs);

            // Everything curl writes in this pass leaves together when the pass ends: a
            // request's HEADERS and DATA frames, and the frames of every request started
            // in the pass, share segments instead of costing one each.
            setCorked(true);
            bool woken = false;
            for (int i = 0; i < ready; ++i) {
                if (events[i].data.fd == wakeup) {
                    woken = true;
                    continue;
                }
                int mask = 0;
                if (events[i].events & (EPOLLIN | EPOLLHUP))
                    mask |= CURL_CSELECT_IN;
                if (events[i].events & EPOLLOUT)
                    mask |= CURL_CSELECT_OUT;
                if (events[i].events & EPOLLERR)
                    mask |= CURL_CSELECT_ERR;
                int running = 0;
                curl_multi_socket_action(multi, events[i].data.fd, mask, &running);
            }
            if (woken) {
                std::uint64_t count = 0;
                [[maybe_unused]] ssize_t drained = ::read(wakeup, &count, sizeof count);
                wakeupPending.store(false, std::memory_order_release);
                bool stop = false;
                {
                    std::lock_guard lock(mutex);
                    batch.swap(queue);
                    stop = stopping;
                }
                if (stop) {
                    setCorked(false);
                    failEverything(batch);
                    return;
                }
                for (Pending& pending : batch)
                    waiting.push_back(std::move(pending));
                batch.clear();
                startWaiting();
            }
            if (deadline && *deadline <= Clock::now()) {
                deadline.reset();
                int running = 0;
                curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
            }
            setCorked(false);

            int remaining = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &remaining)) {
                if (message->msg == CURLMSG_DONE)
                    finish(message->easy_handle, message->data.result);
            }
            requeueRetries();
            expireInFlight();
            expireWaiting();
            startWaiting();
            handOver();
            // A lull under steady load is no drained burst: freeing and remaking handles
            // every time a shard momentarily has nothing in flight costs far more than
            // the memory, so the extra handles go only after a quiet spell.
            if (inFlight.empty() && waiting.empty() && idle.size() > maximumIdleTransfers) {
                const Clock::time_point now = Clock::now();
                if (!quietSince)
                    quietSince = now;
                else if (now - *quietSince >= quietBeforeShrinking)
                    shrinkIdle();
            } else {
                quietSince.reset();
            }
        }
    }

    // Freed streams go to the requests that waited longest.
    void startWaiting() {
        while (!waiting.empty() && inFlight.size() < transferCap) {
            Pending pending = std::move(waiting.front());
            waiting.pop_front();
            start(std::move(pending));
        }
    }

    // curl's own timers do not cover every transfer: one waiting (CURLOPT_PIPEWAIT) for
    // another transfer's connection attempt has none, and gets a fresh connect timeout
    // when that attempt fails. So the limit from submission is kept here, for all of them.
    void expireInFlight() {
        const Clock::time_point now = Clock::now();
        while (!inFlight.empty() && inFlight.begin()->first <= now) {
            Transfer* transfer = inFlight.begin()->second;
            inFlight.erase(inFlight.begin());
            curl_multi_remove_handle(multi, transfer->easy);
            Completion completion = std::move(transfer->completion);
            release(transfer);
            deliver(completion, {}, timeoutError());
        }
    }

    void expireWaiting() {
        const Clock::time_point now = Clock::now();
        while (!waiting.empty() && waiting.front().submitted + requestTimeout <= now) {
            Pending pending = std::move(waiting.front());
            waiting.pop_front();
            deliver(pending.completion, {}, timeoutError());
        }
    }

    // One text for a request out of time, wherever it waited: queued here, held by curl
    // for a connection, or timed out by curl itself.
    static std::exception_ptr timeoutError() { return std::make_exception_ptr(EncryptedDNSError::timeout()); }

    static int watchSocket(CURL*, curl_socket_t socket, int what, void* context, void*) {
        auto* engine = static_cast<Engine*>(context);
        if (what == CURL_POLL_REMOVE) {
            ::epoll_ctl(engine->epoll, EPOLL_CTL_DEL, socket, nullptr);
            return 0;
        }
        epoll_event event{};
        event.data.fd = socket;
        event.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
        if (::epoll_ctl(engine->epoll, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT)
            ::epoll_ctl(engine->epoll, EPOLL_CTL_ADD, socket, &event);
        return 0;
    }

    static int setTimer(CURLM*, long timeoutMs, void* context) {
        auto* engine = static_cast<Engine*>(context);
        if (timeoutMs < 0)
            engine->deadline.reset();
        else
            engine->deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        return 0;
    }

    Transfer* takeTransfer() {
        if (!idle.empty()) {
            Transfer* transfer = idle.back();
            idle.pop_back();
            return transfer;
        }
        CURL* easy = curl_easy_init();
        if (easy == nullptr)
            return nullptr;
        auto* transfer = new Transfer{.easy = easy};
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::receive);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Engine::openSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Engine::closeSocket);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // The system's bundle file alone (the hashed folder beside it holds the same CAs):
        // a store from a file is built once and shared by later connections, one with a
        // folder is rebuilt for every connection, close to 1 MB each.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Engine::prepareTLS);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent);
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 16384L);
        return transfer;
    }

    // Entry lists live as long as the engine: curl reads them at every transfer start.
    curl_slist* entryList(const std::string& entry) {
        if (entry.empty())
            return nullptr;
        curl_slist*& list = entryLists[entry];
        if (list == nullptr)
            list = curl_slist_append(nullptr, entry.c_str());
        return list;
    }

    void start(Pending pending) {
        const auto left = (requestTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                Clock::now() - pending.submitted))
                              .count();
        if (left <= 0) {
            deliver(pending.completion, {}, timeoutError());
            return;
        }
        Transfer* transfer = takeTransfer();
        if (transfer == nullptr) {
            deliver(pending.completion, {},
                    std::make_exception_ptr(
                        URLLoadingError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY))));
            return;
        }
        transfer->request = std::move(pending.request);
        transfer->completion = std::move(pending.completion);
        transfer->submitted = pending.submitted;
        transfer->retried = pending.retried;
        transfer->reply.clear();
        transfer->status = 0;
        transfer->oversized = false;
        transfer->errorText[0] = '\0';

        CURL* easy = transfer->easy;
        const Request& request = transfer->request;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        if (request.post) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, postHeaders);
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, getHeaders);
        }
        curl_easy_setopt(easy, CURLOPT_RESOLVE, entryList(request.resolveEntry));
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, entryList(request.connectToEntry));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));

        CURLMcode added = curl_multi_add_handle(multi, easy);
        if (added != CURLM_OK) {
            Completion completion = std::move(transfer->completion);
            release(transfer);
            deliver(completion, {},
                    std::make_exception_ptr(URLLoadingError(CURLE_FAILED_INIT, curl_multi_strerror(added))));
            return;
        }
        inFlight.emplace(transfer->submitted + requestTimeout, transfer);
    }

    // Runs for each new connection, after curl has loaded the system's CAs.
    static CURLcode prepareTLS(CURL*, void* context, void*) {
        auto* tls = static_cast<SSL_CTX*>(context);
        ZembTLSTrust::addExtraCertificates(tls);
        return CURLE_OK;
    }

    // curl opens and closes its sockets on this thread, inside curl_multi_* calls.
    static curl_socket_t openSocket(void* context, curlsocktype purpose, curl_sockaddr* address) {
        curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (socket != CURL_SOCKET_BAD && purpose == CURLSOCKTYPE_IPCXN && address->socktype == SOCK_STREAM)
            static_cast<Engine*>(context)->sockets.insert(socket);
        return socket;
    }

    static int closeSocket(void* context, curl_socket_t socket) {
        static_cast<Engine*>(context)->sockets.erase(socket);
        return ::close(socket);
    }

    void setCorked(bool corked) {
        const int value = corked ? 1 : 0;
        for (curl_socket_t socket : sockets)
            ::setsockopt(socket, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
    }

    static std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
        auto* transfer = static_cast<Transfer*>(context);
        const std::size_t length = size * count;
        if (transfer->status == 0)
            curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &transfer->status);
        // An error page is not kept: only the status matters then.
        if (transfer->status < 200 || transfer->status > 299)
            return length;
        if (transfer->reply.size() + length > maximumReplySize) {
            transfer->oversized = true;
            return CURL_WRITEFUNC_ERROR;
        }
        transfer->reply.insert(transfer->reply.end(), data, data + length);
        return length;
    }

    void finish(CURL* easy, CURLcode result) {
        Transfer* transfer = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
        curl_multi_remove_handle(multi, easy);
        inFlight.erase({transfer->submitted + requestTimeout, transfer});
        long connects = 0;
        if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0)
            connectionsOpened.fetch_add(connects, std::memory_order_relaxed);

        std::exception_ptr error;
        if (transfer->oversized) {
            error = std::make_exception_ptr(EncryptedDNSError::transportError(
                "the DoH reply is larger than a DNS message (65535 bytes)"));
        } else if (result == CURLE_OPERATION_TIMEDOUT) {
            error = timeoutError();
        } else if (result != CURLE_OK && lostWithItsConnection(result) && !transfer->retried &&
                   Clock::now() < transfer->submitted + requestTimeout) {
            // Sent again once, on a new connection: curl never reuses one that closed.
            retries.push_back({std::move(transfer->request), std::move(transfer->completion), transfer->submitted,
                               true});
            release(transfer);
            return;
        } else if (result != CURLE_OK) {
            error = std::make_exception_ptr(URLLoadingError(
                result, transfer->errorText[0] != '\0' ? transfer->errorText : curl_easy_strerror(result)));
        } else {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            if (status < 200 || status > 299)
                error = std::make_exception_ptr(EncryptedDNSError::httpError(static_cast<int>(status)));
            else if (transfer->reply.size() < 12)
                error = std::make_exception_ptr(EncryptedDNSError::emptyResponse());
        }

        Completion completion = std::move(transfer->completion);
        std::vector<std::uint8_t> reply = error ? std::vector<std::uint8_t>() : std::move(transfer->reply);
        release(transfer);
        deliver(completion, std::move(reply), std::move(error));
    }

    // What curl reports for a stream whose connection went away under it: the server
    // closed or reset it, or sent GOAWAY (unbound does so for a message it will not take,
    // failing every other stream on the connection with it). A DNS query may be asked
    // again; nothing else is retried.
    static bool lostWithItsConnection(CURLcode result) {
        switch (result) {
            case CURLE_HTTP2_STREAM:
            case CURLE_HTTP2:
            case CURLE_RECV_ERROR:
            case CURLE_SEND_ERROR:
            case CURLE_GOT_NOTHING:
            case CURLE_PARTIAL_FILE:
                return true;
            default:
                return false;
        }
    }

    // Retries go first: they were submitted before anything still waiting here.
    void requeueRetries() {
        if (retries.empty())
            return;
        std::sort(retries.begin(), retries.end(),
                  [](const Pending& a, const Pending& b) { return a.submitted < b.submitted; });
        for (auto it = retries.rbegin(); it != retries.rend(); ++it)
            waiting.push_front(std::move(*it));
        retries.clear();
    }

    void release(Transfer* transfer) {
        transfer->request = {};
        transfer->reply.clear();
        if (transfer->reply.capacity() > 4096)
            transfer->reply.shrink_to_fit();
        idle.push_back(transfer);
    }

    // A burst's handles are freed together once it has drained, not one by one as it
    // ends: freed singly, their holes fill with what lives on (cached answers, connection
    // state) and the heap cannot shrink. Freed together they leave whole pages, which go
    // back to the system.
    void shrinkIdle() {
        for (std::size_t i = maximumIdleTransfers; i < idle.size(); ++i) {
            curl_easy_cleanup(idle[i]->easy);
            delete idle[i];
        }
        idle.resize(maximumIdleTransfers);
        idle.shrink_to_fit();
        quietSince.reset();
        ::malloc_trim(0);
    }

    void failEverything(std::vector<Pending>& batch) {
        requeueRetries();
        for (const auto& [until, transfer] : inFlight) {
            curl_multi_remove_handle(multi, transfer->easy);
            Completion completion = std::move(transfer->completion);
            release(transfer);
            deliver(completion, {}, shutdownError());
        }
        inFlight.clear();
        for (Pending& pending : waiting)
            deliver(pending.completion, {}, shutdownError());
        waiting.clear();
        for (Pending& pending : batch)
            deliver(pending.completion, {}, shutdownError());
    }

    // Answers are collected during a pass and handed over together at its end.
    void deliver(Completion& completion, std::vector<std::uint8_t> reply, std::exception_ptr error) {
        load.fetch_sub(1, std::memory_order_relaxed);
        outgoing.push_back({std::move(completion), std::move(reply), std::move(error)});
    }

    void handOver() {
        if (outgoing.empty())
            return;
        {
            std::lock_guard lock(deliveryMutex);
            if (deliveries.empty()) {
                deliveries.swap(outgoing);
            } else {
                std::move(outgoing.begin(), outgoing.end(), std::back_inserter(deliveries));
                outgoing.clear();
            }
        }
        deliveryReady.notify_one();
    }

    void closeDeliveries() {
        handOver();
        {
            std::lock_guard lock(deliveryMutex);
            deliveriesClosed = true;
        }
        deliveryReady.notify_one();
    }

    // Completions run on a thread of their own, not curl's: what they keep (cached
    // answers) then never lands between the handles of a burst, whose memory can go
    // back to the system once the burst is over. A completion that throws must not
    // end the thread.
    void runDeliveries() {
        std::vector<Delivery> batch;
        while (true) {
            {
                std::unique_lock lock(deliveryMutex);
                deliveryReady.wait(lock, [this] { return !deliveries.empty() || deliveriesClosed; });
                if (deliveries.empty())
                    return;
                batch.swap(deliveries);
            }
            for (Delivery& delivery : batch) {
                try {
                    delivery.completion(std::move(delivery.reply), std::move(delivery.error));
                } catch (...) {
                }
            }
            batch.clear();
        }
    }

    std::atomic<std::int64_t>& connectionsOpened;
    // Transfers handed to curl at once: every stream of every connection this shard may open.
    const std::chrono::milliseconds requestTimeout;
    const std::size_t transferCap;
    CURLM* multi = nullptr;
    curl_slist* postHeaders = nullptr;
    curl_slist* getHeaders = nullptr;
    std::thread thread;

    struct Delivery {
        Completion completion;
        std::vector<std::uint8_t> reply;
        std::exception_ptr error;
    };
    std::vector<Delivery> outgoing;  // the transport's thread only
    std::mutex deliveryMutex;
    std::condition_variable deliveryReady;
    std::vector<Delivery> deliveries;  // guarded by deliveryMutex
    bool deliveriesClosed = false;     // guarded by deliveryMutex
    std::thread deliverer;

    std::mutex mutex;
    std::vector<Pending> queue;  // guarded by mutex
    bool stopping = false;       // guarded by mutex
    std::atomic<bool> wakeupPending{false};
    // Requests submitted and not yet answered; picks the shard for the next one.
    std::atomic<int> load{0};

    // The transport's thread only.
    std::vector<Transfer*> idle;
    std::unordered_map<std::string, curl_slist*> entryLists;
    std::set<Deadline> inFlight;
    std::deque<Pending> waiting;
    std::vector<Pending> retries;  // collected while curl's messages are read
    std::optional<Clock::time_point> quietSince;
    std::unordered_set<curl_socket_t> sockets;
    std::optional<Clock::time_point> deadline;
    int epoll = -1;
    int wakeup = -1;
};

int DNSOverHTTPSTransport::defaultShardCount() {
    const int threads = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(threads / 2, 1, 4);
}

DNSOverHTTPSTransport::DNSOverHTTPSTransport(int shards) : DNSOverHTTPSTransport(shards, Limits{}) {}

DNSOverHTTPSTransport::DNSOverHTTPSTransport(int shards, Limits limits) {
    shards = std::max(shards, 1);
    limits.streamsPerConnection = std::max(1L, limits.streamsPerConnection);
    engines_.reserve(static_cast<std::size_t>(shards));
    const long connectionCap = std::max(1L, limits.connectionsPerServer / shards);
    for (int i = 0; i < shards; ++i)
        engines_.push_back(std::make_unique<Engine>(connectionsOpened_, limits, connectionCap));
}

// Every shard's thread ends before any shard goes away: a completion run while a shard
// fails its requests may send again, and must find every shard still there (a stopped
// one refuses at once, a running one fails it when it stops).
DNSOverHTTPSTransport::~DNSOverHTTPSTransport() {
    for (auto& engine : engines_)
        engine->stop();
}

void DNSOverHTTPSTransport::send(Request request, Completion completion) {
    Engine* least = engines_.front().get();
    int leastLoad = least->load.load(std::memory_order_relaxed);
    for (std::size_t i = 1; i < engines_.size() && leastLoad > 0; ++i) {
        const int load = engines_[i]->load.load(std::memory_order_relaxed);
        if (load < leastLoad) {
            least = engines_[i].get();
            leastLoad = load;
        }
    }
    least->submit(std::move(request), std::move(completion));
}
