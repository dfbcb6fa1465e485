/*
 * Checks that removing an artefact folder leaves everything alone while a file system is mounted
 * inside it, and succeeds once that is unmounted. A read-only tmpfs in a private mount namespace
 * stands for the image.
 */
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// An image still mounted on the artefact folder keeps the folder, the image and the marker.
TEST(AppsUpdateArtifactMountTest, AStillMountedFolderIsKept)
{
    if (!enterPrivateMounts())
        GTEST_SKIP() << "no private mount namespace";
    TemporaryFolder temporary;
    const std::string folder = std::filesystem::canonical(temporary.path()).string();
    const std::string root = AppsUpdateInstaller::makeArtifactRoot(folder).value();
    std::filesystem::create_directory(root + "/mount");
    // writeFile gets a path relative to the temporary folder, so the canonical folder prefix and
    // its slash are cut from root.
    temporary.writeFile(root.substr(folder.size() + 1) + "/artifact.dmg", "image", 0600);
    ASSERT_EQ(::mount("tmpfs", (root + "/mount").c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0);

    // Success is reported here although nothing is removed, so the existence checks carry the
    // proof.
    EXPECT_TRUE(AppsUpdateInstaller::removeArtifactRoot(root, {}, folder, ::getuid()));
    for (const char *kept : {"/mount", "/artifact.dmg", "/.update-owner"})
        EXPECT_TRUE(std::filesystem::exists(root + kept)) << kept;

    ASSERT_EQ(::umount((root + "/mount").c_str()), 0);
    EXPECT_TRUE(AppsUpdateInstaller::removeArtifactRoot(root, {}, folder, ::getuid()));
    EXPECT_FALSE(std::filesystem::exists(root));
}

} // namespace
} // namespace quarnvel::test
