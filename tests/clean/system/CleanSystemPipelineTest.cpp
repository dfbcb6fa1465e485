#include "CleanSystemFixture.h"
#include "clean/engine/CleanRemovalPipeline.h"
#include "clean/engine/CleanScanPipeline.h"
#include "clean/system/CleanSystemFeature.h"
#include "clean/system/CleanSystemLocalTransport.h"
#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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
    fixture.writeAged("var/log/syslog.log.1", std::string(5000, 's'), old);
    fixture.writeAged("var/log/recent.log.1", "recent", 60);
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
    EXPECT_FALSE(test::exists(fixture / "var/log/syslog.log.1"));
    EXPECT_FALSE(test::exists(fixture / "var/lib/systemd/coredump/core.app.zst"));
    for (const char *kept : {"var/log/recent.log.1", "var/log/journal/system.journal", "var/lib/systemd/coredump"})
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
    fixture.writeAged("var/log/recent.log.1", std::string(5000, 'r'), 60);
    fixture.writeAged("var/lib/systemd/coredump/core.app.zst", "core", old);
    // Where no systemd runs, the journal's folder may be there and empty.
    std::filesystem::create_directories(fixture / "var/log/journal");
    auto scanned = CleanScanPipeline(configuration, fixture.configuration, transport, cleanSystemServices()).scan();
    ASSERT_TRUE(scanned) << scanned.error().message();
    const std::string journal = "systemData:" + fixture.configuration.url(CleanSystemSourceID::unifiedLogs);
    const auto store = std::ranges::find(scanned->items, journal, &CleanItem::id);
    ASSERT_NE(store, scanned->items.end());
    EXPECT_FALSE(store->allowsRemoval) << "an empty log store has nothing to erase";

    const std::string logs = "systemData:" + fixture.configuration.url(CleanSystemSourceID::systemLogs);
    const std::string dumps = "systemData:" + fixture.configuration.url(CleanSystemSourceID::diagnosticPipeline);
    const auto item = std::ranges::find(scanned->items, logs, &CleanItem::id);
    ASSERT_NE(item, scanned->items.end());
    EXPECT_GT(item->allocatedBytes, 0) << "the folder is still shown with its size";
    EXPECT_EQ(item->reportedBytes, 0);
    EXPECT_FALSE(item->allowsRemoval);

    const CleanRemovalPipeline pipeline(configuration, fixture.configuration, transport, {}, cleanSystemServices());
    EXPECT_FALSE(pipeline.makePlan(*scanned, {logs, dumps}));
    EXPECT_FALSE(pipeline.makePlan(*scanned, {journal, dumps}));
    auto plan = pipeline.makePlan(*scanned, {dumps});
    ASSERT_TRUE(plan) << plan.error().message();
    ASSERT_TRUE(plan->systemPlan);
    ASSERT_EQ(plan->systemPlan->entries.size(), 1u);
    EXPECT_EQ(plan->systemPlan->entries[0].item.id, dumps);
}

// A daemon of the fixture's process table holding a log open.
void holdOpen(const test::CleanSystemFixture &fixture, const std::string &relative, int descriptor)
{
    std::filesystem::create_directories(fixture / "proc/612/fd");
    const std::string link = fixture / ("proc/612/fd/" + std::to_string(descriptor));
    ASSERT_EQ(::symlink((fixture / relative).c_str(), link.c_str()), 0);
}

// A log folder shaped like Debian's: empty logs left by rotation, live logs, a recent
// rotated copy and a compressed live-named one, root-only and nested folders, a dangling link, the journal's folder and
// a log the system logger holds open.
void writeDebianLogs(const test::CleanSystemFixture &fixture)
{
    for (const char *empty : {"var/log/faillog", "var/log/lastlog", "var/log/btmp", "var/log/wtmp"})
        fixture.writeAged(empty, "", old);
    fixture.writeAged("var/log/dpkg.log", std::string(3000, 'd'), old);
    fixture.writeAged("var/log/apt/history.log.1", "recent", 60);
    fixture.writeAged("var/log/apt/eipp.log.xz", "xz", old);
    fixture.writeAged("var/log/installer/syslog", std::string(2000, 'i'), old);
    fixture.writeAged("var/log/installer/cdebconf/questions.dat", "q", old);
    fixture.writeAged("var/log/journal/system.journal", std::string(9000, 'j'), old);
    fixture.write("var/log/private/.keep", "");
    ASSERT_EQ(::unlink((fixture / "var/log/private/.keep").c_str()), 0);
    ASSERT_EQ(::chmod((fixture / "var/log/private").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("../../usr/share/doc/README.logs", (fixture / "var/log/README").c_str()), 0);
    // The system logger keeps its empty old kernel log open.
    fixture.writeAged("var/log/kern.log.1", "", old);
    holdOpen(fixture, "var/log/kern.log.1", 5);
}

// The pipelines' scan, failing the test on an error.
std::optional<CleanScanResult> scanLogs(const SystemPipelines &p)
{
    auto scanned
        = CleanScanPipeline(p.configuration, p.fixture.configuration, p.transport, cleanSystemServices()).scan();
    EXPECT_TRUE(scanned) << scanned.error().message();
    return scanned ? std::optional(std::move(*scanned)) : std::nullopt;
}

// The logs folder's item after a scan, or the end of the items.
auto logsItem(const CleanScanResult &scanned, const test::CleanSystemFixture &fixture)
{
    const std::string logs = "systemData:" + fixture.configuration.url(CleanSystemSourceID::systemLogs);
    return std::ranges::find(scanned.items, logs, &CleanItem::id);
}

// Old logs that a running daemon still writes are kept by the removal, so a folder whose
// only old entries are such logs would change nothing and is never planned.
TEST(CleanSystemPipeline, AFolderWhoseOldLogsAreAllHeldOpenIsNeverPlanned)
{
    SystemPipelines p;
    auto &[fixture, home, configuration, transport] = p;
    writeDebianLogs(fixture);
    fixture.writeAged("var/log/user.log.1", "", old);
    holdOpen(fixture, "var/log/user.log.1", 6);
    const auto scanned = scanLogs(p);
    ASSERT_TRUE(scanned);
    const auto item = logsItem(*scanned, fixture);
    ASSERT_NE(item, scanned->items.end());
    EXPECT_EQ(item->fileCount, 0);
    EXPECT_EQ(item->reportedBytes, 0);
    EXPECT_EQ(item->reasons.back(), "2 older files stay: a running process may still be writing to them.");
    EXPECT_FALSE(item->allowsRemoval);
    const CleanRemovalPipeline pipeline(configuration, fixture.configuration, transport, {}, cleanSystemServices());
    EXPECT_FALSE(pipeline.makePlan(*scanned, {item->id}));
}

// Empty old logs are really removed: the receipt counts them and says that no space was freed.
TEST(CleanSystemPipeline, EmptyOldLogsAreRemovedAndTheReceiptSaysNothingWasFreed)
{
    SystemPipelines p;
    auto &[fixture, home, configuration, transport] = p;
    writeDebianLogs(fixture);
    fixture.writeAged("var/log/alternatives.log.1", "", old);
    fixture.writeAged("var/log/apt/term.log.1", "", old);
    const auto scanned = scanLogs(p);
    ASSERT_TRUE(scanned);
    const auto item = logsItem(*scanned, fixture);
    ASSERT_NE(item, scanned->items.end());
    EXPECT_EQ(item->fileCount, 2);
    EXPECT_EQ(item->reportedBytes, 0);
    ASSERT_TRUE(item->allowsRemoval);

    const CleanRemovalPipeline pipeline(configuration, fixture.configuration, transport, {}, cleanSystemServices());
    auto plan = pipeline.makePlan(*scanned, {item->id});
    ASSERT_TRUE(plan) << plan.error().message();
    auto removed = pipeline.remove(*plan, {});
    ASSERT_TRUE(removed) << removed.error().message();
    ASSERT_EQ(removed->items.size(), 1u);
    EXPECT_EQ(removed->items[0].status, CleanRemovalStatus::removed);
    EXPECT_EQ(removed->items[0].estimatedRemovedBytes, 0);
    EXPECT_EQ(removed->items[0].message,
        "Deleted 2 old logs permanently: alternatives.log.1, apt/term.log.1. They freed no space. Kept 1 file that a "
        "running process still has open.");
    EXPECT_FALSE(test::exists(fixture / "var/log/alternatives.log.1"));
    EXPECT_FALSE(test::exists(fixture / "var/log/apt/term.log.1"));
    for (const char *kept : {"kern.log.1", "dpkg.log", "faillog", "private", "installer/syslog", "README"})
        EXPECT_TRUE(test::exists(fixture / (std::string("var/log/") + kept))) << kept;
}

} // namespace
} // namespace quarnvel
