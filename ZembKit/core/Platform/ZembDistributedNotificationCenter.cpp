/*
 * Carries named notices between processes as signals on the session bus. Sending happens on the
 * calling thread over one connection shared by the whole process. Receiving has a second
 * connection with a thread of its own, started by the first observer: adding or removing one
 * queues a request, wakes that thread and waits for its answer. The thread alternates between
 * these requests and the bus, and each matching signal is decoded there and handed to the main
 * thread, where the observer runs.
 */
#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Platform/ZembSdBusLibrary.hpp"

namespace {

// Match rules quote values with '; a quote inside ends the string, is escaped, and reopens it.
std::string quoteMatchValue(std::string_view value) {
    // The name "it's" becomes 'it'\''s', and a name without quotes is only wrapped.
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Flushes what is still queued before closing, so letting go of a connection may wait for the bus.
struct BusDeleter {
    void operator()(sd_bus* bus) const { ZembSdBusLibrary::shared().sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;

BusPtr openSessionBus() {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    sd_bus* bus = nullptr;
    if (libsystemd.sd_bus_open_user(&bus) < 0)
        return nullptr;
    return BusPtr(bus);
}

}  // namespace

// One bus connection and one thread own every match of this center; sd-bus objects
// are not thread-safe, so other threads hand it requests through a queue and an eventfd.
struct ZembDistributedNotificationCenter::Listener {
    // sd-bus keeps the address of `observer` as its user data while the slot lives, so an entry
    // must not move. A std::map leaves its entries in place when others come and go.
    struct Observation {
        std::string name;
        std::shared_ptr<Observer> observer;
        sd_bus_slot* slot = nullptr;
    };
    // Shared between the waiting caller and the queue. `done` must be answered exactly once: a
    // caller blocks on it, and a second set_value would throw.
    struct Request {
        enum Kind { add, remove, stop } kind;
        Token token = 0;
        std::string name;
        std::shared_ptr<Observer> observer;
        std::promise<bool> done;
    };

    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    BusPtr bus;
    int wakeFd = -1;
    std::thread thread;
    std::mutex mutex;
    std::deque<std::shared_ptr<Request>> requests;
    std::map<Token, Observation> observations;  // listener thread only
    Token nextToken = 1;                        // under mutex

    // The order matters: once the thread is joined nothing else touches the bus, then the slots go
    // before the connection they belong to, and wakeFd goes last because submit needs it to
    // deliver the stop. After a failed start there is no thread to stop and no observation to
    // release.
    ~Listener() {
        if (thread.joinable()) {
            auto request = std::make_shared<Request>();
            request->kind = Request::stop;
            submit(request);
            thread.join();
        }
        for (auto& [token, observation] : observations)
            libsystemd.sd_bus_slot_unref(observation.slot);
        bus.reset();
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // The thread starts last because loop uses bus and wakeFd at once. On failure, whatever was
    // opened is left to the destructor.
    bool start() {
        bus = openSessionBus();
        if (!bus)
            return false;
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0)
            return false;
        thread = std::thread([this] { loop(); });
        return true;
    }

    // Callable from any thread but useful only while the listener thread runs. The request is
    // queued before the wake-up is written, so a woken loop finds it; the eventfd stays readable
    // until read, so a wake-up sent before the loop reaches poll is not lost.
    std::future<bool> submit(const std::shared_ptr<Request>& request) {
        auto future = request->done.get_future();
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
        return future;
    }

    // Asked of the bus daemon, which knows every connection's user; a signal's own
    // fields could say anything.
    static std::optional<uid_t> senderUID(sd_bus_message* message) {
        const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
        const char* sender = libsystemd.sd_bus_message_get_sender(message);
        if (sender == nullptr)
            return std::nullopt;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::optional<uid_t> uid;
        // Holds up the listener thread until the daemon replies. If the call fails, for example
        // because the sender has already left the bus, the uid stays empty and the notice is still
        // delivered.
        if (libsystemd.sd_bus_call_method(libsystemd.sd_bus_message_get_bus(message), "org.freedesktop.DBus",
                                          "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "GetConnectionUnixUser", &error, &reply, "s", sender) >= 0) {
            std::uint32_t value = 0;
            if (libsystemd.sd_bus_message_read(reply, "u", &value) >= 0)
                uid = static_cast<uid_t>(value);
        }
        libsystemd.sd_bus_message_unref(reply);
        libsystemd.sd_bus_error_free(&error);
        return uid;
    }

    // Returns 0 on every path, so sd-bus goes on to the other matches and several observers of one
    // name each get the signal.
    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
        const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
        auto* observer = static_cast<std::shared_ptr<Observer>*>(userdata);
        const char* name = nullptr;
        const char* object = nullptr;
        const char* info = nullptr;
        if (libsystemd.sd_bus_message_read(message, "sss", &name, &object, &info) < 0)
            return 0;
        // Copies the strings, which belong to the message and are gone once the callback has
        // returned.
        ZembDistributedNotification notification{name, object, nullptr, senderUID(message)};
        if (info != nullptr && *info != '\0') {
            // Parsing without exceptions, since none may travel up through the C library.
            // Malformed JSON ends up as null, just like no user info.
            notification.userInfo = nlohmann::json::parse(info, nullptr, false);
            if (notification.userInfo.is_discarded())
                notification.userInfo = nullptr;
        }
        // The copy keeps the observer alive if it is removed before the main thread gets to it; a
        // notice already posted therefore still runs after the removal.
        std::shared_ptr<Observer> target = *observer;
        ZembMainThread::post([target, notification = std::move(notification)] { (*target)(notification); });
        return 0;
    }

    // Runs on the listener thread. False tells loop to end, which only a stop does.
    bool handle(Request& request) {
        switch (request.kind) {
            case Request::add: {
                Observation observation{request.name, request.observer, nullptr};
                // Stored before the match is added, because sd-bus is given addresses inside the
                // stored entry.
                auto [it, inserted] = observations.emplace(request.token, std::move(observation));
                // arg0 is the first of the three strings post sends, the notification's name, so
                // the filtering by name is done by the match rule.
                std::string rule = std::string("type='signal',path='") + objectPath + "',interface='" +
                                   interfaceName + "',member='" + signalName +
                                   "',arg0=" + quoteMatchValue(request.name);
                // The synchronous form returns once the bus daemon has the rule, so a
                // signal posted after addObserver returns is never missed.
                int result = libsystemd.sd_bus_add_match(bus.get(), &it->second.slot, rule.c_str(), onSignal,
                                                         &it->second.observer);
                if (result < 0)
                    observations.erase(it);
                request.done.set_value(result >= 0);
                return true;
            }
            case Request::remove: {
                auto it = observations.find(request.token);
                if (it != observations.end()) {
                    // The slot goes first, which ends the match; after that sd-bus no longer holds
                    // a pointer into the entry.
                    libsystemd.sd_bus_slot_unref(it->second.slot);
                    observations.erase(it);
                }
                request.done.set_value(true);
                return true;
            }
            case Request::stop:
                request.done.set_value(true);
                return false;
        }
        return false;
    }

    // Each turn answers the queued requests, works off the bus and then sleeps until either has
    // something new.
    void loop() {
        for (;;) {
            std::deque<std::shared_ptr<Request>> pending;
            {
                std::lock_guard lock(mutex);
                // Takes the whole queue at once, so the lock is not held while handle talks to the
                // bus and callers can go on queuing.
                pending.swap(requests);
            }
            for (auto& request : pending) {
                if (!handle(*request))
                    return;
            }
            int processed;
            // Runs until nothing is left, because messages sd-bus has already read into its own
            // queue would not make the descriptor readable in the poll below.
            while ((processed = libsystemd.sd_bus_process(bus.get(), nullptr)) > 0) {
            }
            if (processed < 0) {
                // The bus went away: answer every request still coming so nobody waits.
                for (;;) {
                    pollfd wake{wakeFd, POLLIN, 0};
                    ::poll(&wake, 1, -1);
                    std::uint64_t count;
                    [[maybe_unused]] auto r = ::read(wakeFd, &count, sizeof count);
                    std::deque<std::shared_ptr<Request>> late;
                    {
                        std::lock_guard lock(mutex);
                        late.swap(requests);
                    }
                    for (auto& request : late) {
                        bool stop = request->kind == Request::stop;
                        // An add gets false, so addObserver returns 0; a stop gets true and ends
                        // the thread. Observations already made stay until the destructor releases
                        // them.
                        request->done.set_value(stop);
                        if (stop)
                            return;
                    }
                }
            }
            // The events are asked for on every turn, since sd-bus wants to hear about writability
            // only while it has output waiting.
            pollfd fds[2] = {{libsystemd.sd_bus_get_fd(bus.get()),
                              static_cast<short>(libsystemd.sd_bus_get_events(bus.get())), 0},
                             {wakeFd, POLLIN, 0}};
            std::uint64_t timeoutUs = 0;
            int timeoutMs = -1;
            // sd_bus_get_timeout gives a point in time, not a duration, so it is not passed to
            // poll. While a deadline is pending the loop wakes at least every 100 ms and lets
            // sd_bus_process judge it; otherwise it sleeps without limit.
            if (libsystemd.sd_bus_get_timeout(bus.get(), &timeoutUs) > 0 && timeoutUs != UINT64_MAX) {
                timeoutMs = 100;
            }
            ::poll(fds, 2, timeoutMs);
            // Reading sets the counter back to zero; left alone, it would make every later poll
            // return at once. Three requests may add up to one wake-up with count 3, which is
            // enough because the next turn takes the whole queue.
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] auto r = ::read(wakeFd, &count, sizeof count);
            }
        }
    }
};

ZembDistributedNotificationCenter& ZembDistributedNotificationCenter::defaultCenter() {
    static ZembDistributedNotificationCenter center;
    return center;
}

// Both are defined here because the unique_ptr member needs the complete Listener type, which the
// header only declares.
ZembDistributedNotificationCenter::ZembDistributedNotificationCenter() = default;
ZembDistributedNotificationCenter::~ZembDistributedNotificationCenter() = default;

bool ZembDistributedNotificationCenter::post(std::string_view name, std::string_view object,
                                             const nlohmann::json& userInfo) {
    // One connection for every post of this process, kept open: a receiver asks the bus
    // daemon who sent a notice, which it can answer only while the sender is connected.
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    // Shared by all centers of the process. The lock is held through the flush, so posts from
    // several threads go out one after the other.
    static std::mutex postMutex;
    static BusPtr postBus;
    static std::string postAddress;
    std::lock_guard lock(postMutex);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string currentAddress = address ? address : "";
    // A new connection is made on the first post, after the old one was lost, and when the
    // environment names another bus than last time.
    if (!postBus || libsystemd.sd_bus_is_open(postBus.get()) <= 0 || currentAddress != postAddress) {
        postBus = openSessionBus();
        postAddress = currentAddress;
    }
    if (!postBus)
        return false;
    // A string_view need not end in a null character, but the "sss" arguments are read as C
    // strings.
    std::string nameText(name);
    std::string objectText(object);
    // An empty string stands for null user info; onSignal turns it back into null.
    std::string info = userInfo.is_null() ? std::string() : userInfo.dump();
    int result = libsystemd.sd_bus_emit_signal(postBus.get(), objectPath, interfaceName, signalName, "sss",
                                               nameText.c_str(), objectText.c_str(), info.c_str());
    if (result < 0) {
        // Dropped so that the next post starts with a fresh connection.
        postBus.reset();
        return false;
    }
    // Emitting may only queue the signal; the flush pushes it out before success is reported.
    return libsystemd.sd_bus_flush(postBus.get()) >= 0;
}

ZembDistributedNotificationCenter::Token ZembDistributedNotificationCenter::addObserver(std::string name,
                                                                                        Observer observer) {
    Listener* listener = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!listener_) {
            auto created = std::make_unique<Listener>();
            // listener_ stays empty after a failed start, so a later call tries again.
            if (!created->start())
                return 0;
            listener_ = std::move(created);
        }
        // The plain pointer stays valid after the lock is released: once set, listener_ is kept
        // for the life of the center.
        listener = listener_.get();
    }
    auto request = std::make_shared<Listener::Request>();
    request->kind = Listener::Request::add;
    {
        std::lock_guard lock(listener->mutex);
        // Tokens count up from 1, which leaves 0 free to mean failure.
        request->token = listener->nextToken++;
    }
    request->name = std::move(name);
    request->observer = std::make_shared<Observer>(std::move(observer));
    Token token = request->token;
    // Waits for the listener thread's answer, so this must not be called on that thread. Observers
    // may call it, since they run on the main thread.
    return listener->submit(request).get() ? token : 0;
}

void ZembDistributedNotificationCenter::removeObserver(Token token) {
    Listener* listener = nullptr;
    {
        std::lock_guard lock(mutex_);
        listener = listener_.get();
    }
    // Without a listener nothing was ever added. A token that is unknown or already removed does
    // no harm either: handle finds no entry and simply answers.
    if (listener == nullptr || token == 0)
        return;
    auto request = std::make_shared<Listener::Request>();
    request->kind = Listener::Request::remove;
    request->token = token;
    listener->submit(request).get();
}
