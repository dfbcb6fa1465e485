#include "clean/controller/CleanController.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"
#include "platform/FreedMemory.h"
#include "platform/NoFollowPath.h"

namespace quarnvel {

namespace {

constexpr std::int64_t maximumEntriesPerSource = 300'000;
constexpr std::int64_t maximumTotalEntries = 2'400'000;
constexpr std::int64_t supplementalMaximumEntries = 50'000;
constexpr std::int64_t supplementalMaximumDepth = 8;
constexpr std::int64_t supplementalMaximumMetadataBytes = 1'048'576;

} // namespace

void CleanController::startScan()
{
    if (m_phase == CleanPhase::removing || m_authorizingSystemData)
        return;
    if (m_phase == CleanPhase::scanning)
        cancelScan();
    if (!m_scanLease || !m_scanWorker) {
        beginScan();
        return;
    }
    // An earlier run is still winding down and holds the admission: start once it has ended.
    const Uuid ticket = Uuid::random();
    m_queuedScan = ticket;
    setProgress({});
    setPhase(CleanPhase::scanning);
    (void)continueOn(this, m_scanWorker->done, [this, ticket] {
        if (m_queuedScan == ticket && m_phase == CleanPhase::scanning) {
            m_queuedScan.reset();
            beginScan();
        }
    });
}

void CleanController::beginScan()
{
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::cleanScan, AppOperationAccess::exclusive);
    if (!token) {
        if (m_phase == CleanPhase::scanning)
            setPhase(CleanPhase::idle);
        return;
    }
    m_scanLease = token;
    if (m_operation)
        m_operation->cancel();
    m_generation = Uuid::random();
    const Uuid generation = m_generation;
    refreshRunningApplications();
    m_scanConfiguration = makeScanConfiguration();

    setResult(std::nullopt);
    setPendingPlan(std::nullopt);
    setErrorMessage(std::nullopt);
    setRemovalResult(std::nullopt);
    setRemovalProgress({});
    setSelectedIDs({});
    setExpandedCategories({});
    setProgress({});
    setPhase(CleanPhase::scanning);

    auto mailbox = std::make_shared<LatestValue<CleanScanProgress>>();
    m_progressFeed = ProgressFeed {generation, mailbox};
    updateDrainTimer();

    CleanTask task;
    auto work = backgroundWork(TaskPriority::utility, task.stop.get_token(),
        [scan = m_dependencies.scan, configuration = *m_scanConfiguration, mailbox](std::stop_token stop) {
            return scan(
                configuration, [mailbox](const CleanScanProgress &value) { mailbox->put(value); }, std::move(stop));
        });
    // The coordinator runs the last step, so the admission goes back even after the
    // controller is gone.
    task.done = continueOn(&m_operations, std::move(work),
        [controller = QPointer(this), operations = &m_operations, generation, lease = *token, stop = task.stop](
            CleanPipelineResult<CleanScanResult> outcome) {
            if (controller)
                controller->finishScan(generation, stop.stop_requested(), std::move(outcome));
            operations->end(lease);
            if (controller)
                controller->endScanRun(lease);
        });
    m_operation = task;
    m_scanWorker = task;
}

CleanScanConfiguration CleanController::makeScanConfiguration() const
{
    CleanScanConfiguration configuration;
    configuration.home = m_home;
    // Resolved like the home, so the removal's walk to the Trash crosses no link.
    configuration.trashFolder = nofollow::canonicalExistingPath(m_layout.trashFolder);
    for (const auto &[bundleID, name] : m_runningNames)
        configuration.activeBundleIDs.insert(bundleID);
    configuration.roots = CleanScanConfiguration::defaultRoots(configuration.home);
    configuration.maximumEntries = maximumEntriesPerSource;
    configuration.includesSimulatorCatalog = true;
    configuration.maximumTotalEntries = maximumTotalEntries;
    configuration.includesEmptyCandidates = false;
    configuration.includesSupplementalCatalog = true;
    CleanSupplementalEnvironment environment = m_dependencies.supplementalEnvironment(m_projectSearchRoots);
    environment.projectSearchRoots = m_projectSearchRoots;
    environment.maximumEntries = supplementalMaximumEntries;
    environment.maximumDepth = supplementalMaximumDepth;
    environment.maximumMetadataBytes = supplementalMaximumMetadataBytes;
    configuration.supplementalEnvironment = std::move(environment);
    configuration.cacheRemovalMode = cacheRemovalMode();
    return configuration;
}

void CleanController::finishScan(const Uuid &generation, bool cancelled, CleanPipelineResult<CleanScanResult> outcome)
{
    if (m_progressFeed && m_progressFeed->generation == generation) {
        m_progressFeed.reset();
        updateDrainTimer();
    }
    if (generation != m_generation)
        return;
    m_operation.reset();
    if (cancelled || (!outcome && outcome.error().isCancellation())) {
        setPhase(CleanPhase::idle);
        return;
    }
    if (!outcome) {
        setErrorMessage(outcome.error().message());
        setPhase(CleanPhase::failed);
        return;
    }
    setResult(std::move(*outcome));
    refreshRunningApplications();
    setSelectedIDs(recommendedIDs());
    const bool needsUnlock = m_result->systemScan && m_result->systemScan->requiresAuthorization;
    setPhase(!m_result->items.empty() || needsUnlock ? CleanPhase::review : CleanPhase::summary);
    // The walk's working memory and the previous result are gone now.
    returnFreedMemory();
}

void CleanController::endScanRun(const Uuid &token)
{
    if (m_scanLease != token)
        return;
    m_scanLease.reset();
    m_scanWorker.reset();
}

void CleanController::cancelScan()
{
    if (m_phase != CleanPhase::scanning)
        return;
    m_queuedScan.reset();
    // The run gives its admission back itself once the scan has returned.
    m_generation = Uuid::random();
    if (m_operation) {
        m_operation->cancel();
        m_operation.reset();
    }
    setPhase(CleanPhase::idle);
}

void CleanController::showResults()
{
    if (m_result)
        setPhase(CleanPhase::review);
}

void CleanController::showSummary()
{
    if (m_phase == CleanPhase::review)
        setPhase(CleanPhase::summary);
}

void CleanController::drain()
{
    if (m_progressFeed) {
        if (m_progressFeed->generation != m_generation || m_phase != CleanPhase::scanning)
            m_progressFeed.reset();
        else if (std::optional<CleanScanProgress> value = m_progressFeed->mailbox->take())
            setProgress(std::move(*value));
    }
    if (m_removalFeed) {
        if (m_removalFeed->generation != m_generation || m_phase != CleanPhase::removing) {
            m_removalFeed.reset();
        } else if (std::vector<CleanRemovalItemResult> arrived = m_removalFeed->queue->takeAll(); !arrived.empty()) {
            std::vector<CleanRemovalItemResult> progress = m_removalProgress;
            std::ranges::move(arrived, std::back_inserter(progress));
            setRemovalProgress(std::move(progress));
        }
    }
    updateDrainTimer();
}

void CleanController::updateDrainTimer()
{
    if (!m_progressFeed && !m_removalFeed)
        m_drainTimer.stop();
    else if (!m_drainTimer.isActive())
        m_drainTimer.start();
}

} // namespace quarnvel
