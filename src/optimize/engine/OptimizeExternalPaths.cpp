#include "optimize/engine/OptimizeExternalPaths.h"

#include <algorithm>
#include <array>

namespace quarnvel {

bool isOnExternalVolume(std::string_view path)
{
    // The desktop's removable media, the administrator's mounts, and the names other
    // systems use, which a synced inventory may still carry.
    static constexpr std::array<std::string_view, 5> roots {
        "/Volumes/", "/Network/", "/media/", "/run/media/", "/mnt/"};
    return std::ranges::any_of(roots, [&](std::string_view root) { return path.starts_with(root); });
}

} // namespace quarnvel
