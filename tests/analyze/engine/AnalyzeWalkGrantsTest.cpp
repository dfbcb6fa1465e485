#include "AnalyzeFixture.h"
#include "AnalyzeWalkSupport.h"
#include "analyze/engine/AnalyzeWalk.h"
#include "platform/Sys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>

namespace quarnvel::test {
namespace {

AnalyzeReadGrantIdentity identityOf(const std::string &path)
{
    const auto stat = sys::statAt(AT_FDCWD, path);
    EXPECT_TRUE(stat.has_value());
    return {static_cast<std::int64_t>(stat->device), stat->inode};
}

TEST(AnalyzeWalkGrantsTest, GrantedFolderBelowAProtectedOneIsMeasured)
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
    // Only the granted project counts; the protected folder itself stays unread.
    EXPECT_EQ(documents->measurement.logicalBytes, 5300);
    EXPECT_EQ(documents->measurement.status, AnalyzeSizeStatus::partial);
    EXPECT_EQ(documents->measurement.basis, AnalyzeSizeBasis::allocated);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].message, "Explicit disk access required; skipped before metadata lookup.");
}

TEST(AnalyzeWalkGrantsTest, ReplacedGrantIsNotRead)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/Documents/Project/code.c", std::string(5000, 'c'));
    const std::string project = fixture.home() + "/Documents/Project";
    const auto reviewed = identityOf(project);
    // Same name, another folder: what the user reviewed is gone.
    ASSERT_EQ(std::rename(project.c_str(), (project + "-old").c_str()), 0);
    fixture.writeFile("Users/current/Documents/Project/other", std::string(7000, 'o'));
    const auto configuration = fixture.configuration().replacingReadGrants({{FileUrl::directory(project), reviewed}});

    const auto result = scanFolder(configuration, fixture.home());
    const AnalyzeEntry *documents = &entryNamed(result, "Documents");
    EXPECT_EQ(documents->measurement.displayBytes, 0);
    EXPECT_TRUE(documents->unreadable);
    ASSERT_EQ(result.issues.size(), 2u);
    EXPECT_EQ(result.issues[1].path, project);
    EXPECT_EQ(result.issues[1].kind, AnalyzeIssueKind::unreadable);
    EXPECT_EQ(result.issues[1].message, "The selected folder no longer matches the reviewed read consent.");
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
    ASSERT_EQ(result->entries.size(), 1u);
    EXPECT_EQ(result->entries[0].measurement.logicalBytes, 40);
    EXPECT_EQ(result->entries[0].measurement.status, AnalyzeSizeStatus::sized);
}

} // namespace
} // namespace quarnvel::test
