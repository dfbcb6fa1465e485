/*
 * Connects the controller to the real system, building one Trash location that both the shared
 * finder dependencies and the mover for old files are made from.
 */
#include "finders/controller/OldFilesDependencies.h"

#include "platform/HomeLayout.h"
#include "platform/MountTable.h"
#include "platform/TrashLocation.h"
#include "platform/UserFolders.h"

namespace quarnvel {

OldFilesDependencies OldFilesDependencies::production(const HomeLayout &layout)
{
    const TrashLocation trash = TrashLocation::production(layout);
    OldFilesDependencies dependencies;
    // The cast to the base reference assigns only the shared part; the fields that
    // OldFilesDependencies adds are filled in below.
    static_cast<FinderDependencies &>(dependencies) = FinderDependencies::production(layout, trash);
    dependencies.downloads = downloadFolder(layout.home, layout.desktopConfig);
    dependencies.xdg = layout.xdg;
    // The finder comes with each call instead of being captured, because the controller puts the
    // current thresholds into a new one for every scan.
    dependencies.scan = [](const OldFileFinder &finder, const std::function<void(std::int64_t)> &progress,
                            std::stop_token stop) { return finder.scan(progress, std::move(stop)); };
    dependencies.mountTable = productionMountTable;
    dependencies.trash = OldFileRemoval::trashMover(trash, layout.home);
    return dependencies;
}

} // namespace quarnvel
