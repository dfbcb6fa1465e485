#pragma once

#include "apps/updates/check/AppsUpdateError.h"
#include "apps/updates/check/AppsUpdateProgress.h"
#include "apps/updates/check/AppsUpdateURL.h"
#include "apps/updates/install/AppsUpdateLoaderConfiguration.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quarnvel {

using AppsUpdateInstallProgressCallback = std::function<void(const AppsUpdateInstallProgress &)>;

// Fetches the one artefact of a direct update into the installer's private folder: streamed
// into an unnamed owner-only file beside the destination, then given the destination's name
// exclusively, so the finished file is never copied and an existing name is never replaced.
class AppsUpdateArtifactDownloader {
public:
    static constexpr std::int64_t limit = 8'589'934'592;
    // Where a file system refuses unnamed files (NFS, CIFS, many FUSE homes) the body streams
    // into a private file of this prefix, removed again on every failure.
    static constexpr std::string_view partialPrefix = ".artifact-partial-";
    // named: as on such a file system, whatever this one allows.
    enum class PartialFile { unnamedWherePossible, named };

    AppsUpdateArtifactDownloader(std::string destination, AppsUpdateInstallProgressCallback progress,
        AppsUpdateLoaderConfiguration configuration = AppsUpdateLoaderConfiguration::production(),
        PartialFile partialFile = PartialFile::unnamedWherePossible);

    // One downloader serves one fetch. Progress is reported on the caller's thread.
    [[nodiscard]] AppsUpdateResult<void> fetch(const AppsUpdateURL &url, std::stop_token stop);

private:
    std::string m_destination;
    AppsUpdateInstallProgressCallback m_progress;
    AppsUpdateLoaderConfiguration m_configuration;
    PartialFile m_partialFile;
};

} // namespace quarnvel
