/*
 * Checks which of two os-release files supplies the text: the primary one if it can be read,
 * otherwise the fallback, and no value when neither can. Each case builds its own folder tree and
 * passes both paths in, so the machine's real files play no part. The cases differ in what stands
 * at the primary path and in whether the fallback exists.
 */
#include "platform/OsRelease.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quarnvel {
namespace {

TEST(OsRelease, FollowsTheSystemLinkAndFallsBackToTheVendorFile)
{
    enum class Etc { relativeLink, file, none, danglingLink, fifo };
    struct Case {
        const char *name;
        Etc etc;
        bool vendorFile;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"a relative link, as Debian ships it", Etc::relativeLink, true, "vendor\n"},
        {"a plain file wins over the vendor file", Etc::file, true, "local\n"},
        {"no file in /etc", Etc::none, true, "vendor\n"},
        {"a dangling link", Etc::danglingLink, true, "vendor\n"},
        {"a FIFO does not hold the reader", Etc::fifo, false, std::nullopt},
        {"neither", Etc::none, false, std::nullopt},
    };
    for (const Case &c : cases) {
        test::TemporaryFolder folder;
        folder.makeFolder("etc");
        if (c.vendorFile)
            folder.writeFile("usr/lib/os-release", "vendor\n");
        switch (c.etc) {
        case Etc::relativeLink:
            folder.makeSymlink("../usr/lib/os-release", "etc/os-release");
            break;
        case Etc::file:
            folder.writeFile("etc/os-release", "local\n");
            break;
        case Etc::none:
            break;
        case Etc::danglingLink:
            // The link itself exists, so a check for the name alone would not be enough; it is
            // opening the target that fails and leads to the fallback.
            folder.makeSymlink("../usr/lib/missing", "etc/os-release");
            break;
        case Etc::fifo:
            // A plain blocking open of a FIFO for reading waits for a writer, and none comes here,
            // so it would hang the test.
            ASSERT_EQ(::mkfifo((folder / "etc/os-release").c_str(), 0644), 0);
            break;
        }
        const OsReleaseFiles files {.primary = folder / "etc/os-release", .fallback = folder / "usr/lib/os-release"};
        EXPECT_EQ(readOsRelease(files), c.text) << c.name;
    }
}

} // namespace
} // namespace quarnvel
