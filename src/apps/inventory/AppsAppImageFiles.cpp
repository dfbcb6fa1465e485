/*
 * Finds the AppImages lying directly in the configured folders that no listed candidate starts
 * yet. One scan object visits the folders in turn, lists each in name order and turns every
 * fitting file into a candidate with its digest and update information. The set of resolved
 * program paths is seeded from the listed candidates and shared by all folders, so a program is
 * added once. Candidates and issues gather in one result that is moved out at the end; after a
 * stop request it holds what was found until then.
 */
#include "apps/inventory/AppsAppImageFiles.h"

#include "apps/inventory/AppsAppImage.h"
#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsLinuxNames.h"
#include "apps/inventory/AppsPathNames.h"
#include "foundation/Sha256.h"
#include "platform/NoFollowPath.h"
#include "platform/PathText.h"
#include "platform/Sys.h"
#include "platform/SysError.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>

namespace quarnvel {

namespace {

// Enough to tell one build from another without reading a whole AppImage on every scan.
constexpr std::size_t digestedHeadBytes = 64 * 1024;

// What the review compares: the head's bytes with the file's size and modification time.
std::string fileDigest(std::string_view head, const RawStat &stat)
{
    Sha256 digest;
    digest.update(head);
    // The separators keep the numbers apart: without them size 12 at second 3 would give the same
    // digits as size 1 at second 23.
    digest.update(std::to_string(stat.size) + ":" + std::to_string(stat.modifiedSeconds) + "."
        + std::to_string(stat.modifiedNanoseconds));
    return digest.finishHex();
}

// The digested head of an AppImage; nothing for any other file. The magic is read first:
// most files of a Downloads folder are no program.
std::optional<std::string> appImageHead(int fd)
{
    auto head = appImageMagicHead(fd);
    if (!head)
        return std::nullopt;
    // Only the remainder is asked for, 65520 bytes after a 16-byte head, so that both parts
    // together stay within the digested size.
    const auto rest = sys::readPrefix(fd, digestedHeadBytes - head->size());
    if (!rest)
        return std::nullopt;
    return *head + *rest;
}

// Found programs and issues carry over from folder to folder, while the entry budget starts anew
// with each scan() call. The configuration is held by reference and must outlive the object.
class FolderScan {
public:
    FolderScan(
        const AppsConfiguration &configuration, const std::vector<AppsLinuxCandidate> &listed, std::stop_token stop)
        : m_configuration(configuration)
        , m_stop(std::move(stop))
    {
        // consider() looks up canonical paths in this set, so a listed program is recognized by
        // its resolved spelling.
        for (const AppsLinuxCandidate &candidate : listed)
            m_started.insert(candidate.programs.begin(), candidate.programs.end());
    }

    void scan(const std::string &folder)
    {
        auto directory = sys::openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (!directory) {
            const int code = directory.error().code;
            // A folder that is absent, a link or no directory is passed over silently; any other
            // error becomes an issue.
            if (code != ENOENT && code != ENOTDIR && code != ELOOP)
                issue(folder, "Couldn't check this item: " + errnoText(code));
            return;
        }
        std::int64_t budget = m_configuration.maximumDiscoveryEntries;
        // One entry beyond the budget is requested, to tell an overfull folder from one that just
        // fits: with a budget of 3, the fourth entry brings it to -1 and reports the limit. A
        // negative budget is raised to 0, as the unsigned cast would make it huge.
        auto listed
            = sys::listDirectory(directory->get(), static_cast<std::size_t>(std::max<std::int64_t>(budget, 0)) + 1);
        if (!listed) {
            issue(folder, "Couldn't check this item: " + errnoText(listed.error().code));
            return;
        }
        std::ranges::sort(*listed, {}, &sys::DirectoryEntry::name);
        for (const sys::DirectoryEntry &entry : *listed) {
            if (m_stop.stop_requested())
                return;
            // Hidden entries, folders and links use up budget too, although they are skipped
            // below.
            if (--budget < 0) {
                m_discovery.stopped = true;
                issue(folder, "The application discovery entry limit was reached.");
                return;
            }
            // Some file systems report no entry type. Such entries pass here, and the stat in
            // consider() decides.
            if (!entry.name.starts_with('.') && entry.type != DT_DIR && entry.type != DT_LNK)
                consider(directory->get(), folder, entry.name);
        }
    }

    // Leaves the scan without its result, so it is called once, after the last folder.
    [[nodiscard]] AppsLinuxDiscovery take() { return std::move(m_discovery); }

private:
    void issue(const std::string &path, std::string message)
    {
        m_discovery.issues.push_back({path, std::move(message)});
    }

    void consider(int folderFd, const std::string &folder, const std::string &name)
    {
        const std::string path = path::standardized(appendingPath(folder, name));
        const auto stat = sys::statAt(folderFd, name);
        if (!stat || !stat->isRegular() || stat->owner != m_configuration.uid
            || !AppsFS::isWithin(path, m_configuration.home))
            return;
        // The name may stand for something else by now: O_NOFOLLOW refuses a link, and O_NONBLOCK
        // keeps a FIFO from blocking the open until a writer appears.
        auto file = sys::openKeepingAccessTime(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        const auto head = file ? appImageHead(file->get()) : std::nullopt;
        if (!head)
            return;
        const std::string resolved = nofollow::canonicalPath(path);
        // insert() checks and records in one step. It comes after the magic check, so other files
        // never enter the set.
        if (!m_started.insert(resolved).second)
            return;

        AppsLinuxCandidate candidate;
        AppsApplication &app = candidate.app;
        app.id = path;
        app.url = path;
        app.displayName = appImageDisplayName(name);
        // The file's whole name claims data exactly; the shorter name only asks for review.
        app.bundleID = appsValidDesktopID(name);
        app.source = AppsSource::appImage;
        app.metadataIsComplete = true;
        app.metadataDigest = fileDigest(*head, *stat);
        app.searchNames = {name};
        AppsLinuxOrigin &origin = app.origin.emplace();
        origin.programFiles = {path};
        // Reads by absolute offset, so the head reads on the same descriptor don't disturb it. A
        // file without update information is still listed.
        origin.updateInformation = appImageUpdateInformation(file->get());
        candidate.measured = path;
        candidate.programs = {resolved};
        m_discovery.candidates.push_back(std::move(candidate));
    }

    const AppsConfiguration &m_configuration;
    std::stop_token m_stop;
    std::set<std::string> m_started; // resolved programs already listed
    AppsLinuxDiscovery m_discovery;
};

} // namespace

AppsLinuxDiscovery discoverAppImageFiles(
    const AppsConfiguration &configuration, const std::vector<AppsLinuxCandidate> &listed, std::stop_token stop)
{
    FolderScan scan(configuration, listed, stop);
    for (const std::string &folder : configuration.linuxPlaces.appImageFolders) {
        // The scan got a copy of the token, so this loop and scan() see the same stop request.
        if (stop.stop_requested())
            break;
        scan.scan(folder);
    }
    return scan.take();
}

} // namespace quarnvel
