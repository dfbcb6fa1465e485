#pragma once

#include "analyze/disposal/AnalyzeTrashService.h"
#include "analyze/engine/AnalyzeError.h"
#include "analyze/engine/AnalyzeModel.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "analyze/presentation/AnalyzeTreemapLayout.h"
#include "platform/HomeLayout.h"
#include "platform/PropertyListStore.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>

namespace quarnvel {

// The scan entry points and timings of the Analyze controller, so tests hand in scans that
// block, report, fail or return another place.
struct AnalyzeControllerDependencies {
    using Progress = std::function<void(const AnalyzeScanProgress &)>;
    template <typename Result>
    using Scan = std::function<std::expected<Result, AnalyzeError>(
        const AnalyzeScanConfiguration &, const AnalyzeLocation &, const Progress &, std::stop_token)>;

    static constexpr int biggestFilesLimit = 200;

    // Both block, run off the main thread, and may report progress from any thread.
    Scan<AnalyzeScanResult> scan;
    Scan<AnalyzeLargestFilesResult> biggestFiles;
    // The wait before the one automatic refinement of a budget-limited scan.
    std::chrono::milliseconds automaticRefinementDelay {300};
    // How often the newest progress is taken over onto the main thread.
    std::chrono::milliseconds progressInterval {100};
    // Shows one item selected in the file manager. Main thread.
    std::function<void(const FileUrl &)> reveal;
    // The width of a tile's name as the page sets it; the layout moves tiles whose name
    // would not fit into the aggregate.
    AnalyzeTreemapLayout::NameWidth nameWidth;
    // What the user runs now and this program's own folder: neither may be moved.
    AnalyzeTrashService::RunningApplications runningApplications;
    std::optional<FileUrl> selfApplication;
    // The data folder that holds the recovery journal and the activity history.
    std::string supportFolder;
    // The mount table watched for volumes coming and going; none for a fixture configuration.
    std::string mountTable;
    // The preferences that remember granted folders; a fixture configuration keeps them in
    // memory only.
    std::shared_ptr<PropertyListStore> readAccessDefaults;
    // Shows a chooser of several folders (title, message, starting folder) and hands back the
    // chosen paths, or nothing when the user cancels. Main thread; returns at once.
    using FolderChooser = std::function<void(const std::string &, const std::string &, const std::string &,
        std::function<void(std::vector<std::string>)>)>;
    FolderChooser chooseFolders;
    // The wait between looks while a run winds down before leaving a vanished volume.
    std::chrono::milliseconds volumeWaitInterval {200};
    // The capacity figures of the volume holding a folder, as they are now; nothing when they
    // cannot be read. Called off the main thread; absent, a saved map keeps its own figures.
    using VolumeUsage = std::function<std::optional<AnalyzeVolumeUsage>(const FileUrl &)>;
    VolumeUsage volumeUsage;

    // Scans by the engine's scanner (no size index for a fixture configuration); records and
    // grants live in the layout's folders.
    [[nodiscard]] static AnalyzeControllerDependencies live(const HomeLayout &layout,
        std::function<void(const FileUrl &)> reveal,
        AnalyzeTreemapLayout::NameWidth nameWidth,
        FolderChooser chooseFolders = {});
};

} // namespace quarnvel
