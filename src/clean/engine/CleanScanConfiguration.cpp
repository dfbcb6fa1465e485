/*
 * Gathers what a scan of the current account needs, in an order that matters: home comes first,
 * and the trash folder, the roots and the supplemental environment are all derived from it.
 */
#include "clean/engine/CleanScanConfiguration.h"

#include "clean/engine/CleanEngineError.h"
#include "platform/ApplicationIdentity.h"
#include "platform/HomeLayout.h"
#include "platform/NoFollowPath.h"
#include "platform/SysError.h"
#include "platform/fs/NoFollowFS.h"

#include <unistd.h>

namespace quarnvel {

CleanResult<CleanScanConfiguration> CleanScanConfiguration::production(
    std::vector<std::string> projectSearchRoots, CacheRemovalMode cacheRemovalMode)
{
    CleanScanConfiguration configuration;
    configuration.home = QV_TRY(NoFollowFS::currentHome());
    configuration.activeBundleIDs = runningBundleIdentifiers(ProcessTable::production(), ::getuid());
    configuration.xdg = XdgHomes::fromEnvironment();
    configuration.trashFolder = nofollow::canonicalExistingPath(
        HomeLayout::forHome(configuration.home, ::getuid(), {}, configuration.xdg).trashFolder);
    // places() reads home and xdg, so both must be set by now; set later, they would leave the
    // roots pointing at other folders.
    configuration.roots = defaultRoots(configuration.places());
    configuration.supplementalEnvironment
        = CleanSupplementalEnvironment::production(configuration.home, std::move(projectSearchRoots));
    configuration.cacheRemovalMode = cacheRemovalMode;
    return configuration;
}

} // namespace quarnvel
