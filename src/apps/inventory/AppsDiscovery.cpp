#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsInventory.h"
#include "apps/inventory/AppsPathNames.h"
#include "platform/PathText.h"
#include "platform/Sys.h"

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
        if (root.source == AppsSource::playCoverWrapper && !AppsFS::hasContainerGrant(root.url, m_configuration)) {
            if (AppsFS::mayHideContent(deletingLastPathComponent(root.url))) {
                m_discovery.coverageNotes.emplace_back(
                    "PlayCover apps weren't checked, so their related files can't be selected.");
                m_discovery.ownerInventoryIsComplete = false;
            }
            return {};
        }
        return walk(root.url, root, 0, true);
    }

    // The desktop entries' applications, after the bundles, under the same entry budget.
    void addLinuxApplications()
    {
        AppsConfiguration remaining = m_configuration;
        remaining.maximumDiscoveryEntries
            = std::max<std::int64_t>(m_configuration.maximumDiscoveryEntries - m_examined, 0);
        AppsLinuxDiscovery linuxApplications = discoverLinuxApplications(remaining, m_stop);
        m_discovery.issues.insert(
            m_discovery.issues.end(), linuxApplications.issues.begin(), linuxApplications.issues.end());
        m_discovery.stopped = m_discovery.stopped || linuxApplications.stopped;
        for (AppsLinuxCandidate &candidate : linuxApplications.candidates) {
            std::string url = candidate.app.url;
            const AppsSource source = candidate.app.source;
            m_discovery.candidates.push_back({std::move(url), source, std::move(candidate)});
        }
    }

    [[nodiscard]] AppsInventory::Discovery take() { return std::move(m_discovery); }

private:
    void issue(const std::string &path, std::string message)
    {
        m_discovery.issues.push_back({path, std::move(message)});
    }

    // isRoot: the folder is the root itself, the only place whose "Utilities" resets the depth.
    [[nodiscard]] AppsResult<void> walk(
        const std::string &folder, const AppsInventoryRoot &root, std::int64_t depth, bool isRoot)
    {
        if (m_stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        if (m_discovery.stopped)
            return {};
        if (m_progress)
            m_progress({folder, static_cast<std::int64_t>(m_discovery.candidates.size()), 0});

        auto directory = AppsFS::openDirectory(folder, m_stop);
        if (!directory) {
            const AppsError &error = directory.error();
            if (error.isCancelled())
                return std::unexpected(error);
            if (error.kind != AppsError::Kind::filesystem || (error.code != ENOENT && error.code != ENOTDIR))
                issue(folder, error.message());
            return {};
        }
        const std::int64_t remaining = m_configuration.maximumDiscoveryEntries - m_examined;
        auto names = AppsFS::names(directory->get(), std::max<std::int64_t>(remaining, 1), m_stop);
        if (!names) {
            if (names.error().isCancelled())
                return std::unexpected(names.error());
            issue(folder, names.error().message());
            return {};
        }

        for (const std::string &name : *names) {
            if (m_stop.stop_requested())
                return std::unexpected(AppsError::cancelled());
            if (++m_examined > m_configuration.maximumDiscoveryEntries) {
                m_discovery.stopped = true;
                issue(folder, budgetSentence);
                return {};
            }
            const std::string path = appendingPath(folder, name);
            const auto stat = sys::statAt(directory->get(), name);
            if (!stat) {
                if (stat.error().code != ENOENT)
                    issue(path, "Couldn't check this item: " + errnoText(stat.error().code));
                continue;
            }
            if (hasAppExtension(name)) {
                found(directory->get(), name, path, *stat, root);
                continue;
            }
            if (name.starts_with('.') || !stat->isDirectory())
                continue;
            const bool utilities = isRoot && root.resetsUtilitiesDepth && name == "Utilities";
            if (utilities) {
                if (auto walked = walk(path, root, 0, false); !walked)
                    return walked;
            } else if (depth < root.maximumDepth) {
                if (auto walked = walk(path, root, depth + 1, false); !walked)
                    return walked;
            }
        }
        return {};
    }

    // A bundle is never entered; a link or file named like one is noted unless it points into the system.
    void found(
        int dirFd, const std::string &name, const std::string &path, const RawStat &stat, const AppsInventoryRoot &root)
    {
        if (stat.isDirectory()) {
            if (m_seen.insert(path::standardized(path)).second)
                m_discovery.candidates.push_back({path, root.source, std::nullopt});
            return;
        }
        if (AppsFS::isSystemApplicationLink(dirFd, name, deletingLastPathComponent(path)))
            return;
        m_discovery.coverageNotes.push_back("Skipped a linked app: " + path);
        m_discovery.ownerInventoryIsComplete = false;
    }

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
    std::stable_sort(roots.begin(), roots.end(),
        [](const AppsInventoryRoot &a, const AppsInventoryRoot &b) { return a.url.size() > b.url.size(); });
    DiscoveryWalk walk(configuration, progress, stop);
    for (const AppsInventoryRoot &root : roots) {
        if (auto walked = walk.walkRoot(root); !walked)
            return std::unexpected(walked.error());
    }
    walk.addLinuxApplications();
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    return walk.take();
}

} // namespace quarnvel
