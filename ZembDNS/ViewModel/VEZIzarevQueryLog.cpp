/*
 * Brings the forwarder's entries from its threads to the main thread and turns each batch into a
 * bounded list, 24-hour statistics and upstream health. The first entry of a batch posts
 * scheduleDrain(), which drains at once or arms a timer; drain() then updates everything, decides
 * when the statistics are saved and emits the signals. The filter, the blocked-name ranking and
 * the exports read what drain() has gathered. At shutdown a last drain() must come before close(),
 * because a closed log discards what it takes.
 */
#include "ZembDNS/ViewModel/VEZIzarevQueryLog.hpp"

#include <QPointer>
#include <algorithm>
#include <iterator>

#include "ZembDNS/ViewModel/VEZIzarevQueryIntake.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

namespace {

bool filterAccepts(QueryLogFilterMode mode, DNSQueryAction action) {
    switch (mode) {
        case QueryLogFilterMode::all:
            return true;
        case QueryLogFilterMode::blocked:
            return action == DNSQueryAction::blocked;
        case QueryLogFilterMode::allowed:
            return action == DNSQueryAction::allowed;
        case QueryLogFilterMode::cached:
            return action == DNSQueryAction::cached;
        case QueryLogFilterMode::rewritten:
            return action == DNSQueryAction::rewritten;
    }
    // A mode outside the cases above accepts no entry.
    return false;
}

// Only the text is lower-cased here, so the needle must already be, as setSearchText() leaves it.
bool contains(std::string_view text, std::string_view needle) {
    return ZembUnicode::lowercased(text).find(needle) != std::string::npos;
}

}  // namespace

VEZIzarevQueryLog::VEZIzarevQueryLog(DNSStats24h stats, Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      stats24h_(std::move(stats)),
      intake_(std::make_shared<VEZIzarevQueryIntake>()) {
    // The service is called during construction, so it must be set and usable by then.
    cacheStats_ = services_.cacheStats();
    intakeTimer_.setSingleShot(true);
    connect(&intakeTimer_, &QTimer::timeout, this, &VEZIzarevQueryLog::drain);
    trailingStatsSaveTimer_.setSingleShot(true);
    trailingStatsSaveTimer_.setInterval(services_.trailingStatsSave);
    connect(&trailingStatsSaveTimer_, &QTimer::timeout, this, [this] {
        if (!closed_)
            saveStatsNow();
    });
}

VEZIzarevQueryLog::~VEZIzarevQueryLog() {
    // The intake callback holds its own share of the intake and may outlive this object; once
    // detached, the intake drops whatever that callback still adds.
    intake_->detach();
}

std::function<void(DNSQueryLogEntry&&)> VEZIzarevQueryLog::intakeCallback() {
    // Runs on the forwarder's threads: it only hands the entry over and queues one call
    // per batch, which finds this object through a guard.
    QPointer<VEZIzarevQueryLog> self(this);
    return [self, intake = intake_](DNSQueryLogEntry&& entry) {
        if (intake->add(std::move(entry))) {
            ZembMainThread::post([self] {
                if (self)
                    self->scheduleDrain();
            });
        }
    };
}

void VEZIzarevQueryLog::scheduleDrain() {
    // Each wake-up of the event loop costs more than taking in a query: while queries
    // flow, they are gathered for up to intakeInterval and taken in together.
    if (intakeTimer_.isActive())
        return;
    // A drain 3.2 ms ago leaves 6.8 ms, rounded up to a 7 ms timer; one 10 ms ago or longer drains
    // at once. Rounding down would fire before the interval is over.
    const auto sinceLast = std::chrono::steady_clock::now() - lastDrain_;
    if (sinceLast >= intakeInterval)
        drain();
    else
        intakeTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(intakeInterval - sinceLast));
}

void VEZIzarevQueryLog::drain() {
    // Matters when drain() is called directly: a timer still waiting would only find an emptied
    // intake, and the next entry schedules its own drain.
    intakeTimer_.stop();
    lastDrain_ = std::chrono::steady_clock::now();
    // Taken before the closed check, so a drain after close() still empties the intake and then
    // discards the batch.
    VEZIzarevQueryIntake::Batch batch = intake_->take();
    if (batch.empty() || closed_)
        return;
    bool healthChanged = false;
    // These are older than the whole entries, so they are recorded first to keep the order of
    // arrival. Their answers are no longer held, so upstream health gets the action without a
    // reason.
    for (const auto& counted : batch.counted) {
        stats24h_.record(counted.action, counted.domain, counted.timestamp);
        healthChanged |= upstreamHealth_.record(counted.action);
    }
    for (const auto& entry : batch.entries) {
        // Live Test's probes are listed, not counted: they are no traffic of the user's.
        if (entry.clientAddress != VEZIzarevQueryIntake::selfTestClientAddress)
            stats24h_.record(entry.action, entry.domain, entry.timestamp);
        // A failed entry's only answer is the resolver's reason.
        const bool failed = entry.action == DNSQueryAction::failed && !entry.answers.empty();
        // Self-Test probes in this list do reach upstream health, though the statistics skip them.
        // The |= runs record() for every entry; a short-circuiting || would skip it once a change
        // was found.
        healthChanged |= upstreamHealth_.record(entry.action, failed ? entry.answers.front() : std::string_view());
    }

    // Newest first; of a large batch only the newest maxRecentLogs can stay.
    auto& taken = batch.entries;
    // Of 700 taken entries the first 200 are passed over and the other 500 pushed oldest first, so
    // the newest ends at the front; trimming then removes everything listed before. This moves the
    // entries away, so it has to follow the recording above.
    const std::size_t keep = std::min<std::size_t>(taken.size(), maxRecentLogs);
    for (auto it = taken.end() - static_cast<std::ptrdiff_t>(keep); it != taken.end(); ++it)
        entries_.push_front(std::move(*it));
    while (entries_.size() > static_cast<std::size_t>(maxRecentLogs))
        entries_.pop_back();

    cacheStats_ = services_.cacheStats();
    const auto now = services_.steadyClock();
    // The first batch is saved at once, as no save time is set yet. After that, a batch 5 s after
    // the last save only restarts the trailing timer, while one 8 s or more after it saves
    // directly, so a steady flow that keeps restarting the timer still gets saved.
    if (!lastStatsSave_ || now - *lastStatsSave_ >= statsSaveInterval)
        saveStatsNow();
    else
        trailingStatsSaveTimer_.start();  // again from this change: once the burst is over
    // Views hear of the whole batch once.
    emit queryLogsChanged();
    emit trafficStatsChanged();
    if (healthChanged)
        emit upstreamHealthChanged();
    emit changed();
}

void VEZIzarevQueryLog::saveStatsNow() {
    // Both ways of saving end here, so a direct save cancels the pending trailing one and the 8 s
    // interval counts from whichever save came last.
    trailingStatsSaveTimer_.stop();
    lastStatsSave_ = services_.steadyClock();
    services_.saveStats(stats24h_);
}

// Stops both timers without a last save: figures held back by the trailing timer reach the file
// only if the owner saves them.
void VEZIzarevQueryLog::close() {
    closed_ = true;
    intakeTimer_.stop();
    trailingStatsSaveTimer_.stop();
}

void VEZIzarevQueryLog::resetUpstreamHealth() {
    if (!upstreamHealth_.reset())
        return;
    emit upstreamHealthChanged();
    emit changed();
}

void VEZIzarevQueryLog::recordUpstreamCheck(bool answered, std::string_view reason) {
    // The check is recorded as if it were a forwarded query, allowed or failed, so it shares one
    // health record with the traffic. The statistics are left alone, since this is no query of the
    // user's.
    if (!upstreamHealth_.record(answered ? DNSQueryAction::allowed : DNSQueryAction::failed, reason))
        return;
    emit upstreamHealthChanged();
    emit changed();
}

void VEZIzarevQueryLog::refreshCacheStats() {
    cacheStats_ = services_.cacheStats();
    emit trafficStatsChanged();
    emit changed();
}

// The filter.

void VEZIzarevQueryLog::setSearchText(std::string text) {
    searchText_ = std::move(text);
    // Prepared once here instead of for each entry: " Ads.Example " is searched as "ads.example",
    // while searchText() keeps what was typed. Text of whitespace alone gives an empty needle,
    // which matches every entry the mode lets through.
    searchNeedle_ = ZembUnicode::lowercased(ZembUnicode::trimmingWhitespaceAndNewlines(searchText_));
    emit queryFilterChanged();
    emit changed();
}

void VEZIzarevQueryLog::setFilterMode(QueryLogFilterMode mode) {
    filterMode_ = mode;
    emit queryFilterChanged();
    emit changed();
}

bool VEZIzarevQueryLog::accepts(const DNSQueryLogEntry& entry) const {
    if (!filterAccepts(filterMode_, entry.action))
        return false;
    // The source as the row shows it ("TTL Önbelleği"), and as the log keeps it.
    return searchNeedle_.empty() || contains(entry.domain, searchNeedle_) || contains(entry.recordType, searchNeedle_) ||
           contains(entry.upstreamName, searchNeedle_) ||
           contains(shownSource(entry.upstreamName, [this](std::string_view en, std::string_view tr) { return text(en, tr); }),
                    searchNeedle_) ||
           (entry.matchedRule && contains(*entry.matchedRule, searchNeedle_));
}

std::string VEZIzarevQueryLog::shownSource(const std::string& upstreamName, const Text& text) {
    // The log keeps these names in English (exports and the CLI read them); the stream
    // shows them in the language.
    if (upstreamName == "TTL Cache")
        return text("TTL Cache", "TTL Önbelleği");
    if (upstreamName == "Local Rewrite")
        return text("Local Rewrite", "Yerel Yönlendirme");
    if (upstreamName == "ZembDNS Shield")
        return text("ZembDNS Shield", "ZembDNS Kalkanı");
    return upstreamName;
}

std::vector<DNSQueryLogEntry> VEZIzarevQueryLog::filtered(std::size_t limit) const {
    std::vector<DNSQueryLogEntry> kept;
    for (const auto& entry : entries_) {
        // Tested before an entry is copied, so a limit of 0 gives an empty list and the scan ends
        // as soon as enough are found.
        if (kept.size() >= limit)
            break;
        if (accepts(entry))
            kept.push_back(entry);
    }
    return kept;
}

// Empties the list only. The 24-hour statistics and upstream health stay, and entries still in the
// intake appear with the next drain.
void VEZIzarevQueryLog::clear() {
    entries_.clear();
    emit queryLogsChanged();
    emit changed();
    services_.showToast(text("Live query stream cleared", "Canlı sorgu akışı temizlendi"), false);
}

std::vector<VEZIzarevQueryLog::BlockedDomainCount> VEZIzarevQueryLog::topBlockedDomains() const {
    std::vector<BlockedDomainCount> pairs;
    pairs.reserve(stats24h_.topBlockedCounts.size());
    for (const auto& [domain, count] : stats24h_.topBlockedCounts)
        pairs.push_back({domain, count});
    const std::size_t keep = std::min(pairs.size(), topBlockedLimit);
    std::partial_sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(keep), pairs.end(),
                      [](const BlockedDomainCount& lhs, const BlockedDomainCount& rhs) {
                          // Equal counts fall back to the name, so the ranking does not depend on
                          // the container's order: c with 9, b with 5 and a with 5 come out as c,
                          // a, b.
                          return lhs.count != rhs.count ? lhs.count > rhs.count : lhs.domain < rhs.domain;
                      });
    pairs.resize(keep);
    return pairs;
}

// Exports.

void VEZIzarevQueryLog::exportCSV() {
    exportLogs("zembdns-queries.csv", "CSV (*.csv)", "CSV", DNSConfigStore::exportLogsCSV);
}

void VEZIzarevQueryLog::exportJSON() {
    exportLogs("zembdns-queries.json", "JSON (*.json)", "JSON", DNSConfigStore::exportLogsJSON);
}

void VEZIzarevQueryLog::exportLogs(std::string_view suggestedName, std::string_view filter, std::string_view format,
                                   const std::function<std::string(const std::vector<DNSQueryLogEntry>&)>& encode) {
    const auto path = services_.chooseSavePath(
        {.title = {}, .suggestedName = std::string(suggestedName), .nameFilters = {std::string(filter)}});
    if (!path)
        return;
    // Copied after a path was chosen, so the export holds the log as it is then: newest first and
    // complete, whatever the filter or the search text hides.
    const std::vector<DNSQueryLogEntry> exported(entries_.begin(), entries_.end());
    std::string encoded;
    // Encoding is finished before anything is written, so a failure here leaves the chosen file
    // untouched.
    try {
        encoded = encode(exported);
    } catch (const std::exception& error) {
        services_.showToast(error.what(), true);
        return;
    }
    // The service has already shown why it failed; another toast would replace that reason.
    if (!services_.writeExport(*path, encoded))
        return;
    const ZembLanguage language = services_.language();
    // The formatted figure fills {0}, while the raw size passed below selects the plural form.
    const std::string count = ZembNumberText::integer(language, static_cast<long long>(exported.size()));
    const std::string name(format);
    services_.showToast(zembPlural(static_cast<double>(exported.size()), "Exported {0} log to {1}",
                                   "Exported {0} logs to {1}", "{0} kayıt {1} olarak dışa aktarıldı", {count, name},
                                   language),
                        false);
}
