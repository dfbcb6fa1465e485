/*
 * Spells the walk's paths in one string, cutting it back to the length recorded for a depth before
 * appending the next name.
 */
#include "platform/fs/WalkPathBuffer.h"

#include "platform/fs/TreeWalkSteps.h"

namespace quarnvel {

using walk::appendName;

void WalkPathBuffer::enter(const WalkFolder &folder)
{
    // Shrinking also forgets deeper levels already left: at depth 1 two lengths remain.
    m_lengths.resize(folder.depth + 1);
    if (folder.parent) {
        m_path.resize(m_lengths[folder.depth - 1]);
        appendName(m_path, folder.name);
    } else {
        m_path = folder.name;
    }
    m_lengths[folder.depth] = m_path.size();
}

const std::string &WalkPathBuffer::pathOf(const WalkFolder &folder, std::string_view name)
{
    m_path.resize(m_lengths[folder.depth]);
    appendName(m_path, name);
    return m_path;
}

} // namespace quarnvel
