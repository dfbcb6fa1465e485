/*
 * Builds the set of functions, paths and stores that the Analyze controller works with outside
 * tests. The scan functions make a scanner from the configuration they are handed, so nothing is
 * kept between two runs. The interface callbacks are moved in from the caller, while the support
 * folder and the preferences both derive from the given layout.
 */
#include "analyze/controller/AnalyzeControllerDependencies.h"

#include "analyze/engine/AnalyzeScanner.h"
#include "analyze/engine/AnalyzeVolumeAccounting.h"
#include "foundation/SupportFolder.h"
#include "platform/MountTable.h"

namespace quarnvel {

AnalyzeControllerDependencies AnalyzeControllerDependencies::live(const HomeLayout &layout,
    std::function<void(const FileUrl &)> reveal,
    AnalyzeTreemapLayout::NameWidth nameWidth,
    FolderChooser chooseFolders)
{
    // The delays and intervals are not set here, so they keep the defaults from their
    // declarations.
    AnalyzeControllerDependencies dependencies;
    dependencies.scan = [](const AnalyzeScanConfiguration &configuration, const AnalyzeLocation &location,
                            const Progress &progress, std::stop_token stop) {
        return AnalyzeScanner::forConfiguration(configuration).scan(location, progress, std::move(stop));
    };
    dependencies.biggestFiles = [](const AnalyzeScanConfiguration &configuration, const AnalyzeLocation &location,
                                    const Progress &progress, std::stop_token stop) {
        // The same scanner as above, capped at biggestFilesLimit, so this mode asks for at most
        // 200 files.
        return AnalyzeScanner::forConfiguration(configuration)
            .biggestFiles(location, biggestFilesLimit, progress, std::move(stop));
    };
    dependencies.reveal = std::move(reveal);
    dependencies.nameWidth = std::move(nameWidth);
    dependencies.runningApplications = AnalyzeTrashService::liveRunningApplications();
    dependencies.selfApplication = AnalyzeTrashService::liveSelfApplication();
    dependencies.mountTable = productionMountTable;
    // Reads the figures anew at each call, because free space moves while a saved map stays as it
    // was.
    dependencies.volumeUsage
        = [](const FileUrl &volume) { return AnalyzeVolumeAccounting::production().read(volume); };
    dependencies.chooseFolders = std::move(chooseFolders);
    dependencies.supportFolder = SupportFolder::path(layout);
    dependencies.readAccessDefaults
        = std::make_shared<PropertyListStore>(PropertyListStore::applicationDomain(layout).path());
    return dependencies;
}

} // namespace quarnvel
