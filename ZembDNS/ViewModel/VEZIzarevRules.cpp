#include "ZembDNS/ViewModel/VEZIzarevRules.hpp"

#include <algorithm>
#include <unordered_set>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Localization/ZembTextSeparator.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/BlocklistRuleSyntax.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/rules/RemoteBlocklistCopyStore.hpp"
#include "dns-core/wire/DNSNameNormalization.hpp"

namespace {

// A list's rule count as the log writes it, in English: "1 rule", "2 rules".
std::string loggedRuleCount(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " rule" : " rules");
}

std::string trimmed(std::string_view text) {
    return ZembUnicode::trimmingWhitespaceAndNewlines(text);
}

// A set of what is there: a pasted hosts file of 80,000 lines searched the list once a line.
void appendMissing(std::vector<std::string>& lines, const std::vector<std::string>& additions) {
    std::unordered_set<std::string> present(lines.begin(), lines.end());
    for (const auto& line : additions) {
        if (present.insert(line).second)
            lines.push_back(line);
    }
}

// An error text of the download with the list's address in its redacted form.
std::string redactedDescription(std::string description, const std::string& url) {
    const std::string shown = VEZIzarevRules::redactedListURL(url);
    if (url.empty() || shown == url)
        return description;
    for (std::size_t at = description.find(url); at != std::string::npos;
         at = description.find(url, at + shown.size()))
        description.replace(at, url.size(), shown);
    return description;
}

// The stored subscription with `id`, or null once it was removed.
const RemoteBlocklistSubscription* findList(const std::vector<RemoteBlocklistSubscription>& lists,
                                            const std::string& id) {
    const auto found = std::find_if(lists.begin(), lists.end(),
                                    [&](const RemoteBlocklistSubscription& list) { return list.id == id; });
    return found == lists.end() ? nullptr : &*found;
}

// A copy in the previous release's form, without its closing line, is written again in
// the current form at once, so that from now on it proves itself whole. When that fails
// the old file stays, and reads as before.
void rewritePreviousForm(const RemoteBlocklistCopyStore& copies, const std::string& id, const std::string& name,
                         const RemoteBlocklistCopyStore::Copy& copy, ZembAppLogger& logger) {
    if (!copy.previousForm)
        return;
    try {
        copies.save(id, copy.rules, copy.fetchedAt);
        logger.info("Remote blocklist " + name + ": its stored copy of the previous release was written again in "
                    "the current form", "blocklist");
    } catch (const std::exception& error) {
        logger.warn("Remote blocklist " + name + ": its stored copy of the previous release could not be written "
                    "again in the current form: " + error.what(), "blocklist");
    }
}

}  // namespace

VEZIzarevRules::VEZIzarevRules(VEZIzarevViewModel& model) : model_(model) {}

void VEZIzarevRules::publish(void (VEZIzarevRules::*signal)()) {
    (this->*signal)();
    model_.publishChange();
}

// The rule tester.

void VEZIzarevRules::setDomainTestInput(std::string text) {
    domainTestInput_ = std::move(text);
    publish(&VEZIzarevRules::domainTestChanged);
}

void VEZIzarevRules::evaluateDomainTest() {
    const std::string text = trimmed(domainTestInput_);
    domainTestIsMachineOwnName_ = false;
    if (text.empty()) {
        domainTestDecision_.reset();
        domainTestRewriteMatch_.reset();
    } else {
        domainTestRewriteMatch_ = model_.rewriteEngine_->match(text);
        domainTestDecision_ = model_.blocklistEngine_->evaluate(text);
        domainTestIsMachineOwnName_ = DNSNameNormalization::isMachineOwnName(DNSNameNormalization::normalized(text));
    }
    publish(&VEZIzarevRules::domainTestChanged);
}

// Local rewrites.

void VEZIzarevRules::addLocalRewrite(std::string_view patternText, std::string_view targetText,
                                     std::string note) {
    // One normal form for both programs, so "printer.lan." replaces "printer.lan".
    const std::string pattern = DNSRewriteEngine::normalForm(patternText);
    const std::string target = trimmed(targetText);
    if (!DNSRewriteEngine::isValidPattern(pattern)) {
        model_.showToast(model_.t("Enter a valid domain or wildcard like *.dev.local",
                                  "Geçerli bir alan adı veya *.dev.local biçiminde desen girin."),
                         true);
        return;
    }
    if (!DNSRewriteEngine::addressFamily(target)) {
        model_.showToast(model_.t("Enter a valid IPv4 (e.g. 127.0.0.1) or IPv6 (e.g. ::1) address.",
                                  "Geçerli bir IPv4 (örn. 127.0.0.1) veya IPv6 (örn. ::1) adresi girin."),
                         true);
        return;
    }
    DNSRewriteRule rule = DNSRewriteRule::make(pattern, target, note, true, zembMakeUUID());
    model_.updateConfig([pattern, rule](ZembDNSConfig& config) {
        std::erase_if(config.localRewrites, [&](const DNSRewriteRule& stored) {
            return DNSRewriteEngine::normalForm(stored.domainPattern) == pattern;
        });
        config.localRewrites.insert(config.localRewrites.begin(), rule);
    });
    model_.dnsCache_->flush();  // no cached upstream answer may hide the rewrite
    model_.showToast(model_.t(zembTemplate("Rewrite added: {0} → {1}", {pattern, target}),
                              zembTemplate("Yeniden yazma eklendi: {0} → {1}", {pattern, target})),
                     false);
}

void VEZIzarevRules::toggleLocalRewrite(const DNSRewriteRule& rule) {
    const auto& rewrites = model_.config().localRewrites;
    const auto current = std::find_if(rewrites.begin(), rewrites.end(), [&](const DNSRewriteRule& candidate) {
        return candidate.id == rule.id;
    });
    // The state it goes to, not a flip: a change kept for a later merge may be applied again.
    const bool enabled = current == rewrites.end() || !current->isEnabled;
    model_.updateConfig([id = rule.id, enabled](ZembDNSConfig& config) {
        auto stored = std::find_if(config.localRewrites.begin(), config.localRewrites.end(),
                                   [&](const DNSRewriteRule& candidate) { return candidate.id == id; });
        if (stored != config.localRewrites.end())
            stored->isEnabled = enabled;
    });
    model_.dnsCache_->flush();
}

void VEZIzarevRules::removeLocalRewrite(const DNSRewriteRule& rule) {
    model_.updateConfig([id = rule.id](ZembDNSConfig& config) {
        std::erase_if(config.localRewrites, [&](const DNSRewriteRule& stored) { return stored.id == id; });
    });
    model_.dnsCache_->flush();
    model_.showToast(model_.t(zembTemplate("Removed rewrite {0}", {rule.domainPattern}),
                              zembTemplate("{0} yeniden yazma kuralı silindi", {rule.domainPattern})),
                     false);
}

// Built-in categories.

void VEZIzarevRules::toggleCategory(BlocklistCategory category) {
    // The state it goes to, not a flip: a change kept for a later merge may be applied again.
    const bool enabled = !model_.config().enabledCategories.contains(category);
    model_.updateConfig([category, enabled](ZembDNSConfig& config) {
        if (enabled)
            config.enabledCategories.insert(category);
        else
            config.enabledCategories.erase(category);
    });
}

// Custom lines and pasted rules.

namespace {

// A line as a toast quotes it: at most 40 characters, on one line.
std::string quotedLine(std::string_view line) {
    constexpr std::size_t shownCharacters = 40;
    // Graphemes of a bounded prefix, so a huge line costs no more than a short one.
    const std::vector<std::string> characters =
        ZembUnicode::graphemes(ZembUTF8::lossyDecode(line.substr(0, shownCharacters * 8)));
    std::string shown;
    for (std::size_t index = 0; index < std::min(characters.size(), shownCharacters); ++index)
        shown += characters[index];
    if (characters.size() > shownCharacters)
        shown += "\u2026";
    return "\"" + shown + "\"";
}

}  // namespace

bool VEZIzarevRules::acceptsCustomLine(std::string_view line, bool allowlist) {
    if (BlocklistRuleSyntax::isCustomListEntry(line, allowlist))
        return true;
    const std::string quoted = quotedLine(line);
    model_.showToast(model_.t(zembTemplate("Not added: {0} is not a rule this list can read.", {quoted}),
                              zembTemplate("Eklenmedi: {0} bu listenin okuyabileceği bir kural değil.", {quoted})),
                     true);
    return false;
}

void VEZIzarevRules::importRawBlocklistText(std::string_view text) {
    const ParsedBlocklistRules parsed = BlocklistEngine::parseRules(text);
    // Each rule is stored as an entry of the user's lists, and kept only when config.json's
    // reader takes that entry back (the judgement of a typed line): "||0.0.0.0^" gives a
    // name the list grammar reads only as a hosts file's own, so it is refused here rather
    // than counted now and dropped by the next read.
    std::vector<std::string> blocks;
    std::vector<std::string> allows;
    std::vector<std::string> refused;
    // A rule the lists already hold, in whatever form ("||ads.example^" holds ads.example),
    // is no import: named apart, so a paste that changes nothing never reads as one that did.
    std::string storedBlockLines;
    for (const std::string& line : model_.config().customBlocklist)
        storedBlockLines.append(line).push_back('\n');
    const ParsedBlocklistRules storedBlocks = BlocklistEngine::parseRules(storedBlockLines);
    const ParsedBlocklistRules storedAllows = BlocklistRuleSyntax::parseAllowlist(model_.config().customAllowlist);
    std::vector<std::string> present;
    // As the engine reads them: the block list's lines may allow too ("@@||ok.example^").
    const auto held = [&](std::string_view name, bool exact, bool allowlist) {
        if (!allowlist)
            return (exact ? storedBlocks.exactBlocks : storedBlocks.suffixBlocks).contains(name);
        return exact ? storedAllows.exactAllows.contains(name) || storedBlocks.exactAllows.contains(name)
                     : storedAllows.suffixAllows.contains(name) || storedBlocks.suffixAllows.contains(name);
    };
    const auto keep = [&](std::string_view name, bool exact, bool allowlist, std::vector<std::string>& into) {
        std::string entry = (exact ? "=" : "") + std::string(name);
        if (held(name, exact, allowlist))
            present.push_back(std::move(entry));
        else if (BlocklistRuleSyntax::isCustomListEntry(entry, allowlist))
            into.push_back(std::move(entry));
        else
            refused.push_back(std::move(entry));
    };
    for (std::string_view name : parsed.suffixBlocks)
        keep(name, false, false, blocks);
    for (std::string_view name : parsed.exactBlocks)
        keep(name, true, false, blocks);
    for (std::string_view name : parsed.suffixAllows)
        keep(name, false, true, allows);
    for (std::string_view name : parsed.exactAllows)
        keep(name, true, true, allows);
    // Lines that gave no rule and are no comment are named, so a typo never goes unseen;
    // so are the rules refused above.
    std::string skipped;
    BlocklistRuleSyntax::UnreadableRuleLines unreadable;
    if (parsed.ignoredLineCount > 0)
        unreadable = BlocklistRuleSyntax::unreadableLines(text, shownSkippedLines);
    const std::int64_t skippedCount = unreadable.count + static_cast<std::int64_t>(refused.size());
    if (skippedCount > 0) {
        std::vector<std::string> named = std::move(unreadable.firstLines);
        for (std::size_t at = 0; at < refused.size() && named.size() < shownSkippedLines; ++at)
            named.push_back(refused[at]);
        std::string lines;
        for (const std::string& line : named)
            lines += (lines.empty() ? "" : ", ") + quotedLine(line);
        if (skippedCount > static_cast<std::int64_t>(named.size()))
            lines += ", \u2026";
        const std::string count = ZembNumberText::integer(model_.language(), skippedCount);
        skipped = model_.t(zembTemplate("Lines skipped: {0} ({1})", {count, lines}),
                           zembTemplate("Atlanan satırlar: {0} ({1})", {count, lines}));
    }
    std::string already;
    if (!present.empty()) {
        // Named in the order of the alphabet, whichever list and kind of rule each is.
        std::sort(present.begin(), present.end());
        std::string lines;
        for (std::size_t at = 0; at < std::min(present.size(), shownSkippedLines); ++at)
            lines += (lines.empty() ? "" : ", ") + quotedLine(present[at]);
        if (present.size() > shownSkippedLines)
            lines += ", \u2026";
        const std::string count = ZembNumberText::integer(model_.language(), static_cast<long long>(present.size()));
        already = model_.t(zembTemplate("Already in your lists: {0} ({1})", {count, lines}),
                           zembTemplate("Listelerinizde zaten var: {0} ({1})", {count, lines}));
    }
    // The import's sentence, then the rules already there and the lines it skipped.
    const auto withSkipped = [this, &already, &skipped](const std::string& sentence) {
        const ZembLanguage language = model_.language();
        std::vector<std::string> parts{sentence};
        for (const std::string* part : {&already, &skipped})
            if (!part->empty())
                parts.push_back(*part);
        return parts.size() == 1 ? sentence : zembJoined(parts, ZembTextSeparator::parts(language), language);
    };
    if (blocks.empty() && allows.empty()) {
        if (!present.empty()) {
            model_.showToast(withSkipped(model_.t("No new rules to import.", "İçe aktarılacak yeni kural yok.")),
                             false);
            return;
        }
        model_.showToast(withSkipped(model_.t("No valid domains found in imported text.",
                                              "İçe aktarılan metinde geçerli alan adı bulunamadı.")),
                         true);
        return;
    }
    model_.updateConfig([blocks, allows](ZembDNSConfig& config) {
        appendMissing(config.customBlocklist, blocks);
        appendMissing(config.customAllowlist, allows);
    });
    // Each count is a text of its own, so each takes the form its own number needs.
    const std::string b = zembPlural(static_cast<double>(blocks.size()), "{0} block rule", "{0} block rules",
                                     "{0} engelleme", model_.language());
    const std::string a = zembPlural(static_cast<double>(allows.size()), "{0} allow rule", "{0} allow rules",
                                     "{0} izin kuralı", model_.language());
    model_.showToast(
        withSkipped(model_.t(zembTemplate("Imported {0} & {1}", {b, a}), zembTemplate("{0} ve {1} içe aktarıldı", {b, a}))),
        false);
}

// Remote lists.

std::string VEZIzarevRules::redactedListURL(std::string_view urlString) {
    std::string url(urlString);
    const std::size_t scheme = url.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    const std::size_t at = url.rfind('@', authorityEnd - 1);
    if (authorityEnd > hostStart && at != std::string::npos && at >= hostStart) {
        url.replace(hostStart, at - hostStart, "***");
    }
    const std::size_t query = url.find('?');
    if (query != std::string::npos) {
        const std::size_t fragment = url.find('#', query);
        url.replace(query + 1, (fragment == std::string::npos ? url.size() : fragment) - query - 1, "***");
    }
    return url;
}

void VEZIzarevRules::addRemoteSubscription(std::string_view nameText, std::string_view urlText) {
    const std::string name = trimmed(nameText);
    const std::string url = trimmed(urlText);
    if (RemoteBlocklistSubscription::entryProblem(name, url)) {
        model_.showToast(model_.t("Enter a name and valid https:// blocklist URL.",
                                  "Bir ad ve geçerli https:// liste adresi girin."),
                         true);
        return;
    }
    RemoteBlocklistSubscription subscription;
    subscription.id = zembMakeUUID();
    subscription.name = name;
    subscription.urlString = url;  // as typed; shown and logged redacted
    subscription.isEnabled = true;
    // Once, however often a change kept for a later merge is applied.
    model_.updateConfig([subscription](ZembDNSConfig& config) {
        if (!findList(config.remoteSubscriptions, subscription.id))
            config.remoteSubscriptions.push_back(subscription);
    });
    refreshRemoteSubscription(subscription);
}

void VEZIzarevRules::refreshRemoteSubscription(const RemoteBlocklistSubscription& subscription) {
    if (isImportingRemoteList_) {
        // Dropping it would leave a list just added or switched on without rules and
        // without a word; it runs when the current download ends.
        if (importingListID_ != subscription.id &&
            std::find(queuedRemoteRefreshIDs_.begin(), queuedRemoteRefreshIDs_.end(), subscription.id) ==
                queuedRemoteRefreshIDs_.end())
            queuedRemoteRefreshIDs_.push_back(subscription.id);
        return;
    }
    isImportingRemoteList_ = true;
    importingListID_ = subscription.id;
    publish(&VEZIzarevRules::remoteImportChanged);

    const std::string id = subscription.id;
    const std::string url = subscription.urlString;
    const RemoteBlocklistCopyStore copies(model_.configStore_->baseDirectory());
    // A list switched on again while offline takes its stored copy when the download fails.
    const bool wantsStoredCopy = !installedLists_.contains(id);
    model_.runOnWorker([this, id, url, copies, wantsStoredCopy, listName = subscription.name,
                        logger = model_.logger_]() -> std::function<void()> {
        try {
            ParsedBlocklistRules rules = BlocklistEngine::fetchRemoteBlocklist(url);
            // Whole seconds, as the files hold it: the version in memory and the one read
            // back compare equal.
            const auto fetchedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
            std::optional<std::string> keepError;
            try {
                copies.save(id, rules, fetchedAt);
            } catch (const std::exception& error) {
                keepError = error.what();
            }
            return [this, id, copies, fetchedAt, keepError, rules = std::move(rules)]() mutable {
                // What the user did meanwhile counts: the stored record decides.
                const RemoteBlocklistSubscription* record = findList(model_.config_.remoteSubscriptions, id);
                if (!record) {
                    copies.remove(id);  // removed while its copy was written
                    finishRemoteDownload();
                    return;
                }
                const std::string name = record->name;
                const std::int64_t count = rules.totalRuleCount();
                const bool installed = record->isEnabled;  // `record` does not outlive the save below
                if (installed) {
                    model_.blocklistEngine_->setRemoteList(id, name, std::move(rules));
                    installedLists_[id] = {
                        .ruleCount = count, .fetchedAt = fetchedAt, .copyNotKept = keepError};
                }
                if (!keepError)
                    damagedCopies_.erase(id);  // replaced by this download's copy
                dropRetry(id);
                quietRefreshIDs_.erase(id);
                model_.updateConfig([id, count, fetchedAt](ZembDNSConfig& config) {
                    for (auto& list : config.remoteSubscriptions) {
                        if (list.id != id)
                            continue;
                        list.ruleCount = count;
                        list.lastUpdated = fetchedAt;
                        list.lastError.reset();
                        break;
                    }
                });
                if (keepError)
                    model_.logger_->warn("Remote blocklist " + name +
                                             " could not be kept for the next start: " + *keepError,
                                         "blocklist");
                const std::string countText = loggedRuleCount(count);
                const std::string shownCount = ZembNumberText::integer(model_.language(), count);
                if (installed) {
                    model_.logger_->info("Loaded remote blocklist " + name + " (" + countText + ")",
                                         "blocklist");
                    model_.showToast(zembPlural(static_cast<double>(count), "{0}: loaded {1} rule",
                                                "{0}: loaded {1} rules", "{0}: {1} kural yüklendi",
                                                {name, shownCount}, model_.language()),
                                     false);
                } else {
                    // Switched off while it downloaded: counted, not installed.
                    model_.logger_->info("Downloaded remote blocklist " + name + " (" + countText +
                                             "); not in use while the list is off",
                                         "blocklist");
                    model_.showToast(
                        zembPlural(static_cast<double>(count),
                                   "{0}: downloaded {1} rule; not in use while the list is off",
                                   "{0}: downloaded {1} rules; not in use while the list is off",
                                   "{0}: {1} kural indirildi; liste kapalıyken kullanılmıyor", {name, shownCount},
                                   model_.language()),
                        false);
                }
                finishRemoteDownload();
            };
        } catch (const std::exception& error) {
            std::string description = redactedDescription(error.what(), url);
            RemoteBlocklistCopyStore::Reading stored;
            if (wantsStoredCopy) {
                stored = copies.read(id);
                if (stored.copy)  // this id's download task: no other write of it runs
                    rewritePreviousForm(copies, id, listName, *stored.copy, *logger);
            }
            return [this, id, copies, description = std::move(description), stored = std::move(stored)]() mutable {
                const RemoteBlocklistSubscription* record = findList(model_.config_.remoteSubscriptions, id);
                if (!record) {  // removed meanwhile: nothing left to report on
                    copies.remove(id);  // its copy, if written again meanwhile
                    finishRemoteDownload();
                    return;
                }
                const std::string name = record->name;
                const bool enabled = record->isEnabled;
                // The last good download goes on blocking; a damaged copy is named.
                if (stored.problem)
                    damagedCopies_[id] = *stored.problem;
                if (enabled && stored.copy && !installedLists_.contains(id)) {
                    installedLists_[id] = {.ruleCount = stored.copy->rules.totalRuleCount(),
                                           .fetchedAt = stored.copy->fetchedAt};
                    model_.blocklistEngine_->setRemoteList(id, name, std::move(stored.copy->rules));
                }
                model_.updateConfig([id, description](ZembDNSConfig& config) {
                    for (auto& list : config.remoteSubscriptions) {
                        if (list.id == id) {
                            list.lastError = description;
                            break;
                        }
                    }
                });
                std::string next;
                if (enabled) {
                    const std::chrono::milliseconds wait = scheduleRetry(id);
                    next = "; trying again in " +
                           (wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s"
                                                     : std::to_string(wait.count()) + " ms");
                }
                model_.logger_->warn("Remote blocklist " + name + " could not be downloaded: " + description + next,
                                     "blocklist");
                if (!quietRefreshIDs_.erase(id))
                    model_.showToast(description, true);
                finishRemoteDownload();
            };
        }
    });
}

std::chrono::milliseconds VEZIzarevRules::scheduleRetry(const std::string& id) {
    Retry& retry = retries_[id];
    if (!retry.timer) {
        retry.timer = std::make_unique<QTimer>();
        retry.timer->setSingleShot(true);
        connect(retry.timer.get(), &QTimer::timeout, this, [this, id] { retryDue(id); });
        retry.nextWait = model_.environment_.remoteListRetryFirst;
    }
    const std::chrono::milliseconds wait = retry.nextWait;
    retry.timer->start(wait);
    retry.nextWait = std::min(wait * 2, model_.environment_.remoteListRetryLimit);
    return wait;
}

void VEZIzarevRules::retryDue(const std::string& id) {
    if (model_.terminated_)
        return;
    const RemoteBlocklistSubscription* record = findList(model_.config_.remoteSubscriptions, id);
    if (!record || !record->isEnabled) {
        dropRetry(id);
        return;
    }
    quietRefreshIDs_.insert(id);
    refreshRemoteSubscription(*record);
}

void VEZIzarevRules::dropRetry(const std::string& id) {
    const auto found = retries_.find(id);
    if (found == retries_.end())
        return;
    // Later: this may run inside the timer's own timeout.
    if (QTimer* timer = found->second.timer.release()) {
        timer->stop();
        timer->deleteLater();
    }
    retries_.erase(found);
}

bool VEZIzarevRules::retryPending(const std::string& id) const {
    const auto found = retries_.find(id);
    return found != retries_.end() && found->second.timer && found->second.timer->isActive();
}

const VEZIzarevRules::InstalledList* VEZIzarevRules::installedList(const std::string& id) const {
    const auto found = installedLists_.find(id);
    return found == installedLists_.end() ? nullptr : &found->second;
}

const std::string* VEZIzarevRules::damagedCopy(const std::string& id) const {
    const auto found = damagedCopies_.find(id);
    return found == damagedCopies_.end() ? nullptr : &found->second;
}

void VEZIzarevRules::forgetList(const std::string& id) {
    model_.blocklistEngine_->removeRemoteList(id);
    installedLists_.erase(id);
    dropRetry(id);
    quietRefreshIDs_.erase(id);
}

void VEZIzarevRules::finishRemoteDownload() {
    isImportingRemoteList_ = false;
    importingListID_.reset();
    publish(&VEZIzarevRules::remoteImportChanged);
    while (!queuedRemoteRefreshIDs_.empty()) {
        const std::string next = queuedRemoteRefreshIDs_.front();
        queuedRemoteRefreshIDs_.pop_front();
        const RemoteBlocklistSubscription* record = findList(model_.config_.remoteSubscriptions, next);
        if (record) {
            refreshRemoteSubscription(*record);
            return;
        }
    }
}

void VEZIzarevRules::toggleRemoteSubscription(const RemoteBlocklistSubscription& subscription) {
    const bool wasEnabled = subscription.isEnabled;
    model_.updateConfig([id = subscription.id, wasEnabled](ZembDNSConfig& config) {
        auto stored = std::find_if(config.remoteSubscriptions.begin(), config.remoteSubscriptions.end(),
                                   [&](const RemoteBlocklistSubscription& s) { return s.id == id; });
        if (stored != config.remoteSubscriptions.end())
            stored->isEnabled = !wasEnabled;
    });
    if (wasEnabled) {
        forgetList(subscription.id);  // its stored copy stays for when it is switched on again
        model_.activeBlocklistRuleCount_ = model_.blocklistEngine_->totalActiveRuleCount();
        model_.publish(&VEZIzarevViewModel::ruleCountChanged);
        evaluateDomainTest();
        return;
    }
    const RemoteBlocklistSubscription* record = findList(model_.config_.remoteSubscriptions, subscription.id);
    if (record)
        refreshRemoteSubscription(*record);
}

void VEZIzarevRules::removeRemoteSubscription(const RemoteBlocklistSubscription& subscription) {
    forgetList(subscription.id);
    damagedCopies_.erase(subscription.id);
    RemoteBlocklistCopyStore(model_.configStore_->baseDirectory()).remove(subscription.id);
    std::erase(queuedRemoteRefreshIDs_, subscription.id);
    model_.updateConfig([id = subscription.id](ZembDNSConfig& config) {
        std::erase_if(config.remoteSubscriptions,
                      [&](const RemoteBlocklistSubscription& s) { return s.id == id; });
    });
}

void VEZIzarevRules::installStoredCopiesAtStart() {
    const RemoteBlocklistCopyStore copies(model_.configStore_->baseDirectory());
    copies.sweepAbandonedTemporaryFiles();  // no download has started yet
    for (const auto& subscription : model_.config_.remoteSubscriptions) {
        if (!subscription.isEnabled)
            continue;
        RemoteBlocklistCopyStore::Reading stored = copies.read(subscription.id);
        if (stored.problem) {
            damagedCopies_[subscription.id] = *stored.problem;
            model_.logger_->warn("Remote blocklist " + subscription.name +
                                     ": the stored copy could not be read: " + *stored.problem +
                                     "; it blocks nothing until a download succeeds",
                                 "blocklist");
            continue;
        }
        auto& copy = stored.copy;
        if (!copy) {
            model_.logger_->warn("Remote blocklist " + subscription.name +
                                     " has no stored copy: it blocks nothing until a download succeeds",
                                 "blocklist");
            continue;
        }
        rewritePreviousForm(copies, subscription.id, subscription.name, *copy, *model_.logger_);
        const std::int64_t count = copy->rules.totalRuleCount();
        installedLists_[subscription.id] = {.ruleCount = count, .fetchedAt = copy->fetchedAt};
        model_.blocklistEngine_->setRemoteList(subscription.id, subscription.name, std::move(copy->rules));
        model_.logger_->info("Installed remote blocklist " + subscription.name + " from its copy of " +
                                 ZembISO8601::format(copy->fetchedAt) + " (" + loggedRuleCount(count) + ")",
                             "blocklist");
    }
}

void VEZIzarevRules::refreshRemoteListsAtStart() {
    // Through the one download queue, so the row shows its download and the count and
    // error are stored as after any refresh; the stored copies block meanwhile.
    const std::vector<RemoteBlocklistSubscription> lists = model_.config_.remoteSubscriptions;
    for (const auto& subscription : lists) {
        if (!subscription.isEnabled)
            continue;
        quietRefreshIDs_.insert(subscription.id);  // the row tells a failure; no toast at start
        refreshRemoteSubscription(subscription);
    }
}
