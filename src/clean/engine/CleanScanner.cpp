#include "clean/engine/CleanScanner.h"

#include "clean/engine/CleanDiscoveryChecks.h"
#include "clean/engine/CleanNativeLogs.h"
#include "clean/engine/CleanScanRun.h"
#include "clean/engine/CleanSimulatorCatalog.h"
#include "clean/engine/CleanSupplementalCatalog.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"
#include "platform/fs/NoFollowFS.h"

#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::int64_t maximumSimulatorDevices = 4'096;

} // namespace

CleanScanner::CleanScanner(CleanScanConfiguration configuration)
    : m_configuration(std::move(configuration))
{
}

CleanResult<CleanScanResult> CleanScanner::scan(const Progress &progress, std::stop_token stop) const
{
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
    if (m_progress)
        m_progress({category, path, visited, m_shownBytes, static_cast<std::int64_t>(m_items.size())});
}

CleanResult<CleanScanResult> CleanScanRun::run()
{
    if (m_stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());
    m_start = std::chrono::system_clock::now();
    m_home = QV_TRY(NoFollowFS::openHome(m_configuration.home));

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

    if (m_stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());
    CleanScanResult result;
    result.id = Uuid::random();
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
    for (const CleanScanTarget &target : targets) {
        if (m_stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        if (totalSpent()) {
            if (!m_totalLimitRecorded)
                issue(target.url, totalLimitMessage);
            m_totalLimitRecorded = true;
            return {};
        }
        const std::optional<CleanCategory> category = target.root.category;
        report(category, target.url, m_total);
        if (CleanFS::isProtected(target.url, m_places)) {
            issue(target.url, protectedSourceMessage);
            continue;
        }
        if (CleanFS::isUnsupportedGenericCache(target.url, target.root, m_places)) {
            issue(target.url, specializedCacheMessage);
            continue;
        }

        CleanWalkState walk;
        if (auto inspected = inspect(target, walk); !inspected) {
            if (inspected.error().isCancellation()) {
                report(category, target.url, m_total + walk.visited);
                return inspected;
            }
            m_issues.push_back(CleanScanIssue::fromError(target.url, inspected.error()));
            m_total += walk.visited;
            if (totalSpent() && !m_totalLimitRecorded) {
                issue(target.url, totalLimitMessage);
                m_totalLimitRecorded = true;
            }
        } else {
            m_total += walk.visited;
        }
        report(category, target.url, m_total);
    }
    return {};
}

CleanResult<void> CleanScanRun::inspect(const CleanScanTarget &target, CleanWalkState &walk)
{
    const CleanScanRoot &root = target.root;
    Walked walked;
    walked.issuesBefore = m_issues.size();
    walked.owners = root.ownerBundleIDs;
    const std::vector<std::string> components = nofollow::pathComponents(target.url);
    if (root.ownerPolicy == CleanOwnerPolicy::inferFromPath && !components.empty())
        walked.owners.merge(CleanFS::inferredOwners(components.back(), m_configuration.activeBundleIDs));
    const std::int64_t limit = std::min(m_configuration.maximumTotalEntries - m_total, m_configuration.maximumEntries);

    const CleanDiscoveryChecks::Source source {
        target.url, root.category, root.isSimulatorGenerated, root.supplementalKind};
    if (root.linkPolicy == CleanLinkPolicy::unlinkEntries) {
        if (auto accepted = CleanDiscoveryChecks::linkedEntries(
                source, m_configuration, CleanDiscoveryChecks::AgeCheck::required, m_stop);
            !accepted)
            return accepted;
        walked.linked = true;
    }
    if (root.supplementalKind) {
        if (!m_configuration.includesSupplementalCatalog)
            return std::unexpected(CleanEngineError::invalidPlan("Supplemental discovery is not enabled."));
        (void)QV_TRY(CleanDiscoveryChecks::supplementalCandidate(target.url, root.category, *root.supplementalKind,
            m_configuration, CleanDiscoveryChecks::AgeCheck::required, m_stop));
    }

    const auto relative = QV_TRY(NoFollowFS::relativeComponents(target.url, m_configuration.home));
    const ParentEntry parent = QV_TRY(NoFollowFS::openParent(relative, m_home.get()));
    auto stat = sys::statAt(parent.fd.get(), parent.name);
    if (!stat)
        return std::unexpected(CleanEngineError::posix(target.url, stat.error().code));
    if (walked.linked && !stat->isDirectory())
        return std::unexpected(
            CleanEngineError::unsafePath("Linked-entry support requires an exact directory source."));
    walked.targetStat = *stat;

    const CleanWalkRequest request {parent.fd.get(), parent.name, target.url, stat->device, stat->mountId, limit,
        walked.linked ? CleanLinkPolicy::unlinkEntries : CleanLinkPolicy::reject};
    const CleanWalkProgress progress
        = [&](const std::string &path, std::int64_t visited) { report(root.category, path, m_total + visited); };
    if (auto done = CleanFS::walk(request, walk, m_issues, progress, m_stop); !done)
        return done;
    if (walk.records.empty())
        return {};
    walked.displayBytes = CleanNativeAccounting::displayBytes(walk.records,
        root.logPolicy ? CleanNativeAccounting::Sizes::logical : CleanNativeAccounting::Sizes::allocatedSingleLink);
    if (walked.displayBytes >= 1 || m_configuration.includesEmptyCandidates) {
        // The list grew by doubling; the result keeps it for the whole session.
        walk.records.shrink_to_fit();
        walked.records = std::move(walk.records);
        addItem(target, std::move(walked));
    }
    return {};
}

} // namespace quarnvel
