#pragma once

#include "finders/DuplicateGroup.h"

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

class TrashLocation;
struct RawStat;

// Moves the selected copies to the Trash, one at a time, never the last unchanged copy of a
// group and never a file that changed since the scan.
struct DuplicateRemoval {
    DuplicateRemoval() = delete;

    struct Outcome {
        enum class Kind { trashed, kept };
        Kind kind = Kind::kept;
        std::optional<std::string> trashedPath; // trashed: where it went, when known
        std::string reason; // kept: the sentence shown

        bool operator==(const Outcome &) const = default;
    };

    struct Receipt {
        DuplicateFile file;
        Outcome outcome;

        bool operator==(const Receipt &) const = default;
    };

    // Moves one file to the Trash and returns its new path (or nothing when the mover cannot
    // tell), or the reason it failed.
    using TrashFunction = std::function<std::expected<std::optional<std::string>, std::string>(const DuplicateFile &)>;

    static constexpr const char *noSurvivor = "Kept: no other copy of this file would be left.";
    static constexpr const char *changed = "Kept: it changed after the scan.";
    static constexpr const char *trashFailed = "Couldn't move to Trash: ";

    // One receipt per selected file found in the groups, in group order, then file order.
    [[nodiscard]] static std::vector<Receipt> moveToTrash(
        const std::set<std::string> &selected, const std::vector<DuplicateGroup> &groups, const TrashFunction &trash);

    // The file at its path is still the regular file listed: device, mount, inode and size,
    // and the modification time within a millisecond when one was recorded.
    [[nodiscard]] static bool unchanged(const DuplicateFile &file);
    [[nodiscard]] static bool matches(const DuplicateFile &file, const RawStat &stat);

    // The freedesktop Trash of the file's device, with a .trashinfo, by one exclusive rename
    // from the pinned parent folder after the identity is checked there once more. What the
    // rename moved is checked in the Trash as well: anything else that had taken the name
    // meanwhile is put back under it, and its .trashinfo removed.
    using IdentityCheck = bool (*)(const DuplicateFile &, const RawStat &);
    // Tests only: called right before the rename and right after it.
    enum class MoveStep { beforeRename, afterRename };
    using MoveHook = std::function<void(MoveStep)>;
    [[nodiscard]] static TrashFunction trashMover(const TrashLocation &location, Clock clock = systemNow,
        IdentityCheck identity = &matches, MoveHook hook = {});
};

} // namespace quarnvel
