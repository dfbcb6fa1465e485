/*
 * Streams one artefact over HTTPS to disk under a size limit and gives it its final name after the
 * transfer has succeeded and the file has passed its checks. fetch opens the destination's folder
 * once; creating, placing and removing the partial file all go through that descriptor, so they
 * stay in the same folder even if its path is changed meanwhile. The transfer request carries two
 * callbacks, one for the response's status and announced size and one for body chunks. They share
 * the received count and the total with fetch and hand back a failure when a rule is broken.
 */
#include "apps/updates/install/AppsUpdateArtifactDownloader.h"

#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/install/AppsUpdateTransfer.h"
#include "platform/Sys.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace quarnvel {

namespace {

AppsUpdateError limitRefusal()
{
    return AppsUpdateError::refused("The update download exceeds the 8 GB limit.");
}

AppsUpdateError downloadFailed()
{
    return AppsUpdateError::network("The update download failed.");
}

AppsError placingFailed(int code)
{
    return AppsError::filesystem("The update download could not be saved in its folder.", code);
}

// The file the body streams into. Unnamed where the file system allows it, so nothing of a
// failed download stays behind; else a private name, unlinked again unless the file was placed.
class Partial {
public:
    Partial(UniqueFd file, int folderFd, std::string name)
        : m_file(std::move(file))
        , m_folderFd(folderFd)
        , m_name(std::move(name))
    {
    }
    Partial(const Partial &) = delete;
    Partial &operator=(const Partial &) = delete;
    // The name leaves the source along with the file, so just one of the two objects unlinks the
    // entry when it is destroyed.
    Partial(Partial &&other) noexcept
        : m_file(std::move(other.m_file))
        , m_folderFd(other.m_folderFd)
        , m_name(std::exchange(other.m_name, {}))
    {
    }
    Partial &operator=(Partial &&) = delete;
    ~Partial()
    {
        // No name means nothing to unlink: an unnamed file disappears with its last descriptor,
        // and a placed one now belongs to the destination.
        if (m_name.empty())
            return;
        // Only while the name still holds this very file.
        const auto named = sys::statAt(m_folderFd, m_name);
        // Members are destroyed after this body, so the file is still open and its inode number
        // cannot have passed to another file.
        const auto self = sys::fstat(m_file.get());
        if (named && self && named->sameObject(*self))
            (void)sys::unlinkat(m_folderFd, m_name, 0);
    }

    [[nodiscard]] int fd() const { return m_file.get(); }

    // The finished file takes the destination's name; an existing entry makes this fail.
    [[nodiscard]] AppsResult<void> place(const std::string &name)
    {
        if (m_name.empty()) {
            // An unnamed file has no path to link from, so its /proc/self/fd entry stands in for
            // one; AT_SYMLINK_FOLLOW links the file behind that entry and not the entry itself.
            // linkat fails when the new name exists.
            const std::string self = "/proc/self/fd/" + std::to_string(m_file.get());
            if (::linkat(AT_FDCWD, self.c_str(), m_folderFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return std::unexpected(placingFailed(errno));
            return {};
        }
        // A plain rename would replace an existing destination; this flag makes it fail as linkat
        // does.
        if (auto renamed = sys::renameat2(m_folderFd, m_name, m_folderFd, name, RENAME_NOREPLACE); !renamed)
            return std::unexpected(placingFailed(renamed.error().code));
        // Disarms the destructor, which would otherwise look for the old name.
        m_name.clear();
        return {};
    }

private:
    UniqueFd m_file;
    int m_folderFd; // outlives this file: the fetch holds it open
    std::string m_name; // empty for an unnamed or placed file
};

AppsResult<Partial> openPartial(int folderFd, AppsUpdateArtifactDownloader::PartialFile kind)
{
    if (kind == AppsUpdateArtifactDownloader::PartialFile::unnamedWherePossible) {
        // O_TMPFILE takes the folder in place of a file name. Whatever the error, the code falls
        // through to a named file and does not end the fetch.
        if (auto unnamed = sys::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600))
            return Partial(std::move(*unnamed), folderFd, {});
    }
    // Process 812 tries the prefix with "812-0", then "812-1", up to "812-15". O_EXCL refuses a
    // name that exists, even one left by an earlier run, so EEXIST moves on to the next number
    // while another error ends the search.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = std::string(AppsUpdateArtifactDownloader::partialPrefix) + std::to_string(::getpid()) + "-"
            + std::to_string(attempt);
        auto named = sys::openat(folderFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (named)
            return Partial(std::move(*named), folderFd, std::move(name));
        if (named.error().code != EEXIST)
            return std::unexpected(placingFailed(named.error().code));
    }
    return std::unexpected(placingFailed(EEXIST));
}

} // namespace

AppsUpdateArtifactDownloader::AppsUpdateArtifactDownloader(std::string destination,
    AppsUpdateInstallProgressCallback progress, AppsUpdateLoaderConfiguration configuration, PartialFile partialFile)
    : m_destination(std::move(destination))
    , m_progress(std::move(progress))
    , m_configuration(std::move(configuration))
    , m_partialFile(partialFile)
{
}

AppsUpdateResult<void> AppsUpdateArtifactDownloader::fetch(const AppsUpdateURL &url, std::stop_token stop)
{
    if (auto valid = AppsUpdateParsing::validateHTTPS(url); !valid)
        return std::unexpected(valid.error());
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    const auto slash = m_destination.rfind('/');
    // Both a folder and a name are needed: "a.zip" and "/tmp/" are refused, while "/a.zip" splits
    // into "/" and "a.zip".
    if (slash == std::string::npos || slash + 1 == m_destination.size())
        return std::unexpected(placingFailed(EINVAL));
    auto folder = sys::openat(
        AT_FDCWD, slash == 0 ? "/" : m_destination.substr(0, slash), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!folder)
        return std::unexpected(placingFailed(folder.error().code));
    auto partial = openPartial(folder->get(), m_partialFile);
    if (!partial)
        return std::unexpected(partial.error());

    std::int64_t received = 0;
    std::optional<std::int64_t> total;
    AppsUpdateTransferRequest request {url, std::nullopt, m_configuration.downloadResourceSeconds,
        AppsUpdateError::refused("The update download redirected to an unsupported URL."),
        AppsUpdateError::network("The update download returned no image."),
        [&](long status, std::int64_t announced) -> std::optional<AppsUpdateFailure> {
            if (status < 200 || status > 299)
                return downloadFailed();
            // This refuses an oversized download by its announced size, before its body is
            // written. An announced size of zero or less leaves total empty, so progress carries
            // no total.
            if (announced > limit)
                return limitRefusal();
            if (announced > 0)
                total = announced;
            return std::nullopt;
        },
        [&](std::string_view chunk) -> std::optional<AppsUpdateFailure> {
            // The announced size may be absent or wrong, so the limit is held again against the
            // bytes that arrive. Testing before the write keeps the file within the limit; a body
            // of exactly limit bytes passes.
            if (received + static_cast<std::int64_t>(chunk.size()) > limit)
                return limitRefusal();
            if (auto written = sys::writeAll(partial->fd(), chunk); !written)
                return AppsUpdateFailure(placingFailed(written.error().code));
            received += static_cast<std::int64_t>(chunk.size());
            if (m_progress)
                m_progress(AppsUpdateDownloading {received, total});
            return std::nullopt;
        }};
    auto outcome = appsUpdateTransfer(request, m_configuration, stop);
    if (!outcome)
        return std::unexpected(outcome.error());

    // Judged through the open descriptor, so the answer concerns the file that was written
    // whatever its name holds now. An empty body is refused here.
    struct stat info { };
    const bool owned = ::fstat(partial->fd(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid()
        && info.st_size >= 1 && info.st_size <= limit;
    if (!owned)
        return std::unexpected(AppsUpdateError::refused("The downloaded image is not a valid owned file."));
    // Placing comes after the size and owner checks, so the destination's name does not appear on
    // an incomplete body.
    if (auto placed = partial->place(m_destination.substr(slash + 1)); !placed)
        return std::unexpected(placed.error());
    if (::fchmod(partial->fd(), 0600) != 0)
        return std::unexpected(AppsUpdateError::refused("Could not secure the downloaded image."));
    return {};
}

} // namespace quarnvel
