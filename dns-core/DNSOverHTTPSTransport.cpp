/*
 * Carries DNS queries over HTTPS by handing them from the calling threads to one worker thread
 * that drives a curl multi handle. submit queues a request under the mutex and wakes the worker;
 * run takes the whole queue, start binds each request to an idle or new easy handle, receive
 * gathers the body, and finish turns the outcome into a reply or an error for the completion. The
 * handle then returns to the idle list. The idle list, in-flight set and entry lists belong to the
 * worker and need no lock; the destructor touches them only after joining it.
 */
#include "dns-core/DNSOverHTTPSTransport.hpp"

#include <curl/curl.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ZembKit/core/Platform/ZembTLSTrust.hpp"
#include "dns-core/EncryptedDNSError.hpp"
#include "dns-core/URLLoadingError.hpp"

namespace {

// Connecting counts towards the total limit too: a connect that takes 5 s leaves about 3 s of the
// 8 s for the request and its reply.
constexpr long connectTimeoutMs = 6000;
// A request fails after 6 s without receiving anything, and after 8 s in all.
constexpr long idleTimeoutSeconds = 6;
constexpr long totalTimeoutMs = 8000;
// A DNS message never exceeds this; a larger body is not read further.
constexpr std::size_t maximumReplySize = 65535;
constexpr char userAgent[] = "ZembDNS/1.0";
// Past this many connections to one server a request waits for a free stream instead of
// opening yet another connection (curl would open one per request over the server's
// stream limit).
constexpr long maximumConnectionsPerServer = 4;
constexpr long maximumStreamsPerConnection = 256;
constexpr char shutdownText[] = "the resolver was shut down";

std::exception_ptr shutdownError() {
    return std::make_exception_ptr(EncryptedDNSError::transportError(shutdownText));
}

}  // namespace

struct DNSOverHTTPSTransport::Engine {
    struct Pending {
        Request request;
        Completion completion;
    };

    // One reusable easy handle with what its current request needs kept alive.
    struct Transfer {
        CURL* easy = nullptr;
        char errorText[CURL_ERROR_SIZE] = {};
        Request request;
        Completion completion;
        std::vector<std::uint8_t> reply;
        long status = 0;
        // Set by receive when it aborts the transfer, so that finish can report the size instead
        // of curl's generic write error.
        bool oversized = false;
    };

    explicit Engine(std::atomic<std::int64_t>& connections) : connectionsOpened(connections) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
        if (multi == nullptr) {
            // The destructor does not run when a constructor throws, so the global initialisation
            // is undone by hand here.
            curl_global_cleanup();
            throw std::runtime_error("curl_multi_init failed");
        }
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, maximumConnectionsPerServer);
        curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, maximumStreamsPerConnection);
        postHeaders = curl_slist_append(postHeaders, "Content-Type: application/dns-message");
        postHeaders = curl_slist_append(postHeaders, "Accept: application/dns-message");
        // No "Expect: 100-continue" round trip over HTTP/1.1.
        postHeaders = curl_slist_append(postHeaders, "Expect:");
        getHeaders = curl_slist_append(getHeaders, "Accept: application/dns-message");
        // Started last, because run uses the multi handle and the header lists as soon as it
        // begins.
        thread = std::thread([this] { run(); });
    }

    ~Engine() {
        {
            // Under the mutex, a concurrent submit either queues its request before the worker's
            // final swap, and has it failed there, or sees stopping and fails it itself.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        // Without this the worker could sit in curl_multi_poll for up to a second before it
        // noticed stopping.
        curl_multi_wakeup(multi);
        // After the join, failEverything has moved each in-flight transfer to the idle list, so
        // the loop below frees them all.
        thread.join();
        for (Transfer* transfer : idle) {
            curl_easy_cleanup(transfer->easy);
            delete transfer;
        }
        // The lists are freed only after the easy handles, since curl keeps pointers to them and
        // does not copy them.
        for (auto& [entry, list] : entryLists)
            curl_slist_free_all(list);
        curl_slist_free_all(postHeaders);
        curl_slist_free_all(getHeaders);
        curl_multi_cleanup(multi);
        curl_global_cleanup();
    }

    // Any thread.
    void submit(Request request, Completion completion) {
        {
            std::unique_lock lock(mutex);
            if (stopping) {
                // The lock is released before the completion runs on the caller's thread; a
                // completion that calls submit again would otherwise deadlock on the mutex.
                lock.unlock();
                completion({}, shutdownError());
                return;
            }
            queue.push_back({std::move(request), std::move(completion)});
        }
        // One wake-up per batch: the thread clears the flag before it takes the queue.
        if (!wakeupPending.exchange(true, std::memory_order_acq_rel))
            curl_multi_wakeup(multi);
    }

    // The transport's thread from here on.
    void run() {
        std::vector<Pending> batch;
        while (true) {
            // Clearing must come before the swap. The other way round, a request queued between
            // the two would find the flag still set, send no wake-up and wait for the poll to end.
            wakeupPending.store(false, std::memory_order_release);
            bool stop = false;
            {
                std::lock_guard lock(mutex);
                // Swapping keeps the lock short and hands the emptied vector back to the queue
                // with its capacity.
                batch.swap(queue);
                stop = stopping;
            }
            if (stop) {
                failEverything(batch);
                return;
            }
            for (Pending& pending : batch)
                start(std::move(pending));
            batch.clear();

            int running = 0;
            // Drives every transfer as far as it can go without blocking, including those just
            // started; finished ones show up as messages below.
            curl_multi_perform(multi, &running);
            int remaining = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &remaining)) {
                // The handle and result are passed by value because the message is no longer valid
                // once finish removes the handle from the multi handle.
                if (message->msg == CURLMSG_DONE)
                    finish(message->easy_handle, message->data.result);
            }
            // Returns early on socket activity, a due curl timer or curl_multi_wakeup; one second
            // is only the upper limit. A wake-up sent while the worker was not polling makes the
            // next poll return at once.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    Transfer* takeTransfer() {
        // Idle handles keep the options set below, so only the per-request ones are set again in
        // start.
        if (!idle.empty()) {
            Transfer* transfer = idle.back();
            idle.pop_back();
            return transfer;
        }
        CURL* easy = curl_easy_init();
        if (easy == nullptr)
            return nullptr;
        // curl holds this struct's address for the private pointer, the error buffer and the write
        // callback, so a Transfer must stay at one address until its handle is cleaned up.
        auto* transfer = new Transfer{.easy = easy};
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::receive);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
        // Keeps curl from using signals for timeouts, which do not work well in a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        // Offers HTTP/2 during the TLS handshake and falls back to HTTP/1.1 if the server does not
        // choose it.
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        ZembTLSTrust::applyTo(easy);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
        // Together with the next option: less than 1 byte per second for 6 seconds ends the
        // transfer.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idleTimeoutSeconds);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, totalTimeoutMs);
        return transfer;
    }

    // Entry lists live as long as the engine: curl reads them at every transfer start.
    curl_slist* entryList(const std::string& entry) {
        if (entry.empty())
            return nullptr;
        // operator[] inserts a null list for a new entry, which is then filled in place, so later
        // requests with the same text share one list.
        curl_slist*& list = entryLists[entry];
        if (list == nullptr)
            list = curl_slist_append(nullptr, entry.c_str());
        return list;
    }

    void start(Pending pending) {
        Transfer* transfer = takeTransfer();
        if (transfer == nullptr) {
            deliver(pending.completion, {},
                    std::make_exception_ptr(
                        URLLoadingError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY))));
            return;
        }
        transfer->request = std::move(pending.request);
        transfer->completion = std::move(pending.completion);
        // A reused handle may still hold part of a failed reply, an old status or an old error
        // text, so all of them are reset.
        transfer->reply.clear();
        transfer->status = 0;
        transfer->oversized = false;
        transfer->errorText[0] = '\0';

        CURL* easy = transfer->easy;
        const Request& request = transfer->request;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        if (request.post) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
            // curl does not copy the body; it must stay unchanged in transfer->request until the
            // transfer ends. This option also makes the request a POST.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, postHeaders);
        } else {
            // Needed on a reused handle, which would otherwise repeat the method of its last POST.
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, getHeaders);
        }
        // Both options are set even for an empty entry: the null list clears what the handle's
        // previous request left there.
        curl_easy_setopt(easy, CURLOPT_RESOLVE, entryList(request.resolveEntry));
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, entryList(request.connectToEntry));

        CURLMcode added = curl_multi_add_handle(multi, easy);
        if (added != CURLM_OK) {
            // The handle never joined the multi handle, so finish will not see it; it goes back to
            // the idle list and the error is delivered from here.
            Completion completion = std::move(transfer->completion);
            idle.push_back(transfer);
            deliver(completion, {},
                    std::make_exception_ptr(URLLoadingError(CURLE_FAILED_INIT, curl_multi_strerror(added))));
            return;
        }
        inFlight.insert(transfer);
    }

    static std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
        auto* transfer = static_cast<Transfer*>(context);
        const std::size_t length = size * count;
        // Read once per transfer, at the first body bytes, when the final response's status is
        // already known.
        if (transfer->status == 0)
            curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &transfer->status);
        // An error page is not kept: only the status matters then.
        if (transfer->status < 200 || transfer->status > 299)
            return length;
        // With 65000 bytes stored, 535 more are accepted and 536 abort the transfer.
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
        // The handle must leave the multi handle before it is reused, as curl refuses to add one
        // that is still attached.
        curl_multi_remove_handle(multi, easy);
        inFlight.erase(transfer);
        long connects = 0;
        // Zero when the request used an existing connection, so the counter grows only with new
        // ones.
        if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0)
            connectionsOpened.fetch_add(connects, std::memory_order_relaxed);

        std::exception_ptr error;
        // Tested before the result, because the abort in receive also makes curl report a failure.
        if (transfer->oversized) {
            error = std::make_exception_ptr(EncryptedDNSError::transportError(
                "the DoH reply is larger than a DNS message (65535 bytes)"));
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

        // Moved out first, so the transfer is already free and back in the idle list when the
        // completion runs.
        Completion completion = std::move(transfer->completion);
        std::vector<std::uint8_t> reply = error ? std::vector<std::uint8_t>() : std::move(transfer->reply);
        transfer->request.body.clear();
        idle.push_back(transfer);
        deliver(completion, std::move(reply), std::move(error));
    }

    void failEverything(std::vector<Pending>& batch) {
        // Completions may call submit during this loop: stopping is set, so that fails at once and
        // leaves inFlight alone.
        for (Transfer* transfer : inFlight) {
            curl_multi_remove_handle(multi, transfer->easy);
            Completion completion = std::move(transfer->completion);
            idle.push_back(transfer);
            deliver(completion, {}, shutdownError());
        }
        inFlight.clear();
        for (Pending& pending : batch)
            deliver(pending.completion, {}, shutdownError());
    }

    // A completion that throws must not end the transport's thread.
    static void deliver(Completion& completion, std::vector<std::uint8_t> reply, std::exception_ptr error) {
        try {
            // Runs on the worker in most cases, so a slow completion holds up every other
            // transfer. An exception leaving the thread function would end the process.
            completion(std::move(reply), std::move(error));
        } catch (...) {
        }
    }

    std::atomic<std::int64_t>& connectionsOpened;
    CURLM* multi = nullptr;
    curl_slist* postHeaders = nullptr;
    curl_slist* getHeaders = nullptr;
    std::thread thread;

    std::mutex mutex;
    std::vector<Pending> queue;  // guarded by mutex
    bool stopping = false;       // guarded by mutex
    std::atomic<bool> wakeupPending{false};

    // The transport's thread only.
    std::vector<Transfer*> idle;
    std::unordered_map<std::string, curl_slist*> entryLists;
    std::unordered_set<Transfer*> inFlight;
};

DNSOverHTTPSTransport::DNSOverHTTPSTransport() : engine_(std::make_unique<Engine>(connectionsOpened_)) {}

// Defined here because unique_ptr needs the complete Engine to delete it, and the header only
// declares it.
DNSOverHTTPSTransport::~DNSOverHTTPSTransport() = default;

void DNSOverHTTPSTransport::send(Request request, Completion completion) {
    engine_->submit(std::move(request), std::move(completion));
}
