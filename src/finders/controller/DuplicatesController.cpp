#include "finders/controller/DuplicatesController.h"

#include "finders/controller/RemovalRecords.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/Utf8.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"
#include "platform/PlatformWords.h"

#include <QPointer>

#include <algorithm>

namespace quarnvel {

namespace {

constexpr const char *feature = "Duplicates";

} // namespace

// What a removal did, worked out and recorded off the main thread.
struct DuplicatesController::Removal {
    std::set<std::string> removed;
    std::vector<std::string> keptLines;
    std::vector<std::string> notInRecover;
    std::int64_t bytes = 0;
    std::size_t movesIntoHomeTrash = 0;

    static Removal run(const std::set<std::string> &selected, const std::vector<DuplicateGroup> &groups,
        const DuplicatesDependencies &dependencies, std::stop_token stop)
    {
        Removal removal;
        RecoveryRecorder recovery(feature, dependencies.recoveryJournal, dependencies.trashPrefix, dependencies.clock);
        std::vector<DuplicateFile> chosen;
        for (const DuplicateGroup &group : groups) {
            for (const DuplicateFile &file : group.files) {
                if (selected.contains(file.path))
                    chosen.push_back(file);
            }
        }
        const std::optional<std::string> unrecorded = planRecovery(recovery, chosen, dependencies.plan, stop);
        const DuplicateRemoval::TrashFunction trash = [&](const DuplicateFile &file) -> DuplicateRemoval::TrashResult {
            if (unrecorded)
                return std::unexpected(*unrecorded);
            return recordedMove(recovery, file, [&](const DuplicateRemoval::Announce &announce) {
                return dependencies.trash(file, announce, stop);
            });
        };
        const auto receipts = DuplicateRemoval::moveToTrash(selected, groups, trash, stop);
        for (const DuplicateRemoval::Receipt &receipt : receipts) {
            if (receipt.outcome.kind == DuplicateRemoval::Outcome::Kind::kept) {
                removal.keptLines.push_back(fileName(receipt.file.path) + ": " + receipt.outcome.reason);
                continue;
            }
            removal.removed.insert(receipt.file.path);
            removal.bytes += receipt.file.size;
            if (const auto &trashed = receipt.outcome.trashedPath; trashed && trashed->starts_with(dependencies.trashPrefix))
                ++removal.movesIntoHomeTrash;
        }
        recovery.finish();
        removal.notInRecover = recovery.notInRecover();
        recordActivity(removal.removed.size(), removal.bytes, feature, dependencies.activityLog, dependencies.clock());
        return removal;
    }
};

DuplicatesController::DuplicatesController(
    AppOperationCoordinator &operations, DuplicatesDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_dependencies(std::move(dependencies))
    , m_roots {m_dependencies.home}
{
    m_drainTimer.setInterval(m_dependencies.progressInterval);
    connect(&m_drainTimer, &QTimer::timeout, this, &DuplicatesController::drain);
}

DuplicatesController::~DuplicatesController()
{
    // A scan left running would only be dropped; stop its work as well.
    if (m_task && m_phase == Phase::scanning)
        m_task->request_stop();
}

void DuplicatesController::setPhase(Phase phase)
{
    if (std::exchange(m_phase, phase) != phase)
        emit phaseChanged();
}

void DuplicatesController::setRoots(std::vector<std::string> roots)
{
    if (m_roots != roots) {
        m_roots = std::move(roots);
        emit rootsChanged();
    }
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
    if (m_progress != progress) {
        m_progress = std::move(progress);
        emit progressChanged();
    }
}

void DuplicatesController::setSelected(std::set<std::string> selected)
{
    if (m_selected != selected) {
        m_selected = std::move(selected);
        emit selectedChanged();
    }
}

void DuplicatesController::setConfirming(bool confirming)
{
    if (std::exchange(m_confirming, confirming) != confirming)
        emit confirmingChanged();
}

void DuplicatesController::setMessage(std::optional<std::string> message)
{
    if (m_message != message) {
        m_message = std::move(message);
        emit messageChanged();
    }
}

void DuplicatesController::setErrorMessage(std::optional<std::string> message)
{
    if (m_errorMessage != message) {
        m_errorMessage = std::move(message);
        emit errorMessageChanged();
    }
}

void DuplicatesController::cancelTask()
{
    if (m_task)
        m_task->request_stop();
}

const std::vector<DuplicateGroup> &DuplicatesController::groups() const
{
    static const std::vector<DuplicateGroup> none;
    return m_result ? m_result->groups : none;
}

std::vector<DuplicateFile> DuplicatesController::selectedFiles() const
{
    std::vector<DuplicateFile> files;
    for (const DuplicateGroup &group : groups())
        for (const DuplicateFile &file : group.files)
            if (m_selected.contains(file.path))
                files.push_back(file);
    return files;
}

std::int64_t DuplicatesController::selectedBytes() const
{
    std::int64_t total = 0;
    for (const DuplicateFile &file : selectedFiles())
        total += file.size;
    return total;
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

bool DuplicatesController::choosesEveryCopy(const DuplicateGroup &group) const
{
    return std::ranges::all_of(group.files, [&](const DuplicateFile &file) { return m_selected.contains(file.path); });
}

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

void DuplicatesController::scan()
{
    if (busy())
        return;
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::duplicatesScan, AppOperationAccess::shared);
    if (!token)
        return;
    setPhase(Phase::scanning);
    setResult(std::nullopt);
    setSelected({});
    setMessage(std::nullopt);
    setProgress(std::nullopt);

    const DuplicateFinder finder(m_roots, static_cast<std::int64_t>(m_minimumSize), maximumFiles, m_dependencies.home,
        m_dependencies.uid, m_dependencies.homeTrash);
    auto mailbox = std::make_shared<LatestValue<DuplicateScanProgress>>();
    m_mailbox = mailbox;
    m_drainTimer.start();
    std::stop_source stop;
    m_task = stop;
    auto work = backgroundWork(TaskPriority::userInitiated, stop.get_token(),
        [scan = m_dependencies.scan, finder, mailbox](std::stop_token token) {
            return scan(
                finder, [mailbox](const DuplicateScanProgress &value) { mailbox->put(value); }, token);
        });
    // The coordinator runs the last step, so the admission goes back even after the
    // controller is gone.
    (void)continueOn(&m_operations, std::move(work),
        [controller = QPointer(this), operations = &m_operations, lease = *token, stop](
            std::optional<DuplicateScanResult> outcome) {
            if (controller)
                controller->finishScan(stop.stop_requested(), std::move(outcome));
            operations->end(lease);
        });
}

void DuplicatesController::drain()
{
    if (!m_mailbox)
        return;
    if (auto value = m_mailbox->take())
        setProgress(std::move(*value));
}

void DuplicatesController::finishScan(bool stopped, std::optional<DuplicateScanResult> outcome)
{
    m_drainTimer.stop();
    m_mailbox.reset();
    // A result that arrives after Stop is dropped; a stop shows no text.
    if (!stopped && outcome) {
        setResult(std::move(outcome));
        setPhase(Phase::done);
    } else {
        setPhase(m_result ? Phase::done : Phase::idle);
    }
    setProgress(std::nullopt);
    m_task.reset();
}

void DuplicatesController::toggle(const DuplicateFile &file)
{
    std::set<std::string> selected = m_selected;
    if (!selected.erase(file.path))
        selected.insert(file.path);
    setSelected(std::move(selected));
}

void DuplicatesController::selectExtraCopies()
{
    std::set<std::string> selected;
    for (const DuplicateGroup &group : groups()) {
        const std::string &keep = group.suggestedKeep().path;
        for (const DuplicateFile &file : group.files)
            if (file.path != keep)
                selected.insert(file.path);
    }
    setSelected(std::move(selected));
}

void DuplicatesController::requestRemoval()
{
    if (m_phase != Phase::done || m_selected.empty())
        return;
    for (const DuplicateGroup &group : groups()) {
        if (choosesEveryCopy(group)) {
            const std::string name = group.files.empty() ? std::string() : fileName(group.files.front().path);
            setErrorMessage("Every copy of \u201c" + name + "\u201d is selected. Leave at least one copy unselected.");
            return;
        }
    }
    setConfirming(true);
}

void DuplicatesController::confirmRemoval()
{
    setConfirming(false);
    if (m_phase != Phase::done || m_selected.empty())
        return;
    const std::optional<Uuid> token
        = m_operations.begin(AppOperationKind::duplicatesRemoval, AppOperationAccess::exclusive);
    if (!token)
        return;
    setPhase(Phase::removing);
    std::stop_source stop;
    m_task = stop;
    auto work = backgroundWork(TaskPriority::userInitiated, stop.get_token(),
        [selected = m_selected, groups = groups(), dependencies = m_dependencies](
            std::stop_token token) { return Removal::run(selected, groups, dependencies, token); });
    (void)continueOn(&m_operations, std::move(work),
        [controller = QPointer(this), operations = &m_operations, lease = *token](Removal removal) {
            if (controller)
                controller->finishRemoval(removal);
            operations->end(lease);
        });
}

void DuplicatesController::finishRemoval(const Removal &removal)
{
    if (m_result) {
        DuplicateScanResult pruned = *m_result;
        std::vector<DuplicateGroup> groups;
        for (DuplicateGroup &group : pruned.groups) {
            std::erase_if(group.files, [&](const DuplicateFile &file) { return removal.removed.contains(file.path); });
            if (group.files.size() >= 2)
                groups.push_back(std::move(group));
        }
        pruned.groups = std::move(groups);
        setResult(std::move(pruned));
    }
    std::set<std::string> selected = m_selected;
    for (const std::string &path : removal.removed)
        selected.erase(path);
    setSelected(std::move(selected));

    const std::size_t count = removal.removed.size();
    if (count == 0) {
        setMessage(std::nullopt);
    } else {
        std::string text = std::to_string(count) + (count == 1 ? " copy" : " copies") + " moved to the Trash ("
            + m_dependencies.formatBytes(std::max<std::int64_t>(removal.bytes, 0)).toStdString() + "). ";
        text += removal.movesIntoHomeTrash == count
            ? "Recover files puts them back."
            : platformText(
                "Recover files puts back the ones from your home disk; put back the ones from other disks in Finder.");
        setMessage(text + " Empty the Trash to free the space.");
    }
    if (auto text = removalAlertText(removal.keptLines, removal.notInRecover))
        setErrorMessage(std::move(text));
    setPhase(Phase::done);
    m_task.reset();
}

} // namespace quarnvel
