/*
 * Gathers the engine's fixed sentences in one static array, so the returned span stays valid.
 */
#include "apps/startup/AppsStartupSentences.h"

#include <array>

namespace quarnvel {

std::span<const char *const> startupSentences()
{
    static constexpr std::array sentences {
        startupOutsideFolders, startupEntryChanged, startupEntryChangedWhileRead, startupEntryUnusable};
    return sentences;
}

} // namespace quarnvel
