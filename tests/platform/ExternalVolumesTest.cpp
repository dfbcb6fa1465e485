/*
 * Checks how externalVolume sorts paths by text alone: whether they lie below a mount folder, and
 * which leading part names the volume.
 */
#include "platform/ExternalVolumes.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(ExternalVolumes, VolumeRootsOfEveryMountFolder)
{
    struct Case {
        std::string_view path;
        bool external;
        std::optional<std::string> root;
    };
    // /Volumes and /mnt need one more component for a root, /media and /run/media need two, user
    // and volume. "/media/alice" is therefore external without a root. Doubled slashes collapse,
    // and the mount folder must match whole components from the start of the path.
    const Case cases[] = {
        {"/Volumes/Disk/Applications/Tool", true, "/Volumes/Disk"},
        {"/Volumes/Disk", true, "/Volumes/Disk"},
        {"/Volumes/", true, std::nullopt},
        {"/media/alice/USB/bin/tool", true, "/media/alice/USB"},
        {"/media/alice", true, std::nullopt},
        {"/run/media/alice/Backup/x", true, "/run/media/alice/Backup"},
        {"/run/media//alice//Backup", true, "/run/media/alice/Backup"},
        {"/mnt/data/tool", true, "/mnt/data"},
        {"/mnt/", true, std::nullopt},
        {"/usr/local/bin/tool", false, std::nullopt},
        {"/mediafiles/x/y", false, std::nullopt},
        {"/home/alice/media/x/y", false, std::nullopt},
    };
    for (const Case &c : cases) {
        const ExternalVolume volume = externalVolume(c.path);
        EXPECT_EQ(volume.external, c.external) << c.path;
        EXPECT_EQ(volume.root, c.root) << c.path;
    }
}

} // namespace
} // namespace quarnvel
