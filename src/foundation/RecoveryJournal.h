#pragma once

#include "foundation/DataFile.h"
#include "foundation/RecoveryEntry.h"

#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

class TrashLocation;

// One move a feature made; only moves into the user's Trash are recorded.
struct RecoveryMove {
    std::string original;
    std::string trashed;
    std::optional<std::int64_t> bytes;
};

enum class PutBackError {
    occupied,
    folderMissing,
    notInTrash,
    noAccess,
    folderNotYours, // the original folder belongs to another account (root's system folders)
    failed,
};

[[nodiscard]] std::string message(PutBackError error);

struct PutBackBatchResult {
    int restored = 0;
    std::vector<std::pair<RecoveryEntry, PutBackError>> failures;
};

// "Recovery.json" in the data folder: what features moved to the Trash, so that the
// Recover sheet can put it back. Every operation reads the file afresh, and every change
// holds a lock file beside it, so two processes lose none of each other's entries.
// Entries that could not be written (a full disk, an unreadable file) wait in this
// process and go in with the next write to the same journal that succeeds.
class RecoveryJournal {
public:
    static constexpr std::size_t maximumEntries = 2000;

    // The prefix every recorded Trash path has: the user's Trash folder followed by "/".
    [[nodiscard]] static std::string trash(const TrashLocation &location);

    // Appends the moves into the Trash as entries of one batch (a new one when none is given).
    // True when afterwards nothing recorded for this journal waits to be written.
    [[nodiscard]] static bool record(const std::vector<RecoveryMove> &moves, const std::string &feature,
        const std::string &path, const std::string &trash, Date now, const std::optional<Uuid> &batch = std::nullopt);
    // The original paths of the entries still waiting to be written to this journal.
    [[nodiscard]] static std::vector<std::string> waiting(const std::string &path);
    // Newest first, after dropping entries whose item left the Trash or was replaced.
    [[nodiscard]] static std::vector<RecoveryEntry> current(const std::string &path, const std::string &trash);
    // Moves the item back to its original place by exclusive rename.
    [[nodiscard]] static std::expected<void, PutBackError> putBack(
        const RecoveryEntry &entry, const std::string &path, const TrashLocation &location);
    [[nodiscard]] static PutBackBatchResult putBack(
        const RecoveryBatch &batch, const std::string &path, const TrashLocation &location);

    // The file's exact text: a compact array, keys in field order, absent fields left out.
    [[nodiscard]] static std::string encode(const std::vector<RecoveryEntry> &entries);
    // Nothing when any entry fails to decode; reading the file keeps the entries that do.
    [[nodiscard]] static std::optional<std::vector<RecoveryEntry>> decode(std::string_view bytes);

private:
    [[nodiscard]] static std::mutex &lock();
    // Per journal path, the entries no write has taken yet; guarded by lock().
    [[nodiscard]] static std::map<std::string, std::vector<RecoveryEntry>> &pending();
    [[nodiscard]] static bool save(const std::vector<RecoveryEntry> &entries, const std::string &path, Replacing replacing);
    // Drops the entry of an item that was put back.
    static void forget(const Uuid &id, const std::string &path);
};

} // namespace quarnvel
