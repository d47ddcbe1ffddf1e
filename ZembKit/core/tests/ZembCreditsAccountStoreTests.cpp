/*
 * Drives the credits account store against a fake gateway, a temporary account folder and an
 * artificial clock, and checks what it publishes, saves and logs. A test scripts the gateway's
 * replies, starts an operation, turns the main loop until the completion has run, then compares
 * the store's fields with the gateway's request list and the token file. A reply can be held under
 * a name, which freezes a request in flight while the test signs out, cancels or starts something
 * else, and then releases it. Results reach the store through the main loop, so a test that leaves
 * the loop still keeps the store unaware of what other threads have already done.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Platform/ZembURLOpener.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembCreditsAccountStoreTests {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Health = ZembCreditsHealthStatus;
using Store = ZembCreditsAccountStore;

// Registered while globals are initialised, before the tests run. GoogleTest takes ownership of
// the environment, so nothing here deletes it.
const auto* const home = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

// Probes whether a sign-in's listener still exists: a loopback connect succeeds while the port is
// listened on and is refused once it is closed. The probe sends nothing and closes its connection
// at once.
bool acceptsConnections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

// The device loop's clock and sleep, driven by the test: every sleep is recorded and ends at
// once, moving the clock on by its interval.
struct FakeTiming {
    // Time moves only when a sleep is recorded, so a device code's deadline is reached by the sum
    // of the intervals and not by real waiting.
    Store::Clock::time_point now = Store::Clock::time_point() + std::chrono::hours(1);
    std::vector<int> sleeps;

    // Both callbacks keep a pointer to this object, so it has to outlive the store they are handed
    // to.
    Store::DeviceTiming timing() {
        return {[this] { return now; },
                [this](std::chrono::seconds interval, std::shared_ptr<ZembCancellation> cancellation,
                       std::function<void()> wake) {
                    sleeps.push_back(static_cast<int>(interval.count()));
                    // The clock moves on before the wake-up is queued, so the loop that wakes
                    // already sees the later time.
                    now += interval;
                    // A cancelled sleep drops its wake-up. Otherwise the wake-up is posted and not
                    // called here, so the next poll begins on a later turn of the main loop
                    // instead of nesting inside this sleep.
                    if (!cancellation->isCancelled())
                        ZembMainThread::post(std::move(wake));
                }};
    }
};

// A browser that follows the connect address back to the sign-in's listener: it sends the
// callback with the address's state and reads the page it gets until the listener closes.
class Browser {
public:
    explicit Browser(const std::string& connectURL) {
        const int port = std::stoi(connectURL.substr(connectURL.find("127.0.0.1:") + 10));
        const std::size_t stateAt = connectURL.find("state=") + 6;
        const std::string state = connectURL.substr(stateAt, connectURL.find('&', stateAt) - stateAt);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const std::string callback = "GET /?code=c&state=" + state + " HTTP/1.1\r\n\r\n";
        // The callback goes out within the constructor, so from here on the sign-in may be
        // redeeming the code on another thread. MSG_NOSIGNAL turns a connection closed early into
        // a failed send instead of a SIGPIPE that would end the test process.
        if (connected_)
            ::send(fd_, callback.data(), callback.size(), MSG_NOSIGNAL);
    }
    ~Browser() { ::close(fd_); }
    bool connected() const { return connected_; }
    // Returns once the sign-in is done with the callback, token saved or not.
    std::string page() {
        std::string text;
        char buffer[4096];
        // A count of 0 means that the listener closed the connection and -1 that the read failed;
        // both end the loop. The call blocks its thread until then.
        for (ssize_t count; (count = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;)
            text.append(buffer, static_cast<std::size_t>(count));
        return text;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Waits for what other threads do while the main loop stands still.
bool holdingTheLoopUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition has to depend on what other threads change, such as the gateway's request list
    // or the token file. One that waits for a callback from the main loop would use up the 60
    // seconds and give false.
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// GoogleTest builds a new fixture for each test, so gateway, account folder, clock and store start
// fresh, while language, bundle, URL handler and environment variable belong to the process and
// are set again in SetUp.
class CreditsStore : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SSL_CERT_FILE", gateway_.caCertificate().c_str(), 1);
        // Error texts are compared word for word, so the language is pinned. The test on
        // translated failures switches it itself.
        ZembLanguage::setCurrent(ZembLanguage::en);
        // The second value, "Foo", is the application name the store falls back to when the
        // profile names no current app.
        ZembBundle::setMain({"ruv.idazezodu.credits-store-tests", "Foo"});
        // Records each address instead of opening it; true tells the caller that the opening
        // worked.
        ZembURLOpener::installHandler([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
        // Gives successful refreshes a provider list with the single entry p1, so that a test only
        // has to script the profile reply.
        gateway_.setScript({{"GET /v1/ai/models", {{"json", models({"p1"})}}}});
    }
    void TearDown() override {
        // Ends a sign-in that the test left running, before the things it uses are taken away.
        store_->cancelPendingSignIn();
        // The handler holds a pointer to this fixture and would outlive it in the process-wide
        // opener.
        ZembURLOpener::installHandler(nullptr);
        ::unsetenv("SSL_CERT_FILE");
        // Runs what is already queued on the main loop while the fixture's members still exist, so
        // these callbacks do not spill over into the next test.
        ZembRunLoop::main().runPending();
    }

    // Builds a models reply with one provider per id, each with the status "up", no hold and an
    // empty model list.
    static json models(std::vector<std::string> ids) {
        json providers = json::array();
        for (const auto& id : ids)
            providers.push_back({{"id", id}, {"name", id}, {"description", ""}, {"status", "up"},
                                 {"price_multiplier", 1}, {"hold_usd", 0}, {"models", json::array()}});
        return {{"credit_unit_micros", 1000}, {"providers", providers}, {"aliases", json::array()}};
    }

    // Runs an operation of the store and the main loop until its completion ran.
    template <class Start>
    void run(Start start) {
        // The completion only sets a flag, and the loop is turned until the flag is seen. This
        // also works for an operation that completes before start returns. A failed ASSERT leaves
        // this helper alone and not the calling test.
        bool done = false;
        start([&done] { done = true; });
        ASSERT_TRUE(ZembRunLoop::main().runUntil([&done] { return done; }, std::chrono::seconds(60)));
    }
    bool runFlag(const std::function<void(std::function<void(bool)>)>& start) {
        // The optional tells "no answer yet" from an answer of false. After a timeout the test is
        // marked as failed and the result reads as false. EXPECT is used because ASSERT cannot
        // return from a function that gives a value.
        std::optional<bool> result;
        start([&result](bool value) { result = value; });
        EXPECT_TRUE(ZembRunLoop::main().runUntil([&result] { return result.has_value(); }, std::chrono::seconds(60)));
        return result.value_or(false);
    }
    void refresh() {
        run([this](auto done) { store_->refresh(done); });
    }
    // Signs in without any sign-in flow: a token is put on disk, the profile reply is scripted,
    // and a refresh finds both. The reply must be set before the refresh, since that is what asks
    // for it. Calling it again replaces the profile.
    void signIn(const json& profile = {{"available_micros", 5}}) {
        ASSERT_TRUE(manager_.saveToken("tok"));
        gateway_.setReply("GET /v1/me", {{"json", profile}});
        refresh();
        ASSERT_TRUE(store_->isSignedIn().get());
    }
    // Counts by path alone, whatever the method, and over the whole life of the gateway. Tests
    // that go through several rounds therefore take a count beforehand and compare against it.
    std::size_t requestsTo(const std::string& path) const {
        std::size_t count = 0;
        for (const json& request : gateway_.requests())
            count += request["path"] == path ? 1 : 0;
        return count;
    }
    fs::path accountFile() const { return fs::path(folder_.path()) / "account.json"; }

    // The order of these members matters. The manager is built from the folder's path and the
    // gateway's address, and the store from the manager and the clock. They are destroyed in
    // reverse, so the fixture lets go of the store before the clock its callbacks point to.
    ZembTestFakeGateway gateway_;
    ZembTestFolder folder_{"zemb-credits-store"};
    ZembCreditsAccountManager manager_{fs::path(folder_.path()), std::nullopt, gateway_.baseURL()};
    FakeTiming clock_;
    std::shared_ptr<Store> store_ = Store::make(manager_, clock_.timing());
    std::vector<std::string> opened_;
    // Filled by a test whose start step opens the connection and whose later steps read the page
    // from it.
    std::optional<Browser> browser_;
};

// One store goes through all the rows, so each refresh also has to replace the health left by the
// row before it.
TEST_F(CreditsStore, HealthFollowsTheProfile) {
    struct Case {
        const char* name;
        json profile;
        Health health;
    };
    // The severity is written in capitals here and still has to count as critical, while "info"
    // below only leads to a warning.
    const json critical = {{"kind", "k"}, {"severity", "CRITICAL"}, {"message", "m"}};
    const json notice = {{"kind", "k"}, {"severity", "info"}, {"message", "m"}};
    // The two ratio rows mark the boundary. 80 spent of a limit of 100 gives 0.8, which is already
    // a warning; a ratio of 0.79 sent ready-made is still healthy. The balance of 5 in most rows
    // only keeps the "nothing available" rule out of the way.
    const Case cases[] = {
        {"nothing available", {{"available_micros", 0}}, Health::critical},
        {"budget exceeded", {{"available_micros", 5}, {"current_app_budget", {{"app", "x"}, {"exceeded", true}}}},
         Health::critical},
        {"critical warning", {{"available_micros", 5}, {"budget_warnings", {critical}}}, Health::critical},
        {"daily ratio 0.8",
         {{"available_micros", 5},
          {"current_app_budget", {{"app", "x"}, {"daily_limit_credits", 100}, {"spent_today_credits", 80}}}},
         Health::warning},
        {"daily ratio 0.79", {{"available_micros", 5}, {"current_app_budget", {{"app", "x"}, {"daily_ratio", 0.79}}}},
         Health::healthy},
        {"low balance without a budget", {{"available_micros", 5}, {"low_balance", true}}, Health::warning},
        {"one plain warning", {{"available_micros", 5}, {"budget_warnings", {notice}}}, Health::warning},
        {"healthy", {{"available_micros", 5}}, Health::healthy},
    };
    ASSERT_TRUE(manager_.saveToken("tok"));
    EXPECT_EQ(store_->healthStatus(), Health::disconnected);  // a token on disk, not yet refreshed
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.setReply("GET /v1/me", {{"json", c.profile}});
        refresh();
        EXPECT_EQ(store_->healthStatus(), c.health);
    }
    // The last row left a healthy profile, so this shows that a refused token overrides a profile
    // loaded earlier.
    gateway_.setReply("GET /v1/me", {{"status", 401}});
    refresh();
    EXPECT_EQ(store_->healthStatus(), Health::disconnected);
}

TEST_F(CreditsStore, RefreshOutcomes) {
    // Having no token is a finished refresh and not a failure: the sync time is set, no error is
    // shown and the gateway is not asked.
    refresh();  // no token
    EXPECT_FALSE(store_->isSignedIn().get());
    EXPECT_TRUE(store_->lastSyncedAt().get().has_value());
    EXPECT_FALSE(store_->lastError().get().has_value());
    EXPECT_TRUE(gateway_.requests().empty());

    signIn();
    ASSERT_EQ(store_->activeAIProviders().get().size(), 1u);
    // Only the provider list fails while the profile still loads. The list from signIn stays, and
    // the failure is not shown to the user.
    gateway_.setReply("GET /v1/ai/models", {{"status", 500}});
    refresh();  // providers kept, no error
    EXPECT_EQ(store_->activeAIProviders().get().size(), 1u);
    EXPECT_FALSE(store_->lastError().get().has_value());

    // Taken before the failing refresh. A server error keeps the profile, the signed-in state and
    // this sync time and only adds the error text, so the time goes on telling how old the shown
    // data is.
    const auto synced = store_->lastSyncedAt().get();
    gateway_.setReply("GET /v1/me", {{"status", 500}, {"body", "down"}});
    refresh();
    EXPECT_TRUE(store_->isSignedIn().get());
    EXPECT_TRUE(store_->profile().get().has_value());
    EXPECT_EQ(store_->lastError().get(), "HTTP 500: down");
    EXPECT_EQ(store_->lastSyncedAt().get(), synced);

    // Unlike the 500 above, a 401 says that the token itself is refused, so the profile goes and
    // the store counts as signed out. The token stays on disk, and a later refresh can try it
    // again.
    gateway_.setReply("GET /v1/me", {{"status", 401}});
    refresh();
    EXPECT_FALSE(store_->isSignedIn().get());
    EXPECT_FALSE(store_->profile().get().has_value());
    EXPECT_EQ(store_->lastError().get(),
              "Your Zembrakor session expired. Please reconnect your portal.zembrakor.example account.");
    EXPECT_EQ(manager_.savedToken(), "tok");
}

// The age limit of 300 seconds is never reached here; the later refreshes come from the mismatch
// between a token on disk and a store that is signed out. That mismatch remains after a 401, hence
// the second request.
TEST_F(CreditsStore, RefreshIfStale) {
    run([this](auto done) { store_->refreshIfStale(300, done); });  // never synced: refreshes (no token)
    ASSERT_TRUE(store_->lastSyncedAt().get().has_value());
    run([this](auto done) { store_->refreshIfStale(300, done); });
    EXPECT_TRUE(gateway_.requests().empty());
    ASSERT_TRUE(manager_.saveToken("tok"));
    gateway_.setReply("GET /v1/me", {{"status", 401}});
    run([this](auto done) { store_->refreshIfStale(300, done); });  // a token appeared
    EXPECT_EQ(requestsTo("/v1/me"), 1u);
    run([this](auto done) { store_->refreshIfStale(300, done); });  // still refused: again
    EXPECT_EQ(requestsTo("/v1/me"), 2u);
}

TEST_F(CreditsStore, RefreshDuringRefreshLeavesTheFirst) {
    ASSERT_TRUE(manager_.saveToken("tok"));
    // The reply is held under the name "me", so the first refresh is certain to be in flight when
    // the second one starts.
    gateway_.setReply("GET /v1/me", {{"json", {{"name", "first"}}}, {"hold", "me"}});
    bool firstDone = false;
    store_->refresh([&firstDone] { firstDone = true; });
    bool secondDone = false;
    // The second call neither waits nor queues: its completion runs before the main loop has
    // turned once. A caller therefore cannot take that completion as a sign of new data.
    store_->refresh([&secondDone] { secondDone = true; });
    EXPECT_TRUE(secondDone);  // returned at once
    gateway_.release("me");
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return firstDone; }, std::chrono::seconds(60)));
    ASSERT_TRUE(store_->profile().get().has_value()) << "the first refresh brought no profile";
    EXPECT_EQ(store_->profile().get()->name, "first");
    EXPECT_EQ(requestsTo("/v1/me"), 1u);
}

TEST_F(CreditsStore, ApplicationNamesAndBudgets) {
    // The bundle is called "Foo" and the budget "FOO", so the match ignores case, and it has to
    // pass over the first entry. The name shown is still the bundle's, since the profile has no
    // current_app_budget.
    signIn({{"available_micros", 5}, {"app_budgets", {{{"app", "other"}}, {{"app", "FOO"}, {"exceeded", true}}}}});
    ASSERT_TRUE(store_->currentAppBudget());
    EXPECT_EQ(store_->currentAppBudget()->app, "FOO");
    EXPECT_EQ(store_->currentAppName(), "Foo");
    // Once the profile has a current app budget, its name wins over the bundle's and is shown as
    // received, spaces included.
    gateway_.setReply("GET /v1/me", {{"json", {{"available_micros", 5}, {"current_app_budget", {{"app", " Foo "}}}}}});
    refresh();
    EXPECT_EQ(store_->currentAppName(), " Foo ");

    gateway_.setReply("PUT /v1/app-budgets", {{"json", json::object()}, {"hold", "put"}});
    std::optional<bool> first;
    // A blank name stands for the current application. The current name is " Foo " at this point,
    // so the request also shows that the trimming happens on the way out.
    store_->saveAppBudget(std::string("   "), 5.0, std::nullopt, std::nullopt, [&first](bool ok) { first = ok; });
    EXPECT_TRUE(store_->isSavingBudget().get());
    std::optional<bool> second;
    // The first save is held at the gateway, so this one finds saving in progress. It is answered
    // with false at once, sends nothing and leaves the first save to finish.
    store_->saveAppBudget(std::string("x"), 1.0, std::nullopt, std::nullopt, [&second](bool ok) { second = ok; });
    EXPECT_EQ(second, false);
    gateway_.release("put");
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return first.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(first, true);
    EXPECT_FALSE(store_->isSavingBudget().get());
    EXPECT_EQ(requestsTo("/v1/app-budgets"), 1u);
    // Keeps the body of the last matching request, which is the only one, as the count above has
    // shown.
    json sent;
    for (const json& request : gateway_.requests())
        if (request["path"] == "/v1/app-budgets")
            sent = json::parse(request["body"].get<std::string>());
    EXPECT_EQ(sent["app"], "Foo");  // the current application name, sent trimmed

    // A failed delete reports false to its caller and also leaves the gateway's status and body in
    // lastError.
    gateway_.setReply("DELETE /v1/app-budgets/x", {{"status", 500}, {"body", "no"}});
    EXPECT_FALSE(runFlag([this](auto done) { store_->deleteAppBudget(std::string("x"), done); }));
    EXPECT_EQ(store_->lastError().get(), "HTTP 500: no");
}

TEST_F(CreditsStore, LiveBalances) {
    // Shared: the observer stays with the store, which publishes again in TearDown.
    auto changes = std::make_shared<std::vector<std::string>>();
    store_->observeChanges([changes](std::string_view field, const json&) { changes->emplace_back(field); });
    // NaN and infinity are treated like a missing value. With nothing usable in either argument no
    // field changes, so observers must not be called.
    store_->applyLiveBillingBalance(std::nan(""), std::nullopt);
    store_->applyLiveBillingBalance(std::numeric_limits<double>::infinity(), std::nan(""));
    EXPECT_TRUE(changes->empty());

    // No refresh has run, so the store has to make a whole profile from one number: 1.5 times
    // 1,000,000 gives 1,500,000 micros for both available and balance, with nothing held and a
    // credit unit of 1000.
    store_->applyLiveBillingBalance(1.5, std::nullopt);
    // The comparison covers the order as well: the profile is published before the signed-in
    // state, and the sync time comes last.
    EXPECT_EQ(*changes, (std::vector<std::string>{"profile", "isSignedIn", "lastSyncedAt"}));
    const auto& profile = *store_->profile().get();
    EXPECT_EQ(profile.availableMicros, 1'500'000);
    EXPECT_EQ(profile.balanceMicros, 1'500'000);
    EXPECT_EQ(profile.heldMicros, 0);
    EXPECT_EQ(profile.creditUnitMicros, 1000);
    EXPECT_TRUE(profile.lowBalance);
    EXPECT_TRUE(store_->isSignedIn().get());

    // A second store on the same account begins without a profile, so this number cannot lean on
    // the one above. It is given in credits: 2500 times the unit of 1000 gives 2,500,000 micros,
    // which no longer counts as low.
    auto fresh = Store::make(manager_, clock_.timing());
    fresh->applyLiveBillingBalance(std::nullopt, 2500);
    ASSERT_TRUE(fresh->profile().get().has_value());
    EXPECT_EQ(fresh->profile().get()->availableMicros, 2'500'000);
    EXPECT_FALSE(fresh->profile().get()->lowBalance);

    run([this](auto done) { store_->signOut(done); });
    // The same kind of call made a profile on a store that had none. After a sign-out it must not,
    // or a late answer would bring the account back on screen.
    store_->applyLiveBillingBalance(3.0, std::nullopt);  // from a request older than the sign-out
    EXPECT_FALSE(store_->isSignedIn().get());
    EXPECT_FALSE(store_->profile().get().has_value());
}

TEST_F(CreditsStore, SignOutLeavesARefreshInFlightUnwritten) {
    signIn();
    gateway_.setReply("POST /v1/logout", {{"status", 204}});
    // The late profile is held until the sign-out has completed, which fixes the order of the two
    // without relying on timing.
    gateway_.setReply("GET /v1/me", {{"json", {{"name", "late"}}}, {"hold", "late"}});
    bool refreshed = false;
    store_->refresh([&refreshed] { refreshed = true; });
    run([this](auto done) { store_->signOut(done); });
    gateway_.release("late");
    // The overtaken refresh still runs its completion, so its caller is not left waiting; only its
    // result is dropped.
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return refreshed; }, std::chrono::seconds(60)));
    EXPECT_FALSE(store_->isSignedIn().get());
    EXPECT_FALSE(store_->profile().get().has_value());
    EXPECT_TRUE(store_->lastSyncedAt().get().has_value());
    EXPECT_FALSE(store_->lastError().get().has_value());
    EXPECT_TRUE(store_->activeAIProviders().get().empty());
    bool sawLogout = false;
    for (const json& request : gateway_.requests()) {
        if (request["path"] == "/v1/logout") {
            sawLogout = true;
            // The logout has to carry the old token, so the token must be read before it is
            // removed from disk.
            EXPECT_EQ(ZembTestFakeGateway::header(request, "Authorization"), "Bearer tok");
        }
    }
    EXPECT_TRUE(sawLogout);
    EXPECT_EQ(manager_.savedToken(), std::nullopt);
}

TEST_F(CreditsStore, PastedTokens) {
    gateway_.setReply("GET /v1/me", {{"json", {{"name", "pasted"}, {"available_micros", 5}}}});
    // The token is trimmed before it is used. It is sent to the profile address as the first
    // request of all, and the same trimmed text ends up in the file.
    EXPECT_TRUE(runFlag([this](auto done) { store_->saveManualToken(" tok ", done); }));
    EXPECT_EQ(ZembTestFakeGateway::header(gateway_.requests().at(0), "Authorization"), "Bearer tok");
    EXPECT_EQ(manager_.savedToken(), "tok");
    EXPECT_TRUE(store_->isSignedIn().get());

    // Compares the whole file and not just the token, so a rejected paste may not alter anything
    // else stored there either.
    const std::string before = contentsOf(accountFile());
    EXPECT_FALSE(runFlag([this](auto done) { store_->saveManualToken(" \n ", done); }));
    EXPECT_EQ(store_->lastError().get(), "Please paste a valid Zembrakor token.");
    EXPECT_EQ(contentsOf(accountFile()), before);

    // A refused new token must not cost the user the working one: file, profile and signed-in
    // state stay as they were, and only the error text and the false result tell of the attempt.
    gateway_.setReply("GET /v1/me", {{"status", 401}});
    EXPECT_FALSE(runFlag([this](auto done) { store_->saveManualToken("bad", done); }));
    EXPECT_EQ(contentsOf(accountFile()), before);
    EXPECT_TRUE(store_->isSignedIn().get());
    ASSERT_TRUE(store_->profile().get().has_value());
    EXPECT_EQ(store_->profile().get()->name, "pasted");
    EXPECT_EQ(store_->lastError().get(),
              "Your Zembrakor session expired. Please reconnect your portal.zembrakor.example account.");
}

// Three cases in order. Without a profile the built-in portal is used, and Turkish has no language
// part in the path. A portal address that is not a web address is passed over for the built-in
// one. A usable one is taken, and its trailing slash is not doubled.
TEST_F(CreditsStore, PortalPages) {
    store_->openTopUpPage(ZembLanguage::tr);
    signIn({{"available_micros", 5}, {"portal_url", "javascript:x"}});
    store_->openBudgetsPage(ZembLanguage::en);
    signIn({{"available_micros", 5}, {"portal_url", "https://p.example/"}});
    store_->openTopUpPage(ZembLanguage::en);
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://portal.zembrakor.example/kredi",
                                                 "https://portal.zembrakor.example/en/usage",
                                                 "https://p.example/en/credits"}));
}

TEST_F(CreditsStore, DeviceSignInWithTheInjectedClock) {
    const json start = {{"device_code", "D"}, {"user_code", "U"}, {"verification_uri", "https://p.example/v"},
                        {"verification_uri_complete", ""}, {"expires_in", 300}, {"interval", 1}};
    const json pending = {{"status", 400}, {"json", {{"error", "authorization_pending"}}}};
    const json slow = {{"status", 400}, {"json", {{"error", "slow_down"}}}};
    gateway_.setReply("POST /v1/device/code", {{"json", start}});
    // The array is used up one reply per poll: one pending, seven slow_down, then the token, which
    // makes nine polls.
    gateway_.setReply("POST /v1/device/token",
                      json::array({pending, slow, slow, slow, slow, slow, slow, slow,
                                   {{"json", {{"access_token", "tok"}}}}}));
    gateway_.setReply("GET /v1/me", {{"json", {{"available_micros", 5}}}});
    store_->startDeviceSignIn();
    EXPECT_TRUE(store_->isSigningIn().get());
    // Waits for both: the sign-in has ended, and the store counts as signed in.
    ASSERT_TRUE(ZembRunLoop::main().runUntil([this] { return store_->isSignedIn().get() && !store_->isSigningIn().get(); },
                                             std::chrono::seconds(60)));
    // Each poll is preceded by a sleep. The interval of 1 is raised to 3; pending leaves it at 3,
    // and each slow_down adds 3, giving 6, 9, 12, 15 and 18. The next step would be 21 and is
    // capped at 20, where it stays. The total of 106 seconds is within the 300 the code is valid
    // for.
    EXPECT_EQ(clock_.sleeps, (std::vector<int>{3, 3, 6, 9, 12, 15, 18, 20, 20}));
    EXPECT_EQ(opened_, std::vector<std::string>{"https://p.example/v"});
    EXPECT_FALSE(store_->pendingDeviceSignIn().get().has_value());
    EXPECT_FALSE(store_->lastError().get().has_value());

    struct Case {
        json poll;
        std::string error;
    };
    // A single reply in place of an array answers every poll alike, so the pending row keeps
    // polling until the artificial clock has passed 300 seconds. An error code the store does not
    // know is shown as status and body, just as the gateway wrote them.
    const Case endings[] = {
        {{{"status", 400}, {"json", {{"error", "access_denied"}}}}, "Device connection was denied."},
        {{{"status", 400}, {"json", {{"error", "expired_token"}}}}, "Device approval code expired."},
        {pending, "Device approval code expired."},  // the deadline passes first
        {{{"status", 400}, {"json", {{"error", "bogus"}}}}, R"(HTTP 400: {"error": "bogus"})"},
    };
    for (const Case& c : endings) {
        SCOPED_TRACE(c.error);
        gateway_.setReply("POST /v1/device/token", c.poll);
        store_->startDeviceSignIn();
        // The store is still signed in from the first part, so only isSigningIn can tell when this
        // attempt is over.
        ASSERT_TRUE(ZembRunLoop::main().runUntil([this] { return !store_->isSigningIn().get(); },
                                                 std::chrono::seconds(60)));
        EXPECT_EQ(store_->lastError().get(), c.error);
        EXPECT_FALSE(store_->pendingDeviceSignIn().get().has_value());
    }
}

TEST_F(CreditsStore, ANewSignInReplacesTheRunningOne) {
    const json start = {{"device_code", "D"}, {"user_code", "U"}, {"verification_uri", "https://p.example/v"},
                        {"verification_uri_complete", "https://p.example/v?u=U"}, {"expires_in", 600},
                        {"interval", 5}};
    gateway_.setReply("POST /v1/device/code", {{"json", start}});
    // The poll is held, so the device sign-in is certain to be unfinished when the other one
    // starts, and its answer arrives only after it was replaced.
    gateway_.setReply("POST /v1/device/token", {{"status", 400}, {"json", {{"error", "authorization_pending"}}}, {"hold", "poll"}});
    store_->startDeviceSignIn();
    ASSERT_TRUE(ZembRunLoop::main().runUntil([this] { return store_->pendingDeviceSignIn().get().has_value(); },
                                             std::chrono::seconds(60)));
    store_->startOneClickSignIn();
    gateway_.release("poll");
    // Checked before the loop turns again: starting the new sign-in clears the old code at once,
    // without waiting for the old poll to return.
    EXPECT_FALSE(store_->pendingDeviceSignIn().get().has_value());
    ASSERT_TRUE(ZembRunLoop::main().runUntil([this] { return store_->pendingConnectURL().get().has_value(); },
                                             std::chrono::seconds(60)));
    EXPECT_TRUE(store_->isSigningIn().get());
    // Copied before the cancel, which clears the pending address. The port in it is needed
    // afterwards to see the listener go.
    const std::string url = *store_->pendingConnectURL().get();
    const int port = std::stoi(url.substr(url.find("127.0.0.1:") + 10));
    store_->cancelPendingSignIn();
    EXPECT_FALSE(store_->isSigningIn().get());
    EXPECT_FALSE(store_->pendingConnectURL().get().has_value());
    // The listener goes with the cancelled sign-in.
    EXPECT_TRUE(ZembRunLoop::main().runUntil([port] { return !acceptsConnections(port); }, std::chrono::seconds(30)));
    EXPECT_FALSE(store_->lastError().get().has_value());
    // Searched for and not compared as a list, because the device page was opened before it.
    EXPECT_NE(std::find(opened_.begin(), opened_.end(), url), opened_.end());
}

// The main loop does not turn between the two starts, so the second comes before the first has got
// anywhere. A sign-out that stopped only the first would leave a listener that goes on accepting
// connections.
TEST_F(CreditsStore, SignOutStopsTheLatestOfTwoQuickSignIns) {
    gateway_.setReply("POST /v1/connect/token", {{"json", {{"access_token", "late"}}}});
    store_->startOneClickSignIn();
    store_->startOneClickSignIn();
    ASSERT_TRUE(ZembRunLoop::main().runUntil([this] { return store_->pendingConnectURL().get().has_value(); },
                                             std::chrono::seconds(60)));
    const std::string url = *store_->pendingConnectURL().get();
    const int port = std::stoi(url.substr(url.find("127.0.0.1:") + 10));
    run([this](auto done) { store_->signOut(done); });
    EXPECT_FALSE(store_->isSigningIn().get());
    EXPECT_TRUE(ZembRunLoop::main().runUntil([port] { return !acceptsConnections(port); }, std::chrono::seconds(30)));
    EXPECT_EQ(manager_.savedToken(), std::nullopt);
    EXPECT_EQ(requestsTo("/v1/connect/token"), 0u);
}

// A sign-out or a cancel while the gateway redeems the code wins over its later answer.
TEST_F(CreditsStore, NoTokenIsSavedAfterASignOutOrCancelDuringTheRedemption) {
    // The two endings run one after the other on the same store. The first waits for its
    // completion, while the cancel returns at once.
    const std::function<void(Store&)> endings[] = {
        [this](Store& store) { run([&store](auto done) { store.signOut(done); }); },
        [](Store& store) { store.cancelPendingSignIn(); },
    };
    for (std::size_t round = 0; round < std::size(endings); ++round) {
        SCOPED_TRACE(round);
        // Each round holds its reply under its own name, so the release in round 0 cannot let the
        // reply of round 1 through.
        const std::string hold = "redeem-" + std::to_string(round);
        gateway_.setReply("POST /v1/connect/token", {{"json", {{"access_token", "late"}}}, {"hold", hold}});
        // The request list keeps the redemption of the round before, so the wait below looks for
        // one more than this count.
        const std::size_t redeemed = requestsTo("/v1/connect/token");
        store_->startOneClickSignIn();
        ASSERT_TRUE(ZembRunLoop::main().runUntil([this] { return store_->pendingConnectURL().get().has_value(); },
                                                 std::chrono::seconds(60)));
        const std::string url = *store_->pendingConnectURL().get();
        const int port = std::stoi(url.substr(url.find("127.0.0.1:") + 10));
        const std::size_t stateAt = url.find("state=") + 6;
        const std::string state = url.substr(stateAt, url.find('&', stateAt) - stateAt);

        const int browser = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ASSERT_EQ(::connect(browser, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string callback = "GET /?code=c&state=" + state + " HTTP/1.1\r\n\r\n";
        ::send(browser, callback.data(), callback.size(), MSG_NOSIGNAL);
        // From here the code is at the gateway and its answer is held, so the token is granted but
        // not yet received. This is the moment the test is about.
        ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return requestsTo("/v1/connect/token") == redeemed + 1; },
                                                 std::chrono::seconds(60)));

        endings[round](*store_);
        gateway_.release(hold);
        // The sign-in answers the browser once its redemption is over, token saved or not.
        std::string page;
        // Reading blocks the main thread, so the listener has to answer and close without any help
        // from the main loop.
        char buffer[4096];
        for (ssize_t count; (count = ::recv(browser, buffer, sizeof buffer, 0)) > 0;)
            page.append(buffer, static_cast<std::size_t>(count));
        ::close(browser);
        EXPECT_EQ(page.find("Connected"), std::string::npos) << page;
        EXPECT_EQ(manager_.savedToken(), std::nullopt);
        // A refresh would sign the store in if a token had been left on disk, so this checks the
        // file through the store as well.
        refresh();
        EXPECT_FALSE(store_->isSignedIn().get());
        EXPECT_FALSE(store_->isSigningIn().get());
        EXPECT_FALSE(store_->lastError().get().has_value());
    }
}

// The store's loop is held until the redeemed token is on disk, then the sign-in is
// cancelled: the cancel came too late for the file, so the store signs in and says so.
TEST_F(CreditsStore, ACancelAfterTheTokenWasSavedEndsSignedInLikeTheFile) {
    struct Case {
        const char* name;
        // Brings a sign-in to the point where the token can be fetched and saved without the main
        // loop turning any further.
        std::function<void(Store&)> start;
    };
    const json device = {{"device_code", "D"}, {"user_code", "U"}, {"verification_uri", "https://p.example/v"},
                         {"verification_uri_complete", "https://p.example/v?u=U"}, {"expires_in", 600},
                         {"interval", 5}};
    const Case cases[] = {
        {"browser",
         [this](Store& store) {
             gateway_.setReply("POST /v1/connect/token", {{"json", {{"access_token", "won"}}}});
             store.startOneClickSignIn();
             ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return store.pendingConnectURL().get().has_value(); },
                                                      std::chrono::seconds(60)));
             // Built in place: the destructor closes the socket, so a temporary copied into the
             // optional would close it under the copy.
             browser_.emplace(*store.pendingConnectURL().get());
             ASSERT_TRUE(browser_->connected());
         }},
        {"device",
         [this, &device](Store& store) {
             gateway_.setReply("POST /v1/device/code", {{"json", device}});
             // Held, since otherwise the loop that sends the poll could also deliver its answer,
             // and the store would know of the token too early.
             gateway_.setReply("POST /v1/device/token", {{"json", {{"access_token", "won"}}}, {"hold", "poll"}});
             const std::size_t polls = requestsTo("/v1/device/token");
             store.startDeviceSignIn();
             // The poll is held at the gateway, so the loop may run until it was sent.
             ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return requestsTo("/v1/device/token") == polls + 1; },
                                                      std::chrono::seconds(60)));
             gateway_.release("poll");
         }},
    };
    gateway_.setReply("GET /v1/me", {{"json", {{"available_micros", 5}}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the token of the case before; otherwise the wait for "won" below would succeed
        // at once on the old file.
        run([this](auto done) { store_->signOut(done); });
        c.start(*store_);
        ASSERT_TRUE(holdingTheLoopUntil([this] { return manager_.savedToken() == "won"; }));
        // The file already holds the token while the store's notice of it is still queued. The
        // cancel ends the signing-in state at once, but it must neither remove the token nor
        // suppress the notice.
        store_->cancelPendingSignIn();
        EXPECT_FALSE(store_->isSigningIn().get());
        // Only the browser case has a page to read, and it has to report success, in line with the
        // saved token.
        if (browser_)
            EXPECT_NE(browser_->page().find("Connected"), std::string::npos);
        // Closes the connection and empties the optional, so the device case that follows skips
        // the page check.
        browser_.reset();
        // The store learns of the token when the loop turns again and then loads the profile.
        // Waiting for the refresh to end as well makes the checks below see the final state.
        EXPECT_TRUE(ZembRunLoop::main().runUntil(
            [this] { return store_->isSignedIn().get() && !store_->isRefreshing().get(); }, std::chrono::seconds(60)));
        EXPECT_EQ(manager_.savedToken(), "won");
        EXPECT_TRUE(store_->profile().get().has_value());
        EXPECT_FALSE(store_->isSigningIn().get());
        EXPECT_FALSE(store_->lastError().get().has_value());
    }
}

// Cancels at random moments of a browser sign-in, from before the callback to after the
// store's follow-up refresh began: each either wins (no token, signed out) or comes too late
// (the token and signed in), never a store that says otherwise than the file.
TEST_F(CreditsStore, CancelsAtRandomMomentsLeaveStoreAndFileAgreeing) {
    gateway_.setReply("POST /v1/connect/token", {{"json", {{"access_token", "won"}}}});
    gateway_.setReply("GET /v1/me", {{"json", {{"available_micros", 5}}}});
    // The fixed seed gives the same sequence of cases in every run. The exact moment of each
    // cancel still varies with the threads, which the 200 rounds are there to cover.
    std::mt19937 random(92);
    int disagreements = 0;
    int tooLate = 0;
    for (int round = 0; round < 200; ++round) {
        run([this](auto done) { store_->signOut(done); });
        store_->startOneClickSignIn();
        ASSERT_TRUE(ZembRunLoop::main().runUntil([this] { return store_->pendingConnectURL().get().has_value(); },
                                                 std::chrono::seconds(60)));
        // Counted before the browser sends its callback. Taken later, it could already include
        // this round's redemption, and the wait in case 1 would never see it grow.
        const std::size_t redeemed = requestsTo("/v1/connect/token");
        Browser browser(*store_->pendingConnectURL().get());
        switch (random() % 5) {
        case 0:  // at once
            break;
        case 1:  // while the gateway redeems the code
            holdingTheLoopUntil([&] { return requestsTo("/v1/connect/token") > redeemed; });
            break;
        case 2:  // the token is on disk, the store has not heard of it
            holdingTheLoopUntil([this] { return manager_.savedToken().has_value(); });
            break;
        case 3:  // the store's follow-up refresh runs
            ZembRunLoop::main().runUntil([this] { return store_->isRefreshing().get(); }, std::chrono::seconds(60));
            break;
        default:  // whatever the loop has by a few turns
            // Between 0 and 7 turns, each giving way to other threads, so the cancel falls between
            // steps that the other cases do not aim at.
            for (unsigned turns = random() % 8; turns > 0; --turns) {
                ZembRunLoop::main().runPending();
                std::this_thread::yield();
            }
            break;
        }
        store_->cancelPendingSignIn();
        // Returns when the listener closes, so the redemption is over and the file no longer
        // changes before it is compared with the store.
        browser.page();
        // A saved token may still be on its way to the store, so agreement is given time to
        // appear. If it does not within 30 seconds, the round counts as a disagreement.
        const bool settled = ZembRunLoop::main().runUntil(
            [this] {
                return !store_->isRefreshing().get() && store_->isSignedIn().get() == manager_.savedToken().has_value();
            },
            std::chrono::seconds(30));
        // Runs what is still queued, so that a late callback which would undo the agreement shows
        // up in the check below.
        ZembRunLoop::main().runPending();
        const bool onDisk = manager_.savedToken().has_value();
        if (!settled || store_->isSignedIn().get() != onDisk || store_->isSigningIn().get())
            ++disagreements;
        tooLate += onDisk ? 1 : 0;
    }
    EXPECT_EQ(disagreements, 0);
    // Guards against a test that proves nothing: if every cancel won, the path for a late cancel
    // would not have been exercised.
    EXPECT_GT(tooLate, 0);  // the rounds that cancel once the token is on disk
}

// The user reads a sentence in the interface language; what the library said goes to the log.
TEST_F(CreditsStore, FailuresReadInTheUsersLanguageAndTheirInsidesGoToTheLog) {
    ZembLanguage::setCurrent(ZembLanguage::tr);
    struct Case {
        const char* name;
        json reply;
        std::string shown;
        std::string logged;  // a part of the log line
    };
    // The sizes are 2 << 20, or 2,097,152 repetitions of "x" in a body, and 1 << 20, or 1,048,576
    // letters in one header line. Both must end in the same short sentence for the user, with the
    // cause in the log. "json.exception" is the start of the JSON library's own error texts.
    const Case cases[] = {
        {"reply not JSON", {{"body", "<html>"}}, "Geçidin yanıtı okunamadı.", "json.exception"},
        {"reply too large", {{"repeat", json::array({"x", 2 << 20})}}, "Geçidin yanıtı okunamadı.", "Response too large"},
        {"a header line of 1 MiB",
         {{"raw", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\nContent-Length: 2\r\n\r\n{}"}},
         "Geçidin yanıtı okunamadı.", "Response too large"},
        {"not HTTP", {{"raw", "nonsense\r\n\r\n"}}, "HTTP 0: No HTTP response", "No HTTP response"},
    };
    ASSERT_TRUE(manager_.saveToken("tok"));
    // Asked for under the application name that SetUp gave the bundle, which is where the store's
    // messages are found.
    const auto logger = ZembAppLogger::shared("Foo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.setReply("GET /v1/me", c.reply);
        refresh();
        EXPECT_EQ(store_->lastError().get(), c.shown);
        if (c.shown.starts_with("HTTP"))
            continue;  // the gateway's own error, shown as it is
        // Takes only the newest entry at the level of a warning, so the line checked is the one
        // left by the refresh just made.
        const auto entries = logger->recentEntries(1, ZembLogLevel::warn);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].category, "credits");
        EXPECT_NE(entries[0].message.find(c.logged), std::string::npos) << entries[0].message;
    }
    ZembLanguage::setCurrent(ZembLanguage::en);
}

}  // namespace

}  // namespace ZembCreditsAccountStoreTests
