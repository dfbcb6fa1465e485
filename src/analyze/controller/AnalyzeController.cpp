/*
 * Holds the scan results, mode, open groups and selection of the analyze page, and derives from
 * them what the page shows. A change to the result, mode or groups first swaps the state, then
 * rebuilds the presentation, then emits its signal, so slots read matching data. Each rebuild
 * raises a revision that is part of the treemap key, which makes older layouts recognisable as
 * stale. Large layouts run in the background, and replaced data is released there too. Results are
 * shared and const, so the presentation can point into them without copying.
 */
#include "analyze/controller/AnalyzeController.h"

#include "analyze/controller/AnalyzeControllerRun.h"
#include "analyze/controller/AnalyzeByteText.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

namespace quarnvel {

// Adds through saturatingAdd instead of a plain +, because signed overflow is undefined in C++. An
// empty list gives 0.
std::int64_t totalOf(const std::vector<AnalyzeEntry> &entries)
{
    std::int64_t total = 0;
    for (const AnalyzeEntry &entry : entries)
        total = AnalyzeListPresentation::saturatingAdd(total, entry.measurement.displayBytes);
    return total;
}

// Incomplete coverage is enough on its own, even when each listed entry was measured exactly.
// Missing coverage proves nothing either way, so then the entries decide; with no entries the
// answer is false.
bool isLowerBound(const std::vector<AnalyzeEntry> &entries, const std::optional<AnalyzeCoverage> &coverage)
{
    if (coverage && !coverage->isComplete)
        return true;
    return std::ranges::any_of(entries, [](const AnalyzeEntry &entry) { return entry.measurement.isLowerBound; });
}

namespace {

// What a tile without an entry of its own shows of its members' bytes: "+" unless every
// member was measured exactly, "Unavailable" when none was.
QString membersByteText(const AnalyzeTreemapTile &tile, const std::vector<AnalyzeEntry> &entries)
{
    // A set, so the pass over the entries needs one cheap lookup per entry instead of a search
    // through the member list.
    const std::unordered_set<std::string> ids(tile.memberIDs.begin(), tile.memberIDs.end());
    bool any = false;
    bool fingerprinted = false;
    bool exact = true;
    for (const AnalyzeEntry &entry : entries) {
        if (!ids.contains(entry.id))
            continue;
        any = true;
        fingerprinted = fingerprinted || entry.fingerprint;
        // One member that has no fingerprint or is a lower bound spoils the whole sum. Of two
        // members, one exact and one without a fingerprint, the text is the tile's size with "+";
        // if neither has a fingerprint it is "Unavailable".
        exact = exact && entry.fingerprint && !entry.measurement.isLowerBound;
    }
    // No member was found among the entries, so nothing is known about how they were measured and
    // the tile's own size stands without a mark.
    if (!any)
        return analyzeByteText(tile.size);
    if (!fingerprinted)
        return QStringLiteral("Unavailable");
    return analyzeByteText(tile.size) + (exact ? QString() : QStringLiteral("+"));
}

// Works from its arguments alone, so it can run on the caller's thread or in a background task.
// memberBytes runs parallel to tiles: the same index belongs to the same tile, and a tile with its
// own entry gets an empty string to keep the positions aligned.
AnalyzeController::Treemap layOutTreemap(const AnalyzeController::TreemapKey &key,
    const std::vector<AnalyzeEntry> &entries, const AnalyzeTreemapLayout::NameWidth &nameWidth)
{
    AnalyzeController::Treemap treemap {key, {}, {}};
    // A view without a usable size gets no tiles. The key is still stored, so the empty layout
    // counts as the answer for that size.
    if (!std::isfinite(key.width) || !std::isfinite(key.height) || key.width <= 0 || key.height <= 0)
        return treemap;
    treemap.tiles = AnalyzeTreemapLayout::nativeLayout(entries, {0, 0, key.width, key.height}, key.density,
        key.groupsByKind, AnalyzeController::treemapGap, nameWidth);
    for (const AnalyzeTreemapTile &tile : treemap.tiles)
        treemap.memberBytes.push_back(tile.entry ? QString() : membersByteText(tile, entries));
    return treemap;
}

// The outer optional says whether the caller chose at all, the inner one whether there is a cache.
// An outer value holding nullopt therefore means no cache, also outside a fixture; with no outer
// value a fixture gets none and other configurations get the production cache.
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

// The parameters are moved into m_configuration and m_dependencies, so the later initialisers read
// the members instead. Members are initialised in the order of their declaration, so these two
// must stay declared ahead of those that use them.
AnalyzeController::AnalyzeController(AppOperationCoordinator &operations, AnalyzeScanConfiguration configuration,
    AnalyzeControllerDependencies dependencies, std::optional<std::optional<AnalyzeResultCache>> resultCache,
    QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_configuration(std::move(configuration))
    , m_dependencies(std::move(dependencies))
    , m_resultCache(chosenCache(resultCache, m_configuration))
    , m_navigation {AnalyzeLocation::wholeDisk(), {}, {}, m_configuration}
    , m_volumes(m_configuration.volumes())
    , m_trash(std::make_shared<AnalyzeTrashService>(m_configuration.replacingGrantedRoots({}),
          m_dependencies.runningApplications, m_dependencies.selfApplication))
    , m_readAccess(m_configuration.isFixture() ? nullptr : m_dependencies.readAccessDefaults)
    , m_hasReadAccessGrants(m_readAccess.count() > 0)
{
    m_refinementDelay.setSingleShot(true);
    connect(&m_refinementDelay, &QTimer::timeout, this, [this] { runQueuedRefinement(); });
    m_progressDrain.setInterval(m_dependencies.progressInterval);
    connect(&m_progressDrain, &QTimer::timeout, this, &AnalyzeController::drainProgress);
    // Gives m_presentation an entry list from the start, even before a scan; the background layout
    // dereferences that pointer without a check.
    recomputePresentation();
    watchMounts();
}

AnalyzeController::~AnalyzeController()
{
    m_refinementDelay.stop();
}

void AnalyzeController::setResult(std::optional<AnalyzeScanResult> result)
{
    setResult(std::make_shared<const std::optional<AnalyzeScanResult>>(std::move(result)));
}

// Retiring drops only this reference to the old result. The old presentation may still point into
// its entries and keeps it alive until showPresentation replaces it.
void AnalyzeController::setResult(SharedResult result)
{
    retire(std::exchange(m_result, std::move(result)));
    recomputePresentation();
    emit resultChanged();
}

void AnalyzeController::setLargestResult(std::optional<AnalyzeLargestFilesResult> result)
{
    setLargestResult(std::make_shared<const std::optional<AnalyzeLargestFilesResult>>(std::move(result)));
}

void AnalyzeController::setLargestResult(SharedLargestResult result)
{
    retire(std::exchange(m_largestResult, std::move(result)));
    recomputePresentation();
    emit largestResultChanged();
}

// Lets the last reference go in a background task, since freeing a large result takes time. A
// shared_ptr to void still runs the right destructor, so one function serves all types. If someone
// else holds the object, it lives on and is freed by its last owner instead.
void AnalyzeController::retire(std::shared_ptr<const void> replaced)
{
    (void)backgroundWork(TaskPriority::utility, {}, [replaced = std::move(replaced)](std::stop_token) mutable {
        // Reset inside the task, so the release does not wait for wherever the closure itself is
        // destroyed.
        replaced.reset();
    });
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
    // The title is stored before the message is published, so a slot that reads both on the
    // message's signal gets a matching pair.
    m_errorTitle = std::move(title);
    setErrorMessage(std::move(message));
}

void AnalyzeController::setSizingIDs(std::set<std::string> ids)
{
    // An equal set sends no signal and leaves the stored one in place.
    if (ids == m_sizingIDs)
        return;
    // Twenty thousand names while a large folder is sized.
    retire(std::make_shared<const std::set<std::string>>(std::exchange(m_sizingIDs, std::move(ids))));
    emit sizingIDsChanged();
}

void AnalyzeController::setShowingIssues(bool showing)
{
    publish(m_showingIssues, showing, &AnalyzeController::showingIssuesChanged);
}

// A refinement that is only queued has its own flag, m_refinementQueued, which is not counted
// here.
bool AnalyzeController::isBusy() const
{
    return m_scanning || m_refining || m_moving || m_preparing;
}

std::optional<Date> AnalyzeController::scannedAt() const
{
    if (m_mode == Mode::biggestFiles)
        return largestResult() ? std::optional(largestResult()->scannedAt) : std::nullopt;
    return result() ? std::optional(result()->scannedAt) : std::nullopt;
}

std::optional<AnalyzeCoverage> AnalyzeController::coverage() const
{
    if (m_mode == Mode::biggestFiles)
        return largestResult() ? std::optional(largestResult()->coverage) : std::nullopt;
    return result() ? std::optional(result()->coverage) : std::nullopt;
}

const std::vector<AnalyzeEntry> &AnalyzeController::entries() const
{
    // Returned by reference when there is no result, so it has to outlive the call; callers may
    // also keep a pointer to it.
    static const std::vector<AnalyzeEntry> none;
    if (m_mode == Mode::biggestFiles)
        return largestResult() ? largestResult()->entries : none;
    return result() ? result()->entries : none;
}

std::vector<AnalyzeScanIssue> AnalyzeController::issues() const
{
    if (m_mode != Mode::biggestFiles)
        return result() ? result()->issues : std::vector<AnalyzeScanIssue> {};
    const std::optional<AnalyzeLargestFilesResult> &largest = largestResult();
    if (!largest)
        return {};
    // Copied because two lists are joined: the scan's issues come first, those of the index after
    // them.
    std::vector<AnalyzeScanIssue> all = largest->issues;
    all.insert(all.end(), largest->indexIssues.begin(), largest->indexIssues.end());
    return all;
}

// Searches all entries of the current mode, not just the visible ones, so a selection outside the
// open group is still found. An empty id counts as no selection, and an id the current result
// lacks gives nullopt.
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
    return totalOf(entries());
}

bool AnalyzeController::totalIsLowerBound() const
{
    return isLowerBound(entries(), coverage());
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

// Static and fed only by its arguments. The entries in all must either lie in the object that
// owner keeps alive or live for the whole program, as the empty list from entries() does, because
// the result may point straight at them.
AnalyzeController::Presentation AnalyzeController::present(const std::shared_ptr<const void> &owner,
    const std::vector<AnalyzeEntry> &all, const std::optional<AnalyzeCoverage> &coverage, Mode mode,
    const std::vector<AnalyzePresentationGroup> &groups)
{
    Presentation presentation;
    // The cheap path: with no open group and entries already filtered and ordered, the list is
    // shared instead of copied.
    if (groups.empty() && AnalyzeListPresentation::isVisibleInDisplayOrder(all)) {
        // Owned together with the result it lies in.
        presentation.visibleEntries = std::shared_ptr<const std::vector<AnalyzeEntry>>(owner, &all);
    } else {
        std::vector<AnalyzeEntry> visible;
        if (groups.empty()) {
            visible = AnalyzeListPresentation::visibleEntries(all);
        } else {
            // Only the innermost open group filters; the ones before it are the path that led
            // there.
            const std::set<std::string> &members = groups.back().memberIDs;
            for (const AnalyzeEntry &entry : all) {
                if (members.contains(entry.id))
                    visible.push_back(entry);
            }
            visible = AnalyzeListPresentation::visibleEntries(std::move(visible));
        }
        presentation.visibleEntries = std::make_shared<const std::vector<AnalyzeEntry>>(std::move(visible));
    }
    // The rows point into this vector, so they must be built from the shared copy and not from a
    // local list that is about to go away.
    const std::vector<AnalyzeEntry> &visible = *presentation.visibleEntries;
    presentation.listRows = AnalyzeListPresentation::rows(visible, mode == Mode::currentFolder && groups.empty());
    presentation.listTotalBytes = AnalyzeListPresentation::totalSize(presentation.listRows);
    // Without a group, entries left out of the visible list are counted as well.
    presentation.itemCount = groups.empty() ? all.size() : visible.size();
    presentation.totalLabel
        = analyzeByteText(totalOf(all)) + (isLowerBound(all, coverage) ? QStringLiteral("+") : QString());
    if (groups.empty()) {
        presentation.presentationTotalLabel = presentation.totalLabel;
    } else {
        // A group is stricter than the whole: an entry without a fingerprint also earns the "+",
        // since its bytes may be missing from the sum.
        const bool lowerBound = std::ranges::any_of(visible, [](const AnalyzeEntry &entry) {
            return entry.measurement.isLowerBound || !entry.fingerprint;
        });
        presentation.presentationTotalLabel
            = analyzeByteText(totalOf(visible)) + (lowerBound ? QStringLiteral("+") : QString());
    }
    return presentation;
}

void AnalyzeController::recomputePresentation()
{
    // Must pick the same result as entries() does for this mode; with the other one as owner, the
    // shared entries could be freed while still shown.
    const std::shared_ptr<const void> owner = m_mode == Mode::biggestFiles
        ? std::shared_ptr<const void>(m_largestResult)
        : std::shared_ptr<const void>(m_result);
    showPresentation(present(owner, entries(), coverage(), m_mode, m_groups));
}

void AnalyzeController::showPresentation(Presentation presentation)
{
    Presentation replaced = std::exchange(m_presentation, std::move(presentation));
    // Raised before the signal, so a slot that asks for a treemap builds its key with the new
    // revision.
    ++m_presentationRevision;
    emit presentationChanged();
    // The replaced rows point into the replaced entries, so they go together.
    retire(std::make_shared<const Presentation>(std::move(replaced)));
}

// Any new presentation changes the revision and so the key, even at the same size. Tiles are
// grouped by kind only while no group is open.
AnalyzeController::TreemapKey AnalyzeController::treemapKey(
    double width, double height, AnalyzeTreemapDensity density) const
{
    return {m_presentationRevision, width, height, density, m_groups.empty()};
}

// Lays out at once whatever the number of entries, so the tiles always match the request, at the
// price of blocking the caller. The treemap function below may return an older layout instead.
std::vector<AnalyzeTreemapTile> AnalyzeController::treemapTiles(
    double width, double height, AnalyzeTreemapDensity density)
{
    const TreemapKey key = treemapKey(width, height, density);
    if (!m_treemap || m_treemap->key != key)
        m_treemap = std::make_shared<const Treemap>(layOutTreemap(key, visibleEntries(), m_dependencies.nameWidth));
    return m_treemap->tiles;
}

// Answers from the stored layout if the key matches, lays out small lists at once, and leaves
// large ones to the background. In that last case it returns what it has: asked for width 820 with
// 800 stored, it gives the 800 layout now and treemapChanged follows. The caller must expect null
// before the first layout and should compare the key.
std::shared_ptr<const AnalyzeController::Treemap> AnalyzeController::treemap(
    double width, double height, AnalyzeTreemapDensity density)
{
    const TreemapKey key = treemapKey(width, height, density);
    if (m_treemap && m_treemap->key == key)
        return m_treemap;
    if (visibleEntries().size() <= inlineLayoutEntries) {
        m_treemap = std::make_shared<const Treemap>(layOutTreemap(key, visibleEntries(), m_dependencies.nameWidth));
        return m_treemap;
    }
    // Overwrites an earlier wish, so only the newest size is kept. If 810 and then 820 are asked
    // for while 800 is being laid out, 810 is skipped.
    m_treemapWanted = key;
    layOutTreemapInBackground();
    return m_treemap;
}

// Runs one layout at a time and calls itself when it ends, to pick up a wish that arrived
// meanwhile. A wish for an older revision is not started, since its entries are no longer the ones
// shown.
void AnalyzeController::layOutTreemapInBackground()
{
    if (m_layingOutTreemap || !m_treemapWanted || m_treemapWanted->revision != m_presentationRevision)
        return;
    m_layingOutTreemap = true;
    // The task captures copies and not the controller. Its share of the entries keeps them alive
    // even if the presentation is replaced while it runs.
    auto laidOut = backgroundWork(TaskPriority::userInitiated, {},
        [key = *m_treemapWanted, entries = m_presentation.visibleEntries, nameWidth = m_dependencies.nameWidth](
            std::stop_token) { return std::make_shared<const Treemap>(layOutTreemap(key, *entries, nameWidth)); });
    (void)continueOn(this, std::move(laidOut), [this](std::shared_ptr<const Treemap> made) {
        m_layingOutTreemap = false;
        // A layout of the current presentation beats a stale one, also at an older size.
        if (made->key.revision == m_presentationRevision) {
            retire(std::exchange(m_treemap, made));
            emit treemapChanged();
        }
        // Cleared only if nothing newer was asked for. Left in place, a finished wish would start
        // the same layout over and over.
        if (m_treemapWanted == made->key)
            m_treemapWanted.reset();
        layOutTreemapInBackground();
    });
}

void AnalyzeController::cancel()
{
    // Read before the queue is cancelled, so the message appears only when a waiting refinement is
    // really dropped.
    if (m_refinementQueued)
        setRefinementMessage("Stopped. Showing what was measured so far.");
    cancelQueuedRefinement();
    // A fresh id, so work that compares itself with the earlier one no longer matches.
    m_pendingNavigation = Uuid::random();
    if (m_refining)
        setStoppingRefinement(true);
    m_scan.requestStop();
    m_removal.requestStop();
}

// Requests the stop first and then waits for the scan and the removal. The future ends only when
// both have, in whichever order they finish.
QFuture<void> AnalyzeController::stopAndWait()
{
    cancel();
    QFuture<void> operationDone = m_scan.done();
    // Waiting for one and then the other ends once both have.
    return afterEnded(this, m_removal.done(), [operationDone] { return operationDone; });
}

} // namespace quarnvel
