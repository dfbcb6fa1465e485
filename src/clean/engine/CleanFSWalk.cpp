// The tree walk shared by the scan, the removal's checks and the Trash capture.
#include "clean/engine/CleanFS.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr int directoryFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW;
constexpr std::int64_t progressInterval = 128;
bool containsBuildData(const std::string &folderPath)
{
    return CleanFS::isBuildDataPath(folderPath + "/");
}

// One open directory of the walk with the names still to visit.
struct Frame {
    UniqueFd fd;
    std::vector<std::string> names;
    std::size_t next = 0;
    std::string relative;
    std::string path;
    bool inBuildData = false; // its entries' paths hold the build data folder
    bool inPackageSources = false; // a component of its path is "SourcePackages"
};

// Where an entry lies: the root of the walk, or a name in an open directory. Its path
// is spelled out only when a message or a report needs it.
struct Place {
    const Frame *parent = nullptr;
    const std::string &name;
};

// The walk keeps its open directories on an explicit stack, so a deep tree costs heap
// and descriptors (a failure to open becomes the walk's error), never thread stack.
class Walk {
public:
    Walk(const CleanWalkRequest &request, CleanWalkState &state, std::vector<CleanScanIssue> &issues,
        const CleanWalkProgress &progress, std::stop_token stop)
        : m_request(request)
        , m_state(state)
        , m_issues(issues)
        , m_progress(progress)
        , m_stop(std::move(stop))
    {
    }

    CleanResult<void> run()
    {
        if (auto visited = visit(m_request.parentFd, {nullptr, m_request.name}, {}); !visited)
            return visited;
        while (!m_stack.empty()) {
            Frame &top = m_stack.back();
            if (top.next == top.names.size()) {
                m_stack.pop_back();
                continue;
            }
            const std::string &name = top.names[top.next++];
            std::string relative = top.relative.empty() ? name : top.relative + "/" + name;
            // A frame pushed by visit moves the stack, but not the names of the frames below.
            if (auto visited = visit(top.fd.get(), {&top, name}, std::move(relative)); !visited)
                return visited;
        }
        return {};
    }

private:
    std::string pathOf(const Place &place) const
    {
        return place.parent ? place.parent->path + "/" + place.name : m_request.path;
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

    CleanResult<void> visit(int parentFd, const Place &place, std::string relative)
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
            = stat->isSymlink() && m_request.linkPolicy == CleanLinkPolicy::unlinkEntries && !relative.empty();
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
        m_state.records.push_back(CleanFileRecord::fromStat(*stat, std::move(relative)));
        if (m_state.visited % progressInterval == 0)
            report(pathOf(place), m_state.visited);
        if (!stat->isDirectory())
            return {}; // a link is an entry of its own and never followed

        std::string path = pathOf(place);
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
        Frame frame {
            std::move(*opened), std::move(listing->names), 0, m_state.records.back().relativePath, std::move(path)};
        frame.inBuildData = containsBuildData(frame.path);
        if (place.parent) {
            frame.inPackageSources = place.parent->inPackageSources || name == "SourcePackages";
        } else {
            const auto components = CleanFS::pathComponents(frame.path);
            frame.inPackageSources = std::ranges::find(components, "SourcePackages") != components.end();
        }
        m_stack.push_back(std::move(frame));
        return {};
    }

    const CleanWalkRequest &m_request;
    CleanWalkState &m_state;
    std::vector<CleanScanIssue> &m_issues;
    const CleanWalkProgress &m_progress;
    std::stop_token m_stop;
    std::vector<Frame> m_stack;
};

} // namespace

void CleanFS::sortByRelativePath(std::vector<CleanFileRecord> &records)
{
    if (!std::ranges::is_sorted(records, {}, &CleanFileRecord::relativePath))
        std::ranges::stable_sort(records, {}, &CleanFileRecord::relativePath);
}

CleanResult<void> CleanFS::walk(const CleanWalkRequest &request, CleanWalkState &state,
    std::vector<CleanScanIssue> &issues, const CleanWalkProgress &progress, std::stop_token stop)
{
    return Walk(request, state, issues, progress, std::move(stop)).run();
}

} // namespace quarnvel
