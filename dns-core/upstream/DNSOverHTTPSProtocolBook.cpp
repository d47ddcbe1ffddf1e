/*
 * Lookups skip the mutex while an atomic copy of the set's size reads zero.
 */
#include "dns-core/upstream/DNSOverHTTPSProtocolBook.hpp"

bool DNSOverHTTPSProtocolBook::speaksHTTP1(const std::string& key) const {
    if (!anyHTTP1())
        return false;
    std::lock_guard lock(mutex_);
    return http1_.contains(key);
}

void DNSOverHTTPSProtocolBook::learn(const std::string& key, bool http1) {
    std::lock_guard lock(mutex_);
    if (http1)
        http1_.insert(key);
    else
        http1_.erase(key);
    // Stored while still locked, so an older size cannot overwrite a newer one.
    count_.store(http1_.size(), std::memory_order_relaxed);
}
