#pragma once

#include "foundation/DataFile.h"
#include "foundation/RecoveryEntry.h"
#include "foundation/RecoveryMove.h"
#include "platform/SysError.h"

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

class TrashLocation;

enum class PutBackError {
    occupied,
    folderMissing,
    notInTrash,
    noAccess,
    folderNotYours, // the original folder belongs to another account (root's system folders)
    failed,
};

[[nodiscard]] std::string message(PutBackError error);

// The steps of a put back an observer hears of: the item is back at its original place; the
// Trash's record of it is gone, and its emptied private folder goes next.
enum class PutBackStep { moved, infoRemoved };
using PutBackObserver = std::function<void(const RecoveryEntry &, PutBackStep)>;

// Where a batch is counted: one record of the Activity history, for the batch's feature, of
// the removal that moved it or of its put back.
struct ActivityCount {
    std::string activityLog;
    Uuid record;
    Date date;
};

// Whether a removal's own Activity record was written, or it had nothing to count.
enum class ActivityCounted { no, yes };

struct PutBackBatchResult {
    int restored = 0;
    std::vector<std::pair<RecoveryEntry, PutBackError>> failures;
};

// A file of records that could not all be read: the journal or its log, or a copy of one
// kept aside (DamagedFile).
struct DamagedRecords {
    std::string path;
    std::string identity; // DamagedFile::identity: the same once the file is set aside

    bool operator==(const DamagedRecords &) const = default;
};

struct RecoveryReading {
    std::vector<RecoveryEntry> entries; // newest first
    std::vector<DamagedRecords> damaged;
    // Entries this reading let go because another program (the desktop's Restore, say) put
    // their items back where they were.
    std::vector<RecoveryEntry> cameBack;

    [[nodiscard]] bool someUnread() const { return !damaged.empty(); }
};

// "Recovery.json" in the data folder: what features moved to the Trash, so that the
// Recover sheet can put it back. Every operation reads the file afresh, and every change
// holds a lock file beside it, so two processes lose none of each other's entries.
//
// A removal writes its batch to a log beside the file ("Recovery.json.batches") in two
// durable appends: before its first move, the intent (every item's origin and the exact
// path it will have in the Trash), and after its last, the outcome. current() folds the
// log into the file; an intent without an outcome, whose process has ended, is settled
// against what is really in the Trash, and what its moves left half-made (an info file
// without its item, an empty private folder) is removed.
class RecoveryJournal {
public:
    static constexpr std::size_t maximumEntries = 2000;

    // The prefix every recorded Trash path has: the user's Trash folder followed by "/".
    [[nodiscard]] static std::string trash(const TrashLocation &location);

    // The intent of a new batch in one durable append; moves outside the Trash are left out.
    // Refused (EFBIG) for more items than the journal keeps. Nothing may move before it returns.
    // With count, a removal whose own Activity record is never written (a full disk, a kill)
    // is counted there by the reading that settles the batch, with what it moved.
    [[nodiscard]] static SysResult<Uuid> begin(const std::vector<RecoveryMove> &planned, const std::string &feature,
        const std::string &path, const std::string &trash, Date now,
        const std::optional<ActivityCount> &count = std::nullopt);
    // One more item of an open batch, announced before it moves (a name taken meanwhile).
    [[nodiscard]] static SysResult<void> amend(
        const Uuid &batch, const RecoveryMove &planned, const std::string &path, const std::string &trash);
    // The outcome: the planned items that moved, each origin with its Trash path as the intent
    // has them. The batch is closed whether or not the append succeeds; a batch without an
    // outcome is settled by current().
    [[nodiscard]] static SysResult<void> finish(const Uuid &batch, const std::vector<RecoveryMove> &moved,
        const std::string &path, ActivityCounted counted = ActivityCounted::no);

    // Moves already made, as one batch with its intent and outcome in one append. True when
    // afterwards nothing recorded for this journal waits in memory to be written.
    [[nodiscard]] static bool record(const std::vector<RecoveryMove> &moves, const std::string &feature,
        const std::string &path, const std::string &trash, Date now, const std::optional<Uuid> &batch = std::nullopt);
    // The moves whose Trash path, its folder resolved, lies inside trash.
    [[nodiscard]] static std::vector<RecoveryMove> inTrash(const std::vector<RecoveryMove> &moves, const std::string &trash);
    // The original paths of the entries still waiting in memory to be written to this journal.
    [[nodiscard]] static std::vector<std::string> waiting(const std::string &path);
    // Newest first, after folding in the batch log and dropping entries whose item left the
    // Trash or was replaced.
    [[nodiscard]] static std::vector<RecoveryEntry> current(const std::string &path, const std::string &trash);
    // current(), and the files whose records could not all be read: the journal or its log
    // while a part of it does not decode, and the damaged copies kept aside.
    [[nodiscard]] static RecoveryReading read(const std::string &path, const std::string &trash);
    // Moves each item back to its original place by exclusive rename. The whole batch is
    // marked in the batch log before the first move, and Activity (when counted, in a history
    // beside the journal) and then the journal are written once after the last: a kill in
    // between is settled by current() once the process has ended, so the Trash is tidied and
    // Activity counts exactly the items that are back. observe hears of each step as it is made.
    [[nodiscard]] static std::expected<void, PutBackError> putBack(const RecoveryEntry &entry, const std::string &path,
        const TrashLocation &location, const PutBackObserver &observe = {});
    [[nodiscard]] static PutBackBatchResult putBack(const RecoveryBatch &batch, const std::string &path,
        const TrashLocation &location, const PutBackObserver &observe = {},
        const std::optional<ActivityCount> &count = std::nullopt);

    // The file's exact text: a compact array, keys in field order, absent fields left out.
    [[nodiscard]] static std::string encode(const std::vector<RecoveryEntry> &entries);
    // Nothing when any entry fails to decode; reading the file keeps the entries that do.
    [[nodiscard]] static std::optional<std::vector<RecoveryEntry>> decode(std::string_view bytes);

private:
    [[nodiscard]] static std::mutex &lock();
    // Per journal path, the entries no write has taken yet; guarded by lock().
    [[nodiscard]] static std::map<std::string, std::vector<RecoveryEntry>> &pending();
    [[nodiscard]] static bool save(const std::vector<RecoveryEntry> &entries, const std::string &path, Replacing replacing);
    // synced: on the disk before it returns, as what a kill must not lose is.
    enum class Append { synced, written };
    [[nodiscard]] static SysResult<void> append(const std::string &path, const std::string &lines, Append how);
    struct Folded {
        bool any = false; // the log held lines: once records are saved it may be replaced by kept
        bool damaged = false; // a line did not decode
        std::string kept; // the lines of batches and put backs still under way
    };
    // Adds the settled batches of the log to records.
    [[nodiscard]] static Folded fold(std::vector<RecoveryEntry> &records, const std::string &path, const std::string &trash);
    // Drops the entries of items that were put back.
    static void forget(const std::set<Uuid> &ids, const std::string &path);
    // The durable mark, before the first rename, that the batch is being put back (and where it
    // is counted); the mark stands while this process has the put back under way.
    [[nodiscard]] static SysResult<void> markPuttingBack(const Uuid &mark, const RecoveryBatch &batch,
        const std::optional<ActivityCount> &count, const std::string &path);
    static void endPuttingBack(const Uuid &mark);
    // What a put back cut short left in the Trash: the record of an item that is back at its
    // original under its recorded identity, and its emptied private folder.
    static void settlePutBack(const RecoveryEntry &entry, const std::string &trash, const std::string &infoFolder);
    // The item is at its original under its recorded identity, no longer at its Trash path.
    [[nodiscard]] static bool cameBack(const RecoveryEntry &entry, const std::string &trash);
    // Counts entries in Activity's record named by count: a put back's record is raised to
    // them, a removal's is written only when the removal wrote none.
    enum class Counting { removal, putBack };
    static void countIn(const ActivityCount &count, const std::string &feature,
        const std::vector<const RecoveryEntry *> &entries, Counting counting);
};

} // namespace quarnvel
