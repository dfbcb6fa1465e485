#include "app/AnalyzePageEnvironment.h"

#include "ui/DesktopFolder.h"
#include "ui/QVStyle.h"

#include <QFontMetricsF>

namespace quarnvel {

AnalyzePageEnvironment AnalyzePageEnvironment::production(const HomeLayout &layout)
{
    const FolderOpener open = desktopFolderOpener();
    // Until the file manager can select an item, its folder is shown.
    const auto reveal = [open](const FileUrl &url) {
        const std::size_t slash = url.path.rfind('/');
        open(slash == 0 || slash == std::string::npos ? std::string("/") : url.path.substr(0, slash));
    };
    const auto nameWidth = [](const std::string &name) {
        return QFontMetricsF(QVStyle::systemFont(13, QFont::Medium)).horizontalAdvance(QString::fromStdString(name));
    };
    return {.configuration = AnalyzeScanConfiguration::production(AnalyzeScanLimits::production()),
        .dependencies = AnalyzeControllerDependencies::live(reveal, nameWidth),
        .cache = AnalyzeResultCache::inDataFolder(layout),
        .search = FileSearchController::production(),
        .openFile = open};
}

} // namespace quarnvel
