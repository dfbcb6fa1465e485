/*
 * Runs AnalyzeController with its neighbours: scanner, result cache, list model, treemap layout,
 * Trash and recovery journal. Two tests measure real files in temporary folders; the others script
 * the scan results through AnalyzeControllerFixture, where only the cache or the presentation
 * matters. Work ends asynchronously, so a test waits for the controller, and where operations are
 * shared for the AppOperationCoordinator as well, before it reads entries or starts the next step.
 */
#include "analyze/controller/AnalyzeListModel.h"
#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"
#include "platform/HomeLayout.h"
#include "AnalyzeControllerFixture.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Finds an entry by its exact name, or gives null. The pointer leads into the controller's own
// list, so copy the entry before a step that replaces the list.
const AnalyzeEntry *findEntry(const AnalyzeController &controller, const std::string &name)
{
    for (const AnalyzeEntry &entry : controller.entries()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// The engine's scanner, a result cache in a temporary data folder and the item model the page
// shows, as the application wires them.
TEST(AnalyzeControllerEndToEndTest, ScanBrowseAndRescanARealTree)
{
    AnalyzeFixture fixture;
    // The sizes fix the order checked below: Projects with 3,000,000 bytes leads Music with
    // 2,000,000, until a video of 4,000,000 is added.
    fixture.writeFile("Users/current/Projects/report.pdf", std::string(3'000'000, 'r'));
    fixture.writeFile("Users/current/Projects/notes.txt", "n");
    fixture.writeFile("Users/current/Music/song.mp3", std::string(2'000'000, 's'));
    fixture.writeFile("Users/current/todo.txt", "t");
    TemporaryFolder data;
    const AnalyzeResultCache cache = AnalyzeResultCache::inDataFolder(HomeLayout::forHome(data / "home", ::getuid()));

    std::vector<FileUrl> revealed;
    // The last argument stands in for font metrics: 7 for each byte of a name, so "abcd" is 28
    // wide whatever fonts are installed.
    AnalyzeControllerDependencies dependencies = AnalyzeControllerDependencies::live(
        HomeLayout::forHome(data / "home", ::getuid()), [&revealed](const FileUrl &url) { revealed.push_back(url); },
        [](const std::string &name) { return 7.0 * static_cast<double>(name.size()); });
    dependencies.progressInterval = std::chrono::milliseconds(1);
    AppOperationCoordinator operations;
    FakeClock clock;
    auto controller = std::make_unique<AnalyzeController>(
        operations, fixture.configuration({}, clock.clock()), dependencies, std::optional(std::optional(cache)));
    AnalyzeListModel model(*controller);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Both conditions count: the controller has no work left and the coordinator has no operation
    // active. Waiting for one alone could start the next step while the other still holds on.
    const auto settled = [&] { return waitUntil([&] { return !controller->isBusy() && !operations.active(); }); };

    const AnalyzeLocation home = AnalyzeLocation::folder(FileUrl::directory(fixture.home()));
    controller->navigate(home);
    ASSERT_TRUE(settled());
    ASSERT_FALSE(controller->errorMessage()) << *controller->errorMessage();
    const AnalyzeEntry *projects = findEntry(*controller, "Projects");
    ASSERT_TRUE(projects);
    // A lower bound and not an exact size, which leaves room for a measure that counts whole disk
    // blocks.
    EXPECT_GE(projects->measurement.displayBytes, 3'000'000);
    EXPECT_EQ(model.rowCount(), static_cast<int>(controller->listRows().size()));
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("Projects"));
    // Waited for separately, because the saved file may appear later than the result on the page.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(cache.file(home, "This Folder")); }));
    const std::vector<AnalyzeBreadcrumb> crumbs = controller->navigation().breadcrumbs();
    ASSERT_GE(crumbs.size(), 2u);
    EXPECT_EQ(crumbs.back().title, "current");

    // Copied, because opening the folder replaces the entries that the pointer leads into.
    const AnalyzeEntry projectsEntry = *projects;
    controller->open(projectsEntry);
    ASSERT_TRUE(settled());
    EXPECT_EQ(controller->navigation().location.url().path, projectsEntry.url.path);
    ASSERT_TRUE(findEntry(*controller, "report.pdf"));
    const AnalyzeEntry report = *findEntry(*controller, "report.pdf");
    controller->open(report);
    EXPECT_EQ(revealed, std::vector<FileUrl> {report.url}) << "files are revealed, not browsed";
    EXPECT_FALSE(controller->treemapTiles(1120, 760, AnalyzeTreemapDensity::regular).empty());

    // Back to the home folder from memory, then a rescan that sees a new file.
    controller->showFolder(home);
    // Checked straight away, with no wait: going back to a folder measured earlier starts no scan,
    // and its entries are there when the call returns.
    EXPECT_FALSE(controller->scanning());
    EXPECT_TRUE(findEntry(*controller, "Music"));
    fixture.writeFile("Users/current/video.mov", std::string(4'000'000, 'v'));
    controller->refresh();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(findEntry(*controller, "video.mov"));
    // The new file is the largest entry, so it has to lead the rows and not just be among them.
    EXPECT_EQ(controller->listRows().front().id(), findEntry(*controller, "video.mov")->id);

    // A later controller shows the saved map of the same place while it measures.
    controller.reset();
    // This scan answers only when told to, which holds the measuring state open long enough to see
    // the saved map.
    FakeAnalyzeScans<AnalyzeScanResult> scans;
    dependencies.scan = scans.function();
    AnalyzeController later(
        operations, fixture.configuration({}, clock.clock()), dependencies, std::optional(std::optional(cache)));
    later.navigate(home);
    ASSERT_TRUE(waitUntil([&] { return later.showingSavedMap(); }));
    EXPECT_TRUE(later.result() && !later.result()->entries.empty());
    ASSERT_TRUE(waitUntil([&] { return scans.count() == 1; }));
    // The answer has one entry while the saved map had several, so a count of 1 shows that the
    // fresh result took its place.
    scans.answer(0, folderResult(home, 1));
    ASSERT_TRUE(waitUntil([&] { return !later.isBusy() && !operations.active(); }));
    EXPECT_FALSE(later.showingSavedMap());
    EXPECT_EQ(later.result()->entries.size(), 1u);
}

TEST(AnalyzeControllerEndToEndTest, SavedMapOnlyForTheSameModeAndVersion)
{
    struct Case {
        const char *name;
        AnalyzeMode mode;
        bool shown;
    };
    const Case cases[] = {
        {"a folder run shows the folder map", AnalyzeMode::currentFolder, true},
        {"a biggest-files run does not show it", AnalyzeMode::biggestFiles, false},
    };
    for (const Case &c : cases) {
        AnalyzeControllerFixture f;
        TemporaryFolder data;
        const AnalyzeResultCache cache {data / "AnalyzeCache", 60, 5'000};
        // Saved for the whole disk, the place the controller measures when a test has not
        // navigated anywhere.
        cache.save(folderResult(AnalyzeLocation::wholeDisk(), 4), "This Folder");
        AnalyzeController &controller = f.make(cache);
        // Changing the mode starts a run by itself, so refresh is called in the other case only;
        // the wait below expects one run from either branch.
        if (c.mode == AnalyzeMode::biggestFiles)
            controller.setMode(AnalyzeMode::biggestFiles);
        else
            controller.refresh();
        // The run has been asked for but not answered, so a result seen now can only have come
        // from the cache.
        ASSERT_TRUE(waitUntil([&] { return f.scans.count() + f.biggest.count() == 1; })) << c.name;
        EXPECT_EQ(controller.showingSavedMap(), c.shown) << c.name;
        EXPECT_EQ(controller.result().has_value(), c.shown) << c.name;
    }
}

TEST(AnalyzeControllerEndToEndTest, PresentationFollowsGroupsAndCachesTiles)
{
    AnalyzeControllerFixture f;
    AnalyzeController &controller = f.make();
    AnalyzeListModel model(controller);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const AnalyzeLocation a = f.folder("a");
    ASSERT_TRUE(f.visit(a, [&] {
        AnalyzeScanResult result = folderResult(a, 3);
        // Four entries of 1,000 bytes are small enough beside the other three to be folded
        // together: 7 entries become 3 rows and one aggregate, 4 rows in all.
        for (int i = 0; i < 4; ++i)
            result.entries.push_back(measuredEntry(a.url().path + "/small" + std::to_string(i), 1'000));
        return result;
    }));
    ASSERT_EQ(controller.listRows().size(), 4u);
    const AnalyzeListRow &aggregate = controller.listRows().back();
    EXPECT_FALSE(aggregate.entry());
    EXPECT_EQ(model.data(model.index(3), Qt::DisplayRole).toString(), QStringLiteral("4 items"));

    const auto tiles = controller.treemapTiles(800, 500, AnalyzeTreemapDensity::regular);
    const std::uint64_t revision = controller.presentationRevision();
    EXPECT_EQ(controller.treemapTiles(800, 500, AnalyzeTreemapDensity::regular), tiles);
    // A size with no area, or one that is not a number, gives no tiles instead of an error.
    EXPECT_TRUE(controller.treemapTiles(0, 500, AnalyzeTreemapDensity::regular).empty());
    EXPECT_TRUE(controller.treemapTiles(std::nan(""), 500, AnalyzeTreemapDensity::regular).empty());

    // The ids are copied as strings before the group opens, since opening it changes the rows that
    // the aggregate reference leads into.
    std::vector<std::string> members;
    for (const AnalyzeEntry *member : aggregate.members())
        members.push_back(member->id);
    const QString wholeTotal = controller.totalLabel();
    // Selected beforehand, so that opening the group can be seen to clear the selection.
    controller.setSelectedID(members.front());
    controller.openGroup("4 items", members);
    ASSERT_EQ(controller.groups().size(), 1u);
    EXPECT_GT(controller.presentationRevision(), revision);
    EXPECT_FALSE(controller.selectedID());
    EXPECT_EQ(controller.visibleEntries().size(), 4u);
    EXPECT_EQ(controller.listRows().size(), 4u) << "no aggregate inside a group";
    // The overall total still speaks for the folder, while the presentation total follows the open
    // group.
    EXPECT_EQ(controller.totalLabel(), wholeTotal);
    EXPECT_NE(controller.presentationTotalLabel(), wholeTotal);
    controller.setSelectedID(a.url().path + "/e0");
    EXPECT_TRUE(controller.selectedEntry()) << "entries hidden by a group are still found";

    // Ids that match no visible entry open nothing, so the count stays at 1.
    controller.openGroup("nothing", {"/not/visible"});
    EXPECT_EQ(controller.groups().size(), 1u);
    // Groups nest, each taken from the one before: 4 members, then 2, then 1. Showing the first
    // again drops the two opened after it.
    controller.openGroup("two", {members[0], members[1]});
    controller.openGroup("one", {members[0]});
    ASSERT_EQ(controller.groups().size(), 3u);
    controller.showGroup(controller.groups().front().id);
    EXPECT_EQ(controller.groups().size(), 1u);
    controller.showFolder(a);
    EXPECT_TRUE(controller.groups().empty()) << "the current folder's crumb leaves the groups";
    EXPECT_FALSE(controller.scanning());
}

TEST(AnalyzeControllerEndToEndTest, LargeTreemapIsLaidOutOffTheMainThread)
{
    AnalyzeControllerFixture f;
    AnalyzeController &controller = f.make();
    const AnalyzeLocation a = f.folder("a");
    // 500 entries above the limit for a layout done at once, so this one takes the path off the
    // main thread.
    ASSERT_TRUE(f.visit(a, [&] { return folderResult(a, AnalyzeController::inlineLayoutEntries + 500); }));
    // True when the treemap on hand carries the key of this very size and of the current
    // presentation. The question also requests the layout, so the waits below work by asking
    // again.
    const auto current = [&controller](double width, double height) {
        const std::shared_ptr<const AnalyzeController::Treemap> shown
            = controller.treemap(width, height, AnalyzeTreemapDensity::regular);
        return shown && shown->key == controller.treemapKey(width, height, AnalyzeTreemapDensity::regular);
    };

    // Not laid out while asked: what stands in meanwhile is of another presentation or size.
    EXPECT_FALSE(current(800, 500));
    ASSERT_TRUE(waitUntil([&] { return current(800, 500); }));
    const std::shared_ptr<const AnalyzeController::Treemap> laidOut
        = controller.treemap(800, 500, AnalyzeTreemapDensity::regular);
    // Laid out here for comparison. Area, density, gap and text widths all have to match the
    // controller's, or the tiles would differ for reasons unrelated to the thread.
    const std::vector<AnalyzeTreemapTile> here = AnalyzeTreemapLayout::nativeLayout(controller.visibleEntries(),
        {0, 0, 800, 500}, AnalyzeTreemapDensity::regular, true, AnalyzeController::treemapGap,
        [](const std::string &name) { return 7.0 * static_cast<double>(name.size()); });
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(laidOut->tiles, here) << "the same tiles as laid out on the main thread";
    // The member texts run parallel to the tiles by index: empty for a tile that is a single
    // entry, filled for one that stands for a group.
    ASSERT_EQ(laidOut->memberBytes.size(), here.size());
    for (std::size_t i = 0; i < here.size(); ++i)
        EXPECT_EQ(laidOut->memberBytes[i].isEmpty(), here[i].entry.has_value()) << here[i].id;

    // A new size keeps the last tiles until its own are ready; so does a new presentation.
    EXPECT_FALSE(current(600, 400));
    // Compares pointers, so the very same treemap is handed back and not an equal copy.
    EXPECT_EQ(controller.treemap(600, 400, AnalyzeTreemapDensity::regular), laidOut);
    // No group is open, so the entries stay as they are; the layout that arrives in the end must
    // still carry the controller's latest revision.
    controller.leaveGroups();
    EXPECT_FALSE(current(600, 400));
    ASSERT_TRUE(waitUntil([&] { return current(600, 400); }));
    EXPECT_EQ(controller.treemap(600, 400, AnalyzeTreemapDensity::regular)->key.revision,
        controller.presentationRevision());
}

// A measured item moved to the Trash through review and put back from Recover, with the
// engine's scanner and the Trash service as the application wires them.
TEST(AnalyzeControllerEndToEndTest, MoveAMeasuredItemToTheTrashAndPutItBack)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/Projects/old.zip", std::string(100'000, 'z'));
    TemporaryFolder data;
    AnalyzeControllerDependencies dependencies = AnalyzeControllerDependencies::live(
        HomeLayout::forHome(data / "home", ::getuid()), [](const FileUrl &) {}, [](const std::string &name) { return 7.0 * static_cast<double>(name.size()); });
    dependencies.progressInterval = std::chrono::milliseconds(1);
    dependencies.supportFolder = data.path(); // never the real data folder
    dependencies.runningApplications = [] { return std::vector<FileUrl> {}; }; // nor the live process table
    AppOperationCoordinator operations;
    AnalyzeController controller(operations, fixture.configuration(), dependencies);
    const auto settled = [&] { return waitUntil([&] { return !controller.isBusy() && !operations.active(); }); };

    const AnalyzeLocation projects = AnalyzeLocation::folder(FileUrl::directory(fixture.home() + "/Projects"));
    controller.navigate(projects);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(findEntry(controller, "old.zip"));
    // This only prepares a plan for review; the file is moved after confirmTrash is given that
    // plan.
    controller.requestTrash(*findEntry(controller, "old.zip"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(controller.pendingPlan().has_value()) << controller.errorMessage().value_or("");
    controller.confirmTrash(*controller.pendingPlan());
    // The receipt tells that the move has ended; the second wait covers what the controller still
    // does afterwards, before its entries are read.
    ASSERT_TRUE(waitUntil([&] { return controller.lastReceipt().has_value(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(controller.lastReceipt()->status, AnalyzeTrashReceipt::Status::trashed);
    // The entry has left the map although the test asked for no new scan.
    EXPECT_FALSE(findEntry(controller, "old.zip"));

    // Taken from the controller's configuration, so the journal looks into the same Trash the item
    // was moved to.
    const TrashLocation trash = AnalyzeTrashService::trashLocation(controller.configuration());
    const auto recoverable = RecoveryJournal::current(data / "Recovery.json", RecoveryJournal::trash(trash));
    ASSERT_EQ(recoverable.size(), 1u);
    ASSERT_EQ(ActivityLog::all(data / "Activity.json").size(), 1u);
    // Works from the journal's record alone, as Recover would, and the check after it expects the
    // file under its first path.
    ASSERT_TRUE(RecoveryJournal::putBack(recoverable.front(), data / "Recovery.json", trash).has_value());
    EXPECT_TRUE(std::filesystem::exists(fixture.home() + "/Projects/old.zip"));
}

} // namespace
} // namespace quarnvel::test
