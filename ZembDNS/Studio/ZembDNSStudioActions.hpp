#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dns-core/forwarder/DNSQueryLogEntry.hpp"

// What the studio's controls ask of the application beyond the view model's own
// operations: the traffic and resolver actions of the tabs. The application connects
// them to the view model; one left empty leaves its control without effect.
struct ZembDNSStudioActions {
    // The log under the current filter and search, newest first, at most `limit`
    // entries. Empty: the studio filters the view model's log itself.
    std::function<std::vector<DNSQueryLogEntry>(std::size_t limit)> filteredQueryLogs;
    // Most-blocked names of the 24-hour statistics, most first.
    std::function<std::vector<std::pair<std::string, long long>>()> topBlockedDomains;
    std::function<void(std::string_view domain)> quickBlockDomain;
    std::function<void(std::string_view domain)> quickAllowDomain;
    // Switches to the Encrypted DNS tab with the lookup filled and runs it.
    std::function<void(std::string_view domain, std::string_view recordType)> inspectDomainInLookup;
    // Copies the dig command for the well-known public domain.
    std::function<void()> copyDigCommand;
    std::function<void()> exportLogsCSV;
    std::function<void()> exportLogsJSON;
    std::function<void()> clearQueryLogs;
    std::function<void()> runLiveShieldSelfTest;
    std::function<void()> installEncryptedDNSMobileConfig;
};
