#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolFS.h"
#include "platform/RawStat.h"
#include "platform/SysError.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"
#include "platform/UniqueFd.h"
#include "platform/fs/FileRecord.h"

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// The user's Trash as the AI removals use it: its files folder pinned from "/", owned by the
// account, private and on the same device and mount as what goes in. An item goes in under
// its own name, a Codex recovery copy into a new private folder; each is listed by its info
// file so that the desktop shows, restores and empties it.
class AIToolTrash {
public:
    // The sentences of one caller, as each reports these failures in its own words.
    struct Sentences {
        std::string_view notOwnedHome;
        std::string_view notCreated; // a file-system error with the errno
        std::string_view notPrivate;
    };
    struct FolderSentences {
        std::string_view notCreated;
        std::string_view notPinned;
        std::string_view notInspected;
    };

    // One private folder made in the Trash; its descriptor closes with it.
    struct Folder {
        std::string name;
        UniqueFd descriptor;
        RawStat identity;
    };

    // Pins the home and the Trash (made 0700 where missing); item is the record of what is to
    // go in, whose device and mount the Trash must share.
    [[nodiscard]] static AIToolResult<AIToolTrash> open(
        const AIToolConfiguration &configuration, const std::optional<FileRecord> &item, const Sentences &sentences);

    // A new folder of this name, 0700, listed as originalParent + "/" + its name.
    [[nodiscard]] AIToolResult<Folder> create(
        std::string name, const std::string &originalParent, const FolderSentences &sentences) const;
    // Moves the entry name of parent in by renameIntoTrash (separator "."), dated now;
    // answers the name it took.
    [[nodiscard]] SysResult<std::string> moveIn(int parent, const std::string &name, TrashRename rename) const;
    // Removes the info file of the entry that was to be at name.
    void unlist(const std::string &name) const;
    // The home and Trash chains still pinned where they were.
    [[nodiscard]] AIToolResult<void> verify() const;
    // The folder still in the Trash under its name, the same one, the account's and private.
    [[nodiscard]] bool holds(const Folder &folder) const;

    [[nodiscard]] int files() const { return m_files.last(); }
    [[nodiscard]] std::string path(const std::string &name) const { return m_folder.filesPath + "/" + name; }

private:
    AIToolTrash(
        const AIToolConfiguration &configuration, TrashFolder folder, AIToolFS::Chain home, AIToolFS::Chain files);

    std::uint32_t m_uid;
    Clock m_now;
    TrashLocation m_location;
    TrashFolder m_folder;
    AIToolFS::Chain m_home;
    AIToolFS::Chain m_files;
    bool m_homeOnFilesChain; // the files chain passes through the home's pinned folders
};

} // namespace quarnvel
