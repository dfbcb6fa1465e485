#include "foundation/RecoveryBatchLog.h"

#include "foundation/JsonArray.h"
#include "foundation/JsonFileName.h"
#include "foundation/RecoveryJournal.h"
#include "platform/FileLock.h"
#include "platform/NoFollowPath.h"
#include "platform/ProcessTable.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unistd.h>

namespace quarnvel {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::size_t maximumLogBytes = 64u << 20;

// The batches of this process whose outcome is still to come, and the entries it is putting
// back; guarded by the journal's lock. Never destroyed: a put back on a pool thread may still
// end while the process exits.
std::set<std::string> &openBatches()
{
    static auto *batches = new std::set<std::string>;
    return *batches;
}

std::uint64_t ownStartTime()
{
    static const std::uint64_t started = ProcessTable("/proc").startTime(::getpid()).value_or(0);
    return started;
}

// A batch's process still at work: this one with the batch open, or another one alive.
bool stillRunning(const std::string &batch, std::int64_t pid, std::uint64_t started)
{
    if (pid == ::getpid() && started == ownStartTime())
        return openBatches().contains(batch);
    return pid > 0 && ProcessTable("/proc").startTime(static_cast<pid_t>(pid)) == started;
}

ordered_json itemObject(const Uuid &id, const std::string &original, const std::string &trashed,
    const std::optional<std::int64_t> &bytes)
{
    ordered_json item = {{"id", id.toString()}};
    setFileName(item, "original", original);
    setFileName(item, "trashed", trashed);
    if (bytes)
        item["bytes"] = std::max<std::int64_t>(*bytes, 0);
    return item;
}

// Where a batch or a put back is counted, as its line names it. Only a history beside the
// journal is named, so that no reading of the log writes anywhere else.
void setCount(ordered_json &line, const std::optional<ActivityCount> &count, const std::string &journal)
{
    const auto slash = journal.rfind('/');
    if (!count || slash == std::string::npos || count->activityLog.rfind('/') != slash
        || !count->activityLog.starts_with(std::string_view(journal).substr(0, slash + 1)))
        return;
    ordered_json counted = {{"record", count->record.toString()}, {"date", iso8601(count->date)}};
    setFileName(counted, "log", count->activityLog.substr(slash + 1));
    line["count"] = std::move(counted);
}

std::string textMember(const json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The count a line names, its history found beside the journal.
std::optional<ActivityCount> countOf(const json &line, const std::string &journal)
{
    const auto count = line.find("count");
    if (count == line.end() || !count->is_object())
        return std::nullopt;
    const auto log = fileName(*count, "log");
    const auto record = Uuid::fromString(textMember(*count, "record"));
    const auto date = parseIso8601(textMember(*count, "date"));
    if (!log || !sys::isPlainName(*log) || !record || !date)
        return std::nullopt;
    return ActivityCount {journal.substr(0, journal.rfind('/') + 1) + *log, *record, *date};
}

std::string intentLine(const Uuid &batch, const std::string &feature, Date now, const ordered_json &items,
    const std::optional<ActivityCount> &count = std::nullopt, const std::string &journal = {})
{
    ordered_json line = {{"intent", batch.toString()}, {"feature", feature}, {"movedAt", iso8601(now)},
        {"pid", ::getpid()}, {"started", ownStartTime()}};
    setCount(line, count, journal);
    line["items"] = items; // last, so that a line cut short keeps its head (cutIntent)
    return line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::string outcomeLine(const Uuid &batch, const ordered_json &moved, ActivityCounted counted = ActivityCounted::no)
{
    ordered_json line = {{"outcome", batch.toString()}, {"moved", moved}};
    if (counted == ActivityCounted::yes)
        line["counted"] = true;
    return line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// An item of the intent that moved, named by its origin and its Trash path.
ordered_json movedObject(const std::string &original, const std::string &trashed,
    const std::optional<std::int64_t> &device, const std::optional<std::uint64_t> &inode)
{
    ordered_json moved = ordered_json::object();
    setFileName(moved, "original", original);
    setFileName(moved, "trashed", trashed);
    if (device && inode) {
        moved["device"] = *device;
        moved["inode"] = *inode;
    }
    return moved;
}

struct LoggedBatch {
    std::string feature;
    Date movedAt;
    std::int64_t pid = 0;
    std::uint64_t started = 0;
    std::vector<RecoveryEntry> items; // in intent order, without identity yet
    // By origin and Trash path, once the outcome is in; an outcome written before origins
    // were recorded has an empty origin.
    std::optional<std::map<std::pair<std::string, std::string>, json>> moved;
    std::optional<ActivityCount> count; // where the removal is counted
    bool counted = false; // its own record was written, or it had nothing to count
    std::string lines; // the batch's own lines, kept while it runs
};

// The entries of a batch being put back, marked before the first item moved, and where
// the put back is counted: count's log is the name of the history beside the journal.
struct PutBackMark {
    std::string key;
    std::vector<Uuid> entries;
    std::string feature;
    std::optional<ActivityCount> count;
    std::int64_t pid = 0;
    std::uint64_t started = 0;
    std::string line;
};

// A mark line; one written by an earlier version names a single entry by its key.
std::optional<PutBackMark> markOf(const json &line, std::string_view text, const std::string &journal)
{
    const auto key = line.find("puttingBack");
    if (key == line.end() || !key->is_string())
        return std::nullopt;
    PutBackMark mark {key->get<std::string>(), {}, textMember(line, "feature"), countOf(line, journal),
        line.value("pid", std::int64_t {0}), line.value("started", std::uint64_t {0}), std::string(text) + "\n"};
    if (const auto entries = line.find("entries"); entries != line.end() && entries->is_array()) {
        for (const json &entry : *entries) {
            if (const auto id = entry.is_string() ? Uuid::fromString(entry.get<std::string>()) : std::nullopt)
                mark.entries.push_back(*id);
        }
    } else if (const auto id = Uuid::fromString(mark.key)) {
        mark.entries.push_back(*id);
    }
    return mark;
}

struct ReadLog {
    std::vector<std::pair<std::string, LoggedBatch>> batches;
    std::vector<PutBackMark> putBacks;
    bool damaged = false; // a line did not decode
};

// What still decodes of an intent line that a kill or a damaged byte cut: its head and each
// whole item; discarded when the head is gone too.
json cutIntent(std::string_view text)
{
    constexpr std::string_view head = R"({"intent":")";
    constexpr std::string_view itemsKey = R"(,"items":[)";
    const std::size_t items = text.find(itemsKey);
    if (!text.starts_with(head) || items == std::string_view::npos)
        return json(json::value_t::discarded);
    json line = json::parse(std::string(text.substr(0, items)) + "}", nullptr, false);
    if (!line.is_object())
        return line;
    line["items"] = salvageJsonRecords<json>(text.substr(items + itemsKey.size()), R"({"id":")",
        [](const json &item) { return item.is_object() ? std::optional(item) : std::nullopt; });
    return line;
}

// The batches of the log in the order their intents came, and the put backs marked in it;
// undecodable lines (a write cut short) are passed over.
ReadLog readLog(const std::string &bytes, const std::string &journal)
{
    ReadLog log;
    std::vector<std::pair<std::string, LoggedBatch>> &batches = log.batches;
    std::map<std::string, std::size_t> index;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string_view text(bytes.data() + start, end - start);
        start = end + 1;
        json line = json::parse(text, nullptr, false);
        if (!line.is_object()) {
            log.damaged = log.damaged || !text.empty();
            line = cutIntent(text);
            if (!line.is_object())
                continue;
        }
        if (const auto intent = line.find("intent"); intent != line.end() && intent->is_string()) {
            const auto movedAt = parseIso8601(line.value("movedAt", ""));
            const auto items = line.find("items");
            if (!movedAt || items == line.end() || !items->is_array())
                continue;
            const std::string key = intent->get<std::string>();
            auto [found, added] = index.try_emplace(key, batches.size());
            if (added)
                batches.emplace_back(key, LoggedBatch {});
            LoggedBatch &batch = batches[found->second].second;
            if (added) { // a later intent line of the batch only adds items
                batch.feature = line.value("feature", "");
                batch.movedAt = *movedAt;
                batch.pid = line.value("pid", std::int64_t {0});
                batch.started = line.value("started", std::uint64_t {0});
                batch.count = countOf(line, journal);
            }
            for (const json &item : *items) {
                const auto id = Uuid::fromString(item.value("id", ""));
                const auto original = fileName(item, "original");
                const auto trashed = fileName(item, "trashed");
                if (!id || !original || !trashed)
                    continue;
                RecoveryEntry entry {*id, *original, *trashed, *movedAt, batch.feature, Uuid::fromString(key),
                    std::nullopt, std::nullopt, std::nullopt};
                if (const auto bytes = item.find("bytes"); bytes != item.end() && bytes->is_number_integer())
                    entry.bytes = std::max<std::int64_t>(bytes->get<std::int64_t>(), 0);
                batch.items.push_back(std::move(entry));
            }
            batch.lines += std::string(text) + "\n";
        } else if (auto mark = markOf(line, text, journal)) {
            log.putBacks.push_back(std::move(*mark));
        } else if (const auto outcome = line.find("outcome"); outcome != line.end() && outcome->is_string()) {
            const auto found = index.find(outcome->get<std::string>());
            const auto moved = line.find("moved");
            if (found == index.end() || moved == line.end() || !moved->is_array())
                continue;
            LoggedBatch &batch = batches[found->second].second;
            if (!batch.moved) // a batch recorded move by move has an outcome line per move
                batch.moved.emplace();
            const auto counted = line.find("counted");
            batch.counted = batch.counted || (counted != line.end() && counted->is_boolean() && counted->get<bool>());
            for (const json &item : *moved) {
                if (const auto trashed = item.is_object() ? fileName(item, "trashed") : std::nullopt)
                    (*batch.moved)[{fileName(item, "original").value_or(""), *trashed}] = item;
            }
        }
    }
    return log;
}

// The Trash folders beside trash ("…/files/"): its items and its info files.
struct TrashSides {
    std::string files;
    std::string info;
};

std::optional<TrashSides> trashSides(const std::string &trash)
{
    constexpr std::string_view files = "/files/";
    if (!trash.ends_with(files))
        return std::nullopt;
    const std::string folder = trash.substr(0, trash.size() - files.size());
    return TrashSides {folder + "/files", folder + "/info"};
}

// What a move cut short left of an item that never arrived: its private folder, once
// empty, and the info file that claimed its name.
void tidyUnarrived(const RecoveryEntry &item, const std::string &trash, const TrashSides &sides)
{
    const std::vector<std::string> components
        = nofollow::pathComponents(std::string_view(item.trashed).substr(trash.size()));
    if (components.empty() || !sys::isPlainName(components.front()))
        return;
    const std::string &top = components.front();
    auto files = sys::openat(AT_FDCWD, sides.files, O_RDONLY | O_DIRECTORY);
    auto info = sys::openat(AT_FDCWD, sides.info, O_RDONLY | O_DIRECTORY);
    if (!files || !info)
        return;
    if (components.size() >= 2) {
        if (!top.starts_with(privateFolderPrefix) || !sys::unlinkat(files->get(), top, AT_REMOVEDIR))
            return; // not ours, or something is in it
    } else if (sys::statAt(files->get(), top)) {
        return;
    }
    // Only the claim this batch wrote: its Path is the item's origin, or the private folder's,
    // or it is empty (a write cut short right after the name was claimed).
    const auto text = sys::readFileAt(info->get(), top + ".trashinfo", 64 * 1024);
    if (text
        && (components.size() >= 2 || text->empty()
            || infoNamesOriginal(*text, item.original)))
        (void)sys::unlinkat(info->get(), top + ".trashinfo", 0); // a leftover: it lists nothing
}

// An item of a batch without outcome that is in the Trash: under its own private folder, or
// under a name whose info file this batch wrote for its origin.
bool arrived(const RecoveryEntry &item, const std::string &trash, const TrashSides &sides)
{
    if (!sys::statAt(AT_FDCWD, item.trashed))
        return false;
    const std::vector<std::string> components
        = nofollow::pathComponents(std::string_view(item.trashed).substr(trash.size()));
    if (components.size() >= 2)
        return components.front().starts_with(privateFolderPrefix);
    const auto text = sys::readFileAt(AT_FDCWD, sides.info + "/" + components.front() + ".trashinfo", 64 * 1024);
    return text && infoNamesOriginal(*text, item.original);
}

} // namespace

bool infoNamesOriginal(std::string_view info, const std::string &original)
{
    return info.find("\nPath=" + TrashLocation::infoPath(original) + "\n") != std::string_view::npos;
}

std::string batchLog(const std::string &journal)
{
    return journal + ".batches";
}

std::string settledLines(const std::vector<RecoveryEntry> &entries)
{
    std::string lines;
    for (std::size_t first = 0; first < entries.size();) {
        std::size_t last = first;
        while (last < entries.size() && entries[last].batch == entries[first].batch
            && entries[last].feature == entries[first].feature && entries[last].movedAt == entries[first].movedAt)
            ++last;
        const Uuid batch = entries[first].batch.value_or(Uuid::random());
        ordered_json items = ordered_json::array();
        ordered_json moved = ordered_json::array();
        for (std::size_t i = first; i < last; ++i) {
            const RecoveryEntry &entry = entries[i];
            items.push_back(itemObject(entry.id, entry.original, entry.trashed, entry.bytes));
            moved.push_back(movedObject(entry.original, entry.trashed, entry.device, entry.inode));
        }
        lines += intentLine(batch, entries[first].feature, entries[first].movedAt, items) + outcomeLine(batch, moved);
        first = last;
    }
    return lines;
}

SysResult<void> RecoveryJournal::append(const std::string &path, const std::string &lines, Append how)
{
    const FileLock fileLock = QV_TRY(FileLock::acquire(path));
    const std::string log = batchLog(path);
    const UniqueFd file = QV_TRY(sys::openat(AT_FDCWD, log, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, 0600));
    // A line an earlier write cut short is ended first, so that it spoils only itself.
    std::string text = lines;
    const RawStat stat = QV_TRY(sys::fstat(file.get()));
    char last = '\n';
    if (stat.size > 0 && ::pread(file.get(), &last, 1, static_cast<off_t>(stat.size - 1)) != 1)
        return sysFailure("pread");
    if (last != '\n')
        text.insert(0, "\n");
    if (auto written = sys::writeAll(file.get(), text); !written) {
        // A partial line must not stand as the start of the next one.
        (void)::ftruncate(file.get(), static_cast<off_t>(stat.size)); // best effort: the error is the answer
        return written;
    }
    if (how == Append::synced && ::fdatasync(file.get()) != 0)
        return sysFailure("fdatasync");
    return {};
}

SysResult<Uuid> RecoveryJournal::begin(const std::vector<RecoveryMove> &planned, const std::string &feature,
    const std::string &path, const std::string &trash, Date now, const std::optional<ActivityCount> &count)
{
    const std::vector<RecoveryMove> kept = inTrash(planned, trash);
    if (kept.size() > maximumEntries)
        return sysFailure("recovery journal", EFBIG);
    const Uuid batch = Uuid::random();
    ordered_json items = ordered_json::array();
    for (const RecoveryMove &move : kept)
        items.push_back(itemObject(Uuid::random(), move.original, move.trashed, move.bytes));
    std::lock_guard guard(lock());
    openBatches().insert(batch.toString());
    if (auto appended = append(path, intentLine(batch, feature, now, items, count, path), Append::synced); !appended) {
        openBatches().erase(batch.toString());
        return std::unexpected(appended.error());
    }
    return batch;
}

SysResult<void> RecoveryJournal::amend(
    const Uuid &batch, const RecoveryMove &planned, const std::string &path, const std::string &trash)
{
    const std::vector<RecoveryMove> kept = inTrash({planned}, trash);
    if (kept.empty())
        return {};
    ordered_json items = ordered_json::array();
    items.push_back(itemObject(Uuid::random(), kept.front().original, kept.front().trashed, kept.front().bytes));
    std::lock_guard guard(lock());
    // The feature and time of the first intent stand; this line only adds its item.
    return append(path, intentLine(batch, "", Date {}, items), Append::synced);
}

SysResult<void> RecoveryJournal::finish(
    const Uuid &batch, const std::vector<RecoveryMove> &moved, const std::string &path, ActivityCounted counted)
{
    ordered_json items = ordered_json::array();
    for (const RecoveryMove &move : moved) {
        std::optional<std::int64_t> device;
        std::optional<std::uint64_t> inode;
        if (auto info = sys::statAt(AT_FDCWD, move.trashed)) {
            device = static_cast<std::int64_t>(info->device);
            inode = info->inode;
        }
        items.push_back(movedObject(move.original, move.trashed, device, inode));
    }
    std::lock_guard guard(lock());
    openBatches().erase(batch.toString());
    // Not synced: an outcome lost with the machine is settled from the intent, against the Trash.
    return append(path, outcomeLine(batch, items, counted), Append::written);
}

SysResult<void> RecoveryJournal::markPuttingBack(const Uuid &mark, const RecoveryBatch &batch,
    const std::optional<ActivityCount> &count, const std::string &path)
{
    ordered_json entries = ordered_json::array();
    for (const RecoveryEntry &entry : batch.entries)
        entries.push_back(entry.id.toString());
    ordered_json line = {{"puttingBack", mark.toString()}, {"entries", std::move(entries)},
        {"feature", batch.feature}, {"pid", ::getpid()}, {"started", ownStartTime()}};
    setCount(line, count, path);
    std::lock_guard guard(lock());
    openBatches().insert(mark.toString());
    return append(path, line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n", Append::synced);
}

void RecoveryJournal::endPuttingBack(const Uuid &mark)
{
    std::lock_guard guard(lock());
    openBatches().erase(mark.toString()); // its mark goes with the next fold
}

RecoveryJournal::Folded RecoveryJournal::fold(
    std::vector<RecoveryEntry> &records, const std::string &path, const std::string &trash)
{
    Folded folded;
    const auto log = sys::readFileAt(AT_FDCWD, batchLog(path), maximumLogBytes);
    if (!log || log->empty())
        return folded;
    folded.any = true;
    std::string &kept = folded.kept;
    const std::optional<TrashSides> sides = trashSides(trash);
    std::set<Uuid> known;
    for (const RecoveryEntry &entry : records)
        known.insert(entry.id);
    ReadLog read = readLog(*log, path);
    folded.damaged = read.damaged;
    for (auto &[key, batch] : read.batches) {
        if (!batch.moved && stillRunning(key, batch.pid, batch.started)) {
            kept += batch.lines;
            continue;
        }
        std::set<Uuid> batchItems;
        for (RecoveryEntry &item : batch.items) {
            item.feature = batch.feature;
            item.movedAt = batch.movedAt;
            batchItems.insert(item.id);
            if (known.contains(item.id) || !item.trashed.starts_with(trash))
                continue;
            if (batch.moved) {
                auto found = batch.moved->find({item.original, item.trashed});
                if (found == batch.moved->end())
                    found = batch.moved->find({"", item.trashed});
                if (found == batch.moved->end())
                    continue;
                const json &moved = found->second;
                if (moved.contains("device") && moved.contains("inode") && moved["device"].is_number_integer()
                    && moved["inode"].is_number_unsigned()) {
                    item.device = moved["device"].get<std::int64_t>();
                    item.inode = moved["inode"].get<std::uint64_t>();
                }
            } else if (!sides) {
                continue;
            } else if (!arrived(item, trash, *sides)) {
                tidyUnarrived(item, trash, *sides);
                continue;
            } else if (auto info = sys::statAt(AT_FDCWD, item.trashed)) {
                item.device = static_cast<std::int64_t>(info->device);
                item.inode = info->inode;
            }
            known.insert(item.id);
            records.push_back(std::move(item));
        }
        // A removal that never wrote its own record is counted with what it moved.
        if (batch.count && !batch.counted) {
            std::vector<const RecoveryEntry *> moved;
            for (const RecoveryEntry &entry : records) {
                if (batchItems.contains(entry.id))
                    moved.push_back(&entry);
            }
            countIn(*batch.count, batch.feature, moved, Counting::removal);
        }
    }
    std::map<Uuid, const RecoveryEntry *> byId;
    for (const RecoveryEntry &entry : records)
        byId.emplace(entry.id, &entry);
    for (const PutBackMark &mark : read.putBacks) {
        if (stillRunning(mark.key, mark.pid, mark.started)) {
            kept += mark.line;
            continue;
        }
        // The entries the journal still lists were never forgotten: Activity may not have
        // heard of those that came back.
        std::vector<const RecoveryEntry *> back;
        for (const Uuid &id : mark.entries) {
            const auto found = byId.find(id);
            if (found == byId.end() || !cameBack(*found->second, trash))
                continue;
            if (sides)
                settlePutBack(*found->second, trash, sides->info);
            back.push_back(found->second);
        }
        if (mark.count)
            countIn(*mark.count, mark.feature, back, Counting::putBack);
    }
    return folded;
}

} // namespace quarnvel
