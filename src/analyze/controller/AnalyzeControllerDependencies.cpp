#include "analyze/controller/AnalyzeControllerDependencies.h"

#include "analyze/engine/AnalyzeScanner.h"
#include "foundation/SupportFolder.h"

namespace quarnvel {

AnalyzeControllerDependencies AnalyzeControllerDependencies::live(
    std::function<void(const FileUrl &)> reveal, AnalyzeTreemapLayout::NameWidth nameWidth)
{
    AnalyzeControllerDependencies dependencies;
    dependencies.scan = [](const AnalyzeScanConfiguration &configuration, const AnalyzeLocation &location,
                            const Progress &progress, std::stop_token stop) {
        return AnalyzeScanner::forConfiguration(configuration).scan(location, progress, std::move(stop));
    };
    dependencies.biggestFiles = [](const AnalyzeScanConfiguration &configuration, const AnalyzeLocation &location,
                                    const Progress &progress, std::stop_token stop) {
        return AnalyzeScanner::forConfiguration(configuration)
            .biggestFiles(location, biggestFilesLimit, progress, std::move(stop));
    };
    dependencies.reveal = std::move(reveal);
    dependencies.nameWidth = std::move(nameWidth);
    dependencies.runningApplications = AnalyzeTrashService::liveRunningApplications();
    dependencies.selfApplication = AnalyzeTrashService::liveSelfApplication();
    if (const auto layout = HomeLayout::production())
        dependencies.supportFolder = SupportFolder::path(*layout);
    return dependencies;
}

} // namespace quarnvel
