#include "finders/engine/OldFileFinder.h"

#include "finders/engine/DeviceBackupFinder.h"
#include "finders/engine/FileTreeWalk.h"
#include "platform/InstallerTypes.h"
#include "platform/MountTable.h"
#include "platform/PathText.h"
#include "platform/Sys.h"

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
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string extension(path.substr(dot + 1));
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

void sortLargestFirst(std::vector<OldFile> &items)
{
    std::ranges::stable_sort(items, std::greater {}, [](const OldFile &item) { return item.file.size; });
}

} // namespace

std::optional<OldFileScanResult> OldFileFinder::scan(
    const std::function<void(std::int64_t)> &progress, std::stop_token stop) const
{
    OldFileScanResult result;
    result.scannedAt = now;
    const DuplicateFinder exclusion({}, 1'000'000, 2'000'000, home, trashOwner, homeTrash, systemScopes);
    // Nothing below the home folder is followed, so an entry's resolved path is the resolved
    // home folder followed by the rest of its path.
    const std::string resolvedHome = resolvedPath(home);
    const std::string downloadsPrefix = resolvedPath(downloads.empty() ? home + "/Downloads" : downloads) + "/";
    const std::string root = path::standardized(home);
    std::int64_t &seen = result.filesChecked;

    FileTreeWalk walk;
    walk.readAheadThreads = 3;
    walk.excluded = [&](const std::string &path) { return seen < maximumFiles && exclusion.isExcludedEntry(path); };
    walk.visit = [&](const std::string &path, const RawStat &stat) {
        if (seen >= maximumFiles)
            return FileTreeWalk::Step::stop;
        if (!stat.isRegular())
            return FileTreeWalk::Step::next;
        ++seen;
        if (seen % progressInterval == 0)
            progress(seen);
        const auto size = static_cast<std::int64_t>(stat.size);
        if (size < minimumInstallerSize && size < minimumLargeSize)
            return FileTreeWalk::Step::next;
        const bool inDownloads = installerExtensions().contains(lowerExtension(path))
            && (resolvedHome + path.substr(root.size())).starts_with(downloadsPrefix);
        const bool installer = inDownloads && size >= minimumInstallerSize;
        if (!installer && size < minimumLargeSize)
            return FileTreeWalk::Step::next;

        // Modified, added to its folder (the change time) or opened, whichever is latest.
        Date lastUsed = std::max(dateOf(stat.modifiedSeconds, stat.modifiedNanoseconds),
            dateOf(stat.changedSeconds, stat.changedNanoseconds));
        if (const auto opened = lastOpened(stat))
            lastUsed = std::max(lastUsed, *opened);
        const double age = std::chrono::duration<double>(now - lastUsed).count();
        if (age < (installer ? installerAge : unusedFor))
            return FileTreeWalk::Step::next;
        (installer ? result.installers : result.large)
            .push_back({
                .file = {.path = path,
                    .size = size,
                    .modifiedAt = dateOf(stat.modifiedSeconds, stat.modifiedNanoseconds),
                    .createdAt = stat.hasBirthTime ? std::optional(dateOf(stat.bornSeconds, stat.bornNanoseconds))
                                                   : std::nullopt,
                    .device = static_cast<std::int64_t>(stat.device),
                    .inode = stat.inode,
                    .mountId = stat.mountId},
                .kind = installer ? OldFile::Kind::installer : OldFile::Kind::large,
                .lastUsed = lastUsed,
                .title = std::nullopt,
            });
        return FileTreeWalk::Step::next;
    };

    const bool walked = !exclusion.isExcluded(root) && walk.run(root, stop);
    if (stop.stop_requested())
        return std::nullopt;
    if (!walked)
        return result;
    sortLargestFirst(result.installers);
    sortLargestFirst(result.large);
    auto devices = DeviceBackupFinder(home).scan(stop);
    if (!devices)
        return std::nullopt;
    result.devices = std::move(*devices);
    return result;
}

LastOpened accessTimeLastUsed(const std::string &mountTable)
{
    std::unordered_set<std::uint64_t> withoutAccessTimes;
    if (const auto table = sys::readFileAt(AT_FDCWD, mountTable, maximumMountTableSize)) {
        for (const MountEntry &entry : mountEntries(*table))
            if (entry.noAccessTime)
                withoutAccessTimes.insert(entry.mountId);
    }
    return [withoutAccessTimes = std::move(withoutAccessTimes)](const RawStat &stat) -> std::optional<Date> {
        if (withoutAccessTimes.contains(stat.mountId))
            return std::nullopt;
        return dateOf(stat.accessedSeconds, stat.accessedNanoseconds);
    };
}

} // namespace quarnvel
