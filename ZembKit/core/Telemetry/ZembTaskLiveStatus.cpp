/*
 * Turns the task planner's live figures into a JSON object and back. The full constructor and
 * from_json both end in applyBounds, so a status made either way starts within its bounds. The
 * fields stay public and to_json writes them as they stand, so a figure assigned directly
 * afterwards goes out unbounded and is raised when the reading side decodes it. isFresh hands the
 * timestamp and the sender's process ID to ZembLiveFreshness.
 */
#include "ZembKit/core/Telemetry/ZembTaskLiveStatus.hpp"

#include <algorithm>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"

namespace {

// The bounds apply alike to the constructor and the decoder.
void applyBounds(ZembTaskLiveStatus& status) {
    // The list holds addresses, so the loop writes back into the status itself: a count of -3
    // becomes 0, while 7 stays 7. There is no upper bound.
    for (std::int64_t* count : {&status.openTodayCount, &status.completedTodayCount, &status.overdueCount,
                                &status.inProgressCount, &status.plannedMinutesToday})
        *count = std::max<std::int64_t>(*count, 0);
    // The floor lies above zero, so a capacity of 0 or 10 becomes 30 and a bounded status has no
    // zero here to divide by.
    status.dailyCapacityMinutes = std::max<std::int64_t>(status.dailyCapacityMinutes, 30);
    // Applied whether or not a next task is named: 2 minutes becomes 5 even when the ID and title
    // are absent.
    status.nextBestTaskMinutes = std::max<std::int64_t>(status.nextBestTaskMinutes, 5);
}

}  // namespace

ZembTaskLiveStatus::ZembTaskLiveStatus(TimePoint timestamp, std::int32_t senderPID, std::int64_t openTodayCount,
                                       std::int64_t completedTodayCount, std::int64_t overdueCount,
                                       std::int64_t inProgressCount, std::int64_t plannedMinutesToday,
                                       std::int64_t dailyCapacityMinutes, std::optional<std::string> nextBestTaskID,
                                       std::optional<std::string> nextBestTaskTitle, std::int64_t nextBestTaskMinutes,
                                       std::optional<ZembScreenRect> miniPanelFrame,
                                       std::optional<ZembScreenRect> studioWindowFrame, bool isFocusDockedInside)
    : timestamp(timestamp),
      senderPID(senderPID),
      openTodayCount(openTodayCount),
      completedTodayCount(completedTodayCount),
      overdueCount(overdueCount),
      inProgressCount(inProgressCount),
      plannedMinutesToday(plannedMinutesToday),
      dailyCapacityMinutes(dailyCapacityMinutes),
      nextBestTaskID(std::move(nextBestTaskID)),
      nextBestTaskTitle(std::move(nextBestTaskTitle)),
      nextBestTaskMinutes(nextBestTaskMinutes),
      miniPanelFrame(miniPanelFrame),
      studioWindowFrame(studioWindowFrame),
      isFocusDockedInside(isFocusDockedInside) {
    // Has to go through *this: in this body the bare names mean the parameters, and raising those
    // would leave the members as they were.
    applyBounds(*this);
}

bool ZembTaskLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return ZembLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

void to_json(nlohmann::ordered_json& json, const ZembTaskLiveStatus& status) {
    // Filled whole, then handed over: a throw midway leaves nothing half-built.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the output.
    object["timestamp"] = ZembISO8601::format(status.timestamp);
    object["senderPID"] = status.senderPID;
    object["openTodayCount"] = status.openTodayCount;
    object["completedTodayCount"] = status.completedTodayCount;
    object["overdueCount"] = status.overdueCount;
    object["inProgressCount"] = status.inProgressCount;
    object["plannedMinutesToday"] = status.plannedMinutesToday;
    object["dailyCapacityMinutes"] = status.dailyCapacityMinutes;
    // An absent optional leaves its key out instead of writing null, here and for the title and
    // the two frames. The minutes below are written even when no task is named.
    if (status.nextBestTaskID)
        object["nextBestTaskID"] = *status.nextBestTaskID;
    if (status.nextBestTaskTitle)
        object["nextBestTaskTitle"] = *status.nextBestTaskTitle;
    object["nextBestTaskMinutes"] = status.nextBestTaskMinutes;
    if (status.miniPanelFrame)
        object["miniPanelFrame"] = *status.miniPanelFrame;
    if (status.studioWindowFrame)
        object["studioWindowFrame"] = *status.studioWindowFrame;
    object["isFocusDockedInside"] = status.isFocusDockedInside;
    json = std::move(object);
}

// Fills the caller's object field by field, so an exception midway leaves it partly overwritten
// and not yet bounded. Decoding through get<>() avoids this, because the half-filled object is
// discarded with the throw.
void from_json(const nlohmann::json& json, ZembTaskLiveStatus& status) {
    using namespace ZembJSONReader;
    // A default-built status supplies the fallbacks, so the initial values live in the header
    // alone: a record without a capacity gets 360 minutes, one without task minutes gets 25.
    const ZembTaskLiveStatus defaults;
    status.timestamp = required<TimePoint>(json, "timestamp");
    status.senderPID = required<std::int32_t>(json, "senderPID");
    status.openTodayCount = optional(json, "openTodayCount", defaults.openTodayCount);
    status.completedTodayCount = optional(json, "completedTodayCount", defaults.completedTodayCount);
    status.overdueCount = optional(json, "overdueCount", defaults.overdueCount);
    status.inProgressCount = optional(json, "inProgressCount", defaults.inProgressCount);
    status.plannedMinutesToday = optional(json, "plannedMinutesToday", defaults.plannedMinutesToday);
    status.dailyCapacityMinutes = optional(json, "dailyCapacityMinutes", defaults.dailyCapacityMinutes);
    status.nextBestTaskID = optional<std::string>(json, "nextBestTaskID");
    status.nextBestTaskTitle = optional<std::string>(json, "nextBestTaskTitle");
    status.nextBestTaskMinutes = optional(json, "nextBestTaskMinutes", defaults.nextBestTaskMinutes);
    status.miniPanelFrame = optional<ZembScreenRect>(json, "miniPanelFrame");
    status.studioWindowFrame = optional<ZembScreenRect>(json, "studioWindowFrame");
    status.isFocusDockedInside = optional(json, "isFocusDockedInside", defaults.isFocusDockedInside);
    // Comes last because the numbers read above may be anything the writer stored: an overdue
    // count of -2 and a capacity of 10 end as 0 and 30.
    applyBounds(status);
}
