/*
 * Keeps the history of cleanups and put backs as a JSON array in one file and sums it up as a
 * total or by week. Every recording method builds a record and hands it to add, which loads,
 * changes and saves the file under a mutex and a file lock; its SameID argument decides what
 * happens when the ID is already there. Reading checks each object in decodeRecord. The sums work
 * on the records passed in and touch neither file nor lock.
 */
#include "foundation/ActivityLog.h"

#include "foundation/DataFile.h"
#include "foundation/JsonArray.h"
#include "platform/FileLock.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace quarnvel {

namespace {

using nlohmann::json;

// Two numbers can only overflow when they have the same sign, so the sign of b tells which end was
// passed: the maximum plus 1 stays the maximum.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// The put backs that count against the cleanups: those of a feature that records its
// cleanups here. Startup and Optimize record their moves for Recover only.
std::vector<const ActivityRecord *> countedPutBacks(const std::vector<ActivityRecord> &records)
{
    // Two passes, so a put back counts even when it stands before its feature's cleanup in the
    // list. The views and the returned pointers refer into records, which must stay alive and
    // unchanged while they are used.
    std::set<std::string_view> cleaning;
    for (const ActivityRecord &record : records) {
        if (!record.putBack)
            cleaning.insert(record.feature);
    }
    std::vector<const ActivityRecord *> counted;
    for (const ActivityRecord &record : records) {
        if (record.putBack && cleaning.contains(record.feature))
            counted.push_back(&record);
    }
    return counted;
}

// Accepts an object only when the six required fields are present with the right types and the ID
// and date can be parsed; otherwise it returns nothing. Keys it does not know are ignored.
std::optional<ActivityRecord> decodeRecord(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto id = object.find("id");
    const auto date = object.find("date");
    const auto feature = object.find("feature");
    const auto items = object.find("items");
    const auto bytes = object.find("bytes");
    const auto permanent = object.find("permanent");
    if (id == object.end() || date == object.end() || feature == object.end() || items == object.end()
        || bytes == object.end() || permanent == object.end())
        return std::nullopt;
    if (!id->is_string() || !date->is_string() || !feature->is_string() || !items->is_number_integer()
        || !bytes->is_number_integer() || !permanent->is_boolean())
        return std::nullopt;
    // Integers above the signed range do not fit the record.
    if ((items->is_number_unsigned() && items->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
        || (bytes->is_number_unsigned() && bytes->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    // Written only for items put back, so older records read as cleanups.
    const auto putBack = object.find("putBack");
    // A missing key is fine and means false, but a value of another type rejects the whole record.
    if (putBack != object.end() && !putBack->is_boolean())
        return std::nullopt;
    auto uuid = Uuid::fromString(id->get<std::string>());
    auto when = parseIso8601(date->get<std::string>());
    if (!uuid || !when)
        return std::nullopt;
    ActivityRecord record {*uuid, *when, feature->get<std::string>(), items->get<std::int64_t>(),
        bytes->get<std::int64_t>(), permanent->get<bool>(), putBack != object.end() && putBack->get<bool>()};
    // Written only for a cleanup that both moved and deleted items.
    for (auto [key, part] : {std::pair {"deletedItems", &record.deletedItems}, {"deletedBytes", &record.deletedBytes}}) {
        const auto found = object.find(key);
        if (found == object.end())
            continue;
        // The parser stores non-negative integers as unsigned, so this test also turns down
        // negative counts.
        if (!found->is_number_unsigned() || found->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
            return std::nullopt;
        *part = found->get<std::int64_t>();
    }
    return record;
}

LoadedRecords<ActivityRecord> loadHistory(const std::string &path)
{
    return loadRecords<ActivityRecord>(path, decodeRecord);
}

} // namespace

// One mutex for all paths, created on first use. It is not recursive, so code that holds it must
// not call all, add or clear.
std::mutex &ActivityLog::lock()
{
    static std::mutex mutex;
    return mutex;
}

std::string ActivityLog::encode(const std::vector<ActivityRecord> &records)
{
    json array = json::array();
    for (const ActivityRecord &record : records) {
        json object {{"id", record.id.toString()}, {"date", iso8601(record.date)}, {"feature", record.feature},
            {"items", record.items}, {"bytes", record.bytes}, {"permanent", record.permanent}};
        if (record.putBack)
            object["putBack"] = true;
        // Both keys are written together or not at all, and decodeRecord leaves the fields alone
        // when they are absent.
        if (record.deletedItems > 0) {
            object["deletedItems"] = record.deletedItems;
            object["deletedBytes"] = record.deletedBytes;
        }
        array.push_back(std::move(object));
    }
    // With the replace handler, bytes in a feature name that are not valid UTF-8 become a
    // replacement character; the default handler would throw and the history would not be saved.
    return array.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::vector<ActivityRecord>> ActivityLog::decode(std::string_view bytes)
{
    return decodeJsonArray<ActivityRecord>(bytes, decodeRecord);
}

std::vector<ActivityRecord> ActivityLog::all(const std::string &path)
{
    std::lock_guard guard(lock());
    std::vector<ActivityRecord> records = loadHistory(path).records;
    // Newest first. The stable sort keeps records with the same date in the order they have in the
    // file.
    std::stable_sort(records.begin(), records.end(),
        [](const ActivityRecord &a, const ActivityRecord &b) { return a.date > b.date; });
    return records;
}

void ActivityLog::append(const std::string &feature, std::int64_t items, std::int64_t bytes, bool permanent, Date date,
    const std::string &path)
{
    (void)add({Uuid::random(), date, feature, items, std::max<std::int64_t>(bytes, 0), permanent, false}, path,
        SameID::replace); // the history is best effort
}

void ActivityLog::appendCleanup(
    const std::string &feature, ActivityPart moved, ActivityPart deleted, Date date, const std::string &path)
{
    (void)appendCleanup(Uuid::random(), feature, moved, deleted, date, path); // the history is best effort
}

// Writes one record for both parts and returns whether the history holds it. Calling again with
// the same ID overwrites the earlier record instead of adding a second.
bool ActivityLog::appendCleanup(const Uuid &id, const std::string &feature, ActivityPart moved, ActivityPart deleted,
    Date date, const std::string &path)
{
    moved.bytes = std::max<std::int64_t>(moved.bytes, 0);
    deleted.bytes = std::max<std::int64_t>(deleted.bytes, 0);
    // Moving 3 items of 300 bytes and deleting 2 of 50 gives 5 items, 350 bytes, permanent false,
    // and below that 2 deleted items of 50 bytes. With nothing moved, permanent is true and the
    // deleted fields stay unset.
    ActivityRecord record {id, date, feature, saturatingAdd(moved.items, deleted.items),
        saturatingAdd(moved.bytes, deleted.bytes), moved.items == 0, false};
    // A cleanup that only moved, or only deleted, reads as it always did.
    if (moved.items > 0 && deleted.items > 0) {
        record.deletedItems = deleted.items;
        record.deletedBytes = deleted.bytes;
    }
    return add(std::move(record), path, SameID::replace);
}

// Fills a gap only: if a record with this ID exists it is left as it is, whatever numbers are
// passed here. A record added this way counts as not permanent.
void ActivityLog::settleCleanup(const Uuid &id, const std::string &feature, std::int64_t items, std::int64_t bytes,
    Date date, const std::string &path)
{
    (void)add({id, date, feature, items, std::max<std::int64_t>(bytes, 0), false, false}, path,
        SameID::keep); // the history is best effort
}

// Can be called again with the same ID and a higher count: 2 items and then 5 leaves 5, while 5
// and then 2 still leaves 5.
void ActivityLog::recordPutBack(const Uuid &id, const std::string &feature, std::int64_t items, std::int64_t bytes,
    Date date, const std::string &path)
{
    (void)add({id, date, feature, items, std::max<std::int64_t>(bytes, 0), false, true}, path,
        SameID::raise); // the history is best effort
}

// Returns true when the record was saved, and also when an existing one stands and nothing needs
// writing.
bool ActivityLog::add(ActivityRecord record, const std::string &path, SameID sameID)
{
    // Both locks are held from the load to the save. Otherwise another writer could save in
    // between and its record would be lost.
    std::lock_guard guard(lock());
    const auto fileLock = FileLock::acquire(path); // without it the write below fails as well
    LoadedRecords<ActivityRecord> history = loadHistory(path);
    // A history that exists but cannot be read now may be readable later: never replace it.
    if (history.unreadable)
        return false;
    if (const auto same = std::ranges::find(history.records, record.id, &ActivityRecord::id);
        same != history.records.end()) {
        // A cleanup's own record stands; a put back counted again after a kill only grows.
        if (sameID == SameID::keep || (sameID == SameID::raise && same->items >= record.items))
            return true;
        *same = std::move(record);
    } else
        history.records.push_back(std::move(record));
    // Drops from the front, which is the order of adding and not of date. One record over the
    // limit removes one.
    if (history.records.size() > maximumRecords)
        history.records.erase(
            history.records.begin(), history.records.end() - static_cast<std::ptrdiff_t>(maximumRecords));
    return saveDataFile(path, encode(history.records), history.replacing());
}

void ActivityLog::clear(const std::string &path)
{
    // Takes the same locks as add, so the file is not removed between another add's load and save,
    // which would bring the old records back.
    std::lock_guard guard(lock());
    const auto fileLock = FileLock::acquire(path);
    (void)sys::unlinkat(AT_FDCWD, path, 0); // a missing file is already clear
}

// Cleanups of 100 and 50 bytes with 30 put back give 120. The result does not go below 0, even
// when more was put back than the records show as cleaned.
std::int64_t ActivityLog::totalBytes(const std::vector<ActivityRecord> &records)
{
    std::int64_t cleaned = 0;
    for (const ActivityRecord &record : records) {
        if (!record.putBack)
            cleaned = saturatingAdd(cleaned, record.bytes);
    }
    return std::max<std::int64_t>(saturatingAdd(cleaned, -putBackBytes(records)), 0);
}

std::int64_t ActivityLog::putBackBytes(const std::vector<ActivityRecord> &records)
{
    std::int64_t total = 0;
    for (const ActivityRecord *record : countedPutBacks(records))
        total = saturatingAdd(total, std::max<std::int64_t>(record->bytes, 0));
    return total;
}

// Returns one entry per week, the current week first and then going back, including weeks with no
// records. The list is empty when weeks is not positive or the calendar cannot give the start of
// this week.
std::vector<ActivityWeek> ActivityLog::weekly(
    const std::vector<ActivityRecord> &records, int weeks, Date now, const WeekCalendar &calendar)
{
    std::vector<ActivityWeek> result;
    const std::optional<Date> current = calendar.startOfWeek(now);
    if (!current || weeks <= 0)
        return result;
    result.reserve(static_cast<std::size_t>(weeks));
    // Chosen from all records, so a put back counts even when its feature's cleanup lies in
    // another week.
    const std::vector<const ActivityRecord *> counted = countedPutBacks(records);
    for (int offset = 0; offset < weeks; ++offset) {
        const Date start = calendar.addingWeeks(*current, -offset).value_or(*current);
        // If the calendar cannot give an end, the end equals the start, no date fits and the week
        // stays at 0.
        const Date end = calendar.addingWeeks(start, 1).value_or(start);
        ActivityWeek week {start, 0, 0};
        ActivityWeek back {start, 0, 0};
        const auto add = [&](ActivityWeek &sum, const ActivityRecord &record) {
            // The start belongs to the week and the end to the next one, so a record exactly on
            // the boundary is counted once.
            if (record.date >= start && record.date < end) {
                sum.bytes = saturatingAdd(sum.bytes, record.bytes);
                sum.items = saturatingAdd(sum.items, record.items);
            }
        };
        for (const ActivityRecord &record : records) {
            if (!record.putBack)
                add(week, record);
        }
        for (const ActivityRecord *record : counted)
            add(back, *record);
        // A put back lowers the week it happened in, not the week of the cleanup. With 100 bytes
        // cleaned last week and put back in this one, last week still shows 100 and this week 0,
        // while totalBytes gives 0; the weeks need not add up to the total.
        week.bytes = std::max<std::int64_t>(saturatingAdd(week.bytes, -back.bytes), 0);
        week.items = std::max<std::int64_t>(saturatingAdd(week.items, -back.items), 0);
        result.push_back(week);
    }
    return result;
}

} // namespace quarnvel
