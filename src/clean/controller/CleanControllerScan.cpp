/*
 * Takes a scan from request to outcome and moves the page through its phases on the way. startScan
 * begins at once when no run holds the exclusive admission, and otherwise queues one start behind
 * the run that does. beginScan takes the admission, clears what the last scan left and hands a
 * configuration to the worker; finishScan turns the outcome into idle, failed, review or summary.
 * m_scanLease stays set until a run's admission is back, even after a cancel, and m_queuedScan
 * names the one queued start that may still go ahead.
 */
#include "clean/controller/CleanController.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/ContinueOn.h"
#include "platform/FreedMemory.h"
#include "platform/NoFollowPath.h"

namespace quarnvel {

namespace {

// The total is eight times the limit per source (8 x 300,000 = 2,400,000), so a ninth source
// filled to its own limit would go past it.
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
    if (!m_scanLease) {
        beginScan();
        return;
    }
    // An earlier run is still winding down and holds the admission: start once it has ended.
    const Uuid ticket = Uuid::random();
    // Each queued request leaves its own continuation on m_scanEnded, but m_queuedScan equals only
    // the newest ticket. After three quick requests the first two continuations find another
    // ticket and do nothing; after cancelScan none of them begins.
    m_queuedScan = ticket;
    setProgress({});
    setPhase(CleanPhase::scanning);
    (void)continueOn(this, m_scanEnded, [this, ticket] {
        if (m_queuedScan == ticket && m_phase == CleanPhase::scanning) {
            m_queuedScan.reset();
            beginScan();
        }
    });
}

// Result, selection and error are cleared only once the admission is granted, so a refusal keeps
// them. A queued start has already set the scanning phase and must be taken back to idle here, or
// the page would show a scan that never runs.
void CleanController::beginScan()
{
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::cleanScan, AppOperationAccess::exclusive);
    if (!token) {
        if (m_phase == CleanPhase::scanning)
            setPhase(CleanPhase::idle);
        return;
    }
    m_scanLease = token;
    m_operation.abandon();
    // Has to precede makeScanConfiguration, which copies the identifiers in m_runningNames into
    // activeBundleIDs.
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

    auto report = m_progressFeed.open(m_dependencies.progressInterval);
    // A stopped run still holds the admission until its scan has returned.
    TaskLease lease {&m_operations, *token};
    lease.returned = [this, token = *token] { endScanRun(token); };
    // The worker gets its own copies of the scan function and the configuration, so it reads no
    // controller members while it runs off the main thread.
    m_operation.start({.priority = TaskPriority::utility, .lease = std::move(lease)},
        [scan = m_dependencies.scan, configuration = *m_scanConfiguration, report](
            std::stop_token stop) { return scan(configuration, report, std::move(stop)); },
        [this](CleanPipelineResult<CleanScanResult> outcome) {
            finishScan(m_operation.stopRequested(), std::move(outcome));
        });
    // A later startScan that finds m_scanLease still set waits on this future.
    m_scanEnded = m_operation.done();
}

CleanScanConfiguration CleanController::makeScanConfiguration() const
{
    CleanScanConfiguration configuration;
    configuration.home = m_home;
    configuration.xdg = m_layout.xdg;
    // Resolved like the home, so the removal's walk to the Trash crosses no link.
    configuration.trashFolder = nofollow::canonicalExistingPath(m_layout.trashFolder);
    for (const auto &[bundleID, name] : m_runningNames)
        configuration.activeBundleIDs.insert(bundleID);
    configuration.roots = CleanScanConfiguration::defaultRoots(configuration.places());
    configuration.maximumEntries = maximumEntriesPerSource;
    configuration.includesSimulatorCatalog = true;
    configuration.maximumTotalEntries = maximumTotalEntries;
    configuration.includesEmptyCandidates = false;
    configuration.includesSupplementalCatalog = true;
    CleanSupplementalEnvironment environment = m_dependencies.supplementalEnvironment(m_projectSearchRoots);
    // Set after the dependency has answered, so these folders and limits hold whatever environment
    // it returned.
    environment.projectSearchRoots = m_projectSearchRoots;
    environment.maximumEntries = supplementalMaximumEntries;
    environment.maximumDepth = supplementalMaximumDepth;
    environment.maximumMetadataBytes = supplementalMaximumMetadataBytes;
    configuration.supplementalEnvironment = std::move(environment);
    configuration.cacheRemovalMode = cacheRemovalMode();
    return configuration;
}

void CleanController::finishScan(bool cancelled, CleanPipelineResult<CleanScanResult> outcome)
{
    m_progressFeed.discard();
    // A requested stop wins even when the scan completed: its result is dropped and the page
    // returns to idle without an error.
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
    // Locked System Data is itself something to review. With no items but requiresAuthorization
    // set, the page still goes to review, the one phase in which authorizeSystemData accepts an
    // unlock.
    const bool needsUnlock = m_result->systemScan && m_result->systemScan->requiresAuthorization;
    setPhase(!m_result->items.empty() || needsUnlock ? CleanPhase::review : CleanPhase::summary);
    // The walk's working memory and the previous result are gone now.
    returnFreedMemory();
}

void CleanController::endScanRun(const Uuid &token)
{
    // The token is compared so that the return of one run's lease cannot clear the lease of
    // another.
    if (m_scanLease != token)
        return;
    m_scanLease.reset();
}

// Also covers a start that is only queued, since that shows the scanning phase too. m_scanLease is
// left alone, which makes the next startScan wait for the abandoned run.
void CleanController::cancelScan()
{
    if (m_phase != CleanPhase::scanning)
        return;
    m_queuedScan.reset();
    // The run gives its admission back itself once the scan has returned.
    m_operation.abandon();
    m_progressFeed.discard();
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

void CleanController::showRemovalProgress(std::vector<CleanRemovalItemResult> arrived)
{
    std::vector<CleanRemovalItemResult> progress = m_removalProgress;
    std::ranges::move(arrived, std::back_inserter(progress));
    setRemovalProgress(std::move(progress));
}

} // namespace quarnvel
