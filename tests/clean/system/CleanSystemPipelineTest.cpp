#include "CleanSystemFixture.h"
#include "clean/engine/CleanRemovalPipeline.h"
#include "clean/engine/CleanScanPipeline.h"
#include "clean/system/CleanSystemFeature.h"
#include "clean/system/CleanSystemLocalTransport.h"
#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarnvel {
namespace {

using test::old;

// The Clean pipelines with System Data over a fixture root and an empty home, removed
// through the local transport.
struct SystemPipelines {
    test::CleanSystemFixture fixture;
    test::TemporaryFolder home;
    CleanScanConfiguration configuration = [this] {
        CleanScanConfiguration made;
        made.home = home.path();
        made.roots.clear();
        return made;
    }();
    std::shared_ptr<CleanSystemLocalTransport> transport = std::make_shared<CleanSystemLocalTransport>(
        fixture.configuration, CleanSystemLocalTransport::FixtureRemoval::permitted);
};

TEST(CleanSystemPipeline, ReviewedSystemDataIsScannedPlannedAndRemoved)
{
    SystemPipelines p;
    auto &[fixture, home, configuration, transport] = p;
    fixture.writeAged("var/log/syslog.log", std::string(5000, 's'), old);
    fixture.writeAged("var/log/recent.log", "recent", 60);
    fixture.writeAged("var/log/journal/system.journal", std::string(9000, 'j'), old);
    fixture.writeAged("var/lib/systemd/coredump/core.app.zst", "core", old);

    auto scanned = CleanScanPipeline(configuration, fixture.configuration, transport, cleanSystemServices()).scan();
    ASSERT_TRUE(scanned) << scanned.error().message();
    ASSERT_TRUE(scanned->systemScan);
    EXPECT_TRUE(scanned->catalogNote.ends_with(" System Data sizes include files that aren't cleaned."));
    std::set<std::string> selected;
    for (const CleanItem &item : scanned->items) {
        if (item.category == CleanCategory::systemData && item.displayName != "System activity logs")
            selected.insert(item.id);
    }
    ASSERT_EQ(selected.size(), 2u);
    // The journal's folder lies inside the log folder, yet the two sources may go together.
    std::set<std::string> everything = selected;
    everything.insert("systemData:" + fixture.configuration.url(CleanSystemSourceID::unifiedLogs));
    const CleanRemovalPipeline pipeline(configuration, fixture.configuration, transport, {}, cleanSystemServices());
    auto both = pipeline.makePlan(*scanned, everything);
    ASSERT_TRUE(both) << both.error().message();

    auto plan = pipeline.makePlan(*scanned, selected);
    ASSERT_TRUE(plan) << plan.error().message();
    ASSERT_TRUE(plan->systemPlan);
    auto removed = pipeline.remove(*plan, {});
    ASSERT_TRUE(removed) << removed.error().message();
    ASSERT_EQ(removed->items.size(), 2u);
    for (const CleanRemovalItemResult &receipt : removed->items) {
        EXPECT_EQ(receipt.status, CleanRemovalStatus::removed) << receipt.path << ": " << receipt.message;
        EXPECT_GT(receipt.estimatedRemovedBytes, 0);
        EXPECT_FALSE(receipt.movedToTrash) << "System Data is deleted, never trashed";
    }
    EXPECT_FALSE(test::exists(fixture / "var/log/syslog.log"));
    EXPECT_FALSE(test::exists(fixture / "var/lib/systemd/coredump/core.app.zst"));
    for (const char *kept : {"var/log/recent.log", "var/log/journal/system.journal", "var/lib/systemd/coredump"})
        EXPECT_TRUE(test::exists(fixture / kept)) << kept;

    // A second removal of the same review finds the folders changed.
    auto again = pipeline.remove(*plan, {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "System files or source eligibility changed after review; scan again.");
}

// A folder cleaned entry by entry that holds nothing old enough would change nothing: its
// item is shown with its whole size but can never be selected, so no review lists it as
// deleted permanently.
TEST(CleanSystemPipeline, AFolderWithNothingOldEnoughIsNeverPlanned)
{
    SystemPipelines p;
    auto &[fixture, home, configuration, transport] = p;
    fixture.writeAged("var/log/recent.log", std::string(5000, 'r'), 60);
    fixture.writeAged("var/lib/systemd/coredump/core.app.zst", "core", old);
    auto scanned = CleanScanPipeline(configuration, fixture.configuration, transport, cleanSystemServices()).scan();
    ASSERT_TRUE(scanned) << scanned.error().message();

    const std::string logs = "systemData:" + fixture.configuration.url(CleanSystemSourceID::systemLogs);
    const std::string dumps = "systemData:" + fixture.configuration.url(CleanSystemSourceID::diagnosticPipeline);
    const auto item = std::ranges::find(scanned->items, logs, &CleanItem::id);
    ASSERT_NE(item, scanned->items.end());
    EXPECT_GT(item->allocatedBytes, 0) << "the folder is still shown with its size";
    EXPECT_EQ(item->reportedBytes, 0);
    EXPECT_FALSE(item->allowsRemoval);

    const CleanRemovalPipeline pipeline(configuration, fixture.configuration, transport, {}, cleanSystemServices());
    EXPECT_FALSE(pipeline.makePlan(*scanned, {logs, dumps}));
    auto plan = pipeline.makePlan(*scanned, {dumps});
    ASSERT_TRUE(plan) << plan.error().message();
    ASSERT_TRUE(plan->systemPlan);
    ASSERT_EQ(plan->systemPlan->entries.size(), 1u);
    EXPECT_EQ(plan->systemPlan->entries[0].item.id, dumps);
}

} // namespace
} // namespace quarnvel
