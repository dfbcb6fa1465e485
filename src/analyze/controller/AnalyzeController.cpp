#include "analyze/controller/AnalyzeController.h"

#include "analyze/controller/AnalyzeControllerRun.h"
#include "analyze/controller/AnalyzeByteText.h"
#include "foundation/qt/AppOperationCoordinator.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quarnvel {

namespace {

std::optional<AnalyzeResultCache> chosenCache(
    const std::optional<std::optional<AnalyzeResultCache>> &argument, const AnalyzeScanConfiguration &configuration)
{
    if (argument)
        return *argument;
    if (configuration.isFixture())
        return std::nullopt;
    return AnalyzeResultCache::production();
}

} // namespace

AnalyzeController::AnalyzeController(AppOperationCoordinator &operations, AnalyzeScanConfiguration configuration,
    AnalyzeControllerDependencies dependencies, std::optional<std::optional<AnalyzeResultCache>> resultCache,
    QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_configuration(std::move(configuration))
    , m_dependencies(std::move(dependencies))
    , m_resultCache(chosenCache(resultCache, m_configuration))
    , m_navigation {AnalyzeLocation::wholeDisk(), {}, {}, m_configuration}
    , m_volumes(m_configuration.externalVolumes())
    , m_trash(std::make_shared<AnalyzeTrashService>(m_configuration.replacingGrantedRoots({}),
          m_dependencies.runningApplications, m_dependencies.selfApplication))
    , m_readAccess(m_configuration.isFixture() ? nullptr : m_dependencies.readAccessDefaults)
    , m_hasReadAccessGrants(m_readAccess.count() > 0)
    , m_presentationTotalLabel(analyzeByteText(0))
    , m_totalLabel(analyzeByteText(0))
{
    m_refinementDelay.setSingleShot(true);
    connect(&m_refinementDelay, &QTimer::timeout, this, [this] { runQueuedRefinement(); });
    m_progressDrain.setInterval(m_dependencies.progressInterval);
    connect(&m_progressDrain, &QTimer::timeout, this, &AnalyzeController::drainProgress);
    recomputePresentation();
    watchMounts();
}

AnalyzeController::~AnalyzeController()
{
    m_refinementDelay.stop();
    if (m_operation)
        m_operation->stop.request_stop();
    if (m_removal)
        m_removal->request_stop();
}

void AnalyzeController::setResult(std::optional<AnalyzeScanResult> result)
{
    m_result = std::move(result);
    recomputePresentation();
    emit resultChanged();
}

void AnalyzeController::setLargestResult(std::optional<AnalyzeLargestFilesResult> result)
{
    m_largestResult = std::move(result);
    recomputePresentation();
    emit largestResultChanged();
}

void AnalyzeController::publishMode(Mode mode)
{
    m_mode = mode;
    recomputePresentation();
    emit modeChanged();
}

void AnalyzeController::setGroups(std::vector<AnalyzePresentationGroup> groups)
{
    m_groups = std::move(groups);
    recomputePresentation();
    emit groupsChanged();
}

void AnalyzeController::setNavigation(AnalyzeNavigation navigation)
{
    m_navigation = std::move(navigation);
    emit navigationChanged();
}

void AnalyzeController::setSelectedID(std::optional<std::string> id)
{
    publish(m_selectedID, std::move(id), &AnalyzeController::selectedIDChanged);
}

void AnalyzeController::setErrorMessage(std::optional<std::string> message)
{
    publish(m_errorMessage, std::move(message), &AnalyzeController::errorMessageChanged);
}

void AnalyzeController::setError(std::string title, std::optional<std::string> message)
{
    m_errorTitle = std::move(title);
    setErrorMessage(std::move(message));
}

void AnalyzeController::setShowingIssues(bool showing)
{
    publish(m_showingIssues, showing, &AnalyzeController::showingIssuesChanged);
}

bool AnalyzeController::isBusy() const
{
    return m_scanning || m_refining || m_moving || m_preparing;
}

std::optional<Date> AnalyzeController::scannedAt() const
{
    if (m_mode == Mode::biggestFiles)
        return m_largestResult ? std::optional(m_largestResult->scannedAt) : std::nullopt;
    return m_result ? std::optional(m_result->scannedAt) : std::nullopt;
}

std::optional<AnalyzeCoverage> AnalyzeController::coverage() const
{
    if (m_mode == Mode::biggestFiles)
        return m_largestResult ? std::optional(m_largestResult->coverage) : std::nullopt;
    return m_result ? std::optional(m_result->coverage) : std::nullopt;
}

const std::vector<AnalyzeEntry> &AnalyzeController::entries() const
{
    static const std::vector<AnalyzeEntry> none;
    if (m_mode == Mode::biggestFiles)
        return m_largestResult ? m_largestResult->entries : none;
    return m_result ? m_result->entries : none;
}

std::vector<AnalyzeScanIssue> AnalyzeController::issues() const
{
    if (m_mode != Mode::biggestFiles)
        return m_result ? m_result->issues : std::vector<AnalyzeScanIssue> {};
    if (!m_largestResult)
        return {};
    std::vector<AnalyzeScanIssue> all = m_largestResult->issues;
    all.insert(all.end(), m_largestResult->indexIssues.begin(), m_largestResult->indexIssues.end());
    return all;
}

std::optional<AnalyzeEntry> AnalyzeController::selectedEntry() const
{
    if (!m_selectedID || m_selectedID->empty())
        return std::nullopt;
    const std::vector<AnalyzeEntry> &all = entries();
    const auto found = std::ranges::find(all, *m_selectedID, &AnalyzeEntry::id);
    return found == all.end() ? std::nullopt : std::optional(*found);
}

std::int64_t AnalyzeController::totalBytes() const
{
    std::int64_t total = 0;
    for (const AnalyzeEntry &entry : entries())
        total = AnalyzeListPresentation::saturatingAdd(total, entry.measurement.displayBytes);
    return total;
}

bool AnalyzeController::totalIsLowerBound() const
{
    const std::optional<AnalyzeCoverage> current = coverage();
    if (current && !current->isComplete)
        return true;
    return std::ranges::any_of(entries(), [](const AnalyzeEntry &entry) { return entry.measurement.isLowerBound; });
}

QString AnalyzeController::scanHelp() const
{
    const std::optional<Date> date = scannedAt();
    if (!date)
        return QStringLiteral("Scan again");
    const auto milliseconds
        = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
    const QString time = QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds).time(), QLocale::ShortFormat);
    return QStringLiteral("Scanned ") + time
        + QStringLiteral("\nSizes are from this scan. Scan again to check for changes.");
}

void AnalyzeController::recomputePresentation()
{
    const std::vector<AnalyzeEntry> &all = entries();
    if (m_groups.empty() && AnalyzeListPresentation::isVisibleInDisplayOrder(all)) {
        m_filteredEntries.clear();
        m_visibleEntries = &all;
    } else {
        std::vector<AnalyzeEntry> visible;
        if (m_groups.empty()) {
            visible = AnalyzeListPresentation::visibleEntries(all);
        } else {
            const std::set<std::string> &members = m_groups.back().memberIDs;
            for (const AnalyzeEntry &entry : all) {
                if (members.contains(entry.id))
                    visible.push_back(entry);
            }
            visible = AnalyzeListPresentation::visibleEntries(std::move(visible));
        }
        m_filteredEntries = std::move(visible);
        m_visibleEntries = &m_filteredEntries;
    }
    const bool grouping = m_mode == Mode::currentFolder && m_groups.empty();
    m_listRows = AnalyzeListPresentation::rows(*m_visibleEntries, grouping);
    m_totalLabel = analyzeByteText(totalBytes()) + (totalIsLowerBound() ? QStringLiteral("+") : QString());
    if (m_groups.empty()) {
        m_presentationTotalLabel = m_totalLabel;
    } else {
        std::int64_t sum = 0;
        bool lowerBound = false;
        for (const AnalyzeEntry &entry : *m_visibleEntries) {
            sum = AnalyzeListPresentation::saturatingAdd(sum, entry.measurement.displayBytes);
            lowerBound = lowerBound || entry.measurement.isLowerBound || !entry.fingerprint;
        }
        m_presentationTotalLabel = analyzeByteText(sum) + (lowerBound ? QStringLiteral("+") : QString());
    }
    ++m_presentationRevision;
    m_treemapCache.reset();
    emit presentationChanged();
}

std::vector<AnalyzeTreemapTile> AnalyzeController::treemapTiles(
    double width, double height, AnalyzeTreemapDensity density)
{
    const TreemapKey key {m_presentationRevision, width, height, density, m_groups.empty()};
    if (m_treemapCache && m_treemapCache->first == key)
        return m_treemapCache->second;
    std::vector<AnalyzeTreemapTile> tiles;
    if (std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0) {
        tiles = AnalyzeTreemapLayout::nativeLayout(*m_visibleEntries, {0, 0, width, height}, density,
            key.groupsByKind, treemapGap, m_dependencies.nameWidth);
    }
    m_treemapCache = std::pair(key, tiles);
    return tiles;
}

void AnalyzeController::cancel()
{
    if (m_refinementQueued)
        setRefinementMessage("Stopped. Showing what was measured so far.");
    cancelQueuedRefinement();
    m_pendingNavigation = Uuid::random();
    if (m_refining)
        setStoppingRefinement(true);
    if (m_operation)
        m_operation->stop.request_stop();
    if (m_removal)
        m_removal->request_stop();
}

} // namespace quarnvel
