#pragma once

#include "analyze/controller/AnalyzeControllerDependencies.h"
#include "analyze/controller/AnalyzeResultCache.h"
#include "analyze/controller/FileSearchController.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "platform/HomeLayout.h"

#include <functional>
#include <optional>
#include <string>

namespace quarnvel {

// What the Analyze page takes from outside: the places it measures, its scans, the result
// cache, the file search and the desktop's file manager.
struct AnalyzePageEnvironment {
    AnalyzeScanConfiguration configuration;
    AnalyzeControllerDependencies dependencies;
    std::optional<AnalyzeResultCache> cache;
    FileSearchController::Dependencies search;
    // Opens a file in its default application, a folder in the file manager.
    std::function<void(const std::string &path)> openFile;

    [[nodiscard]] static AnalyzePageEnvironment production(const HomeLayout &layout);
};

} // namespace quarnvel
