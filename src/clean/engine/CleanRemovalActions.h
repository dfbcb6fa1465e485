#pragma once

#include "foundation/Uuid.h"

// The actions of one removal and the check each repeats before it touches anything.
#include "clean/engine/CleanRemovalService.h"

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

    // plan: the plan carried out, which names each item's private Trash folder.
    CleanRemovalActions(const CleanRemovalService &service, int homeFd, std::stop_token stop, Uuid plan);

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
    // Moves the item into a private folder of its own in the Trash (CleanTrashCapture.cpp).
    [[nodiscard]] CleanResult<void> moveToTrash(
        int parentFd, const std::string &name, const CleanItem &item, CleanItemChanges &changes) const;

private:
    class TreeRemoval;

    [[nodiscard]] CleanResult<void> ownersStillIdle(const CleanItem &item) const;
    [[nodiscard]] CleanResult<void> checkBeforeChange(
        const CleanItem &item, const std::string &relative, int parentFd) const;
    [[nodiscard]] bool cancelled() const { return m_stop.stop_requested(); }
    void beforeChange(const std::string &relative) const;

    [[nodiscard]] CleanResult<void> verifyTrashAttachment(
        const TrashFolder &trash, int destinationFd, const std::string &folderName) const;
    [[nodiscard]] CleanResult<void> captureChecks(int parentFd, const CleanItem &item, const TrashFolder &trash,
        int destinationFd, const std::string &folderName) const;
    [[nodiscard]] CleanResult<void> verifyCapture(int parentFd, const std::string &name, const CleanItem &item,
        const TrashFolder &trash, int destinationFd, const std::string &folderName,
        const CleanItemChanges &changes) const;
    void rollBack(int parentFd, const std::string &name, const CleanItem &item, const TrashFolder &trash,
        int destinationFd, const std::string &folderName, const std::optional<RawStat> &captured,
        CleanItemChanges &changes) const;
    void removePrivateFolder(const TrashFolder &trash, int destinationFd, const std::string &folderName) const;

    const CleanRemovalService &m_service;
    const CleanScanConfiguration &m_configuration;
    int m_homeFd;
    Uuid m_plan;
    std::stop_token m_stop;
    CleanOwnUnlinks m_ownUnlinks;
};

} // namespace quarnvel
