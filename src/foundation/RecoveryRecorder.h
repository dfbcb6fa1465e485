#pragma once

#include "foundation/Date.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/Uuid.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// Records one removal for Recover move by move, as one batch, so that a removal cut short
// (a crash, a kill) leaves the journal matching the Trash. A move whose write failed waits
// in the journal and goes in with the next write that succeeds.
class RecoveryRecorder {
public:
    RecoveryRecorder(std::string feature, std::string journal, std::string trash, Clock clock = systemNow);

    // One locked append; moves outside the Trash are not recorded, and a move already added
    // is not added again (the end of a removal may hand in every receipt once more). Any thread.
    void add(const RecoveryMove &move);
    // The original paths of this removal's items that are in the Trash but that Recover
    // does not list yet, in the order they were moved.
    [[nodiscard]] std::vector<std::string> notInRecover() const;

private:
    std::string m_feature;
    std::string m_journal;
    std::string m_trash;
    Clock m_clock;
    Uuid m_batch = Uuid::random();
    mutable std::mutex m_mutex; // guards the two fields below
    std::set<std::string> m_added; // Trash paths
    std::vector<RecoveryMove> m_unwritten; // moves whose write failed, possibly taken by a later one
};

// What a removal's results say of items in the Trash that Recover does not list; nothing
// when there are none.
[[nodiscard]] std::optional<std::string> notInRecoverText(const std::vector<std::string> &originals);

} // namespace quarnvel
