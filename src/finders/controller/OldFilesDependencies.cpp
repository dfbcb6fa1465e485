#include "finders/controller/OldFilesDependencies.h"

#include "clean/controller/CleanPresentation.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "platform/HomeLayout.h"
#include "platform/MountTable.h"
#include "platform/TrashLocation.h"
#include "platform/UserFolders.h"

namespace quarnvel {

OldFilesDependencies OldFilesDependencies::production(const HomeLayout &layout)
{
    const TrashLocation trash = TrashLocation::production(layout);
    OldFilesDependencies dependencies;
    dependencies.home = layout.home;
    dependencies.uid = layout.uid;
    dependencies.homeTrash = layout.trashFolder;
    dependencies.downloads = downloadFolder(layout.home, layout.desktopConfig);
    dependencies.scan = [](const OldFileFinder &finder, const std::function<void(std::int64_t)> &progress,
                            std::stop_token stop) { return finder.scan(progress, std::move(stop)); };
    dependencies.mountTable = productionMountTable;
    dependencies.trash = OldFileRemoval::trashMover(trash);
    dependencies.plan = [trash](const std::vector<DuplicateFile> &files, std::stop_token stop) {
        return DuplicateRemoval::plannedPaths(trash, files, std::move(stop));
    };
    dependencies.recoveryJournal = SupportFolder::recoveryJournal(layout);
    dependencies.activityLog = SupportFolder::activityLog(layout);
    dependencies.trashPrefix = RecoveryJournal::trash(trash);
    dependencies.formatBytes = [](std::int64_t bytes) { return CleanPresentation::byteFormatter().string(bytes); };
    return dependencies;
}

} // namespace quarnvel
