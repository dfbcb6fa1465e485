#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeFixture.h"
#include "analyze/engine/AnalyzeWalk.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Mounts inside the tree live in a private mount namespace of this test process, so the host
// never sees them.
TEST(AnalyzeWalkMountTest, MountsInsideTheTreeAreNeverEntered)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";

    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/data/source/file", std::string(1000, 's'));
    fixture.makeFolder("Users/current/data/other-fs");
    fixture.makeFolder("Users/current/data/bound");
    fixture.writeFile("Users/current/data/plain", std::string(10, 'p'));
    const std::string data = fixture.home() + "/data";
    ASSERT_EQ(::mount("tmpfs", (data + "/other-fs").c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    ASSERT_EQ(::mount((data + "/source").c_str(), (data + "/bound").c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    fixture.writeFile("Users/current/data/other-fs/hidden", std::string(5000, 'h'));

    {
        AnalyzeWalk walk(fixture.configuration(), {}, 0, {}, {}, {});
        const auto result = walk.scan(AnalyzeLocation::folder(FileUrl::directory(fixture.home())));
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->entries.size(), 1u);
        const AnalyzeEntry &entry = result->entries[0];
        // Only source/file and plain count: the bind mount shares the device but not the mount.
        EXPECT_EQ(entry.measurement.logicalBytes, 1010);
        EXPECT_EQ(entry.measurement.status, AnalyzeSizeStatus::partial);
        EXPECT_TRUE(entry.unreadable);
        std::vector<std::string> nested;
        for (const AnalyzeScanIssue &issue : result->issues) {
            if (issue.kind == AnalyzeIssueKind::nestedVolume) {
                EXPECT_EQ(issue.message, "Nested filesystem was not traversed.");
                nested.push_back(issue.path);
            }
        }
        EXPECT_EQ(nested, (std::vector<std::string> {data + "/bound", data + "/other-fs"}));

        // A mount point below a root is not a scoped folder of that root.
        const auto opened
            = AnalyzeFS::openScopedDirectory(FileUrl::directory(data + "/bound"), fixture.configuration());
        EXPECT_EQ(
            opened.error(), AnalyzeError::refused("A folder on another filesystem is outside this Analyze root."));
    }
    ::umount2((data + "/bound").c_str(), MNT_DETACH);
    ::umount2((data + "/other-fs").c_str(), MNT_DETACH);
}

} // namespace
} // namespace quarnvel::test
