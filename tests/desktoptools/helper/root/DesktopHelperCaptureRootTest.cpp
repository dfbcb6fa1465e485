/*
 * Checks, on a real ext4 volume and as root, that the removal review refuses a helper artifact
 * that is immutable, append-only or owned by another account. Each case changes the same fixture
 * file, reviews it and compares the error sentence. That sentence is shared by all the causes, so
 * each case must leave just one of them in place.
 */
#include "../DesktopHelperRemovalFixture.h"
#include "desktoptools/helper/DesktopHelperCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// Sets the file's whole flag word, so passing 0 clears a lock set earlier. The file is opened
// read-only because even root cannot open an immutable file for writing.
bool setFlags(const std::string &path, int flags)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return done;
}

// Immutable and append-only files cannot be moved or deleted: the review refuses them.
TEST(DesktopHelperCaptureRoot, LockedFilesAreRefusedAtReview)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "setting the immutable flag needs root";
    test::DesktopHelperRemovalFixture fixture;
    struct statfs volume { };
    if (::statfs(fixture.root.c_str(), &volume) != 0 || volume.f_type != 0xEF53)
        GTEST_SKIP() << "the temporary folder is not on ext4";
    for (const int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
        ASSERT_TRUE(setFlags(fixture.rule(), flag));
        const auto entry = DesktopHelperRemovalEntry::review(fixture.rule(), 0, 4096);
        // Cleared before the assertions, which end the test on failure and would leave a locked
        // file that the fixture could not delete.
        EXPECT_TRUE(setFlags(fixture.rule(), 0));
        ASSERT_FALSE(entry) << flag;
        EXPECT_EQ(entry.error().sentence,
            "A helper artifact is linked, foreign, writable, locked or outside its size bound.");
    }
    // A file of another account in root's folder.
    ASSERT_EQ(::chown(fixture.rule().c_str(), 65534, 0), 0);
    // Both flags are clear again and the group is still root's, so only the foreign owner can
    // cause this refusal.
    const auto foreign = DesktopHelperRemovalEntry::review(fixture.rule(), 0, 4096);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(
        foreign.error().sentence, "A helper artifact is linked, foreign, writable, locked or outside its size bound.");
}

} // namespace
} // namespace quarnvel
