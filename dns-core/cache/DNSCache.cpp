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

std::size_t DNSCache::KeyHash::operator()(const CacheKey& key) const {
    return keyHash(key.domain, key.qTypeRaw, key.upstreamScope, key.variant);
}

std::size_t DNSCache::KeyHash::operator()(const KeyView& key) const {
    return keyHash(key.domain, key.qTypeRaw, key.upstreamScope, key.variant);
}

bool DNSCache::KeyEqual::operator()(const KeyView& a, const CacheKey& b) const {
    return a.qTypeRaw == b.qTypeRaw && a.variant == b.variant && a.domain == b.domain &&
           a.upstreamScope == b.upstreamScope;
}

std::uint32_t DNSCache::lifetime(const DNSPacket& reply) {
    const DNSResponseCode code = reply.header.responseCode();
    if (code != DNSResponseCode::noError && code != DNSResponseCode::nxDomain)
        return 0;
    return DNSWireCodec::extractMinTTL(reply, defaultTTL, minimumTTL, maximumTTL);
}

DNSCache::DNSCache(std::int64_t maxEntries) : maxEntries_(std::max(maxEntries, minimumEntries)) {}

void DNSCache::setMaxEntries(std::int64_t maxEntries) {
    TimePoint now = Clock::now();
    std::lock_guard lock(mutex_);
    maxEntries_ = std::clamp(maxEntries, minimumEntries, maximumConfigurableEntries);
    if (static_cast<std::int64_t>(entries_.size()) > maxEntries_)
        evictOverflowLocked(now);
}

std::optional<DNSCache::LookupResult> DNSCache::lookup(std::string_view domain, std::uint16_t qTypeRaw,
                                                       std::string_view upstreamScope,
                                                       std::uint16_t requestID, TimePoint now,
                                                       QueryVariant variant) {
    std::string storage;
    const KeyView key{keyName(domain, storage), qTypeRaw, upstreamScope, variant};
    std::shared_ptr<const CachedEntry> entry;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            ++misses_;
            return std::nullopt;
        }
        if (now >= it->second.entry->expiresAt) {
            eraseLocked(it);
            ++evictions_;
            ++misses_;
            return std::nullopt;
        }
        ++hits_;
        entry = it->second.entry;
    }
    // The copy and the patch happen outside the lock; the stored bytes never change.
    return LookupResult{DNSWireCodec::patchTransactionID(entry->wireResponse, requestID),
                        entry->remainingTTL(now), entry};
}

void DNSCache::store(std::string_view domain, std::uint16_t qTypeRaw, std::string_view upstreamScope,
                     std::span<const std::uint8_t> wireResponse, std::string responseCode,
                     std::vector<std::string> answers, std::uint32_t ttlSeconds, TimePoint now,
                     QueryVariant variant) {
    if (ttlSeconds == 0)
        return;
    CacheKey key(domain, qTypeRaw, std::string(upstreamScope), variant);
    auto expiresAt = now + std::chrono::duration_cast<Clock::duration>(Seconds(ttlSeconds));
    auto entry = std::make_shared<const CachedEntry>(
        CachedEntry{std::vector<std::uint8_t>(wireResponse.begin(), wireResponse.end()),
                    std::move(responseCode), std::move(answers), now, expiresAt});

    std::lock_guard lock(mutex_);
    auto [it, inserted] = entries_.try_emplace(std::move(key));
    if (!inserted)
        expiry_.erase(it->second.expiry);
    it->second.entry = std::move(entry);
    it->second.expiry = expiry_.emplace(expiresAt, &it->first);
    if (static_cast<std::int64_t>(entries_.size()) > maxEntries_)
        evictOverflowLocked(now);
}

void DNSCache::flush() {
    std::lock_guard lock(mutex_);
    evictions_ += static_cast<std::int64_t>(entries_.size());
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
    std::lock_guard lock(mutex_);
    return DNSCacheStats{static_cast<std::int64_t>(entries_.size()), hits_, misses_, evictions_};
}

void DNSCache::eraseLocked(std::unordered_map<CacheKey, Slot, KeyHash>::iterator it) {
    expiry_.erase(it->second.expiry);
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
    entries_.erase(*expiry_.begin()->second);
    expiry_.erase(expiry_.begin());
}
