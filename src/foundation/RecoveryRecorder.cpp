#include "foundation/RecoveryRecorder.h"

#include "foundation/Plural.h"

#include <algorithm>

namespace quarnvel {

RecoveryRecorder::RecoveryRecorder(std::string feature, std::string journal, std::string trash, Clock clock)
    : m_feature(std::move(feature))
    , m_journal(std::move(journal))
    , m_trash(std::move(trash))
    , m_clock(std::move(clock))
{
}

void RecoveryRecorder::add(const RecoveryMove &move)
{
    std::lock_guard guard(m_mutex);
    if (!m_added.insert(move.trashed).second)
        return;
    if (RecoveryJournal::record({move}, m_feature, m_journal, m_trash, m_clock(), m_batch))
        m_unwritten.clear(); // everything that waited went in with this write
    else
        m_unwritten.push_back(move);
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
    for (std::size_t i = 0; i < std::min(namesShown, originals.size()); ++i)
        text += "\n" + originals[i].substr(originals[i].rfind('/') + 1);
    return text + "\nThey are listed as soon as a record can be saved.";
}

} // namespace quarnvel
