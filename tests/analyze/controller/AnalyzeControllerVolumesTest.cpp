/*
 * Checks how the controller's volume list follows mounts and unmounts, and when losing a volume
 * makes it leave the folder on show. Volumes reach the controller in three ways: a list handed to
 * refreshVolumes, a mount table read by rereadVolumes, and local volumes fixed in the
 * configuration. Scans are answered by the test itself, so a scan count taken before a step tells
 * whether that step started a new one. Scans start asynchronously, so the tests wait for an
 * expected scan and let pending events run before concluding that none came.
 */
#include "AnalyzeControllerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// The fixture base is built first, so the member initialisers can already use make() and the
// folder root. disk has to stay declared ahead of photos, whose path is built from it.
struct VolumesFixture : AnalyzeControllerFixture {
    VolumesFixture()
    {
        fixture.makeFolder("media/disk/photos");
        dependencies.volumeWaitInterval = std::chrono::milliseconds(0);
    }
    AnalyzeController &controller = make();
    FileUrl disk = FileUrl::directory(fixture.root() + "/media/disk");
    AnalyzeLocation photos = AnalyzeLocation::folder(FileUrl::directory(disk.path + "/photos"));

    // Looks only at scans numbered from the given index on, so earlier ones don't count. It
    // searches because the first of them may be a scan of another folder, as when a refresh is cut
    // off by an unmount.
    [[nodiscard]] bool wholeDiskScanStarted(std::size_t from) const
    {
        for (std::size_t index = from; index < scans.count(); ++index) {
            if (scans.call(index).location.isWholeDisk())
                return true;
        }
        return false;
    }
};

TEST(AnalyzeControllerVolumes, FollowsMountsAndLeavesAVanishedVolume)
{
    VolumesFixture f;
    // Mounting while the whole disk is shown only takes the volume in.
    f.controller.refreshVolumes({f.disk});
    EXPECT_EQ(f.controller.volumes(), std::vector<FileUrl> {f.disk});
    EXPECT_EQ(f.controller.configuration().externalVolumes(), std::vector<FileUrl> {f.disk});
    // The navigation state carries its own configuration, which has to take in the new volume as
    // well.
    EXPECT_EQ(f.controller.navigation().configuration.externalVolumes(), std::vector<FileUrl> {f.disk});
    EXPECT_EQ(f.scans.count(), 0u);

    ASSERT_TRUE(f.visit(f.photos, [&] { return folderResult(f.photos, 3); }));
    EXPECT_EQ(f.controller.currentVolume(), f.disk);
    EXPECT_TRUE(f.controller.onExternalVolume());

    // Scans are numbered from zero, so the count so far is also the index of the next scan, read
    // below as call(before).
    const std::size_t before = f.scans.count();
    f.controller.refreshVolumes({f.disk}); // an unchanged list changes nothing
    EXPECT_EQ(f.scans.count(), before);

    f.controller.refreshVolumes({});
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() > before; }));
    EXPECT_TRUE(f.scans.call(before).location.isWholeDisk());
    EXPECT_TRUE(f.controller.navigation().location.isWholeDisk());
    // Leaving the vanished volume is recorded like a navigation: the lost folder is the newest
    // history entry.
    EXPECT_EQ(f.controller.navigation().history.back(), f.photos);
    EXPECT_FALSE(f.controller.onExternalVolume());
}

TEST(AnalyzeControllerVolumes, UnmountDuringAScanWaitsForTheRunToEnd)
{
    VolumesFixture f;
    f.controller.refreshVolumes({f.disk});
    ASSERT_TRUE(f.visit(f.photos, [&] { return folderResult(f.photos, 3); }));
    const std::size_t before = f.scans.count();
    f.controller.refresh();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() > before; }));
    // Without a scan under way here, the unmount would meet an idle controller and the wait would
    // go untested.
    ASSERT_TRUE(f.controller.scanning());

    f.controller.refreshVolumes({});
    // The scan of the volume is cancelled; only once it has wound down does the whole disk start.
    ASSERT_TRUE(waitUntil([&] { return f.wholeDiskScanStarted(before); }));
    EXPECT_TRUE(f.scans.call(before).stop.stop_requested());
}

TEST(AnalyzeControllerVolumes, RemountWithinTheWaitStays)
{
    VolumesFixture f;
    f.controller.refreshVolumes({f.disk});
    ASSERT_TRUE(f.visit(f.photos, [&] { return folderResult(f.photos, 3); }));
    const std::size_t before = f.scans.count();
    f.controller.refresh();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() > before; }));

    // The test processes no events between the two calls, so the volume is back before it waits on
    // anything.
    f.controller.refreshVolumes({});
    f.controller.refreshVolumes({f.disk});
    ASSERT_TRUE(f.settled());
    // Lets a departure that is still queued run now, so that the checks below would notice it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.wholeDiskScanStarted(before));
    EXPECT_EQ(f.controller.navigation().location, f.photos);
}

// The table read again after a change: a table that cannot be read (gone, or over the size
// limit) is no unmount of everything, while a readable one without volumes is.
TEST(AnalyzeControllerVolumes, AnUnreadableMountTableKeepsTheLastGoodList)
{
    AnalyzeControllerFixture f;
    const TemporaryFolder folder;
    f.dependencies.mountTable = folder / "mountinfo";
    AnalyzeController &controller = f.make();
    const FileUrl stick = FileUrl::directory("/media/quarnvel-stick");
    const auto reread = [&] {
        const QFuture<void> done = controller.rereadVolumes();
        return waitUntil([&] { return done.isFinished(); });
    };
    // This row stays in both readable tables. The root mount is not listed as a volume, so the
    // table with both rows gives just the stick, and the one with this row alone gives an empty
    // list.
    const std::string root = "36 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    folder.writeFile("mountinfo", root + "40 36 8:17 / /media/quarnvel-stick rw - vfat /dev/sdb1 rw\n");
    ASSERT_TRUE(reread());
    EXPECT_EQ(controller.volumes(), std::vector<FileUrl> {stick});

    // The removal has to succeed, or the next read would find the old table and yield the same
    // list for the wrong reason.
    ASSERT_EQ(::unlink((folder / "mountinfo").c_str()), 0);
    ASSERT_TRUE(reread());
    EXPECT_EQ(controller.volumes(), std::vector<FileUrl> {stick});

    folder.writeFile("mountinfo", root);
    ASSERT_TRUE(reread());
    EXPECT_TRUE(controller.volumes().empty());
}


// A local volume inside the roots is listed and opened in its place in the tree, and it is not
// one of the external volumes whose loss leaves the folder.
TEST(AnalyzeControllerVolumes, LocalVolumesAreListedAndOpenedInPlace)
{
    AnalyzeControllerFixture f;
    f.fixture.makeFolder("Users/current/Projects/disk/build");
    f.fixture.makeFolder("media/stick");
    const FileUrl disk = FileUrl::directory(f.fixture.home() + "/Projects/disk");
    const FileUrl stick = FileUrl::directory(f.fixture.root() + "/media/stick");
    AnalyzeScanConfiguration::Fields fields = f.fixture.configuration({}, f.clock.clock()).fields();
    fields.localVolumes = {disk};
    // Built directly rather than through make(), to pass in the configuration with the local
    // volume. Declared after f, it is destroyed before the operations it was given.
    AnalyzeController controller(f.operations, AnalyzeScanConfiguration(std::move(fields)), f.dependencies,
        std::optional<std::optional<AnalyzeResultCache>>(std::nullopt));
    EXPECT_EQ(controller.volumes(), std::vector<FileUrl> {disk});
    controller.refreshVolumes({stick});
    // The refresh named only the stick: the local volume stays and comes after the mounted ones.
    EXPECT_EQ(controller.volumes(), (std::vector<FileUrl> {stick, disk}));

    const AnalyzeLocation build = AnalyzeLocation::folder(FileUrl::directory(disk.path + "/build"));
    controller.navigate(build);
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    EXPECT_EQ(f.scans.call(0).location, build);
    EXPECT_EQ(f.scans.call(0).configuration.localVolumes(), std::vector<FileUrl> {disk});
    f.scans.answer(0, folderResult(build, 2));
    ASSERT_TRUE(waitUntil([&] { return !controller.isBusy() && !f.operations.active(); }));
    EXPECT_FALSE(controller.onExternalVolume());
    std::vector<std::string> titles;
    for (const AnalyzeBreadcrumb &crumb : controller.navigation().breadcrumbs())
        titles.push_back(crumb.title);
    // The trail runs from the whole disk through the home folder to the volume, instead of
    // starting anew at the volume's mount point.
    EXPECT_EQ(titles, (std::vector<std::string> {"Whole Disk", "Users", "current", "Projects", "disk", "build"}));

    // An empty list takes away the stick only. The folder on show lies on the local volume, so the
    // count stays at the one scan that navigate started.
    controller.refreshVolumes({});
    EXPECT_EQ(controller.volumes(), std::vector<FileUrl> {disk});
    QCoreApplication::processEvents();
    EXPECT_EQ(f.scans.count(), 1u);
    EXPECT_EQ(controller.navigation().location, build);
}

} // namespace
} // namespace quarnvel::test
