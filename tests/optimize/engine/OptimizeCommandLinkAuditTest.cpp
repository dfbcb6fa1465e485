/*
 * Checks the audit of command links, which counts links with missing targets and removes nothing.
 * Each test builds small folders of links in a temporary home, names them as the roots to search,
 * and compares the sentence the audit returns. The cases cover how a link's target is worked out,
 * when the audit calls itself incomplete, and which roots and folder sizes make it fail.
 */
#include "UserTaskFixture.h"

namespace quarnvel {
namespace {

struct LinkHome {
    test::TemporaryFolder home;
    OptimizeUserMaintenanceEnvironment environment = test::fixtureEnvironment();

    LinkHome()
    {
        home.makeFolder("bin");
        home.makeFolder("lib");
        home.writeFile("lib/present", "x");
        // sbin is named but not created, so the first audit also shows that a missing root counts
        // as no links and is not an error.
        environment.commandLinkRoots = std::vector<std::string> {home / "bin", home / "sbin"};
    }

    // Expects skipped and no changes in both modes, stale links or not. Runs that should fail
    // therefore call the maintenance object directly.
    [[nodiscard]] std::optional<std::string> audit(
        OptimizeExecutionMode mode = OptimizeExecutionMode::executeUserScope) const
    {
        const auto result
            = test::userMaintenance(home.path(), environment, mode).run(TuneUpTask::listOrphanCommandLinks);
        EXPECT_EQ(result.status, OptimizeTaskStatus::skipped);
        EXPECT_EQ(result.changedCount, 0);
        return result.reason;
    }
};

TEST(OptimizeCommandLinkAudit, CountsLinksWhoseTargetIsGone)
{
    LinkHome fixture;
    EXPECT_EQ(fixture.audit(), "No broken command links.") << "no links, and a missing folder";
    fixture.home.makeSymlink("missing-sibling", "bin/sibling");
    fixture.home.makeSymlink("../lib/present", "bin/present");
    fixture.home.makeSymlink("../lib/gone", "bin/relative");
    // Three links exist by now and one is counted, ../lib/gone. The link to a bare name in its own
    // folder is left out although that name does not exist.
    EXPECT_EQ(fixture.audit(), "1 stale command link found. This is a check only; nothing was removed.");
    fixture.home.makeSymlink(fixture.home / "lib/also-gone", "bin/absolute");
    EXPECT_EQ(fixture.audit(OptimizeExecutionMode::assessOnly),
        "2 stale command links found. This is a check only; nothing was removed.");
    EXPECT_TRUE(test::exists(fixture.home / "bin/relative")) << "an audit never removes";

    // ".." takes away the piece before it, whatever that piece is on disk: through a link
    // to lib the target would exist, read as written it is bin/lib/present, which does not.
    fixture.home.makeSymlink(fixture.home / "lib", "bin/through");
    fixture.home.makeSymlink("through/../lib/present", "bin/lexical");
    // bin/through leads to a real folder, so the count rises from 2 to 3 through bin/lexical
    // alone.
    EXPECT_EQ(fixture.audit(), "3 stale command links found. This is a check only; nothing was removed.");

    // A target outside the approved places is not called stale. The stale count stays at 3, and
    // the link is reported apart and makes the audit incomplete.
    fixture.home.makeSymlink("/no-approved-root/tool", "bin/outside");
    EXPECT_EQ(
        fixture.audit(), "Audit incomplete: 3 stale command links, 1 external or unavailable. Nothing was removed.");
}

TEST(OptimizeCommandLinkAudit, UnreadableTargetsAndHugeFoldersEndTheAudit)
{
    LinkHome fixture;
    // The link can be created, but its target is 1101 characters long. One such link fails the
    // whole audit, where stale ones leave it skipped.
    fixture.home.makeSymlink("/" + std::string(1100, 'a'), "bin/long");
    EXPECT_EQ(test::userMaintenance(fixture.home.path(), fixture.environment).run(TuneUpTask::listOrphanCommandLinks),
        test::outcome(TuneUpTask::listOrphanCommandLinks, OptimizeTaskStatus::failed,
            "Command-link target is unreadable or truncated; audit is incomplete.", 0));

    LinkHome crowded;
    // The bound is inclusive, so this makes 20,001 entries. They are plain files, which shows that
    // the limit counts folder entries and not just links.
    for (int i = 0; i <= 20'000; ++i)
        crowded.home.writeFile("sbin/tool" + std::to_string(i), "");
    EXPECT_EQ(
        test::userMaintenance(crowded.home.path(), crowded.environment).run(TuneUpTask::listOrphanCommandLinks).reason,
        "Command-link audit entry limit exceeded; audit is incomplete.");
}

TEST(OptimizeCommandLinkAudit, FixtureFoldersStayInsideTheHome)
{
    LinkHome fixture;
    fixture.environment.commandLinkRoots = std::vector<std::string> {"/usr/local/bin"};
    EXPECT_EQ(
        test::userMaintenance(fixture.home.path(), fixture.environment).run(TuneUpTask::listOrphanCommandLinks).status,
        OptimizeTaskStatus::failed);
    // The path and the folder behind it both lie inside the home, so the refusal is due to the
    // link itself.
    fixture.home.makeSymlink(fixture.home / "bin", "linked");
    fixture.environment.commandLinkRoots = std::vector<std::string> {fixture.home / "linked"};
    EXPECT_EQ(
        test::userMaintenance(fixture.home.path(), fixture.environment).run(TuneUpTask::listOrphanCommandLinks).status,
        OptimizeTaskStatus::failed)
        << "a folder reached through a link";
}

} // namespace
} // namespace quarnvel
