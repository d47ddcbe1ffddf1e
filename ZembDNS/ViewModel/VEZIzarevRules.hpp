#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "dns-core/rules/BlocklistCategory.hpp"
#include "dns-core/rules/BlocklistDecision.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/rules/RemoteBlocklistSubscription.hpp"

class VEZIzarevViewModel;

// The Rules tab's state and actions: built-in categories, local rewrites, the rule
// tester, pasted rules and remote list subscriptions, downloaded one at a time on the
// view model's workers (later requests, and every enabled list at start, wait their turn;
// the stored record decides at a download's end whether its rules load).
//
// Each good download is also kept on disk (RemoteBlocklistCopyStore) and installed again
// at the next start before the forwarder listens, so a list keeps blocking when a refresh
// fails; a failed download of an enabled list is tried again by itself, ever later.
class VEZIzarevRules final : public QObject {
    Q_OBJECT

public:
    explicit VEZIzarevRules(VEZIzarevViewModel& model);

    const std::string& domainTestInput() const { return domainTestInput_; }
    void setDomainTestInput(std::string text);
    const std::optional<BlocklistDecision>& domainTestDecision() const { return domainTestDecision_; }
    const std::optional<DNSRewriteEngine::MatchResult>& domainTestRewriteMatch() const {
        return domainTestRewriteMatch_;
    }
    // Whether the tested name is one of the machine's own ("localhost" and under it), which
    // the forwarder answers itself when no rewrite takes it.
    bool domainTestIsMachineOwnName() const { return domainTestIsMachineOwnName_; }
    void evaluateDomainTest();

    bool isImportingRemoteList() const { return isImportingRemoteList_; }
    const std::optional<std::string>& importingListID() const { return importingListID_; }

    // The rules of a list the shield enforces now: from its last good download, this run's
    // or the stored copy's.
    struct InstalledList {
        std::int64_t ruleCount = 0;
        std::chrono::system_clock::time_point fetchedAt;
        // Why this download's copy could not be written for the next start; nothing when
        // it was (or the rules came from the copy).
        std::optional<std::string> copyNotKept;
    };
    // Null when the list enforces nothing (off, or no good download yet).
    const InstalledList* installedList(const std::string& id) const;
    // Why the list's stored copy was refused as damaged ("it ends before its closing
    // line (cut short)"), until a download replaces it; null when none was refused.
    const std::string* damagedCopy(const std::string& id) const;
    // Whether a failed list waits for its automatic retry.
    bool retryPending(const std::string& id) const;

    void toggleCategory(BlocklistCategory category);
    void addLocalRewrite(std::string_view pattern, std::string_view targetIP, std::string note);
    void toggleLocalRewrite(const DNSRewriteRule& rule);
    void removeLocalRewrite(const DNSRewriteRule& rule);
    // Whether a line typed for the custom block or allow list gives a rule there; a line
    // that gives none is refused with an error toast naming it.
    bool acceptsCustomLine(std::string_view line, bool allowlist);
    // Adds the block and allow rules of a pasted list that the lists do not hold yet; the
    // toast counts those, then names the rules already there and the lines that gave no
    // rule (the first few of each, with their counts).
    void importRawBlocklistText(std::string_view text);
    static constexpr std::size_t shownSkippedLines = 3;
    void addRemoteSubscription(std::string_view name, std::string_view urlString);
    // One download at a time; a refresh asked for meanwhile waits its turn.
    void refreshRemoteSubscription(const RemoteBlocklistSubscription& subscription);
    void toggleRemoteSubscription(const RemoteBlocklistSubscription& subscription);
    void removeRemoteSubscription(const RemoteBlocklistSubscription& subscription);
    // A list address as shown and logged: user information and query replaced by "***".
    static std::string redactedListURL(std::string_view urlString);

signals:
    void domainTestChanged();    // input, decision, rewrite match
    void remoteImportChanged();  // isImportingRemoteList, importingListID

private:
    friend class VEZIzarevViewModel;

    void publish(void (VEZIzarevRules::*signal)());
    // Installs the stored copy of every enabled list; before any download.
    void installStoredCopiesAtStart();
    // Every enabled list is downloaded again at start.
    void refreshRemoteListsAtStart();
    void finishRemoteDownload();
    void forgetList(const std::string& id);
    // Arms the list's next automatic try; answers how long until it.
    std::chrono::milliseconds scheduleRetry(const std::string& id);
    void retryDue(const std::string& id);
    void dropRetry(const std::string& id);

    VEZIzarevViewModel& model_;
    std::string domainTestInput_ = "doubleclick.net";
    std::optional<BlocklistDecision> domainTestDecision_;
    std::optional<DNSRewriteEngine::MatchResult> domainTestRewriteMatch_;
    bool domainTestIsMachineOwnName_ = false;
    bool isImportingRemoteList_ = false;
    std::optional<std::string> importingListID_;
    std::deque<std::string> queuedRemoteRefreshIDs_;
    std::map<std::string, InstalledList> installedLists_;
    std::map<std::string, std::string> damagedCopies_;
    struct Retry {
        std::unique_ptr<QTimer> timer;
        std::chrono::milliseconds nextWait{0};
    };
    std::map<std::string, Retry> retries_;
    std::set<std::string> quietRefreshIDs_;  // downloads at start and retries: a failure shows no toast
};
