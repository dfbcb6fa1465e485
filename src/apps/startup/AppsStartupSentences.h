#pragma once

#include <span>

namespace quarnvel {

// What the startup engine says of the account's own entries and units in words the user reads
// as they are: no rule for a system's text rewords them.
inline constexpr const char *startupOutsideFolders
    = "This startup item is protected or outside your autostart and unit folders.";
inline constexpr const char *startupEntryChanged = "The startup file or its folder changed. Scan again.";
inline constexpr const char *startupEntryChangedWhileRead = "The startup file changed while it was read.";
inline constexpr const char *startupEntryUnusable
    = "The startup file is linked, writable by another account, too large, or not owned by you.";

// Every one of them.
[[nodiscard]] std::span<const char *const> startupSentences();

} // namespace quarnvel
