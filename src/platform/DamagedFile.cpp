/*
 * Moves a file aside under a time-stamped name in its own folder and prunes the older copies.
 * setAside splits the path, opens the folder and leaves the rename to setAsideAt, which works on
 * the open descriptor alone. The stamp and counter in the name are the only record of age:
 * copyNames sorts by them, and both the listing and the pruning rely on that order.
 */
#include "platform/DamagedFile.h"

#include "platform/Sys.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>

namespace quarnvel {

namespace {

// Every field has a fixed width, largest unit first, and the time is UTC, so comparing stamps as
// text compares them as times.
std::string utcStamp(std::chrono::system_clock::time_point now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc {};
    ::gmtime_r(&seconds, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &utc);
    return buffer;
}

struct FolderAndName {
    std::string folder;
    std::string name;
};

// A bare name gets the folder ".", and "/a" gives "/" and "a" rather than an empty folder; "x/y/z"
// gives "x/y" and "z".
FolderAndName split(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The names of the copies of name set aside in the open folder, oldest first.
std::vector<std::string> copyNames(int folder, const std::string &name)
{
    const std::string prefix = name + ".damaged-";
    std::vector<std::string> copies;
    if (const auto entries = sys::listDirectory(folder)) {
        for (const sys::DirectoryEntry &entry : *entries) {
            if (entry.name.starts_with(prefix))
                copies.push_back(entry.name);
        }
    }
    std::ranges::sort(copies); // stamps and two-digit counters sort as text
    return copies;
}

} // namespace

SysResult<void> DamagedFile::setAside(const std::string &path, std::chrono::system_clock::time_point now)
{
    const auto [folderPath, name] = split(path);
    const UniqueFd folder = QV_TRY(sys::openat(AT_FDCWD, folderPath, O_RDONLY | O_DIRECTORY));
    auto info = sys::statAt(folder.get(), name);
    if (!info)
        return info.error().code == ENOENT ? SysResult<void> {} : std::unexpected(info.error());
    // Only an empty regular file stays in place; anything else that exists goes on to the rename.
    if (info->isRegular() && info->size == 0)
        return {};
    if (auto moved = setAsideAt(folder.get(), name, now); !moved)
        return std::unexpected(moved.error());
    return {};
}

std::vector<std::string> DamagedFile::copies(const std::string &path)
{
    const auto [folder, name] = split(path);
    const auto open = sys::openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY);
    std::vector<std::string> kept;
    for (std::string &copy : open ? copyNames(open->get(), name) : std::vector<std::string> {})
        kept.push_back(folder + "/" + copy);
    return kept;
}

std::optional<std::string> DamagedFile::identity(const std::string &path)
{
    const auto info = sys::statAt(AT_FDCWD, path);
    if (!info)
        return std::nullopt;
    // A rename within the folder leaves all of these as they are. The change time is not included,
    // since many file systems update it on a rename.
    return std::to_string(info->device) + ":" + std::to_string(info->inode) + ":" + std::to_string(info->size) + ":"
        + std::to_string(info->modifiedSeconds) + "." + std::to_string(info->modifiedNanoseconds);
}

SysResult<std::string> DamagedFile::setAsideAt(
    int folder, const std::string &name, std::chrono::system_clock::time_point now)
{
    // A second copy within the same second gets a counter.
    const std::string prefix = name + ".damaged-";
    const std::string stamp = prefix + utcStamp(now);
    // Starting from EEXIST lets the loop run its first attempt; afterwards only a taken name leads
    // to another, and any other error ends it.
    SysResult<void> moved = sysFailure("renameat2", EEXIST);
    std::string target;
    for (int attempt = 0; attempt < 100 && !moved && moved.error().code == EEXIST; ++attempt) {
        // Attempt 0 uses the bare stamp, 1 adds "-01" and 12 adds "-12". The padding keeps "-02"
        // before "-10" in the sort.
        const std::string counter = (attempt < 10 ? "-0" : "-") + std::to_string(attempt);
        target = attempt == 0 ? stamp : stamp + counter;
        moved = sys::renameat2(folder, name, folder, target, RENAME_NOREPLACE);
    }
    if (!moved)
        return std::unexpected(moved.error());

    const std::vector<std::string> copies = copyNames(folder, name);
    // With five copies and three kept, indexes 0 and 1 go, the oldest two. Adding on the left
    // avoids the unsigned wrap that subtracting would cause with fewer than three.
    for (std::size_t i = 0; i + keptCopies < copies.size(); ++i)
        (void)sys::unlinkat(folder, copies[i], 0); // a copy that stays behind harms nothing
    return target;
}

} // namespace quarnvel
