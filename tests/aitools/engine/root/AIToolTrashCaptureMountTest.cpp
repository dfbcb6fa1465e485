#include "../AIToolCaptureFixture.h"
#include "aitools/engine/AIToolTrashCapture.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mount.h>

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
    fixture.writeFile(".cache/volume/cache/blob");
    const AIToolItem item = fixture.reviewed(".cache/volume/cache");
    const auto refused = AIToolTrashCapture::moveToTrash(item, fixture.folder(), fixture.configuration());
    EXPECT_EQ(errorOf(refused),
        AIToolError::refused("AI cleanup requires a private same-volume Trash owned by this account."));
    EXPECT_TRUE(AIToolCaptureFixture::exists(fixture / ".cache/volume/cache/blob"));
    EXPECT_TRUE(AIToolCaptureFixture::names(fixture.trash() + "/files").empty());
    ::umount2((fixture / ".cache/volume").c_str(), MNT_DETACH);
}

} // namespace
} // namespace quarnvel::test
