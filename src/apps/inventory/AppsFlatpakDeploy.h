#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// A Flatpak application's active deployment, as flatpak leaves it on disk:
// <installation>/app/<id>/current -> <arch>/<branch>, whose "active" links to the deployed commit.
struct AppsFlatpakDeploy {
    std::string id;
    std::string arch;
    std::string branch;
    std::string folder; // the deployed commit's folder, every link resolved
    std::optional<std::string> origin; // the remote, the first field of the "deploy" file
    std::optional<std::string> version; // the newest release of its metainfo
    std::optional<std::int64_t> installedSize; // bytes, as the "deploy" file records them

    // Nothing when the application has no active deployment in this installation.
    [[nodiscard]] static std::optional<AppsFlatpakDeploy> read(const std::string &installation, const std::string &id);

    bool operator==(const AppsFlatpakDeploy &) const = default;
};

// The origin and installed size of a "deploy" file: the GVariant (ssasta{sv}) of origin,
// commit, subpaths, installed size (big-endian) and metadata, framed by the end offsets of
// its first three members. Members it cannot find in bounds are left out.
struct AppsFlatpakDeployData {
    std::optional<std::string> origin;
    std::optional<std::int64_t> installedSize;

    [[nodiscard]] static AppsFlatpakDeployData parse(std::string_view bytes);
};

// The application id an exported entry of this installation belongs to: the folder below
// "app/" that the export link leads into; nothing for an entry that is not one of its exports.
[[nodiscard]] std::optional<std::string> flatpakExportedApplication(
    const std::string &installation, const std::string &entryPath);

} // namespace quarnvel
