// The configuration pipeline and the commands built on it.
#include <algorithm>
#include <utility>

#include "ZembDNS/ViewModel/ConfigFileReadability.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/config/SystemDNSCacheFlush.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

void VEZIzarevViewModel::recoverUnreadableConfigAtStart() {
    if (!configFileIsUnreadable(configStore_->configURL()))
        return;
    // Started on defaults: keep the unreadable file aside now, while the user can be told,
    // rather than on some later save whose own toast would hide it.
    if (!configPersistence_->write(config_, nullptr))
        return;
    const auto preserved = configStore_->lastPreservedUnreadableConfig();
    if (!preserved)
        return;
    const std::string name = preserved->filename().string();
    logger_->warn("config.json could not be read and was kept as " + name +
                      "; rules, rewrites and WireGuard profiles are back to their defaults",
                  "config");
    showToast(t(zembTemplate("config.json could not be read and was kept as {0}; rules, rewrites and "
                             "WireGuard profiles are back to their defaults",
                             {name}),
                zembTemplate("config.json okunamadı ve {0} olarak saklandı; kurallar, yönlendirmeler ve "
                             "WireGuard profilleri varsayılanlara döndü",
                             {name})),
              true);
}

void VEZIzarevViewModel::loadConfigFromDisk() {
    config_ = configPersistence_->load();
}

bool VEZIzarevViewModel::updateConfig(const ConfigMutation& mutation) {
    return updateConfig(mutation, ConfigSave::now);
}

void VEZIzarevViewModel::updateConfigSavingLater(const ConfigMutation& mutation) {
    updateConfig(mutation, ConfigSave::later);
}

bool VEZIzarevViewModel::updateConfig(const ConfigMutation& mutation, ConfigSave save) {
    // One change publishes once: one configChanged, one changed().
    const ChangeBatch batch(*this);
    const std::uint16_t previousPort = config_.proxyPort;
    const bool previousHideDockIcon = config_.hideDockIcon;
    configPersistence_->nextGeneration();

    bool saved = true;
    if (save == ConfigSave::now) {
        // A save now must not be overtaken by an older background write; what the writer
        // still held is in config_ and goes with this save.
        configPersistence_->cancelPendingWrite();
        saved = saveConfigReporting(&mutation);
    } else {
        mutation(config_);
    }
    config_.proxyPort = ZembDNSConfig::clampPort(config_.proxyPort);
    publish(&VEZIzarevViewModel::configChanged);

    if (save == ConfigSave::later)
        configPersistence_->writeLater(config_, mutation);
    liveTileAfterBackgroundSave_ = save == ConfigSave::later;
    applyConfigToEngines();
    liveTileAfterBackgroundSave_ = false;
    if (config_.proxyPort != previousPort)
        proxyServer_->start(config_.proxyPort);
    if (config_.hideDockIcon != previousHideDockIcon && onHideDockIconChanged)
        onHideDockIconChanged(config_.hideDockIcon);
    return saved;
}

bool VEZIzarevViewModel::saveConfigReporting(const ConfigMutation* newest) {
    if (configPersistence_->write(config_, newest)) {
        // The store kept an unreadable config.json aside before replacing it: say where.
        if (const auto preserved = configStore_->lastPreservedUnreadableConfig()) {
            const std::string name = preserved->filename().string();
            logger_->warn("config.json could not be read and was kept as " + name, "config");
            showToast(t(zembTemplate("config.json could not be read and was kept as {0}", {name}),
                        zembTemplate("config.json okunamadı ve {0} olarak saklandı", {name})),
                      true);
        }
        return true;
    }
    std::string reason = configStore_->lastSaveError();
    if (reason.empty())
        reason = "unknown error";
    logger_->warn("Could not save " + configStore_->configURL().string() + ": " + reason, "config");
    showSaveFailureAfterAction();
    return false;
}

void VEZIzarevViewModel::showSaveFailureAfterAction() {
    // The action that saved shows its own toast after this returns; queued, the warning
    // comes last and stays, once however often the action saved.
    if (saveFailureToastPending_)
        return;
    saveFailureToastPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            saveFailureToastPending_ = false;
            if (terminated_)
                return;
            showToast(t("Could not save the configuration; this change will be lost when ZembDNS quits.",
                        "Yapılandırma kaydedilemedi; bu değişiklik ZembDNS kapanınca kaybolacak."),
                      true);
        },
        Qt::QueuedConnection);
}

bool VEZIzarevViewModel::isSavingConfigInBackground() const {
    return configPersistence_->isWritingInBackground();
}

bool VEZIzarevViewModel::isSavingStatsInBackground() const {
    return statsWriter_->busy();
}

void VEZIzarevViewModel::finishBackgroundSave(ConfigSaveWriter::Outcome outcome) {
    const auto finished = configPersistence_->finishBackgroundWrite(outcome);
    if (finished == VEZIzarevConfigPersistence::Outcome::superseded)
        return;
    publishLiveTile();
    if (finished == VEZIzarevConfigPersistence::Outcome::written)
        return;
    // Failed, or zembdns-cli replaced the file: written again here, onto what is there now,
    // and reported exactly as every other save.
    const ChangeBatch batch(*this);
    const ZembDNSConfig before = config_;
    saveConfigReporting(nullptr);
    if (config_ != before) {
        publish(&VEZIzarevViewModel::configChanged);
        applyConfigToEngines();
    }
}

void VEZIzarevViewModel::applyConfigToEngines() {
    dnsCache_->setMaxEntries(config_.cacheMaxEntries);
    // A cache that is off answers nothing: it keeps nothing either, and no view counts
    // entries that serve no query.
    if (!config_.cacheEnabled && dnsCache_->stats().entryCount > 0) {
        dnsCache_->flush();
        queryLog_->refreshCacheStats();
    }
    // Compiling the rules costs milliseconds with large lists: only when they changed, not
    // on every keystroke of an unrelated field.
    const bool blocklistChanged = !appliedRules_ || appliedRules_->enabledCategories != config_.enabledCategories ||
                                  appliedRules_->customBlocklist != config_.customBlocklist ||
                                  appliedRules_->customAllowlist != config_.customAllowlist;
    const bool rewritesChanged = !appliedRules_ || appliedRules_->localRewrites != config_.localRewrites;
    if (blocklistChanged)
        blocklistEngine_->updateConfiguration(config_.enabledCategories, config_.customBlocklist,
                                              config_.customAllowlist);
    if (rewritesChanged)
        rewriteEngine_->updateRules(config_.localRewrites);
    if (blocklistChanged || rewritesChanged) {
        appliedRules_ = AppliedRules{config_.enabledCategories, config_.customBlocklist, config_.customAllowlist,
                                     config_.localRewrites};
    }
    const qint64 ruleCount = blocklistEngine_->totalActiveRuleCount();
    if (std::exchange(activeBlocklistRuleCount_, ruleCount) != ruleCount)
        publish(&VEZIzarevViewModel::ruleCountChanged);
    syncProxyRuntimeConfig();
    if (config_.upstream != judgedUpstream_) {
        logger_->info("Upstream changed: " + judgedUpstream_.displaySummary() + " (" + judgedUpstream_.protocolLabel() +
                          ") \u2192 " + config_.upstream.displaySummary() + " (" + config_.upstream.protocolLabel() + ")",
                      "upstream");
        judgedUpstream_ = config_.upstream;
        // What the old one did says nothing of the new one: no "answers again" for it.
        upstreamLoggedFailing_ = false;
        queryLog_->resetUpstreamHealth();
    }
    rules_.evaluateDomainTest();
    // A background save publishes the tile when its write lands: one file write per
    // burst of keystrokes, not one per keystroke.
    if (!liveTileAfterBackgroundSave_)
        publishLiveTile();
}

void VEZIzarevViewModel::reloadFromDisk() {
    if (configFileIsUnreadable(configStore_->configURL())) {
        logger_->warn("config.json does not read; the settings in memory are kept", "config");
        return;
    }
    // Keystrokes the background writer has not written yet stay on top of the tool's version.
    ZembDNSConfig loaded = configPersistence_->reload();
    if (loaded == config_)
        return;
    // As the tool wrote it: no port rule, no save, and the forwarder stays on its port.
    const ChangeBatch batch(*this);
    config_ = std::move(loaded);
    publish(&VEZIzarevViewModel::configChanged);
    applyConfigToEngines();
}

void VEZIzarevViewModel::setShield(bool enabled) {
    const bool saved = updateConfig([enabled](ZembDNSConfig& config) { config.shieldEnabled = enabled; });
    if (enabled && !proxyStatus_.isRunning)
        startProxyIfNeeded();
    logger_->info(std::string("DNS Shield ") + (enabled ? "enabled" : "paused"), "shield");
    // A failed save shows its own error instead.
    if (!saved)
        return;
    showToast(enabled ? t("ZembDNS Shield Active", "ZembDNS Kalkanı Aktif")
                      : t("ZembDNS Shield Paused (Bypassing blocklists)",
                          "ZembDNS Kalkanı Duraklatıldı (Listeler atlanıyor)"),
              !enabled);  // a pause lowers protection: the warning look, never the success check
}

void VEZIzarevViewModel::toggleShield() {
    setShield(!config_.shieldEnabled);
}

void VEZIzarevViewModel::switchProfile(NetworkProfileKind profile, std::optional<std::string> reason) {
    const ZembDNSConfig before = config_;
    const bool saved = updateConfig([profile](ZembDNSConfig& config) { config.applyProfile(profile); });
    dnsCache_->flush();  // answers of the old upstream and categories go
    const std::string title = profile.localizedTitle(language_);
    std::string message = "Switched profile to " + std::string(profile.slug());
    if (reason)
        message += " (" + *reason + ")";
    logger_->info(message, "profile");
    if (!saved)
        return;
    // The profile replaces the upstream and the categories: the toast says how.
    const std::string change = " \u00B7 " + profileChangeText(before);
    // zemb-texts: whole texts (the profile's sentence, then what it changed)
    if (reason) {
        showToast(t(zembTemplate("Auto-switched to {0} ({1})", {title, *reason}),
                    zembTemplate("Otomatik profil: {0} ({1})", {title, *reason})) +
                      change,
                  false);
    } else {
        // zemb-texts: whole texts
        showToast(t(zembTemplate("Active profile: {0}", {title}), zembTemplate("Aktif profil: {0}", {title})) + change,
                  false);
    }
}

std::string VEZIzarevViewModel::profileChangeText(const ZembDNSConfig& before) const {
    std::string upstream;
    if (before.upstream == config_.upstream) {
        const std::string name = config_.upstream.displaySummary();
        upstream = t(zembTemplate("upstream {0} (unchanged)", {name}), zembTemplate("üst DNS {0} (değişmedi)", {name}));
    } else {
        const auto [from, to] = upstreamNames(before.upstream, config_.upstream);
        upstream = t(zembTemplate("upstream {0} \u2192 {1}", {from, to}), zembTemplate("üst DNS {0} \u2192 {1}", {from, to}));
    }
    const std::string from = std::to_string(before.enabledCategories.size());
    const std::string to = std::to_string(config_.enabledCategories.size());
    const std::string categories =
        before.enabledCategories == config_.enabledCategories
            ? zembPlural(static_cast<double>(config_.enabledCategories.size()), "{0} category (unchanged)",
                         "{0} categories (unchanged)", "{0} kategori (değişmedi)", language_)
            : t(zembTemplate("categories {0} \u2192 {1}", {from, to}), zembTemplate("kategoriler {0} \u2192 {1}", {from, to}));
    return upstream + " \u00B7 " + categories;
}

std::string VEZIzarevViewModel::profileTooltip(NetworkProfileKind profile) const {
    // As applied to these settings: a profile keeps a custom upstream's own addresses.
    ZembDNSConfig after = config_;
    after.applyProfile(profile);
    const std::string upstream = after.upstream.displaySummary();
    const std::string protocol = after.upstream.protocolLabel();
    std::string categories;
    for (BlocklistCategory category : BlocklistCategory::allCases()) {
        if (after.enabledCategories.contains(category))
            categories += (categories.empty() ? "" : ", ") + category.localizedTitle(language_);
    }
    return t(zembTemplate("Sets upstream {0} \u00B7 {1}", {upstream, protocol}),
             zembTemplate("Üst DNS'i {0} yapar \u00B7 {1}", {upstream, protocol})) +
           "\n" +
           t(zembTemplate("Blocklist categories: {0}", {categories}),
             zembTemplate("Engelleme kategorileri: {0}", {categories}));
}

void VEZIzarevViewModel::flushAllCaches() {
    if (flushingCaches_)
        return;  // the tool of the last press is still running
    flushingCaches_ = true;
    dnsCache_->flush();
    queryLog_->refreshCacheStats();
    // resolvectl talks to systemd-resolved over D-Bus: off the main thread, under a limit.
    runOnWorker([this, resolvectl = environment_.systemSources.resolvectl] {
        const SystemDNSCacheFlush::Outcome outcome = SystemDNSCacheFlush::run(resolvectl).outcome;
        return [this, outcome] {
            flushingCaches_ = false;
            queryLog_->refreshCacheStats();
            const bool flushed = outcome == SystemDNSCacheFlush::Outcome::flushed;
            logger_->info(std::string("Flushed ZembDNS TTL cache (resolvectl: ") + (flushed ? "true" : "false") + ")",
                          "cache");
            switch (outcome) {
            case SystemDNSCacheFlush::Outcome::flushed:
                showToast(t("DNS cache flushed (ZembDNS + resolvectl)",
                            "DNS önbelleği temizlendi (ZembDNS + resolvectl)"),
                          false);
                break;
            case SystemDNSCacheFlush::Outcome::noTool:
                showToast(t("DNS cache flushed (ZembDNS; no system DNS cache)",
                            "DNS önbelleği temizlendi (ZembDNS; sistem DNS önbelleği yok)"),
                          false);
                break;
            case SystemDNSCacheFlush::Outcome::failed:
                showToast(t("ZembDNS cache flushed; resolvectl flush-caches failed.",
                            "ZembDNS önbelleği temizlendi; resolvectl flush-caches başarısız oldu."),
                          true);
                break;
            }
        };
    });
}
