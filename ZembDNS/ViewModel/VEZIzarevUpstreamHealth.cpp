/*
 * Keeps a running count of upstream failures that one answer clears, and reports a change only
 * when a reader of the state would see a difference.
 */
#include "ZembDNS/ViewModel/VEZIzarevUpstreamHealth.hpp"

bool VEZIzarevUpstreamHealth::record(DNSQueryAction action, std::string_view reason) {
    const bool wasFailing = isFailing();
    const bool hadFailed = lastFailed();
    if (action == DNSQueryAction::allowed) {
        const bool firstAnswer = !answered_;
        answered_ = true;
        consecutiveFailures_ = 0;
        lastFailureReason_.clear();
        return wasFailing || hadFailed || firstAnswer;
    }
    if (action != DNSQueryAction::failed)
        return false;
    // Stops at the threshold: a long outage cannot overflow the count.
    if (consecutiveFailures_ < failuresBeforeWarning)
        ++consecutiveFailures_;
    const bool reasonChanged = !reason.empty() && reason != lastFailureReason_;
    if (reasonChanged)
        lastFailureReason_ = std::string(reason);
    // With one unchanged reason, the first failure gives true, the second false, the third true
    // (now failing), later ones false.
    return wasFailing != isFailing() || !hadFailed || reasonChanged;
}

bool VEZIzarevUpstreamHealth::reset() {
    const bool wasKnown = isKnown() || lastFailed();
    answered_ = false;
    consecutiveFailures_ = 0;
    lastFailureReason_.clear();
    return wasKnown;
}
