#include "analyze/controller/AnalyzeController.h"

#include "analyze/controller/AnalyzeControllerRun.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/ContinueOn.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quarnvel {

std::size_t AnalyzeController::Snapshot::size() const
{
    return (*result ? (*result)->entries.size() : 0) + (*largestResult ? (*largestResult)->entries.size() : 0);
}

AnalyzeController::Snapshot AnalyzeController::snapshot() const
{
    return {m_navigation, m_mode, m_result, m_largestResult, m_groups, m_usedLongerBudget};
}

std::optional<AnalyzeController::Snapshot> AnalyzeController::cachedSnapshot(const CacheKey &key)
{
    const auto found = std::ranges::find(m_snapshots, key, &CachedSnapshot::key);
    if (found == m_snapshots.end())
        return std::nullopt;
    const double age = m_configuration.clock() - found->recordedAt;
    if (std::isfinite(age) && age >= 0 && age <= snapshotValidity)
        return found->value;
    m_snapshots.erase(found);
    return std::nullopt;
}

void AnalyzeController::rememberSnapshot(const CacheKey &key)
{
    Snapshot current = snapshot();
    const std::size_t size = current.size();
    std::erase_if(m_snapshots, [&key](const CachedSnapshot &cached) { return cached.key == key; });
    if (size > snapshotEntriesKept)
        return;
    m_snapshots.push_back({key, std::move(current), m_configuration.clock(), ++m_snapshotOrder});
    const auto total = [this] {
        std::size_t sum = 0;
        for (const CachedSnapshot &cached : m_snapshots)
            sum += cached.value.size();
        return sum;
    };
    while (m_snapshots.size() > snapshotsKept || total() > snapshotEntriesKept) {
        // The oldest stored; the new entry fits by itself, so it goes last.
        m_snapshots.erase(std::ranges::min_element(m_snapshots, {}, &CachedSnapshot::order));
    }
}

void AnalyzeController::queueAutomaticRefinement()
{
    if (m_automaticRefinementAttempted)
        return;
    const std::optional<AnalyzeCoverage> current = coverage();
    if (!current || !current->limitReached || hasPendingPlan())
        return;
    m_automaticRefinementAttempted = true;
    setRefinementQueued(true);
    m_refinementGeneration = m_generation;
    m_refinementTarget = std::pair(m_navigation.location, m_mode);
    m_refinementDelay.start(m_dependencies.automaticRefinementDelay);
}

void AnalyzeController::runQueuedRefinement()
{
    if (m_refinementGeneration != m_generation || !m_refinementTarget)
        return;
    setRefinementQueued(false);
    const auto [location, mode] = *std::exchange(m_refinementTarget, std::nullopt);
    if (m_navigation.location != location || m_mode != mode || isBusy() || hasPendingPlan()
        || m_operations.exclusive())
        return; // the attempt stays spent
    StartRequest request {location, mode};
    request.extendedLimits = m_configuration.limits().extendingWorkBudget();
    request.automatic = true;
    start(std::move(request));
}

void AnalyzeController::cancelQueuedRefinement()
{
    m_refinementDelay.stop();
    m_refinementTarget.reset();
    setRefinementQueued(false);
}

bool AnalyzeController::afterStoppingRefinement(std::function<void(AnalyzeController &)> action)
{
    cancelQueuedRefinement();
    if ((!m_refining && !m_scanning) || !m_operation)
        return false;
    const Uuid token = Uuid::random();
    m_pendingNavigation = token;
    if (m_refining)
        setStoppingRefinement(true);
    m_operation->stop.request_stop();
    (void)continueOn(this, m_operation->done, [this, token, action = std::move(action)] {
        if (m_pendingNavigation == token)
            action(*this);
    });
    return true;
}

void AnalyzeController::refresh()
{
    if (afterStoppingRefinement([](AnalyzeController &controller) { controller.refresh(); }))
        return;
    start({m_navigation.location, m_mode});
}

void AnalyzeController::loadIfNeeded()
{
    const bool hasResult = m_mode == Mode::biggestFiles ? largestResult().has_value() : result().has_value();
    if (!hasResult && !isBusy())
        refresh();
}

void AnalyzeController::scanLonger()
{
    if (isBusy() || m_usedLongerBudget)
        return;
    const std::optional<AnalyzeCoverage> current = coverage();
    if (!current || !current->limitReached)
        return;
    StartRequest request {m_navigation.location, m_mode};
    request.extendedLimits = m_configuration.limits().extendingWorkBudget();
    start(std::move(request));
}

} // namespace quarnvel
