/*
 * Fills in the real folders, records and formatting that finders share, taking the account's paths
 * from the layout and the Trash from the caller.
 */
#include "finders/controller/FinderDependencies.h"

#include "finders/engine/DuplicateRemoval.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "foundation/qt/FileTexts.h"
#include "platform/HomeLayout.h"
#include "platform/TrashLocation.h"

namespace quarnvel {

FinderDependencies FinderDependencies::production(const HomeLayout &layout, const TrashLocation &trash)
{
    FinderDependencies dependencies;
    dependencies.home = layout.home;
    dependencies.uid = layout.uid;
    dependencies.homeTrash = layout.trashFolder;
    dependencies.ownFolders = layout.ownFolders();
    // The Trash location and home path are captured by value, because the plan is called long
    // after this function's reference parameters may have ended.
    dependencies.plan = [trash, home = layout.home](const std::vector<DuplicateFile> &files, std::stop_token stop) {
        return DuplicateRemoval::plannedPaths(trash, home, files, std::move(stop));
    };
    dependencies.recoveryJournal = SupportFolder::recoveryJournal(layout);
    dependencies.activityLog = SupportFolder::activityLog(layout);
    // Builds the prefix on each call instead of storing a string now.
    dependencies.trashPrefix = [trash] { return RecoveryJournal::trash(trash); };
    dependencies.formatBytes = [](std::int64_t bytes) { return FileTexts::byteFormatter().string(bytes); };
    return dependencies;
}

} // namespace quarnvel
