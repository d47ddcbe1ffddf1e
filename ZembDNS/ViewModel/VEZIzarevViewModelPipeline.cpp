// The configuration pipeline and the commands built on it.
#include <algorithm>
#include <utility>

#include "ZembDNS/ViewModel/ConfigFileReadability.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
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
    if (!writeConfig(nullptr))
        return;
    const auto preserved = configStore_->lastPreservedUnreadableConfig();
    if (!preserved)
        return;
    const std::string name = preserved->filename().string();
    logger_->warn("config.json could not be read and was kept as " + name +
                      "; rules, rewrites and WireGuard profiles are back to their defaults",
                  "config");
    showToast(t("config.json could not be read and was kept as " + name +
                    "; rules, rewrites and WireGuard profiles are back to their defaults",
                "config.json okunamadı ve " + name +
                    " olarak saklandı; kurallar, yönlendirmeler ve WireGuard profilleri varsayılanlara döndü"),
              true);
}

void VEZIzarevViewModel::loadConfigFromDisk() {
    config_ = configStore_->loadConfig();
    persistedConfig_ = std::make_shared<const ZembDNSConfig>(config_);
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
    ++saveGeneration_;

    bool saved = true;
    if (save == ConfigSave::now) {
        // A save now must not be overtaken by an older background write; what the writer
        // still held is in config_ and goes with this save.
        if (configWriter_)
            configWriter_->cancelPendingAndWait();
        saved = saveConfigReporting(&mutation);
    } else {
        // Kept until written: applied again to the file should zembdns-cli replace it first.
        unsavedChanges_.push_back({saveGeneration_, mutation});
        mutation(config_);
    }
    config_.proxyPort = ZembDNSConfig::clampPort(config_.proxyPort);
    publish(&VEZIzarevViewModel::configChanged);

    if (save == ConfigSave::later)
        saveConfigLater();
    liveTileAfterBackgroundSave_ = save == ConfigSave::later;
    applyConfigToEngines();
    liveTileAfterBackgroundSave_ = false;
    if (config_.proxyPort != previousPort)
        proxyServer_->start(config_.proxyPort);
    if (config_.hideDockIcon != previousHideDockIcon && onHideDockIconChanged)
        onHideDockIconChanged(config_.hideDockIcon);
    return saved;
}

bool VEZIzarevViewModel::isOwnVersion(const ZembDNSConfig& onDisk) const {
    if (persistedConfig_ && onDisk == *persistedConfig_)
        return true;
    const ConfigSaveWriter::Snapshot written = configWriter_ ? configWriter_->lastWritten() : nullptr;
    return written && onDisk == *written;
}

bool VEZIzarevViewModel::writeConfig(const ConfigMutation* newest) {
    // Read, change and replace in one step under the writers' lock, so a change of
    // zembdns-cli that lands between our read and our write is never overwritten.
    std::optional<ZembDNSConfig> changed;
    const std::optional<ZembDNSConfig> written = configStore_->update([&](ZembDNSConfig& onDisk, bool stored) {
        if (!stored || isOwnVersion(onDisk)) {
            // As we left it, or missing or unreadable (defaults are not the user's settings).
            onDisk = config_;
        } else {
            // Another program replaced it: our changes not yet written go onto its version.
            for (const UnsavedChange& change : unsavedChanges_)
                change.mutation(onDisk);
        }
        if (newest)
            (*newest)(onDisk);
        changed = onDisk;
    });
    if (!written) {
        // Kept in memory, so the engines and the views follow the change all the same; the
        // mutation ran once, on whichever version the store read.
        if (changed)
            config_ = std::move(*changed);
        else if (newest)
            (*newest)(config_);
        return false;
    }
    config_ = *written;
    persistedConfig_ = std::make_shared<const ZembDNSConfig>(*written);
    persistedGeneration_ = saveGeneration_;
    unsavedChanges_.clear();
    return true;
}

bool VEZIzarevViewModel::saveConfigReporting(const ConfigMutation* newest) {
    if (writeConfig(newest)) {
        // The store kept an unreadable config.json aside before replacing it: say where.
        if (const auto preserved = configStore_->lastPreservedUnreadableConfig()) {
            const std::string name = preserved->filename().string();
            logger_->warn("config.json could not be read and was kept as " + name, "config");
            showToast(t("config.json could not be read and was kept as " + name,
                        "config.json okunamadı ve " + name + " olarak saklandı"),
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
    return configWriter_ && configWriter_->busy();
}

void VEZIzarevViewModel::saveConfigLater() {
    if (!configWriter_) {
        QPointer<VEZIzarevViewModel> self(this);
        configWriter_ = std::make_unique<ConfigSaveWriter>(
            [store = configStore_.get()](const ZembDNSConfig& config,
                                         const std::function<bool(const ZembDNSConfig&)>& ours) {
                bool otherWriter = false;
                const bool saved = store
                                       ->update([&](ZembDNSConfig& onDisk, bool stored) {
                                           if (stored && !ours(onDisk))
                                               otherWriter = true;  // left as it is, for the main thread
                                           else
                                               onDisk = config;
                                       })
                                       .has_value();
                if (!saved)
                    return ConfigSaveWriter::Result::failed;
                return otherWriter ? ConfigSaveWriter::Result::otherWriter : ConfigSaveWriter::Result::saved;
            },
            [self](ConfigSaveWriter::Outcome outcome) {
                ZembMainThread::post([self, outcome = std::move(outcome)]() mutable {
                    if (self && !self->terminated_)
                        self->finishBackgroundSave(std::move(outcome));
                });
            });
    }
    configWriter_->submit(config_, saveGeneration_, persistedConfig_);
}

void VEZIzarevViewModel::finishBackgroundSave(ConfigSaveWriter::Outcome outcome) {
    if (outcome.result == ConfigSaveWriter::Result::saved && outcome.generation > persistedGeneration_) {
        persistedConfig_ = outcome.written;
        persistedGeneration_ = outcome.generation;
        std::erase_if(unsavedChanges_,
                      [&](const UnsavedChange& change) { return change.generation <= outcome.generation; });
    }
    // A later save, background or not, reports for itself.
    if (outcome.generation != saveGeneration_)
        return;
    publishLiveTile();
    if (outcome.result == ConfigSaveWriter::Result::saved)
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
    evaluateDomainTest();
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
    ZembDNSConfig loaded = configStore_->loadConfig();
    persistedConfig_ = std::make_shared<const ZembDNSConfig>(loaded);
    // Keystrokes the background writer has not written yet stay on top of the tool's version.
    for (const UnsavedChange& change : unsavedChanges_)
        change.mutation(loaded);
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
              false);
}

void VEZIzarevViewModel::toggleShield() {
    setShield(!config_.shieldEnabled);
}

void VEZIzarevViewModel::switchProfile(NetworkProfileKind profile, std::optional<std::string> reason) {
    const bool saved = updateConfig([profile](ZembDNSConfig& config) { config.applyProfile(profile); });
    dnsCache_->flush();  // answers of the old upstream and categories go
    const std::string title = profile.localizedTitle(language_);
    std::string message = "Switched profile to " + std::string(profile.slug());
    if (reason)
        message += " (" + *reason + ")";
    logger_->info(message, "profile");
    if (!saved)
        return;
    if (reason) {
        showToast(t("Auto-switched to " + title + " (" + *reason + ")",
                    "Otomatik profil: " + title + " (" + *reason + ")"),
                  false);
    } else {
        showToast(t("Active profile: " + title, "Aktif profil: " + title), false);
    }
}

void VEZIzarevViewModel::flushAllCaches() {
    if (flushingCaches_)
        return;  // the tool of the last press is still running
    flushingCaches_ = true;
    dnsCache_->flush();
    cacheStats_ = dnsCache_->stats();
    publish(&VEZIzarevViewModel::trafficStatsChanged);
    // resolvectl talks to systemd-resolved over D-Bus: off the main thread, under a limit.
    runOnWorker([this, resolvectl = environment_.systemSources.resolvectl] {
        const SystemDNSCacheFlush::Outcome outcome = SystemDNSCacheFlush::run(resolvectl);
        return [this, outcome] {
            flushingCaches_ = false;
            cacheStats_ = dnsCache_->stats();
            publish(&VEZIzarevViewModel::trafficStatsChanged);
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
