/*
 * Admits operations and tracks who holds the gate: one exclusive slot, made of m_token and
 * m_exclusive, which are set and cleared together, and a map of shared holders. The token from
 * begin must be kept and passed to end, which uses it to find the slot to release. Both then write
 * to the journal and recompute the active kind.
 */
#include "foundation/qt/AppOperationCoordinator.h"

namespace quarnvel {

AppOperationCoordinator::AppOperationCoordinator(
    std::shared_ptr<AppOperationJournal> journal, Clock clock, QObject *parent)
    : QObject(parent)
    , m_journal(std::move(journal))
    , m_clock(std::move(clock))
{
}

std::optional<Uuid> AppOperationCoordinator::begin(Kind kind, AppOperationAccess access)
{
    // Quiescing refuses new work without publishing a conflict; operations already admitted keep
    // their tokens and still end normally.
    if (m_quiescing)
        return std::nullopt;
    const Uuid token = Uuid::random();
    if (access == AppOperationAccess::shared) {
        m_readers.emplace(token, kind);
    } else {
        if (m_exclusive) {
            // The phrase of the operation that is running, not of the one asked for.
            setConflict(Conflict {
                Uuid::random(), "Wait for " + std::string(toString(*m_exclusive)) + " to finish, then try again."});
            return std::nullopt;
        }
        m_token = token;
        m_exclusive = kind;
        // A directly connected listener still reads the previous active() here; republishActive
        // updates it afterwards.
        emit exclusiveChanged();
    }
    journal(kind, "started");
    republishActive();
    return token;
}

void AppOperationCoordinator::end(const Uuid &token)
{
    if (m_token == token && m_exclusive) {
        journal(*m_exclusive, "ended");
        m_token.reset();
        m_exclusive.reset();
        emit exclusiveChanged();
    } else {
        const auto reader = m_readers.find(token);
        if (reader == m_readers.end())
            return;
        // Copied before the erase, which invalidates the iterator.
        const Kind kind = reader->second;
        m_readers.erase(reader);
        journal(kind, "ended");
    }
    republishActive();
}

void AppOperationCoordinator::setConflict(std::optional<Conflict> conflict)
{
    m_conflict = std::move(conflict);
    emit conflictChanged();
}

void AppOperationCoordinator::setQuiescing(bool quiescing)
{
    if (m_quiescing == quiescing)
        return;
    m_quiescing = quiescing;
    emit quiescingChanged();
}

void AppOperationCoordinator::journal(Kind kind, const char *event)
{
    if (m_journal)
        m_journal->append(std::string(toString(kind)), event, m_clock());
}

void AppOperationCoordinator::republishActive()
{
    // The map is ordered by random token, so among several shared holders the first is an
    // arbitrary one, not the oldest.
    if (m_exclusive)
        m_active = m_exclusive;
    else if (!m_readers.empty())
        m_active = m_readers.begin()->second;
    else
        m_active.reset();
    emit activeChanged(); // also when unchanged: every admission and release republishes
}

} // namespace quarnvel
