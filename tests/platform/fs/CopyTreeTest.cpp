/*
 * Copies a small bundle with copyTree() and compares the error code, and for a successful copy
 * also the link, size and mode. Each case gets a fresh folder, changes the bundle through its
 * shape function and then copies A.app to B.app through one descriptor of that folder, which
 * serves as both source and destination.
 */
#include "platform/fs/CopyTree.h"

#include "platform/Sys.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;

TEST(CopyTreeTest, CopiesFilesLinksAndModesWithinItsLimits)
{
    struct Case {
        std::string name;
        std::function<void(const TemporaryFolder &)> shape;
        CopyLimits limits;
        int error; // 0: copied
    };
    // The limits are entries, then depth. The bundle holds five entries below A.app: Contents,
    // MacOS, main, Info.plist and Current. So 5 passes and 4 gives E2BIG. Its folders go two deep,
    // Contents and then MacOS, so 2 passes and 1 gives ELOOP.
    const Case cases[] = {
        {"a bundle", [](const TemporaryFolder &) {}, {}, 0},
        {"exactly the entry limit", [](const TemporaryFolder &) {}, {5, 10}, 0},
        {"one entry over", [](const TemporaryFolder &) {}, {4, 10}, E2BIG},
        {"exactly the depth limit", [](const TemporaryFolder &) {}, {100, 2}, 0},
        {"one level deeper", [](const TemporaryFolder &) {}, {100, 1}, ELOOP},
        {"deeper than any bundle, by default",
            [](const TemporaryFolder &t) {
                int dir = ::open((t / "A.app").c_str(), O_RDONLY | O_DIRECTORY);
                ASSERT_GE(dir, 0);
                // Each level is made and opened relative to the one before, so at most two of
                // these descriptors are open at once.
                for (int i = 0; i < 257; ++i) {
                    ASSERT_EQ(::mkdirat(dir, "d", 0700), 0);
                    const int next = ::openat(dir, "d", O_RDONLY | O_DIRECTORY);
                    ::close(dir);
                    // The assignment inside the check is what moves down a level; the loop needs
                    // it.
                    ASSERT_GE(dir = next, 0);
                }
                ::close(dir);
            },
            {}, ELOOP},
        {"a pipe", [](const TemporaryFolder &t) { ASSERT_EQ(::mkfifo((t / "A.app/pipe").c_str(), 0600), 0); }, {},
            EINVAL},
    };
    for (const Case &c : cases) {
        TemporaryFolder folder;
        folder.writeFile("A.app/Contents/MacOS/main", std::string(3 << 20, 'x'), 0751);
        folder.writeFile("A.app/Contents/Info.plist", "plist", 0640);
        folder.makeSymlink("Contents/MacOS", "A.app/Current");
        // An ASSERT that fails inside shape leaves only that function, and the test carries on
        // with the copy.
        c.shape(folder);
        auto root = sys::openat(AT_FDCWD, folder.path(), O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(root);
        const auto copied = copyTree(root->get(), "A.app", root->get(), "B.app", c.limits);
        EXPECT_EQ(copied ? 0 : copied.error().code, c.error) << c.name;
        if (c.error != 0)
            continue;
        // read_symlink gives the text of the link, so the relative target must be copied as it
        // stands, not resolved.
        EXPECT_EQ(fs::read_symlink(folder / "B.app/Current"), "Contents/MacOS") << c.name;
        EXPECT_EQ(fs::file_size(folder / "B.app/Contents/MacOS/main"), std::size_t {3 << 20}) << c.name;
        struct stat status { };
        ASSERT_EQ(::stat((folder / "B.app/Contents/MacOS/main").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0751u) << c.name;
        // Nothing is overwritten: a second copy to the same name fails.
        EXPECT_EQ(copyTree(root->get(), "A.app", root->get(), "B.app").error().code, EEXIST) << c.name;
    }
}

} // namespace
} // namespace quarnvel::test
