/*
 * Checks how read grants, each pairing a folder URL with a device and inode, steer a walk. The
 * tests build a tree under the fixture's home, take a folder's identity with identityOf, put the
 * grant into a configuration, then scan either the home around the folder or the granted folder
 * itself. Where a folder is swapped, its identity has to be taken first, since it records which
 * folder was meant and not just its path.
 */
#include "AnalyzeFixture.h"
#include "AnalyzeWalkSupport.h"
#include "analyze/engine/AnalyzeWalk.h"
#include "platform/Sys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>

namespace quarnvel::test {
namespace {

// Device and inode together tell one folder from another, so a new folder under the same path has
// a different identity as long as the old one still exists.
AnalyzeReadGrantIdentity identityOf(const std::string &path)
{
    const auto stat = sys::statAt(AT_FDCWD, path);
    EXPECT_TRUE(stat.has_value());
    return {static_cast<std::int64_t>(stat->device), stat->inode};
}

// A granted folder inside a folder that is measured anyway counts once, through its grant.
TEST(AnalyzeWalkGrantsTest, GrantedFolderInsideAMeasuredOneCountsOnce)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/Documents/Project/code.c", std::string(5000, 'c'));
    fixture.writeFile("Users/current/Documents/Project/inner/more", std::string(300, 'm'));
    fixture.writeFile("Users/current/Documents/private", std::string(999, 'p'));
    const std::string project = fixture.home() + "/Documents/Project";
    const auto configuration
        = fixture.configuration().replacingReadGrants({{FileUrl::directory(project), identityOf(project)}});

    const auto result = scanFolder(configuration, fixture.home());
    const AnalyzeEntry *documents = &entryNamed(result, "Documents");
    // 5000 + 300 + 999 = 6299. Counting Project once through Documents and again through its grant
    // would give 11599.
    EXPECT_EQ(documents->measurement.logicalBytes, 6299);
    EXPECT_EQ(documents->measurement.status, AnalyzeSizeStatus::sized);
    EXPECT_TRUE(result.issues.empty());
}

TEST(AnalyzeWalkGrantsTest, ReplacedGrantIsNotRead)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/Documents/Project/code.c", std::string(5000, 'c'));
    const std::string project = fixture.home() + "/Documents/Project";
    // Taken before the rename: the old folder lives on as Project-old and keeps its inode, so the
    // new Project cannot be given the same one.
    const auto reviewed = identityOf(project);
    // Same name, another folder: what the user reviewed is gone.
    ASSERT_EQ(std::rename(project.c_str(), (project + "-old").c_str()), 0);
    fixture.writeFile("Users/current/Documents/Project/other", std::string(7000, 'o'));
    const auto configuration = fixture.configuration().replacingReadGrants({{FileUrl::directory(project), reviewed}});

    const auto result = scanFolder(configuration, fixture.home());
    const AnalyzeEntry *documents = &entryNamed(result, "Documents");
    EXPECT_EQ(documents->measurement.logicalBytes, 5000); // the renamed folder only
    EXPECT_TRUE(documents->unreadable);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].path, project);
    EXPECT_EQ(result.issues[0].kind, AnalyzeIssueKind::unreadable);
    EXPECT_EQ(result.issues[0].message, "The selected folder no longer matches the reviewed read consent.");
}

TEST(AnalyzeWalkGrantsTest, GrantedLocationIsOpenedThroughItsGrant)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/Documents/Project/a/file", std::string(40, 'a'));
    const std::string project = fixture.home() + "/Documents/Project";
    const auto configuration
        = fixture.configuration().replacingReadGrants({{FileUrl::directory(project), identityOf(project)}});
    AnalyzeWalk walk(configuration, {}, 0, {}, {}, {});
    const auto result = walk.scan(AnalyzeLocation::folder(FileUrl::directory(project)));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->issues.empty());
    // The granted folder is the scan root here, so the listing holds its single child, a, with the
    // 40 bytes of the file below it.
    ASSERT_EQ(result->entries.size(), 1u);
    EXPECT_EQ(result->entries[0].measurement.logicalBytes, 40);
    EXPECT_EQ(result->entries[0].measurement.status, AnalyzeSizeStatus::sized);
}

} // namespace
} // namespace quarnvel::test
