/*
 * Runs AIToolTrashCapture::moveToTrash over tmpfs mounts to check two refusals: an item on another
 * volume than the Trash, and a disk with no room left. The item first goes through the fixture's
 * reviewed step; then the move must return its exact error text, leave the source file in place
 * and add nothing to the Trash's files folder. Both tests are skipped without a private mount
 * namespace.
 */
#include "../AIToolCaptureFixture.h"
#include "aitools/engine/AIToolTrashCapture.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// The mount lives in this process's private mount namespace; the host never sees it.
TEST(AIToolTrashCaptureMountTest, AnItemOnAnotherVolumeIsRefusedAndStays)
{
    if (!enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    AIToolCaptureFixture fixture;
    fixture.makeFolder(".cache/volume");
    ASSERT_EQ(::mount("tmpfs", (fixture / ".cache/volume").c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0)
        << std::strerror(errno);
    // Written after the mount, since a file made earlier would be hidden beneath it.
    fixture.writeFile(".cache/volume/cache/blob");
    const AIToolItem item = fixture.reviewed(".cache/volume/cache");
    const auto refused = AIToolTrashCapture::moveToTrash(item, fixture.configuration());
    EXPECT_EQ(errorOf(refused),
        AIToolError::refused("AI cleanup requires a private same-volume Trash owned by this account."));
    EXPECT_TRUE(AIToolCaptureFixture::exists(fixture / ".cache/volume/cache/blob"));
    EXPECT_TRUE(AIToolCaptureFixture::names(fixture.trash() + "/files").empty());
    ::umount2((fixture / ".cache/volume").c_str(), MNT_DETACH);
}

// A home on a small file system filled to the last byte: the Trash folder can still be made,
// its info file cannot be written.
TEST(AIToolTrashCaptureMountTest, OnAFullDiskTheItemStaysAndThePageSaysTheDiskIsFull)
{
    if (!enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    AIToolCaptureFixture fixture;
    // Mounted over the home itself, so the item and the Trash share one volume and the refusal for
    // another volume does not apply. The folders and files below must come after it.
    ASSERT_EQ(::mount("tmpfs", fixture.home().c_str(), "tmpfs", 0, "size=256k,mode=0700"), 0) << std::strerror(errno);
    fixture.makeFolder(".local/share/Trash/files");
    fixture.makeFolder(".local/share/Trash/info");
    fixture.writeFile(".cache/tool/blob");
    // Reviewed while there is still room; filling the disk afterwards leaves the item itself
    // unchanged.
    const AIToolItem item = fixture.reviewed(".cache/tool");
    {
        const int filler = ::open((fixture / "filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(filler, 0) << std::strerror(errno);
        const std::string block(4096, 'f');
        // The condition does the work: 4096-byte blocks go in until a write fails, and errno then
        // tells a full disk from another error.
        while (::write(filler, block.data(), block.size()) > 0) { }
        EXPECT_EQ(errno, ENOSPC);
        ::close(filler);
    }
    const auto refused = AIToolTrashCapture::moveToTrash(item, fixture.configuration());
    EXPECT_EQ(errorOf(refused),
        AIToolError::refused("The disk is full, so nothing was moved. Free some space, then try again."));
    EXPECT_TRUE(AIToolCaptureFixture::exists(fixture / ".cache/tool/blob"));
    EXPECT_TRUE(AIToolCaptureFixture::names(fixture.trash() + "/files").empty());
    ::umount2(fixture.home().c_str(), MNT_DETACH);
}

} // namespace
} // namespace quarnvel::test
