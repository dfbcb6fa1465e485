/*
 * Keeps the record of items moved to the Trash so that they can be listed and put back. record
 * queues entries in memory per journal path and appends them to the batch log; read folds that log
 * into the JSON journal, adds what still waits, drops entries whose item has left the Trash and
 * rewrites the journal if needed. The queue is shared by the whole process and guarded by lock().
 * read and forget take the file lock as well, after the mutex, and hold both until they return.
 */
#include "foundation/RecoveryJournal.h"

#include "foundation/DataFile.h"
#include "foundation/JsonArray.h"
#include "foundation/JsonFileName.h"
#include "foundation/RecoveryBatchLog.h"
#include "platform/DamagedFile.h"
#include "platform/FileLock.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

namespace quarnvel {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A missing or null member gives nothing and leaves valid alone; a wrong type or a value out of
// range gives nothing and clears valid, so the caller can tell absent from malformed. valid is
// never set to true here, so one flag can serve several calls.
template <typename T> std::optional<T> integerMember(const json &object, const char *key, bool &valid)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_number_integer()) {
        valid = false;
        return std::nullopt;
    }
    if constexpr (std::is_signed_v<T>) {
        // The parser stores non-negative integers as unsigned, so 9223372036854775808 passes the
        // integer test but would turn negative as int64_t.
        if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::numeric_limits<T>::max()) {
            valid = false;
            return std::nullopt;
        }
    } else if (!found->is_number_unsigned()) {
        // A negative number such as -1 is stored as signed and has no unsigned value.
        valid = false;
        return std::nullopt;
    }
    return found->get<T>();
}

// How encode() begins every entry.
constexpr std::string_view entryStart = R"({"id":")";

// Gives nothing if a required member is missing or malformed. Optional members may be absent or
// null, but a malformed one refuses the whole entry instead of being dropped from it.
std::optional<RecoveryEntry> decodeEntry(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    // The pointer leads into object itself, so it is good only while object lives.
    const auto text = [&](const char *key) -> const std::string * {
        const auto found = object.find(key);
        return found != object.end() && found->is_string() ? found->get_ptr<const std::string *>() : nullptr;
    };
    const std::string *id = text("id");
    const auto original = fileName(object, "original");
    const auto trashed = fileName(object, "trashed");
    const std::string *movedAt = text("movedAt");
    const std::string *feature = text("feature");
    if (!id || !original || !trashed || !movedAt || !feature)
        return std::nullopt;
    RecoveryEntry entry;
    auto uuid = Uuid::fromString(*id);
    auto date = parseIso8601(*movedAt);
    if (!uuid || !date)
        return std::nullopt;
    entry.id = *uuid;
    entry.original = std::move(*original);
    entry.trashed = std::move(*trashed);
    entry.movedAt = *date;
    entry.feature = *feature;
    if (const auto batch = object.find("batch"); batch != object.end() && !batch->is_null()) {
        if (!batch->is_string())
            return std::nullopt;
        entry.batch = Uuid::fromString(batch->get<std::string>());
        if (!entry.batch)
            return std::nullopt;
    }
    bool valid = true;
    entry.bytes = integerMember<std::int64_t>(object, "bytes", valid);
    entry.device = integerMember<std::int64_t>(object, "device", valid);
    entry.inode = integerMember<std::uint64_t>(object, "inode", valid);
    if (!valid)
        return std::nullopt;
    return entry;
}

LoadedRecords<RecoveryEntry> loadJournal(const std::string &path)
{
    return loadRecords<RecoveryEntry>(path, decodeEntry, entryStart);
}

// substr clamps its count, so a text shorter than the prefix compares unequal instead of reading
// past its end.
bool beginsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The path with its folder resolved, as the Trash prefix is; the item itself may be a link.
std::string resolvedFolder(const std::string &path)
{
    const auto slash = path.rfind('/');
    // A bare name or an item directly under the root has no folder to resolve.
    if (slash == std::string::npos || slash == 0)
        return path;
    return nofollow::canonicalExistingPath(path.substr(0, slash)) + path.substr(slash);
}

// The item still in the Trash under the recorded identity; an item that cannot be
// examined (no access) is kept, since it may well be there.
bool stillInTrash(const RecoveryEntry &entry, const std::string &trash)
{
    if (!beginsWith(entry.trashed, trash))
        return false;
    auto info = sys::statAt(AT_FDCWD, entry.trashed);
    if (!info)
        return info.error().code != ENOENT;
    // Another item may have taken the same name in the Trash since; its device or inode then
    // differs and the entry no longer counts. A value that was not recorded is not compared.
    if (entry.device && *entry.device != static_cast<std::int64_t>(info->device))
        return false;
    return !entry.inode || *entry.inode == info->inode;
}

} // namespace

// failed leaves the switch for the general text at the end. Without a default case, compilers can
// warn when a new enumerator has no text.
std::string message(PutBackError error)
{
    switch (error) {
    case PutBackError::occupied:
        return "Something with the same name is already back in its original place, so nothing was moved.";
    case PutBackError::folderMissing:
        return "Its original folder no longer exists. Drag it out of the Trash in the file manager instead.";
    case PutBackError::notInTrash:
        return "It's no longer in the Trash.";
    case PutBackError::noAccess:
        return "Quarnvel has no permission to reach the Trash. Drag the item back in the file manager.";
    case PutBackError::folderNotYours:
        return "Only an administrator can put it back: its original folder belongs to another account.";
    case PutBackError::failed:
        break;
    }
    return "Couldn't put it back. Drag it out of the Trash in the file manager instead.";
}

// One mutex serves all journal paths. It is not recursive, and record, waiting, read and forget
// lock it themselves, so a thread that holds it must not call them.
std::mutex &RecoveryJournal::lock()
{
    static std::mutex mutex;
    return mutex;
}

// The result ends in a slash, so a prefix test against it does not accept a sibling folder such as
// files-old.
std::string RecoveryJournal::trash(const TrashLocation &location)
{
    // A home reached through a link (/home -> /data/home) names one Trash two ways; every
    // feature records and reads under the resolved one.
    return nofollow::canonicalExistingPath(location.homeTrash()) + "/files/";
}

std::string RecoveryJournal::encode(const std::vector<RecoveryEntry> &entries)
{
    ordered_json array = ordered_json::array();
    for (const RecoveryEntry &entry : entries) {
        // id goes in first and ordered_json keeps insertion order, so each object opens with the
        // text of entryStart, which loadJournal passes on.
        ordered_json object = {{"id", entry.id.toString()}};
        setFileName(object, "original", entry.original);
        setFileName(object, "trashed", entry.trashed);
        object["movedAt"] = iso8601(entry.movedAt);
        object["feature"] = entry.feature;
        // Values that are not set are left out rather than written as null; decodeEntry accepts
        // both.
        if (entry.batch)
            object["batch"] = entry.batch->toString();
        if (entry.bytes)
            object["bytes"] = *entry.bytes;
        if (entry.device)
            object["device"] = *entry.device;
        if (entry.inode)
            object["inode"] = *entry.inode;
        array.push_back(std::move(object));
    }
    // With replace, invalid UTF-8 is written as a replacement character instead of making dump
    // throw.
    return array.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<std::vector<RecoveryEntry>> RecoveryJournal::decode(std::string_view bytes)
{
    return decodeJsonArray<RecoveryEntry>(bytes, decodeEntry);
}

// Never destroyed: a removal or put back on a pool thread may still end while the process exits.
std::map<std::string, std::vector<RecoveryEntry>> &RecoveryJournal::pending()
{
    // Entries wait under their journal path until an append or a save succeeds, so a later record
    // or read can try again. The reference is handed out unguarded: hold lock() for as long as it
    // is used.
    static auto *entries = new std::map<std::string, std::vector<RecoveryEntry>>;
    return *entries;
}

bool RecoveryJournal::save(const std::vector<RecoveryEntry> &entries, const std::string &path, Replacing replacing)
{
    return saveDataFile(path, encode(entries), replacing);
}

// Drops moves that ended outside the Trash. If /home links to /data/home, a move recorded below
// /home is rewritten to begin with /data/home and then passes the prefix test.
std::vector<RecoveryMove> RecoveryJournal::inTrash(const std::vector<RecoveryMove> &moves, const std::string &trash)
{
    std::vector<RecoveryMove> kept;
    for (const RecoveryMove &move : moves) {
        // Only a path that does not already name the Trash as recorded is resolved: a
        // feature that reached it through a linked home.
        if (!trash.empty() && beginsWith(move.trashed, trash) && move.trashed.size() > trash.size()) {
            kept.push_back(move);
            continue;
        }
        RecoveryMove resolved = move;
        resolved.trashed = resolvedFolder(move.trashed);
        if (beginsWith(resolved.trashed, trash))
            kept.push_back(std::move(resolved));
    }
    return kept;
}

// Returns whether everything that waited reached the log, and true if there was nothing to write.
// After a failed append the entries stay queued, so even a call without usable moves tries again.
// All moves of one call share a time and a batch, the given one or a new one.
bool RecoveryJournal::record(const std::vector<RecoveryMove> &moves, const std::string &feature,
    const std::string &path, const std::string &trash, Date now, const std::optional<Uuid> &batch)
{
    const std::vector<RecoveryMove> kept = inTrash(moves, trash);
    std::lock_guard guard(lock());
    std::vector<RecoveryEntry> &waiting = pending()[path];
    if (kept.empty() && waiting.empty())
        return true;
    const Uuid batchID = batch.value_or(Uuid::random());
    for (const RecoveryMove &move : kept) {
        RecoveryEntry entry {Uuid::random(), move.original, move.trashed, now, feature, batchID, std::nullopt,
            std::nullopt, std::nullopt};
        if (move.bytes)
            entry.bytes = std::max<std::int64_t>(*move.bytes, 0);
        // Identity is read right after the move. If that fails, both values stay empty and
        // stillInTrash goes by the path alone.
        if (auto info = sys::statAt(AT_FDCWD, move.trashed)) {
            entry.device = static_cast<std::int64_t>(info->device);
            entry.inode = info->inode;
        }
        waiting.push_back(std::move(entry));
    }
    // New entries join at the end, so the front holds the oldest: three over the limit drops the
    // first three.
    if (waiting.size() > maximumEntries)
        waiting.erase(waiting.begin(), waiting.end() - static_cast<std::ptrdiff_t>(maximumEntries));
    // Everything that waits goes in as settled batches of the log: one append, whatever the
    // size of the journal.
    if (!append(path, settledLines(waiting), Append::synced))
        return false;
    waiting.clear();
    return true;
}

std::vector<std::string> RecoveryJournal::waiting(const std::string &path)
{
    std::lock_guard guard(lock());
    std::vector<std::string> originals;
    // find, unlike the index operator, adds no empty list for a path nobody has recorded to.
    if (const auto found = pending().find(path); found != pending().end()) {
        for (const RecoveryEntry &entry : found->second)
            originals.push_back(entry.original);
    }
    return originals;
}

// Asking for the entries has the side effects of read: the journal and its log may be rewritten.
std::vector<RecoveryEntry> RecoveryJournal::current(const std::string &path, const std::string &trash)
{
    return read(path, trash).entries;
}

RecoveryReading RecoveryJournal::read(const std::string &path, const std::string &trash)
{
    std::lock_guard guard(lock());
    const auto fileLock = FileLock::acquire(path); // without it the write below fails as well
    LoadedRecords<RecoveryEntry> journal = loadJournal(path);
    // Counted before the fold and compared after filtering. Equal counts do not prove an unchanged
    // list: with 5 stored, 1 gone and 1 waiting, 5 remain, which is why the save below also checks
    // the log and the queue.
    const std::size_t stored = journal.records.size();
    const Folded folded = fold(journal.records, path, trash);
    std::vector<RecoveryEntry> &waiting = pending()[path];
    journal.records.insert(journal.records.end(), waiting.begin(), waiting.end());
    std::vector<RecoveryEntry> kept;
    // Has the same name as the member function, so the call below needs the class name.
    std::vector<RecoveryEntry> cameBack;
    for (RecoveryEntry &entry : journal.records) {
        if (stillInTrash(entry, trash))
            kept.push_back(std::move(entry));
        else if (RecoveryJournal::cameBack(entry, trash))
            cameBack.push_back(std::move(entry));
    }
    // The list is still in the order of recording, so the cut takes the oldest. Sorting comes
    // after the save; a journal stored newest first would lose its newest entries here.
    if (kept.size() > maximumEntries)
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(maximumEntries));
    // The file takes what the log and memory held; only then is the log emptied, so a kill
    // in between folds the same batches again (their entries keep their identifiers).
    bool journalSetAside = false;
    bool logSetAside = false;
    // An unreadable journal is not replaced, since its records are not in the list. If the save is
    // skipped or fails, queue and log stay as they are for the next read.
    if (!journal.unreadable && (kept.size() != stored || folded.any || !waiting.empty())
        && save(kept, path, journal.replacing())) {
        journalSetAside = journal.damaged;
        waiting.clear();
        // A log that did not decode whole is kept aside before it is emptied; until then it is
        // folded again each time.
        logSetAside = folded.damaged && DamagedFile::setAside(batchLog(path), std::chrono::system_clock::now());
        // folded.kept becomes the log's new content. The result can be ignored, because a log left
        // in place is folded again.
        if (folded.any && (!folded.damaged || logSetAside))
            (void)sys::writeFileAtomically(batchLog(path), folded.kept, 0600);
    }
    std::stable_sort(
        kept.begin(), kept.end(), [](const RecoveryEntry &a, const RecoveryEntry &b) { return a.movedAt > b.movedAt; });
    // Gathered after the save and the setting aside, so that copies just made can be found. A
    // damaged live file is added only if it was not set aside in this call.
    std::vector<std::string> unread = DamagedFile::copies(path);
    std::ranges::move(DamagedFile::copies(batchLog(path)), std::back_inserter(unread));
    if (journal.damaged && !journalSetAside)
        unread.push_back(path);
    if (folded.damaged && !logSetAside)
        unread.push_back(batchLog(path));
    std::vector<DamagedRecords> damaged;
    for (std::string &file : unread) {
        // A file that cannot be examined is still told of, under its name alone.
        std::string identity = DamagedFile::identity(file).value_or(file);
        // identity must be worked out before this line, which moves file away.
        damaged.push_back({std::move(file), std::move(identity)});
    }
    return {std::move(kept), std::move(damaged), std::move(cameBack)};
}

// Removes the entries from the queue even if the journal cannot be read. The batch log is not
// touched; read drops an entry folded from it once its item has left the Trash.
void RecoveryJournal::forget(const std::set<Uuid> &ids, const std::string &path)
{
    std::lock_guard guard(lock());
    const auto fileLock = FileLock::acquire(path); // without it the write below fails as well
    std::erase_if(pending()[path], [&](const RecoveryEntry &entry) { return ids.contains(entry.id); });
    LoadedRecords<RecoveryEntry> journal = loadJournal(path);
    // Saving here would replace the journal with a list that lacks its records.
    if (journal.unreadable)
        return;
    std::erase_if(journal.records, [&](const RecoveryEntry &entry) { return ids.contains(entry.id); });
    (void)save(journal.records, path, journal.replacing()); // a put-back item leaves the Trash anyway
}

} // namespace quarnvel
