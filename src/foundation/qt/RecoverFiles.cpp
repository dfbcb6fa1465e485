#include "foundation/qt/RecoverFiles.h"

#include "foundation/CountedPutBack.h"
#include "foundation/Plural.h"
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
    ++m_pending;
    m_read.start({},
        [journal = m_journal, trash = RecoveryJournal::trash(m_location)](std::stop_token) {
            RecoveryReading reading = RecoveryJournal::read(journal, trash);
            return std::pair(RecoveryBatch::group(reading.entries), reading.someUnread);
        },
        [this](std::pair<std::vector<RecoveryBatch>, bool> loaded) {
            --m_pending;
            m_batches = std::move(loaded.first);
            m_someUnread = loaded.second;
            emit changed();
        },
        [this](auto &&) { --m_pending; });
}

void RecoverFiles::toggle(const RecoveryBatch &batch)
{
    if (!m_expanded.erase(batch.id))
        m_expanded.insert(batch.id);
    emit changed();
}

void RecoverFiles::putBack(const RecoveryEntry &entry)
{
    if (m_puttingBack)
        return;
    auto moved = backgroundWork(TaskPriority::userInitiated, {},
        [entry, journal = m_journal, location = m_location, log = m_activityLog](std::stop_token) {
            const PutBackBatchResult result
                = putBackCounted({{}, entry.feature, entry.movedAt, {entry}}, journal, location, log, systemNow());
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
        const auto &[first, error] = result.failures.front();
        m_message = plural(result.restored, "item") + " put back. "
            + plural(static_cast<std::int64_t>(result.failures.size()), "item")
            + " stayed in the Trash: " + lastComponent(first.original) + " \u2014 " + quarnvel::message(error);
    }
}

void RecoverFiles::openTrash()
{
    std::string folder = RecoveryJournal::trash(m_location);
    if (folder.size() > 1 && folder.ends_with('/'))
        folder.pop_back();
    m_openFolder(folder);
}

} // namespace quarnvel
