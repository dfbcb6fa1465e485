/*
 * Walks the configured root folders for application bundles, then appends the applications found
 * through Linux desktop entries, and returns them as one Discovery with its issues and coverage
 * notes. discover sorts the roots and runs a single DiscoveryWalk over them; RootWalk is the
 * visitor the tree walker calls back, and it writes into that walk. The count of examined entries,
 * the set of seen paths and the result are shared by the roots, so entries spent in one root are
 * gone for the next. Folders that can't be read become issues and the walk goes on. Only an
 * invalid configuration or a cancellation makes discover return an error.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsInventory.h"
#include "apps/inventory/AppsPathNames.h"
#include "platform/PathText.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>

namespace quarnvel {

namespace {

constexpr const char *budgetSentence = "The application discovery entry limit was reached.";

// One discovery walk over all roots, sharing one entry budget.
class DiscoveryWalk {
public:
    DiscoveryWalk(const AppsConfiguration &configuration, const AppsProgress &progress, std::stop_token stop)
        : m_configuration(configuration)
        , m_progress(progress)
        , m_stop(std::move(stop))
    {
    }

    [[nodiscard]] AppsResult<void> walkRoot(const AppsInventoryRoot &root)
    {
        // Without a container grant this root is not walked at all. The note and the incomplete
        // mark are added only when its parent folder may hide content; otherwise the root is left
        // out silently.
        if (root.source == AppsSource::playCoverWrapper && !AppsFS::hasContainerGrant(root.url, m_configuration)) {
            if (AppsFS::mayHideContent(deletingLastPathComponent(root.url))) {
                m_discovery.coverageNotes.emplace_back(
                    "PlayCover apps weren't checked, so their related files can't be selected.");
                m_discovery.ownerInventoryIsComplete = false;
            }
            return {};
        }
        return walk(root);
    }

    // The desktop entries' applications, after the bundles, under the same entry budget.
    void addLinuxApplications()
    {
        // The Linux discovery gets a copy of the configuration whose limit is what the roots left
        // over: a limit of 1000 with 400 entries examined leaves 600. The floor of 0 keeps an
        // overspent budget from turning negative.
        AppsConfiguration remaining = m_configuration;
        remaining.maximumDiscoveryEntries
            = std::max<std::int64_t>(m_configuration.maximumDiscoveryEntries - m_examined, 0);
        AppsLinuxDiscovery linuxApplications = discoverLinuxApplications(remaining, m_stop);
        m_discovery.issues.insert(
            m_discovery.issues.end(), linuxApplications.issues.begin(), linuxApplications.issues.end());
        // Combined with the earlier value, so a stop in one of the bundle roots isn't lost when
        // the Linux part finishes normally.
        m_discovery.stopped = m_discovery.stopped || linuxApplications.stopped;
        for (AppsLinuxCandidate &candidate : linuxApplications.candidates) {
            // The path and source are copied out first because the whole candidate is moved into
            // the new element below.
            std::string url = candidate.app.url;
            const AppsSource source = candidate.app.source;
            m_discovery.candidates.push_back({std::move(url), source, std::move(candidate)});
        }
    }

    // Moves the result out, so call it once, after the last step of the walk.
    [[nodiscard]] AppsInventory::Discovery take() { return std::move(m_discovery); }

private:
    void issue(const std::string &path, std::string message)
    {
        m_discovery.issues.push_back({path, std::move(message)});
    }

    // The visitor of one root's walk.
    class RootWalk final : public TreeVisitor {
    public:
        RootWalk(DiscoveryWalk &discovery, const AppsInventoryRoot &root)
            : m_discovery(discovery)
            , m_root(root)
        {
        }

        WalkStep entered(const WalkFolder &folder, int /*fd*/) override
        {
            // The root itself has no parent and was already reported by walk, so only the folders
            // below it are reported here.
            if (folder.parent)
                m_discovery.progress(folder.path());
            return WalkStep::descend;
        }

        // Bounds the names of one folder by what is left of the shared budget, with 1 as the
        // floor: 250 left gives 250, and 0 left gives 1.
        std::optional<std::int64_t> namesBound(const WalkFolder & /*folder*/) override
        {
            return std::max<std::int64_t>(m_discovery.remaining(), 1);
        }

        WalkStep visit(const WalkEntry &entry) override
        {
            // Counts entries that are skipped below too: the budget limits what is looked at, not
            // how many bundles are found.
            ++m_discovery.m_examined;
            const std::string path = entry.path();
            if (!entry.stat) {
                // ENOENT means the entry vanished between the listing and the check, which is no
                // issue to report.
                if (entry.stat.error().code != ENOENT)
                    m_discovery.issue(path, "Couldn't check this item: " + errnoText(entry.stat.error().code));
                return WalkStep::skip;
            }
            // Tested before the directory check so that links and plain files named like an app
            // reach found as well. Skipping afterwards keeps the walk out of the bundle's
            // contents.
            if (hasAppExtension(entry.name)) {
                m_discovery.found(entry.folderFd, entry.name, path, *entry.stat, m_root);
                return WalkStep::skip;
            }
            if (entry.name.starts_with('.') || !entry.stat->isDirectory())
                return WalkStep::skip;
            const WalkFolder &folder = *entry.folder;
            // A "Utilities" folder directly in such a root is entered even when the depth bound
            // would refuse it; depthOf then measures the folders below it as if it were the root.
            const bool utilities = !folder.parent && m_root.resetsUtilitiesDepth && entry.name == "Utilities";
            return utilities || depthOf(folder) < m_root.maximumDepth ? WalkStep::descend : WalkStep::skip;
        }

        WalkStep failed(const WalkFailure &failure) override
        {
            const std::string path = failure.path();
            switch (failure.kind) {
            // The shared budget is used up. Setting stopped also makes walk pass over the roots
            // that are still to come.
            case WalkFailureKind::entries:
                m_discovery.m_discovery.stopped = true;
                m_discovery.issue(path, budgetSentence);
                break;
            // These limits are reported like a full folder but leave stopped unset, so the other
            // roots are still walked.
            case WalkFailureKind::children:
            case WalkFailureKind::cut:
            case WalkFailureKind::depth:
                m_discovery.issue(path, AppsError::from(AbsolutePathFS::entryLimitReached()).message());
                break;
            case WalkFailureKind::listing:
                m_discovery.issue(path, AppsError::from(AbsolutePathFS::listingFailed(failure.error)).message());
                break;
            // The failure is reported as an open error with ESTALE, whatever code it carries.
            case WalkFailureKind::changed:
                m_discovery.issue(path, AppsError::from(AbsolutePathFS::openFailed(path, ESTALE)).message());
                break;
            case WalkFailureKind::open:
                // A folder that was removed or replaced by something else since it was listed
                // isn't reported.
                if (failure.error != ENOENT && failure.error != ENOTDIR)
                    m_discovery.issue(path, AppsError::from(AbsolutePathFS::openFailed(path, failure.error)).message());
                break;
            }
            return WalkStep::skip;
        }

    private:
        // How deep the folder lies for the root's depth bound: its own "Utilities" counts as the root.
        [[nodiscard]] std::int64_t depthOf(const WalkFolder &folder) const
        {
            // Climbs to the ancestor directly below the root. For the root itself the loop doesn't
            // move and top has no parent, so nothing is subtracted; a folder of depth 2 inside
            // "Utilities" counts as 1.
            const WalkFolder *top = &folder;
            while (top->parent && top->parent->parent)
                top = top->parent;
            const bool underUtilities = top->parent && m_root.resetsUtilitiesDepth && top->name == "Utilities";
            return folder.depth - (underUtilities ? 1 : 0);
        }

        // The enclosing walk, not its result: m_discovery.m_discovery is the Discovery that take
        // hands out.
        DiscoveryWalk &m_discovery;
        const AppsInventoryRoot &m_root;
    };

    [[nodiscard]] std::int64_t remaining() const { return m_configuration.maximumDiscoveryEntries - m_examined; }

    void progress(const std::string &folder)
    {
        // The callback may be empty. It gets the folder and the number of candidates found so far.
        if (m_progress)
            m_progress({folder, static_cast<std::int64_t>(m_discovery.candidates.size()), 0});
    }

    // The root opened from "/" without following a link, then walked below it under the
    // budget the roots share.
    [[nodiscard]] AppsResult<void> walk(const AppsInventoryRoot &root)
    {
        // Cancelling is an error that drops the result, whereas a spent budget, tested next, is a
        // success that keeps what was found.
        if (m_stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        if (m_discovery.stopped)
            return {};
        progress(root.url);
        auto directory = AppsFS::openDirectory(root.url, m_stop);
        if (!directory) {
            const AppsError &error = directory.error();
            if (error.isCancelled())
                return std::unexpected(error);
            // A root that doesn't exist or isn't a folder is normal on many machines and gives no
            // issue; other failures are reported and the next root still gets its turn.
            if (error.kind != AppsError::Kind::filesystem || (error.code != ENOENT && error.code != ENOTDIR))
                issue(root.url, error.message());
            return {};
        }
        RootWalk visitor(*this, root);
        TreeWalkOptions options;
        options.order = namesByBytes;
        options.crossMounts = true;
        options.leaves = false;
        // Set anew for each root from what the earlier ones left: with a limit of 1000 and 300
        // examined, this root gets 700.
        options.limits.entries = std::max<std::int64_t>(remaining(), 0);
        options.limits.entriesMarkPath = true;
        const WalkEnd end = TreeWalk::runOpened(directory->get(), root.url, visitor, options, m_stop);
        if (end == WalkEnd::cancelled)
            return std::unexpected(AppsError::cancelled());
        // WalkEnd carries no error code, so EBADF is given as the cause.
        if (end == WalkEnd::rootFailed)
            issue(root.url, AppsError::from(AbsolutePathFS::listingFailed(EBADF)).message());
        return {};
    }

    // A bundle is never entered; a link or file named like one is noted unless it points into the system.
    void found(
        int dirFd, const std::string &name, const std::string &path, const RawStat &stat, const AppsInventoryRoot &root)
    {
        if (stat.isDirectory()) {
            // The first root to reach a path decides its source; meeting the same standardized
            // path again adds nothing.
            if (m_seen.insert(path::standardized(path)).second)
                m_discovery.candidates.push_back({path, root.source, std::nullopt});
            return;
        }
        if (AppsFS::isSystemApplicationLink(dirFd, name, deletingLastPathComponent(path)))
            return;
        m_discovery.coverageNotes.push_back("Skipped a linked app: " + path);
        // The skipped app may own files that can't be attributed to it now, so the list of owners
        // no longer counts as complete.
        m_discovery.ownerInventoryIsComplete = false;
    }

    // Held by reference, as is the progress callback, so both must outlive the walk.
    const AppsConfiguration &m_configuration;
    const AppsProgress &m_progress;
    std::stop_token m_stop;
    AppsInventory::Discovery m_discovery;
    std::int64_t m_examined = 0;
    std::set<std::string> m_seen;
};

} // namespace

AppsResult<AppsInventory::Discovery> AppsInventory::discover(
    const AppsConfiguration &configuration, const AppsProgress &progress, std::stop_token stop)
{
    if (auto valid = AppsFS::validateContext(configuration); !valid)
        return std::unexpected(valid.error());
    // A more specific root is walked before the root that contains it, so its bundles keep its source.
    std::vector<AppsInventoryRoot> roots = configuration.roots;
    // Path length stands in for nesting, since a folder inside another has the longer path:
    // /Applications/Setapp (20 characters) comes before /Applications (13). Roots of equal length
    // keep their configured order.
    std::stable_sort(roots.begin(), roots.end(),
        [](const AppsInventoryRoot &a, const AppsInventoryRoot &b) { return a.url.size() > b.url.size(); });
    DiscoveryWalk walk(configuration, progress, stop);
    for (const AppsInventoryRoot &root : roots) {
        if (auto walked = walk.walkRoot(root); !walked)
            return std::unexpected(walked.error());
    }
    walk.addLinuxApplications();
    // The Linux step returns no error of its own, so a stop requested during it is caught here,
    // before a partial result could pass for a full one.
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    return walk.take();
}

} // namespace quarnvel
