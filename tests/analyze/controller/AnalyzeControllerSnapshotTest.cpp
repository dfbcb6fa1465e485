#include "AnalyzeControllerFixture.h"

#include "analyze/controller/AnalyzeResultCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarnvel::test {
namespace {

// A row's bytes and whether they are a lower bound.
using Figure = std::pair<std::int64_t, bool>;

TEST(AnalyzeControllerSnapshotTest, SnapshotAges)
{
    struct Case {
        double advance;
        bool hit;
    };
    const Case cases[] = {{0, true}, {300, true}, {300.001, false}, {-1, false}};
    for (const Case &c : cases) {
        AnalyzeControllerFixture f;
        AnalyzeController &controller = f.make();
        const AnalyzeLocation a = f.folder("a");
        const AnalyzeLocation b = f.folder("b");
        ASSERT_TRUE(f.visit(a, [&] { return folderResult(a, 3); }));
        ASSERT_TRUE(f.visit(b, [&] { return folderResult(b, 2); }));
        controller.setSelectedID("/x");
        f.clock.advance(c.advance);
        const std::size_t scans = f.scans.count();
        ASSERT_TRUE(f.visit(a, [&] { return folderResult(a, 4); }));
        EXPECT_EQ(f.scans.count() == scans, c.hit) << c.advance;
        EXPECT_EQ(controller.navigation().location, a);
        EXPECT_EQ(controller.result()->entries.size(), c.hit ? 3u : 4u) << c.advance;
        EXPECT_FALSE(controller.selectedID());
        EXPECT_TRUE(controller.groups().empty());
    }
}

TEST(AnalyzeControllerSnapshotTest, SnapshotLimits)
{
    struct Case {
        const char *name;
        std::vector<std::size_t> sizes; // one folder each, visited in order
        std::vector<bool> kept; // whether going back to each is answered from memory
    };
    const Case cases[] = {
        {"a 13th snapshot evicts the oldest", std::vector<std::size_t>(13, 1),
            {false, true, true, true, true, true, true, true, true, true, true, true, true}},
        {"two of 12,000: the second evicts the first", {12'000, 12'000}, {false, true}},
        {"20,001 entries are not kept", {20'001}, {false}},
        {"exactly 20,000 are kept, older ones go", {5, 20'000}, {false, true}},
    };
    for (const Case &c : cases) {
        AnalyzeControllerFixture f;
        AnalyzeController &controller = f.make();
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const AnalyzeLocation at = f.folder("f" + std::to_string(i));
            ASSERT_TRUE(f.visit(at, [&] { return folderResult(at, c.sizes[i]); })) << c.name;
        }
        // Newest first; a miss is answered with a failure, which records nothing.
        for (std::size_t i = c.sizes.size(); i-- > 0;) {
            const AnalyzeLocation at = f.folder("f" + std::to_string(i));
            const std::size_t before = f.scans.count();
            controller.navigate(at);
            const bool fromMemory = !controller.scanning() && f.scans.count() == before;
            if (!fromMemory) {
                ASSERT_TRUE(waitUntil([&] { return f.scans.count() > before; }));
                f.scans.answer(before, std::unexpected(AnalyzeError::refused("not again")));
                ASSERT_TRUE(f.settled());
                controller.setErrorMessage(std::nullopt);
            }
            EXPECT_EQ(fromMemory, c.kept[i]) << c.name << ": folder " << i;
        }
    }
}

// A folder measured further than its row shows its newer figure at every level kept in
// memory, and a level measured further forgets the folders inside whose view measured less:
// no folder shows two sizes, one of them cut short.
TEST(AnalyzeControllerSnapshotTest, EveryLevelShowsTheNewestFigureOfAFolder)
{
    AnalyzeControllerFixture f;
    AnalyzeController &controller = f.make();
    const AnalyzeLocation home = AnalyzeLocation::folder(FileUrl::directory(f.fixture.home()));
    const AnalyzeLocation usr = f.folder("usr");
    const AnalyzeLocation lib = f.folder("usr/lib");
    const auto entry = [](const AnalyzeLocation &in, const std::string &name, std::int64_t bytes, bool lowerBound) {
        AnalyzeEntry made = measuredEntry(in.url().path + "/" + name, bytes);
        made.isDirectory = true;
        made.measurement.isLowerBound = lowerBound;
        return made;
    };
    const auto folder = [](const AnalyzeLocation &at, std::vector<AnalyzeEntry> entries) {
        AnalyzeScanResult result = folderResult(at, 0);
        result.entries = std::move(entries);
        return result;
    };
    // The figure each shown row gives a folder, by name, and the shown total.
    const auto shown = [&] {
        std::map<std::string, std::pair<std::int64_t, bool>> rows;
        for (const AnalyzeEntry &row : controller.entries())
            rows[row.name] = {row.measurement.displayBytes, row.measurement.isLowerBound};
        rows["total"] = {controller.totalBytes(), controller.totalIsLowerBound()};
        return rows;
    };
    using Rows = std::map<std::string, std::pair<std::int64_t, bool>>;
    const auto goBack = [&](const AnalyzeLocation &to) {
        const std::size_t before = f.scans.count();
        controller.navigate(to);
        return !controller.scanning() && f.scans.count() == before;
    };

    ASSERT_TRUE(f.visit(home, [&] {
        return folder(home, {entry(home, "usr", 7'910, true), entry(home, "var", 1'000, false)});
    }));
    ASSERT_TRUE(f.visit(usr, [&] {
        return folder(usr, {entry(usr, "lib", 5'000, true), entry(usr, "bin", 4'600, false)});
    }));
    ASSERT_TRUE(f.visit(lib, [&] { return folder(lib, {entry(lib, "x", 6'000, true)}); }));
    ASSERT_TRUE(goBack(usr));
    EXPECT_EQ(shown(), (Rows {{"lib", {6'000, true}}, {"bin", {4'600, false}}, {"total", {10'600, true}}}));
    ASSERT_TRUE(goBack(home));
    EXPECT_EQ(shown(), (Rows {{"usr", {10'600, true}}, {"var", {1'000, false}}, {"total", {11'600, true}}}));
    // An exact row stays: the folder's view leaves out the folder's own blocks.
    const AnalyzeLocation var = f.folder("var");
    ASSERT_TRUE(f.visit(var, [&] { return folder(var, {entry(var, "log", 900, false)}); }));
    ASSERT_TRUE(goBack(home));
    EXPECT_EQ(shown().at("var"), (std::pair<std::int64_t, bool>(1'000, false)));

    // The home measured again, cut short sooner in usr: usr's row keeps what usr's view measured.
    std::size_t scanned = f.scans.count();
    controller.refresh();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() > scanned; }));
    f.scans.answer(scanned, folder(home, {entry(home, "usr", 8'000, true), entry(home, "var", 1'000, false)}));
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(shown().at("usr"), (std::pair<std::int64_t, bool>(10'600, true)));

    // The home measured to the end gives usr an exact figure: usr and what lies in it are
    // measured again.
    const std::size_t before = f.scans.count();
    controller.refresh();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() > before; }));
    f.scans.answer(before, folder(home, {entry(home, "usr", 11'000, false), entry(home, "var", 1'000, false)}));
    ASSERT_TRUE(f.settled());
    EXPECT_FALSE(goBack(usr)) << "usr's old figure is not shown again";
}

// A folder's view listing the given folders, each with its figure.
AnalyzeScanResult listing(const AnalyzeLocation &at, const std::vector<std::pair<std::string, Figure>> &rows)
{
    AnalyzeScanResult result = folderResult(at, 0);
    for (const auto &[name, figure] : rows) {
        AnalyzeEntry made = measuredEntry(at.url().path + "/" + name, figure.first);
        made.isDirectory = true;
        made.measurement.isLowerBound = figure.second;
        result.entries.push_back(made);
    }
    return result;
}

// The figure the shown row of the named folder gives.
std::optional<Figure> rowFigure(const AnalyzeController &controller, const std::string &name)
{
    const auto row = std::ranges::find(controller.entries(), name, &AnalyzeEntry::name);
    if (row == controller.entries().end())
        return std::nullopt;
    return Figure {row->measurement.displayBytes, row->measurement.isLowerBound};
}

Figure entryFigureOf(const AnalyzeEntry &entry)
{
    return {entry.measurement.displayBytes, entry.measurement.isLowerBound};
}

// Goes to the folder; true when it is shown from memory, without a scan.
bool fromMemory(AnalyzeControllerFixture &f, AnalyzeController &controller, const AnalyzeLocation &to)
{
    const std::size_t before = f.scans.count();
    controller.navigate(to);
    return !controller.scanning() && f.scans.count() == before;
}

// Measures the shown folder again and answers with result.
bool measureAgain(AnalyzeControllerFixture &f, AnalyzeController &controller, const AnalyzeScanResult &result)
{
    const std::size_t before = f.scans.count();
    controller.refresh();
    if (!waitUntil([&] { return f.scans.count() > before; }))
        return false;
    f.scans.answer(before, result);
    return f.settled();
}

// A folder measured again shows its new figure at every level, also where both figures are
// exact: the folder grew or shrank since, and an older figure never stands beside a newer one.
TEST(AnalyzeControllerSnapshotTest, AFolderMeasuredAgainShowsItsNewFigureAtEveryLevel)
{
    AnalyzeControllerFixture f;
    AnalyzeController &controller = f.make();
    const AnalyzeLocation home = AnalyzeLocation::folder(FileUrl::directory(f.fixture.home()));
    const AnalyzeLocation usr = f.folder("usr");

    ASSERT_TRUE(f.visit(home, [&] { return listing(home, {{"usr", {7'910, true}}}); }));
    ASSERT_TRUE(f.visit(usr, [&] { return listing(usr, {{"lib", {8'290, false}}}); }));
    // The home measured again, cut short sooner: usr keeps the exact figure its view measured.
    ASSERT_TRUE(fromMemory(f, controller, home));
    ASSERT_TRUE(measureAgain(f, controller, listing(home, {{"usr", {106, true}}})));
    EXPECT_EQ(rowFigure(controller, "usr"), (Figure {8'290, false}));

    struct Step {
        const char *name;
        std::int64_t usrBytes;
    };
    for (const Step step : {Step {"usr grew", 10'380}, Step {"usr shrank", 5'000}}) {
        ASSERT_TRUE(fromMemory(f, controller, usr)) << step.name;
        ASSERT_TRUE(measureAgain(f, controller, listing(usr, {{"lib", {step.usrBytes, false}}}))) << step.name;
        ASSERT_TRUE(fromMemory(f, controller, home)) << step.name;
        EXPECT_EQ(rowFigure(controller, "usr"), (Figure {step.usrBytes, false})) << step.name;
    }

    // The home measured again finds usr changed: usr's own view is measured again too.
    ASSERT_TRUE(measureAgain(f, controller, listing(home, {{"usr", {4'000, false}}})));
    EXPECT_EQ(rowFigure(controller, "usr"), (Figure {4'000, false}));
    EXPECT_FALSE(fromMemory(f, controller, usr)) << "usr's older figure is not shown again";
}

// A change deep down reaches every level above, also past a level cut short, and a level
// measured again after it left memory still finds a folder inside changed.
TEST(AnalyzeControllerSnapshotTest, AChangeReachesLevelsCutShortAndOutlivesTheirSnapshots)
{
    AnalyzeControllerFixture f;
    AnalyzeController &controller = f.make();
    const AnalyzeLocation home = AnalyzeLocation::folder(FileUrl::directory(f.fixture.home()));
    const AnalyzeLocation usr = f.folder("usr");
    const AnalyzeLocation lib = f.folder("usr/lib");

    ASSERT_TRUE(f.visit(home, [&] { return listing(home, {{"usr", {5'100, true}}}); }));
    ASSERT_TRUE(f.visit(usr, [&] { return listing(usr, {{"lib", {5'000, false}}, {"bin", {100, true}}}); }));
    ASSERT_TRUE(f.visit(lib, [&] { return listing(lib, {{"x", {5'000, false}}}); }));
    f.clock.advance(200);
    ASSERT_TRUE(measureAgain(f, controller, listing(lib, {{"x", {3'000, false}}})));
    ASSERT_TRUE(fromMemory(f, controller, usr));
    EXPECT_EQ(rowFigure(controller, "lib"), (Figure {3'000, false}));
    ASSERT_TRUE(fromMemory(f, controller, home));
    EXPECT_EQ(rowFigure(controller, "usr"), (Figure {3'100, true})) << "usr is cut short, and 2,000 less";

    // usr leaves memory, lib's newer view stays: usr measured anew finds lib changed again.
    f.clock.advance(150);
    ASSERT_TRUE(f.visit(usr, [&] { return listing(usr, {{"lib", {2'000, false}}, {"bin", {100, true}}}); }));
    EXPECT_FALSE(fromMemory(f, controller, lib)) << "lib's older figure is not shown again";
}

} // namespace
} // namespace quarnvel::test

namespace quarnvel::test {
namespace {

// The whole disk's view listing the given folders by path.
AnalyzeScanResult diskListing(const std::vector<std::pair<std::string, Figure>> &rows)
{
    AnalyzeScanResult result = folderResult(AnalyzeLocation::wholeDisk(), 0, true);
    for (const auto &[path, figure] : rows) {
        AnalyzeEntry made = measuredEntry(path, figure.first);
        made.isDirectory = true;
        made.measurement.isLowerBound = figure.second;
        result.entries.push_back(made);
    }
    return result;
}

AnalyzeScanResult cutShort(AnalyzeScanResult result)
{
    result.coverage = {false, 1, 0, true};
    return result;
}

// Answers every scan asked for with the result until the controller rests.
bool answerAll(AnalyzeControllerFixture &f, std::size_t from, const AnalyzeScanResult &result)
{
    if (!waitUntil([&] { return f.scans.count() > from; }))
        return false;
    return waitUntil([&] {
        for (; from < f.scans.count(); ++from)
            f.scans.answer(from, result);
        return !f.controller().isBusy() && !f.operations.active();
    });
}

// The whole disk cut var short while var's own view measured more, and the disk filled up
// for a while as the whole disk's scan ended. Measured longer, the whole disk shows var's
// newest figure and the disk's figures as they are now, shown again from memory, from its saved
// map and its first rows on, and keeps that figure for the next start.
TEST(AnalyzeControllerSnapshotTest, ALongerScanShowsTheNewestFiguresAndTheDiskAsItIsNow)
{
    AnalyzeControllerFixture f;
    TemporaryFolder data;
    const AnalyzeResultCache cache {data / "AnalyzeCache", 60, 5'000};
    std::mutex reading;
    std::optional<AnalyzeVolumeUsage> diskNow;
    std::vector<std::string> readAt;
    f.dependencies.volumeUsage = [&](const FileUrl &volume) {
        std::lock_guard lock(reading);
        readAt.push_back(volume.path);
        return diskNow;
    };
    AnalyzeController &controller = f.make(cache);
    const AnalyzeLocation disk = AnalyzeLocation::wholeDisk();
    const AnalyzeLocation var = f.folder("var");
    const std::string usrPath = f.folder("usr").url().path;
    const AnalyzeVolumeUsage full {100'000, 0, 100'000, std::nullopt};
    const AnalyzeVolumeUsage eightyOne {100'000, 19'000, 81'000, std::nullopt};

    AnalyzeScanResult firstDisk = diskListing({{usrPath, {1'000, false}}, {var.url().path, {4'260, true}}});
    firstDisk.volume = full;
    controller.navigate(disk);
    ASSERT_TRUE(answerAll(f, 0, firstDisk));
    ASSERT_TRUE(waitUntil([&] { return cache.loadFolderResult(disk, "This Folder").has_value(); }));
    const std::size_t inVar = f.scans.count();
    controller.navigate(var);
    ASSERT_TRUE(answerAll(f, inVar, cutShort(listing(var, {{"tmp", {29'800, true}}}))));
    {
        std::lock_guard lock(reading);
        diskNow = eightyOne;
    }
    ASSERT_TRUE(fromMemory(f, controller, disk));
    ASSERT_EQ(rowFigure(controller, "var"), (Figure {29'800, true}));
    EXPECT_TRUE(waitUntil([&] { return controller.result()->volume == eightyOne; })) << "shown again from memory";
    const std::size_t longer = f.scans.count();
    controller.scanLonger();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() > longer && controller.showingSavedMap(); }));
    EXPECT_EQ(rowFigure(controller, "var"), (Figure {29'800, true})) << "the saved map";
    EXPECT_EQ(controller.result()->volume, eightyOne) << "the saved map";

    AnalyzeScanProgress progress;
    progress.generation = Uuid::random();
    progress.partialEntries = {diskListing({{var.url().path, {4'300, true}}}).entries};
    progress.pendingChildren = std::vector<FileUrl> {FileUrl::directory(usrPath)};
    f.scans.report(longer, progress);
    ASSERT_TRUE(waitUntil([&] { return controller.sizingIDs() == std::set<std::string> {usrPath}; }));
    EXPECT_EQ(rowFigure(controller, "var"), (Figure {29'800, true})) << "the first rows";
    EXPECT_EQ(controller.result()->volume, eightyOne) << "the first rows";

    AnalyzeScanResult longerDisk = diskListing({{usrPath, {1'000, false}}, {var.url().path, {4'300, true}}});
    longerDisk.volume = eightyOne;
    f.scans.answer(longer, longerDisk);
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(rowFigure(controller, "var"), (Figure {29'800, true}));
    ASSERT_TRUE(waitUntil([&] {
        const auto saved = cache.loadFolderResult(disk, "This Folder");
        return saved && saved->id == controller.result()->id;
    }));
    const auto saved = cache.loadFolderResult(disk, "This Folder");
    const auto savedVar = std::ranges::find(saved->entries, var.url().path, &AnalyzeEntry::id);
    ASSERT_NE(savedVar, saved->entries.end());
    EXPECT_EQ(entryFigureOf(*savedVar), (Figure {29'800, true})) << "the next start's saved map";
    std::lock_guard lock(reading);
    EXPECT_THAT(readAt, ::testing::Each(controller.configuration().systemRoot().path));
}

} // namespace
} // namespace quarnvel::test
