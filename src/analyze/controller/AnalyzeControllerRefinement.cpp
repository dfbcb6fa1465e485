/*
 * Keeps recent results as snapshots, brings their figures into line after a new measurement, and
 * decides when a scan cut short is run again with a larger budget. Snapshots are bounded by age,
 * number and total entries. Reconciling compares new figures with those last shown, carries them
 * to enclosing folders and forgets outdated views inside. A refinement is queued behind a delay,
 * and user actions that need the scanner cancel it or wait for the run to stop.
 */
#include "analyze/controller/AnalyzeController.h"
#include "analyze/controller/AnalyzeControllerRun.h"
#include "foundation/FileUrl.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/ContinueOn.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quarnvel {

std::size_t AnalyzeController::Snapshot::size() const
{
    // The outer dereference needs a non-null pointer; an empty optional behind it counts as no
    // entries.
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
    // A clock set back gives a negative age, which counts as expired just like one that is too
    // old. An expired snapshot is erased on lookup.
    if (std::isfinite(age) && age >= 0 && age <= snapshotValidity)
        return found->value;
    m_snapshots.erase(found);
    return std::nullopt;
}

void AnalyzeController::rememberSnapshot(const CacheKey &key)
{
    Snapshot current = snapshot();
    const std::size_t size = current.size();
    // Done before the size check, so a result too large to keep still removes the outdated one
    // under its key.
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
    // For example, with room for 10 entries, stored snapshots of 4 and then 5 plus a new one of 3
    // make 12; the 4 goes and 8 remain.
    while (m_snapshots.size() > snapshotsKept || total() > snapshotEntriesKept) {
        // The oldest stored; the new entry fits by itself, so it goes last.
        m_snapshots.erase(std::ranges::min_element(m_snapshots, {}, &CachedSnapshot::order));
    }
}

namespace {

using Figure = AnalyzeFigure;

Figure totalFigure(const AnalyzeScanResult &result)
{
    return {totalOf(result.entries), isLowerBound(result.entries, result.coverage)};
}

Figure entryFigure(const AnalyzeEntry &entry)
{
    return {entry.measurement.displayBytes, entry.measurement.isLowerBound};
}

// A figure cut short gives way to one that measured more: an exact one, or a larger one. An
// exact row and its folder's exact view may differ without any change (a row counts what the
// scan of its level counted), so between the two only a change shown by like figures counts.
bool supersedes(const Figure &newer, const Figure &older)
{
    // An exact 3 replaces "at least 5", and "at least 7" replaces "at least 5", but nothing
    // replaces an exact figure here.
    return older.second && (!newer.second || newer.first > older.first);
}

// Two exact figures of one kind (two totals of a folder's view, or two rows of one level)
// that differ: the folder changed between the two measurements.
bool changed(const Figure &before, const Figure &after)
{
    // Exact 40 then exact 55 is a change; "at least 40" then 55 is not, as the first walk may just
    // have stopped early.
    return !before.second && !after.second && before.first != after.first;
}

void setFigure(AnalyzeEntry &row, const Figure &figure)
{
    row.measurement.displayBytes = figure.first;
    row.measurement.isLowerBound = figure.second;
}

} // namespace

std::optional<AnalyzeFigure> newerFigure(const AnalyzeEntry &row, const AnalyzeViewFigures &views)
{
    // Views are keyed by folder path, so this lookup relies on a row's id being that same path.
    const auto view = views.find(row.id);
    if (view == views.end() || !supersedes(view->second, entryFigure(row)))
        return std::nullopt;
    return view->second;
}

bool takeNewerFigures(std::vector<AnalyzeEntry> &rows, const AnalyzeViewFigures &views)
{
    bool took = false;
    // Only figures are replaced; the rows keep their order.
    for (AnalyzeEntry &row : rows) {
        if (const std::optional<Figure> figure = newerFigure(row, views)) {
            setFigure(row, *figure);
            took = true;
        }
    }
    return took;
}

AnalyzeViewFigures AnalyzeController::viewFigures() const
{
    const std::string mode(toString(Mode::currentFolder));
    AnalyzeViewFigures views;
    for (const CachedSnapshot &cached : m_snapshots) {
        // The whole disk is left out, and the first snapshot wins if two share a path.
        if (cached.key.mode == mode && *cached.value.result && !cached.key.location.isWholeDisk())
            views.try_emplace(cached.key.location.url().path, totalFigure(**cached.value.result));
    }
    return views;
}

// Expects result() to be the fresh measurement of the given location. The order matters: the
// passes across, up and down compare with m_shownFigures, which takes the new rows and total only
// at the end.
void AnalyzeController::reconcileSnapshots(const AnalyzeLocation &measured)
{
    const std::string mode(toString(Mode::currentFolder));
    const auto folderResult = [&](const CachedSnapshot &cached) -> const AnalyzeScanResult * {
        return cached.key.mode == mode && *cached.value.result ? &**cached.value.result : nullptr;
    };
    // The pointer goes into m_snapshots and holds only until an element is added or erased.
    const auto snapshotAt = [&](const std::string &path) -> CachedSnapshot * {
        for (CachedSnapshot &cached : m_snapshots) {
            if (folderResult(cached) && !cached.key.location.isWholeDisk() && cached.key.location.url().path == path)
                return &cached;
        }
        return nullptr;
    };
    if (!result())
        return;
    // A folder never shown yields empty figures, so its first measurement cannot count as a
    // change.
    const auto shown = [this](const std::string &path) {
        const auto found = m_shownFigures.find(path);
        return found == m_shownFigures.end() ? ShownFigures {} : found->second;
    };
    // Across: a row cut short takes the total of its folder's own view where that measured more.
    const AnalyzeViewFigures views = viewFigures();
    // Looks before copying, so a result with nothing to take is neither copied nor set again.
    if (std::ranges::any_of(
            result()->entries, [&](const AnalyzeEntry &row) { return newerFigure(row, views).has_value(); })) {
        AnalyzeScanResult current = *result();
        (void)takeNewerFigures(current.entries, views);
        setResult(std::move(current));
    }
    if (!measured.isWholeDisk()) {
        // Up: the level that lists the folder as a row takes its total where that measured
        // more or the folder changed, then its own parent.
        std::string folder = measured.url().path;
        // Read after the pass across, so the total carried upward includes any figures taken
        // there.
        Figure figure = totalFigure(*result());
        // A folder that changed since its view last showed changes every level above it.
        const std::optional<Figure> earlierTotal = shown(folder).total;
        bool folderChanged = earlierTotal && changed(*earlierTotal, figure);
        // Each round climbs one level; the bound ends the climb even if the stored rows should
        // lead back to one another.
        for (std::size_t level = 0; level <= m_snapshots.size(); ++level) {
            CachedSnapshot *enclosing = nullptr;
            for (CachedSnapshot &cached : m_snapshots) {
                // Within this loop the name hides the lambda above and means the snapshot's own
                // result.
                const AnalyzeScanResult *shown = folderResult(cached);
                if (shown && std::ranges::any_of(shown->entries, [&](const AnalyzeEntry &entry) {
                        return entry.id == folder;
                    }))
                    enclosing = &cached;
            }
            if (!enclosing)
                break;
            // The stored result is const and shared, so a copy is patched and the pointer swapped
            // below.
            AnalyzeScanResult patched = **enclosing->value.result;
            const auto row = std::ranges::find(patched.entries, folder, &AnalyzeEntry::id);
            // With this row left as it is, the level's total cannot move, so the levels above need
            // no look.
            if (!folderChanged && !supersedes(figure, entryFigure(*row)))
                break;
            // If a folder goes from an exact 40 to 55 in a level totalling 100, that level becomes
            // 115 and its parent's row takes 115 next. Should the total not move, as when the sum
            // is saturated, folderChanged drops and only supersedes can carry on.
            const Figure before = totalFigure(patched);
            setFigure(*row, figure);
            m_shownFigures[folder].row = figure;
            figure = totalFigure(patched);
            // Carried up as long as the change moves the level's total, exact or cut short.
            folderChanged = folderChanged && before.first != figure.first;
            enclosing->value.result = std::make_shared<const std::optional<AnalyzeScanResult>>(std::move(patched));
            // The whole disk is the top level and has no path to look for in another snapshot.
            if (enclosing->key.location.isWholeDisk())
                break;
            folder = enclosing->key.location.url().path;
            m_shownFigures[folder].total = figure;
        }
    }
    // Down: a folder inside is forgotten when the measured folder's row for the folder that
    // holds it measured more than that folder's own view, or changed since it last showed.
    const std::vector<AnalyzeEntry> &children = result()->entries;
    // Collected first and erased after the loop, since erasing here would invalidate the iteration
    // and the pointer from snapshotAt.
    std::set<std::string> stale;
    for (const CachedSnapshot &cached : m_snapshots) {
        if (!folderResult(cached) || cached.key.location.isWholeDisk() || cached.key.location == measured)
            continue;
        const std::string &path = cached.key.location.url().path;
        if (!measured.isWholeDisk() && !pathInside(path, measured.url().path))
            continue;
        // The holder is the direct row on the way to the cached folder: for a cached /a/b/c under
        // a measured /a, that is /a/b.
        const auto holder
            = std::ranges::find_if(children, [&](const AnalyzeEntry &child) { return pathInside(path, child.id); });
        const CachedSnapshot *child = holder == children.end() ? nullptr : snapshotAt(holder->id);
        // Without a view of the holder itself there is no total to compare, so the cached folder
        // stays.
        if (!child)
            continue;
        // Still the row's figure from before this measurement, as the new rows are recorded only
        // below.
        const std::optional<Figure> before = shown(holder->id).row;
        if (supersedes(entryFigure(*holder), totalFigure(*folderResult(*child)))
            || (before && changed(*before, entryFigure(*holder))))
            stale.insert(path);
    }
    // Biggest-files snapshots of the same paths are kept.
    std::erase_if(m_snapshots, [&](const CachedSnapshot &cached) {
        return folderResult(cached) && !cached.key.location.isWholeDisk()
            && stale.contains(cached.key.location.url().path);
    });

    // Keeps the record bounded by dropping it whole. Afterwards a folder has to be shown again
    // before a change in it can be noticed.
    if (m_shownFigures.size() + children.size() > snapshotEntriesKept)
        m_shownFigures.clear();
    for (const AnalyzeEntry &row : children) {
        if (row.isDirectory)
            m_shownFigures[row.id].row = entryFigure(row);
    }
    if (!measured.isWholeDisk())
        m_shownFigures[measured.url().path].total = totalFigure(*result());
}

void AnalyzeController::queueAutomaticRefinement()
{
    if (m_automaticRefinementAttempted)
        return;
    const std::optional<AnalyzeCoverage> current = coverage();
    if (!current || !current->limitReached || hasPendingPlan())
        return;
    // Spent when queued, not when run: a refinement cancelled during the delay is not queued again
    // while this flag stands.
    m_automaticRefinementAttempted = true;
    setRefinementQueued(true);
    // Ties the delay to this run and place, so a timer firing after something newer has started
    // does nothing.
    m_refinementGeneration = m_generation;
    m_refinementTarget = std::pair(m_navigation.location, m_mode);
    m_refinementDelay.start(m_dependencies.automaticRefinementDelay);
}

void AnalyzeController::runQueuedRefinement()
{
    if (m_refinementGeneration != m_generation || !m_refinementTarget)
        return;
    setRefinementQueued(false);
    // Taken out before starting, so a second firing finds no target and returns.
    const auto [location, mode] = *std::exchange(m_refinementTarget, std::nullopt);
    if (m_navigation.location != location || m_mode != mode || isBusy() || hasPendingPlan() || m_operations.exclusive())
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

// Returns false when the caller should go on by itself, and true when the action will run once the
// scan has ended. A queued refinement is cancelled in both cases.
bool AnalyzeController::afterStoppingRefinement(std::function<void(AnalyzeController &)> action)
{
    cancelQueuedRefinement();
    if ((!m_refining && !m_scanning) || !m_operation)
        return false;
    const Uuid token = Uuid::random();
    // Only the latest request is carried out: after opening A and then B during one run, both
    // continuations fire, but A's token no longer matches.
    m_pendingNavigation = token;
    if (m_refining)
        setStoppingRefinement(true);
    m_scan.requestStop();
    (void)continueOn(this, m_scan.done(), [this, token, action = std::move(action)] {
        if (m_pendingNavigation == token)
            action(*this);
    });
    return true;
}

void AnalyzeController::refresh()
{
    // The replayed call comes through here again and starts the scan once nothing is left to stop.
    if (afterStoppingRefinement([](AnalyzeController &controller) { controller.refresh(); }))
        return;
    start({m_navigation.location, m_mode});
}

void AnalyzeController::loadIfNeeded()
{
    // Each mode has its own result, so a loaded folder map does not count for the biggest files.
    const bool hasResult = m_mode == Mode::biggestFiles ? largestResult().has_value() : result().has_value();
    if (!hasResult && !isBusy())
        refresh();
}

void AnalyzeController::scanLonger()
{
    // The longer budget is offered once per result, and only for one that stopped at a limit.
    // Unlike the queued refinement, this run is not marked automatic.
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
