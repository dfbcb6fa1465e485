#include "finders/controller/DuplicatesDependencies.h"

#include "clean/controller/CleanPresentation.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "platform/HomeLayout.h"
#include "platform/TrashLocation.h"

namespace quarnvel {

DuplicatesDependencies DuplicatesDependencies::production(const HomeLayout &layout)
{
    const TrashLocation trash = TrashLocation::production(layout);
    DuplicatesDependencies dependencies;
    dependencies.home = layout.home;
    dependencies.uid = layout.uid;
    dependencies.homeTrash = layout.trashFolder;
    dependencies.scan = [](const DuplicateFinder &finder, const DuplicateProgress &progress, std::stop_token stop) {
        return finder.scan(progress, std::move(stop));
    };
    dependencies.trash = DuplicateRemoval::trashMover(trash);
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
