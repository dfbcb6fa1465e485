/*
 * Moves the page to a new location while remembering the one it left, and builds the path bar
 * afresh from the current location and the configured roots on each call.
 */
#include "analyze/controller/AnalyzeNavigation.h"

namespace quarnvel {

void AnalyzeNavigation::open(const AnalyzeLocation &destination)
{
    if (destination == location)
        return;
    history.push_back(location);
    // Trims from the front, where the oldest are: 101 entries lose one and keep the newest 100.
    if (history.size() > historyLimit)
        history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(historyLimit));
    location = destination;
    future.clear();
}

std::vector<AnalyzeBreadcrumb> AnalyzeNavigation::breadcrumbs() const
{
    std::vector<AnalyzeBreadcrumb> crumbs;
    if (location.isWholeDisk() || !configuration.isOnExternalVolume(location.url().path))
        crumbs.push_back({"whole-disk", "Whole Disk", AnalyzeLocation::wholeDisk()});
    if (location.isWholeDisk())
        return crumbs;

    const std::string &path = location.url().path;
    const std::optional<FileUrl> root = configuration.rootOf(path);
    if (!root)
        return crumbs;
    const std::string title
        = root->path == configuration.home().path ? configuration.homeTitle() : root->lastComponent();
    crumbs.push_back({root->path, title, AnalyzeLocation::folder(*root)});
    if (path == root->path)
        return crumbs;
    FileUrl folder = *root;
    // The root's path and the slash after it are cut off: root "/mnt/a" and path "/mnt/a/b/c"
    // leave "b" and "c", one crumb for each.
    for (const std::string_view piece : pathComponents(std::string_view(path).substr(root->path.size() + 1))) {
        folder = folder.appending(piece);
        folder.isDirectory = true;
        crumbs.push_back({folder.path, std::string(piece), AnalyzeLocation::folder(folder)});
    }
    return crumbs;
}

} // namespace quarnvel
