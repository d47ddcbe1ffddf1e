// State and lifecycle: construction, the published inputs, language, toast, live tile,
// domain tester, forwarder start, monitor and shutdown.
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"

#include <algorithm>
#include <utility>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "ZembKit/core/Telemetry/ZembSuiteTelemetryBus.hpp"
#include "ZembKit/ui/ZembQtMainThreadPoster.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"
#include "dns-core/config/WireGuardLocalTunnels.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

VEZIzarevViewModel::VEZIzarevViewModel(QObject* parent) : VEZIzarevViewModel(Environment{}, parent) {}

VEZIzarevViewModel::VEZIzarevViewModel(Environment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      notices_([this] { publishChange(); }),
      systemState_(*this),
      resolverTools_(*this),
      rules_(*this),
      wireGuard_(*this) {
    installQtMainThreadPoster();
    if (!environment_.steadyClock)
        environment_.steadyClock = [] { return std::chrono::steady_clock::now(); };

    proxyStatus_.listeningPort = LocalDNSProxyServer::defaultPort;

    logger_ = environment_.logger ? environment_.logger : ZembAppLogger::shared("ZembDNS");
    profileService_ = std::make_shared<NetworkProfileService>(environment_.systemSources);
    configStore_ = std::make_unique<DNSConfigStore>(environment_.dataDirectory, environment_.configLockWait);
    // A store of its own: a write waiting for the lock holds that store's mutex, which the
    // main thread's store must not share.
    statsWriter_ = std::make_unique<StatsSaveWriter>(
        [store = std::make_shared<DNSConfigStore>(environment_.dataDirectory)](
            const DNSStats24h& stats, std::optional<StatsSaveWriter::Deadline> until) {
            return store->saveStats24h(stats, until);
        });
    QPointer<VEZIzarevViewModel> self(this);
    configPersistence_ = std::make_unique<VEZIzarevConfigPersistence>(
        *configStore_,
        [self](ConfigSaveWriter::Outcome outcome) {
            ZembMainThread::post([self, outcome = std::move(outcome)]() mutable {
                if (self && !self->terminated_)
                    self->finishBackgroundSave(std::move(outcome));
            });
        },
        [self](std::optional<DNSConfigStore::LockHolder> holder) {
            ZembMainThread::post([self, holder = std::move(holder)] {
                if (self && !self->terminated_)
                    self->configLockHeld(holder);
            });
        });
    if (environment_.telemetryDirectory)
        ownTelemetryBus_ = std::make_unique<ZembSuiteTelemetryBus>(environment_.telemetryDirectory);

    loadConfigFromDisk();
    const DNSStats24h savedStats = configStore_->loadStats24h(std::chrono::system_clock::now());
    buildEngine();
    watchNetworkChanges();
    // Before the forwarder starts: a list keeps blocking from its last good download.
    rules_.installStoredCopiesAtStart();
    queryLog_ = std::make_unique<VEZIzarevQueryLog>(savedStats, queryLogServices());
    connect(queryLog_.get(), &VEZIzarevQueryLog::queryLogsChanged, this, &VEZIzarevViewModel::queryLogsChanged);
    connect(queryLog_.get(), &VEZIzarevQueryLog::trafficStatsChanged, this, &VEZIzarevViewModel::trafficStatsChanged);
    connect(queryLog_.get(), &VEZIzarevQueryLog::queryFilterChanged, this, &VEZIzarevViewModel::queryFilterChanged);
    connect(queryLog_.get(), &VEZIzarevQueryLog::changed, this, &VEZIzarevViewModel::publishChange);
    connect(queryLog_.get(), &VEZIzarevQueryLog::upstreamHealthChanged, this, &VEZIzarevViewModel::upstreamHealthChanged);
    listenerRetryTimer_.setInterval(environment_.listenerRetryInterval);
    connect(&listenerRetryTimer_, &QTimer::timeout, this, &VEZIzarevViewModel::retakeListenerPort);
    upstreamRecheckTimer_.setInterval(environment_.upstreamRecheckInterval);
    connect(&upstreamRecheckTimer_, &QTimer::timeout, this, &VEZIzarevViewModel::checkFailingUpstream);
    wireGuard_.chooseDraft();
    activeBlocklistRuleCount_ = blocklistEngine_->totalActiveRuleCount();
    installProxyCallbacks();
    rules_.evaluateDomainTest();
    systemState_.refreshSystemNetworkState();
    startProxyIfNeeded();
    publishLiveTile();
    publishUpstreamHealth();

    monitorTimer_.setInterval(environment_.monitorInterval);
    connect(&monitorTimer_, &QTimer::timeout, this, &VEZIzarevViewModel::monitorPass);
    monitorTimer_.start();

    recoverUnreadableConfigAtStart();
    offerSetAsideChanges();
    if (environment_.refreshRemoteListsAtStart)
        rules_.refreshRemoteListsAtStart();
}

VEZIzarevViewModel::~VEZIzarevViewModel() {
    // Jobs still running finish first; what they post back finds this object gone.
    workers_.clear();
    workers_.waitForDone();
    // Entries already on their way are dropped with the query log, not ingested.
}

void VEZIzarevViewModel::buildEngine() {
    dnsCache_ = std::make_shared<DNSCache>(config_.cacheMaxEntries);
    resolver_ = std::make_shared<EncryptedDNSResolver>(dnsCache_, environment_.addressOverrides);
    blocklistEngine_ =
        std::make_shared<BlocklistEngine>(config_.enabledCategories, config_.customBlocklist, config_.customAllowlist);
    rewriteEngine_ = std::make_shared<DNSRewriteEngine>(config_.localRewrites);
    // Compiled from these: the first change of another field must not compile them again.
    appliedRules_ =
        AppliedRules{config_.enabledCategories, config_.customBlocklist, config_.customAllowlist, config_.localRewrites};
    judgedUpstream_ = config_.upstream;
    proxyServer_ = LocalDNSProxyServer::create(blocklistEngine_, resolver_, rewriteEngine_, runtimeConfig(),
                                               environment_.threadCounts);
}

void VEZIzarevViewModel::publish(void (VEZIzarevViewModel::*signal)()) {
    (this->*signal)();
    publishChange();
}

void VEZIzarevViewModel::publishChange() {
    if (changeBatchDepth_ > 0) {
        changedPending_ = true;
        return;
    }
    emit changed();
}

VEZIzarevViewModel::ChangeBatch::~ChangeBatch() {
    if (--model_.changeBatchDepth_ == 0 && std::exchange(model_.changedPending_, false))
        emit model_.changed();
}

// Inputs the views bind.

void VEZIzarevViewModel::setSelectedTab(VEZIzarevTab tab) {
    selectedTab_ = tab;
    publish(&VEZIzarevViewModel::selectedTabChanged);
}

// Language and live tile.

std::string VEZIzarevViewModel::t(std::string_view en, std::string_view tr) const {
    return zembText(en, tr, std::nullopt, language_);
}

void VEZIzarevViewModel::setLanguage(ZembLanguage language) {
    language_ = language;
    ZembLanguage::setCurrent(language);
    publishLiveTile();
    emit languageChanged();
    // Every observer redraws, also those that never read the language themselves.
    emit changed();
}

void VEZIzarevViewModel::publishLiveTile() {
    const ZembSuiteTelemetryBus& bus = ownTelemetryBus_ ? *ownTelemetryBus_ : ZembSuiteTelemetryBus::shared();
    const DNSStats24h& stats = queryLog_->stats24h();
    DNSConfigStore::publishLiveActivityTile(config_.shieldEnabled, proxyStatus_.isRunning, stats.blockedQueries(),
                                            config_.upstream.displaySummary(), config_.activeProfileKind,
                                            stats.blockRatioPercent(), bus);
}

// The forwarder.

LocalDNSProxyServer::RuntimeConfig VEZIzarevViewModel::runtimeConfig() const {
    return {.shieldEnabled = config_.shieldEnabled,
            .upstream = config_.upstream,
            .sinkholeMode = config_.sinkholeMode,
            .cacheEnabled = config_.cacheEnabled};
}

void VEZIzarevViewModel::syncProxyRuntimeConfig() {
    proxyServer_->updateRuntimeConfig(runtimeConfig());
}

void VEZIzarevViewModel::startProxyIfNeeded() {
    syncProxyRuntimeConfig();
    proxyServer_->start(config_.proxyPort);
    logger_->info("Local DNS proxy starting on 127.0.0.1:" + std::to_string(config_.proxyPort), "proxy");
}

void VEZIzarevViewModel::restartProxy() {
    syncProxyRuntimeConfig();
    proxyServer_->start(config_.proxyPort);
    const std::string address = "127.0.0.1:" + std::to_string(config_.proxyPort);
    showToast(t(zembTemplate("Local DNS proxy listening on {0}", {address}),
                zembTemplate("Yerel DNS vekili {0} üzerinde başlatıldı", {address})),
              false);
}

// Monitor and shutdown.

void VEZIzarevViewModel::monitorPass() {
    if (dnsCache_->pruneExpired(std::chrono::system_clock::now()) > 0)
        queryLog_->refreshCacheStats();
    systemState_.readWiFiForMonitor();
}

void VEZIzarevViewModel::prepareForTermination(UnsavedAtQuit unsaved) {
    // One wait for another program's hold, whichever file meets it: the end takes the
    // store's lockWait at most, not once for the configuration and again for the statistics.
    // The user who chose to quit without the change waits for nobody: nor do the statistics.
    const auto now = std::chrono::steady_clock::now();
    const DNSConfigStore::Deadline until =
        unsaved == UnsavedAtQuit::dropped ? now : now + configStore_->lockWait();
    configPersistence_->cancelPendingWrite();  // the save below writes the newest state
    monitorTimer_.stop();
    listenerRetryTimer_.stop();
    upstreamRecheckTimer_.stop();
    notices_.stop();
    proxyServer_->stop();
    queryLog_->drain();
    // The tool may have written the file meanwhile; only changes of our own go back, onto
    // its version. What cannot be written now is kept beside the file, not lost.
    if (!configPersistence_->hasUnwrittenSettings(config_)) {
        // Only the program's own record (a list's last download): written within the same
        // wait as the statistics, else left to the next refresh; nothing to keep aside.
        if (configPersistence_->hasUnwrittenChanges(config_) && configPersistence_->write(config_, until) != Written::yes)
            logger_->info("The remote lists' last download record was not saved at quit (" +
                              configStore_->lastSaveError() + "); the next refresh records it again",
                          "config");
    } else if (unsaved == UnsavedAtQuit::dropped) {
        logger_->warn("The last changes were not saved at quit, as the user chose: " + unsavedChangesLogText(),
                      "config");
    } else if (configPersistence_->write(config_, until) != Written::yes) {
        setAsideUnsavedChanges(configStore_->lastSaveError());
    }
    // The last statistics are written before the program goes, unless the hold outlasts it.
    statsWriter_->submit(queryLog_->stats24h());
    statsWriter_->flush(until);
    if (unsaved == UnsavedAtQuit::dropped && statsWriter_->lastWriteFailed())
        logger_->info("The last statistics were not saved at quit: ZembDNS did not wait, as the user chose", "stats");
    queryLog_->close();
    const ZembSuiteTelemetryBus& bus = ownTelemetryBus_ ? *ownTelemetryBus_ : ZembSuiteTelemetryBus::shared();
    bus.clearLiveTile(ZembSuiteApp::zembDNS);
    terminated_ = true;
    logger_->info("ZembDNS terminated cleanly", "lifecycle");
}

void VEZIzarevViewModel::setQuitWaitsForSave(bool waits) {
    if (!waits) {
        notices_.clearStanding("quitWhenSaved");
        return;
    }
    const auto text = [](ZembLanguage language) {
        return zembText("ZembDNS quits once your change is saved.", "ZembDNS, değişikliğiniz kaydedilince kapanacak.",
                        std::nullopt, language);
    };
    notices_.showStanding({.id = "quitWhenSaved", .text = text, .closable = false});
    // The popover shows the toast while the studio is closed.
    showToast(text(language_), false);
}

void VEZIzarevViewModel::runOnWorker(std::function<std::function<void()>()> job) {
    QPointer<VEZIzarevViewModel> self(this);
    workers_.start([self, job = std::move(job)] {
        std::function<void()> done = job();
        ZembMainThread::post([self, done = std::move(done)] {
            if (self && !self->terminated_)
                done();
        });
    });
}
