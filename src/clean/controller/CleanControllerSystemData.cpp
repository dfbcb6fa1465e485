/*
 * Handles unlocking System Data, the link to the disk-access settings, and the user's lists of
 * protected paths and project folders. An unlock runs as an operation under the exclusive
 * admission and, when ready, leads into a new scan; a change of project folders does the same.
 * Both lists are changed in memory first and then written whole to the preferences, so the stored
 * copy follows the members.
 */
#include "clean/controller/CleanController.h"
#include "foundation/PreferenceKeys.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"

#include <QPointer>
#include <QtGlobal>

#include <cerrno>

namespace quarnvel {

namespace {

constexpr const char *diskAccessSettings
    = "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles";

PlistValue stringArray(const auto &strings)
{
    PlistValue::Array array;
    for (const std::string &text : strings)
        array.emplace_back(text);
    return array;
}

} // namespace

// Accepted only from review, and does nothing when another operation keeps the admission from
// being granted. While the flag set below holds, startScan refuses to run.
void CleanController::authorizeSystemData()
{
    if (isBusy() || m_phase != CleanPhase::review)
        return;
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::cleanScan, AppOperationAccess::exclusive);
    if (!token)
        return;
    setAuthorizingSystemData(true);
    // The admission goes back first: a ready unlock starts the scan it was for.
    m_operation.start(
        {.lease = TaskLease {&m_operations, *token, TaskLease::Return::beforeLanding}},
        [prepare = m_dependencies.prepareSystemData](std::stop_token stop) { return prepare(std::move(stop)); },
        [this](const OptimizePrivilegePreparation &preparation) {
            finishUnlock(m_operation.stopRequested(), preparation);
        });
}

void CleanController::finishUnlock(bool cancelled, const OptimizePrivilegePreparation &preparation)
{
    // Must come before the switch: startScan returns at once while an unlock is marked as running,
    // so the ready case would start nothing.
    setAuthorizingSystemData(false);
    // A requested stop silences every outcome, so even a helper that became ready starts no scan.
    if (cancelled)
        return;
    using Outcome = OptimizePrivilegePreparation::Outcome;
    switch (preparation.outcome) {
    case Outcome::ready:
        startScan();
        break;
    case Outcome::denied:
        setUnlockError("System Data wasn't unlocked. Try again and enter your administrator password.");
        break;
    // Dismissing the prompt was the user's own choice, so no error is shown.
    case Outcome::cancelled:
        break;
    case Outcome::noPrompt:
        // The page stays as it was; only the prompt is missing.
        setUnlockError(OptimizePrivilegePreparation::noPromptSentence);
        qWarning("Quarnvel: no administrator prompt: %s", preparation.message.c_str());
        break;
    case Outcome::refused:
        setUnlockError(OptimizePrivilegePreparation::refusedSentence);
        break;
    case Outcome::unavailable:
    case Outcome::failed:
        setUnlockError("System Data couldn't be unlocked. Try again; if it keeps happening, choose Tools › Report a "
                       "Problem… to email support.");
        qWarning("Quarnvel: System Data unlock failed: %s", preparation.message.c_str());
        break;
    }
}

void CleanController::setUnlockError(std::string message)
{
    // Set before the sentence, which is what the page redraws on.
    m_errorFromUnlock = true;
    publish(m_errorMessage, std::optional(std::move(message)), &CleanController::errorMessageChanged);
}

// One matching issue is enough. Issues without a posixCode do not count, and without a result or
// an openURL the answer is false.
bool CleanController::wantsFullDiskAccess() const
{
    // EPERM is what a privacy-protected folder answers; EACCES is ordinary permissions.
    return m_dependencies.openURL && m_result && std::ranges::any_of(m_result->issues, [](const CleanScanIssue &issue) {
        return issue.posixCode && *issue.posixCode == EPERM;
    });
}

void CleanController::openDiskAccessSettings()
{
    if (m_dependencies.openURL)
        m_dependencies.openURL(diskAccessSettings);
}

void CleanController::protectPath(const std::string &path)
{
    std::set<std::string> paths = m_excludedPaths;
    paths.insert(path);
    setExcludedPaths(std::move(paths));
    // Deselected, not only locked: allowing them again later does not select them silently.
    std::set<std::string> selected = m_selectedIDs;
    for (const CleanItem &item : items()) {
        // The slash test keeps siblings out: protecting /a/b deselects /a/b and /a/b/c, but not
        // /a/bc, whose character at index 4 is 'c'.
        if (item.url == path
            || (item.url.starts_with(path) && item.url.size() > path.size() && item.url[path.size()] == '/'))
            selected.erase(item.id);
    }
    setSelectedIDs(std::move(selected));
    storeExcludedPaths();
}

void CleanController::unprotectPath(const std::string &path)
{
    std::set<std::string> paths = m_excludedPaths;
    paths.erase(path);
    setExcludedPaths(std::move(paths));
    storeExcludedPaths();
}

// Writes the complete set, so callers update m_excludedPaths before calling.
void CleanController::storeExcludedPaths()
{
    // A preferences write that fails is not shown; the list in memory still holds.
    (void)m_preferences->setValue(preferenceKeys::cleanExcludedPaths, stringArray(m_excludedPaths));
}

void CleanController::chooseDevelopmentFolders()
{
    if (isBusy())
        return;
    // The choice may outlive the controller, so the guarded pointer is tested when the answer
    // arrives and again when the queued call runs.
    m_dependencies.chooseFolders([controller = QPointer(this)](std::optional<std::vector<std::string>> chosen) {
        if (!chosen || !controller)
            return;
        // Queued, so the folders are added and the scan started from the event loop, not from
        // inside the chooser's callback.
        QMetaObject::invokeMethod(
            controller.data(),
            [controller, paths = std::move(*chosen)] {
                if (controller)
                    controller->addDevelopmentFolders(paths);
            },
            Qt::QueuedConnection);
    });
}

// All or nothing: the paths are checked into a separate list first, so one folder that
// isProjectFolder refuses leaves the search roots unchanged and starts no scan.
void CleanController::addDevelopmentFolders(const std::vector<std::string> &paths)
{
    // A scan or removal may have started while the choice was open.
    if (isBusy())
        return;
    std::vector<std::string> chosen;
    for (std::string path : paths) {
        // Trailing slashes would defeat the duplicate search below: /a/src// becomes /a/src and
        // matches an entry already there. The size test keeps a lone "/" from becoming empty.
        while (path.size() > 1 && path.ends_with('/'))
            path.pop_back();
        if (!isProjectFolder(path)) {
            setErrorMessage("Choose folders inside your home folder.");
            return;
        }
        chosen.push_back(std::move(path));
    }
    std::vector<std::string> roots = m_projectSearchRoots;
    for (std::string &path : chosen) {
        // Looks in the growing list, so a folder chosen twice in one go is added once, and earlier
        // roots keep their order.
        if (std::ranges::find(roots, path) == roots.end())
            roots.push_back(std::move(path));
    }
    setProjectSearchRoots(std::move(roots));
    // As for the never-clean list, a failed write is not shown.
    (void)m_preferences->setValue(preferenceKeys::cleanProjectFolders, stringArray(m_projectSearchRoots));
    startScan();
}

// With no folders to forget it returns early, which spares the current result a needless new scan.
void CleanController::forgetDevelopmentFolders()
{
    if (isBusy() || m_projectSearchRoots.empty())
        return;
    setProjectSearchRoots({});
    (void)m_preferences->removeValue(preferenceKeys::cleanProjectFolders); // not shown when it fails
    startScan();
}

} // namespace quarnvel
