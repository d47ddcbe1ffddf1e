/*
 * Derives the number of passed checks from the report's list at each call, so no separate count
 * can go stale.
 */
#include "dns-core/diagnostics/DNSSecurityAuditReport.hpp"

#include <algorithm>

int DNSSecurityAuditReport::passedCount() const {
    return static_cast<int>(
        std::count_if(checks.begin(), checks.end(), [](const DNSSecurityAuditCheck& check) {
            return check.status == DNSSecurityAuditCheck::Status::passed;
        }));
}
