// The configuration pipeline and the commands built on it.
#include <unistd.h>

#include <QPointer>
#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "ZembDNS/ViewModel/ConfigFileReadability.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Localization/ZembTextSeparator.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "dns-core/config/DNSConfigMerge.hpp"
#include "dns-core/config/DNSConfigSetAside.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/config/NetworkProfileChange.hpp"
#include "dns-core/config/SystemDNSCacheFlush.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

namespace {

// The server queries go to, and how: the protocol and the address the resolver uses (an
// unusable custom URL is none). Equal for settings that differ only in unused fields.
std::string upstreamInUse(const DNSUpstreamConfiguration& upstream) {
    std::string address;
    if (upstream.protocolMode == DNSProtocolMode::dotTLS) {
        const DNSTransportEndpoint endpoint = upstream.resolvedDoTEndpoint();
        address = endpoint.host + ":" + std::to_string(endpoint.port);
    } else {
        address = upstream.resolvedDoHURL().value_or("");
    }
    return std::string(upstream.protocolMode.rawValue()) + " " + address;
}

// The entries of config.json left out, as one line: "remoteSubscriptions[0]: …; …".
// The named entries; an ellipsis stands for those only counted.
std::string joinedEntries(const ZembDNSConfig::SkippedEntries& entries) {
    std::string joined;
    for (const std::string& entry : entries.named)
        joined += (joined.empty() ? "" : "; ") + entry;
    if (!entries.allNamed())
        joined += "; \u2026";
    return joined;
}

// The kept changes a notice lists, one a line after its `heading`: those another program
// overtook first, so that cutting a long list never hides them, then those still to make;
// a long list ends with how many more there are.
std::string keptChangesText(const std::string& heading, std::vector<DNSConfigKeptChange> changes,
                            ZembLanguage language) {
    constexpr std::size_t shownAtMost = 5;
    std::stable_partition(changes.begin(), changes.end(), [](const DNSConfigKeptChange& change) {
        return change.outcome == DNSConfigKeptChange::Outcome::overtaken;
    });
    std::vector<std::string> lines;
    std::size_t shown = 0;
    std::size_t more = 0;
    for (const DNSConfigKeptChange& change : changes) {
        if (change.outcome == DNSConfigKeptChange::Outcome::alreadyMade)
            continue;
        if (shown++ < shownAtMost)
            lines.push_back(change.localizedText(language));
        else
            ++more;
    }
    if (more > 0)
        lines.push_back(zembPlural(static_cast<double>(more), "and {0} more change", "and {0} more changes",
                                   "ve {0} değişiklik daha", language));
    if (!heading.empty())
        lines.insert(lines.begin(), heading);
    // Each line a paragraph of the language's direction.
    return zembJoined(lines, language.isRTL() ? "\n\u200F" : "\n", language);
}

}  // namespace

void VEZIzarevViewModel::recoverUnreadableConfigAtStart() {
    const bool unreadable = configFileIsUnreadable(configStore_->configURL());
    if (!unreadable && configStore_->lastLoadSkippedEntries().empty())
        return;
    // Started on defaults, or without the entries that did not read: keep the file aside
    // now, while the user can be told, rather than on some later save.
    switch (configPersistence_->write(config_, nullptr, DNSConfigStore::LockWait::noneForAnotherProgram)) {
        case Written::yes:
            if (const auto preserved = configStore_->lastPreservedUnreadableConfig())
                reportPreservedConfig(*preserved, configStore_->lastLoadSkippedEntries(),
                                      configStore_->lastRemovedUnreadableCopies(), true);
            break;
        case Written::otherWriter:
            // The writer keeps it aside once the other program lets go, and says so then.
            configPersistence_->writeLater(config_, {});
            break;
        case Written::failed:
            reportSaveFailure();
            break;
    }
}

void VEZIzarevViewModel::reportPreservedConfig(const std::filesystem::path& copy,
                                               const ZembDNSConfig::SkippedEntries& skipped,
                                               const std::vector<std::filesystem::path>& removed, bool atStart) {
    const std::string name = copy.filename().string();
    for (const std::filesystem::path& older : removed)
        logger_->warn(older.filename().string() + ", an earlier copy of an unreadable config.json, was removed: the "
                                                  "first copy and the " +
                          std::to_string(DNSConfigStore::keptUnreadableCopies - 1) + " newest are kept",
                      "config");
    VEZIzarevNotices::Standing notice{.id = "configKeptAside", .text = {}, .closable = true};
    if (skipped.empty()) {
        const std::string defaults = atStart ? "; rules, rewrites and WireGuard profiles are back to their defaults" : "";
        logger_->warn("config.json could not be read and was kept as " + name + defaults, "config");
        notice.text = [name, atStart](ZembLanguage language) {
            if (atStart)
                return zembText(zembTemplate("config.json could not be read and was kept as {0}; rules, rewrites "
                                             "and WireGuard profiles are back to their defaults",
                                             {name}),
                                zembTemplate("config.json okunamadı ve {0} olarak saklandı; kurallar, "
                                             "yönlendirmeler ve WireGuard profilleri varsayılanlara döndü",
                                             {name}),
                                std::nullopt, language);
            return zembText(zembTemplate("config.json could not be read and was kept as {0}", {name}),
                            zembTemplate("config.json okunamadı ve {0} olarak saklandı", {name}), std::nullopt,
                            language);
        };
    } else {
        // Which entries and why was logged when they were read.
        logger_->warn("config.json was read in part and kept as " + name, "config");
        notice.text = [name, entries = joinedEntries(skipped), count = skipped.count](ZembLanguage language) {
            const std::string shown = ZembNumberText::integer(language, static_cast<long long>(count));
            return zembPlural(static_cast<double>(count),
                              "{0} entry of config.json could not be read and was left out: {1}; the original "
                              "file is kept as {2}",
                              "{0} entries of config.json could not be read and were left out: {1}; the original "
                              "file is kept as {2}",
                              "config.json dosyasının {0} girdisi okunamadı ve dışarıda bırakıldı: {1}; özgün "
                              "dosya {2} olarak saklandı",
                              {shown, entries, name}, language);
        };
    }
    notices_.showStanding(std::move(notice));
}

void VEZIzarevViewModel::loadConfigFromDisk() {
    config_ = configPersistence_->load();
    if (const ZembDNSConfig::SkippedEntries skipped = configStore_->lastLoadSkippedEntries(); !skipped.empty()) {
        logger_->warn("config.json: " + std::to_string(skipped.count) +
                          (skipped.count == 1 ? " entry could not be read and was" : " entries could not be read and were") +
                          " left out: " + joinedEntries(skipped),
                      "config");
    } else if (const std::optional<std::string> problem = configStore_->lastLoadProblem()) {
        logger_->warn(*problem + "; started on the default settings", "config");
    }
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
    bool inBackground = save == ConfigSave::later;
    if (save == ConfigSave::now) {
        // A save now must not be overtaken by an older background write; what the writer
        // still held is in config_ and goes with this save.
        configPersistence_->cancelPendingWrite();
        const Written written = saveConfigReporting(&mutation);
        saved = written != Written::failed;
        // Another program holds the lock: the writer waits for it, not the main thread.
        inBackground = written == Written::otherWriter;
    } else {
        mutation(config_);
    }
    config_.proxyPort = ZembDNSConfig::clampPort(config_.proxyPort);
    publish(&VEZIzarevViewModel::configChanged);

    if (inBackground)
        configPersistence_->writeLater(config_, mutation);
    liveTileAfterBackgroundSave_ = inBackground;
    applyConfigToEngines();
    liveTileAfterBackgroundSave_ = false;
    if (config_.proxyPort != previousPort)
        proxyServer_->start(config_.proxyPort);
    if (config_.hideDockIcon != previousHideDockIcon && onHideDockIconChanged)
        onHideDockIconChanged(config_.hideDockIcon);
    return saved;
}

VEZIzarevViewModel::Written VEZIzarevViewModel::saveConfigReporting(const ConfigMutation* newest) {
    const Written written =
        configPersistence_->write(config_, newest, DNSConfigStore::LockWait::noneForAnotherProgram);
    if (written == Written::yes) {
        configWritten();
        // The store kept an unreadable config.json aside before replacing it: say where.
        if (const auto preserved = configStore_->lastPreservedUnreadableConfig())
            reportPreservedConfig(*preserved, configStore_->lastLoadSkippedEntries(),
                                  configStore_->lastRemovedUnreadableCopies(), false);
    } else if (written == Written::failed) {
        reportSaveFailure();
    }
    return written;
}

void VEZIzarevViewModel::configLockHeld(const std::optional<DNSConfigStore::LockHolder>& holder) {
    if (!configPersistence_->isWritingInBackground())
        return;  // written meanwhile
    // Only the program's own record waits (a list's refresh): no change of the user's to save.
    if (!configPersistence_->hasUnwrittenSettings(config_))
        return;
    const auto text = [holder](ZembLanguage language) {
        if (holder && !holder->command.empty()) {
            // A process id, like a port, stays as the system writes it.
            const std::string pid = std::to_string(holder->pid);
            return zembText(zembTemplate("{0} (process {1}) holds the configuration; ZembDNS saves your changes "
                                         "as soon as it lets go.",
                                         {holder->command, pid}),
                            zembTemplate("{0} (işlem {1}) yapılandırmayı tutuyor; ZembDNS değişikliklerinizi o "
                                         "bırakır bırakmaz kaydeder.",
                                         {holder->command, pid}),
                            std::nullopt, language);
        }
        return zembText("Another program holds the configuration; ZembDNS saves your changes as soon as it lets go.",
                        "Başka bir program yapılandırmayı tutuyor; ZembDNS değişikliklerinizi o bırakır bırakmaz "
                        "kaydeder.",
                        std::nullopt, language);
    };
    const auto& shown = notices_.standing();
    // Each newer change waits anew: said once per hold, and as a toast too, which the
    // popover shows while the studio is closed.
    if (std::none_of(shown.begin(), shown.end(), [](const auto& notice) { return notice.id == "configLockHeld"; })) {
        std::string who = "another program";
        if (holder)
            who = (holder->command.empty() ? "process " : holder->command + ", process ") +
                  std::to_string(holder->pid);
        logger_->info("config.json.lock is held by " + who + "; the change is saved as soon as it is released",
                      "config");
        // A wait is no success: the warning look.
        showToast(text(language_), true);
    }
    // Tried again: an earlier failure no longer says what becomes of the change.
    notices_.clearStanding("configSaveFailed");
    notices_.showStanding({.id = "configLockHeld", .text = text, .closable = false});
}

void VEZIzarevViewModel::configWritten() {
    notices_.clearStanding("configLockHeld");
    notices_.clearStanding("configSaveFailed");
    emit configSaved();
}

void VEZIzarevViewModel::reportSaveFailure() {
    std::string reason = configStore_->lastSaveError();
    if (reason.empty())
        reason = "unknown error";
    logger_->warn("Could not save " + configStore_->configURL().string() + ": " + reason, "config");
    saveFailureReason_ = reason;
    // Said only when true: a folder that takes no file keeps no set-aside file either.
    const bool keptAside = unsavedChangesFitAside();
    saveFailureKeptAside_ = keptAside;
    if (!keptAside)
        logger_->warn("The change cannot be kept in " + configStore_->setAsideURL().filename().string() +
                          " either (" + configStore_->lastSaveError() + "): it is lost if ZembDNS ends before a save lands",
                      "config");
    // Nothing waits for the lock any more: the notice of the hold gives way to the failure,
    // which stands until a save lands.
    notices_.clearStanding("configLockHeld");
    notices_.showStanding({.id = "configSaveFailed",
                           .text = [reason, keptAside](ZembLanguage language) {
                               return saveFailureText(reason, keptAside, language);
                           },
                           .closable = false});
    showSaveFailureAfterAction(reason, keptAside);
    emit configSaveFailed();
}

VEZIzarevViewModel::QuitOutlook VEZIzarevViewModel::trySavingBeforeQuit() {
    if (configWaitsForAnotherProgram())
        return QuitOutlook::waitsForAnotherProgram;
    // The program's own record alone (a list's refresh) is no change to ask about: the end
    // tries to write it once.
    if (!configPersistence_->hasUnwrittenSettings(config_))
        return QuitOutlook::nothingLeft;
    // The save below writes the newest state: a background write would only race it.
    configPersistence_->cancelPendingWrite();
    const ChangeBatch batch(*this);
    const ZembDNSConfig before = config_;
    const Written written = saveConfigReporting(nullptr);
    if (config_ != before) {
        // Merged onto another program's version.
        publish(&VEZIzarevViewModel::configChanged);
        applyConfigToEngines();
    }
    switch (written) {
        case Written::yes:
            return QuitOutlook::nothingLeft;
        case Written::otherWriter:
            configPersistence_->writeLater(config_, {});
            return QuitOutlook::waitsForAnotherProgram;
        case Written::failed:
            break;
    }
    return saveFailureKeptAside_ ? QuitOutlook::keptAside : QuitOutlook::lost;
}

bool VEZIzarevViewModel::configWaitsForAnotherProgram() const {
    if (!configPersistence_->isWritingInBackground() || !configPersistence_->hasUnwrittenSettings(config_))
        return false;
    const auto& shown = notices_.standing();
    return configLockHolder().has_value() ||
           std::any_of(shown.begin(), shown.end(), [](const auto& notice) { return notice.id == "configLockHeld"; });
}

std::optional<DNSConfigStore::LockHolder> VEZIzarevViewModel::configLockHolder() const {
    std::optional<DNSConfigStore::LockHolder> holder = configStore_->writersLockHolder();
    if (holder && holder->pid == ::getpid())
        return std::nullopt;  // a writer of this program, for the length of one write
    return holder;
}

std::optional<DNSConfigSetAside> VEZIzarevViewModel::unsavedSetAside() const {
    const ConfigSaveWriter::Snapshot& base = configPersistence_->persisted();
    DNSConfigSetAside setAside{.base = base ? *base : ZembDNSConfig{},
                               .changed = config_,
                               .setAsideAt = std::chrono::system_clock::now()};
    if (!configStore_->hasSetAside())
        return setAside;
    // Changes an earlier end kept there and nobody applied or discarded go with these.
    const std::optional<DNSConfigSetAside> earlier = configStore_->loadSetAside();
    if (!earlier)
        return std::nullopt;
    return earlier->followedBy(setAside);
}

bool VEZIzarevViewModel::unsavedChangesFitAside() {
    const std::optional<DNSConfigSetAside> setAside = unsavedSetAside();
    return setAside && configStore_->setAsideFits(*setAside);
}

std::string VEZIzarevViewModel::unsavedChangesLogText() const {
    const ConfigSaveWriter::Snapshot& base = configPersistence_->persisted();
    const ZembDNSConfig persisted = base ? *base : ZembDNSConfig{};
    const DNSConfigSetAside unsaved{.base = persisted, .changed = config_, .setAsideAt = {}};
    std::string text;
    if (const std::optional<DNSConfigMerge> merge = unsaved.mergedInto(persisted))
        for (const DNSConfigKeptChange& change : merge->changes)
            text += (text.empty() ? "" : "; ") + change.localizedText(ZembLanguage::en);
    return text.empty() ? "no change named" : text;
}

void VEZIzarevViewModel::setAsideUnsavedChanges(const std::string& reason) {
    const std::string file = configStore_->setAsideURL().string();
    // What is lost is named, so the user can make it again.
    const std::string changes = unsavedChangesLogText();
    const std::optional<DNSConfigSetAside> setAside = unsavedSetAside();
    if (!setAside) {
        logger_->warn("The last changes were not saved at quit (" + reason + "), and " + file +
                          " is there but does not read: it is left as it is and the changes are lost: " + changes,
                      "config");
        return;
    }
    if (!configStore_->saveSetAside(*setAside)) {
        logger_->warn("The last changes were not saved at quit (" + reason + ") nor kept in " + file + " (" +
                          configStore_->lastSaveError() + "); lost: " + changes,
                      "config");
        return;
    }
    logger_->warn("The last changes were not saved at quit (" + reason + "); they are kept in " + file +
                      " and offered at the next start: " + changes,
                  "config");
}

void VEZIzarevViewModel::offerSetAsideChanges() {
    if (!configStore_->hasSetAside())
        return;
    const std::string name = configStore_->setAsideURL().filename().string();
    const std::optional<DNSConfigSetAside> setAside = configStore_->loadSetAside();
    if (!setAside) {
        logger_->warn(name + " does not read as changes set aside; it is left as it is", "config");
        return;
    }
    // What they are, against the settings as they are now.
    const std::optional<DNSConfigMerge> merge = setAside->mergedInto(config_);
    std::vector<DNSConfigKeptChange> changes = merge ? merge->changes : std::vector<DNSConfigKeptChange>{};
    // Nothing of the user's left to make (only the program's own record, as an earlier
    // release kept, or changes the settings hold already): nothing to offer.
    if (merge && std::all_of(changes.begin(), changes.end(), [](const DNSConfigKeptChange& change) {
            return change.outcome == DNSConfigKeptChange::Outcome::alreadyMade;
        })) {
        notices_.clearStanding("configSetAside");
        if (configStore_->removeSetAside())
            logger_->info(name + " holds no change the settings lack; it is removed", "config");
        else
            logger_->warn(name + " holds no change the settings lack, but it stays: " + configStore_->lastSaveError(),
                          "config");
        return;
    }
    logger_->info("Changes not saved when ZembDNS last ended are kept in " + name + "; offered to apply or discard",
                  "config");
    QPointer<VEZIzarevViewModel> self(this);
    notices_.showStanding(
        {.id = "configSetAside",
         .text =
             [name, changes = std::move(changes)](ZembLanguage language) {
                 return keptChangesText(
                     zembText(zembTemplate("Changes made before ZembDNS last ended could not be saved then and "
                                           "are kept in {0}: apply them to the current settings, or discard them.",
                                           {name}),
                              zembTemplate("ZembDNS son kapanmadan önce yapılan değişiklikler o sırada "
                                           "kaydedilemedi ve {0} dosyasında saklanıyor: geçerli ayarlara "
                                           "uygulayın ya da atın.",
                                           {name}),
                              std::nullopt, language),
                     changes, language);
             },
         .closable = false,
         .actions = {{.id = "applySetAside",
                      .title = [](ZembLanguage language) { return zembText("Apply", "Uygula", std::nullopt, language); },
                      .run =
                          [self] {
                              if (self)
                                  self->applySetAsideChanges();
                          }},
                     {.id = "discardSetAside",
                      .title = [](ZembLanguage language) { return zembText("Discard", "At", std::nullopt, language); },
                      .run =
                          [self] {
                              if (self)
                                  self->discardSetAsideChanges();
                          }}}});
}

void VEZIzarevViewModel::applySetAsideChanges() {
    const std::optional<DNSConfigSetAside> setAside = configStore_->loadSetAside();
    if (!setAside) {
        // Removed or replaced meanwhile: nothing is offered that is not there.
        notices_.clearStanding("configSetAside");
        offerSetAsideChanges();
        return;
    }
    if (!setAside->appliedTo(config_)) {
        logger_->warn("The changes kept in " + configStore_->setAsideURL().filename().string() +
                          " do not apply to the current settings; the file is left as it is",
                      "config");
        return;
    }
    // Only what changed then, onto the settings as they are now (and onto another program's
    // version, should it write first): a change another program made since stays.
    auto overtaken = std::make_shared<std::vector<DNSConfigKeptChange>>();
    const bool saved = updateConfig([setAside = *setAside, overtaken](ZembDNSConfig& config) {
        const std::optional<DNSConfigMerge> merge = setAside.mergedInto(config);
        if (!merge)
            return;
        config = merge->merged;
        overtaken->clear();
        std::copy_if(merge->changes.begin(), merge->changes.end(), std::back_inserter(*overtaken),
                     [](const DNSConfigKeptChange& change) {
                         return change.outcome == DNSConfigKeptChange::Outcome::overtaken;
                     });
    });
    if (!saved)
        return;  // kept, and offered still; the failure is shown
    notices_.clearStanding("configSetAside");
    const std::string name = configStore_->setAsideURL().filename().string();
    // What was not made stays in view until the user closes it.
    for (const DNSConfigKeptChange& change : *overtaken)
        logger_->warn("A change kept in " + name + " was not applied: " + change.localizedText(ZembLanguage::en),
                      "config");
    if (!overtaken->empty())
        notices_.showStanding({.id = "configSetAsideOvertaken",
                               .text = [changes = *overtaken](ZembLanguage language) {
                                   return keptChangesText({}, changes, language);
                               },
                               .closable = true});
    if (configStore_->removeSetAside())
        logger_->info("The changes kept in " + name + " were applied", "config");
    else
        logger_->warn("The changes kept in " + name + " were applied, but the file stays: " +
                          configStore_->lastSaveError(),
                      "config");
}

void VEZIzarevViewModel::discardSetAsideChanges() {
    const std::string name = configStore_->setAsideURL().filename().string();
    if (!configStore_->removeSetAside()) {
        logger_->warn("Could not remove " + name + ": " + configStore_->lastSaveError(), "config");
        return;
    }
    notices_.clearStanding("configSetAside");
    logger_->info("The changes kept in " + name + " were discarded", "config");
}

std::string VEZIzarevViewModel::saveFailureText(const std::string& reason, bool keptAside, ZembLanguage language) {
    // The change is in memory: the next save writes it, and so does the end, which keeps
    // it beside config.json when it can.
    if (keptAside)
        return zembText(zembTemplate("Could not save the configuration ({0}). ZembDNS tries again with your next "
                                     "change and when it quits; what it still cannot save then is kept and offered "
                                     "at the next start.",
                                     {reason}),
                        zembTemplate("Yapılandırma kaydedilemedi ({0}). ZembDNS bir sonraki değişikliğinizde ve "
                                     "kapanırken yeniden dener; o zaman da kaydedemediği saklanır ve bir sonraki "
                                     "açılışta sunulur.",
                                     {reason}),
                        std::nullopt, language);
    return zembText(zembTemplate("Could not save the configuration ({0}), nor keep your change aside. ZembDNS tries "
                                 "again with your next change and when it quits; if that fails too, the change is "
                                 "lost (Quit asks you first).",
                                 {reason}),
                    zembTemplate("Yapılandırma kaydedilemedi ({0}) ve değişikliğiniz bir kenarda da saklanamadı. "
                                 "ZembDNS bir sonraki değişikliğinizde ve kapanırken yeniden dener; o da başarısız "
                                 "olursa değişiklik kaybolur (Çık önce size sorar).",
                                 {reason}),
                    std::nullopt, language);
}

void VEZIzarevViewModel::showSaveFailureAfterAction(std::string reason, bool keptAside) {
    // The action that saved shows its own toast after this returns; queued, the warning
    // comes last and stays, once however often the action saved.
    if (saveFailureToastPending_)
        return;
    saveFailureToastPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, reason = std::move(reason), keptAside] {
            saveFailureToastPending_ = false;
            if (terminated_)
                return;
            showToast(saveFailureText(reason, keptAside, language_), true);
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
    if (outcome.result == ConfigSaveWriter::Result::saved && outcome.preservedCopy)
        reportPreservedConfig(*outcome.preservedCopy, outcome.skippedEntries, outcome.removedCopies, false);
    if (finished == VEZIzarevConfigPersistence::Outcome::superseded)
        return;
    publishLiveTile();
    if (finished == VEZIzarevConfigPersistence::Outcome::written) {
        configWritten();
        return;
    }
    // Failed, or zembdns-cli replaced the file: written again here, onto what is there now,
    // and reported exactly as every other save.
    const ChangeBatch batch(*this);
    const ZembDNSConfig before = config_;
    // Held again: back to the writer, which waits for as long as the hold lasts.
    if (saveConfigReporting(nullptr) == Written::otherWriter)
        configPersistence_->writeLater(config_, {});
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
    // Only a change of the server queries go to is one: a field the preset leaves unused
    // (a custom address kept under Quad9) changes nothing.
    if (upstreamInUse(config_.upstream) != upstreamInUse(judgedUpstream_)) {
        std::string from = judgedUpstream_.displaySummary() + " (" + judgedUpstream_.protocolLabel() + ")";
        std::string to = config_.upstream.displaySummary() + " (" + config_.upstream.protocolLabel() + ")";
        // Names that read the same (another path on one host): the addresses themselves.
        if (from == to) {
            from = judgedUpstream_.resolvedDoHURL().value_or(from);
            to = config_.upstream.resolvedDoHURL().value_or(to);
        }
        logger_->info("Upstream changed: " + from + " \u2192 " + to, "upstream");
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
    // The kept changes on offer are listed against the settings as they are now.
    const auto& shown = notices_.standing();
    if (std::any_of(shown.begin(), shown.end(), [](const auto& notice) { return notice.id == "configSetAside"; }))
        offerSetAsideChanges();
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
    // The profile replaces the upstream and the categories: the toast says how, after the
    // profile's sentence.
    const std::string sentence =
        reason ? t(zembTemplate("Auto-switched to {0} ({1})", {title, *reason}),
                   zembTemplate("Otomatik profil: {0} ({1})", {title, *reason}))
               : t(zembTemplate("Active profile: {0}", {title}), zembTemplate("Aktif profil: {0}", {title}));
    showToast(zembJoined({sentence, profileChangeText(before)}, ZembTextSeparator::parts(language_), language_), false);
}

std::string VEZIzarevViewModel::profileChangeText(const ZembDNSConfig& before) const {
    return NetworkProfileChange::between(before, config_).localizedText(language_);
}

std::string VEZIzarevViewModel::profileTooltip(NetworkProfileKind profile) const {
    return NetworkProfileChange::ofApplying(config_, profile).localizedSettings(language_);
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
