/*
 * Backs a list of trashed items that can be put back: reads a journal on a worker, publishes
 * batches and damaged records on the main thread, and moves items on request. Each put back copies
 * what it needs into the worker, lands on the main thread, tells m_onPutBack what returned and
 * then calls load(), so the shown lists come from the journal. m_pending counts reads and moves
 * under way, while m_puttingBack lets only one move run at a time.
 */
#include "foundation/qt/RecoverFiles.h"

#include "foundation/CountedPutBack.h"
#include "foundation/Plural.h"
#include "foundation/SeenDamagedRecords.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"

#include <algorithm>

namespace quarnvel {

namespace {

std::string lastComponent(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Everything in the batch not named by a failure counts as restored, matched by id: three entries
// with one failure give two.
std::vector<RecoveryEntry> restoredOf(const RecoveryBatch &batch, const PutBackBatchResult &result)
{
    std::vector<RecoveryEntry> restored;
    for (const RecoveryEntry &entry : batch.entries) {
        const bool failed = std::ranges::any_of(
            result.failures, [&entry](const auto &failure) { return failure.first.id == entry.id; });
        if (!failed)
            restored.push_back(entry);
    }
    return restored;
}

// What one read produces on the worker, moved to the main thread in one piece.
struct Loaded {
    std::vector<RecoveryBatch> batches;
    std::vector<DamagedRecords> damaged;
    std::vector<DamagedRecords> unread;
    std::vector<RecoveryEntry> cameBack;
};

} // namespace

RecoverFiles::RecoverFiles(std::string journal, std::string activityLog, TrashLocation location, EntryHandler onPutBack,
    FolderOpener openFolder, QObject *parent)
    : QObject(parent)
    , m_journal(std::move(journal))
    , m_activityLog(std::move(activityLog))
    , m_location(std::move(location))
    , m_onPutBack(std::move(onPutBack))
    , m_openFolder(std::move(openFolder))
{
}

bool RecoverFiles::isOpen(const RecoveryBatch &batch) const
{
    return batch.entries.size() == 1 || m_expanded.contains(batch.id);
}

void RecoverFiles::load()
{
    // The journal may be long or damaged: it is read (and pruned) off the main thread. Only
    // the newest read shows; each one counts as pending until it has come back.
    m_read.abandon();
    // Without the abandon above, start() would refuse while a read is in flight and this count
    // would never come back down. Two quick calls raise it to 2; the abandoned read lowers it in
    // the dropped handler, the newer one when it lands, so it returns to 0.
    ++m_pending;
    m_read.start({},
        [journal = m_journal, trash = RecoveryJournal::trash(m_location)](std::stop_token) {
            RecoveryReading reading = RecoveryJournal::read(journal, trash);
            // Worked out before reading.damaged is moved from below.
            std::vector<DamagedRecords> unread
                = SeenDamagedRecords::unseen(reading.damaged, SeenDamagedRecords::load(journal));
            return Loaded {RecoveryBatch::group(reading.entries), std::move(reading.damaged), std::move(unread),
                std::move(reading.cameBack)};
        },
        [this](Loaded loaded) {
            --m_pending;
            m_batches = std::move(loaded.batches);
            m_damaged = std::move(loaded.damaged);
            m_unread = std::move(loaded.unread);
            // Put back by another program: the pages that showed them in the Trash hear of it too.
            for (const RecoveryEntry &entry : loaded.cameBack)
                m_onPutBack(entry);
            emit changed();
        },
        [this](auto &&) { --m_pending; });
}

void RecoverFiles::toggle(const RecoveryBatch &batch)
{
    // erase returns 0 when the batch was not in the set, so one call both tests and closes; a
    // batch of one entry stays open either way.
    if (!m_expanded.erase(batch.id))
        m_expanded.insert(batch.id);
    emit changed();
}

void RecoverFiles::putBack(const RecoveryEntry &entry)
{
    if (m_puttingBack)
        return;
    // The worker holds copies and an empty stop token, so destroying this object lets the move
    // finish; only the landing is skipped.
    auto moved = backgroundWork(TaskPriority::userInitiated, {},
        [entry, journal = m_journal, location = m_location, log = m_activityLog](std::stop_token) {
            const PutBackBatchResult result
                = putBackCounted({{}, entry.feature, entry.movedAt, {entry}}, journal, location, log, systemNow());
            // The batch holds just this entry, so the first failure speaks for it.
            return result.failures.empty() ? std::expected<void, PutBackError> {}
                                           : std::unexpected(result.failures.front().second);
        });
    ++m_pending;
    m_puttingBack = true;
    emit changed();
    continueOn(this, std::move(moved), [this, entry](std::expected<void, PutBackError> restored) {
        --m_pending;
        m_puttingBack = false;
        if (restored) {
            m_message.reset();
            m_onPutBack(entry);
        } else {
            m_message = quarnvel::message(restored.error());
        }
        // Runs after a failure too. The landing emits nothing itself: the read emits changed when
        // it lands, showing message and lists together.
        load();
    });
}

void RecoverFiles::putBack(const RecoveryBatch &batch)
{
    if (m_puttingBack)
        return;
    auto moved = backgroundWork(TaskPriority::userInitiated, {},
        [batch, journal = m_journal, location = m_location, log = m_activityLog](std::stop_token) {
            return putBackCounted(batch, journal, location, log, systemNow());
        });
    ++m_pending;
    m_puttingBack = true;
    emit changed();
    continueOn(this, std::move(moved), [this, batch](const PutBackBatchResult &result) {
        --m_pending;
        m_puttingBack = false;
        report(batch, result);
        load();
    });
}

void RecoverFiles::report(const RecoveryBatch &batch, const PutBackBatchResult &result)
{
    for (const RecoveryEntry &entry : restoredOf(batch, result))
        m_onPutBack(entry);
    if (result.failures.empty()) {
        m_message.reset();
    } else {
        // Only the first failure is named, though the count covers all of them.
        const auto &[first, error] = result.failures.front();
        m_message = plural(result.restored, "item") + " put back. "
            + plural(static_cast<std::int64_t>(result.failures.size()), "item")
            + " stayed in the Trash: " + lastComponent(first.original) + " \u2014 " + quarnvel::message(error);
    }
}

void RecoverFiles::openTrash()
{
    std::string folder = RecoveryJournal::trash(m_location);
    // The size check keeps a lone "/" from becoming empty.
    if (folder.size() > 1 && folder.ends_with('/'))
        folder.pop_back();
    m_openFolder(folder);
}

void RecoverFiles::showDamagedRecords()
{
    if (m_unread.empty())
        return;
    // Only the first unread record's folder opens: "/a/b" gives "/a".
    const std::string &file = m_unread.front().path;
    m_openFolder(file.substr(0, file.rfind('/')));
}

void RecoverFiles::dismissUnread()
{
    // Every damaged file now kept, the ones dismissed before included: what is no longer
    // kept is forgotten.
    (void)SeenDamagedRecords::store(m_journal, m_damaged); // unwritten, the notice shows again next time
    m_unread.clear();
    emit changed();
}

} // namespace quarnvel
