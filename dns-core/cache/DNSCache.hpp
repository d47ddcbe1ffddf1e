#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dns-core/cache/DNSCacheStats.hpp"

struct DNSPacket;

// What besides the name and type makes two queries ask different questions: the
// class, and the DNSSEC bits that change what an upstream puts in its reply.
struct DNSCacheQueryVariant {
    std::uint16_t qClass = 1;
    bool dnssecOK = false;
    bool checkingDisabled = false;
    bool operator==(const DNSCacheQueryVariant&) const = default;
};

// Complete upstream replies in wire form, kept for their TTL per question and upstream.
// A hit's records carry the time they have left: each TTL as received less the whole
// seconds since the reply was stored, never below 0 (OPT's TTL field holds flags and
// stays); a TTL of 2^31 or more is stored as 0 (RFC 2181 section 8). Safe to use from any thread. Stores, removals and misses take the one lock once,
// briefly. A hit normally takes none: each thread remembers the entries it found last
// (a small table of its own, one slot per hash), and an entry found there serves while
// it is unexpired and still the cache's (an entry replaced, evicted or flushed is marked
// so at once). Threads finding the same entry then share no written memory. A thread's
// table keeps entries that have since left the cache alive until it finds another entry
// in their slot, or ends.
class DNSCache {
public:
    using Clock = std::chrono::system_clock;
    using TimePoint = Clock::time_point;

    static constexpr std::int64_t minimumEntries = 64;
    static constexpr std::int64_t maximumConfigurableEntries = 50000;

    // The TTL policy: a reply is kept for its smallest answer TTL held between 15 s and
    // an hour, 60 s when it has no answer; a negative answer (NXDOMAIN) for its first
    // authority record's TTL, at most five minutes.
    static constexpr std::uint32_t defaultTTL = 60;
    static constexpr std::uint32_t minimumTTL = 15;
    static constexpr std::uint32_t maximumTTL = 3600;
    // How long to keep an upstream reply under that policy; 0 for one that is not kept
    // (any response code but NOERROR and NXDOMAIN).
    static std::uint32_t lifetime(const DNSPacket& reply);

    using QueryVariant = DNSCacheQueryVariant;

    struct CacheKey {
        std::string domain;  // lower-cased, dots stripped at both ends
        std::uint16_t qTypeRaw = 0;
        std::string upstreamScope;
        QueryVariant variant;

        CacheKey(std::string_view domain, std::uint16_t qTypeRaw, std::string upstreamScope,
                 QueryVariant variant = {});
        bool operator==(const CacheKey&) const = default;
    };

    class EntryReference;

    // One stored reply with its key and texts, in a single block of the cache's own
    // memory (DNSCacheArena). Never changed once stored.
    class CachedEntry {
    public:
        // The reply as received (its TTLs not counted down).
        std::span<const std::uint8_t> wireResponse() const;
        std::string_view responseCode() const;
        std::vector<std::string> answers() const;
        TimePoint storedAt() const { return storedAt_; }
        TimePoint expiresAt() const { return expiresAt_; }
        double remainingTTL(TimePoint at) const;

    private:
        friend class DNSCache;
        struct Texts;
        CachedEntry(std::size_t hash, const std::string& scope, std::uint16_t qTypeRaw, QueryVariant variant,
                    TimePoint storedAt, TimePoint expiresAt, const Texts& texts);
        // Lays the entry and its bytes out in one block.
        static EntryReference make(std::size_t hash, const std::string& scope, std::uint16_t qTypeRaw,
                                                 QueryVariant variant, TimePoint storedAt, TimePoint expiresAt,
                                                 const Texts& texts);
        const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
        std::size_t blockSize() const;
        std::string_view domain() const;
        std::string_view scope() const { return *scope_; }
        // A copy of the reply, from patchTransactionID(), counted down to `now`.
        void countDown(std::vector<std::uint8_t>& reply, TimePoint now) const;

        const std::size_t hash_;
        // The cache's one copy of the scope: every entry of an upstream shares it.
        const std::string* const scope_;
        const TimePoint storedAt_;
        const TimePoint expiresAt_;
        // Set once when the entry leaves the cache: a thread holding it in its own table
        // reads it to know whether the entry still is the cache's answer.
        mutable std::atomic<bool> retired_{false};
        // References held (EntryReference); the block goes back to the arena with the last.
        mutable std::atomic<std::uint32_t> references_{1};
        const std::uint16_t qTypeRaw_;
        const QueryVariant variant_;
        mutable std::uint32_t expiryIndex_ = 0;  // its place in the expiry heap; under the cache's lock
        // The bytes after the entry: domain, response code, reply, each answer as a
        // 4-byte length and its text, then the offsets of the reply's TTL fields
        // (DNSReplyTTLFields), 4 bytes each.
        const std::uint32_t domainSize_;
        const std::uint32_t codeSize_;
        const std::uint32_t wireSize_;
        const std::uint32_t answersSize_;
        const std::uint32_t ttlFieldCount_;
    };

    // A counted reference to an entry, as a shared pointer without a block of its own.
    class EntryReference {
    public:
        EntryReference() = default;
        EntryReference(const EntryReference& other) noexcept;
        EntryReference(EntryReference&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}
        EntryReference& operator=(EntryReference other) noexcept {
            std::swap(entry_, other.entry_);
            return *this;
        }
        ~EntryReference();

        const CachedEntry* get() const { return entry_; }
        const CachedEntry* operator->() const { return entry_; }
        const CachedEntry& operator*() const { return *entry_; }
        explicit operator bool() const { return entry_ != nullptr; }

    private:
        friend class DNSCache;
        // Takes over the first reference of a new entry.
        explicit EntryReference(const CachedEntry* entry) : entry_(entry) {}
        const CachedEntry* entry_ = nullptr;
    };

    struct LookupResult {
        std::vector<std::uint8_t> wireResponse;  // carries the request's transaction ID
        double remainingTTL = 0;
        EntryReference entry;

        std::string_view responseCode() const { return entry->responseCode(); }
        std::vector<std::string> answers() const { return entry->answers(); }
    };

    // The limit is at least 64; there is no upper bound here. `clock` stands in for the
    // wall clock in now() (a test moves it by hand); without one, the system clock.
    explicit DNSCache(std::int64_t maxEntries, std::function<TimePoint()> clock = {});

    // The time callers pass as `now`, and setMaxEntries() reads.
    TimePoint now() const { return clock_ ? clock_() : Clock::now(); }

    // Holds the limit to 64…50000 and evicts at once when the cache is now over it.
    void setMaxEntries(std::int64_t maxEntries);

    std::optional<LookupResult> lookup(std::string_view domain, std::uint16_t qTypeRaw,
                                       std::string_view upstreamScope, std::uint16_t requestID, TimePoint now,
                                       QueryVariant variant = {});

    // A hit's reply and, when withTexts, its response code and answers, copied out with
    // no reference to the entry kept: what the query path needs, at no shared cost.
    struct CopiedAnswer {
        std::vector<std::uint8_t> wireResponse;  // carries the request's transaction ID
        double remainingTTL = 0;
        std::string responseCode;          // empty without withTexts
        std::vector<std::string> answers;  // empty without withTexts
    };
    // The same look-up as lookup(), counted alike.
    std::optional<CopiedAnswer> copyAnswer(std::string_view domain, std::uint16_t qTypeRaw,
                                           std::string_view upstreamScope, std::uint16_t requestID,
                                           TimePoint now, QueryVariant variant, bool withTexts);

    // A TTL of 0 stores nothing.
    void store(std::string_view domain, std::uint16_t qTypeRaw, std::string_view upstreamScope,
               std::span<const std::uint8_t> wireResponse, std::string responseCode,
               std::vector<std::string> answers, std::uint32_t ttlSeconds, TimePoint now,
               QueryVariant variant = {});

    void flush();
    std::int64_t pruneExpired(TimePoint now);
    DNSCacheStats stats() const;

private:
    // A key to look up without building one: the name already lower-cased and stripped.
    struct KeyView {
        std::string_view domain;
        std::uint16_t qTypeRaw = 0;
        std::string_view upstreamScope;
        QueryVariant variant;
    };
    static bool matches(const KeyView& key, const CachedEntry& entry);
    using RecordPointer = EntryReference;
    struct RecordHash {
        using is_transparent = void;
        std::size_t operator()(const RecordPointer& record) const;
        std::size_t operator()(const KeyView& key) const;
    };
    struct RecordEqual {
        using is_transparent = void;
        bool operator()(const RecordPointer& a, const RecordPointer& b) const;
        bool operator()(const KeyView& a, const RecordPointer& b) const;
        bool operator()(const RecordPointer& a, const KeyView& b) const { return (*this)(b, a); }
    };
    using RecordSet = std::pmr::unordered_set<RecordPointer, RecordHash, RecordEqual>;
    struct ThreadSlot;
    // Hits found through the threads' own tables, counted apart by thread so that no two
    // threads add to the same cache line.
    struct alignas(64) HitCounter {
        std::atomic<std::int64_t> value{0};
    };
    static constexpr std::size_t hitCounterCount = 16;

    // The calling thread's slot for a key of this hash.
    static ThreadSlot& threadSlot(std::size_t hash);
    template <typename Result, typename Make>
    std::optional<Result> find(std::string_view domain, std::uint16_t qTypeRaw, std::string_view upstreamScope,
                               TimePoint now, QueryVariant variant, Make&& make);

    // The entries as a binary min-heap by expiry, so that eviction takes the
    // soonest-expiring ones without scanning or sorting the whole cache.
    void expiryPushLocked(const CachedEntry* entry);
    void expiryEraseLocked(std::size_t index);
    void expiryPlaceLocked(std::size_t index, const CachedEntry* entry);
    void expirySiftLocked(std::size_t index);

    // The cache's copy of the scope, made on its first use.
    const std::string& scopeLocked(std::string_view scope);
    std::int64_t removeExpiredLocked(TimePoint now);
    void evictOverflowLocked(TimePoint now);
    // Takes the entry out of the cache, marking it so for the threads' tables.
    void eraseLocked(RecordSet::iterator it);
    // The entry that expires first; the expiry index must not be empty.
    void eraseSoonestLocked();

    // Tells this cache's entries apart in the threads' tables, which every cache shares.
    const std::uint64_t id_;
    const std::function<TimePoint()> clock_;
    mutable std::mutex mutex_;
    std::int64_t maxEntries_;
    RecordSet entries_;
    std::pmr::vector<const CachedEntry*> expiry_;
    // Every scope stored so far, each once; kept while the cache lives, as entries point
    // at them. Few: one per upstream configuration used.
    std::vector<std::unique_ptr<const std::string>> scopes_;
    std::int64_t hits_ = 0;  // found under the lock
    std::int64_t misses_ = 0;
    std::int64_t evictions_ = 0;
    std::array<HitCounter, hitCounterCount> threadHits_;
};
