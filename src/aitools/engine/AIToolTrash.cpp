/*
 * Pins the home and the Trash's files folder as chains of open folders, and lets entries into the
 * Trash only through those descriptors. Opening checks owner, mode, device and mount once; the
 * chains then stay in the object so that a caller can verify them again around each move. Folders
 * made here and entries moved in are both listed through the same Trash location, with dates from
 * the configured clock. Errors before a move carry the caller's own sentences, unless the failure
 * is one the user can mend.
 */
#include "aitools/engine/AIToolTrash.h"

#include "foundation/TrashFailure.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>

namespace quarnvel {

namespace {

bool privateFolder(const RawStat &stat, std::uint32_t uid)
{
    // No bit for group or others may be set: 0700 passes, while 0750 leaves 050 after the mask and
    // fails.
    return stat.isDirectory() && stat.owner == uid && (stat.mode & 077) == 0;
}

// A failure the user can mend reads as its own sentence, any other as sentence.
AIToolError failure(std::string_view sentence, const SysError &error)
{
    if (auto mendable = trashFailureSentence(error))
        return AIToolError::refused(std::move(*mendable));
    return AIToolError::filesystem(std::string(sentence), error.code);
}

} // namespace

// The last member compares m_files and m_home, not the parameters, which are already moved from by
// then; it has to stay declared after both. The size test comes first because std::equal would
// otherwise read past the end of a files chain shorter than the home's.
AIToolTrash::AIToolTrash(
    const AIToolConfiguration &configuration, TrashFolder folder, AIToolFS::Chain home, AIToolFS::Chain files)
    : m_uid(configuration.uid)
    , m_now(configuration.now ? configuration.now : Clock(systemNow))
    , m_location(configuration.trashFolder(), configuration.uid, "/proc/self/mountinfo")
    , m_folder(std::move(folder))
    , m_home(std::move(home))
    , m_files(std::move(files))
    , m_homeOnFilesChain(m_files.identities().size() >= m_home.identities().size()
          && std::equal(m_home.identities().begin(), m_home.identities().end(), m_files.identities().begin()))
{
}

AIToolResult<AIToolTrash> AIToolTrash::open(
    const AIToolConfiguration &configuration, const std::optional<FileRecord> &item, const Sentences &sentences)
{
    // One refusal serves every failed condition on the Trash below, so the caller can't tell a
    // wrong owner from a wrong mount.
    const AIToolError notPrivate = AIToolError::refused(std::string(sentences.notPrivate));
    AIToolFS::Chain home = QV_TRY(AIToolFS::chain(configuration.home));
    const auto homeStat = sys::fstat(home.last());
    if (!homeStat || homeStat->owner != configuration.uid)
        return std::unexpected(AIToolError::refused(std::string(sentences.notOwnedHome)));

    const TrashLocation location(configuration.trashFolder(), configuration.uid, "/proc/self/mountinfo");
    auto folder = location.homeFolder();
    if (!folder)
        return std::unexpected(failure(sentences.notCreated, folder.error()));
    // The path is walked again from "/" and its last folder compared with the one homeFolder()
    // reported. A folder swapped in between the two steps is a different object and is refused.
    // Without a record of the item there is no device to compare, so that is refused too; a record
    // without a mount ID is compared by device alone.
    AIToolFS::Chain files = QV_TRY(AIToolFS::chain(folder->filesPath));
    const auto filesStat = sys::fstat(files.last());
    if (!item || !filesStat || !privateFolder(*filesStat, configuration.uid)
        || !filesStat->sameObject(folder->filesStat) || filesStat->device != item->device
        || (item->mountID && *item->mountID != filesStat->mountId))
        return std::unexpected(notPrivate);
    return AIToolTrash(configuration, std::move(*folder), std::move(home), std::move(files));
}

AIToolResult<AIToolTrash::Folder> AIToolTrash::create(
    std::string name, const std::string &originalParent, const FolderSentences &sentences) const
{
    Folder folder;
    folder.name = std::move(name);
    // The name is used relative to the files descriptor, so it must be a single plain component
    // that can't lead out of that folder.
    if (!sys::isPlainName(folder.name))
        return std::unexpected(AIToolError::refused(std::string(sentences.notCreated)));
    // mkdirat fails where the name already exists, so an entry that was there before is never
    // taken over.
    if (auto made = sys::mkdirat(files(), folder.name, 0700); !made)
        return std::unexpected(failure(sentences.notCreated, made.error()));
    // Listed before anything goes in, so the desktop never holds an unlisted folder of ours.
    const auto deletedAt = std::chrono::system_clock::to_time_t(m_now());
    // A parent of "/" becomes empty first, which gives "/name" rather than "//name".
    const std::string listedAs = (originalParent == "/" ? std::string() : originalParent) + "/" + folder.name;
    if (auto listed = m_location.writeInfo(m_folder, folder.name, listedAs, deletedAt); !listed) {
        (void)sys::unlinkat(files(), folder.name, AT_REMOVEDIR); // still empty: nothing is lost
        return std::unexpected(failure(sentences.notCreated, listed.error()));
    }
    // O_NOFOLLOW and O_DIRECTORY refuse a link or file that took the name since mkdirat. The
    // identity below is read from this descriptor, not from the name, so holds() later compares
    // against the folder that is really open.
    auto descriptor = sys::openat(files(), folder.name, O_RDONLY | O_NOFOLLOW | O_DIRECTORY);
    if (!descriptor)
        return std::unexpected(AIToolError::filesystem(std::string(sentences.notPinned), descriptor.error().code));
    folder.descriptor = std::move(*descriptor);
    auto identity = sys::fstat(folder.descriptor.get());
    if (!identity)
        return std::unexpected(AIToolError::filesystem(std::string(sentences.notInspected), identity.error().code));
    folder.identity = *identity;
    return folder;
}

AIToolResult<void> AIToolTrash::verify() const
{
    // Both chains hold their folders open, so equal identities are the same folders: the
    // files chain verifying proves the home's part of it too.
    if (!m_homeOnFilesChain)
        QV_TRY_VOID(m_home.verify());
    return m_files.verify();
}

bool AIToolTrash::holds(const Folder &folder) const
{
    // Looks the name up afresh; owner and mode are judged from this new stat, as they can change
    // while the object stays the same.
    const auto named = sys::statAt(files(), folder.name);
    return named && named->sameObject(folder.identity) && privateFolder(*named, m_uid);
}

SysResult<std::string> AIToolTrash::moveIn(int parent, const std::string &name, TrashRename rename) const
{
    // Date and separator are set here whatever the caller put in them; the other fields of rename
    // pass through.
    rename.deletedAt = std::chrono::system_clock::to_time_t(m_now());
    rename.separator = ".";
    return renameIntoTrash(m_location, m_folder, parent, name, rename);
}

void AIToolTrash::unlist(const std::string &name) const
{
    (void)m_location.removeInfo(m_folder, name);
}

} // namespace quarnvel
