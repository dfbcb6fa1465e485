/*
 * Checks how a scan treats file systems mounted inside the tree it walks. A mount that the
 * configuration doesn't name as a local volume stays out of the sizes and is reported as an issue,
 * while a named one is measured in place. Both tests build a fixture tree, mount over folders in
 * it, write files through the mounts, scan, and detach the mounts at the end. The order of writing
 * and mounting matters: a file written before a mount is covered by it, and one written after
 * lands inside it. The same rule is checked for opening a folder directly through
 * openScopedDirectory.
 */
#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeFixture.h"
#include "analyze/engine/AnalyzeWalk.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // tmpfs has a device number of its own, so this mount differs from the tree in both device and
    // mount.
    ASSERT_EQ(::mount("tmpfs", (data + "/other-fs").c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    // A bind mount shows the source folder a second time under the same device number, so a walk
    // that compared devices alone would count its 1000 bytes twice.
    ASSERT_EQ(::mount((data + "/source").c_str(), (data + "/bound").c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    // Written after the mount, so the 5000 bytes lie in the tmpfs and would appear in the total if
    // the walk entered it.
    fixture.writeFile("Users/current/data/other-fs/hidden", std::string(5000, 'h'));

    {
        AnalyzeWalk walk(fixture.configuration(), {}, 0, {}, {}, {});
        const auto result = walk.scan(AnalyzeLocation::folder(FileUrl::directory(fixture.home())));
        ASSERT_TRUE(result.has_value());
        // The home holds one child, data, so its entry carries the whole measurement.
        ASSERT_EQ(result->entries.size(), 1u);
        const AnalyzeEntry &entry = result->entries[0];
        // Only source/file and plain count: the bind mount shares the device but not the mount.
        EXPECT_EQ(entry.measurement.logicalBytes, 1010);
        // The two skipped mounts make the size partial and mark the entry unreadable, although
        // each plain file was counted.
        EXPECT_EQ(entry.measurement.status, AnalyzeSizeStatus::partial);
        EXPECT_TRUE(entry.unreadable);
        std::vector<std::string> nested;
        for (const AnalyzeScanIssue &issue : result->issues) {
            if (issue.kind == AnalyzeIssueKind::nestedVolume) {
                EXPECT_EQ(issue.message, "Nested filesystem was not traversed.");
                nested.push_back(issue.path);
            }
        }
        // The comparison is ordered: bound is expected before other-fs, although other-fs was
        // mounted first.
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


// The home on a file system of its own, with another volume inside it and a mount that is no
// volume; tmpfs stands in for the disks, so the test names the volumes itself.
TEST(AnalyzeWalkMountTest, LocalVolumesInsideTheRootsAreMeasuredInPlaceEachOnce)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";

    AnalyzeFixture fixture;
    const std::string home = fixture.home();
    fixture.writeFile("Users/Shared/shared", std::string(100, 's'));
    // The mount below covers this file, so its 7000 bytes must not appear in any expected size.
    fixture.writeFile("Users/current/hidden-under-the-mount", std::string(7000, 'u'));
    ASSERT_EQ(::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0) << std::strerror(errno);
    // From here on, paths under Users/current lead into the mounted home, so its mount has to come
    // before these files and folders.
    fixture.writeFile("Users/current/notes", std::string(5000, 'n'));
    fixture.makeFolder("Users/current/Projects/disk");
    fixture.makeFolder("Users/current/scratch");
    // The mount point has to exist inside the mounted home first, which makes this a volume within
    // a volume.
    ASSERT_EQ(::mount("tmpfs", (home + "/Projects/disk").c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0)
        << std::strerror(errno);
    ASSERT_EQ(::mount("tmpfs", (home + "/scratch").c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0)
        << std::strerror(errno);
    fixture.writeFile("Users/current/Projects/disk/build", std::string(3000, 'b'));
    fixture.writeFile("Users/current/scratch/temporary", std::string(900, 't'));
    // A volume named but not mounted is a plain folder, counted once by the walk.
    fixture.makeFolder("Users/current/Projects/unmounted");
    fixture.writeFile("Users/current/Projects/unmounted/file", std::string(40, 'f'));

    AnalyzeScanConfiguration::Fields fields = fixture.configuration().fields();
    // scratch is left out on purpose: it is a tmpfs like the others, so only this list tells a
    // volume from another mount.
    fields.localVolumes = {FileUrl::directory(home), FileUrl::directory(home + "/Projects/disk"),
        FileUrl::directory(home + "/Projects/unmounted")};
    const AnalyzeScanConfiguration configuration(std::move(fields));

    // Each scan gets a walk of its own. A failure is recorded with its message and yields an empty
    // result, so the remaining cases still run.
    const auto scan = [&](const AnalyzeLocation &location) {
        AnalyzeWalk walk(configuration, {}, 0, {}, {}, {});
        auto result = walk.scan(location);
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
        return result.value_or(AnalyzeScanResult {});
    };
    const auto entry = [](const AnalyzeScanResult &result, const std::string &name) {
        const auto found = std::ranges::find(result.entries, name, &AnalyzeEntry::name);
        // A name that isn't found gives a default entry, so the size check fails and nothing past
        // the end is read.
        return found == result.entries.end() ? AnalyzeEntry {} : *found;
    };
    const auto skipped = [](const AnalyzeScanResult &result) {
        std::vector<std::string> paths;
        // Takes the issues of every kind, so the comparison below also shows that nothing else was
        // reported.
        for (const AnalyzeScanIssue &issue : result.issues)
            paths.push_back(issue.path);
        return paths;
    };

    struct Case {
        AnalyzeLocation location;
        std::string name;
        std::int64_t logical;
    };
    // Each case starts one level further down, across both volume borders. The size falls from
    // 8140 for Users to 8040 without the shared file, 3040 without the notes and 3000 without the
    // unmounted folder. The 900 bytes in scratch are in none of them.
    const Case cases[] = {
        {AnalyzeLocation::wholeDisk(), "Users", 100 + 5000 + 3000 + 40},
        {AnalyzeLocation::folder(FileUrl::directory(fixture / "Users")), "current", 5000 + 3000 + 40},
        {AnalyzeLocation::folder(FileUrl::directory(home)), "Projects", 3000 + 40},
        {AnalyzeLocation::folder(FileUrl::directory(home + "/Projects")), "disk", 3000},
        {AnalyzeLocation::folder(FileUrl::directory(home + "/Projects/disk")), "build", 3000},
    };
    for (const Case &c : cases) {
        const AnalyzeScanResult result = scan(c.location);
        const AnalyzeEntry measured = entry(result, c.name);
        EXPECT_EQ(measured.measurement.logicalBytes, c.logical) << c.name;
        // Only an entry that contains scratch is a lower bound. Scanning the home reports scratch
        // as skipped, yet the Projects entry is exact because scratch lies beside it.
        EXPECT_EQ(measured.measurement.isLowerBound, c.name == "Users" || c.name == "current") << c.name;
        // Only the mount that is no volume stays out, and says so.
        const bool holdsScratch = c.name == "Users" || c.name == "current" || c.name == "Projects";
        EXPECT_EQ(skipped(result), holdsScratch ? std::vector<std::string> {home + "/scratch"} : std::vector<std::string> {})
            << c.name;
    }
    // Scanning again from inside a volume opens its folders.
    EXPECT_TRUE(AnalyzeFS::openScopedDirectory(FileUrl::directory(home + "/Projects"), configuration));
    EXPECT_TRUE(AnalyzeFS::openScopedDirectory(FileUrl::directory(home + "/Projects/disk"), configuration));
    // The error is the same as for a bind mount, so opening a folder follows the configured
    // volumes just as the walk does.
    EXPECT_EQ(AnalyzeFS::openScopedDirectory(FileUrl::directory(home + "/scratch"), configuration).error(),
        AnalyzeError::refused("A folder on another filesystem is outside this Analyze root."));

    // The two inner mounts are detached before the empty suffix, which stands for the home itself;
    // with the home gone first, their paths would no longer lead to them.
    for (const char *mount : {"/scratch", "/Projects/disk", ""})
        ::umount2((home + mount).c_str(), MNT_DETACH);
}

} // namespace
} // namespace quarnvel::test
