/*
 * Finds device backups, which are folders with a readable property list, and update files, which
 * are known by their extension, in fixed places of the home folder. scan() lists the backup
 * folder, turns entries into items through backup(), adds those of updates() and sorts both lists.
 * owns() and unchangedBackup() test an item found earlier: the first its location, the second
 * whether the folder on disk is still the same. The second relies on the identity, whole-second
 * modification time and last-used date that backup() stored, so these functions must change
 * together.
 */
#include "finders/engine/DeviceBackupFinder.h"

#include "platform/NoFollowPath.h"
#include "platform/PathText.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"
#include "platform/fs/NoFollowFS.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr const char *infoName = "Info.plist";

// Takes what follows the last dot: "A.IPSW" gives "ipsw", and a name without a dot gives an empty
// string.
std::string lowerExtension(const std::string &name)
{
    const auto dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // The parameter is unsigned because tolower() is undefined for negative values, which bytes
    // outside ASCII can be in a plain char.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

// The backup's property list, read without following a link or waiting on a FIFO and
// bounded in size.
std::optional<PlistValue::Dictionary> backupInfo(int folderFd)
{
    // A list that is absent, unreadable, too large, malformed or not a dictionary at its root
    // gives nothing, and callers then do not treat the folder as a backup.
    const auto bytes = sys::readFileAt(folderFd, infoName, DeviceBackupFinder::maximumInfoSize);
    if (!bytes)
        return std::nullopt;
    auto value = parsePropertyList(*bytes);
    if (!value)
        return std::nullopt;
    if (auto *dictionary = value->get<PlistValue::Dictionary>())
        return std::move(*dictionary);
    return std::nullopt;
}

// A missing key and a value of another type both give nothing, leaving the caller to choose a
// fallback.
std::optional<Date> backupDate(const PlistValue::Dictionary &info)
{
    const auto found = info.find("Last Backup Date");
    const PlistDate *date = found == info.end() ? nullptr : found->second.get<PlistDate>();
    return date ? dateFromSecondsSince2001(date->secondsSince2001) : std::nullopt;
}

// A value that is not a string counts as missing, so the caller can go on to its next key.
std::optional<std::string> textMember(const PlistValue::Dictionary &info, const char *key)
{
    const auto found = info.find(key);
    const std::string *text = found == info.end() ? nullptr : found->second.get<std::string>();
    return text ? std::optional(*text) : std::nullopt;
}

// The names in a folder, sorted so that equal dates and sizes keep one order.
SysResult<std::vector<std::string>> namesIn(const std::string &folder)
{
    // Fails when the path is not a directory. The error is passed on, so scan() can tell refused
    // access from an empty folder.
    auto fd = sys::openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY);
    if (!fd)
        return std::unexpected(fd.error());
    auto listing = sys::readDirectoryNames(fd->get());
    if (!listing)
        return std::unexpected(listing.error());
    std::ranges::sort(listing->names, [](const std::string &a, const std::string &b) { return a < b; });
    return std::move(listing->names);
}

std::string parentOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    // "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// owns() puts both sides of its comparison through this, so that different spellings of one folder
// can match.
std::string canonical(const std::string &path)
{
    return path::standardized(nofollow::canonicalPath(path));
}

// The bytes allocated to everything in a backup.
struct AllocatedBytes : TreeVisitor {
    std::int64_t total = 0;

    WalkStep visit(const WalkEntry &entry) override
    {
        // An entry without a stat adds nothing, so the total can fall short of the real size.
        if (entry.stat)
            total += static_cast<std::int64_t>(entry.stat->allocatedBytes());
        return WalkStep::descend;
    }
};

} // namespace

DeviceBackupFinder::DeviceBackupFinder(std::string home, const XdgHomes &xdg)
    : m_places(HomePlaces::forHome(std::move(home), xdg))
{
}

std::string DeviceBackupFinder::backupFolder() const
{
    return m_places.placeOrSpelled("Library/Application Support/MobileSync/Backup");
}

std::vector<std::string> DeviceBackupFinder::updateFolders() const
{
    std::vector<std::string> folders;
    for (std::string_view device : {"iPhone", "iPad", "iPod"})
        folders.push_back(m_places.placeOrSpelled("Library/iTunes/" + std::string(device) + " Software Updates"));
    return folders;
}

std::optional<DeviceBackupScan> DeviceBackupFinder::scan(std::stop_token stop) const
{
    DeviceBackupScan result;
    const std::string folder = backupFolder();
    if (auto names = namesIn(folder)) {
        // Entries are looked up relative to this descriptor. If it cannot be opened, the loop ends
        // at the first name and no backups are listed.
        auto folderFd = sys::openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY);
        for (const std::string &name : *names) {
            if (stop.stop_requested() || !folderFd)
                break;
            // backup() returns nothing both for an entry that is no backup and for a stop in the
            // middle of one; this flag tells them apart.
            bool stopped = false;
            if (auto item = backup(folderFd->get(), name, stopped, stop))
                result.backups.push_back(std::move(*item));
            if (stopped)
                break;
        }
    } else {
        // Only a refusal asks for access. A folder that does not exist comes here too, but with
        // another error code, and simply means no backups.
        result.needsAccess = names.error().code == EPERM || names.error().code == EACCES;
    }
    // A list cut short by a stop is dropped, or it would pass for a complete one.
    if (stop.stop_requested())
        return std::nullopt;
    result.updates = updates();
    // Backups go from the longest unused to the most recent, updates from the largest down. Both
    // sorts are stable, so ties keep the order they were found in.
    std::ranges::stable_sort(result.backups, {}, &OldFile::lastUsed);
    std::ranges::stable_sort(result.updates, std::greater {}, [](const OldFile &item) { return item.file.size; });
    return result;
}

std::optional<OldFile> DeviceBackupFinder::backup(
    int folderFd, const std::string &name, bool &stopped, std::stop_token stop) const
{
    const auto stat = sys::statAt(folderFd, name);
    if (!stat || !stat->isDirectory())
        return std::nullopt;
    auto backupFd = sys::openDirectoryAt(folderFd, name);
    if (!backupFd)
        return std::nullopt;
    // Read before the tree is walked, so a folder that is no backup is turned down without the
    // cost of measuring it.
    const auto info = backupInfo(backupFd->get());
    if (!info)
        return std::nullopt;

    const std::string path = backupFolder() + "/" + name;
    AllocatedBytes size;
    TreeWalkOptions options;
    options.crossMounts = true;
    options.leaves = false;
    (void)TreeWalk::run(path, size, options, stop);
    // The walk may have ended early and its total be too small, so the item is dropped instead of
    // being shown with a wrong size.
    if (stop.stop_requested()) {
        stopped = true;
        return std::nullopt;
    }

    // Whole seconds suffice, since matchesFolder() compares the modification time by its second.
    const Date modified = dateOf(stat->modifiedSeconds, 0);
    // The size is the bytes allocated below the folder. The property list's date wins over the
    // modification time as last use, and the title is the device name, then the display name, then
    // a fixed text. rootLength marks where the backup folder ends in the path, which
    // unchangedBackup() needs to reach the item again.
    return OldFile {
        .file = {.path = path,
            .size = size.total,
            .modifiedAt = modified,
            .createdAt = std::nullopt,
            .device = static_cast<std::int64_t>(stat->device),
            .inode = stat->inode,
            .mountId = stat->mountId,
            .rootLength = static_cast<std::uint32_t>(backupFolder().size())},
        .kind = OldFile::Kind::deviceBackup,
        .lastUsed = backupDate(*info).value_or(modified),
        .title = textMember(*info, "Device Name")
                     .or_else([&] { return textMember(*info, "Display Name"); })
                     .value_or(untitled),
    };
}

std::vector<OldFile> DeviceBackupFinder::updates() const
{
    std::vector<OldFile> found;
    for (const std::string &folder : updateFolders()) {
        // Each device has its own folder and many homes lack some of them, so one that cannot be
        // listed is passed over without ending the search.
        const auto names = namesIn(folder);
        if (!names)
            continue;
        for (const std::string &name : *names) {
            const std::string path = folder + "/" + name;
            // Tested before the stat, as the name alone rules out other files without a system
            // call.
            if (lowerExtension(name) != "ipsw")
                continue;
            const auto stat = sys::statAt(AT_FDCWD, path);
            if (!stat || !stat->isRegular())
                continue;
            const Date modified = dateOf(stat->modifiedSeconds, stat->modifiedNanoseconds);
            // The size is the file's length, unlike a backup's, which is allocated bytes.
            // rootLength is that of the folder being listed, so it can differ from one update to
            // the next.
            found.push_back({
                .file = {.path = path,
                    .size = static_cast<std::int64_t>(stat->size),
                    .modifiedAt = modified,
                    .createdAt = stat->hasBirthTime ? std::optional(dateOf(stat->bornSeconds, stat->bornNanoseconds))
                                                    : std::nullopt,
                    .device = static_cast<std::int64_t>(stat->device),
                    .inode = stat->inode,
                    .mountId = stat->mountId,
                    .rootLength = static_cast<std::uint32_t>(folder.size())},
                .kind = OldFile::Kind::deviceUpdate,
                .lastUsed = modified,
                .title = std::nullopt,
            });
        }
    }
    return found;
}

bool DeviceBackupFinder::owns(const OldFile &item) const
{
    // Only the immediate parent is compared, so something deeper inside a backup is not accepted.
    const std::string parent = canonical(parentOf(item.file.path));
    switch (item.kind) {
    case OldFile::Kind::deviceUpdate:
        // The extension is tested again because other files may lie in the same folder.
        return lowerExtension(fileName(item.file.path)) == "ipsw"
            && std::ranges::any_of(updateFolders(), [&](const std::string &folder) { return canonical(folder) == parent; });
    case OldFile::Kind::deviceBackup:
        return canonical(backupFolder()) == parent;
    case OldFile::Kind::installer:
    case OldFile::Kind::large:
        return false;
    }
    // Reached only by a value outside the named kinds. The switch has no default, so a compiler
    // can warn when a kind is added and not handled.
    return false;
}

bool DeviceBackupFinder::matchesFolder(const DuplicateFile &folder, const RawStat &stat)
{
    // A recorded mount id of 0 matches any mount; device and inode must agree in every case.
    if (!stat.isDirectory() || static_cast<std::int64_t>(stat.device) != folder.device || stat.inode != folder.inode
        || (folder.mountId != 0 && stat.mountId != folder.mountId))
        return false;
    // floor() rounds down before 1970 as well: -0.5 belongs to second -1, while a plain cast would
    // give 0. Without a recorded time the identity alone decides.
    return !folder.modifiedAt
        || static_cast<std::int64_t>(std::floor(secondsSince1970(*folder.modifiedAt))) == stat.modifiedSeconds;
}

bool DeviceBackupFinder::unchangedBackup(const OldFile &backup) const
{
    // The parent is opened once, starting from the home folder, and the later steps go through
    // descriptors instead of resolving the whole path again.
    const auto place = NoFollowFS::openParentBelowRoot(backup.file.path, backup.file.rootLength, m_places.home);
    if (!place)
        return false;
    const auto stat = sys::statAt(place->fd.get(), place->name);
    if (!stat || !matchesFolder(backup.file, *stat))
        return false;
    const auto folderFd = sys::openDirectoryAt(place->fd.get(), place->name);
    if (!folderFd)
        return false;
    // The name may have come to stand for another folder between the lookup and the opening.
    // Comparing the opened folder with the one looked up ensures that the property list is read
    // from the folder just matched.
    const auto opened = sys::fstat(folderFd->get());
    if (!opened || !opened->sameObject(*stat))
        return false;
    const auto info = backupInfo(folderFd->get());
    if (!info)
        return false;
    const auto date = backupDate(*info);
    // Without a date in the list the identity test stands alone. Otherwise the difference must be
    // under a second either way: 0.4 passes and 1.0 does not.
    return !date || std::abs(secondsSince1970(*date) - secondsSince1970(backup.lastUsed)) < 1.0;
}

} // namespace quarnvel
