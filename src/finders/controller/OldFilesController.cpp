/*
 * Turns the page's thresholds into a scan, keeps what the scan found and turns the chosen items
 * into a removal. scanWork() and removalWork() each copy the settings they need into a function
 * that runs later with a stop token, so changes on the page do not reach work already started. A
 * scan hands back a landing, and only that landing stores the result. The selection is a set of
 * item ids kept by the base class; selectedFiles() maps it back to items of the current result.
 */
#include "finders/controller/OldFilesController.h"

#include "finders/controller/FinderRemoval.h"
#include "foundation/Plural.h"
#include "foundation/qt/AppOperationCoordinator.h"

namespace quarnvel {

namespace {

// The pointers lead into the given result, so they hold only while it lives and is not replaced.
// Their order is the one selectedFiles() returns items in.
std::vector<const std::vector<OldFile> *> listsOf(const OldFileScanResult &result)
{
    return {&result.devices.backups, &result.devices.updates, &result.installers, &result.large};
}

} // namespace

OldFilesController::OldFilesController(
    AppOperationCoordinator &operations, OldFilesDependencies dependencies, QObject *parent)
    : FinderController(operations, {AppOperationKind::oldFilesScan, AppOperationKind::oldFilesRemoval}, parent)
    , m_dependencies(std::move(dependencies))
{
}

void OldFilesController::setMinimumSize(MinimumSize size)
{
    // exchange() stores the new size and gives back the old one, so setting the same size again
    // neither signals nor rescans.
    if (std::exchange(m_minimumSize, size) == size)
        return;
    emit minimumSizeChanged();
    // Only a finished scan is repeated. In any other phase the new size is picked up when
    // scanWork() next runs.
    if (phase() == Phase::done)
        scan();
}

void OldFilesController::setUnused(Unused unused)
{
    if (std::exchange(m_unused, unused) == unused)
        return;
    emit unusedChanged();
    if (phase() == Phase::done)
        scan();
}

void OldFilesController::setResult(std::optional<OldFileScanResult> result)
{
    m_result = std::move(result);
    // Sent without comparing, so clearing a result that is already empty signals too.
    emit resultChanged();
}

void OldFilesController::setFilesSeen(std::int64_t count)
{
    if (std::exchange(m_filesSeen, count) != count)
        emit filesSeenChanged();
}

std::vector<OldFile> OldFilesController::selectedFiles() const
{
    std::vector<OldFile> files;
    if (!m_result)
        return files;
    // Walks the result, not the selection: a selected id that the result lacks gives no item.
    for (const std::vector<OldFile> *list : listsOf(*m_result))
        for (const OldFile &item : *list)
            if (selected().contains(item.id()))
                files.push_back(item);
    return files;
}

std::vector<DuplicateFile> OldFilesController::chosenFiles() const
{
    std::vector<DuplicateFile> files;
    // Built on selectedFiles(), so the two lists that removalWork() captures hold the same items
    // in the same order.
    for (const OldFile &item : selectedFiles())
        files.push_back(item.file);
    return files;
}

std::string OldFilesController::countText(std::size_t count) const
{
    return plural(static_cast<std::int64_t>(count), "file");
}

OldFilesController::ScanWork OldFilesController::scanWork()
{
    // Starts the count afresh, or the page would show the last scan's count until the first
    // progress arrives.
    setFilesSeen(0);
    OldFileFinder finder;
    finder.home = m_dependencies.home;
    finder.minimumLargeSize = static_cast<std::int64_t>(m_minimumSize);
    // The enum holds days and the finder gets seconds: oneYear gives 365 * 86,400 = 31,536,000.
    finder.unusedFor = static_cast<double>(m_unused) * 86'400;
    finder.trashOwner = m_dependencies.uid;
    finder.homeTrash = m_dependencies.homeTrash;
    finder.ownFolders = m_dependencies.ownFolders;
    finder.installerAge = installerAge;
    finder.minimumInstallerSize = minimumInstallerSize;
    finder.maximumFiles = maximumFiles;
    // Read once, so that one scan measures every age against the same moment.
    finder.now = m_dependencies.clock();
    finder.downloads = m_dependencies.downloads;
    finder.xdg = m_dependencies.xdg;
    // The landing runs only while this controller lives.
    return [this, scan = m_dependencies.scan, mountTable = m_dependencies.mountTable, finder,
               report = m_progress.open(m_dependencies.progressInterval)](std::stop_token token) mutable -> Landing {
        // Done inside the work and not with the fields above, so the mounts are looked at when the
        // scan runs. It changes the lambda's own copy of the finder, which is why the lambda is
        // mutable.
        finder.lastOpened = accessTimeLastUsed(mountTable);
        return unlessStopped(scan(finder, report, token), [this](auto result) { setResult(std::move(result)); });
    };
}

void OldFilesController::finishProgress()
{
    m_progress.close();
}

void OldFilesController::toggle(const OldFile &item)
{
    toggleSelected(item.id());
}

void OldFilesController::selectAll(const std::vector<OldFile> &items)
{
    // A set, so an item given twice adds its id once.
    std::set<std::string> ids;
    for (const OldFile &item : items)
        ids.insert(item.id());
    selectMore(ids);
}

OldFilesController::RemovalWork OldFilesController::removalWork() const
{
    // The items are copied when the work is made: the full ones for the removal engine, their
    // plain files for FinderRemoval.
    return [items = selectedFiles(), chosen = chosenFiles(), dependencies = m_dependencies](std::stop_token stop) {
        return FinderRemoval::run("Old Files", chosen, dependencies,
            [&](const FinderRemoval::RecordedMove &move) {
                // Joins two callbacks: the engine asks to trash an item, move() wraps that in the
                // recovery record and supplies the announcement and the planned path, and the
                // mover gets all of them with the stop token.
                const OldFileRemoval::TrashFunction trash = [&](const OldFile &item) {
                    return move(item.file, [&](const DuplicateRemoval::Announce &announce, const std::string &planned) {
                        return dependencies.trash(item, announce, planned, stop);
                    });
                };
                std::vector<FinderRemoval::Receipt> receipts;
                // Each engine receipt becomes one of FinderRemoval's. An item without a title,
                // such as an update file, is named by the last part of its path.
                for (OldFileRemoval::Receipt &receipt : OldFileRemoval::moveToTrash(items, dependencies.home,
                         DuplicateFinder::defaultSystemScopes(), dependencies.uid, dependencies.homeTrash, trash, stop))
                    receipts.push_back({receipt.file.file, receipt.file.title.value_or(fileName(receipt.file.file.path)),
                        receipt.kept, receipt.trashed});
                return receipts;
            },
            stop);
    };
}

void OldFilesController::pruneResult(const std::set<std::string> &removed)
{
    // Leaving early keeps the result as it is and sends no signal.
    if (!m_result || removed.empty())
        return;
    OldFileScanResult pruned = *m_result;
    // Spelled out again because listsOf() gives pointers to const lists. The copy is filtered in
    // all four before setResult(), so listeners never see a half-pruned result.
    for (std::vector<OldFile> *list :
        {&pruned.devices.backups, &pruned.devices.updates, &pruned.installers, &pruned.large})
        std::erase_if(*list, [&](const OldFile &item) { return removed.contains(item.id()); });
    setResult(std::move(pruned));
}

} // namespace quarnvel
