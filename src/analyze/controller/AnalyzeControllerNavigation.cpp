/*
 * Turns what the user opens into a scan request, a file manager reveal or a change of the group
 * path. Requests that may collide with a running refinement first go through
 * afterStoppingRefinement; when it returns true, it has kept a copy of the call to replay after
 * the run ends, so the method must return at once. Groups only narrow the result on screen, so
 * changing them starts no scan.
 */
#include "analyze/controller/AnalyzeController.h"

#include <algorithm>
#include <cctype>

namespace quarnvel {

namespace {

bool isApplicationBundle(const FileUrl &url)
{
    std::string extension = url.pathExtension();
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII names can be.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == "app";
}

} // namespace

void AnalyzeController::open(const AnalyzeEntry &entry)
{
    // Links are revealed, not followed, and a folder such as "Tool.APP" counts as one item.
    if (entry.isDirectory && !entry.isLink && !isApplicationBundle(entry.url)) {
        FileUrl folder = entry.url;
        folder.isDirectory = true;
        navigate(AnalyzeLocation::folder(std::move(folder)));
        return;
    }
    if (m_dependencies.reveal)
        m_dependencies.reveal(entry.url);
}

void AnalyzeController::navigate(const AnalyzeLocation &location)
{
    if (afterStoppingRefinement([location](AnalyzeController &controller) { controller.navigate(location); }))
        return;
    // Still busy although no run was stopped above: the request is dropped, not queued.
    if (isBusy())
        return;
    StartRequest request {location, Mode::currentFolder};
    request.useCache = true;
    // The move travels with the request, so an early return above leaves m_navigation untouched.
    request.navigationChange = [location](AnalyzeNavigation &navigation) { navigation.open(location); };
    start(std::move(request));
}

void AnalyzeController::showFolder(const AnalyzeLocation &location)
{
    // The folder is already on screen beneath its groups, so closing them is enough and no scan is
    // needed.
    if (location == m_navigation.location && !m_groups.empty()) {
        leaveGroups();
        return;
    }
    navigate(location);
}

void AnalyzeController::setMode(Mode mode)
{
    // Checked before afterStoppingRefinement, so choosing the current mode again does not cancel a
    // queued refinement.
    if (mode == m_mode)
        return;
    if (afterStoppingRefinement([mode](AnalyzeController &controller) { controller.setMode(mode); }))
        return;
    StartRequest request {m_navigation.location, mode};
    request.useCache = true;
    start(std::move(request));
}

bool AnalyzeController::canBrowseGroups() const
{
    return !m_refining && !m_moving && !m_preparing;
}

void AnalyzeController::openGroup(const std::string &title, const std::vector<std::string> &memberIDs)
{
    // During a plain scan the check short-circuits: groups can be browsed without stopping it.
    if (!m_scanning
        && afterStoppingRefinement(
            [title, memberIDs](AnalyzeController &controller) { controller.openGroup(title, memberIDs); }))
        return;
    if (!canBrowseGroups() || m_mode == Mode::biggestFiles)
        return;
    // Only ids that are visible now survive: asked for a, b and x with x not visible, the group
    // holds a and b. If none is left, no group opens.
    const std::set<std::string> wanted(memberIDs.begin(), memberIDs.end());
    std::set<std::string> members;
    for (const AnalyzeEntry &entry : visibleEntries()) {
        if (wanted.contains(entry.id))
            members.insert(entry.id);
    }
    if (members.empty())
        return;
    std::vector<AnalyzePresentationGroup> groups = m_groups;
    groups.push_back({Uuid::random(), title, std::move(members)});
    setGroups(std::move(groups));
    setSelectedID(std::nullopt);
}

void AnalyzeController::showGroup(const Uuid &id)
{
    if (!m_scanning && afterStoppingRefinement([id](AnalyzeController &controller) { controller.showGroup(id); }))
        return;
    if (!canBrowseGroups())
        return;
    const auto found = std::ranges::find(m_groups, id, &AnalyzePresentationGroup::id);
    if (found == m_groups.end())
        return;
    // Keeps the path up to and including the chosen group: with A, B, C open, showing B leaves A,
    // B.
    setGroups(std::vector<AnalyzePresentationGroup>(m_groups.begin(), found + 1));
    setSelectedID(std::nullopt);
}

void AnalyzeController::leaveGroups()
{
    if (!m_scanning && afterStoppingRefinement([](AnalyzeController &controller) { controller.leaveGroups(); }))
        return;
    if (!canBrowseGroups())
        return;
    setGroups({});
    setSelectedID(std::nullopt);
}

} // namespace quarnvel
