// The tree walk shared by the scan, the removal's checks and the Trash capture.
#include "clean/engine/CleanFS.h"
#include "platform/FolderChain.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace quarnvel {

namespace {

constexpr int directoryFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW;
constexpr std::int64_t progressInterval = 128;
constexpr std::string_view buildData = "/Library/Developer/Xcode/DerivedData";

// One directory the walk stands in, with the names still to visit.
struct Frame {
    std::vector<std::string> names;
    std::size_t next = 0;
    std::size_t pathLength = 0; // of its path, in the walk's one path buffer
    std::shared_ptr<RelativePathNode> folder; // its entries' records lie in it; null for the root's
    bool inBuildData = false; // its entries' paths hold the build data folder
    bool inPackageSources = false; // a component of its path is "SourcePackages"
};

// Where an entry lies: the root of the walk, or a name in an open directory. Its path
// is spelled out only when a message or a report needs it.
struct Place {
    const Frame *parent = nullptr;
    const std::string &name;
};

// The walk keeps its directories on an explicit stack and one path, grown and cut as it goes
// down and back up, so a deep tree costs heap in step with its depth and a fixed number of
// descriptors (a FolderChain's), never thread stack.
class Walk {
public:
    Walk(const CleanWalkRequest &request, CleanWalkState &state, std::vector<CleanScanIssue> &issues,
        const CleanWalkProgress &progress, std::stop_token stop)
        : m_request(request)
        , m_state(state)
        , m_issues(issues)
        , m_progress(progress)
        , m_stop(std::move(stop))
        , m_path(request.path)
    {
    }

    CleanResult<void> run()
    {
        if (auto visited = visit(m_request.parentFd, {nullptr, m_request.name}); !visited)
            return visited;
        while (!m_stack.empty()) {
            Frame &top = m_stack.back();
            if (top.next == top.names.size()) {
                m_stack.pop_back();
                m_chain->pop();
                continue;
            }
            const std::string &name = top.names[top.next++];
            const SharedFd parent = m_chain->top();
            if (!parent) {
                m_path.resize(top.pathLength);
                return std::unexpected(CleanEngineError::filesystem("Directory changed during scan: " + m_path));
            }
            // A frame pushed by visit moves the stack, but not the names of the frames below.
            if (auto visited = visit(parent->get(), {&top, name}); !visited)
                return visited;
        }
        return {};
    }

private:
    const std::string &pathOf(const Place &place)
    {
        if (!place.parent)
            return m_request.path;
        m_path.resize(place.parent->pathLength);
        m_path += '/';
        m_path += place.name;
        return m_path;
    }

    // Package sources below build data belong to the projects, not to the build.
    bool isProtectedPackageSource(const Place &place) const
    {
        if (!place.parent)
            return CleanFS::isBuildDataPath(m_request.path) && CleanFS::isPackageSource(m_request.path);
        return place.parent->inBuildData
            && (place.parent->inPackageSources || place.name == "SourcePackages"
                || place.name.ends_with("Package.resolved"));
    }

    void skip(const Place &place, const char *message) { m_issues.push_back({pathOf(place), message, std::nullopt}); }

    void report(const std::string &path, std::int64_t visited) const
    {
        if (m_progress)
            m_progress(path, visited);
    }

    CleanResult<void> visit(int parentFd, const Place &place)
    {
        const std::string &name = place.name;
        if (m_stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        if (isProtectedPackageSource(place)) {
            skip(place, "Protected package source skipped before inspection.");
            return {};
        }
        if (m_state.visited >= m_request.limit)
            return std::unexpected(
                CleanEngineError::filesystem("Scan entry limit reached; no incomplete tree is removable."));
        ++m_state.visited;

        auto stat = sys::statAt(parentFd, name);
        if (!stat) {
            if (stat.error().code == ENOENT)
                return {}; // vanished; it stays counted
            return std::unexpected(CleanEngineError::posix(pathOf(place), stat.error().code));
        }
        const bool acceptedLink
            = stat->isSymlink() && m_request.linkPolicy == CleanLinkPolicy::unlinkEntries && place.parent;
        if (!stat->isDirectory() && !stat->isRegular() && !acceptedLink) {
            skip(place, stat->isSymlink() ? "Symbolic link skipped." : "Special file skipped.");
            return {};
        }
        if (stat->device != m_request.rootDevice || (m_request.rootMount && stat->mountId != *m_request.rootMount)) {
            skip(place, "Nested filesystem was skipped.");
            return {};
        }
        if (stat->isSymlink() && stat->links != 1) {
            skip(place, "Hard-linked symbolic link skipped.");
            return {};
        }
        const std::string &path = pathOf(place);
        m_state.records.push_back(FileRecord::fromStat(
            *stat, place.parent ? RelativePath(place.parent->folder, name) : RelativePath()));
        if (m_state.visited % progressInterval == 0)
            report(path, m_state.visited);
        if (!stat->isDirectory())
            return {}; // a link is an entry of its own and never followed

        auto opened = sys::openat(parentFd, name, directoryFlags);
        if (!opened)
            return std::unexpected(CleanEngineError::posix(name, opened.error().code));
        auto openedStat = sys::fstat(opened->get());
        if (!openedStat || !openedStat->sameObject(*stat))
            return std::unexpected(CleanEngineError::filesystem("Directory changed during scan: " + path));

        // A directory with more children than the budget left is refused before any is visited.
        // The descriptor is the walk's own, so it is read from where it stands, with no duplicate.
        if (m_stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        const std::int64_t bound = std::max<std::int64_t>(m_request.limit - m_state.visited, 0);
        auto listing = sys::readDirectoryNames(opened->get(), static_cast<std::size_t>(bound));
        if (!listing)
            return std::unexpected(CleanEngineError::posix("directory listing", listing.error().code));
        if (listing->truncated) {
            m_state.visited = m_request.limit;
            report(path, m_request.limit);
            return std::unexpected(CleanEngineError::directoryListingLimit(bound));
        }
        std::ranges::sort(listing->names);
        Frame frame {std::move(listing->names), 0, path.size(), m_state.records.back().path.asFolder()};
        auto fd = std::make_shared<const UniqueFd>(std::move(*opened));
        if (place.parent) {
            // The build data folder's name ends the first path that holds it.
            frame.inBuildData = place.parent->inBuildData || path.ends_with(buildData);
            frame.inPackageSources = place.parent->inPackageSources || name == "SourcePackages";
            m_chain->push(name, std::move(fd), *openedStat);
        } else {
            frame.inBuildData = CleanFS::isBuildDataPath(path + "/");
            const auto components = nofollow::pathComponents(path);
            frame.inPackageSources = std::ranges::find(components, "SourcePackages") != components.end();
            m_chain.emplace(std::move(fd), *openedStat);
        }
        m_stack.push_back(std::move(frame));
        return {};
    }

    const CleanWalkRequest &m_request;
    CleanWalkState &m_state;
    std::vector<CleanScanIssue> &m_issues;
    const CleanWalkProgress &m_progress;
    std::stop_token m_stop;
    std::string m_path;
    std::vector<Frame> m_stack;
    std::optional<FolderChain> m_chain; // from the root, once it is a folder
};

} // namespace

CleanResult<void> CleanFS::walk(const CleanWalkRequest &request, CleanWalkState &state,
    std::vector<CleanScanIssue> &issues, const CleanWalkProgress &progress, std::stop_token stop)
{
    return Walk(request, state, issues, progress, std::move(stop)).run();
}

} // namespace quarnvel
