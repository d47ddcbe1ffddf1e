/*
 * Builds the focus timer status, keeps its figures in range and converts it to and from JSON. The
 * long constructor and from_json both finish with applyBounds, so a status made either way obeys
 * the same limits. The fields stay public and a later assignment is not checked, which is why
 * progress() guards its own division. isFresh hands the timestamp and sender to ZembLiveFreshness,
 * which judges the age first and the process second.
 */
#include "ZembKit/core/Telemetry/ZembFocusLiveStatus.hpp"

#include <algorithm>
#include <cmath>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"

namespace {

// The bounds apply alike to the constructor and the decoder.
void applyBounds(ZembFocusLiveStatus& status) {
    // Held at 0 from below only: -30 becomes 0, while 2000 of 1500 seconds stays as it is and is
    // dealt with in progress().
    status.remainingSeconds = std::max<std::int64_t>(status.remainingSeconds, 0);
    // At least 1, because progress() divides by it.
    status.totalSeconds = std::max<std::int64_t>(status.totalSeconds, 1);
    status.lockedAppsCount = std::max<std::int64_t>(status.lockedAppsCount, 0);
    status.blockedDomainsCount = std::max<std::int64_t>(status.blockedDomainsCount, 0);
    // The one figure with a ceiling as well: 140 becomes 100 and -5 becomes 0.
    status.focusScorePercent = std::clamp<std::int64_t>(status.focusScorePercent, 0, 100);
    status.completedSessionsToday = std::max<std::int64_t>(status.completedSessionsToday, 0);
    status.currentStreakDays = std::max<std::int64_t>(status.currentStreakDays, 0);
    // The explicit isnan test is needed because not-a-number < 0 is false and would slip through.
    // It would also make a status unequal to itself under the defaulted ==. Positive infinity
    // passes this test.
    if (std::isnan(status.todayProductiveSeconds) || status.todayProductiveSeconds < 0)
        status.todayProductiveSeconds = 0;
}

}  // namespace

ZembFocusLiveStatus::ZembFocusLiveStatus(TimePoint timestamp, std::int32_t senderPID, bool isRunning, bool isBreak,
                                         std::string sessionModeRaw, std::int64_t remainingSeconds,
                                         std::int64_t totalSeconds, std::string currentIntention,
                                         std::optional<std::string> activeTaskID,
                                         std::optional<std::string> activeTaskTitle,
                                         std::optional<std::string> activeProjectName, bool isShieldActive,
                                         std::int64_t lockedAppsCount, std::int64_t blockedDomainsCount,
                                         bool isStrictMode, bool isAmbientPlaying, std::int64_t focusScorePercent,
                                         std::int64_t completedSessionsToday, std::int64_t currentStreakDays,
                                         double todayProductiveSeconds, bool isDockedInsideZembTask)
    : timestamp(timestamp),
      senderPID(senderPID),
      isRunning(isRunning),
      isBreak(isBreak),
      sessionModeRaw(std::move(sessionModeRaw)),
      remainingSeconds(remainingSeconds),
      totalSeconds(totalSeconds),
      currentIntention(std::move(currentIntention)),
      activeTaskID(std::move(activeTaskID)),
      activeTaskTitle(std::move(activeTaskTitle)),
      activeProjectName(std::move(activeProjectName)),
      isShieldActive(isShieldActive),
      lockedAppsCount(lockedAppsCount),
      blockedDomainsCount(blockedDomainsCount),
      isStrictMode(isStrictMode),
      isAmbientPlaying(isAmbientPlaying),
      focusScorePercent(focusScorePercent),
      completedSessionsToday(completedSessionsToday),
      currentStreakDays(currentStreakDays),
      todayProductiveSeconds(todayProductiveSeconds),
      isDockedInsideZembTask(isDockedInsideZembTask) {
    // Goes through *this once every member is set. Inside this body the bare names mean the
    // parameters, so bounding those would leave the members untouched.
    applyBounds(*this);
}

// One minus the share still remaining: with 375 of 1500 seconds left, 1 - 0.25 gives 0.75.
double ZembFocusLiveStatus::progress() const {
    // The floor of 1 is repeated here since totalSeconds can be set to 0 after construction.
    const double total = static_cast<double>(std::max<std::int64_t>(totalSeconds, 1));
    // More time remaining than the total gives a negative share: 1800 of 1500 is 1 - 1.2 = -0.2,
    // held at 0. A negative remainder set later would exceed 1 and is held at 1.
    return std::clamp(1.0 - static_cast<double>(remainingSeconds) / total, 0.0, 1.0);
}

// A default-constructed status never passes: its senderPID is 0, and only a pid above 0 can count
// as alive.
bool ZembFocusLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return ZembLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

// ordered_json keeps keys in the order they are inserted, so the order of these lines is the order
// in the written text.
void to_json(nlohmann::ordered_json& json, const ZembFocusLiveStatus& status) {
    // Filled whole, then handed over: a throw midway leaves nothing half-built.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["timestamp"] = ZembISO8601::format(status.timestamp);
    object["senderPID"] = status.senderPID;
    object["isRunning"] = status.isRunning;
    object["isBreak"] = status.isBreak;
    object["sessionModeRaw"] = status.sessionModeRaw;
    object["remainingSeconds"] = status.remainingSeconds;
    object["totalSeconds"] = status.totalSeconds;
    object["currentIntention"] = status.currentIntention;
    // An absent optional leaves its key out instead of writing null, and from_json reads such a
    // key back as absent.
    if (status.activeTaskID)
        object["activeTaskID"] = *status.activeTaskID;
    if (status.activeTaskTitle)
        object["activeTaskTitle"] = *status.activeTaskTitle;
    if (status.activeProjectName)
        object["activeProjectName"] = *status.activeProjectName;
    object["isShieldActive"] = status.isShieldActive;
    object["lockedAppsCount"] = status.lockedAppsCount;
    object["blockedDomainsCount"] = status.blockedDomainsCount;
    object["isStrictMode"] = status.isStrictMode;
    object["isAmbientPlaying"] = status.isAmbientPlaying;
    object["focusScorePercent"] = status.focusScorePercent;
    object["completedSessionsToday"] = status.completedSessionsToday;
    object["currentStreakDays"] = status.currentStreakDays;
    // The only floating-point field. JSON has no notation for infinity, which applyBounds lets
    // through, so the value passes finiteNumber first.
    object["todayProductiveSeconds"] = ZembJSON::finiteNumber(status.todayProductiveSeconds);
    object["isDockedInsideZembTask"] = status.isDockedInsideZembTask;
    json = std::move(object);
}

void from_json(const nlohmann::json& json, ZembFocusLiveStatus& status) {
    using namespace ZembJSONReader;
    // Fallbacks come from a default-constructed status, so the initial values in the struct are
    // the single place to change them.
    const ZembFocusLiveStatus defaults;
    status.timestamp = required<TimePoint>(json, "timestamp");
    status.senderPID = required<std::int32_t>(json, "senderPID");
    status.isRunning = optional(json, "isRunning", defaults.isRunning);
    status.isBreak = optional(json, "isBreak", defaults.isBreak);
    status.sessionModeRaw = optional(json, "sessionModeRaw", defaults.sessionModeRaw);
    status.remainingSeconds = optional(json, "remainingSeconds", defaults.remainingSeconds);
    status.totalSeconds = optional(json, "totalSeconds", defaults.totalSeconds);
    status.currentIntention = optional(json, "currentIntention", defaults.currentIntention);
    // The three task and project texts have no fallback: absence is kept apart from an empty text.
    status.activeTaskID = optional<std::string>(json, "activeTaskID");
    status.activeTaskTitle = optional<std::string>(json, "activeTaskTitle");
    status.activeProjectName = optional<std::string>(json, "activeProjectName");
    status.isShieldActive = optional(json, "isShieldActive", defaults.isShieldActive);
    status.lockedAppsCount = optional(json, "lockedAppsCount", defaults.lockedAppsCount);
    status.blockedDomainsCount = optional(json, "blockedDomainsCount", defaults.blockedDomainsCount);
    status.isStrictMode = optional(json, "isStrictMode", defaults.isStrictMode);
    status.isAmbientPlaying = optional(json, "isAmbientPlaying", defaults.isAmbientPlaying);
    status.focusScorePercent = optional(json, "focusScorePercent", defaults.focusScorePercent);
    status.completedSessionsToday = optional(json, "completedSessionsToday", defaults.completedSessionsToday);
    status.currentStreakDays = optional(json, "currentStreakDays", defaults.currentStreakDays);
    status.todayProductiveSeconds = optional(json, "todayProductiveSeconds", defaults.todayProductiveSeconds);
    status.isDockedInsideZembTask = optional(json, "isDockedInsideZembTask", defaults.isDockedInsideZembTask);
    // Has to come last, as it judges the decoded values: a file with totalSeconds 0 and
    // focusScorePercent 250 ends up with 1 and 100.
    applyBounds(status);
}
