/*
 * Finds installers and large files that have gone unused for a while by walking the home folder
 * once, then adds the device backups found by a separate scan. The visitor holds the rules: the
 * walk asks it which entries to admit and hands it each one to visit, and it appends matches
 * straight to the result that scan owns. Scan then sorts the two lists, and gives nothing at all
 * when it was stopped. The last function builds the callback that supplies a file's opening time,
 * which can only make a file count as more recently used.
 */
#include "finders/engine/OldFileFinder.h"

#include "finders/engine/DeviceBackupFinder.h"
#include "foundation/StandardStringOrder.h"
#include "platform/InstallerTypes.h"
#include "platform/MountTable.h"
#include "platform/NoFollowPath.h"
#include "platform/PathText.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"
#include "platform/fs/WalkPathBuffer.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <unordered_set>

namespace quarnvel {

namespace {

std::string lowerExtension(std::string_view path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder's name: "/a.b/setup" has no extension, while
    // "/a.b/setup.ISO" gives "iso".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string extension(path.substr(dot + 1));
    // The parameter is unsigned char because tolower is undefined for negative values, which bytes
    // of non-ASCII names can be where char is signed.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

void sortLargestFirst(std::vector<OldFile> &items)
{
    // Stable, so files of equal size stay in the order the walk met them.
    std::ranges::stable_sort(items, std::greater {}, [](const OldFile &item) { return item.file.size; });
}

// The finder's policy over the walk of the home folder: the installers and large files unused
// for a while, up to the most files it counts.
class OldFileVisitor : public TreeVisitor {
public:
    // Finder, exclusion, progress and result are kept as references, so they must outlive the
    // visitor.
    OldFileVisitor(const OldFileFinder &finder, const DuplicateFinder &exclusion,
        const std::function<void(std::int64_t)> &progress, OldFileScanResult &result)
        : m_finder(finder)
        , m_exclusion(exclusion)
        , m_progress(progress)
        , m_result(result)
        // Nothing below the home folder is followed, so an entry's resolved path is the resolved
        // home folder followed by the rest of its path.
        , m_resolvedHome(nofollow::canonicalPath(finder.home))
        , m_downloadsPrefix(
              nofollow::canonicalPath(finder.downloads.empty() ? finder.home + "/Downloads" : finder.downloads) + "/")
        , m_root(path::standardized(finder.home))
        , m_rootLength(m_root == "/" ? 0 : static_cast<std::uint32_t>(m_root.size()))
    {
    }

    [[nodiscard]] const std::string &root() const { return m_root; }

    bool admits(const WalkFolder &folder, const std::string &name) override
    {
        // Once the cap is reached the exclusion check is skipped and the entry is let through, so
        // that visit can answer stop.
        return m_result.filesChecked >= m_finder.maximumFiles
            || !m_exclusion.isExcludedEntry(m_paths.pathOf(folder, name));
    }
    WalkStep entered(const WalkFolder &folder, int) override
    {
        m_paths.enter(folder);
        return WalkStep::descend;
    }
    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.stat)
            return WalkStep::skip;
        std::int64_t &seen = m_result.filesChecked;
        // Tested before counting, so filesChecked never passes maximumFiles; a file that brings it
        // exactly to the cap is still judged, and the next entry with a status ends the walk.
        if (seen >= m_finder.maximumFiles)
            return WalkStep::stop;
        const RawStat &stat = *entry.stat;
        if (!stat.isRegular())
            return WalkStep::descend;
        ++seen;
        if (seen % OldFileFinder::progressInterval == 0)
            m_progress(seen);
        const auto size = static_cast<std::int64_t>(stat.size);
        // Below both minimums a file can join neither list, so it is dropped before its path is
        // built; it has already been counted.
        if (size < m_finder.minimumInstallerSize && size < m_finder.minimumLargeSize)
            return WalkStep::descend;
        const std::string &path = m_paths.pathOf(*entry.folder, entry.name);
        // The extension is tested first to spare most files the joined string. With the home
        // "/home/u" resolving to "/data/u", "/home/u/Downloads/a.iso" is compared as
        // "/data/u/Downloads/a.iso"; the prefix ends in a slash, so a sibling "Downloads2" does
        // not match.
        const bool inDownloads = installerExtensions().contains(lowerExtension(path))
            && (m_resolvedHome + path.substr(m_root.size())).starts_with(m_downloadsPrefix);
        const bool installer = inDownloads && size >= m_finder.minimumInstallerSize;
        // An installer too small for its own minimum may still qualify as a large file. One that
        // meets it is judged as an installer only, so no file lands in both lists.
        if (!installer && size < m_finder.minimumLargeSize)
            return WalkStep::descend;

        // Modified, added to its folder (the change time) or opened, whichever is latest.
        Date lastUsed = std::max(dateOf(stat.modifiedSeconds, stat.modifiedNanoseconds),
            dateOf(stat.changedSeconds, stat.changedNanoseconds));
        if (const auto opened = m_finder.lastOpened(stat))
            lastUsed = std::max(lastUsed, *opened);
        const double age = std::chrono::duration<double>(m_finder.now - lastUsed).count();
        // A file exactly at the limit is listed. With the 1,209,600-second installer age, one
        // modified 20 days ago but opened 3 days ago has an age of 259,200 seconds and is passed
        // over; a time in the future gives a negative age.
        if (age < (installer ? m_finder.installerAge : m_finder.unusedFor))
            return WalkStep::descend;
        (installer ? m_result.installers : m_result.large)
            .push_back({
                .file = {.path = path,
                    .size = size,
                    .modifiedAt = dateOf(stat.modifiedSeconds, stat.modifiedNanoseconds),
                    .createdAt
                    = stat.hasBirthTime ? std::optional(dateOf(stat.bornSeconds, stat.bornNanoseconds)) : std::nullopt,
                    .device = static_cast<std::int64_t>(stat.device),
                    .inode = stat.inode,
                    .mountId = stat.mountId,
                    .rootLength = m_rootLength},
                .kind = installer ? OldFile::Kind::installer : OldFile::Kind::large,
                .lastUsed = lastUsed,
                .title = std::nullopt,
            });
        return WalkStep::descend;
    }

private:
    const OldFileFinder &m_finder;
    const DuplicateFinder &m_exclusion;
    const std::function<void(std::int64_t)> &m_progress;
    OldFileScanResult &m_result;
    const std::string m_resolvedHome;
    const std::string m_downloadsPrefix;
    const std::string m_root;
    // Computed from m_root, so it must stay declared after it: members are initialized in
    // declaration order.
    const std::uint32_t m_rootLength;
    WalkPathBuffer m_paths;
};

} // namespace

std::optional<OldFileScanResult> OldFileFinder::scan(
    const std::function<void(std::int64_t)> &progress, std::stop_token stop) const
{
    OldFileScanResult result;
    result.scannedAt = now;
    // Serves only for its exclusion rules here; no duplicate scan is run with it.
    const DuplicateFinder exclusion({}, 1'000'000, 2'000'000, home, trashOwner, homeTrash, ownFolders, systemScopes);
    OldFileVisitor visitor(*this, exclusion, progress, result);
    TreeWalkOptions options;
    // The order also decides which files are counted before the cap cuts the walk short.
    options.order = standardLess;
    options.readAhead = 3;
    options.crossMounts = true; // a disk mounted in the home holds old files too
    options.leaves = false;
    const bool walked = !exclusion.isExcluded(visitor.root())
        && TreeWalk::run(visitor.root(), visitor, options, stop) != WalkEnd::rootFailed;
    // Checked before the walk's outcome, so a stopped scan never passes off partial lists as a
    // result. Reaching the file cap is different: what was found until then is returned.
    if (stop.stop_requested())
        return std::nullopt;
    // An excluded or unreadable home gives an empty result with its scan date, not nothing, which
    // callers get only for a stop.
    if (!walked)
        return result;
    sortLargestFirst(result.installers);
    sortLargestFirst(result.large);
    auto devices = DeviceBackupFinder(home, xdg).scan(stop);
    if (!devices)
        return std::nullopt;
    result.devices = std::move(*devices);
    return result;
}

LastOpened accessTimeLastUsed(const std::string &mountTable)
{
    std::unordered_set<std::uint64_t> withoutAccessTimes;
    // When the table cannot be read the set stays empty, and access times are then used for every
    // mount.
    if (const auto table = sys::readFileAt(AT_FDCWD, mountTable, maximumMountTableSize)) {
        for (const MountEntry &entry : mountEntries(*table))
            if (entry.noAccessTime)
                withoutAccessTimes.insert(entry.mountId);
    }
    // The set moves into the returned function, which needs no table afterwards and does not
    // notice mounts changed later.
    return [withoutAccessTimes = std::move(withoutAccessTimes)](const RawStat &stat) -> std::optional<Date> {
        if (withoutAccessTimes.contains(stat.mountId))
            return std::nullopt;
        return dateOf(stat.accessedSeconds, stat.accessedNanoseconds);
    };
}

} // namespace quarnvel
