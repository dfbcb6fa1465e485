/*
 * Tells whether a path lies below a mount folder by testing it against one fixed table of
 * prefixes, and cuts the volume root out of the components that follow the matching prefix.
 */
#include "platform/ExternalVolumes.h"

#include "platform/PathText.h"

namespace quarnvel {

namespace {

constexpr ExternalVolumeFolder folders[] = {
    {"/Volumes/", false},
    {"/media/", true},
    {"/run/media/", true},
    {"/mnt/", false},
};

} // namespace

std::span<const ExternalVolumeFolder> externalVolumeFolders()
{
    return folders;
}

ExternalVolume externalVolume(std::string_view text)
{
    for (const ExternalVolumeFolder &folder : folders) {
        if (!text.starts_with(folder.prefix))
            continue;
        const auto pieces = path::components(text.substr(folder.prefix.size()));
        const std::size_t depth = folder.perUser ? 2 : 1;
        // "/media/ann" is external but has no root yet; "/media/ann/USB/a" gives "/media/ann/USB".
        if (pieces.size() < depth)
            return {true, std::nullopt};
        std::string root(folder.prefix);
        root += pieces[0];
        if (folder.perUser)
            root += "/" + std::string(pieces[1]);
        return {true, std::move(root)};
    }
    return {};
}

} // namespace quarnvel
