/*
 * Checks when an entry from an update check may become a plan. Each case takes an inventory of a
 * fresh bundle, builds an available entry from it, then changes the entry or the disk so that the
 * two no longer agree, and asks for a plan. The answer is either a plan that repeats the entry,
 * its digest and the current time, or a refusal with one of three sentences. A second test covers
 * versions and identifiers that are absent.
 */
#include "apps/updates/install/AppsUpdateExecution.h"
#include "AppsUpdateViewerBundle.h"

#include "apps/updates/check/AppsUpdateCheckFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace quarnvel::test {
namespace {

// Used when the entry itself cannot be planned: it is not available, lacks a source or digest, or
// points outside the approved folders. The next two sentences are for entries that disagree with
// the installed application.
const std::string refresh = "Refresh the update inventory before continuing.";
const std::string changed = "The application changed since the update check. Refresh before continuing.";
const std::string buildChanged
    = "The installed Sparkle build changed since the update check. Refresh before continuing.";
TEST(AppsUpdateExecutionTest, PlansOnlyWhileTheApplicationIsTheCheckedOne)
{
    struct Case {
        std::string name;
        std::function<void(AppsUpdateEntry &, const AppsFixture &)> change;
        std::optional<std::string> refusal; // nothing: a plan
    };
    // Makes a change that turns the entry into a Sparkle one with the given builds. The builds are
    // captured by value, since the change runs after this call has returned.
    const auto sparkleBuilds = [](std::optional<std::string> installed, std::optional<std::string> offered) {
        return [=](AppsUpdateEntry &entry, const AppsFixture &) {
            entry.source->kind = AppsUpdateSourceKind::sparkle;
            entry.source->installedBuildVersion = installed;
            entry.source->availableBuildVersion = offered;
        };
    };
    // The bundle on disk has build 100, so an entry that says 100 is planned and one that says 99
    // is refused. An offered build of 200 without an installed one is refused too, because the
    // disk does have a build. With neither present there is nothing to compare, and the plan goes
    // through.
    const Case cases[] = {
        {"an available entry as checked", [](AppsUpdateEntry &, const AppsFixture &) {}, std::nullopt},
        {"up to date",
            [](AppsUpdateEntry &entry, const AppsFixture &) { entry.status = AppsUpdateCheckStatus::upToDate; },
            refresh},
        {"no source", [](AppsUpdateEntry &entry, const AppsFixture &) { entry.source.reset(); }, refresh},
        {"no digest", [](AppsUpdateEntry &entry, const AppsFixture &) { entry.application.metadataDigest.reset(); },
            refresh},
        {"outside the approved folders",
            [](AppsUpdateEntry &entry, const AppsFixture &fixture) {
                // The copy has the same property list as the checked bundle, so its location is
                // the sole reason for the refusal.
                fixture.makeBundle("Elsewhere/Viewer.app", paddedViewer());
                entry.application.url = fixture / "Elsewhere/Viewer.app";
            },
            refresh},
        {"one Info.plist byte changed",
            [](AppsUpdateEntry &, const AppsFixture &fixture) {
                fixture.writeFile("Applications/Viewer.app/Contents/Info.plist",
                    serializePropertyList(PlistValue(paddedViewer("1.0", "b")), PropertyListFormat::xml));
            },
            changed},
        {"another installed version than checked",
            [](AppsUpdateEntry &entry, const AppsFixture &) { entry.installedVersion = "0.9"; }, changed},
        {"another identifier than checked",
            [](AppsUpdateEntry &entry, const AppsFixture &) { entry.application.bundleID = "com.example.other"; },
            changed},
        {"the checked build", sparkleBuilds("100", "200"), std::nullopt},
        {"a changed build", sparkleBuilds("99", "200"), buildChanged},
        {"a build appeared", sparkleBuilds(std::nullopt, "200"), buildChanged},
        {"no builds: not compared", sparkleBuilds(std::nullopt, std::nullopt), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppsFixture fixture;
        fixture.makeBundle("Applications/Viewer.app", paddedViewer());
        // The environment starts empty, and just its clock is set. Planning runs no command and
        // opens nothing in these cases.
        AppsUpdateExecution execution {fixture.configuration(), {}};
        execution.environment.now = [] { return clock; };
        const AppsApplication application = inventoried(fixture / "Applications/Viewer.app", execution.configuration);
        AppsUpdateEntry entry = availableEntry(application, AppsUpdateSourceKind::homebrewCatalog);
        // Applied after the inventory, so the entry describes the earlier state whenever the
        // change touches the disk.
        c.change(entry, fixture);

        const auto plan = execution.plan(entry);
        if (c.refusal) {
            ASSERT_FALSE(plan);
            // Compares the whole error, so its kind has to match as well as its sentence.
            EXPECT_EQ(plan.error(), AppsUpdateFailure(AppsUpdateError::refused(*c.refusal)));
            continue;
        }
        ASSERT_TRUE(plan) << plan.error().message();
        EXPECT_EQ(plan->entry, entry);
        // Compared with the digest from the inventory, which ties the plan to the bundle as it was
        // checked.
        EXPECT_EQ(plan->metadataDigest, *application.metadataDigest);
        EXPECT_EQ(plan->createdAt, clock);
    }
}

TEST(AppsUpdateExecutionTest, AbsentValuesOnBothSides)
{
    AppsFixture fixture;
    // No version on disk nor in the entry: equal. No identifier: the metadata reader itself
    // calls such a bundle incomplete, so it is never planned.
    fixture.makeBundle(
        "Applications/Unversioned.app", PlistValue::Dictionary {{"CFBundleIdentifier", "com.example.u"}});
    fixture.makeBundle("Applications/Anonymous.app", PlistValue::Dictionary {{"CFBundleShortVersionString", "1.0"}});
    const AppsUpdateExecution execution {fixture.configuration(), {}};
    const AppsApplication unversioned = inventoried(fixture / "Applications/Unversioned.app", execution.configuration);
    ASSERT_FALSE(unversioned.version);
    const auto plan = execution.plan(availableEntry(unversioned, AppsUpdateSourceKind::homebrewCatalog));
    ASSERT_TRUE(plan) << plan.error().message();
    // Planning the same entry twice gives two ids, so an id names one plan and not the update it
    // describes.
    EXPECT_NE(plan->id, execution.plan(plan->entry)->id);

    const AppsApplication anonymous = inventoried(fixture / "Applications/Anonymous.app", execution.configuration);
    ASSERT_FALSE(anonymous.bundleID);
    EXPECT_EQ(execution.plan(availableEntry(anonymous, AppsUpdateSourceKind::homebrewCatalog)).error(),
        AppsUpdateFailure(AppsUpdateError::refused(changed)));
}

} // namespace
} // namespace quarnvel::test
