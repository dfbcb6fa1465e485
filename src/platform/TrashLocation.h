#pragma once

#include "platform/HomeLayout.h"
#include "platform/RawStat.h"
#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <ctime>
#include <string>
#include <string_view>

namespace quarnvel {

// The freedesktop Trash of one device: files/ holds the trashed objects and info/
// one NAME.trashinfo for each, so the desktop lists and empties them.
struct TrashFolder {
    UniqueFd files;
    UniqueFd info;
    std::string filesPath;
    std::string infoPath;
    RawStat filesStat;
};

// Finds or creates the user's Trash for the device an object lives on.
class TrashLocation {
public:
    enum class Creation { createMissing, existingOnly };

    // The call name of a refusal of a Trash folder that is not a folder of the user's
    // that only the user may write to.
    static constexpr const char *notPrivateCall = "trash ownership";

    // homeTrash: the home Trash ($XDG_DATA_HOME/Trash); mountInfoPath: a mountinfo table
    // used to find the top folder of another device ($topdir/.Trash-$uid); descriptorFolder:
    // where this process's descriptors are reached by path.
    TrashLocation(std::string homeTrash, uid_t uid, std::string mountInfoPath,
        std::string descriptorFolder = "/proc/self/fd");
    [[nodiscard]] static TrashLocation production(const HomeLayout &layout);

    [[nodiscard]] const std::string &homeTrash() const { return m_homeTrash; }

    // The Path value an info file holds for originalPath.
    [[nodiscard]] static std::string infoPath(std::string_view originalPath);

    // The Trash on the object's device, created 0700 when missing; every folder is
    // opened without following links and must be owned by the user.
    [[nodiscard]] SysResult<TrashFolder> folderFor(const RawStat &object) const;
    // The Trash on the home folder's device; existingOnly creates nothing, for checks
    // that the Trash already in use is still the one reached by its path.
    [[nodiscard]] SysResult<TrashFolder> homeFolder(Creation creation = Creation::createMissing) const;
    // The Trash at the top folder of another device ($topdir/.Trash-$uid).
    [[nodiscard]] SysResult<TrashFolder> volumeFolder(
        const std::string &topdir, Creation creation = Creation::createMissing) const;

    // Writes info/<name>.trashinfo (Path, DeletionDate) exclusively, mode 0600; it appears
    // under its name only once whole.
    [[nodiscard]] SysResult<void> writeInfo(const TrashFolder &folder, const std::string &name,
        const std::string &originalPath, std::time_t deletedAt) const;
    // Removes info/<name>.trashinfo; a missing one is not an error.
    [[nodiscard]] SysResult<void> removeInfo(const TrashFolder &folder, const std::string &name) const;

private:
    std::string m_homeTrash;
    uid_t m_uid;
    std::string m_mountInfoPath;
    std::string m_descriptorFolder;
};

} // namespace quarnvel
