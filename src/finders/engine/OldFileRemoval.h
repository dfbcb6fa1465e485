#pragma once

#include "finders/engine/DuplicateRemoval.h"
#include "finders/engine/OldFile.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

class TrashLocation;

// Moves the chosen old files to the Trash, one at a time; an item no longer where such an
// item belongs, or no longer the item the scan saw, stays with a reason.
struct OldFileRemoval {
    OldFileRemoval() = delete;

    struct Receipt {
        OldFile file;
        std::optional<std::string> trashed; // where it went, when known
        std::optional<std::string> kept; // why it stayed
        // kept: where an object that took its name just before the move went, when it
        // could not be put back
        std::optional<std::string> leftInTrash;

        bool operator==(const Receipt &) const = default;
    };

    // Moves one item (a file or a whole backup folder) and returns its new path, or nothing
    // when the mover cannot tell, or the reason it failed.
    using TrashFunction = std::function<DuplicateRemoval::TrashResult(const OldFile &)>;
    // planned: the Trash path the removal's plan recorded, where the move's name search starts.
    using Mover = std::function<DuplicateRemoval::TrashResult(
        const OldFile &, const DuplicateRemoval::Announce &, const std::string &planned, std::stop_token)>;

    static constexpr const char *outsideHome = DuplicateRemoval::outsideHome;
    static constexpr const char *notInBackupFolders = "Kept: not in the iPhone backup folders.";

    // One receipt per item, in order. homeTrash: HomeLayout's home Trash, where no item may be.
    // Once stop is requested, the items not yet moved stay. fixtureAfterResolving runs once an
    // item's path is resolved, before it is checked again.
    [[nodiscard]] static std::vector<Receipt> moveToTrash(const std::vector<OldFile> &items, const std::string &home,
        const std::vector<std::string> &systemScopes, uid_t trashOwner, const std::string &homeTrash,
        const TrashFunction &trash, std::stop_token stop = {},
        const std::function<void(const OldFile &)> &fixtureAfterResolving = {});

    // The freedesktop Trash of the item's device, as for duplicates; a backup folder is
    // checked again as a folder.
    [[nodiscard]] static Mover trashMover(
        const TrashLocation &location, const std::string &home, Clock clock = systemNow);
    [[nodiscard]] static TrashFunction unrecorded(Mover mover);
};

} // namespace quarnvel
