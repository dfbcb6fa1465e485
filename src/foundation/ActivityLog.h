#pragma once

#include "foundation/ActivityRecord.h"
#include "foundation/DataFile.h"
#include "foundation/WeekCalendar.h"

#include <mutex>
#include <string>
#include <vector>

namespace quarnvel {

// What one cleanup moved to the Trash, or deleted.
struct ActivityPart {
    std::int64_t items = 0;
    std::int64_t bytes = 0;
};

// Totals of one calendar week of the history.
struct ActivityWeek {
    Date start;
    std::int64_t bytes = 0;
    std::int64_t items = 0;

    bool operator==(const ActivityWeek &) const = default;
};

// The history of completed cleanups, "Activity.json" in the data folder. Best effort:
// no failure to read or write it ever reaches the caller. Changes hold a lock file
// beside it, so two processes lose none of each other's records.
class ActivityLog {
public:
    static constexpr std::size_t maximumRecords = 5000;

    // Every read, read-append-save and removal of the file holds it.
    [[nodiscard]] static std::mutex &lock();

    // Newest first; equal dates keep their file order.
    [[nodiscard]] static std::vector<ActivityRecord> all(const std::string &path);
    static void append(const std::string &feature, std::int64_t items, std::int64_t bytes, bool permanent, Date date,
        const std::string &path);
    // One cleanup that may have moved some items and deleted others: one record with both parts.
    static void appendCleanup(
        const std::string &feature, ActivityPart moved, ActivityPart deleted, Date date, const std::string &path);
    // The same under the record its batch names for Recover (RecoveryRecorder::count): it
    // replaces the record a reading of the journal settled for it meanwhile. False when the
    // history could not be written.
    [[nodiscard]] static bool appendCleanup(const Uuid &id, const std::string &feature, ActivityPart moved,
        ActivityPart deleted, Date date, const std::string &path);
    // A cleanup whose own record was never written, counted from its batch by a reading of the
    // recovery journal: added only while the history holds no record under its id.
    static void settleCleanup(const Uuid &id, const std::string &feature, std::int64_t items, std::int64_t bytes,
        Date date, const std::string &path);
    // Items Recover put back from the Trash for a feature. A later call with the same id
    // replaces the record when it counts more items, so one put back stays one record and
    // counting it again changes nothing.
    static void recordPutBack(const Uuid &id, const std::string &feature, std::int64_t items, std::int64_t bytes,
        Date date, const std::string &path);
    static void clear(const std::string &path);
    // Bytes cleaned less bytes put back, never below zero; sums saturate. Only put backs of a
    // feature whose cleanups the history holds are taken off.
    [[nodiscard]] static std::int64_t totalBytes(const std::vector<ActivityRecord> &records);
    // Bytes put back from the Trash that count against the cleanups, saturating.
    [[nodiscard]] static std::int64_t putBackBytes(const std::vector<ActivityRecord> &records);
    // Per-week totals, the current week first, what was put back that week taken off; sums
    // saturate and stay at zero or more.
    [[nodiscard]] static std::vector<ActivityWeek> weekly(
        const std::vector<ActivityRecord> &records, int weeks, Date now, const WeekCalendar &calendar);

    // The file's exact text, compact, dates in ISO 8601.
    [[nodiscard]] static std::string encode(const std::vector<ActivityRecord> &records);
    // Nothing when any record lacks a key, has a wrong type or a date in another form;
    // reading the file keeps the records that decode.
    [[nodiscard]] static std::optional<std::vector<ActivityRecord>> decode(std::string_view bytes);

private:
    // What a record does to one the history already holds under its id.
    enum class SameID { replace, keep, raise };
    [[nodiscard]] static bool add(ActivityRecord record, const std::string &path, SameID same);
};

} // namespace quarnvel
