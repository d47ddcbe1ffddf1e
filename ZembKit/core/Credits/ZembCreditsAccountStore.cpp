/*
 * Keeps the account's state in observable fields and runs the manager's blocking calls that change
 * it. Actions start on the main thread, onWorker carries the blocking part to a worker, and the
 * result returns to the main thread, where the fields change without a lock. Two counters sort out
 * late results: signInGeneration_ marks the current sign-in, signOutGeneration_ the account state
 * a refresh began with. A sign-in that saved a token ends in refreshAfterTokenSaved, so what is
 * shown comes from the token file and the gateway and not from the sign-in itself.
 */
#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Net/ZembServiceURL.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Platform/ZembURLOpener.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// The language is taken at the call, so a message already stored in lastError_ keeps the language
// it was made in.
std::string text(std::string_view en, std::string_view tr) {
    return zembText(en, tr, std::nullopt, ZembLanguage::current());
}

std::string resolvedAppName() {
    return ZembFeedbackService::resolvedCurrentAppName(ZembBundle::main(), "Zembrakor");
}

// An exception_ptr shows its type only when rethrown, and it must not be null here. A cancel comes
// in two forms: a credits error when it stopped the save, and a transport error when it stopped
// the request.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZembCreditsError& credits) {
        return credits.kind() == ZembCreditsError::Kind::signInCancelled;
    } catch (const ZembHTTPError& transport) {
        return transport.kind() == ZembHTTPError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

// True only for the gateway's refusal of the token. Transport errors give false, so a lost
// connection does not sign the user out.
bool isUnauthorized(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZembCreditsError& credits) {
        return credits.kind() == ZembCreditsError::Kind::unauthorized;
    } catch (...) {
        return false;
    }
}

std::optional<double> finite(std::optional<double> amount) {
    return amount && std::isfinite(*amount) ? amount : std::nullopt;
}

// Not a NaN, and at least the share of a cap that counts as close to it.
bool nearCap(const std::optional<double>& ratio) {
    // 0.8 counts and 0.79 does not; an absent ratio, as without a cap, is not near.
    return ratio && *ratio >= 0.8;
}

// An empty field reaches the observer as JSON null, so clearing it is reported like any other
// change.
template <class T>
nlohmann::json jsonOf(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

// What one device sign-in carries from round to round, shared by its main-thread and worker
// closures. start, deadline and interval are filled in on the main thread once the gateway has
// answered, before the first round reads them.
struct ZembCreditsAccountStore::DeviceLoop {
    std::uint64_t generation = 0;
    std::shared_ptr<ZembCancellation> cancellation;
    ZembDeviceSignInStart start;
    Clock::time_point deadline;
    std::chrono::seconds interval{3};
};

// The clock and the pause are replaceable, and any replacement must keep the same contract: sleep
// returns at once, and wake runs later on the main thread, at most once, and is skipped if the
// cancellation came first.
ZembCreditsAccountStore::DeviceTiming ZembCreditsAccountStore::DeviceTiming::real() {
    DeviceTiming timing;
    timing.now = [] { return Clock::now(); };
    timing.sleep = [](std::chrono::seconds interval, std::shared_ptr<ZembCancellation> cancellation,
                      std::function<void()> wake) {
        struct Sleeper {
            std::mutex mutex;
            std::condition_variable woken;
            bool cancelled = false;
        };
        // Shared, because the cancel handler and the worker both use it after this function has
        // returned.
        auto sleeper = std::make_shared<Sleeper>();
        // Registered before the worker starts. A cancel in between sets the flag, and wait_for
        // tests it before it first blocks, so the signal is not lost.
        const ZembCancellation::Token token = cancellation->onCancel([sleeper] {
            std::lock_guard lock(sleeper->mutex);
            sleeper->cancelled = true;
            sleeper->woken.notify_all();
        });
        ZembHTTPClient::runOnWorker([sleeper, interval, cancellation, token, wake = std::move(wake)] {
            bool cancelled = false;
            {
                // The lock ends with this block, before removeHandler, so that a cancel handler
                // running at that moment can still take the mutex.
                std::unique_lock lock(sleeper->mutex);
                sleeper->woken.wait_for(lock, interval, [&] { return sleeper->cancelled; });
                cancelled = sleeper->cancelled;
            }
            cancellation->removeHandler(token);
            // A cancel just after this test still lets wake be posted, which is why devicePass
            // tests the cancellation again when it wakes.
            if (!cancelled)
                ZembMainThread::post(wake);
        });
    };
    return timing;
}

// Counts the jobs that onWorker has started and not finished. It is shared with the jobs, so the
// last one can still unlock the mutex while the store is being destroyed.
struct ZembCreditsAccountStore::Workers {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

ZembCreditsAccountStore::ZembCreditsAccountStore(ZembCreditsAccountManager& manager, DeviceTiming timing)
    : workers_(std::make_shared<Workers>()), manager_(manager), timing_(std::move(timing)) {}

ZembCreditsAccountStore::~ZembCreditsAccountStore() {
    // A sign-in's worker waits for the browser: told to stop, it ends at once.
    if (activeSignIn_)
        activeSignIn_->cancel();
    // The jobs hold a bare pointer to the manager. Waiting for all of them means that none uses it
    // once the store is gone, so the manager may be destroyed next. Only the active sign-in is cut
    // short; other requests are waited out.
    std::unique_lock lock(workers_->mutex);
    workers_->idle.wait(lock, [this] { return workers_->running == 0; });
}

// The store must be owned by a shared_ptr: onWorker relies on weak_from_this, which would
// otherwise be empty, and every result would be dropped.
std::shared_ptr<ZembCreditsAccountStore> ZembCreditsAccountStore::make(ZembCreditsAccountManager& manager,
                                                                       DeviceTiming timing) {
    return std::shared_ptr<ZembCreditsAccountStore>(new ZembCreditsAccountStore(manager, std::move(timing)));
}

ZembCreditsAccountStore& ZembCreditsAccountStore::shared() {
    // The holder is allocated and not freed, so the destructor with its wait does not run at
    // program exit.
    static std::shared_ptr<ZembCreditsAccountStore>* store = [] {
        auto* made = new std::shared_ptr<ZembCreditsAccountStore>(make(ZembCreditsAccountManager::shared()));
        // Lets a browser sign-in started directly on the manager refresh this store. The hook
        // calls shared() only when it runs; called inside this initializer it would re-enter the
        // static's own construction.
        ZembCreditsAccountManager::installRefreshHook(
            [](std::function<void()> done) { ZembCreditsAccountStore::shared().refresh(std::move(done)); });
        return made;
    }();
    return **store;
}

// Runs work on a worker and then hands its result to then on the main thread. If the store is gone
// by that time, then is skipped, and with it any completion it would have called. work has to turn
// its exceptions into a result: one that escaped would skip both then and the count the destructor
// waits for.
template <class Work, class Then>
void ZembCreditsAccountStore::onWorker(Work work, Then then) {
    std::weak_ptr<ZembCreditsAccountStore> weak = weak_from_this();
    std::shared_ptr<Workers> workers = workers_;
    {
        // Counted before the job is queued, so a destructor that runs right after this call
        // already waits for it.
        std::lock_guard lock(workers->mutex);
        ++workers->running;
    }
    ZembHTTPClient::runOnWorker([weak, workers, work = std::move(work), then = std::move(then)]() mutable {
        // Held by a shared_ptr so that the result type need not be copyable for the posted closure
        // to be copied.
        auto result = std::make_shared<decltype(work())>(work());
        // Comes before the count falls, so the destructor's wait covers this cleanup too.
        ZembHTTPClient::releaseWorkerThreadState();
        ZembMainThread::post([weak, result, then = std::move(then)]() mutable {
            if (auto store = weak.lock())
                then(*store, std::move(*result));
        });
        std::lock_guard lock(workers->mutex);
        --workers->running;
        workers->idle.notify_all();
    });
}

// Registers one observer on every field and passes it the field's name and its value as JSON. All
// registrations share a single copy of the observer, so state it keeps is common to them.
ZembCreditsAccountStore::ChangeObserverToken ZembCreditsAccountStore::observeChanges(ChangeObserver observer) {
    auto shared = std::make_shared<ChangeObserver>(std::move(observer));
    // The elements of a braced list are evaluated from left to right, so each token's index
    // follows the order written here. removeChangeObserver depends on those indexes.
    std::vector<std::uint64_t> tokens{
        isSignedIn_.observe([shared](const bool& value) { (*shared)("isSignedIn", value); }),
        profile_.observe([shared](const auto& value) { (*shared)("profile", jsonOf(value)); }),
        activeAIProviders_.observe([shared](const auto& value) { (*shared)("activeAIProviders", value); }),
        isRefreshing_.observe([shared](const bool& value) { (*shared)("isRefreshing", value); }),
        isSigningIn_.observe([shared](const bool& value) { (*shared)("isSigningIn", value); }),
        isSavingBudget_.observe([shared](const bool& value) { (*shared)("isSavingBudget", value); }),
        pendingConnectURL_.observe([shared](const auto& value) { (*shared)("pendingConnectURL", jsonOf(value)); }),
        pendingDeviceSignIn_.observe(
            [shared](const auto& value) { (*shared)("pendingDeviceSignIn", jsonOf(value)); }),
        lastSyncedAt_.observe([shared](const std::optional<Date>& value) {
            (*shared)("lastSyncedAt",
                      value ? nlohmann::json(ZembISO8601::format(*value)) : nlohmann::json(nullptr));
        }),
        lastError_.observe([shared](const auto& value) { (*shared)("lastError", jsonOf(value)); }),
    };
    const ChangeObserverToken token = nextChangeObserver_++;
    changeObservers_.emplace(token, std::move(tokens));
    return token;
}

// An unknown token is ignored, so a second removal with the same token does nothing.
void ZembCreditsAccountStore::removeChangeObserver(ChangeObserverToken token) {
    const auto found = changeObservers_.find(token);
    if (found == changeObservers_.end())
        return;
    // The fields in the order observeChanges registered them.
    const std::vector<std::uint64_t>& tokens = found->second;
    // A field added to observeChanges needs its own line and index here, or its observer stays
    // registered.
    isSignedIn_.removeObserver(tokens[0]);
    profile_.removeObserver(tokens[1]);
    activeAIProviders_.removeObserver(tokens[2]);
    isRefreshing_.removeObserver(tokens[3]);
    isSigningIn_.removeObserver(tokens[4]);
    isSavingBudget_.removeObserver(tokens[5]);
    pendingConnectURL_.removeObserver(tokens[6]);
    pendingDeviceSignIn_.removeObserver(tokens[7]);
    lastSyncedAt_.removeObserver(tokens[8]);
    lastError_.removeObserver(tokens[9]);
    // Must come last, since tokens refers into the entry that this erases.
    changeObservers_.erase(found);
}

// ---- Derived values ---------------------------------------------------------------------

std::string ZembCreditsAccountStore::currentAppName() const {
    // The name the gateway uses for this app's budget wins over the local one, so a budget write
    // without a name goes to the budget that is shown.
    const auto& profile = profile_.get();
    if (profile && profile->currentAppBudget && !profile->currentAppBudget->app.empty())
        return profile->currentAppBudget->app;
    return resolvedAppName();
}

// Prefers the budget the gateway marked as this app's own. Otherwise it searches the list by name,
// ignoring case, so that "notes" finds "Notes"; the first match wins.
std::optional<ZembAppBudgetStatus> ZembCreditsAccountStore::currentAppBudget() const {
    const auto& profile = profile_.get();
    if (!profile)
        return std::nullopt;
    if (profile->currentAppBudget)
        return profile->currentAppBudget;
    if (!profile->appBudgets)
        return std::nullopt;
    const std::string name = ZembUnicode::lowercased(resolvedAppName());
    for (const ZembAppBudgetStatus& budget : *profile->appBudgets) {
        if (ZembUnicode::lowercased(budget.app) == name)
            return budget;
    }
    return std::nullopt;
}

std::vector<ZembBudgetWarning> ZembCreditsAccountStore::budgetWarnings() const {
    const auto& profile = profile_.get();
    return profile && profile->budgetWarnings ? *profile->budgetWarnings : std::vector<ZembBudgetWarning>{};
}

// Tests from worst to mildest, and the first hit decides. With money left but the app's budget
// exceeded the result is critical, even if no other warning exists. A profile that is still held
// while signed out counts as disconnected.
ZembCreditsHealthStatus ZembCreditsAccountStore::healthStatus() const {
    const auto& profile = profile_.get();
    if (!isSignedIn_.get() || !profile)
        return ZembCreditsHealthStatus::disconnected;
    if (profile->availableMicros <= 0)
        return ZembCreditsHealthStatus::critical;
    const std::optional<ZembAppBudgetStatus> budget = currentAppBudget();
    if (budget && budget->exceeded)
        return ZembCreditsHealthStatus::critical;
    const std::vector<ZembBudgetWarning> warnings = budgetWarnings();
    if (std::any_of(warnings.begin(), warnings.end(), [](const auto& warning) { return warning.isCritical(); }))
        return ZembCreditsHealthStatus::critical;
    // lowBalance is tested in both branches; the split is there only because the other tests need
    // a budget. A daily ratio of 0.5 with a monthly ratio of 0.85 gives a warning.
    if (budget) {
        if (nearCap(budget->effectiveDailyRatio()) || budget->nearLimit || profile->lowBalance ||
            nearCap(budget->effectiveMonthlyRatio()))
            return ZembCreditsHealthStatus::warning;
    } else if (profile->lowBalance) {
        return ZembCreditsHealthStatus::warning;
    }
    // Critical warnings have already returned above, so any that are left are milder ones.
    if (!warnings.empty())
        return ZembCreditsHealthStatus::warning;
    return ZembCreditsHealthStatus::healthy;
}

// A disconnected account does not count as an alert.
bool ZembCreditsAccountStore::hasWarningOrAlert() const {
    const ZembCreditsHealthStatus status = healthStatus();
    return status == ZembCreditsHealthStatus::warning || status == ZembCreditsHealthStatus::critical;
}

// ---- Refresh ----------------------------------------------------------------------------

void ZembCreditsAccountStore::storeFailure(const std::exception_ptr& error) {
    lastError_.set(zembCreditsUserFacingDescription(error));
}

// Reads the account in two worker trips, first token and profile, then AI providers, with
// isRefreshing_ true across both. A call made during that time completes at once without new data,
// so code that has just saved a token must use refreshAfterTokenSaved instead.
void ZembCreditsAccountStore::refresh(std::function<void()> done) {
    if (isRefreshing_.get()) {
        if (done)
            done();
        return;
    }
    isRefreshing_.set(true);
    // A sign-out raises this counter. Without the comparison, a profile requested before the
    // sign-out would arrive after it and show the user signed in again.
    const std::uint64_t generation = signOutGeneration_;
    // The worker gets the manager rather than the store, so it reads no store field off the main
    // thread.
    ZembCreditsAccountManager* manager = &manager_;
    using Outcome = std::pair<bool, std::optional<ZembCreditsResult<ZembCreditAccountProfile>>>;
    onWorker(
        [manager]() -> Outcome {
            // The first member of the pair tells whether a token existed. Without one no request
            // is sent, and that is not treated as an error.
            if (!manager->savedToken())
                return {false, std::nullopt};
            try {
                return {true, ZembCreditsResult<ZembCreditAccountProfile>(manager->fetchProfileAndWait())};
            } catch (...) {
                return {true, ZembCreditsResult<ZembCreditAccountProfile>(std::current_exception())};
            }
        },
        [generation, done, manager](ZembCreditsAccountStore& store, Outcome outcome) {
            // Every path has to reach this: if isRefreshing_ stayed true, each later refresh would
            // return without doing anything.
            auto finish = [&store, done] { store.endRefresh(done); };
            if (generation != store.signOutGeneration_) {
                finish();
                return;
            }
            // Having no token is a complete answer: the sync time is set and the error cleared, so
            // refreshIfStale does not treat the state as never synced.
            if (!outcome.first) {
                store.isSignedIn_.set(false);
                store.profile_.set(std::nullopt);
                store.activeAIProviders_.set({});
                store.lastSyncedAt_.set(std::chrono::system_clock::now());
                store.lastError_.set(std::nullopt);
                finish();
                return;
            }
            const ZembCreditsResult<ZembCreditAccountProfile>& profile = *outcome.second;
            if (!profile.hasValue()) {
                // Only a refused token signs the user out. After any other failure the last
                // profile stays visible with the error beside it, and lastSyncedAt_ keeps its old
                // value, so the data still ages.
                if (isUnauthorized(profile.error())) {
                    store.isSignedIn_.set(false);
                    store.profile_.set(std::nullopt);
                }
                store.storeFailure(profile.error());
                finish();
                return;
            }
            // Set before isSignedIn_, so an observer of the sign-in already finds the profile in
            // place.
            store.profile_.set(profile.value());
            store.isSignedIn_.set(true);
            store.lastSyncedAt_.set(std::chrono::system_clock::now());
            store.lastError_.set(std::nullopt);
            store.liveBalanceBlocked_ = false;
            store.onWorker(
                [manager]() -> std::optional<ZembGatewayAIModelsResponse> {
                    try {
                        return manager->fetchAvailableAIProvidersAndWait();
                    } catch (...) {
                        return std::nullopt;
                    }
                },
                [generation, done](ZembCreditsAccountStore& again, std::optional<ZembGatewayAIModelsResponse> models) {
                    // The sign-out counter is compared again, because a sign-out can fall between
                    // the two trips. A failed providers call is no error for the refresh: the
                    // former list simply stays.
                    if (models && generation == again.signOutGeneration_)
                        again.activeAIProviders_.set(models->providers);
                    again.endRefresh(done);
                });
        });
}

// Every refresh ends here. The flag falls before done runs, so done may start a refresh of its
// own; in that case the waiting callers stay queued until that one ends.
void ZembCreditsAccountStore::endRefresh(const std::function<void()>& done) {
    isRefreshing_.set(false);
    if (done)
        done();
    if (refreshesAfterSave_.empty() || isRefreshing_.get())
        return;
    // The queue is emptied before the new refresh starts, so a caller that joins during it waits
    // for the next one. Three waiting callers share one refresh, and an empty completion still
    // causes it to run.
    refresh([waiting = std::exchange(refreshesAfterSave_, {})] {
        for (const auto& completion : waiting) {
            if (completion)
                completion();
        }
    });
}

// A refresh already under way may have read the token file before the save, so its result says
// nothing about the new token. The caller is queued, and endRefresh starts another refresh for it.
void ZembCreditsAccountStore::refreshAfterTokenSaved(std::function<void()> done) {
    if (!isRefreshing_.get()) {
        refresh(std::move(done));
        return;
    }
    refreshesAfterSave_.push_back(std::move(done));
}

// Refreshes when the state was never synced, is too old, or no longer agrees with the token file.
// Like refresh, it completes at once while another refresh runs.
void ZembCreditsAccountStore::refreshIfStale(double maxAgeSeconds, std::function<void()> done) {
    if (isRefreshing_.get()) {
        if (done)
            done();
        return;
    }
    const std::optional<Date>& synced = lastSyncedAt_.get();
    if (!synced) {
        refresh(std::move(done));
        return;
    }
    const double age = std::chrono::duration<double>(std::chrono::system_clock::now() - *synced).count();
    // With a limit of 60, an age of 60 refreshes and 59.9 does not. The negated form also
    // refreshes for a NaN limit, which a plain >= would let pass as fresh.
    if (!(age < maxAgeSeconds)) {
        refresh(std::move(done));
        return;
    }
    // Fresh data can still be out of step if the token file was changed outside this store, so its
    // presence is compared with isSignedIn_. The file is read on a worker to keep the main thread
    // free.
    ZembCreditsAccountManager* manager = &manager_;
    onWorker([manager] { return manager->savedToken().has_value(); },
             [done](ZembCreditsAccountStore& store, bool hasToken) {
                 if (hasToken != store.isSignedIn_.get()) {
                     store.refresh(done);
                 } else if (done) {
                     done();
                 }
             });
}

// ---- Budgets ----------------------------------------------------------------------------

void ZembCreditsAccountStore::finishBudgetWrite(const std::exception_ptr& error, std::function<void(bool)> done) {
    // Common end of saving and deleting a budget; a null error means the write succeeded. After a
    // success isSavingBudget_ stays true until the refresh calls back, and done(true) speaks for
    // the write alone: a refresh that fails afterwards shows up in lastError_.
    if (error) {
        storeFailure(error);
        isSavingBudget_.set(false);
        if (done)
            done(false);
        return;
    }
    lastError_.set(std::nullopt);
    std::weak_ptr<ZembCreditsAccountStore> weak = weak_from_this();
    refresh([weak, done] {
        if (auto store = weak.lock())
            store->isSavingBudget_.set(false);
        if (done)
            done(true);
    });
}

void ZembCreditsAccountStore::saveAppBudget(std::optional<std::string> app, std::optional<double> dailyLimitCredits,
                                            std::optional<double> monthlyLimitCredits,
                                            std::optional<double> lowBalanceThresholdCredits,
                                            std::function<void(bool)> done) {
    // One flag covers saving and deleting, so a second write of either kind is refused with false
    // and not queued.
    if (isSavingBudget_.get()) {
        if (done)
            done(false);
        return;
    }
    isSavingBudget_.set(true);
    // " Notes " becomes "Notes", while no name or a blank one selects the current app. The name is
    // settled here because currentAppName reads the profile, which belongs to the main thread.
    std::string name = ZembUnicode::trimmingWhitespaceAndNewlines(app.value_or(""));
    if (name.empty())
        name = currentAppName();
    ZembCreditsAccountManager* manager = &manager_;
    onWorker(
        [=]() -> std::exception_ptr {
            try {
                manager->saveAppBudgetAndWait(name, dailyLimitCredits, monthlyLimitCredits,
                                              lowBalanceThresholdCredits);
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        },
        [done](ZembCreditsAccountStore& store, std::exception_ptr error) { store.finishBudgetWrite(error, done); });
}

// Follows the same path as saveAppBudget, including the shared flag and the rule for a blank name.
void ZembCreditsAccountStore::deleteAppBudget(std::optional<std::string> app, std::function<void(bool)> done) {
    if (isSavingBudget_.get()) {
        if (done)
            done(false);
        return;
    }
    isSavingBudget_.set(true);
    std::string name = ZembUnicode::trimmingWhitespaceAndNewlines(app.value_or(""));
    if (name.empty())
        name = currentAppName();
    ZembCreditsAccountManager* manager = &manager_;
    onWorker(
        [=]() -> std::exception_ptr {
            try {
                manager->deleteAppBudgetAndWait(name);
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        },
        [done](ZembCreditsAccountStore& store, std::exception_ptr error) { store.finishBudgetWrite(error, done); });
}

// ---- Sign-in ----------------------------------------------------------------------------

std::string ZembCreditsAccountStore::portalBase() const {
    // Without a profile, as after a sign-out, the default portal is used.
    const auto& profile = profile_.get();
    return profile ? profile->portalUrl : std::string(ZembCreditsAccountManager::defaultPortalURL);
}

// Ends the current sign-in and makes its late results stale by raising the generation. The fields
// have to be cleared here, because finishSignIn ignores a sign-in that is no longer current. With
// nothing pending, only the generation changes.
void ZembCreditsAccountStore::cancelPendingSignIn() {
    if (activeSignIn_)
        activeSignIn_->cancel();
    activeSignIn_.reset();
    ++signInGeneration_;
    isSigningIn_.set(false);
    pendingConnectURL_.set(std::nullopt);
    pendingDeviceSignIn_.set(std::nullopt);
}

void ZembCreditsAccountStore::finishSignIn(std::uint64_t generation) {
    // A task replaced by a newer sign-in leaves the newer one's fields alone.
    if (!isCurrentSignIn(generation))
        return;
    isSigningIn_.set(false);
    pendingConnectURL_.set(std::nullopt);
    pendingDeviceSignIn_.set(std::nullopt);
    activeSignIn_.reset();
}

// Starts a browser sign-in in place of any pending one. It stays marked as signing in until the
// refresh after the saved token has ended, not just until the browser returns.
void ZembCreditsAccountStore::startOneClickSignIn() {
    cancelPendingSignIn();
    isSigningIn_.set(true);
    lastError_.set(std::nullopt);
    // Read after cancelPendingSignIn has raised it; an earlier value would make this sign-in stale
    // from the start.
    const std::uint64_t generation = signInGeneration_;
    auto cancellation = std::make_shared<ZembCancellation>();
    activeSignIn_ = cancellation;
    std::weak_ptr<ZembCreditsAccountStore> weak = weak_from_this();
    // Waits up to 180 seconds and opens the browser. The manager's own refresh is turned off,
    // because the completion below does the refresh and ties it to this sign-in.
    manager_.startOneClickSignIn(
        portalBase(), 180, true, false,
        [weak, generation](const std::string& url) {
            // The manager calls this on its worker, so the field is set only after a hop to the
            // main thread, where the sign-in may have been replaced already.
            ZembMainThread::post([weak, generation, url] {
                auto store = weak.lock();
                if (store && store->isCurrentSignIn(generation))
                    store->pendingConnectURL_.set(url);
            });
        },
        [weak, generation](ZembCreditsResult<std::string> result) {
            ZembMainThread::post([weak, generation, result = std::move(result)] {
                auto store = weak.lock();
                if (!store)
                    return;
                // A token comes back only once it was saved, and a cancel tested before the
                // save would have kept it off the disk: a cancel or sign-out that came later
                // was too late for the file, so the store reads the file again and shows
                // what it holds (a sign-out clears it, a cancel does not). Only the current
                // sign-in's fields end with it.
                if (result.hasValue()) {
                    // A sign-out also raises the sign-in generation, so a token that arrives after
                    // it does not lift the block on live balances that the sign-out set.
                    if (store->isCurrentSignIn(generation))
                        store->liveBalanceBlocked_ = false;
                    store->refreshAfterTokenSaved([weak, generation] {
                        if (auto again = weak.lock())
                            again->finishSignIn(generation);
                    });
                    return;
                }
                // A cancel is the user's own choice and leaves no error text, nor does a sign-in
                // that has been replaced.
                if (!isCancellation(result.error()) && store->isCurrentSignIn(generation))
                    store->storeFailure(result.error());
                store->finishSignIn(generation);
            });
        },
        cancellation);
}

// Fetches the device code, shows it and opens the approval page, then leaves the waiting to
// devicePass. The generation and cancellation travel in the loop object, so each later step can
// tell whether it still belongs to the current sign-in.
void ZembCreditsAccountStore::startDeviceSignIn() {
    cancelPendingSignIn();
    isSigningIn_.set(true);
    lastError_.set(std::nullopt);
    auto loop = std::make_shared<DeviceLoop>();
    loop->generation = signInGeneration_;
    loop->cancellation = std::make_shared<ZembCancellation>();
    activeSignIn_ = loop->cancellation;
    ZembCreditsAccountManager* manager = &manager_;
    const std::string client = resolvedAppName();
    onWorker(
        [manager, client, loop]() -> ZembCreditsResult<ZembDeviceSignInStart> {
            try {
                return manager->startDeviceSignInAndWait(client, loop->cancellation);
            } catch (...) {
                return std::current_exception();
            }
        },
        [loop](ZembCreditsAccountStore& store, ZembCreditsResult<ZembDeviceSignInStart> start) {
            // Nothing to clean up here: whatever made this sign-in stale has already cleared its
            // fields.
            if (!store.isCurrentSignIn(loop->generation) || loop->cancellation->isCancelled())
                return;
            if (!start.hasValue()) {
                if (!isCancellation(start.error()))
                    store.storeFailure(start.error());
                store.finishSignIn(loop->generation);
                return;
            }
            loop->start = start.value();
            store.pendingDeviceSignIn_.set(loop->start);
            // The complete address is tried first and the plain one is the fallback. If neither
            // parses, no page opens, but the code stays on display and polling goes on.
            if (ZembServiceURL::parses(loop->start.verificationURIComplete))
                ZembURLOpener::open(loop->start.verificationURIComplete);
            else if (ZembServiceURL::parses(loop->start.verificationURI))
                ZembURLOpener::open(loop->start.verificationURI);
            // Bounded so that a gateway's huge numbers cannot overflow the clock.
            constexpr std::int64_t day = 86'400;
            // An expiresIn of 10 gives 60 seconds and 900 stays 900.
            loop->deadline = store.timing_.now() + std::chrono::seconds(std::clamp<std::int64_t>(loop->start.expiresIn, 60, 30 * day));
            // An interval of 0 or 1 becomes 3 seconds, so the gateway cannot make the loop poll
            // without a pause; 5 stays 5.
            loop->interval = std::chrono::seconds(std::clamp<std::int64_t>(loop->start.interval, 3, day));
            store.devicePass(loop);
        });
}

// One round: test the deadline, sleep, poll once, then start the next round from the poll's
// result. Each step is posted and not nested, so a long wait does not deepen the stack. The
// deadline is tested before the sleep, so a last poll can still go out up to one interval after
// it.
void ZembCreditsAccountStore::devicePass(std::shared_ptr<DeviceLoop> loop) {
    if (loop->cancellation->isCancelled() || !isCurrentSignIn(loop->generation))
        return;
    if (timing_.now() >= loop->deadline) {
        lastError_.set(text("Device approval code expired.", "Onay kodunun süresi doldu."));
        finishSignIn(loop->generation);
        return;
    }
    std::weak_ptr<ZembCreditsAccountStore> weak = weak_from_this();
    ZembCreditsAccountManager* manager = &manager_;
    timing_.sleep(loop->interval, loop->cancellation, [weak, loop, manager] {
        // The cancel may have come after the sleep ended but before this ran on the main thread,
        // so both tests are repeated.
        auto store = weak.lock();
        if (!store || loop->cancellation->isCancelled() || !store->isCurrentSignIn(loop->generation))
            return;
        store->onWorker(
            [manager, loop]() -> ZembCreditsResult<ZembDevicePollResult> {
                try {
                    return manager->pollDeviceSignInAndWait(loop->start.deviceCode, loop->cancellation);
                } catch (...) {
                    return std::current_exception();
                }
            },
            [loop](ZembCreditsAccountStore& again, ZembCreditsResult<ZembDevicePollResult> result) {
                // Worked out once on the main thread, after the poll, since the sign-in can be
                // cancelled or replaced while the request is out.
                const bool stale = loop->cancellation->isCancelled() || !again.isCurrentSignIn(loop->generation);
                // An approval saved its token before any cancel could stop it: the store
                // follows the file, as after a browser sign-in.
                if (stale && result.hasValue() && result.value().kind == ZembDevicePollResult::Kind::approved) {
                    again.refreshAfterTokenSaved(nullptr);
                    return;
                }
                if (stale)
                    return;
                // A failed poll ends the whole sign-in; only the pending and slowDown answers lead
                // to another round.
                if (!result.hasValue()) {
                    if (!isCancellation(result.error()))
                        again.storeFailure(result.error());
                    again.finishSignIn(loop->generation);
                    return;
                }
                using Kind = ZembDevicePollResult::Kind;
                switch (result.value().kind) {
                case Kind::pending:
                    again.devicePass(loop);
                    return;
                case Kind::slowDown:
                    loop->interval = std::min(loop->interval + std::chrono::seconds(3), std::chrono::seconds(20));
                    again.devicePass(loop);
                    return;
                case Kind::denied:
                    again.lastError_.set(text("Device connection was denied.", "Cihaz bağlantısı reddedildi."));
                    again.finishSignIn(loop->generation);
                    return;
                case Kind::expired:
                    again.lastError_.set(text("Device approval code expired.", "Onay kodunun süresi doldu."));
                    again.finishSignIn(loop->generation);
                    return;
                case Kind::approved: {
                    // The code is of no more use and disappears at once, while isSigningIn_ stays
                    // true until the refresh has brought the profile.
                    again.pendingDeviceSignIn_.set(std::nullopt);
                    again.liveBalanceBlocked_ = false;
                    std::weak_ptr<ZembCreditsAccountStore> weakAgain = again.weak_from_this();
                    again.refreshAfterTokenSaved([weakAgain, loop] {
                        if (auto last = weakAgain.lock())
                            last->finishSignIn(loop->generation);
                    });
                    return;
                }
                }
            });
    });
}

// Checks a pasted token with the gateway, saves it, then refreshes. A blank paste is refused
// before cancelPendingSignIn, so it does not disturb a sign-in that is still waiting.
void ZembCreditsAccountStore::saveManualToken(std::string_view pasted, std::function<void(bool)> done) {
    const std::string token = ZembUnicode::trimmingWhitespaceAndNewlines(pasted);
    if (token.empty()) {
        lastError_.set(text("Please paste a valid Zembrakor token.", "Lütfen geçerli bir Zembrakor jetonu yapıştırın."));
        if (done)
            done(false);
        return;
    }
    cancelPendingSignIn();
    ZembCreditsAccountManager* manager = &manager_;
    // The gateway must accept the token before it replaces the saved one.
    onWorker(
        [manager, token]() -> std::exception_ptr {
            try {
                // The profile itself is dropped; the call matters because it throws when the token
                // is refused, which skips the save and leaves the stored token as it was.
                manager->fetchProfileAndWait(token);
                if (const ZembAccountFileOutcome saved = manager->saveToken(token); !saved)
                    throw ZembCreditsError::signInFailed(saved.problem->signInNotSavedText());
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        },
        [done](ZembCreditsAccountStore& store, std::exception_ptr error) {
            if (error) {
                store.storeFailure(error);
                if (done)
                    done(false);
                return;
            }
            store.liveBalanceBlocked_ = false;
            std::weak_ptr<ZembCreditsAccountStore> weak = store.weak_from_this();
            store.refreshAfterTokenSaved([weak, done] {
                auto again = weak.lock();
                // Reports the state after the refresh, not the save: done gets true only if the
                // store still exists and shows the user signed in.
                if (done)
                    done(again && again->isSignedIn_.get());
            });
        });
}

// Does nothing when no address can be built from the portal base.
void ZembCreditsAccountStore::openBudgetsPage(ZembLanguage language) {
    if (auto url = ZembCreditsAccountManager::budgetsURL(portalBase(), language))
        ZembURLOpener::open(*url);
}

void ZembCreditsAccountStore::openTopUpPage(ZembLanguage language) {
    if (auto url = ZembCreditsAccountManager::topUpURL(portalBase(), language))
        ZembURLOpener::open(*url);
}

// Cancels any sign-in, then removes the token on a worker. The fields are cleared only once the
// removal has succeeded, so until then the account still appears signed in.
void ZembCreditsAccountStore::signOut(std::function<void()> done) {
    cancelPendingSignIn();
    // Raised before the work starts, so a refresh already under way cannot bring the profile back.
    ++signOutGeneration_;
    // A live balance sets isSignedIn_ to true, so one that arrived during or after the sign-out
    // would undo it on screen.
    liveBalanceBlocked_ = true;
    ZembCreditsAccountManager* manager = &manager_;
    onWorker([manager] { return manager->signOutAndWait(); },
        [done](ZembCreditsAccountStore& store, ZembAccountFileOutcome outcome) {
            // The token stays in a file a reader takes it from: still signed in, and the
            // user is told where and why, never shown signed out.
            if (!outcome) {
                store.liveBalanceBlocked_ = false;
                store.lastError_.set(outcome.problem->notSignedOutText());
                if (done)
                    done();
                return;
            }
            // Raised a second time for a refresh that began while the removal was running: it took
            // the first new value and may have read the token before it was gone.
            ++store.signOutGeneration_;
            store.isSignedIn_.set(false);
            store.profile_.set(std::nullopt);
            store.activeAIProviders_.set({});
            store.lastSyncedAt_.set(std::chrono::system_clock::now());
            store.lastError_.set(std::nullopt);
            if (done)
                done();
        });
}

// Puts a balance reported by live billing into the profile without a request to the gateway. One
// of the two amounts is enough; NaN and infinite values count as absent.
void ZembCreditsAccountStore::applyLiveBillingBalance(std::optional<double> availableUSD,
                                                      std::optional<double> creditsAvailable) {
    availableUSD = finite(availableUSD);
    creditsAvailable = finite(creditsAvailable);
    if ((!availableUSD && !creditsAvailable) || liveBalanceBlocked_)
        return;
    const auto& held = profile_.get();
    if (held) {
        // Only the balance is passed on, so the profile is rebuilt from the one held instead of
        // being replaced by the bare one below.
        profile_.set(held->updatingBalance(availableUSD, creditsAvailable));
    } else {
        // Both units end in micros: 2.5 USD times 1,000,000 and 2500 credits times 1000 each give
        // 2,500,000. The dollar amount wins when both are present.
        const std::int64_t available = availableUSD ? *zembCreditsScaledAmount(*availableUSD, 1'000'000)
                                                    : *zembCreditsScaledAmount(*creditsAvailable, 1000);
        ZembCreditAccountProfile profile;
        profile.balanceMicros = available;
        profile.availableMicros = available;
        profile.heldMicros = 0;
        profile.creditUnitMicros = 1000;
        // The limit is 2 USD: 1.5 USD gives 1,500,000 and counts as low, while exactly 2,000,000
        // does not.
        profile.lowBalance = available < 2'000'000;
        profile.portalUrl = std::string(ZembCreditsAccountManager::defaultPortalURL);
        profile_.set(profile);
    }
    // A live balance counts as proof of an account, which is why the blocked flag has to be tested
    // before this point.
    isSignedIn_.set(true);
    lastSyncedAt_.set(std::chrono::system_clock::now());
}
