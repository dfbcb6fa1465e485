// The tree walk shared by the scan, the removal's checks and the Trash capture: Clean's
// policy over the one tree walk.
#include "clean/engine/CleanFS.h"
#include "platform/NoFollowPath.h"
#include "platform/fs/TreeWalk.h"
#include "platform/fs/WalkPathBuffer.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

namespace quarnvel {

namespace {

constexpr std::int64_t cleanProgressInterval = 128;
constexpr std::string_view cleanBuildData = "/Library/Developer/Xcode/DerivedData";

// What Clean keeps of a folder it entered.
struct CleanWalkFolder {
    std::shared_ptr<RelativePathNode> node; // its entries' records lie in it; null for the root
    bool inBuildData = false; // its entries' paths hold the build data folder
    bool inPackageSources = false; // a component of its path is "SourcePackages"
};

const CleanWalkFolder &cleanFolderOf(const WalkFolder &folder)
{
    return *static_cast<const CleanWalkFolder *>(folder.data.get());
}

// Records every entry it accepts and an issue for each one it skips; the first failure ends
// the walk, as no incomplete tree is removable.
class CleanWalkVisitor final : public TreeVisitor {
public:
    CleanWalkVisitor(const CleanWalkRequest &request, CleanWalkState &state, std::vector<CleanScanIssue> &issues,
        const CleanWalkProgress &progress)
        : m_request(request)
        , m_state(state)
        , m_issues(issues)
        , m_progress(progress)
    {
    }

    [[nodiscard]] const std::optional<CleanEngineError> &error() const { return m_error; }

    // Package sources below build data belong to the projects, not to the build.
    bool admits(const WalkFolder &folder, const std::string &name) override
    {
        const CleanWalkFolder &inside = cleanFolderOf(folder);
        if (inside.inBuildData
            && (inside.inPackageSources || name == "SourcePackages" || name.ends_with("Package.resolved"))) {
            skip(m_paths.pathOf(folder, name), "Protected package source skipped before inspection.");
            return false;
        }
        return true;
    }

    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.folder && CleanFS::isBuildDataPath(m_request.path) && CleanFS::isPackageSource(m_request.path))
            return skip(m_request.path, "Protected package source skipped before inspection.");
        if (m_state.visited >= m_request.limit) // spent before the root, which the walk lets through
            return fail(CleanEngineError::filesystem(entryLimitMessage));
        ++m_state.visited;

        if (!entry.stat) {
            if (entry.stat.error().code == ENOENT)
                return WalkStep::skip; // vanished; it stays counted
            return fail(CleanEngineError::posix(pathOf(entry), entry.stat.error().code));
        }
        const RawStat &stat = *entry.stat;
        const bool acceptedLink
            = stat.isSymlink() && m_request.linkPolicy == CleanLinkPolicy::unlinkEntries && entry.folder;
        if (!stat.isDirectory() && !stat.isRegular() && !acceptedLink)
            return skip(pathOf(entry), stat.isSymlink() ? "Symbolic link skipped." : "Special file skipped.");
        if (stat.device != m_request.rootDevice || (m_request.rootMount && stat.mountId != *m_request.rootMount))
            return skip(pathOf(entry), "Nested filesystem was skipped.");
        if (stat.isSymlink() && stat.links != 1)
            return skip(pathOf(entry), "Hard-linked symbolic link skipped.");
        m_state.records.append(FileRecord::fromStat(
            stat, entry.folder ? RelativePath(cleanFolderOf(*entry.folder).node, entry.name) : RelativePath()));
        if (m_state.visited % cleanProgressInterval == 0)
            report(pathOf(entry), m_state.visited);
        // A link is an entry of its own and never followed.
        return stat.isDirectory() ? WalkStep::descend : WalkStep::skip;
    }

    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        m_paths.enter(folder);
        const std::string &path = folderPath(folder.parent, folder.name);
        auto inside = std::make_shared<CleanWalkFolder>();
        if (folder.parent) {
            const CleanWalkFolder &above = cleanFolderOf(*folder.parent);
            inside->node = std::make_shared<RelativePathNode>(above.node, folder.name);
            // The build data folder's name ends the first path that holds it.
            inside->inBuildData = above.inBuildData || path.ends_with(cleanBuildData);
            inside->inPackageSources = above.inPackageSources || folder.name == "SourcePackages";
        } else {
            inside->inBuildData = CleanFS::isBuildDataPath(path + "/");
            const auto components = nofollow::pathComponents(path);
            inside->inPackageSources = std::ranges::find(components, "SourcePackages") != components.end();
        }
        folder.data = std::move(inside);
        return WalkStep::descend;
    }

    WalkStep failed(const WalkFailure &failure) override
    {
        if (failure.kind == WalkFailureKind::open)
            return fail(CleanEngineError::posix(failure.parent ? failure.name : m_request.name, failure.error));
        if (failure.kind == WalkFailureKind::listing)
            return fail(CleanEngineError::posix("directory listing", failure.error));
        if (failure.kind == WalkFailureKind::entries)
            return fail(CleanEngineError::filesystem(entryLimitMessage));
        const std::string &path = folderPath(failure.parent, failure.name);
        if (failure.kind == WalkFailureKind::children) {
            // A listing over the budget spends it.
            m_state.visited = m_request.limit;
            report(path, m_request.limit);
            return fail(CleanEngineError::directoryListingLimit(failure.bound));
        }
        // Replaced or no longer reached as entered.
        return fail(CleanEngineError::filesystem("Directory changed during scan: " + path));
    }

private:
    static constexpr const char *entryLimitMessage = "Scan entry limit reached; no incomplete tree is removable.";

    const std::string &folderPath(const WalkFolder *parent, const std::string &name)
    {
        return parent ? m_paths.pathOf(*parent, name) : m_request.path;
    }

    const std::string &pathOf(const WalkEntry &entry)
    {
        return entry.folder ? m_paths.pathOf(*entry.folder, entry.name) : m_request.path;
    }

    WalkStep skip(const std::string &path, const char *message)
    {
        m_issues.push_back({path, message, std::nullopt});
        return WalkStep::skip;
    }

    WalkStep fail(CleanEngineError error)
    {
        m_error = std::move(error);
        return WalkStep::stop;
    }

    void report(const std::string &path, std::int64_t visited) const
    {
        if (m_progress)
            m_progress(path, visited);
    }

    const CleanWalkRequest &m_request;
    CleanWalkState &m_state;
    std::vector<CleanScanIssue> &m_issues;
    const CleanWalkProgress &m_progress;
    WalkPathBuffer m_paths;
    std::optional<CleanEngineError> m_error;
};

} // namespace

CleanResult<void> CleanFS::walk(const CleanWalkRequest &request, CleanWalkState &state,
    std::vector<CleanScanIssue> &issues, const CleanWalkProgress &progress, std::stop_token stop)
{
    CleanWalkVisitor visitor(request, state, issues, progress);
    TreeWalkOptions options;
    options.order = [](std::string_view a, std::string_view b) { return a < b; };
    // The root is always let through: a protected one is skipped, not refused.
    options.limits.entries = std::max<std::int64_t>(request.limit - state.visited, 1);
    options.limits.childrenWithinEntries = true;
    options.leaves = false;
    const WalkEnd end = TreeWalk::run(request.parentFd, request.name, request.path, visitor, options, stop);
    if (visitor.error())
        return std::unexpected(*visitor.error());
    if (end == WalkEnd::cancelled)
        return std::unexpected(CleanEngineError::cancelled());
    return {};
}

} // namespace quarnvel
