/*
 * Tests the step between review and removal: makePlan() takes the reviewed inventory, the related
 * data and a selection, and either issues a plan or refuses with a definite message. The table
 * test spoils one thing either before the scan, so the review already contains it, or after it, so
 * the review is out of date. The other tests look at the contents of an issued plan, at calls that
 * arrive while the engine is busy, and at injected parts outside a fixture.
 */
#include "AppsRemovalFixture.h"
#include "apps/inventory/AppsAssociationRules.h"
#include "apps/inventory/AppsRemoval.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace quarnvel::test {
namespace {

// Refers to the locals of the table loop, so a case can alter the disk, the engine's
// configuration, the reviewed results or the selection just before the plan is made. It is valid
// only within that loop pass.
struct PlanSetup {
    RemovalHome &home;
    AppsConfiguration &configuration; // the removal's
    RemovalHome::Reviewed &reviewed;
    AppsRemovalSelection &selection;

    // Returns a reference into the reviewed results, so a case edits the item in place and
    // makePlan() sees the edit. It throws when nothing matches, because a case that silently
    // changed nothing would test the wrong thing.
    AppsAssociatedItem &item(const std::string &suffix)
    {
        for (auto &[id, result] : reviewed.associations) {
            for (AppsAssociatedItem &candidate : result.items) {
                if (candidate.id.ends_with(suffix))
                    return candidate;
            }
        }
        throw std::runtime_error("no item " + suffix);
    }
};

void append(const std::string &path, const std::string &text)
{
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // anything scans it again.
    std::ofstream(path, std::ios::app) << text;
}

TEST(AppsRemovalPlanTest, ReviewedSelectionsAreRefusedForEveryReasonOfTheTable)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    using BeforeScan = std::function<void(RemovalHome &, AppsConfiguration &)>;
    using BeforePlan = std::function<void(PlanSetup &)>;
    // beforeScan shapes what the review sees; beforePlan acts on a finished review.
    struct Case {
        const char *name;
        BeforeScan beforeScan;
        BeforePlan beforePlan;
        const char *refusal; // nullptr: a plan is issued
    };
    // Do-nothing functions instead of empty ones: calling an empty std::function throws.
    const BeforeScan asIs = [](RemovalHome &, AppsConfiguration &) {};
    const BeforePlan unchanged = [](PlanSetup &) {};
    const Case cases[] = {
        {"whole selection", asIs, unchanged, nullptr},
        {"nothing", asIs, [](PlanSetup &s) { s.selection = {}; }, "Nothing is selected."},
        {"unknown application", asIs,
            [](PlanSetup &s) { s.selection.binaryAppIDs.insert(s.home.fixture / "Applications/Other.app"); },
            "The selection contains an unknown application."},
        {"uninstall without an application", asIs, [](PlanSetup &s) { s.selection.binaryAppIDs.clear(); },
            "Choose an application to uninstall, or explicitly choose Clear associated data."},
        {"clearing data with an application", asIs,
            [](PlanSetup &s) { s.selection.intent = AppsRemovalIntent::clearAssociatedData; },
            "Clear associated data cannot remove an application."},
        {"incomplete inventory with data", asIs, [](PlanSetup &s) { s.reviewed.inventory.isComplete = false; },
            "The installed application inventory is incomplete."},
        {"unknown data", asIs, [](PlanSetup &s) { s.selection.associatedItemIDs.insert(s.home.fixture / "home/x"); },
            "The selection contains unknown associated data."},
        {"data of another inventory", asIs,
            [](PlanSetup &s) { s.reviewed.associations.begin()->second.inventoryID = Uuid::random(); },
            "Associated data does not belong to the reviewed inventory."},
        {"running at scan time",
            [](RemovalHome &h, AppsConfiguration &) {
                // Running before the scan, so the inventory itself records the application as not
                // removable and the general eligibility message is expected.
                h.fixture.setRunning({{h.appID(), std::nullopt, 7}});
            },
            unchanged, "The application is restricted, incomplete, or outside an approved location."},
        {"started after the scan", asIs,
            [](PlanSetup &s) {
                // The review saw a quiet application, so only a fresh look at the running
                // processes can refuse. The process is given by bundle identifier without a path,
                // and that must be enough.
                s.home.fixture.setRunning({{std::nullopt, exampleID, 7}});
            },
            "Quit the application before removing it or its associated data."},
        {"own application", asIs,
            [](PlanSetup &s) {
                // Names the executable inside the bundle and not the bundle itself; an application
                // that contains the running program still counts as its own.
                s.configuration.environment.selfApplicationURL = s.home.appID() + "/Contents/MacOS/main";
            },
            "This application cannot remove itself."},
        {"external source", asIs, [](PlanSetup &s) { s.reviewed.inventory.apps.front().source = AppsSource::external; },
            "The application is restricted, incomplete, or outside an approved location."},
        {"application changed after review", asIs,
            [](PlanSetup &s) { append(s.home.appID() + "/Contents/MacOS/main", "more"); },
            "An application's identity, contents, or removal eligibility changed. Scan again."},
        {"data changed after review", asIs,
            [](PlanSetup &s) { append(s.home.fixture / (supportFolder + "/notes"), "more"); },
            "Associated data ownership or its contents changed. Scan again."},
        {"a file above 64 MiB", asIs,
            [](PlanSetup &s) {
                // Only the reviewed record is edited, to one byte above the limit; the file on
                // disk stays small. The expected message shows that the record's bounds are tested
                // before its contents are compared with the disk.
                s.item(".plist").snapshot.records.front().logicalBytes = AppsAssociationRules::maximumHashedBytes + 1;
            },
            "An associated file must be a bounded single-link file with one captured record."},
        {"a hard-linked file", asIs, [](PlanSetup &s) { s.item(".plist").snapshot.records.front().linkCount = 2; },
            "An associated file must be a bounded single-link file with one captured record."},
        {"a file of exactly 64 MiB",
            [](RemovalHome &h, AppsConfiguration &) {
                // Resized on disk before the scan, so the review and the fresh look agree and only
                // the limit decides. It is inclusive: exactly the maximum is planned, one byte
                // more is refused.
                std::filesystem::resize_file(h.fixture / preferencesFile, AppsAssociationRules::maximumHashedBytes);
            },
            unchanged, nullptr},
        {"exactly the entries an item may hold", asIs,
            [](PlanSetup &s) {
                // The limit is inclusive too. If the reviewed bundle has N records, a limit of N
                // still gives a plan, and N - 1 in the next case does not.
                s.configuration.maximumEntriesPerItem
                    = static_cast<std::int64_t>(s.reviewed.inventory.apps.front().snapshot.records.size());
            },
            nullptr},
        {"one entry more than an item may hold", asIs,
            [](PlanSetup &s) {
                // The fresh scan under the lower limit is incomplete, which only related data minds.
                s.selection.associatedItemIDs.clear();
                s.configuration.maximumEntriesPerItem
                    = static_cast<std::int64_t>(s.reviewed.inventory.apps.front().snapshot.records.size()) - 1;
            },
            "The reviewed tree is incomplete, nonowned, or contains unsupported entries."},
        {"an application inside selected data",
            [](RemovalHome &h, AppsConfiguration &c) {
                // Puts an application inside the support folder that allData selects. Moving the
                // folder would carry the bundle along, so the two cannot be separate entries of
                // one plan.
                h.fixture.makeBundle(supportFolder + "/Nested.app", "com.example.nested");
                // Replaces the configuration before the review, so the same locations apply to the
                // scan and to the engine, and the nested bundle can be found as an application.
                c = h.fixture.configuration({{"Applications"}, {supportFolder}});
            },
            [](PlanSetup &s) {
                for (const AppsApplication &app : s.reviewed.inventory.apps)
                    s.selection.binaryAppIDs.insert(app.id);
            },
            "The selected locations overlap."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home because some of them change files on disk.
        RemovalHome home;
        AppsConfiguration configuration = home.configuration();
        c.beforeScan(home, configuration);
        RemovalHome::Reviewed reviewed = home.review(configuration);
        AppsRemovalSelection selection = reviewed.select(true, allData);
        // Makes sure both data items were found before the case spoils anything; otherwise a
        // refusal could have an unrelated cause.
        ASSERT_EQ(selection.associatedItemIDs.size(), 2u);
        PlanSetup setup {home, configuration, reviewed, selection};
        c.beforePlan(setup);
        // Built after beforePlan, so the engine gets the altered limits and environment while the
        // review was made with the earlier ones.
        AppsRemoval removal(configuration);
        const auto plan = removal.makePlan(reviewed.inventory, reviewed.associations, selection);
        if (!c.refusal) {
            ASSERT_TRUE(plan) << plan.error().message();
            // One entry for each selected item: the whole selection gives 1 application + 2 data
            // items = 3 entries.
            EXPECT_EQ(plan->entries.size(), selection.binaryAppIDs.size() + selection.associatedItemIDs.size());
            continue;
        }
        ASSERT_FALSE(plan);
        // The exact text is compared because one selection may break several rules, and the
        // message tells which check answered.
        EXPECT_EQ(plan.error().message(), c.refusal);
    }
}

TEST(AppsRemovalPlanTest, PlansListRelatedDataFirstAndCarryTheReviewedRecords)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    RemovalHome home;
    const AppsConfiguration configuration = home.configuration();
    const auto reviewed = home.review(configuration);
    AppsRemoval removal(configuration);
    const auto plan = removal.makePlan(reviewed.inventory, reviewed.associations, reviewed.select(true, allData));
    ASSERT_TRUE(plan) << plan.error().message();
    // The run tests rely on this order: the support folder, the preferences file, then the
    // application.
    ASSERT_EQ(plan->entries.size(), 3u);
    EXPECT_EQ(plan->entries[0].url, home.fixture / supportFolder);
    EXPECT_EQ(plan->entries[1].url, home.fixture / preferencesFile);
    EXPECT_EQ(plan->entries[1].kind, AppsAssociatedKind::preferences);
    // A single file also carries a hash of its contents, which is why the table above bounds the
    // size of such a file.
    EXPECT_TRUE(plan->entries[1].contentSHA256);
    const AppsRemovalEntry &app = plan->entries[2];
    EXPECT_TRUE(app.isApplication);
    EXPECT_EQ(app.ownerAppIDs, std::set<std::string> {home.appID()});
    // The entry carries the snapshot the user reviewed, which gives the later run something to
    // compare the disk with.
    EXPECT_EQ(app.snapshot, reviewed.inventory.apps.front().snapshot);
    EXPECT_EQ(app.estimatedBytes, reviewed.inventory.apps.front().size.allocatedBytes);
    EXPECT_EQ(plan->inventoryID, reviewed.inventory.id);
    EXPECT_EQ(plan->namespaceIdentity, configuration.namespaceIdentity());
    // Equality needs a clock that gives the same answer twice, since now() is asked once while
    // planning and again here.
    EXPECT_EQ(plan->createdAt, configuration.environment.now());
}

// A call that arrives while another one waits for its rescan is refused; the first goes on.
TEST(AppsRemovalPlanTest, ASecondCallWhileOneRunsIsRefused)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    RemovalHome home;
    const AppsConfiguration configuration = home.configuration();
    const auto reviewed = home.review(configuration);
    const AppsRemovalSelection selection = reviewed.select(true, allData);
    // The scan function below has to call the engine it is passed to, which does not exist yet.
    // The pointer is filled in after construction and before the first call.
    AppsRemoval *engine = nullptr;
    std::vector<std::string> refusals;
    // Stands in for the engine's rescan, so its body runs while an outer call is under way. The
    // nested calls come from the same thread, so they must be refused at once; waiting for the
    // outer call would never end.
    AppsRemoval removal(configuration, {}, [&](std::stop_token stop) {
        const auto nested = engine->makePlan(reviewed.inventory, reviewed.associations, selection);
        // An empty plan was never issued, yet the expected answer is that the engine is busy: that
        // check comes before the plan is looked at.
        const auto running = engine->remove(AppsRemovalPlan {});
        // Adds two texts per rescan, planning first and removal second, which is why they are read
        // at positions 0 and 1. "accepted" would mark a nested call that got through.
        for (const auto *error : {nested ? nullptr : &nested.error(), running ? nullptr : &running.error()})
            refusals.push_back(error ? error->message() : "accepted");
        // A real scan is returned, so the outer call can go on as usual.
        return AppsInventory {configuration}.scan({}, {}, {}, std::move(stop));
    });
    engine = &removal;
    const auto plan = removal.makePlan(reviewed.inventory, reviewed.associations, selection);
    ASSERT_TRUE(plan) << plan.error().message();
    ASSERT_GE(refusals.size(), 2u);
    EXPECT_EQ(refusals[0], "Another Apps operation is in progress.");
    EXPECT_EQ(refusals[1], "Another Apps operation is in progress.");

    // The plan survived the refused calls and runs.
    refusals.clear();
    const auto result = removal.remove(*plan);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->trashedCount(), 3);
    // The list was cleared before remove(), so this entry shows that a removal rescans as well and
    // holds off other calls meanwhile.
    EXPECT_EQ(refusals.front(), "Another Apps operation is in progress.");
}

// Injected transports and inventories are for fixtures only.
TEST(AppsRemovalPlanTest, InjectedPartsAreRefusedOutsideFixtures)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    const AppsConfiguration production = AppsConfiguration::production();
    // The production configuration depends on the account running the tests; where its context
    // does not validate, a refusal would have another cause.
    if (!AppsFS::validateContext(production))
        GTEST_SKIP() << "the account's own context is not usable here";
    // Even the ordinary local transport counts as injected when it is handed in explicitly.
    AppsRemoval removal(production, std::make_shared<AppsLocalTrashTransport>(production));
    // Nothing is selected here either, but the expected message is the one about injection, so
    // that check comes first. The empty arguments also mean that nothing in the real account is
    // named.
    const auto plan = removal.makePlan({}, {}, {});
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message(), "Injected inventory and Trash transports are restricted to owned test fixtures.");

    // Passing hooks is refused even when they are default-constructed, and the transport enforces
    // this itself, without the engine.
    AppsLocalTrashTransport hooked(production, AppsLocalTrashTransport::FixtureHooks {});
    const auto moved = hooked.trash({}, {});
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message(), "Fixture hooks are unavailable in production.");
}

} // namespace
} // namespace quarnvel::test
