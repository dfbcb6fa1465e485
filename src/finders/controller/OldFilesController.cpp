#include "finders/controller/OldFilesController.h"

#include "finders/controller/RemovalRecords.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/Plural.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"

#include <QPointer>

#include <algorithm>

namespace quarnvel {

namespace {

constexpr const char *feature = "Old Files";

std::vector<const std::vector<OldFile> *> listsOf(const OldFileScanResult &result)
{
    return {&result.devices.backups, &result.devices.updates, &result.installers, &result.large};
}

} // namespace

// What a removal did, worked out and recorded off the main thread.
struct OldFilesController::Removal {
    std::set<std::string> removed;
    std::vector<std::string> keptLines;
    std::vector<std::string> notInRecover;
    std::int64_t bytes = 0;

    static Removal run(
        const std::vector<OldFile> &items, const OldFilesDependencies &dependencies, std::stop_token stop)
    {
        Removal removal;
        RecoveryRecorder recovery(feature, dependencies.recoveryJournal, dependencies.trashPrefix, dependencies.clock);
        std::vector<DuplicateFile> chosen;
        for (const OldFile &item : items)
            chosen.push_back(item.file);
        const std::optional<std::string> unrecorded = planRecovery(recovery, chosen, dependencies.plan, stop);
        const OldFileRemoval::TrashFunction trash = [&](const OldFile &item) -> DuplicateRemoval::TrashResult {
            if (unrecorded)
                return std::unexpected(*unrecorded);
            return recordedMove(recovery, item.file, [&](const DuplicateRemoval::Announce &announce) {
                return dependencies.trash(item, announce, stop);
            });
        };
        const auto receipts = OldFileRemoval::moveToTrash(
            items, dependencies.home, DuplicateFinder::defaultSystemScopes(), dependencies.uid, dependencies.homeTrash,
            trash, stop);
        for (const OldFileRemoval::Receipt &receipt : receipts) {
            const DuplicateFile &file = receipt.file.file;
            if (receipt.kept) {
                removal.keptLines.push_back(receipt.file.title.value_or(fileName(file.path)) + ": " + *receipt.kept);
                continue;
            }
            removal.removed.insert(file.path);
            removal.bytes += file.size;
        }
        recovery.finish();
        removal.notInRecover = recovery.notInRecover();
        recordActivity(removal.removed.size(), removal.bytes, feature, dependencies.activityLog, dependencies.clock());
        return removal;
    }
};

OldFilesController::OldFilesController(
    AppOperationCoordinator &operations, OldFilesDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_dependencies(std::move(dependencies))
{
    m_drainTimer.setInterval(m_dependencies.progressInterval);
    connect(&m_drainTimer, &QTimer::timeout, this, &OldFilesController::drain);
}

OldFilesController::~OldFilesController()
{
    // A scan left running would only be dropped; stop its work as well.
    if (m_task && m_phase == Phase::scanning)
        m_task->request_stop();
}

void OldFilesController::setPhase(Phase phase)
{
    if (std::exchange(m_phase, phase) != phase)
        emit phaseChanged();
}

void OldFilesController::setMinimumSize(MinimumSize size)
{
    if (std::exchange(m_minimumSize, size) == size)
        return;
    emit minimumSizeChanged();
    if (m_phase == Phase::done)
        scan();
}

void OldFilesController::setUnused(Unused unused)
{
    if (std::exchange(m_unused, unused) == unused)
        return;
    emit unusedChanged();
    if (m_phase == Phase::done)
        scan();
}

void OldFilesController::setResult(std::optional<OldFileScanResult> result)
{
    m_result = std::move(result);
    emit resultChanged();
}

void OldFilesController::setFilesSeen(std::int64_t count)
{
    if (std::exchange(m_filesSeen, count) != count)
        emit filesSeenChanged();
}

void OldFilesController::setSelected(std::set<std::string> selected)
{
    if (m_selected != selected) {
        m_selected = std::move(selected);
        emit selectedChanged();
    }
}

void OldFilesController::setConfirming(bool confirming)
{
    if (std::exchange(m_confirming, confirming) != confirming)
        emit confirmingChanged();
}

void OldFilesController::setMessage(std::optional<std::string> message)
{
    if (m_message != message) {
        m_message = std::move(message);
        emit messageChanged();
    }
}

void OldFilesController::setErrorMessage(std::optional<std::string> message)
{
    if (m_errorMessage != message) {
        m_errorMessage = std::move(message);
        emit errorMessageChanged();
    }
}

void OldFilesController::cancelTask()
{
    if (m_task)
        m_task->request_stop();
}

std::vector<OldFile> OldFilesController::selectedFiles() const
{
    std::vector<OldFile> files;
    if (!m_result)
        return files;
    for (const std::vector<OldFile> *list : listsOf(*m_result))
        for (const OldFile &item : *list)
            if (m_selected.contains(item.id()))
                files.push_back(item);
    return files;
}

std::int64_t OldFilesController::selectedBytes() const
{
    std::int64_t total = 0;
    for (const OldFile &item : selectedFiles())
        total += item.file.size;
    return total;
}

void OldFilesController::scan()
{
    if (busy())
        return;
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::oldFilesScan, AppOperationAccess::shared);
    if (!token)
        return;
    setFilesSeen(0);
    setPhase(Phase::scanning);
    setResult(std::nullopt);
    setSelected({});
    setMessage(std::nullopt);

    OldFileFinder finder;
    finder.home = m_dependencies.home;
    finder.minimumLargeSize = static_cast<std::int64_t>(m_minimumSize);
    finder.unusedFor = static_cast<double>(m_unused) * 86'400;
    finder.trashOwner = m_dependencies.uid;
    finder.homeTrash = m_dependencies.homeTrash;
    finder.installerAge = installerAge;
    finder.minimumInstallerSize = minimumInstallerSize;
    finder.maximumFiles = maximumFiles;
    finder.now = m_dependencies.clock();
    finder.downloads = m_dependencies.downloads;
    auto mailbox = std::make_shared<LatestValue<std::int64_t>>();
    m_mailbox = mailbox;
    m_drainTimer.start();
    std::stop_source stop;
    m_task = stop;
    auto work = backgroundWork(TaskPriority::userInitiated, stop.get_token(),
        [scan = m_dependencies.scan, mountTable = m_dependencies.mountTable, finder, mailbox](
            std::stop_token token) mutable {
            finder.lastOpened = accessTimeLastUsed(mountTable);
            return scan(
                finder, [mailbox](std::int64_t count) { mailbox->put(count); }, token);
        });
    // The coordinator runs the last step, so the admission goes back even after the
    // controller is gone.
    (void)continueOn(&m_operations, std::move(work),
        [controller = QPointer(this), operations = &m_operations, lease = *token, stop](
            std::optional<OldFileScanResult> outcome) {
            if (controller)
                controller->finishScan(stop.stop_requested(), std::move(outcome));
            operations->end(lease);
        });
}

void OldFilesController::drain()
{
    if (!m_mailbox)
        return;
    if (auto value = m_mailbox->take())
        setFilesSeen(*value);
}

void OldFilesController::finishScan(bool stopped, std::optional<OldFileScanResult> outcome)
{
    drain();
    m_drainTimer.stop();
    m_mailbox.reset();
    // A result that arrives after Stop is dropped.
    if (!stopped && outcome) {
        setResult(std::move(outcome));
        setPhase(Phase::done);
    } else {
        setPhase(m_result ? Phase::done : Phase::idle);
    }
    m_task.reset();
}

void OldFilesController::toggle(const OldFile &item)
{
    std::set<std::string> selected = m_selected;
    if (!selected.erase(item.id()))
        selected.insert(item.id());
    setSelected(std::move(selected));
}

void OldFilesController::selectAll(const std::vector<OldFile> &items)
{
    std::set<std::string> selected = m_selected;
    for (const OldFile &item : items)
        selected.insert(item.id());
    setSelected(std::move(selected));
}

void OldFilesController::confirmRemoval()
{
    setConfirming(false);
    if (m_phase != Phase::done || m_selected.empty())
        return;
    const std::optional<Uuid> token
        = m_operations.begin(AppOperationKind::oldFilesRemoval, AppOperationAccess::exclusive);
    if (!token)
        return;
    setPhase(Phase::removing);
    std::stop_source stop;
    m_task = stop;
    auto work = backgroundWork(TaskPriority::userInitiated, stop.get_token(),
        [items = selectedFiles(), dependencies = m_dependencies](
            std::stop_token token) { return Removal::run(items, dependencies, token); });
    (void)continueOn(&m_operations, std::move(work),
        [controller = QPointer(this), operations = &m_operations, lease = *token](Removal removal) {
            if (controller)
                controller->finishRemoval(removal);
            operations->end(lease);
        });
}

void OldFilesController::finishRemoval(const Removal &removal)
{
    if (m_result && !removal.removed.empty()) {
        OldFileScanResult pruned = *m_result;
        for (std::vector<OldFile> *list :
            {&pruned.devices.backups, &pruned.devices.updates, &pruned.installers, &pruned.large})
            std::erase_if(*list, [&](const OldFile &item) { return removal.removed.contains(item.id()); });
        setResult(std::move(pruned));
    }
    std::set<std::string> selected = m_selected;
    for (const std::string &path : removal.removed)
        selected.erase(path);
    setSelected(std::move(selected));

    const std::size_t count = removal.removed.size();
    if (count == 0)
        setMessage(std::nullopt);
    else
        setMessage(plural(static_cast<std::int64_t>(count), "file") + " moved to the Trash ("
            + m_dependencies.formatBytes(std::max<std::int64_t>(removal.bytes, 0)).toStdString()
            + "). Recover files puts them back. Empty the Trash to free the space.");
    if (auto text = removalAlertText(removal.keptLines, removal.notInRecover))
        setErrorMessage(std::move(text));
    setPhase(Phase::done);
    m_task.reset();
}

} // namespace quarnvel
