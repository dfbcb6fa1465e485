#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarnvel {

// A folder below which removable media and other volumes are mounted: "/Volumes/NAME"
// as the features spell it, and Linux's "/media/USER/NAME", "/run/media/USER/NAME" and
// "/mnt/NAME".
struct ExternalVolumeFolder {
    std::string_view prefix; // ends with "/"
    bool perUser; // the volume root is one level deeper, below the user's own folder
};

[[nodiscard]] std::span<const ExternalVolumeFolder> externalVolumeFolders();

// Where a path stands against those folders.
struct ExternalVolume {
    bool external = false; // the path lies below one of the folders
    std::optional<std::string> root; // its volume root; nothing when the path is too short to name one
};

[[nodiscard]] ExternalVolume externalVolume(std::string_view path);

} // namespace quarnvel
