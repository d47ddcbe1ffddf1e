#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ZembDNS/ViewModel/ConfigSaveWriter.hpp"
#include "ZembDNS/ViewModel/StatsSaveWriter.hpp"
#include "ZembDNS/ViewModel/VEZIzarevConfigPersistence.hpp"
#include "ZembDNS/ViewModel/VEZIzarevDesktop.hpp"
#include "ZembDNS/ViewModel/VEZIzarevNotices.hpp"
#include "ZembDNS/ViewModel/VEZIzarevQueryIntake.hpp"
#include "ZembDNS/ViewModel/VEZIzarevQueryLog.hpp"
#include "ZembDNS/ViewModel/VEZIzarevResolverTools.hpp"
#include "ZembDNS/ViewModel/VEZIzarevRules.hpp"
#include "ZembDNS/ViewModel/VEZIzarevSystemState.hpp"
#include "ZembDNS/ViewModel/VEZIzarevTab.hpp"
#include "ZembDNS/ViewModel/VEZIzarevWireGuardEditor.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/config/DNSConfigSetAside.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandEnvelope.hpp"
#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/config/DNSStats24h.hpp"
#include "dns-core/config/DNSURLCommand.hpp"
#include "dns-core/config/NetworkChangeWatch.hpp"
#include "dns-core/config/NetworkProfileService.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"
#include "dns-core/diagnostics/DNSBenchmarkResult.hpp"
#include "dns-core/diagnostics/DNSSecurityAuditReport.hpp"
#include "dns-core/forwarder/DNSQueryLogEntry.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"
#include "dns-core/forwarder/ProxyRuntimeSnapshot.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/upstream/DNSUpstreamPreset.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"

class BlocklistEngine;
class DNSConfigStore;
class ZembAppLogger;
class ZembSuiteTelemetryBus;
struct ParsedBlocklistRules;

// The application's state, the root of the view model: it owns the engine (cache, resolver,
// blocklist and rewrite engines, the loopback forwarder), the configuration and its store,
// and publishes them as properties on the main thread. Settings change only through
// updateConfig(), except the reload after another program (zembdns-cli) wrote the file.
//
// The rest lives in parts it owns, each a QObject with its own change signals, reached
// through an accessor: queryLog() (the live query log with its intake, filter, 24-hour
// statistics, most blocked names and exports), notices() (the toast), systemState()
// (system DNS, Wi-Fi rules, local tunnels, start at login), resolverTools() (race, lookup,
// audit), rules() (categories, rewrites, rule tester, remote lists) and wireGuard() (the
// tunnel draft and the split-tunnel calculator). Every change of the root or of a part is
// followed by one changed(); a change made of several steps (updateConfig) publishes once.
//
// Engine callbacks arrive on engine threads and reach this object through ZembMainThread
// (a queued call on the Qt event loop) guarded by a QPointer; system tools and downloads
// run on the object's own worker pool, never on the main thread.
//
// The root's files: VEZIzarevViewModel.cpp (construction, state, monitor, shutdown),
// …Pipeline.cpp (updateConfig and the commands built on it), …Commands.cpp (suite and URL
// commands), …Traffic.cpp (the forwarder's callbacks and the query log's services),
// …TrafficActions.cpp (the stream's actions), …ProfileActions.cpp (the encrypted-DNS
// profile, clipboard) and …Network.cpp (upstream connections closed when the network
// changes or the machine wakes).
class VEZIzarevViewModel final : public QObject {
    Q_OBJECT
    // The parts work on the root's engine, configuration and workers.
    friend class VEZIzarevSystemState;
    friend class VEZIzarevResolverTools;
    friend class VEZIzarevRules;
    friend class VEZIzarevWireGuardEditor;
    friend struct VEZIzarevViewModelProbe;
    Q_PROPERTY(VEZIzarevTab selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(ZembLanguage language READ language NOTIFY languageChanged)
    Q_PROPERTY(ZembDNSConfig config READ config NOTIFY configChanged)
    Q_PROPERTY(ProxyRuntimeSnapshot proxyStatus READ proxyStatus NOTIFY proxyStatusChanged)
    Q_PROPERTY(DNSStats24h stats24h READ stats24h NOTIFY trafficStatsChanged)
    Q_PROPERTY(DNSCacheStats cacheStats READ cacheStats NOTIFY trafficStatsChanged)
    Q_PROPERTY(qint64 activeBlocklistRuleCount READ activeBlocklistRuleCount NOTIFY ruleCountChanged)

public:
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    using ConfigMutation = std::function<void(ZembDNSConfig&)>;
    // Asked before a URL command that weakens what the user chose (pauses the shield,
    // turns a category off) or changes the upstream is applied; the application answers (later, on the main thread) after its dialog: true
    // applies the command. At most one question is open: a further such command while it
    // is open is declined.
    using URLCommandConfirmation = std::function<void(const DNSURLCommand&, std::function<void(bool)> answer)>;

    // What the application takes from the machine; tests and benchmarks replace parts.
    struct Environment {
        // The data folder of config.json and stats-24h.json; nothing: the default.
        std::optional<std::filesystem::path> dataDirectory;
        // The telemetry folder of the live tile; nothing: the shared bus.
        std::optional<std::filesystem::path> telemetryDirectory;
        // Null: the process-wide "ZembDNS" logger.
        std::shared_ptr<ZembAppLogger> logger;
        NetworkProfileService::SystemSources systemSources;
        // Where NetworkManager and logind are heard ("unix:path=…"); nothing: the system bus.
        std::optional<std::string> systemBusAddress;
        LocalDNSProxyServer::ThreadCounts threadCounts;
        EncryptedDNSResolver::AddressOverrides addressOverrides;
        // Reads the statistics throttle's time; null: the steady clock.
        SteadyClock steadyClock;
        std::chrono::milliseconds monitorInterval = std::chrono::seconds(30);
        // While the forwarder cannot listen, how often it looks whether the port is free again.
        std::chrono::milliseconds listenerRetryInterval = std::chrono::seconds(3);
        // While the upstream fails, how often one query checks it without waiting for traffic.
        std::chrono::milliseconds upstreamRecheckInterval = std::chrono::seconds(30);
        // How long after the last change the statistics left unsaved by the throttle are
        // written (real time).
        std::chrono::milliseconds statsTrailingSave = VEZIzarevQueryLog::defaultTrailingStatsSave;
        // How long a save waits for another program's hold on the configuration writers'
        // lock before the studio says who holds it (the save goes on waiting), and how
        // long the last save at quit waits.
        std::chrono::milliseconds configLockWait = DNSConfigStore::defaultLockWait;
        // Download the enabled remote blocklists again at start.
        bool refreshRemoteListsAtStart = true;
        // A failed download of an enabled list is tried again by itself: first after
        // remoteListRetryFirst, then each time twice as late, at most remoteListRetryLimit.
        std::chrono::milliseconds remoteListRetryFirst = std::chrono::seconds(30);
        std::chrono::milliseconds remoteListRetryLimit = std::chrono::hours(1);
        // Runs the security audit with what the view model gathered; null: the resolver's.
        std::function<void(const DNSUpstreamConfiguration&, const ProxyRuntimeSnapshot&, const SystemDNSStatus&,
                           std::function<void(DNSSecurityAuditReport)>)>
            securityAudit;
        // Races the presets (probe name, NextDNS ID, protocol) and, when one is in use, the
        // custom upstream as configured (its result under the preset custom); null: the
        // resolver's race.
        std::function<void(const std::string&, const std::string&, DNSProtocolMode,
                           const std::optional<DNSUpstreamConfiguration>&,
                           std::function<void(std::vector<DNSBenchmarkResult>)>)>
            latencyRace;
        // How long a refresh of the system network state waits for NetworkManager and
        // resolvectl before it gives up and keeps the last reading.
        std::chrono::milliseconds systemStateTimeLimit = std::chrono::seconds(5);
        // Finds the WireGuard tool once at start; null: the binary locator.
        std::function<std::optional<std::filesystem::path>()> locateWireGuardBinary;

        // --- Actions of the tabs ---
        // File panels, clipboard, opener and start at login; null: a desktop without
        // panels (every panel counts as cancelled).
        std::shared_ptr<VEZIzarevDesktop> desktop;
    };

    static constexpr int maxRecentLogs = VEZIzarevQueryLog::maxRecentLogs;
    static constexpr std::chrono::milliseconds statsSaveInterval = VEZIzarevQueryLog::statsSaveInterval;
    static constexpr std::chrono::milliseconds intakeInterval = VEZIzarevQueryLog::intakeInterval;

    // Loads the saved state, builds the engine and starts the forwarder, the live tile and
    // the monitor. Needs a QCoreApplication; installs the main-thread poster over its loop.
    explicit VEZIzarevViewModel(QObject* parent = nullptr);
    explicit VEZIzarevViewModel(Environment environment, QObject* parent = nullptr);
    // Releases what it owns and stops nothing: prepareForTermination() does that.
    ~VEZIzarevViewModel() override;

    // Published state.
    VEZIzarevTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(VEZIzarevTab tab);
    ZembLanguage language() const { return language_; }
    const ZembDNSConfig& config() const { return config_; }
    const ProxyRuntimeSnapshot& proxyStatus() const { return proxyStatus_; }
    // The live query log, its statistics and its filter; the accessors below forward to it.
    VEZIzarevQueryLog& queryLog() const { return *queryLog_; }
    // Newest first, at most maxRecentLogs.
    const std::deque<DNSQueryLogEntry>& queryLogs() const { return queryLog_->entries(); }
    const DNSStats24h& stats24h() const { return queryLog_->stats24h(); }
    const DNSCacheStats& cacheStats() const { return queryLog_->cacheStats(); }
    qint64 activeBlocklistRuleCount() const { return activeBlocklistRuleCount_; }

    const std::string& querySearchText() const { return queryLog_->searchText(); }
    void setQuerySearchText(std::string text) { queryLog_->setSearchText(std::move(text)); }
    QueryLogFilterMode queryFilterMode() const { return queryLog_->filterMode(); }
    void setQueryFilterMode(QueryLogFilterMode mode) { queryLog_->setFilterMode(mode); }

    // The parts, each with its own change signals; every change also emits changed().
    VEZIzarevNotices& notices() { return notices_; }
    const VEZIzarevNotices& notices() const { return notices_; }
    VEZIzarevSystemState& systemState() { return systemState_; }
    const VEZIzarevSystemState& systemState() const { return systemState_; }
    VEZIzarevResolverTools& resolverTools() { return resolverTools_; }
    const VEZIzarevResolverTools& resolverTools() const { return resolverTools_; }
    VEZIzarevRules& rules() { return rules_; }
    const VEZIzarevRules& rules() const { return rules_; }
    VEZIzarevWireGuardEditor& wireGuard() { return wireGuard_; }
    const VEZIzarevWireGuardEditor& wireGuard() const { return wireGuard_; }

    // Set by the application after launch.
    std::function<void(bool)> onHideDockIconChanged;
    std::function<void()> onOpenStudioRequested;
    // Without it, URL commands that lower protection are refused.
    URLCommandConfirmation onConfirmURLCommand;

    // State and lifecycle.
    std::string t(std::string_view en, std::string_view tr) const;
    void setLanguage(ZembLanguage language);
    // The toast of every part: notices().showToast.
    void showToast(std::string message, bool isError) { notices_.showToast(std::move(message), isError); }
    // Plain text onto the clipboard through the desktop (the tabs' copy buttons show their
    // own toast); `secret` (a private key) asks clipboard managers to keep it out of their
    // history.
    void copyToClipboard(const std::string& text, bool secret = false);
    void publishLiveTile();
    // Writes what is known of the upstream for zembdns-cli status, off the main thread.
    void publishUpstreamHealth();
    void restartProxy();
    void startProxyIfNeeded();
    // What becomes of changes config.json does not hold when the program ends (another
    // program's hold on the writers' lock, a save that failed): set aside in
    // "config.json.unsaved" (after waiting the store's lockWait for a hold), and offered at
    // the next start, or logged as lost when that cannot be written either; or dropped,
    // because the user chose to quit without them, and then the end waits for no hold.
    enum class UnsavedAtQuit { setAside, dropped };
    // Stops the monitor and the forwarder, saves what changed, removes the live tile.
    void prepareForTermination(UnsavedAtQuit unsaved = UnsavedAtQuit::setAside);
    // What Quit finds after trying once more, without waiting, to write the changes
    // config.json does not hold: nothing left (written, or none), a wait for another
    // program's hold, or a failed save whose change the end keeps aside, or would lose
    // because it cannot keep it aside either (the reason in configSaveFailureReason()).
    enum class QuitOutlook { nothingLeft, waitsForAnotherProgram, keptAside, lost };
    QuitOutlook trySavingBeforeQuit();
    // The system's reason of the last failed save ("No space left on device").
    const std::string& configSaveFailureReason() const { return saveFailureReason_; }
    // Changes wait for another program that holds the writers' lock: the background
    // writer waits for it, and that program is still there (or was told to hold it).
    bool configWaitsForAnotherProgram() const;
    // Who holds the writers' lock now, when it is another program and the system says.
    std::optional<DNSConfigStore::LockHolder> configLockHolder() const;
    // The user chose to quit once the waiting change is saved (true), or that wait ended
    // (false): meanwhile the windows stay, and a standing notice and a toast say why.
    void setQuitWaitsForSave(bool waits);

    // The configuration pipeline and the commands on it. updateConfig returns whether
    // config.json was written; a failure is logged and shown as an error toast. While
    // another program holds the writers' lock the main thread does not wait for it: the
    // change applies at once, goes to the background writer as updateConfigSavingLater's
    // do (a failure of that write is reported in the same way), and counts as written.
    // So the mutation must own what it captures, and give the same result when applied
    // again (set a state, add only what is missing): until written it is applied to each
    // version the file gives.
    bool updateConfig(const ConfigMutation& mutation);
    // For each keystroke of a text field bound to the configuration: applied at once like
    // updateConfig, written to config.json by the background writer (newest first); a
    // failed write is reported on the main thread as updateConfig reports it. The mutation
    // is kept until written (it is applied again should zembdns-cli replace the file
    // first), so it must own what it captures.
    void updateConfigSavingLater(const ConfigMutation& mutation);
    // A background write is queued or running: config.json may not yet hold the newest state.
    bool isSavingConfigInBackground() const;
    // A statistics save is queued or running: stats-24h.json may not yet hold the newest figures.
    bool isSavingStatsInBackground() const;
    void setShield(bool enabled);
    void toggleShield();
    void switchProfile(NetworkProfileKind profile, std::optional<std::string> reason = std::nullopt);
    // A profile button's tooltip: the upstream and protocol the profile sets, then the
    // blocklist categories it turns on, by name.
    std::string profileTooltip(NetworkProfileKind profile) const;
    // Empties the answer cache and flushes systemd-resolved's (3 s at most, off the main
    // thread); the toast says which happened. Ignored while an earlier flush runs.
    void flushAllCaches();
    void handleSuiteCommand(const ZembSuiteCommandEnvelope& envelope);
    void handleURLCommand(const DNSURLCommand& command);
    // The question of the dialog before `command` is applied, in the user's words: whether
    // it lowers protection, what it does and, for a profile, the upstream and the
    // categories it changes.
    std::string urlCommandConfirmationText(const DNSURLCommand& command) const;
    void reloadFromDisk();

    // The application's log. The engine itself is not public: tests and benchmarks reach
    // it through VEZIzarevViewModelProbe.
    ZembAppLogger& logger() const { return *logger_; }

    // --- Traffic actions (VEZIzarevViewModelTrafficActions.cpp) ---
    using BlockedDomainCount = VEZIzarevQueryLog::BlockedDomainCount;
    static constexpr std::size_t topBlockedLimit = VEZIzarevQueryLog::topBlockedLimit;
    // The self-test's three A queries: an ads host, a tracker host, an ordinary site.
    static constexpr std::array<std::string_view, 3> selfTestDomains = {"ad.doubleclick.net",
                                                                        "ssl.google-analytics.com", "wikipedia.org"};
    static constexpr std::string_view selfTestClientAddress = VEZIzarevQueryIntake::selfTestClientAddress;
    // The live log through the search text and the filter, newest first, at most `limit`.
    std::vector<DNSQueryLogEntry> filteredQueryLogs(std::size_t limit = std::numeric_limits<std::size_t>::max()) const {
        return queryLog_->filtered(limit);
    }
    void quickBlockDomain(std::string_view name);
    void quickAllowDomain(std::string_view name);
    // Whether the rules block `name` now (as the next query for it would find), whatever
    // an earlier query of it was answered: the one-click button offers what would change.
    bool blocksNow(std::string_view name) const;
    void clearQueryLogs() { queryLog_->clear(); }
    // Sends the three queries through the forwarder (not its listeners) one after another
    // and reports what they gave.
    void runLiveShieldSelfTest();
    void copyDigCommand(std::string_view domain);
    // The most blocked names of the last 24 hours: by count, then by name.
    std::vector<BlockedDomainCount> topBlockedDomains() const { return queryLog_->topBlockedDomains(); }
    void exportLogsCSV() { queryLog_->exportCSV(); }
    void exportLogsJSON() { queryLog_->exportJSON(); }

    // --- The encrypted-DNS profile (VEZIzarevViewModelProfileActions.cpp) ---
    void updateMobileConfigExcludedSSIDs(std::string_view csv);
    // Linux cannot install the profile: it is written (0600) under the data folder's
    // "Profiles" and shown in the file manager, else that folder is opened.
    void installEncryptedDNSMobileConfig();
    void exportEncryptedDNSMobileConfig();

signals:
    // Once after every group below and every change of a part.
    void changed();
    void selectedTabChanged();
    void languageChanged();
    void configChanged();
    void proxyStatusChanged();
    void queryLogsChanged();
    void trafficStatsChanged();  // stats24h, cacheStats
    void ruleCountChanged();
    void queryFilterChanged();  // querySearchText, queryFilterMode
    // A save reached config.json, or failed (and was reported).
    void configSaved();
    void configSaveFailed();

private:
    // Emits `signal`, then changed(); inside a ChangeBatch changed() waits for its end and
    // comes once.
    void publish(void (VEZIzarevViewModel::*signal)());
    // changed() after a part's own signal: at once, or at the end of the batch.
    void publishChange();
    class ChangeBatch {
    public:
        explicit ChangeBatch(VEZIzarevViewModel& model) : model_(model) { ++model_.changeBatchDepth_; }
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        VEZIzarevViewModel& model_;
    };

    // Construction steps.
    void buildEngine();
    void watchNetworkChanges();
    void installProxyCallbacks();

    // Pipeline helpers.
    LocalDNSProxyServer::RuntimeConfig runtimeConfig() const;
    void syncProxyRuntimeConfig();
    void applyConfigToEngines();
    // Writes config_ (with `newest` applied) as one read, change and replace under the
    // writers' lock, without waiting for another program's hold on it (otherWriter: the
    // change is in config_, not yet written, and not reported); logs and shows a failure.
    using Written = VEZIzarevConfigPersistence::Written;
    Written saveConfigReporting(const ConfigMutation* newest);
    void reportSaveFailure();
    // A background save has waited its time for another program's hold on the lock and
    // goes on waiting: a standing notice says so, and who holds it, until the save lands.
    void configLockHeld(const std::optional<DNSConfigStore::LockHolder>& holder);
    void configWritten();
    // At the end: keeps the changes config.json does not hold in "config.json.unsaved",
    // with those an earlier end kept there and nobody applied yet. At start: offers them.
    void setAsideUnsavedChanges(const std::string& reason);
    // The changes config.json does not hold as they would be set aside now, with those an
    // earlier end kept; nothing when an earlier file is there but does not read.
    std::optional<DNSConfigSetAside> unsavedSetAside() const;
    // Whether the end could keep them aside now (nothing is written).
    bool unsavedChangesFitAside();
    // The changes config.json does not hold, in the log's words: "Shield off; …".
    std::string unsavedChangesLogText() const;
    void offerSetAsideChanges();
    void applySetAsideChanges();
    void discardSetAsideChanges();
    // A save kept the config.json it replaced as `copy`: the whole file did not read, or
    // `skipped` entries of it did not and were left out. Logged, and a standing notice; the
    // older copies it removed (`removed`) are logged.
    void reportPreservedConfig(const std::filesystem::path& copy, const ZembDNSConfig::SkippedEntries& skipped,
                               const std::vector<std::filesystem::path>& removed, bool atStart);
    void showSaveFailureAfterAction(std::string reason, bool keptAside);
    // What a failed save means for the change, naming the system's reason: whether the
    // end can keep it aside (`keptAside`) or loses it.
    static std::string saveFailureText(const std::string& reason, bool keptAside, ZembLanguage language);
    enum class ConfigSave { now, later };
    bool updateConfig(const ConfigMutation& mutation, ConfigSave save);
    void finishBackgroundSave(ConfigSaveWriter::Outcome outcome);
    void loadConfigFromDisk();
    void recoverUnreadableConfigAtStart();
    // What a URL command would change, in the terms the confirmation names.
    struct URLCommandEffect {
        bool pausesShield = false;
        std::optional<std::pair<std::string, std::string>> upstream;  // now and after
        bool losesThreatFiltering = false;  // from a malware-filtering upstream to one without
        std::vector<BlocklistCategory> categoriesOff;
        std::vector<BlocklistCategory> categoriesOn;
        // Weaker against harm: the shield paused, threat filtering or a security category gone.
        bool lowersProtection() const;
        // Anything the user chose is weakened or replaced.
        bool needsConfirmation() const;
    };
    URLCommandEffect urlCommandEffect(const DNSURLCommand& command) const;
    // The upstream's name now and after a profile command, when they differ.
    std::optional<std::pair<std::string, std::string>> upstreamChange(const DNSURLCommand& command) const;
    // Two upstreams' names as a change names them: "Quad9 9.9.9.9" and "Cloudflare 1.1.1.1",
    // with the protocol only where the names are the same.
    static std::pair<std::string, std::string> upstreamNames(const DNSUpstreamConfiguration& before,
                                                             const DNSUpstreamConfiguration& after);
    // What a profile switch changed, for its toast: the upstream and the categories.
    std::string profileChangeText(const ZembDNSConfig& before) const;
    void applyURLCommand(const DNSURLCommand& command);

    // Traffic.
    VEZIzarevQueryLog::Services queryLogServices();
    void applyProxyStatus(const ProxyRuntimeSnapshot& snapshot);
    // While a listener is down: starts the forwarder again once its port is free.
    void retakeListenerPort();
    // The upstream's health changed: logged, and checked by itself while it fails.
    void upstreamHealthChanged();
    void checkFailingUpstream();

    // Background work.
    void runOnWorker(std::function<std::function<void()>()> job);
    void monitorPass();

    // --- Actions of the tabs ---
    VEZIzarevDesktop& desktop();
    // Main thread only: runs `done` there unless this object is gone or shut down.
    std::function<void(std::function<void()>)> mainThreadContinuation();
    bool writeExport(const std::filesystem::path& path, std::string_view text);

    Environment environment_;
    VEZIzarevNotices notices_;
    VEZIzarevSystemState systemState_;
    VEZIzarevResolverTools resolverTools_;
    VEZIzarevRules rules_;
    VEZIzarevWireGuardEditor wireGuard_;

    VEZIzarevTab selectedTab_;
    ZembLanguage language_ = ZembLanguage::current();
    ZembDNSConfig config_;
    ProxyRuntimeSnapshot proxyStatus_;
    qint64 activeBlocklistRuleCount_ = 0;
    int changeBatchDepth_ = 0;
    bool changedPending_ = false;

    // Owned engine objects.
    std::shared_ptr<ZembAppLogger> logger_;
    std::shared_ptr<BlocklistEngine> blocklistEngine_;
    std::shared_ptr<DNSRewriteEngine> rewriteEngine_;
    std::shared_ptr<DNSCache> dnsCache_;
    std::shared_ptr<EncryptedDNSResolver> resolver_;
    std::shared_ptr<LocalDNSProxyServer> proxyServer_;
    // Closes the resolver's upstream connections when the network changes or the machine
    // wakes (VEZIzarevViewModelNetwork.cpp); goes before the resolver.
    std::unique_ptr<NetworkChangeWatch> networkWatch_;
    std::shared_ptr<NetworkProfileService> profileService_;
    std::unique_ptr<DNSConfigStore> configStore_;
    // After configStore_, so its writer finishes its writes before the store goes.
    std::unique_ptr<VEZIzarevConfigPersistence> configPersistence_;
    // Writes stats-24h.json off the main thread: the writers' lock may be held by another
    // program for as long as it likes.
    std::unique_ptr<StatsSaveWriter> statsWriter_;
    // The rules last handed to the blocklist and rewrite engines.
    struct AppliedRules {
        std::set<BlocklistCategory> enabledCategories;
        std::vector<std::string> customBlocklist;
        std::vector<std::string> customAllowlist;
        std::vector<DNSRewriteRule> localRewrites;
    };
    std::optional<AppliedRules> appliedRules_;
    // The upstream the query log's health reading is about.
    DNSUpstreamConfiguration judgedUpstream_;
    bool liveTileAfterBackgroundSave_ = false;
    std::unique_ptr<ZembSuiteTelemetryBus> ownTelemetryBus_;  // only with telemetryDirectory

    QTimer monitorTimer_;
    QTimer listenerRetryTimer_;
    QTimer upstreamRecheckTimer_;
    bool upstreamCheckInFlight_ = false;
    bool upstreamLoggedFailing_ = false;
    // Reports written off the main thread land in the order they were made: a write that
    // a newer report overtook is dropped.
    struct UpstreamHealthWrites {
        std::mutex writing;
        std::atomic<std::uint64_t> latest{0};
    };
    std::shared_ptr<UpstreamHealthWrites> upstreamHealthWrites_ = std::make_shared<UpstreamHealthWrites>();
    std::optional<std::string> loggedListenerError_;  // the last listener error logged
    bool flushingCaches_ = false;  // presses while resolvectl runs are ignored
    bool terminated_ = false;
    bool saveFailureToastPending_ = false;
    std::string saveFailureReason_;     // of the last failed save
    bool saveFailureKeptAside_ = false;  // whether the end could keep its change aside then
    bool confirmationOpen_ = false;
    int declinedWhileConfirming_ = 0;

    // Goes before the engine objects its services read.
    std::unique_ptr<VEZIzarevQueryLog> queryLog_;
    // Last member: its destructor waits for the jobs still running.
    QThreadPool workers_;
};
