#pragma once

#include "foundation/ActivityLog.h"
#include "foundation/Date.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/Uuid.h"

#include <expected>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnvel {

// Records one removal for Recover as one batch, so that a removal cut short (a crash, a
// kill, a full disk) leaves Recover listing exactly what is in the Trash:
//   plan()     before the first move, every item's origin and exact Trash path (one append);
//   announce() by the mover right before it claims a Trash path (free when planned);
//   add()      after each move;
//   count()    once the removal's figures are known, its Activity record;
//   finish()   after the last (one append; the destructor calls it too).
// A mover that cannot say its Trash path beforehand only calls add(), which records that
// move at once, after the fact. With an Activity history, the batch names the record
// count() writes there, so that a removal whose record is never written (a full disk, a
// kill) is counted by the reading of the journal that settles it.
class RecoveryRecorder {
public:
    RecoveryRecorder(std::string feature, std::string journal, std::string trash, Clock clock = systemNow,
        std::optional<std::string> activityLog = std::nullopt);
    ~RecoveryRecorder();
    RecoveryRecorder(const RecoveryRecorder &) = delete;
    RecoveryRecorder &operator=(const RecoveryRecorder &) = delete;

    // An error is the sentence to show; then nothing may move.
    [[nodiscard]] std::expected<void, std::string> plan(const std::vector<RecoveryMove> &moves);
    // An error stops the batch: every later announcement fails the same way.
    [[nodiscard]] std::expected<void, std::string> announce(const RecoveryMove &move);
    // Any thread. A move already added is not added again.
    void add(const RecoveryMove &move);
    // The removal's one Activity record, nothing when it counts nothing; before finish(), so the
    // outcome tells the reading that settles the batch that it is written.
    void count(ActivityPart moved, ActivityPart deleted = {});
    void finish();
    // The original paths of this removal's items that are in the Trash but that Recover
    // does not list yet, in the order they were moved.
    [[nodiscard]] std::vector<std::string> notInRecover() const;

    // What the page says of a batch whose record could not be written; on a full disk, the
    // sentence every page has for one.
    [[nodiscard]] static std::string recordFailure(const SysError &error);
    // Whether text begins with such a sentence, which already says why nothing more moved.
    [[nodiscard]] static bool isRecordFailure(std::string_view text);

private:
    [[nodiscard]] std::expected<void, std::string> write(const RecoveryMove &move); // with m_mutex held

    std::string m_feature;
    std::string m_journal;
    std::string m_trash;
    Clock m_clock;
    std::optional<ActivityCount> m_count;
    mutable std::mutex m_mutex; // guards the fields below
    std::optional<Uuid> m_batch; // once an intent is written
    const Uuid m_lateBatch = Uuid::random(); // moves recorded after the fact
    std::optional<std::string> m_failure; // the first record that could not be written
    // (original, Trash path) of the intent: another program may take a planned name, and
    // the item that planned it takes the name planned for the next.
    std::set<std::pair<std::string, std::string>> m_announced;
    std::vector<RecoveryMove> m_moved; // announced moves that were made, for the outcome
    std::set<std::string> m_added; // Trash paths
    std::vector<RecoveryMove> m_unwritten; // unannounced moves whose write failed, possibly taken by a later one
    ActivityCounted m_counted = ActivityCounted::no;
    bool m_finished = false;
};

// What a removal's results say of items in the Trash that Recover does not list; nothing
// when there are none.
[[nodiscard]] std::optional<std::string> notInRecoverText(const std::vector<std::string> &originals);

} // namespace quarnvel
