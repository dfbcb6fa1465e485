/*
 * Finds identical files below the chosen folders and moves the copies the user picks to the Trash.
 * The base FinderController sets the order of steps and calls the overrides here: scanWork and
 * finishProgress around a scan, then removalRefusal, removalWork and pruneResult for a removal.
 * Selection, refusal and removal all read the groups of m_result, while the base's selected set
 * identifies copies by path. Most setters signal only on a real change; setResult signals on each
 * call.
 */
#include "finders/controller/DuplicatesController.h"

#include "finders/controller/FinderRemoval.h"
#include "foundation/Utf8.h"
#include "foundation/qt/AppOperationCoordinator.h"

#include <QPointer>

#include <algorithm>

namespace quarnvel {

DuplicatesController::DuplicatesController(
    AppOperationCoordinator &operations, DuplicatesDependencies dependencies, QObject *parent)
    : FinderController(operations, {AppOperationKind::duplicatesScan, AppOperationKind::duplicatesRemoval}, parent)
    , m_dependencies(std::move(dependencies))
    , m_roots {m_dependencies.home}
{
}

void DuplicatesController::setRoots(std::vector<std::string> roots)
{
    if (replaced(m_roots, std::move(roots)))
        emit rootsChanged();
}

void DuplicatesController::setMinimumSize(MinimumSize size)
{
    if (std::exchange(m_minimumSize, size) != size)
        emit minimumSizeChanged();
}

void DuplicatesController::setResult(std::optional<DuplicateScanResult> result)
{
    m_result = std::move(result);
    emit resultChanged();
}

void DuplicatesController::setProgress(std::optional<DuplicateScanProgress> progress)
{
    if (replaced(m_progress, std::move(progress)))
        emit progressChanged();
}

const std::vector<DuplicateGroup> &DuplicatesController::groups() const
{
    static const std::vector<DuplicateGroup> none;
    return m_result ? m_result->groups : none;
}

// Walks the groups rather than the selected set, so files come out in listed order and a selected
// path that no group holds is left out.
std::vector<DuplicateFile> DuplicatesController::selectedFiles() const
{
    std::vector<DuplicateFile> files;
    for (const DuplicateGroup &group : groups())
        for (const DuplicateCopy &copy : group.files)
            if (selected().contains(copy.path()))
                files.push_back(copy);
    return files;
}

std::string DuplicatesController::countText(std::size_t count) const
{
    return std::to_string(count) + (count == 1 ? " copy" : " copies");
}

std::string DuplicatesController::rootsTitle() const
{
    std::string title;
    for (const std::string &root : m_roots) {
        if (!title.empty())
            title += ", ";
        title += root == m_dependencies.home ? std::string("Home folder") : fileName(root);
    }
    return title;
}

// all_of is true for an empty range, so a group without files counts as fully chosen;
// removalRefusal allows for that before it calls front().
bool DuplicatesController::choosesEveryCopy(const DuplicateGroup &group) const
{
    return std::ranges::all_of(
        group.files, [&](const DuplicateCopy &copy) { return selected().contains(copy.path()); });
}

// The old result and selection belong to the previous folders, so both are dropped along with the
// message. Callers check busy() first, because this forces the phase to idle.
void DuplicatesController::startOver(std::vector<std::string> roots)
{
    setRoots(std::move(roots));
    setResult(std::nullopt);
    setSelected({});
    setMessage(std::nullopt);
    setPhase(Phase::idle);
}

void DuplicatesController::chooseFolders()
{
    if (busy())
        return;
    m_dependencies.chooseFolders([controller = QPointer(this)](std::optional<std::vector<std::string>> folders) {
        // The answer may come after the controller is gone or a scan has begun, so both are tested
        // again here. A dismissed or empty choice leaves the current folders and result as they
        // are.
        if (!controller || !folders || folders->empty() || controller->busy())
            return;
        controller->startOver(std::move(*folders));
    });
}

void DuplicatesController::useHomeFolder()
{
    if (!busy())
        startOver({m_dependencies.home});
}

DuplicatesController::ScanWork DuplicatesController::scanWork()
{
    setProgress(std::nullopt);
    // The finder is built from the current settings and captured by value, so a later change of
    // folders or size does not reach a running scan. The enumerator's value is the byte count:
    // tenMB passes 10,000,000.
    const DuplicateFinder finder(m_roots, static_cast<std::int64_t>(m_minimumSize), maximumFiles, m_dependencies.home,
        m_dependencies.uid, m_dependencies.homeTrash, m_dependencies.ownFolders);
    // The landing runs only while this controller lives.
    return [this, scan = m_dependencies.scan, finder, report = m_progressFeed.open(m_dependencies.progressInterval)](
               std::stop_token token) -> Landing {
        return unlessStopped(scan(finder, report, token), [this](auto result) { setResult(std::move(result)); });
    };
}

void DuplicatesController::finishProgress()
{
    // The feed is discarded before the reset, since a value delivered afterwards would show
    // progress for a scan that has ended.
    m_progressFeed.discard();
    setProgress(std::nullopt);
}

void DuplicatesController::toggle(const DuplicateCopy &copy)
{
    toggleSelected(copy.path());
}

void DuplicatesController::selectExtraCopies()
{
    std::set<std::string> chosen;
    for (const DuplicateGroup &group : groups()) {
        // Copies are compared by address, so suggestedKeep must return a reference to an element
        // of group.files; a reference to anything else would select the whole group. With four
        // copies, three are chosen.
        const DuplicateCopy &keep = group.suggestedKeep();
        for (const DuplicateCopy &copy : group.files)
            if (&copy != &keep)
                chosen.insert(copy.path());
    }
    setSelected(std::move(chosen));
}

std::optional<std::string> DuplicatesController::removalRefusal() const
{
    for (const DuplicateGroup &group : groups()) {
        if (choosesEveryCopy(group)) {
            const std::string name = group.files.empty() ? std::string() : group.files.front().name();
            return "Every copy of \u201c" + name + "\u201d is selected. Leave at least one copy unselected.";
        }
    }
    return std::nullopt;
}

DuplicatesController::RemovalWork DuplicatesController::removalWork() const
{
    // Captured by value because the removal may outlive the controller. The inner lambdas may
    // capture by reference, since FinderRemoval::run calls the engine before it returns.
    return [chosen = selectedFiles(), selected = selected(), groups = groups(), dependencies = m_dependencies](
               std::stop_token stop) {
        return FinderRemoval::run("Duplicates", chosen, dependencies,
            [&](const FinderRemoval::RecordedMove &move) {
                const DuplicateRemoval::TrashFunction trash = [&](const DuplicateFile &file) {
                    return move(file, [&](const DuplicateRemoval::Announce &announce, const std::string &planned) {
                        return dependencies.trash(file, announce, planned, stop);
                    });
                };
                std::vector<FinderRemoval::Receipt> receipts;
                for (DuplicateRemoval::Receipt &receipt :
                    DuplicateRemoval::moveToTrash(selected, groups, dependencies.home, trash, stop)) {
                    const bool kept = receipt.outcome.kind == DuplicateRemoval::Outcome::Kind::kept;
                    receipts.push_back({receipt.file, fileName(receipt.file.path),
                        kept ? std::optional(receipt.outcome.reason) : std::nullopt, receipt.outcome.trashedPath});
                }
                return receipts;
            },
            stop);
    };
}

void DuplicatesController::pruneResult(const std::set<std::string> &removed)
{
    if (!m_result)
        return;
    DuplicateScanResult pruned = *m_result;
    std::vector<DuplicateGroup> kept;
    for (DuplicateGroup &group : pruned.groups) {
        std::erase_if(group.files, [&](const DuplicateCopy &copy) { return removed.contains(copy.path()); });
        // A single file is no longer a duplicate: when two of three copies are removed, one
        // remains and its group leaves the result.
        if (group.files.size() >= 2)
            kept.push_back(std::move(group));
    }
    pruned.groups = std::move(kept);
    setResult(std::move(pruned));
}

// With five files removed and three counted in the home Trash, the longer text is used. A file
// whose Trash path is unknown is not counted, so it leads there too.
std::string DuplicatesController::recoverText(const FinderRemoval &removal) const
{
    return removal.movesIntoHomeTrash == removal.removed.size()
        ? "Recover files puts them back."
        : "Recover files puts back the ones from your home disk; put back the ones from other disks in the file "
          "manager.";
}

} // namespace quarnvel
