/*
 * Keeps one removal's journal batch in step with its moves: an intent is written before items move
 * and an outcome after. plan() or the first announce() opens the batch, add() sorts each finished
 * move into the outcome or an immediate late record, and finish() writes the outcome together with
 * whether count() settled the Activity record. The first intent that cannot be written is
 * remembered and refuses every later plan() and announce(). One mutex guards this shared state, so
 * add() may run on several threads.
 */
#include "foundation/RecoveryRecorder.h"

#include "foundation/Plural.h"
#include "foundation/TrashFailure.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace quarnvel {

RecoveryRecorder::RecoveryRecorder(
    std::string feature, std::string journal, std::string trash, Clock clock, std::optional<std::string> activityLog)
    : m_feature(std::move(feature))
    , m_journal(std::move(journal))
    , m_trash(std::move(trash))
    , m_clock(std::move(clock))
{
    // The record id is drawn once, so the intent and count() name the same Activity record. The
    // clock is read through m_clock because the parameter has already been moved from.
    if (activityLog)
        m_count = ActivityCount {std::move(*activityLog), Uuid::random(), m_clock()};
}

RecoveryRecorder::~RecoveryRecorder()
{
    finish();
}

namespace {

// isRecordFailure() recognises these openings by prefix, so recordFailure() has to put them first
// in its sentences.
constexpr std::string_view tooLarge = "Recover lists at most 2,000 items, so nothing was moved.";
constexpr std::string_view notSaved = "Recover couldn't save its record (";

// A full disk reads as every page's sentence for it, which says what to do.
std::optional<std::string> diskFull(const SysError &error)
{
    if (error.code != ENOSPC && error.code != EDQUOT)
        return std::nullopt;
    return trashFailureSentence(error);
}

} // namespace

std::string RecoveryRecorder::recordFailure(const SysError &error)
{
    static_assert(RecoveryJournal::maximumEntries == 2000, "the sentence below names the limit");
    if (error.code == EFBIG)
        return std::string(tooLarge) + " Choose fewer at a time.";
    if (auto full = diskFull(error))
        return std::move(*full);
    return std::string(notSaved) + errnoText(error.code) + "), so nothing more was moved.";
}

bool RecoveryRecorder::isRecordFailure(std::string_view text)
{
    // The dereference holds because diskFull() returns a sentence for ENOSPC.
    return text.starts_with(tooLarge) || text.starts_with(notSaved)
        || text.starts_with(*diskFull(SysError {.call = "write", .code = ENOSPC}));
}

std::expected<void, std::string> RecoveryRecorder::plan(const std::vector<RecoveryMove> &moves)
{
    std::lock_guard guard(m_mutex);
    if (m_failure)
        return std::unexpected(*m_failure);
    const std::vector<RecoveryMove> kept = RecoveryJournal::inTrash(moves, m_trash);
    // With nothing bound for the Trash there is no intent to write, so the plan succeeds without
    // opening a batch.
    if (kept.empty())
        return {};
    auto batch = RecoveryJournal::begin(kept, m_feature, m_journal, m_trash, m_clock(), m_count);
    if (!batch) {
        m_failure = recordFailure(batch.error());
        return std::unexpected(*m_failure);
    }
    m_batch = *batch;
    for (const RecoveryMove &move : kept)
        m_announced.emplace(move.original, move.trashed);
    return {};
}

std::expected<void, std::string> RecoveryRecorder::announce(const RecoveryMove &move)
{
    std::lock_guard guard(m_mutex);
    if (m_failure)
        return std::unexpected(*m_failure);
    const std::vector<RecoveryMove> kept = RecoveryJournal::inTrash({move}, m_trash);
    // The pair is compared, not the origin alone: an item planned as "a" that must now land as "a
    // 2" is a new pair and needs its own line before it moves.
    if (kept.empty() || m_announced.contains({kept.front().original, kept.front().trashed}))
        return {};
    SysResult<void> written;
    // Without an earlier plan(), the first announcement opens the batch itself; later ones extend
    // it.
    if (m_batch) {
        written = RecoveryJournal::amend(*m_batch, kept.front(), m_journal, m_trash);
    } else if (auto batch = RecoveryJournal::begin(kept, m_feature, m_journal, m_trash, m_clock(), m_count)) {
        m_batch = *batch;
    } else {
        written = std::unexpected(batch.error());
    }
    if (!written) {
        m_failure = recordFailure(written.error());
        return std::unexpected(*m_failure);
    }
    m_announced.emplace(kept.front().original, kept.front().trashed);
    return {};
}

void RecoveryRecorder::add(const RecoveryMove &move)
{
    std::lock_guard guard(m_mutex);
    const std::vector<RecoveryMove> kept = RecoveryJournal::inTrash({move}, m_trash);
    // The path as inTrash() gives it is what the intent holds, so the lookups below must use it
    // too.
    const std::string trashed = kept.empty() ? move.trashed : kept.front().trashed;
    if (!m_added.insert(trashed).second)
        return;
    // An announced move is already covered by the durable intent, so it only waits in memory for
    // finish().
    if (m_announced.contains({move.original, trashed})) {
        m_moved.push_back({move.original, trashed, move.bytes});
        return;
    }
    // Late moves share m_lateBatch, so Recover can group them although each is written separately.
    if (RecoveryJournal::record({move}, m_feature, m_journal, m_trash, m_clock(), m_lateBatch))
        m_unwritten.clear(); // everything that waited went in with this write
    else
        m_unwritten.push_back(move);
}

void RecoveryRecorder::count(ActivityPart moved, ActivityPart deleted)
{
    std::lock_guard guard(m_mutex);
    if (!m_count || m_counted == ActivityCounted::yes)
        return;
    // Zero items settle the count without an append. A failed append leaves it at no, so another
    // call can retry and finish() reports the record as unwritten.
    if ((moved.items <= 0 && deleted.items <= 0)
        || ActivityLog::appendCleanup(m_count->record, m_feature, moved, deleted, m_clock(), m_count->activityLog))
        m_counted = ActivityCounted::yes;
}

void RecoveryRecorder::finish()
{
    std::lock_guard guard(m_mutex);
    // The flag is set only when a batch exists, so a finish() before any intent does not block a
    // later one.
    if (!m_batch || std::exchange(m_finished, true))
        return;
    // A failed outcome leaves the intent open: Recover settles it against the Trash.
    (void)RecoveryJournal::finish(*m_batch, m_moved, m_journal, m_counted);
}

std::vector<std::string> RecoveryRecorder::notInRecover() const
{
    std::lock_guard guard(m_mutex);
    // Another feature's write may have taken some of them since.
    const std::vector<std::string> waiting = RecoveryJournal::waiting(m_journal);
    std::vector<std::string> originals;
    for (const RecoveryMove &move : m_unwritten) {
        if (std::ranges::find(waiting, move.original) != waiting.end())
            originals.push_back(move.original);
    }
    return originals;
}

std::optional<std::string> notInRecoverText(const std::vector<std::string> &originals)
{
    constexpr std::size_t namesShown = 5;
    if (originals.empty())
        return std::nullopt;
    std::string text = plural(static_cast<std::int64_t>(originals.size()), "item")
        + (originals.size() == 1 ? " is" : " are")
        + " in the Trash but not in Recover files yet, because the record couldn't be saved:";
    // With 7 originals the sentence counts 7 but 5 names follow. "/home/u/a.txt" is shown as
    // "a.txt"; a path without a slash is shown whole, since npos + 1 wraps to 0.
    for (std::size_t i = 0; i < std::min(namesShown, originals.size()); ++i)
        text += "\n" + originals[i].substr(originals[i].rfind('/') + 1);
    return text + "\nThey are listed as soon as a record can be saved.";
}

} // namespace quarnvel
