#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembDNS/ViewModel/VEZIzarevDesktop.hpp"
#include "ZembDNS/ViewModel/VEZIzarevTab.hpp"
#include "ZembDNS/ViewModel/VEZIzarevUpstreamHealth.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/config/DNSStats24h.hpp"
#include "dns-core/forwarder/DNSQueryLogEntry.hpp"

class VEZIzarevQueryIntake;

// The live query log: the forwarder's entries taken in on the main thread (newest first,
// at most maxRecentLogs), the 24-hour statistics and the cache's counters that change with
// them, the stream's search text and filter, the most blocked names and the exports.
// Owned by the view model, which hands in what lives elsewhere (the statistics file, the
// cache, toasts, the desktop's save panel).
//
// Each change emits its own signal, then changed() once.
class VEZIzarevQueryLog final : public QObject {
    Q_OBJECT
    Q_PROPERTY(DNSStats24h stats24h READ stats24h NOTIFY trafficStatsChanged)
    Q_PROPERTY(DNSCacheStats cacheStats READ cacheStats NOTIFY trafficStatsChanged)

public:
    struct BlockedDomainCount {
        std::string domain;
        std::int64_t count = 0;
        bool operator==(const BlockedDomainCount&) const = default;
    };

    struct Services {
        std::function<std::chrono::steady_clock::time_point()> steadyClock;
        std::function<DNSCacheStats()> cacheStats;
        // Hands the statistics to be written (off the main thread): at the first intake, then
        // at most every statsSaveInterval, and once more when no change came for
        // trailingStatsSave after one left unsaved.
        std::function<void(const DNSStats24h&)> saveStats;
        // Real time, whatever steadyClock reads.
        std::chrono::milliseconds trailingStatsSave = defaultTrailingStatsSave;
        std::function<void(std::string message, bool isError)> showToast;
        // The text in the current language.
        std::function<std::string(std::string_view en, std::string_view tr)> text;
        // The current language, for texts about a count (their plural form and figures).
        std::function<ZembLanguage()> language;
        // The save panel; nothing when cancelled.
        std::function<std::optional<std::filesystem::path>(const VEZIzarevDesktop::FilePanel&)> chooseSavePath;
        // Writes an export for the user's eyes only; false after showing why it failed.
        std::function<bool(const std::filesystem::path&, std::string_view)> writeExport;
    };

    static constexpr int maxRecentLogs = 500;
    static constexpr std::size_t topBlockedLimit = 12;
    static constexpr std::chrono::milliseconds statsSaveInterval{8000};
    // A change the interval kept from the file is written this long after the last change:
    // zembdns-cli status reads figures seconds old, never a burst's worth behind.
    static constexpr std::chrono::milliseconds defaultTrailingStatsSave{2000};
    // Under load the intake wakes the main thread at most once per interval.
    static constexpr std::chrono::milliseconds intakeInterval{10};

    VEZIzarevQueryLog(DNSStats24h stats, Services services, QObject* parent = nullptr);

    using Text = std::function<std::string(std::string_view en, std::string_view tr)>;
    // Where an answer came from, as the stream shows it: the forwarder's own sources ("TTL
    // Cache", "Local Rewrite", "ZembDNS Shield") in the language, an upstream by its name.
    // The search matches it.
    static std::string shownSource(const std::string& upstreamName, const Text& text);
    // Entries still on their way are dropped.
    ~VEZIzarevQueryLog() override;

    // For the forwarder: runs on its threads, takes only the intake's lock and wakes the
    // main thread once per batch.
    std::function<void(DNSQueryLogEntry&&)> intakeCallback();
    // Takes in everything the forwarder has handed over so far.
    void drain();
    // At shutdown, after the last drain: later entries are dropped.
    void close();

    // Newest first, at most maxRecentLogs.
    const std::deque<DNSQueryLogEntry>& entries() const { return entries_; }
    const DNSStats24h& stats24h() const { return stats24h_; }
    const DNSCacheStats& cacheStats() const { return cacheStats_; }
    // Reads the cache's counters again (after a flush, a prune or a lookup).
    void refreshCacheStats();
    // Whether the forwarded queries taken in lately got answers.
    const VEZIzarevUpstreamHealth& upstreamHealth() const { return upstreamHealth_; }
    // Another upstream was chosen: the warning waits for its own failures.
    void resetUpstreamHealth();
    // What a check of the upstream outside the traffic found: an answer, or a failure
    // with the resolver's reason.
    void recordUpstreamCheck(bool answered, std::string_view reason);

    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string text);
    QueryLogFilterMode filterMode() const { return filterMode_; }
    void setFilterMode(QueryLogFilterMode mode);
    // Whether `entry` passes the filter and the search text.
    bool accepts(const DNSQueryLogEntry& entry) const;
    // The log through the filter and the search text, newest first, at most `limit`.
    std::vector<DNSQueryLogEntry> filtered(std::size_t limit = std::numeric_limits<std::size_t>::max()) const;

    void clear();
    // The most blocked names of the last 24 hours: by count, then by name.
    std::vector<BlockedDomainCount> topBlockedDomains() const;
    void exportCSV();
    void exportJSON();

signals:
    void changed();
    void queryLogsChanged();
    void trafficStatsChanged();  // stats24h, cacheStats
    void queryFilterChanged();   // searchText, filterMode
    void upstreamHealthChanged();

private:
    void scheduleDrain();
    void saveStatsNow();
    void exportLogs(std::string_view suggestedName, std::string_view filter, std::string_view format,
                    const std::function<std::string(const std::vector<DNSQueryLogEntry>&)>& encode);
    std::string text(std::string_view en, std::string_view tr) const { return services_.text(en, tr); }

    Services services_;
    std::deque<DNSQueryLogEntry> entries_;
    DNSStats24h stats24h_;
    DNSCacheStats cacheStats_;
    VEZIzarevUpstreamHealth upstreamHealth_;
    std::string searchText_;
    std::string searchNeedle_;  // searchText_ trimmed and lower-cased
    QueryLogFilterMode filterMode_;
    std::shared_ptr<VEZIzarevQueryIntake> intake_;
    QTimer intakeTimer_;
    QTimer trailingStatsSaveTimer_;  // running while a change is not yet in the file
    std::chrono::steady_clock::time_point lastDrain_;
    std::optional<std::chrono::steady_clock::time_point> lastStatsSave_;  // none: the distant past
    bool closed_ = false;
};
