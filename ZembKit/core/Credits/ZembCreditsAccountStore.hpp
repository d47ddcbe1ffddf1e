#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/Credits/ZembCreditAccountProfile.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Credits/ZembCreditsHealthStatus.hpp"
#include "ZembKit/core/Credits/ZembDeviceSignIn.hpp"
#include "ZembKit/core/Credits/ZembGatewayAIModels.hpp"
#include "ZembKit/core/Credits/ZembPublished.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Net/ZembCancellation.hpp"

// What the credits views show of the account, kept on the main thread (ZembMainThread):
// signed in or not, the profile, the gateway's AI providers, sign-in progress and the last
// error. Manager calls run on workers and come back through ZembMainThread::post; no error
// leaves the store, every failure ends as lastError text or a false result. Completions
// run on the main thread.
class ZembCreditsAccountStore : public std::enable_shared_from_this<ZembCreditsAccountStore> {
public:
    using Clock = std::chrono::steady_clock;
    using Date = std::chrono::system_clock::time_point;

    // The device-code loop's time: now, and a sleep that calls `wake` on the main thread
    // after the interval unless the cancellation fires first.
    struct DeviceTiming {
        std::function<Clock::time_point()> now;
        std::function<void(std::chrono::seconds interval, std::shared_ptr<ZembCancellation> cancellation,
                           std::function<void()> wake)>
            sleep;
        static DeviceTiming real();
    };

    // The manager must outlive the store: the store's end waits for its workers, which
    // call the manager.
    static std::shared_ptr<ZembCreditsAccountStore> make(ZembCreditsAccountManager& manager,
                                                         DeviceTiming timing = DeviceTiming::real());
    ~ZembCreditsAccountStore();
    ZembCreditsAccountStore(const ZembCreditsAccountStore&) = delete;
    ZembCreditsAccountStore& operator=(const ZembCreditsAccountStore&) = delete;
    // Made over the shared manager on first use (on the main thread); installs the
    // manager's refresh hook. Lives for the whole process.
    static ZembCreditsAccountStore& shared();

    const ZembPublished<bool>& isSignedIn() const { return isSignedIn_; }
    const ZembPublished<std::optional<ZembCreditAccountProfile>>& profile() const { return profile_; }
    const ZembPublished<std::vector<ZembGatewayAIProvider>>& activeAIProviders() const { return activeAIProviders_; }
    const ZembPublished<bool>& isRefreshing() const { return isRefreshing_; }
    const ZembPublished<bool>& isSigningIn() const { return isSigningIn_; }
    const ZembPublished<bool>& isSavingBudget() const { return isSavingBudget_; }
    const ZembPublished<std::optional<std::string>>& pendingConnectURL() const { return pendingConnectURL_; }
    const ZembPublished<std::optional<ZembDeviceSignInStart>>& pendingDeviceSignIn() const {
        return pendingDeviceSignIn_;
    }
    const ZembPublished<std::optional<Date>>& lastSyncedAt() const { return lastSyncedAt_; }
    const ZembPublished<std::optional<std::string>>& lastError() const { return lastError_; }
    ZembCreditsAccountManager& manager() const { return manager_; }

    // The budget editor of the credits views raises and lowers it around its own saves,
    // and reports their outcome here.
    void setSavingBudget(bool saving) { isSavingBudget_.set(saving); }
    void setLastError(std::optional<std::string> error) { lastError_.set(std::move(error)); }

    // Every published change, before it is made: the field's name and the value to come.
    using ChangeObserver = std::function<void(std::string_view field, const nlohmann::json& upcoming)>;
    using ChangeObserverToken = std::uint64_t;
    ChangeObserverToken observeChanges(ChangeObserver observer);
    // A view that goes before the store ends its observation here.
    void removeChangeObserver(ChangeObserverToken token);

    std::string currentAppName() const;
    std::optional<ZembAppBudgetStatus> currentAppBudget() const;
    std::vector<ZembBudgetWarning> budgetWarnings() const;
    ZembCreditsHealthStatus healthStatus() const;
    bool hasWarningOrAlert() const;

    void refresh(std::function<void()> done = nullptr);
    void refreshIfStale(double maxAgeSeconds, std::function<void()> done = nullptr);
    void saveAppBudget(std::optional<std::string> app, std::optional<double> dailyLimitCredits,
                       std::optional<double> monthlyLimitCredits, std::optional<double> lowBalanceThresholdCredits,
                       std::function<void(bool)> done = nullptr);
    void deleteAppBudget(std::optional<std::string> app, std::function<void(bool)> done = nullptr);
    void startOneClickSignIn();
    void cancelPendingSignIn();
    void startDeviceSignIn();
    // Checks the trimmed token with the gateway first; only an accepted one is saved.
    void saveManualToken(std::string_view text, std::function<void(bool)> done = nullptr);
    void openBudgetsPage(ZembLanguage language);
    void openTopUpPage(ZembLanguage language);
    // Signed out once the token left the files; when it could not, the store stays as it
    // was and lastError says where the token still is.
    void signOut(std::function<void()> done = nullptr);
    void applyLiveBillingBalance(std::optional<double> availableUSD, std::optional<double> creditsAvailable);

private:
    ZembCreditsAccountStore(ZembCreditsAccountManager& manager, DeviceTiming timing);

    struct DeviceLoop;
    std::string portalBase() const;
    void finishBudgetWrite(const std::exception_ptr& error, std::function<void(bool)> done);
    void finishSignIn(std::uint64_t generation);
    // After a token was saved: a refresh that reads the file from now on. One already
    // running may have read it before the save, so another follows it.
    void refreshAfterTokenSaved(std::function<void()> done);
    void endRefresh(const std::function<void()>& done);
    bool isCurrentSignIn(std::uint64_t generation) const { return generation == signInGeneration_; }
    void storeFailure(const std::exception_ptr& error);
    void devicePass(std::shared_ptr<DeviceLoop> loop);
    // Runs work on a worker, then `then` on the main thread while the store still exists.
    template <class Work, class Then>
    void onWorker(Work work, Then then);

    // The workers still running: the store ends only once none is, so that no worker calls
    // a manager that has gone with it (a view's refreshIfStale is nothing the views wait for).
    struct Workers;
    std::shared_ptr<Workers> workers_;

    ZembCreditsAccountManager& manager_;
    DeviceTiming timing_;

    ZembPublished<bool> isSignedIn_{false};
    ZembPublished<std::optional<ZembCreditAccountProfile>> profile_;
    ZembPublished<std::vector<ZembGatewayAIProvider>> activeAIProviders_;
    ZembPublished<bool> isRefreshing_{false};
    ZembPublished<bool> isSigningIn_{false};
    ZembPublished<bool> isSavingBudget_{false};
    ZembPublished<std::optional<std::string>> pendingConnectURL_;
    ZembPublished<std::optional<ZembDeviceSignInStart>> pendingDeviceSignIn_;
    ZembPublished<std::optional<Date>> lastSyncedAt_;
    ZembPublished<std::optional<std::string>> lastError_;

    // The running sign-in: its number (a finished or replaced task touches nothing once a
    // newer one was started) and its cancellation.
    std::uint64_t signInGeneration_ = 0;
    std::shared_ptr<ZembCancellation> activeSignIn_;
    // Completions waiting for the refresh that follows the running one.
    std::vector<std::function<void()>> refreshesAfterSave_;
    // Moves at every sign-out: a refresh begun before one ends writes nothing.
    std::uint64_t signOutGeneration_ = 0;
    // After a sign-out, live balances wait for the next successful profile.
    bool liveBalanceBlocked_ = false;
    // Each change observer's tokens, one per published field.
    std::map<ChangeObserverToken, std::vector<std::uint64_t>> changeObservers_;
    ChangeObserverToken nextChangeObserver_ = 1;
};
