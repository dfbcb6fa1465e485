#include "../ZipWriterFixture.h"
#include "apps/updates/install/AppsUpdateZip.h"
#include "apps/updates/install/AppsUpdateZipPinnedArchive.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel::test {
namespace {

constexpr uid_t otherAccount = 65534;

// Only root can hand a file to another account: an archive the installer did not download
// itself is refused even though every byte of it is sound.
TEST(AppsUpdateZipOwnerRootTest, AnArchiveOwnedByAnotherAccountIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root";
    TemporaryFolder folder;
    folder.writeFile("artifact.zip", zipArchive({zipFile("a", "x")}).bytes);
    const std::string path = folder / "artifact.zip";
    auto owned = AppsUpdateZipPinnedArchive::pin(path);
    ASSERT_TRUE(owned);
    ASSERT_TRUE(AppsUpdateZip::preflight(*owned, 100, 1 << 20));

    ASSERT_EQ(::chown(path.c_str(), otherAccount, otherAccount), 0);
    auto foreign = AppsUpdateZipPinnedArchive::pin(path);
    ASSERT_TRUE(foreign);
    const auto refused = AppsUpdateZip::preflight(*foreign, 100, 1 << 20);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The ZIP update is not a bounded owned regular file.");
}

} // namespace
} // namespace quarnvel::test
