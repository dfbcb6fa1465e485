/*
 * Runs one scan from configuration to result. The configured roots are joined by discovered
 * simulator and supplemental sources, expanded into targets, and the accepted targets are measured
 * and adopted in order. Measuring may run ahead on other threads, so it writes to its own Measured
 * and leaves the run's totals, issues and items alone; adopt then folds it into that shared state
 * on the scan's own thread. One entry budget limits a single target and another the whole scan. A
 * failed target becomes an issue, while cancellation ends the scan without a result.
 */
#include "clean/engine/CleanScanner.h"

#include "clean/engine/CleanDiscoveryChecks.h"
#include "clean/engine/CleanNativeLogs.h"
#include "clean/engine/CleanScanAhead.h"
#include "clean/engine/CleanScanRun.h"
#include "clean/engine/CleanSimulatorCatalog.h"
#include "clean/engine/CleanSupplementalCatalog.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unistd.h>

namespace quarnvel {

namespace {

// Discovery lowers this further when the configuration's maximumEntries is smaller.
constexpr std::int64_t maximumSimulatorDevices = 4'096;

// The bytes both begin with, compared a block at a time: a deep tree's paths run long alike.
std::size_t sharedPrefix(std::string_view a, std::string_view b)
{
    constexpr std::size_t block = 64;
    const std::size_t shortest = std::min(a.size(), b.size());
    std::size_t at = 0;
    // The bound keeps memcmp inside both strings. The loop stops at the first block that differs
    // or is incomplete, and the byte loop then finds the exact place: with 130 shared bytes, two
    // blocks give 128 and two single steps give 130.
    while (at + block <= shortest && std::memcmp(a.data() + at, b.data() + at, block) == 0)
        at += block;
    while (at < shortest && a[at] == b[at])
        ++at;
    return at;
}

} // namespace

CleanScanner::CleanScanner(CleanScanConfiguration configuration)
    : m_configuration(std::move(configuration))
{
}

CleanResult<CleanScanResult> CleanScanner::scan(const Progress &progress, std::stop_token stop) const
{
    // The run keeps references to the configuration and the callback; both outlive it, because the
    // temporary ends with this statement.
    return CleanScanRun(m_configuration, progress, std::move(stop)).run();
}

CleanScanRun::CleanScanRun(
    const CleanScanConfiguration &configuration, const CleanScanner::Progress &progress, std::stop_token stop)
    : m_configuration(configuration)
    , m_places(configuration.places())
    , m_progress(progress)
    , m_stop(std::move(stop))
{
}

void CleanScanRun::issue(const std::string &path, std::string message)
{
    m_issues.push_back({path, std::move(message), std::nullopt});
}

void CleanScanRun::report(std::optional<CleanCategory> category, const std::string &path, std::int64_t visited) const
{
    // An empty callback is allowed by scan's default argument, and calling an empty std::function
    // would throw.
    if (m_progress)
        m_progress({category, path, visited, m_shownBytes, static_cast<std::int64_t>(m_items.size())});
}

CleanResult<CleanScanResult> CleanScanRun::run()
{
    if (m_stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());
    m_start = std::chrono::system_clock::now();
    m_home = QV_TRY(NoFollowFS::openHome(m_configuration.home));

    // A copy, because discovered sources are appended and the configuration is const. Configured
    // roots therefore come first, then simulator, then supplemental sources.
    std::vector<CleanScanRoot> sources = m_configuration.roots;
    if (m_configuration.includesSimulatorCatalog) {
        auto simulators = QV_TRY(CleanSimulatorCatalog::discover(
            m_configuration, ::getuid(), maximumSimulatorDevices, CleanDiscoveryChecks::maximumPlistBytes, m_stop));
        m_issues.insert(m_issues.end(), simulators.issues.begin(), simulators.issues.end());
        for (const CleanSimulatorCatalog::Candidate &candidate : simulators.candidates)
            sources.push_back(candidate.root());
    }
    if (m_configuration.includesSupplementalCatalog) {
        const CleanSupplementalCatalog::Progress examined
            = [this](const std::string &url) { report(CleanCategory::developerTools, url, 0); };
        auto supplemental = QV_TRY(CleanSupplementalCatalog::discover(m_configuration, examined, m_stop));
        m_issues.insert(m_issues.end(), supplemental.issues.begin(), supplemental.issues.end());
        m_notes = std::move(supplemental.coverageNotes);
        for (const CleanSupplementalCatalog::Candidate &candidate : supplemental.candidates)
            sources.push_back(candidate.root());
    }

    if (auto expanded = expandSources(sources); !expanded)
        return std::unexpected(expanded.error());
    if (auto inspected = inspectTargets(acceptedTargets()); !inspected)
        return std::unexpected(inspected.error());

    // A stop raised during the last target still ends as cancelled, so a caller does not mistake
    // it for a finished scan.
    if (m_stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());
    CleanScanResult result;
    result.id = Uuid::random();
    // Taken after the walks, so this is when the scan ended, not m_start.
    result.scannedAt = std::chrono::system_clock::now();
    result.home = m_configuration.home;
    result.items = std::move(m_items);
    result.issues = std::move(m_issues);
    result.catalogNote = CleanScanner::catalogNote;
    for (const std::string &note : m_notes)
        result.catalogNote += " " + note;
    return result;
}

CleanResult<void> CleanScanRun::inspectTargets(const std::vector<CleanScanTarget> &targets)
{
    // Measured ahead with the whole per-target budget; one that the total budget leaves less
    // is measured again when its turn comes.
    std::vector<std::optional<Measured>> ahead(targets.size());
    // Workers write to separate slots of ahead, which is sized beforehand and does not reallocate.
    // The pool is declared after the slots so that it is destroyed before them on every return.
    CleanScanAhead pool(
        targets.size(), m_configuration.workers,
        [&](std::size_t index, std::stop_token stop) {
            // Tested here as well as in the loop below, so that a skipped source is not walked
            // ahead; only the loop records the issue.
            if (!skipReason(targets[index]))
                ahead[index]
                    = measure(targets[index], m_configuration.maximumEntries, WalkProgress::kept, std::move(stop));
        },
        m_stop);
    for (std::size_t index = 0; index < targets.size(); ++index) {
        const CleanScanTarget &target = targets[index];
        if (m_stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        // Running out of budget is a success with partial results: the first target left over
        // carries the issue, unless adopt has already recorded it.
        if (totalSpent()) {
            if (!m_totalLimitRecorded)
                issue(target.url, totalLimitMessage);
            m_totalLimitRecorded = true;
            return {};
        }
        report(target.root.category, target.url, m_total);
        if (const char *reason = skipReason(target)) {
            issue(target.url, reason);
            continue;
        }
        // With a total of 1000, 700 already counted and 400 per target, the limit is 300. A walk
        // made ahead with 400 is then discarded and repeated with 300, so the total holds as if
        // targets were walked in turn.
        const std::int64_t limit
            = std::min(m_configuration.maximumTotalEntries - m_total, m_configuration.maximumEntries);
        // The wait comes first: the slot is read only after it returns true.
        const bool measuredAhead = pool.wait(index) && ahead[index] && ahead[index]->limit == limit;
        Measured measured
            = measuredAhead ? std::move(*ahead[index]) : measure(target, limit, WalkProgress::shown, m_stop);
        ahead[index].reset();
        if (auto adopted = adopt(target, std::move(measured)); !adopted)
            return adopted;
    }
    return {};
}

// Reads nothing but the target and the constant m_places, so workers and the main loop may call it
// at the same time.
const char *CleanScanRun::skipReason(const CleanScanTarget &target) const
{
    if (CleanFS::isProtected(target.url, m_places))
        return protectedSourceMessage;
    if (CleanFS::isUnsupportedGenericCache(target.url, target.root, m_places))
        return specializedCacheMessage;
    return nullptr;
}

CleanResult<void> CleanScanRun::adopt(const CleanScanTarget &target, Measured measured)
{
    const std::optional<CleanCategory> category = target.root.category;
    std::string path;
    // Replays the progress a walk ahead kept; a shown walk leaves this list empty. After "/a/bc",
    // a report with 3 shared bytes and the rest "d" gives "/a/d". Counts are per walk, hence the
    // added m_total.
    for (const Measured::Report &walked : measured.reports) {
        path.resize(walked.shared);
        path += walked.rest;
        report(category, path, m_total + walked.visited);
        if (m_stop.stop_requested()) {
            report(category, target.url, m_total + walked.visited);
            return std::unexpected(CleanEngineError::cancelled());
        }
    }
    // Must be read before the target's issues are appended, so that it marks where they begin.
    measured.walked.issuesBefore = m_issues.size();
    m_issues.insert(m_issues.end(), std::make_move_iterator(measured.issues.begin()),
        std::make_move_iterator(measured.issues.end()));
    if (!measured.outcome) {
        if (measured.outcome.error().isCancellation()) {
            report(category, target.url, m_total + measured.visited);
            return measured.outcome;
        }
        // The scan goes on after a failed target, but the entries it visited still count against
        // the total.
        m_issues.push_back(CleanScanIssue::fromError(target.url, measured.outcome.error()));
        m_total += measured.visited;
        // The flag keeps inspectTargets from recording the same limit again at the next target.
        if (totalSpent() && !m_totalLimitRecorded) {
            issue(target.url, totalLimitMessage);
            m_totalLimitRecorded = true;
        }
    } else {
        if (measured.itemized)
            addItem(target, std::move(measured.walked));
        m_total += measured.visited;
    }
    report(category, target.url, m_total);
    return {};
}

// The limit is stored before the walk, which reads it from measured; inspectTargets later compares
// it to decide whether the result can be used.
CleanScanRun::Measured CleanScanRun::measure(
    const CleanScanTarget &target, std::int64_t limit, WalkProgress progress, std::stop_token stop) const
{
    Measured measured;
    measured.limit = limit;
    measured.outcome = walk(target, measured, progress, std::move(stop));
    return measured;
}

CleanResult<void> CleanScanRun::walk(
    const CleanScanTarget &target, Measured &measured, WalkProgress progress, std::stop_token stop) const
{
    const CleanScanRoot &root = target.root;
    Walked &walked = measured.walked;
    walked.owners = root.ownerBundleIDs;
    const std::vector<std::string> components = nofollow::pathComponents(target.url);
    if (root.ownerPolicy == CleanOwnerPolicy::inferFromPath && !components.empty())
        walked.owners.merge(CleanFS::inferredOwners(components.back(), m_configuration.activeBundleIDs));

    const CleanDiscoveryChecks::Source source {
        target.url, root.category, root.isSimulatorGenerated, root.supplementalKind};
    // The check must pass before linked is set, since that flag switches the walk below from
    // rejecting links to unlinkEntries.
    if (root.linkPolicy == CleanLinkPolicy::unlinkEntries) {
        if (auto accepted = CleanDiscoveryChecks::linkedEntries(
                source, m_configuration, CleanDiscoveryChecks::AgeCheck::required, stop);
            !accepted)
            return accepted;
        walked.linked = true;
    }
    if (root.supplementalKind) {
        if (!m_configuration.includesSupplementalCatalog)
            return std::unexpected(CleanEngineError::invalidPlan("Supplemental discovery is not enabled."));
        (void)QV_TRY(CleanDiscoveryChecks::supplementalCandidate(target.url, root.category, *root.supplementalKind,
            m_configuration, CleanDiscoveryChecks::AgeCheck::required, stop));
    }

    // The target is reached from the open home descriptor, and the stat and the walk both use the
    // same parent descriptor and name rather than resolving the full path again.
    const auto relative = QV_TRY(NoFollowFS::relativeComponents(target.url, m_configuration.home));
    const ParentEntry parent = QV_TRY(NoFollowFS::openParent(relative, m_home.get()));
    auto stat = sys::statAt(parent.fd.get(), parent.name);
    if (!stat)
        return std::unexpected(CleanEngineError::posix(target.url, stat.error().code));
    if (walked.linked && !stat->isDirectory())
        return std::unexpected(
            CleanEngineError::unsafePath("Linked-entry support requires an exact directory source."));
    walked.targetStat = *stat;

    const CleanWalkRequest request {parent.fd.get(), parent.name, target.url, stat->device, stat->mountId,
        measured.limit, walked.linked ? CleanLinkPolicy::unlinkEntries : CleanLinkPolicy::reject};
    CleanWalkState state;
    // Reads m_total and the item list through report, so it belongs on the scan's thread; workers
    // use kept instead.
    const CleanWalkProgress shown
        = [&](const std::string &path, std::int64_t visited) { report(root.category, path, m_total + visited); };
    std::string last;
    // Stores the difference from the previous path: "/a/b" followed by "/a/c" keeps 3 shared bytes
    // and "c". The variable last must end up equal to path, or later differences would rebuild
    // wrong paths.
    const CleanWalkProgress kept = [&](const std::string &path, std::int64_t visited) {
        const std::size_t shared = sharedPrefix(last, path);
        measured.reports.push_back({shared, path.substr(shared), visited});
        last.resize(shared);
        last.append(path, shared);
    };
    const auto done = CleanFS::walk(
        request, state, measured.issues, progress == WalkProgress::shown ? shown : kept, std::move(stop));
    // Set before the error test so that adopt can charge a failed walk to the total.
    measured.visited = state.visited;
    if (!done)
        return done;
    if (state.records.empty())
        return {};
    walked.displayBytes = CleanNativeAccounting::displayBytes(state.records,
        root.logPolicy ? CleanNativeAccounting::Sizes::logical : CleanNativeAccounting::Sizes::allocatedSingleLink);
    // A target showing zero bytes yields no item unless the configuration asks for empty ones, yet
    // its entries are still counted.
    if (walked.displayBytes >= 1 || m_configuration.includesEmptyCandidates) {
        state.records.sortByRelativePath();
        state.records.finishAppending(); // the result keeps it for the whole session
        walked.records = std::move(state.records);
        measured.itemized = true;
    }
    return {};
}

} // namespace quarnvel
