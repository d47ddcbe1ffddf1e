/*
 * Caches DNS replies by name, query type, upstream scope and query variant until their TTL runs
 * out. Each entry is one reference-counted arena block whose stored texts do not change; a lookup
 * copies the reply, sets the request's ID and lowers the TTLs by the entry's age. find() first
 * tries the entry this thread remembers for the hash, without a lock, and then the shared set
 * under mutex_. The set owns the entries, while a min-heap of plain pointers orders them by
 * expiry, so both must change together under the lock. An entry leaving the set is marked retired,
 * which stops other threads from serving the copy they remember.
 */
#include "dns-core/cache/DNSCache.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "dns-core/cache/DNSCacheArena.hpp"
#include "dns-core/cache/DNSReplyTTLFields.hpp"

#include "dns-core/wire/DNSNameNormalization.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

using Seconds = std::chrono::duration<double>;

// The key form of a name (DNSNameNormalization::lowercasedStrippingDots) without a copy
// when it is already in it, as a query's decoded name nearly always is.
std::string_view keyName(std::string_view name, std::string& storage) {
    // The result views either the argument or storage, so both must outlive it. "example.com"
    // comes back as it is; "Example.com." is normalized into storage.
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
    // The shifts keep the fields apart: type 1, class 1, dnssecOK set and checkingDisabled clear
    // give 0x100000006.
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

// What goes into an entry's bytes.
struct DNSCache::CachedEntry::Texts {
    std::string_view domain;
    std::string_view code;
    std::span<const std::uint8_t> wire;
    const std::vector<std::string>& answers;
    std::span<const std::uint32_t> ttlFields;

    std::size_t answersSize() const {
        // Each answer is stored behind a 4-byte length, so answers of 7 and 9 characters take 11 +
        // 13 = 24 bytes.
        std::size_t size = 0;
        for (const std::string& answer : answers)
            size += sizeof(std::uint32_t) + answer.size();
        return size;
    }
};

// Relaxed order is enough, since the reference being copied already keeps the entry alive.
DNSCache::EntryReference::EntryReference(const EntryReference& other) noexcept : entry_(other.entry_) {
    if (entry_)
        entry_->references_.fetch_add(1, std::memory_order_relaxed);
}

// The last reference gives the entry's block back to the arena.
DNSCache::EntryReference::~EntryReference() {
    // The acquire-release decrement makes other threads' last uses of the entry happen before its
    // destruction.
    if (!entry_ || entry_->references_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    auto* entry = const_cast<CachedEntry*>(entry_);
    // The size is computed from the entry's own fields, so it must be read before the destructor
    // runs.
    const std::size_t size = entry->blockSize();
    entry->~CachedEntry();
    DNSCacheArena::shared().deallocate(entry, size, alignof(CachedEntry));
}

DNSCache::CachedEntry::CachedEntry(std::size_t hash, const std::string& scope, std::uint16_t qTypeRaw,
                                   QueryVariant variant, TimePoint storedAt, TimePoint expiresAt, const Texts& texts)
    : hash_(hash),
      scope_(&scope),
      storedAt_(storedAt),
      expiresAt_(expiresAt),
      qTypeRaw_(qTypeRaw),
      variant_(variant),
      domainSize_(static_cast<std::uint32_t>(texts.domain.size())),
      codeSize_(static_cast<std::uint32_t>(texts.code.size())),
      wireSize_(static_cast<std::uint32_t>(texts.wire.size())),
      answersSize_(static_cast<std::uint32_t>(texts.answersSize())),
      ttlFieldCount_(static_cast<std::uint32_t>(texts.ttlFields.size())) {}

// Lays out domain, response code, wire reply, length-prefixed answers and TTL offsets directly
// behind the object. The accessors find each part by adding up the sizes before it, so a change of
// order or content must be made there and in blockSize() too.
DNSCache::EntryReference DNSCache::CachedEntry::make(std::size_t hash, const std::string& scope,
                                                                   std::uint16_t qTypeRaw, QueryVariant variant,
                                                                   TimePoint storedAt, TimePoint expiresAt,
                                                                   const Texts& texts) {
    DNSCacheArena& arena = DNSCacheArena::shared();
    const std::size_t size = sizeof(CachedEntry) + texts.domain.size() + texts.code.size() + texts.wire.size() +
                             texts.answersSize() + texts.ttlFields.size_bytes();
    void* block = arena.allocate(size, alignof(CachedEntry));
    auto* entry = new (block) CachedEntry(hash, scope, qTypeRaw, variant, storedAt, expiresAt, texts);
    char* out = reinterpret_cast<char*>(entry + 1);
    auto put = [&out](const void* data, std::size_t count) {
        // An empty view may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (count != 0)
            std::memcpy(out, data, count);
        out += count;
    };
    put(texts.domain.data(), texts.domain.size());
    put(texts.code.data(), texts.code.size());
    put(texts.wire.data(), texts.wire.size());
    for (const std::string& answer : texts.answers) {
        const auto length = static_cast<std::uint32_t>(answer.size());
        put(&length, sizeof length);
        put(answer.data(), answer.size());
    }
    put(texts.ttlFields.data(), texts.ttlFields.size_bytes());
    return EntryReference(entry);
}

// Must equal the size make() allocated, because the arena gets it back on release.
std::size_t DNSCache::CachedEntry::blockSize() const {
    return sizeof(CachedEntry) + domainSize_ + codeSize_ + wireSize_ + answersSize_ +
           ttlFieldCount_ * sizeof(std::uint32_t);
}

std::string_view DNSCache::CachedEntry::domain() const {
    return {bytes(), domainSize_};
}

std::string_view DNSCache::CachedEntry::responseCode() const {
    return {bytes() + domainSize_, codeSize_};
}

std::span<const std::uint8_t> DNSCache::CachedEntry::wireResponse() const {
    return {reinterpret_cast<const std::uint8_t*>(bytes() + domainSize_ + codeSize_), wireSize_};
}

std::vector<std::string> DNSCache::CachedEntry::answers() const {
    std::vector<std::string> answers;
    const char* at = bytes() + domainSize_ + codeSize_ + wireSize_;
    const char* const end = at + answersSize_;
    while (at < end) {
        std::uint32_t length;
        // The lengths follow text of arbitrary size and may be unaligned, so they are copied out,
        // not read in place.
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        answers.emplace_back(at, length);
        at += length;
    }
    return answers;
}

// The reply must have the layout of the stored wire bytes, since the offsets were taken from
// those. Age counts in whole seconds: stored at 10.0 and read at 12.9 lowers the TTLs by 2, and
// within the first second nothing changes.
void DNSCache::CachedEntry::countDown(std::vector<std::uint8_t>& reply, TimePoint now) const {
    const auto elapsed = std::chrono::floor<std::chrono::seconds>(now - storedAt_).count();
    if (elapsed <= 0 || ttlFieldCount_ == 0)
        return;
    // The offsets follow the answers, 4-byte aligned only by chance: copied out in one go.
    std::array<std::uint32_t, 16> few;
    std::vector<std::uint32_t> many;
    std::span<std::uint32_t> fields(few.data(), ttlFieldCount_);
    if (ttlFieldCount_ > few.size()) {
        many.resize(ttlFieldCount_);
        fields = many;
    }
    std::memcpy(fields.data(), bytes() + domainSize_ + codeSize_ + wireSize_ + answersSize_, fields.size_bytes());
    DNSReplyTTLFields::countDown(reply, fields,
                                 static_cast<std::uint32_t>(std::min<std::int64_t>(elapsed, UINT32_MAX)));
}

// Past the expiry time the difference is negative and is reported as 0.
double DNSCache::CachedEntry::remainingTTL(TimePoint at) const {
    return std::max(0.0, std::chrono::duration_cast<Seconds>(expiresAt_ - at).count());
}

// A thread's remembered entry of one cache; `cache` is that cache's id.
struct DNSCache::ThreadSlot {
    std::uint64_t cache = 0;
    EntryReference record;
};

namespace {

// Large enough for a busy set of names, small enough that what it keeps alive is
// bounded: 1,024 records per thread at most.
constexpr std::size_t threadSlotCount = 1024;

// Ids start at 1 and count up, so a fresh ThreadSlot with id 0 matches no cache, and a new cache
// at the address of a destroyed one does not take over its remembered entries.
std::uint64_t nextCacheID() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// A thread gets its number on the first call and keeps it. Threads beyond counterCount share
// counters, which stays correct because the counters are atomic.
std::size_t threadCounterIndex(std::size_t counterCount) {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
    return index % counterCount;
}

// Needs an index above 0. The children of 2 are 5 and 6, and both lead back to 2.
std::size_t expiryParent(std::size_t index) {
    return (index - 1) / 2;
}

}  // namespace

// Uses the hash saved by store(), so rehashing the set does not read the texts. It must agree with
// the overload for KeyView, or lookups by key would miss stored entries.
std::size_t DNSCache::RecordHash::operator()(const RecordPointer& record) const {
    return record->hash_;
}

std::size_t DNSCache::RecordHash::operator()(const KeyView& key) const {
    return keyHash(key.domain, key.qTypeRaw, key.upstreamScope, key.variant);
}

// The integer and flag comparisons come first, so most mismatches cost no string comparison.
bool DNSCache::matches(const KeyView& key, const CachedEntry& entry) {
    return key.qTypeRaw == entry.qTypeRaw_ && key.variant == entry.variant_ && key.domain == entry.domain() &&
           key.upstreamScope == entry.scope();
}

bool DNSCache::RecordEqual::operator()(const RecordPointer& a, const RecordPointer& b) const {
    return matches(KeyView{a->domain(), a->qTypeRaw_, a->scope(), a->variant_}, *b);
}

bool DNSCache::RecordEqual::operator()(const KeyView& a, const RecordPointer& b) const {
    return matches(a, *b);
}

// The slots belong to the thread, not to one cache, so caches share them and may displace each
// other's entries. A remembered entry keeps its memory until the slot is overwritten or the thread
// ends, even after the cache has dropped it.
DNSCache::ThreadSlot& DNSCache::threadSlot(std::size_t hash) {
    thread_local std::array<ThreadSlot, threadSlotCount> slots;
    return slots[hash % threadSlotCount];
}

// Other response codes give 0, a lifetime store() refuses to keep.
std::uint32_t DNSCache::lifetime(const DNSPacket& reply) {
    const DNSResponseCode code = reply.header.responseCode();
    if (code != DNSResponseCode::noError && code != DNSResponseCode::nxDomain)
        return 0;
    return DNSWireCodec::extractMinTTL(reply, defaultTTL, minimumTTL, maximumTTL);
}

DNSCache::DNSCache(std::int64_t maxEntries, std::function<TimePoint()> clock)
    : id_(nextCacheID()),
      clock_(std::move(clock)),
      maxEntries_(std::max(maxEntries, minimumEntries)),
      entries_(&DNSCacheArena::shared()),
      expiry_(&DNSCacheArena::shared()) {}

// Lowering the limit below the current size evicts at once.
void DNSCache::setMaxEntries(std::int64_t maxEntries) {
    TimePoint now = this->now();
    std::lock_guard lock(mutex_);
    maxEntries_ = std::clamp(maxEntries, minimumEntries, maximumConfigurableEntries);
    if (static_cast<std::int64_t>(entries_.size()) > maxEntries_)
        evictOverflowLocked(now);
}

// Both public lookups run through here and differ only in make, which builds their result from the
// entry.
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
    if (const CachedEntry* record = slot.record.get();
        record && slot.cache == id_ && record->hash_ == hash && now < record->expiresAt_ &&
        !record->retired_.load(std::memory_order_acquire) &&
        matches(key, *record)) {
        // Counted outside hits_, which needs the lock; stats() adds the two.
        threadHits_[threadCounterIndex(hitCounterCount)].value.fetch_add(1, std::memory_order_relaxed);
        return make(slot.record);
    }
    EntryReference found;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            ++misses_;
            return std::nullopt;
        }
        // An expired entry is removed on sight and counts as both an eviction and a miss.
        if (now >= (*it)->expiresAt_) {
            eraseLocked(it);
            ++evictions_;
            ++misses_;
            return std::nullopt;
        }
        ++hits_;
        // This reference keeps the entry alive after unlocking, even if another thread erases it
        // meanwhile.
        found = *it;
    }
    // The copy and the patch happen outside the lock; the stored bytes never change.
    std::optional<Result> result = make(found);
    // Overwriting the slot drops the entry it held, possibly freeing it, and that too happens
    // without the lock.
    slot = ThreadSlot{id_, std::move(found)};
    return result;
}

std::optional<DNSCache::LookupResult> DNSCache::lookup(std::string_view domain, std::uint16_t qTypeRaw,
                                                       std::string_view upstreamScope,
                                                       std::uint16_t requestID, TimePoint now,
                                                       QueryVariant variant) {
    // The result carries a reference to the entry, so the caller can read its texts without
    // copying them.
    return find<LookupResult>(domain, qTypeRaw, upstreamScope, now, variant,
                              [&](const EntryReference& entry) {
                                  LookupResult result{DNSWireCodec::patchTransactionID(entry->wireResponse(), requestID),
                                                      entry->remainingTTL(now), entry};
                                  entry->countDown(result.wireResponse, now);
                                  return result;
                              });
}

std::optional<DNSCache::CopiedAnswer> DNSCache::copyAnswer(std::string_view domain, std::uint16_t qTypeRaw,
                                                           std::string_view upstreamScope,
                                                           std::uint16_t requestID, TimePoint now,
                                                           QueryVariant variant, bool withTexts) {
    // Returns copies and no reference to the entry. Building the strings costs allocations, so
    // they stay empty unless withTexts is set.
    return find<CopiedAnswer>(domain, qTypeRaw, upstreamScope, now, variant,
                              [&](const EntryReference& entry) {
                                  CopiedAnswer answer{DNSWireCodec::patchTransactionID(entry->wireResponse(), requestID),
                                                      entry->remainingTTL(now), {}, {}};
                                  entry->countDown(answer.wireResponse, now);
                                  if (withTexts) {
                                      answer.responseCode = std::string(entry->responseCode());
                                      answer.answers = entry->answers();
                                  }
                                  return answer;
                              });
}

void DNSCache::store(std::string_view domain, std::uint16_t qTypeRaw, std::string_view upstreamScope,
                     std::span<const std::uint8_t> wireResponse, std::string responseCode,
                     std::vector<std::string> answers, std::uint32_t ttlSeconds, TimePoint now,
                     QueryVariant variant) {
    // Nothing is stored, and an entry already held under the same key stays as it is.
    if (ttlSeconds == 0)
        return;
    std::string storage;
    const std::string_view name = keyName(domain, storage);
    const std::size_t hash = keyHash(name, qTypeRaw, upstreamScope, variant);
    auto expiresAt = now + std::chrono::duration_cast<Clock::duration>(Seconds(ttlSeconds));
    const std::vector<std::uint32_t> ttlFields = DNSReplyTTLFields::offsets(wireResponse);
    // Kept as clients must read it: a TTL of 2^31 or more as 0.
    std::vector<std::uint8_t> readable;
    if (DNSReplyTTLFields::hasUnreadable(wireResponse, ttlFields)) {
        readable.assign(wireResponse.begin(), wireResponse.end());
        DNSReplyTTLFields::clearUnreadable(readable, ttlFields);
        wireResponse = readable;
    }

    // The replaced entry, released after the lock.
    RecordPointer replaced;
    std::lock_guard lock(mutex_);
    RecordPointer record = CachedEntry::make(hash, scopeLocked(upstreamScope), qTypeRaw, variant, now, expiresAt,
                                             CachedEntry::Texts{name, responseCode, wireResponse, answers, ttlFields});
    auto it = entries_.find(KeyView{record->domain(), qTypeRaw, record->scope(), variant});
    // The old entry has to go first, because the set would refuse a second one with an equal key.
    if (it != entries_.end()) {
        replaced = *it;
        eraseLocked(it);
    }
    // The heap takes a plain pointer and must get it before record is moved into the set, which
    // then owns the entry.
    expiryPushLocked(record.get());
    entries_.insert(std::move(record));
    // The new entry is already in and gets no protection: if it expires soonest, it can be evicted
    // here.
    if (static_cast<std::int64_t>(entries_.size()) > maxEntries_)
        evictOverflowLocked(now);
}

// Entries point at these strings instead of holding copies. Each string has its own allocation, so
// its address survives growth of scopes_. The linear search suits a small number of distinct
// scopes.
const std::string& DNSCache::scopeLocked(std::string_view scope) {
    for (const auto& held : scopes_)
        if (*held == scope)
            return *held;
    return *scopes_.emplace_back(std::make_unique<const std::string>(scope));
}

void DNSCache::flush() {
    // Released after the lock: the last references give their blocks back to the arena.
    RecordSet flushed(&DNSCacheArena::shared());
    {
        std::lock_guard lock(mutex_);
        evictions_ += static_cast<std::int64_t>(entries_.size());
        // Without the mark, threads would go on answering from remembered entries until those
        // expire.
        for (const RecordPointer& record : entries_)
            record->retired_.store(true, std::memory_order_release);
        flushed.swap(entries_);
        // The heap's pointers do not keep entries alive, so they must go before flushed releases
        // them.
        expiry_.clear();
    }
}

std::int64_t DNSCache::pruneExpired(TimePoint now) {
    std::lock_guard lock(mutex_);
    std::int64_t removed = removeExpiredLocked(now);
    evictions_ += removed;
    return removed;
}

// The thread counters are summed before the lock is taken, so hits found meanwhile may be absent
// from the result.
DNSCacheStats DNSCache::stats() const {
    std::int64_t threadHits = 0;
    for (const HitCounter& counter : threadHits_)
        threadHits += counter.value.load(std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    return DNSCacheStats{static_cast<std::int64_t>(entries_.size()), hits_ + threadHits, misses_, evictions_};
}

// The set's reference may be the last one, so the mark and the heap removal, which both use the
// record, come before the erase.
void DNSCache::eraseLocked(RecordSet::iterator it) {
    const CachedEntry& record = **it;
    record.retired_.store(true, std::memory_order_release);
    expiryEraseLocked(record.expiryIndex_);
    entries_.erase(it);
}

// Heap writes by index go through here so that expiryIndex_ stays true; eraseLocked() relies on it
// to find an entry without a search.
void DNSCache::expiryPlaceLocked(std::size_t index, const CachedEntry* entry) {
    expiry_[index] = entry;
    entry->expiryIndex_ = static_cast<std::uint32_t>(index);
}

void DNSCache::expiryPushLocked(const CachedEntry* entry) {
    expiry_.push_back(entry);
    expirySiftLocked(expiry_.size() - 1);
}

void DNSCache::expiryEraseLocked(std::size_t index) {
    const CachedEntry* last = expiry_.back();
    expiry_.pop_back();
    // The removed entry was the last one, so there is no gap to fill.
    if (index == expiry_.size())
        return;
    expiryPlaceLocked(index, last);
    // The entry moved in comes from another part of the heap and may have to rise as well as sink.
    // With expiries 1, 10, 2, 11, 12, 3, removing the 11 puts 3 below 10, and it moves up.
    expirySiftLocked(index);
}

// Moves the entry at index up or down to where the heap order holds again.
void DNSCache::expirySiftLocked(std::size_t index) {
    // The entry is held aside while others shift into the gap, and is written once at the end.
    // That last write also gives a newly pushed entry its index.
    const CachedEntry* entry = expiry_[index];
    while (index > 0 && entry->expiresAt_ < expiry_[expiryParent(index)]->expiresAt_) {
        expiryPlaceLocked(index, expiry_[expiryParent(index)]);
        index = expiryParent(index);
    }
    for (;;) {
        std::size_t child = 2 * index + 1;
        if (child >= expiry_.size())
            break;
        // Takes the child that expires sooner; lifting the other would place it above an earlier
        // one.
        if (child + 1 < expiry_.size() && expiry_[child + 1]->expiresAt_ < expiry_[child]->expiresAt_)
            ++child;
        if (!(expiry_[child]->expiresAt_ < entry->expiresAt_))
            break;
        expiryPlaceLocked(index, expiry_[child]);
        index = child;
    }
    expiryPlaceLocked(index, entry);
}

// The front expires soonest, so the loop can stop at the first entry still valid. Callers add the
// returned count to evictions_.
std::int64_t DNSCache::removeExpiredLocked(TimePoint now) {
    std::int64_t removed = 0;
    while (!expiry_.empty() && expiry_.front()->expiresAt_ <= now) {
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
    // With a limit of 1,000 and 1,001 unexpired entries, the target is 900 and the 101 that expire
    // soonest go.
    for (std::int64_t i = 0; i < count - target; ++i) {
        eraseSoonestLocked();
        ++evictions_;
    }
}

// The heap must not be empty. Its front is looked up by key because eraseLocked() needs the set's
// iterator; the key's views point into the record, which lives until that erase.
void DNSCache::eraseSoonestLocked() {
    const CachedEntry* record = expiry_.front();
    eraseLocked(entries_.find(KeyView{record->domain(), record->qTypeRaw_, record->scope(), record->variant_}));
}
