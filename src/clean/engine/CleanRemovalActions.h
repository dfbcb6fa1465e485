#pragma once

// The actions of one removal and the check each repeats before it touches anything.
#include "clean/engine/CleanRemovalService.h"
#include "clean/engine/CleanTrashPlan.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace quarnvel {

// What an action has done to the item so far; the receipt reports it.
struct CleanItemChanges {
    std::int64_t removedBytes = 0;
    std::int64_t changedEntries = 0;
    std::optional<std::string> movedLocation;
};

class CleanRemovalActions {
public:
    enum class Capture { before, after };

    // record: what Recover hears of the moves into the Trash; held by reference.
    CleanRemovalActions(
        const CleanRemovalService &service, int homeFd, std::stop_token stop, const CleanTrashRecord &record);

    [[nodiscard]] const CleanOwnUnlinks &ownUnlinks() const { return m_ownUnlinks; }

    // The item's discovery still validates, and the directory that holds the entry at
    // `relative` is still the one reached from the configured home by its reviewed path.
    [[nodiscard]] CleanResult<void> verifyAttachment(
        const CleanItem &item, const std::string &relative, int parentFd, Capture capture) const;
    // Empties one reviewed log file and keeps the file.
    [[nodiscard]] CleanResult<void> truncateLog(
        int parentFd, const std::string &name, const CleanItem &item, CleanItemChanges &changes) const;
    // Removes the reviewed tree children first, each entry compared just before it goes.
    [[nodiscard]] CleanResult<void> unlinkTree(
        int parentFd, const std::string &name, const CleanItem &item, CleanItemChanges &changes);
    // Moves the item itself into the Trash, listed with its place (CleanTrashCapture.cpp).
    [[nodiscard]] CleanResult<void> moveToTrash(
        int parentFd, const std::string &name, const CleanItem &item, CleanItemChanges &changes) const;

private:
    class TreeRemoval;

    [[nodiscard]] CleanResult<void> ownersStillIdle(const CleanItem &item) const;
    [[nodiscard]] CleanResult<void> checkBeforeChange(
        const CleanItem &item, const std::string &relative, int parentFd) const;
    [[nodiscard]] bool cancelled() const { return m_stop.stop_requested(); }
    void beforeChange(const std::string &relative) const;

    // The Trash is still the home's, reached by its path, and this user's alone.
    [[nodiscard]] CleanResult<void> verifyTrashAttachment(const TrashFolder &trash) const;
    [[nodiscard]] CleanResult<void> captureChecks(int parentFd, const CleanItem &item, const TrashFolder &trash) const;
    // taken: the item's name in the Trash; captured: what the rename put there.
    [[nodiscard]] CleanResult<void> verifyCapture(int parentFd, const std::string &name, const CleanItem &item,
        const TrashFolder &trash, const std::string &taken, const std::optional<RawStat> &captured,
        const CleanItemChanges &changes) const;
    void rollBack(int parentFd, const std::string &name, const CleanItem &item, const TrashFolder &trash,
        const std::string &taken, const std::optional<RawStat> &captured, CleanItemChanges &changes) const;
    // Removes the item's listing from the Trash it is still listed in when its name there
    // no longer holds it.
    void unlistIfGone(const TrashFolder &trash, const std::string &taken, const std::optional<RawStat> &captured) const;

    const CleanRemovalService &m_service;
    const CleanScanConfiguration &m_configuration;
    int m_homeFd;
    const CleanTrashRecord &m_record;
    std::stop_token m_stop;
    CleanOwnUnlinks m_ownUnlinks;
};

} // namespace quarnvel
