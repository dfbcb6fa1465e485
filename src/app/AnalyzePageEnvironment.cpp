/*
 * Puts together the working parts of the Analyze page from the home layout: scan settings, desktop
 * opener and revealer, text measurement, folder chooser, result cache and file search. The small
 * functions here adapt desktop and Qt calls to the standard strings that the page's dependencies
 * use.
 */
#include "app/AnalyzePageEnvironment.h"

#include "ui/DesktopFolder.h"
#include "ui/FolderChooser.h"
#include "ui/QVStyle.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>

namespace quarnvel {

AnalyzePageEnvironment AnalyzePageEnvironment::production(const HomeLayout &layout)
{
    const FolderOpener open = desktopFolderOpener();
    const auto reveal = [select = desktopRevealer()](const FileUrl &url) { select(url.path); };
    const auto nameWidth = [](const std::string &name) {
        return QFontMetricsF(QVStyle::systemFont(13, QFont::Medium)).horizontalAdvance(QString::fromStdString(name));
    };
    return {.configuration = AnalyzeScanConfiguration::production(AnalyzeScanLimits::production()),
        .dependencies = AnalyzeControllerDependencies::live(layout, reveal, nameWidth,
            [](const std::string &title, const std::string &message, const std::string &start,
                std::function<void(std::vector<std::string>)> done) {
                // The active window is looked up when the chooser opens, because none need exist
                // when this environment is built.
                chooseFolders(QApplication::activeWindow(), QString::fromStdString(title), std::move(done),
                    QString::fromStdString(message), QFile::decodeName(start.c_str()));
            }),
        .cache = AnalyzeResultCache::inDataFolder(layout),
        .search = FileSearchController::production(),
        .openFile = open};
}

} // namespace quarnvel
