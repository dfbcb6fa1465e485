#pragma once

#include "finders/engine/DuplicateGroup.h"

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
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
        // trashed: where it went, when known; kept: where an object that took its name just
        // before the move went, when it could not be put back
        std::optional<std::string> trashedPath;
        std::string reason; // kept: the sentence shown

        bool operator==(const Outcome &) const = default;
    };

    struct Receipt {
        DuplicateFile file;
        Outcome outcome;

        bool operator==(const Receipt &) const = default;
    };

    // Why a move failed: a reason that begins "Kept: " or is a Trash failure's sentence is
    // shown as it is, any other after "Couldn't move to Trash: ". leftInTrash: what the move
    // took in place of the file and could not put back.
    struct TrashFailure {
        TrashFailure(std::string reason, std::optional<std::string> leftInTrash = std::nullopt)
            : reason(std::move(reason))
            , leftInTrash(std::move(leftInTrash))
        {
        }
        std::string reason;
        std::optional<std::string> leftInTrash;
    };
    using TrashResult = std::expected<std::optional<std::string>, TrashFailure>;
    // Moves one file to the Trash and returns its new path (or nothing when the mover cannot
    // tell), or the reason it failed.
    using TrashFunction = std::function<TrashResult(const DuplicateFile &)>;
    // Told (original, Trash path) right before a mover claims a Trash name, so that Recover
    // learns of the move before it is made; an error stops the move with that reason.
    using Announce = std::function<std::expected<void, std::string>(const std::string &, const std::string &)>;
    // planned: the Trash path the removal's plan recorded for the file, or empty; the move's
    // name search starts there. A stop requested before the mover claims a Trash name leaves
    // the file where it is.
    using Mover
        = std::function<TrashResult(const DuplicateFile &, const Announce &, const std::string &planned, std::stop_token)>;

    static constexpr const char *noSurvivor = "Kept: no other copy of this file would be left.";
    static constexpr const char *changed = "Kept: it changed after the scan.";
    static constexpr const char *stopped = "Kept: the removal was stopped.";
    static constexpr const char *trashFailed = "Couldn't move to Trash: ";
    static constexpr const char *outsideHome = "Kept: outside the home folder.";

    // One receipt per selected file found in the groups, in group order, then file order.
    // home: the account's home folder, which names why a file led out of it stays. Once stop
    // is requested, the files not yet moved stay.
    [[nodiscard]] static std::vector<Receipt> moveToTrash(const std::set<std::string> &selected,
        const std::vector<DuplicateGroup> &groups, const std::string &home, const TrashFunction &trash,
        std::stop_token stop = {});

    // The file at its path, its folder reached from the walk's root without following a link
    // (a root in home reached from home), is still the regular file listed: device, mount,
    // inode and size, and the modification time within a millisecond when one was recorded.
    [[nodiscard]] static bool unchanged(const DuplicateFile &file, const std::string &home);
    [[nodiscard]] static bool matches(const DuplicateFile &file, const RawStat &stat);
    using IdentityCheck = bool (*)(const DuplicateFile &, const RawStat &);
    // Why a file that is not unchanged stays: outsideHome when it was listed in home and a link
    // put on its path now leads to it (by identity) outside home; changed otherwise.
    [[nodiscard]] static std::string changedReason(
        const DuplicateFile &file, const std::string &home, IdentityCheck identity = &matches);

    // The freedesktop Trash of the file's device, with a .trashinfo, by one exclusive rename
    // from the pinned parent folder after the identity is checked there once more. What the
    // rename moved is checked in the Trash as well: anything else that had taken the name
    // meanwhile is put back under it, and its .trashinfo removed; when it cannot go back it
    // stays in the Trash, listed, and the failure says where.
    // Tests only: called right before the rename and right after it.
    enum class MoveStep { beforeRename, afterRename };
    using MoveHook = std::function<void(MoveStep)>;
    // home: the account's home folder, from which a root in it is reached.
    [[nodiscard]] static Mover trashMover(const TrashLocation &location, std::string home, Clock clock = systemNow,
        IdentityCheck identity = &matches, MoveHook hook = {});
    // The Trash path each file would take now, as the mover picks it, no two alike; nothing
    // for a file whose Trash cannot be reached, nor for any once stop is requested.
    [[nodiscard]] static std::vector<std::optional<std::string>> plannedPaths(const TrashLocation &location,
        const std::string &home, const std::vector<DuplicateFile> &files, std::stop_token stop = {});
    // The sentence a receipt shows for a failed move.
    [[nodiscard]] static std::string reason(const TrashFailure &failure);
    // The mover with nothing to announce to.
    [[nodiscard]] static TrashFunction unrecorded(Mover mover);
};

} // namespace quarnvel
