// The tree walk shared by the scan, the removal's checks and the Trash capture.
#include "clean/engine/CleanFS.h"
#include "platform/Sys.h"

#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr int directoryFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW;
constexpr std::int64_t progressInterval = 128;
constexpr std::string_view buildData = "/Library/Developer/Xcode/DerivedData/";

// Package sources below build data belong to the projects, not to the build.
bool isProtectedPackageSource(std::string_view path)
{
    if (path.find(buildData) == std::string_view::npos)
        return false;
    if (path.ends_with("Package.resolved"))
        return true;
    for (const std::string &component : CleanFS::pathComponents(path)) {
        if (component == "SourcePackages")
            return true;
    }
    return false;
}

// One open directory of the walk with the names still to visit.
struct Frame {
    UniqueFd fd;
    std::vector<std::string> names;
    std::size_t next = 0;
    std::string relative;
    std::string path;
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
        if (auto visited = visit(m_request.parentFd, m_request.name, {}, m_request.path); !visited)
            return visited;
        while (!m_stack.empty()) {
            Frame &top = m_stack.back();
            if (top.next == top.names.size()) {
                m_stack.pop_back();
                continue;
            }
            // visit may push a frame, which invalidates top: take what it needs first.
            const int parentFd = top.fd.get();
            const std::string name = top.names[top.next++];
            std::string relative = top.relative.empty() ? name : top.relative + "/" + name;
            std::string path = top.path + "/" + name;
            if (auto visited = visit(parentFd, name, std::move(relative), std::move(path)); !visited)
                return visited;
        }
        return {};
    }

private:
    void skip(const std::string &path, const char *message) { m_issues.push_back({path, message, std::nullopt}); }

    void report(const std::string &path, std::int64_t visited) const
    {
        if (m_progress)
            m_progress(path, visited);
    }

    CleanResult<void> visit(int parentFd, const std::string &name, std::string relative, std::string path)
    {
        if (m_stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        if (isProtectedPackageSource(path)) {
            skip(path, "Protected package source skipped before inspection.");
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
            return std::unexpected(CleanEngineError::posix(path, stat.error().code));
        }
        const bool acceptedLink
            = stat->isSymlink() && m_request.linkPolicy == CleanLinkPolicy::unlinkEntries && !relative.empty();
        if (!stat->isDirectory() && !stat->isRegular() && !acceptedLink) {
            skip(path, stat->isSymlink() ? "Symbolic link skipped." : "Special file skipped.");
            return {};
        }
        if (stat->device != m_request.rootDevice || (m_request.rootMount && stat->mountId != *m_request.rootMount)) {
            skip(path, "Nested filesystem was skipped.");
            return {};
        }
        if (stat->isSymlink() && stat->links != 1) {
            skip(path, "Hard-linked symbolic link skipped.");
            return {};
        }
        m_state.records.push_back(CleanFileRecord::fromStat(*stat, std::move(relative)));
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
        auto names
            = CleanFS::names(opened->get(), std::max<std::int64_t>(m_request.limit - m_state.visited, 0), m_stop);
        if (!names) {
            if (names.error().kind == CleanEngineError::Kind::directoryListingLimit) {
                m_state.visited = m_request.limit;
                report(path, m_request.limit);
            }
            return std::unexpected(names.error());
        }
        m_stack.push_back(
            {std::move(*opened), std::move(*names), 0, m_state.records.back().relativePath, std::move(path)});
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

CleanResult<void> CleanFS::walk(const CleanWalkRequest &request, CleanWalkState &state,
    std::vector<CleanScanIssue> &issues, const CleanWalkProgress &progress, std::stop_token stop)
{
    return Walk(request, state, issues, progress, std::move(stop)).run();
}

} // namespace quarnvel
