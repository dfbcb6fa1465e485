/*
 * Lets the user grant folders in the home folder for reading and measures again after each change.
 * The chooser answers later through a callback, so the conditions for a change are checked when it
 * opens and again when the folders arrive. A successful change updates the published grant flag,
 * drops the results measured under the old grants and refreshes the current location.
 */
#include "analyze/controller/AnalyzeController.h"

#include "foundation/qt/AppOperationCoordinator.h"

#include <QPointer>

#include <algorithm>

namespace quarnvel {

namespace {

constexpr const char *couldNotChange = "Couldn't change folder access";
constexpr const char *waitForTask = "Wait for the current task to finish, then try again.";

} // namespace

// Busy or with a plan under review, it refuses silently; only an exclusive operation elsewhere
// sets an error.
bool AnalyzeController::mayChangeReadFolders()
{
    if (isBusy() || m_pendingPlan)
        return false;
    if (m_operations.exclusive()) {
        setError(couldNotChange, waitForTask);
        return false;
    }
    return true;
}

// Existing grants count by themselves, so they can still be cleared. Otherwise a protected path
// below home is needed: with home /home/u, /home/u/x counts but /home/u does not.
bool AnalyzeController::readFoldersCanHelp() const
{
    const std::string &home = m_configuration.home().path;
    return m_hasReadAccessGrants || std::ranges::any_of(issues(), [&](const AnalyzeScanIssue &issue) {
        return issue.kind == AnalyzeIssueKind::protected_ && issue.path != home && pathInside(issue.path, home);
    });
}

void AnalyzeController::chooseReadFolders()
{
    if (!mayChangeReadFolders() || !m_dependencies.chooseFolders)
        return;
    // The sentence about Full Disk Access is left out: Linux has no such protection.
    m_dependencies.chooseFolders("Choose folders to measure",
        "Choose folders in your home folder to measure exactly. Quarnvel only reads their sizes.",
        m_configuration.home().path,
        [controller = QPointer(this)](std::vector<std::string> chosen) {
            // The controller may be gone by the time the user answers, and an empty list means
            // cancelled.
            if (!controller || chosen.empty())
                return;
            std::vector<FileUrl> folders;
            for (std::string &path : chosen)
                folders.push_back(FileUrl::directory(withoutTrailingSlashes(std::move(path))));
            if (auto added = controller->addReadFolders(folders); !added)
                controller->setError(couldNotChange, added.error().message());
        });
}

std::expected<void, AnalyzeError> AnalyzeController::addReadFolders(const std::vector<FileUrl> &folders)
{
    // Reports the refusal to the caller instead of setting it, since a task may have begun while
    // the chooser was open.
    if (isBusy() || m_pendingPlan || m_operations.exclusive())
        return std::unexpected(AnalyzeError::refused(waitForTask));
    // A failed add returns before the flag or the shown results change.
    if (auto added = m_readAccess.add(folders, m_configuration); !added)
        return added;
    publish(m_hasReadAccessGrants, m_readAccess.count() > 0, &AnalyzeController::hasReadAccessGrantsChanged);
    rescanWithChangedGrants();
    return {};
}

void AnalyzeController::clearReadFolders()
{
    if (!mayChangeReadFolders())
        return;
    m_readAccess.clear();
    publish(m_hasReadAccessGrants, false, &AnalyzeController::hasReadAccessGrantsChanged);
    rescanWithChangedGrants();
}

void AnalyzeController::rescanWithChangedGrants()
{
    // Clears the snapshots too, so navigating elsewhere cannot bring back figures from before the
    // change. The location stays, and refresh measures it.
    clearShownResults();
    refresh();
}

} // namespace quarnvel
