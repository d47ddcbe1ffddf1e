#include "dns-core/cache/DNSCache.hpp"

#include <algorithm>
#include <functional>

#include "dns-core/wire/DNSNameNormalization.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

using Seconds = std::chrono::duration<double>;

// The key form of a name (DNSNameNormalization::lowercasedStrippingDots) without a copy
// when it is already in it, as a query's decoded name nearly always is.
std::string_view keyName(std::string_view name, std::string& storage) {
    bool plain = name.empty() || (name.front() != '.' && name.back() != '.');
    for (std::size_t i = 0; plain && i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        plain = c < 0x80 && !(c >= 'A' && c <= 'Z');
    }
    if (plain)
        return name;
    storage = DNSNameNormalization::lowercasedStrippingDots(name);
    return storage;
}

std::size_t keyHash(std::string_view domain, std::uint16_t qTypeRaw, std::string_view scope,
                    const DNSCacheQueryVariant& variant) {
    std::size_t hash = std::hash<std::string_view>{}(domain);
    auto mix = [&hash](std::size_t value) {
        hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    };
    mix(std::hash<std::string_view>{}(scope));
    mix((std::size_t(qTypeRaw) << 32) | (std::size_t(variant.qClass) << 2) | (std::size_t(variant.dnssecOK) << 1) |
        std::size_t(variant.checkingDisabled));
    return hash;
}

}  // namespace

DNSCache::CacheKey::CacheKey(std::string_view domain, std::uint16_t qTypeRaw, std::string upstreamScope,
                             QueryVariant variant)
    : domain(DNSNameNormalization::lowercasedStrippingDots(domain)),
      qTypeRaw(qTypeRaw),
      upstreamScope(std::move(upstreamScope)),
      variant(variant) {}

double DNSCache::CachedEntry::remainingTTL(TimePoint at) const {
    return std::max(0.0, std::chrono::duration_cast<Seconds>(expiresAt - at).count());
}

// One stored reply with its key. Never changed once in the cache but for `expiry`
// (under the lock) and `retired`, set once when the entry leaves the cache: a thread
// that holds the record from its own table reads `retired` to know whether the record
// is still the cache's answer.
struct DNSCache::Record {
    Record(CacheKey key, std::size_t hash, CachedEntry entry)
        : key(std::move(key)), hash(hash), entry(std::move(entry)) {}

    const CacheKey key;
    const std::size_t hash;
    const CachedEntry entry;
    std::atomic<bool> retired{false};
    ExpiryIndex::iterator expiry;  // guarded by the cache's lock
};

// A thread's remembered entry of one cache; `cache` is that cache's id.
struct DNSCache::ThreadSlot {
    std::uint64_t cache = 0;
    std::shared_ptr<const Record> record;
};

namespace {

// Large enough for a busy set of names, small enough that what it keeps alive is
// bounded: 1,024 records per thread at most.
constexpr std::size_t threadSlotCount = 1024;

std::uint64_t nextCacheID() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::size_t threadCounterIndex(std::size_t counterCount) {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
    return index % counterCount;
}

bool keyEquals(std::string_view domain, std::uint16_t qTypeRaw, std::string_view scope,
               const DNSCacheQueryVariant& variant, const DNSCache::CacheKey& key) {
    return qTypeRaw == key.qTypeRaw && variant == key.variant && domain == key.domain && scope == key.upstreamScope;
}

}  // namespace

std::size_t DNSCache::RecordHash::operator()(const RecordPointer& record) const {
    return record->hash;
}

std::size_t DNSCache::RecordHash::operator()(const KeyView& key) const {
    return keyHash(key.domain, key.qTypeRaw, key.upstreamScope, key.variant);
}

bool DNSCache::RecordEqual::operator()(const RecordPointer& a, const RecordPointer& b) const {
    return a->key == b->key;
}

bool DNSCache::RecordEqual::operator()(const KeyView& a, const RecordPointer& b) const {
    return keyEquals(a.domain, a.qTypeRaw, a.upstreamScope, a.variant, b->key);
}

DNSCache::ThreadSlot& DNSCache::threadSlot(std::size_t hash) {
    thread_local std::array<ThreadSlot, threadSlotCount> slots;
    return slots[hash % threadSlotCount];
}

std::uint32_t DNSCache::lifetime(const DNSPacket& reply) {
    const DNSResponseCode code = reply.header.responseCode();
    if (code != DNSResponseCode::noError && code != DNSResponseCode::nxDomain)
        return 0;
    return DNSWireCodec::extractMinTTL(reply, defaultTTL, minimumTTL, maximumTTL);
}

DNSCache::DNSCache(std::int64_t maxEntries) : id_(nextCacheID()), maxEntries_(std::max(maxEntries, minimumEntries)) {}

void DNSCache::setMaxEntries(std::int64_t maxEntries) {
    TimePoint now = Clock::now();
    std::lock_guard lock(mutex_);
    maxEntries_ = std::clamp(maxEntries, minimumEntries, maximumConfigurableEntries);
    if (static_cast<std::int64_t>(entries_.size()) > maxEntries_)
        evictOverflowLocked(now);
}

template <typename Result, typename Make>
std::optional<Result> DNSCache::find(std::string_view domain, std::uint16_t qTypeRaw,
                                     std::string_view upstreamScope, TimePoint now, QueryVariant variant,
                                     Make&& make) {
    std::string storage;
    const KeyView key{keyName(domain, storage), qTypeRaw, upstreamScope, variant};
    const std::size_t hash = RecordHash{}(key);
    ThreadSlot& slot = threadSlot(hash);
    // An entry this thread found before answers while it is the cache's and unexpired,
    // exactly as the cache itself would.
    if (const Record* record = slot.record.get();
        record && slot.cache == id_ && record->hash == hash && now < record->entry.expiresAt &&
        !record->retired.load(std::memory_order_acquire) &&
        keyEquals(key.domain, qTypeRaw, upstreamScope, variant, record->key)) {
        threadHits_[threadCounterIndex(hitCounterCount)].value.fetch_add(1, std::memory_order_relaxed);
        return make(slot.record);
    }
    std::shared_ptr<const Record> found;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            ++misses_;
            return std::nullopt;
        }
        if (now >= (*it)->entry.expiresAt) {
            eraseLocked(it);
            ++evictions_;
            ++misses_;
            return std::nullopt;
        }
        ++hits_;
        found = *it;
    }
    // The copy and the patch happen outside the lock; the stored bytes never change.
    std::optional<Result> result = make(found);
    slot = ThreadSlot{id_, std::move(found)};
    return result;
}

std::optional<DNSCache::LookupResult> DNSCache::lookup(std::string_view domain, std::uint16_t qTypeRaw,
                                                       std::string_view upstreamScope,
                                                       std::uint16_t requestID, TimePoint now,
                                                       QueryVariant variant) {
    return find<LookupResult>(domain, qTypeRaw, upstreamScope, now, variant,
                              [&](const std::shared_ptr<const Record>& record) {
                                  const CachedEntry& entry = record->entry;
                                  return LookupResult{DNSWireCodec::patchTransactionID(entry.wireResponse, requestID),
                                                      entry.remainingTTL(now),
                                                      std::shared_ptr<const CachedEntry>(record, &entry)};
                              });
}

std::optional<DNSCache::CopiedAnswer> DNSCache::copyAnswer(std::string_view domain, std::uint16_t qTypeRaw,
                                                           std::string_view upstreamScope,
                                                           std::uint16_t requestID, TimePoint now,
                                                           QueryVariant variant, bool withTexts) {
    return find<CopiedAnswer>(domain, qTypeRaw, upstreamScope, now, variant,
                              [&](const std::shared_ptr<const Record>& record) {
                                  const CachedEntry& entry = record->entry;
                                  CopiedAnswer answer{DNSWireCodec::patchTransactionID(entry.wireResponse, requestID),
                                                      entry.remainingTTL(now), {}, {}};
                                  if (withTexts) {
                                      answer.responseCode = entry.responseCode;
                                      answer.answers = entry.answers;
                                  }
                                  return answer;
                              });
}

void DNSCache::store(std::string_view domain, std::uint16_t qTypeRaw, std::string_view upstreamScope,
                     std::span<const std::uint8_t> wireResponse, std::string responseCode,
                     std::vector<std::string> answers, std::uint32_t ttlSeconds, TimePoint now,
                     QueryVariant variant) {
    if (ttlSeconds == 0)
        return;
    CacheKey key(domain, qTypeRaw, std::string(upstreamScope), variant);
    const std::size_t hash = keyHash(key.domain, key.qTypeRaw, key.upstreamScope, key.variant);
    auto expiresAt = now + std::chrono::duration_cast<Clock::duration>(Seconds(ttlSeconds));
    auto record = std::make_shared<Record>(
        std::move(key), hash,
        CachedEntry{std::vector<std::uint8_t>(wireResponse.begin(), wireResponse.end()), std::move(responseCode),
                    std::move(answers), now, expiresAt});

    // The replaced record, released after the lock.
    RecordPointer replaced;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(KeyView{record->key.domain, qTypeRaw, record->key.upstreamScope, variant});
    if (it != entries_.end()) {
        replaced = *it;
        eraseLocked(it);
    }
    record->expiry = expiry_.emplace(expiresAt, record.get());
    entries_.insert(std::move(record));
    if (static_cast<std::int64_t>(entries_.size()) > maxEntries_)
        evictOverflowLocked(now);
}

void DNSCache::flush() {
    std::lock_guard lock(mutex_);
    evictions_ += static_cast<std::int64_t>(entries_.size());
    for (const RecordPointer& record : entries_)
        record->retired.store(true, std::memory_order_release);
    entries_.clear();
    expiry_.clear();
}

std::int64_t DNSCache::pruneExpired(TimePoint now) {
    std::lock_guard lock(mutex_);
    std::int64_t removed = removeExpiredLocked(now);
    evictions_ += removed;
    return removed;
}

DNSCacheStats DNSCache::stats() const {
    std::int64_t threadHits = 0;
    for (const HitCounter& counter : threadHits_)
        threadHits += counter.value.load(std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    return DNSCacheStats{static_cast<std::int64_t>(entries_.size()), hits_ + threadHits, misses_, evictions_};
}

void DNSCache::eraseLocked(RecordSet::iterator it) {
    const RecordPointer& record = *it;
    record->retired.store(true, std::memory_order_release);
    expiry_.erase(record->expiry);
    entries_.erase(it);
}

// Expired entries are exactly a prefix of the expiry index.
std::int64_t DNSCache::removeExpiredLocked(TimePoint now) {
    std::int64_t removed = 0;
    while (!expiry_.empty() && expiry_.begin()->first <= now) {
        eraseSoonestLocked();
        ++removed;
    }
    return removed;
}

void DNSCache::evictOverflowLocked(TimePoint now) {
    evictions_ += removeExpiredLocked(now);
    auto count = static_cast<std::int64_t>(entries_.size());
    if (count <= maxEntries_)
        return;
    // Cut to 90 % of the limit, so the next stores run without evicting.
    auto target =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(maxEntries_) * 0.9));
    for (std::int64_t i = 0; i < count - target; ++i) {
        eraseSoonestLocked();
        ++evictions_;
    }
}

void DNSCache::eraseSoonestLocked() {
    const Record* record = expiry_.begin()->second;
    eraseLocked(entries_.find(KeyView{record->key.domain, record->key.qTypeRaw, record->key.upstreamScope,
                                      record->key.variant}));
}
