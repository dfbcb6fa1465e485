#include "apps/updates/install/AppsUpdateArtifactDownloader.h"

#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/install/AppsUpdateTransfer.h"
#include "platform/Sys.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// failed download stays behind; else a private name that the installer's folder clean-up removes.
struct Partial {
    UniqueFd file;
    std::string name; // empty for an unnamed file
};

AppsResult<Partial> openPartial(int folderFd)
{
    if (auto unnamed = sys::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600))
        return Partial {std::move(*unnamed), {}};
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = ".artifact-partial-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        auto named = sys::openat(folderFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (named)
            return Partial {std::move(*named), std::move(name)};
        if (named.error().code != EEXIST)
            return std::unexpected(placingFailed(named.error().code));
    }
    return std::unexpected(placingFailed(EEXIST));
}

// The finished file takes the destination's name; an existing entry makes this fail.
AppsResult<void> place(const Partial &partial, int folderFd, const std::string &name)
{
    if (partial.name.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(partial.file.get());
        if (::linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return std::unexpected(placingFailed(errno));
        return {};
    }
    if (auto renamed = sys::renameat2(folderFd, partial.name, folderFd, name, RENAME_NOREPLACE); !renamed)
        return std::unexpected(placingFailed(renamed.error().code));
    return {};
}

} // namespace

AppsUpdateArtifactDownloader::AppsUpdateArtifactDownloader(
    std::string destination, AppsUpdateInstallProgressCallback progress, AppsUpdateLoaderConfiguration configuration)
    : m_destination(std::move(destination))
    , m_progress(std::move(progress))
    , m_configuration(std::move(configuration))
{
}

AppsUpdateResult<void> AppsUpdateArtifactDownloader::fetch(const AppsUpdateURL &url, std::stop_token stop)
{
    if (auto valid = AppsUpdateParsing::validateHTTPS(url); !valid)
        return std::unexpected(valid.error());
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    const auto slash = m_destination.rfind('/');
    if (slash == std::string::npos || slash + 1 == m_destination.size())
        return std::unexpected(placingFailed(EINVAL));
    auto folder = sys::openat(
        AT_FDCWD, slash == 0 ? "/" : m_destination.substr(0, slash), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!folder)
        return std::unexpected(placingFailed(folder.error().code));
    auto partial = openPartial(folder->get());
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
            if (announced > limit)
                return limitRefusal();
            if (announced > 0)
                total = announced;
            return std::nullopt;
        },
        [&](std::string_view chunk) -> std::optional<AppsUpdateFailure> {
            if (received + static_cast<std::int64_t>(chunk.size()) > limit)
                return limitRefusal();
            if (auto written = sys::writeAll(partial->file.get(), chunk); !written)
                return AppsUpdateFailure(placingFailed(written.error().code));
            received += static_cast<std::int64_t>(chunk.size());
            if (m_progress)
                m_progress(AppsUpdateDownloading {received, total});
            return std::nullopt;
        }};
    auto outcome = appsUpdateTransfer(request, m_configuration, stop);
    if (!outcome)
        return std::unexpected(outcome.error());

    struct stat info { };
    const bool owned = ::fstat(partial->file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid()
        && info.st_size >= 1 && info.st_size <= limit;
    if (!owned)
        return std::unexpected(AppsUpdateError::refused("The downloaded image is not a valid owned file."));
    if (auto placed = place(*partial, folder->get(), m_destination.substr(slash + 1)); !placed)
        return std::unexpected(placed.error());
    if (::fchmod(partial->file.get(), 0600) != 0)
        return std::unexpected(AppsUpdateError::refused("Could not secure the downloaded image."));
    return {};
}

} // namespace quarnvel
