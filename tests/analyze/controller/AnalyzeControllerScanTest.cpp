/*
 * Follows the controller's scans from request to shown result: automatic refinement, stopping,
 * failures, destruction and the rows shown while measuring. Scans block in the fake until a test
 * answers, reports to or cancels them, so the states in between can be checked. Calls are
 * addressed by index in order of arrival, so a test waits for the count to rise before it answers
 * the newest one. Folder scans and biggest-files scans go to separate fakes with separate indexes.
 */
#include "AnalyzeControllerFixture.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

// The five calls are, by index: 0 ordinary, 1 its refinement, 2 scanLonger, 3 refresh, 4 its
// refinement. A result that reached its limit leads to a refinement after calls 0 and 3, but not
// after 1 or 2.
TEST(AnalyzeControllerScanTest, OneAutomaticRefinementPerOrdinaryScan)
{
    AnalyzeControllerFixture f;
    AnalyzeController &controller = f.make();
    const AnalyzeLocation a = f.folder("a");
    controller.navigate(a);
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    // The last argument marks the limit as reached and the coverage as incomplete, which is what
    // queues the refinement.
    f.scans.answer(0, folderResult(a, 3, true));
    // The refinement follows the delay, with the extended budget, keeping the result shown.
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 2; }));
    // A refinement counts as refining and not as scanning, so the three entries stay on screen
    // until its answer replaces them with five.
    EXPECT_TRUE(controller.refining());
    EXPECT_FALSE(controller.scanning());
    EXPECT_EQ(controller.result()->entries.size(), 3u);
    EXPECT_EQ(f.scans.call(1).configuration.limits(), f.scans.call(0).configuration.limits().extendingWorkBudget());
    f.scans.answer(1, folderResult(a, 5, true));
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(controller.result()->entries.size(), 5u);
    EXPECT_FALSE(controller.refinementQueued());
    EXPECT_EQ(f.scans.count(), 2u) << "a refined result that hit a budget again is not refined again";

    // scanLonger: an ordinary run with the extended budget, never followed by a refinement.
    controller.scanLonger();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 3; }));
    EXPECT_TRUE(controller.scanning());
    f.scans.answer(2, folderResult(a, 5, true));
    ASSERT_TRUE(f.settled());
    EXPECT_TRUE(controller.usedLongerBudget());
    EXPECT_FALSE(controller.refinementQueued());
    // Nothing is waited for here: the second request is turned down within the call, so the count
    // stays at 3.
    controller.scanLonger();
    EXPECT_EQ(f.scans.count(), 3u) << "the longer budget is used once";

    // A new ordinary scan re-arms the refinement.
    controller.refresh();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 4; }));
    f.scans.answer(3, folderResult(a, 3, true));
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 5; }));
    EXPECT_FALSE(controller.usedLongerBudget());
    // A complete result ends the chain; with the limit reached again the outcome would not show
    // that refinement had been armed by the refresh.
    f.scans.answer(4, folderResult(a, 3, false));
    ASSERT_TRUE(f.settled());
}

// An ordinary run clears the shown result at its start, so stopping has to bring the earlier one
// back. Both cases begin with twelve entries and one open group, and differ in whether the same
// folder is scanned again or another one is entered.
TEST(AnalyzeControllerScanTest, StopRestoresWhatWasShown)
{
    struct Case {
        const char *name;
        bool sameFolder;
    };
    const Case cases[] = {{"stop in a new folder", false}, {"stop during a rescan", true}};
    for (const Case &c : cases) {
        AnalyzeControllerFixture f;
        AnalyzeController &controller = f.make();
        const AnalyzeLocation a = f.folder("a");
        ASSERT_TRUE(f.visit(a, [&] { return folderResult(a, 12); }));
        // The ids are paths built by folderResult, so e1 and e2 exist among the twelve entries.
        controller.openGroup("group", {a.url().path + "/e1", a.url().path + "/e2"});
        ASSERT_EQ(controller.groups().size(), 1u);

        if (c.sameFolder)
            controller.refresh();
        else
            controller.navigate(f.folder("b"));
        ASSERT_TRUE(controller.scanning()) << c.name;
        EXPECT_FALSE(controller.result());
        // A started scan has a fraction of 0.0, while an idle controller has no fraction at all,
        // as checked after the stop.
        EXPECT_EQ(controller.scanFraction(), 0.0);
        // The scan may not have reached the fake yet. That does not matter, since a wait given a
        // stop token also returns at once if stop was requested earlier, and the fake then reports
        // cancelled.
        controller.cancel();
        ASSERT_TRUE(f.settled()) << c.name;
        EXPECT_EQ(controller.navigation().location, a) << c.name;
        EXPECT_EQ(controller.result()->entries.size(), 12u) << c.name;
        // Stopping on the way to another folder brings back the open group; a rescan of the same
        // folder closes it for good.
        EXPECT_EQ(controller.groups().size(), c.sameFolder ? 0u : 1u) << c.name;
        EXPECT_FALSE(controller.errorMessage()) << c.name;
        EXPECT_FALSE(controller.scanFraction()) << c.name;
        EXPECT_FALSE(controller.refinementQueued()) << c.name;
    }
}

// The same wrong answer is given to two kinds of run. An ordinary run fails loudly and returns to
// the previous place, whereas a refinement keeps what is shown and reports in the footer.
TEST(AnalyzeControllerScanTest, FailuresAndForeignResults)
{
    AnalyzeControllerFixture f;
    AnalyzeController &controller = f.make();
    const AnalyzeLocation a = f.folder("a");
    const AnalyzeLocation other = f.folder("other");

    // An ordinary run given another folder's result.
    controller.navigate(a);
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    f.scans.answer(0, folderResult(other, 2));
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(controller.errorTitle(), "Couldn't analyze this folder");
    EXPECT_EQ(controller.errorMessage(), "The scan returned a different folder.");
    EXPECT_TRUE(controller.navigation().location.isWholeDisk()) << "the previous place comes back";
    EXPECT_FALSE(controller.refinementQueued());

    // An automatic run that fails keeps the result and says why in the footer.
    controller.setErrorMessage(std::nullopt);
    controller.navigate(a);
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 2; }));
    // Reaching the limit starts the refinement as call 2, which then gets the foreign result.
    f.scans.answer(1, folderResult(a, 3, true));
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 3; }));
    f.scans.answer(2, folderResult(other, 2));
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(controller.refinementMessage(), "Couldn't finish sizing. The scan returned a different folder.");
    EXPECT_FALSE(controller.errorMessage());
    EXPECT_EQ(controller.result()->entries.size(), 3u);
}

TEST(AnalyzeControllerScanTest, AdmissionGoesBackWhenTheControllerIsDestroyedMidScan)
{
    AnalyzeControllerFixture f;
    AnalyzeController &controller = f.make();
    controller.refresh();
    // Waits until the scan is inside the fake, so the controller is destroyed while a worker is
    // blocked and the admission is held.
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    EXPECT_EQ(f.operations.active(), AppOperationKind::analyzeScan);
    // The controller reference dangles from here on. The fake outlives the controller, so its
    // recorded call can still be inspected.
    f.destroyController();
    EXPECT_TRUE(waitUntil([&] { return !f.operations.active(); }));
    // The recorded token shares its stop state with the one passed to the scan, so it shows the
    // request made during destruction.
    EXPECT_TRUE(f.scans.call(0).stop.stop_requested());
}

TEST(AnalyzeControllerScanTest, ProvisionalRowsWhileMeasuring)
{
    AnalyzeControllerFixture f;
    AnalyzeController &controller = f.make();
    const AnalyzeLocation a = f.folder("a");
    const std::string base = a.url().path;
    controller.navigate(a);
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));

    // Builds a report with finished children, each of 5000000 bytes, and children still waiting.
    // The emplace calls make both lists present even when they are empty, which differs from a
    // report that carries no lists.
    const auto progress = [&](std::size_t partial, std::size_t pending, std::string path) {
        AnalyzeScanProgress value;
        value.path = std::move(path);
        value.visitedEntries = static_cast<std::int64_t>(partial * 10);
        value.partialEntries.emplace();
        value.pendingChildren.emplace();
        for (std::size_t i = 0; i < partial; ++i)
            value.partialEntries->push_back(measuredEntry(base + "/done" + std::to_string(i), 5'000'000));
        for (std::size_t i = 0; i < pending; ++i)
            value.pendingChildren->push_back(FileUrl::directory(base + "/wait" + std::to_string(i)));
        return value;
    };
    // Runs the controller's progress callback on the test's own thread, with the fake's mutex
    // already released. The three finished and five waiting children give eight rows and a
    // fraction of 3/8.
    f.scans.report(0, progress(3, 5, "/first"));
    ASSERT_TRUE(waitUntil([&] { return controller.result() && controller.result()->entries.size() == 8; }));
    EXPECT_EQ(controller.scanFraction(), 3.0 / 8.0);
    EXPECT_EQ(controller.sizingIDs().size(), 5u);
    EXPECT_TRUE(controller.sizingIDs().contains(base + "/wait0"));
    // Rows are ordered by size, so the last one is a waiting child without a measured size, behind
    // the finished ones.
    const AnalyzeEntry &placeholder = controller.result()->entries.back();
    EXPECT_EQ(placeholder.measurement.status, AnalyzeSizeStatus::incomplete);
    EXPECT_TRUE(placeholder.measurement.isLowerBound);
    EXPECT_FALSE(controller.result()->coverage.isComplete);

    // The same counts build nothing new; the path still moves.
    const Uuid shownID = controller.result()->id;
    const std::uint64_t revision = controller.presentationRevision();
    f.scans.report(0, progress(3, 5, "/second"));
    ASSERT_TRUE(waitUntil([&] { return controller.progressPath() == "/second"; }));
    EXPECT_EQ(controller.presentationRevision(), revision);
    EXPECT_EQ(controller.result()->id, shownID);

    // One child moves from waiting to finished: the total stays 8, but 4 of 8 gives 0.5.
    f.scans.report(0, progress(4, 4, "/third"));
    ASSERT_TRUE(waitUntil([&] { return controller.scanFraction() == 0.5; }));

    f.scans.answer(0, folderResult(a, 2));
    ASSERT_TRUE(f.settled());
    EXPECT_TRUE(controller.sizingIDs().empty());
    EXPECT_FALSE(controller.scanFraction());
    EXPECT_EQ(controller.result()->entries.size(), 2u);
}

// Calls provisional() directly, without a controller or a scan, to check how saved sizes fill in
// for children that are still being measured.
TEST(AnalyzeControllerScanTest, ProvisionalResultKeepsSavedSizes)
{
    AnalyzeScanResult saved = folderResult(AnalyzeLocation::folder(FileUrl::directory("/r")), 0);
    // The path /r/dup is there twice to settle which saved size counts: the first, 70, is used and
    // 90 is ignored.
    saved.entries = {measuredEntry("/r/dup", 70), measuredEntry("/r/dup", 90), measuredEntry("/r/big", 900)};
    saved.volume = AnalyzeVolumeUsage {1000, 10, 990, std::nullopt};
    const Date now = Date {} + std::chrono::hours(1);
    const auto [result, sizing] = AnalyzeController::provisional(saved.location, saved,
        {measuredEntry("/r/done", 100), measuredEntry("/r/b-same", 100)},
        {FileUrl::directory("/r/dup"), FileUrl::directory("/r/big"), FileUrl::directory("/r/a-same")}, 7,
        Uuid::random(), now, {}, saved.volume);
    std::vector<std::string> order;
    for (const AnalyzeEntry &entry : result.entries)
        order.push_back(entry.id + ":" + std::to_string(entry.measurement.displayBytes));
    // Largest first, with equal sizes ordered by path, so b-same comes before done although it was
    // passed after it. The waiting children big and dup take their saved sizes, and a-same, which
    // was not saved, gets 0.
    EXPECT_EQ(order, (std::vector<std::string> {"/r/big:900", "/r/b-same:100", "/r/done:100", "/r/dup:70",
                         "/r/a-same:0"}));
    EXPECT_EQ(sizing, (std::set<std::string> {"/r/dup", "/r/big", "/r/a-same"}));
    // With a saved result its scan time is kept instead of now; the call below has none and gets
    // now.
    EXPECT_EQ(result.scannedAt, saved.scannedAt);
    EXPECT_EQ(result.volume, saved.volume);
    EXPECT_EQ(result.coverage.visitedEntries, 7);

    const auto [fresh, freshSizing] = AnalyzeController::provisional(
        saved.location, std::nullopt, {}, {}, 0, Uuid::random(), now, {}, std::nullopt);
    EXPECT_TRUE(fresh.entries.empty());
    EXPECT_EQ(fresh.scannedAt, now);
    EXPECT_FALSE(fresh.volume);
}

} // namespace
} // namespace quarnvel::test

namespace quarnvel::test {
namespace {

// Each mode keeps its own result, so a switch scans once and later switches reuse what is in
// memory.
TEST(AnalyzeControllerScanTest, BiggestFilesProgressAndModeSwitches)
{
    AnalyzeControllerFixture f;
    AnalyzeController &controller = f.make();
    const AnalyzeLocation a = f.folder("a");
    ASSERT_TRUE(f.visit(a, [&] { return folderResult(a, 3); }));
    EXPECT_EQ(controller.scanHelp().left(8), QStringLiteral("Scanned "));

    controller.setMode(AnalyzeMode::biggestFiles);
    ASSERT_TRUE(waitUntil([&] { return f.biggest.count() == 1; }));
    EXPECT_FALSE(controller.result()) << "an ordinary run clears both results";
    EXPECT_TRUE(controller.listRows().empty());
    AnalyzeScanProgress progress;
    progress.path = a.url().path + "/x";
    // In this mode the fraction comes from the direct children, 4 finished of 10, which gives 0.4.
    progress.finishedDirectChildren = 4;
    progress.directChildCount = 10;
    progress.largestSoFar = std::vector<AnalyzeEntry> {measuredEntry(a.url().path + "/big.iso", 9'000'000)};
    f.biggest.report(0, progress);
    ASSERT_TRUE(waitUntil([&] { return controller.largestResult().has_value(); }));
    EXPECT_EQ(controller.scanFraction(), 0.4);
    EXPECT_FALSE(controller.largestResult()->coverage.isComplete);
    EXPECT_EQ(controller.entries().size(), 1u);

    AnalyzeLargestFilesResult largest;
    largest.location = a;
    largest.entries = {measuredEntry(a.url().path + "/big.iso", 9'000'000)};
    // The scan's own issues come first and the index issues follow, so the combined list has two
    // items and ends with /index.
    largest.issues = {{"/one", AnalyzeIssueKind::unreadable, "one", std::nullopt}};
    largest.indexIssues = {{"/index", AnalyzeIssueKind::unsupported, "index", std::nullopt}};
    f.biggest.answer(0, largest);
    ASSERT_TRUE(f.settled());
    ASSERT_EQ(controller.issues().size(), 2u);
    EXPECT_EQ(controller.issues().back().path, "/index");

    // Both modes are now in memory: switching back and forth scans nothing.
    controller.setMode(AnalyzeMode::currentFolder);
    EXPECT_FALSE(controller.scanning());
    EXPECT_EQ(controller.result()->entries.size(), 3u);
    controller.setMode(AnalyzeMode::biggestFiles);
    EXPECT_FALSE(controller.scanning());
    // One folder scan from visit() and one biggest-files scan make 2, so the switches added none.
    EXPECT_EQ(f.scans.count() + f.biggest.count(), 2u);
    controller.loadIfNeeded();
    EXPECT_FALSE(controller.scanning()) << "a result is shown, nothing to load";
}

} // namespace
} // namespace quarnvel::test
