#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/startup/AppsStartupBackgroundItems.h"
#include "apps/startup/AppsStartupEnums.h"
#include "apps/startup/AppsStartupItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// One autostart entry or unit as its folders hold it now: the file that decides, read
// without following links, and for an autostart entry the system's text beside it.
struct AppsStartupEntryFile {
    AppsStartupEntry entry;
    std::string path; // canonical; a user's from the home without a link
    AppsStartupFileSnapshot snapshot;
    std::string text;
    std::optional<std::string> systemText; // autostart entries the system provides
    bool enabled = false; // autostart entries: not hidden, not switched off for GNOME

    bool operator==(const AppsStartupEntryFile &) const = default;
};

namespace AppsStartupEntries {

// Why an autostart entry is listed but not read: its size is over the entry bound.
inline constexpr const char *tooLarge = "The startup file is larger than 64 KB, so it was not read.";

// The kind of file a background record names: ".desktop" login items and unit agents.
[[nodiscard]] std::optional<AppsStartupEntry::Kind> kindOf(AppsStartupKind kind, std::string_view name);

// The entry of that file name in the folders, the user's first; none when no folder holds
// it. Refused when the file that decides is linked, shared with another writer, oversized
// (tooLarge) or, in the user's folders, not the user's, and when a user's folder is reached
// from the home only through a link (startupOutsideFolders).
[[nodiscard]] AppsResult<std::optional<AppsStartupEntryFile>> find(
    const AppsStartupBackgroundItems::Sources &sources, AppsStartupEntry::Kind kind, const std::string &name);

// The entry with its [Desktop Entry] group switched: off sets Hidden=true (added right after
// the group's first line when missing); on removes Hidden and turns a false
// X-GNOME-Autostart-enabled true. Every other byte stays, so off then on gives the text back.
[[nodiscard]] std::string switchedAutostart(std::string_view text, bool enabled);

} // namespace AppsStartupEntries

} // namespace quarnvel
