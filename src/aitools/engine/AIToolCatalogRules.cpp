/*
 * Decides whether one found item may be offered for cleanup, and finds which build a command-line
 * launcher is running. validatePath() first turns the item's path into home-relative components
 * and checks its id, then hands it to the check for its kind. Those checks compare it with the
 * catalogue tables and, where age matters, with the configured clock and the retention days. An
 * item that no check accepts ends in a refusal that carries the reason. Old builds also depend on
 * currentVersion(), so a launcher that cannot be verified holds back every build in its store.
 */
#include "aitools/engine/AIToolCatalog.h"

#include "aitools/engine/AIToolFS.h"
#include "foundation/BrowserCacheName.h"
#include "foundation/Uuid.h"
#include "foundation/VersionOrder.h"
#include "platform/NoFollowPath.h"
#include "platform/PathNames.h"
#include "platform/Sys.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>

namespace quarnvel {

namespace {

using std::chrono::seconds;

// Seven days: 7 times 86,400 seconds.
constexpr seconds codexTemporaryAge {604'800};
constexpr seconds worktreeAge {86'400};
constexpr seconds day {86'400};

AIToolError outsideCatalog()
{
    return AIToolError::refused("This AI item is outside the implemented exact cleanup catalog.");
}

// Rebuilds the slash-separated form the catalogue paths use, so the two can be compared as text;
// an empty list gives empty text.
std::string joined(const std::vector<std::string> &components)
{
    std::string path;
    for (const std::string &component : components) {
        if (!path.empty())
            path += "/";
        path += component;
    }
    return path;
}

// The non-empty pieces of relativePath after prefix + "/", or nothing when it does not begin so.
std::optional<std::vector<std::string>> piecesBelow(const std::string &relativePath, std::string_view prefix)
{
    // The added slash keeps siblings out: .claude/projects-old/a does not count as below
    // .claude/projects.
    const std::string start = std::string(prefix) + "/";
    if (!relativePath.starts_with(start))
        return std::nullopt;
    return nofollow::pathComponents(std::string_view(relativePath).substr(start.size()));
}

bool isCompleteDirectory(const AIToolItem &item)
{
    // An item with no snapshot, or whose snapshot has no root, fails just like one whose root is a
    // plain file.
    const auto root = item.snapshot ? item.snapshot->root() : std::nullopt;
    return root && S_ISDIR(root->mode);
}

// The limit is inclusive: with the clock at 1,000,000 seconds and an age of 86,400, a time of
// 913,600 passes and 913,601 does not.
bool isAge(const AIToolItem &item, const AIToolConfiguration &configuration, seconds atLeast)
{
    // Compared on the side that cannot overflow: a file time may sit at either end of the clock.
    return item.modifiedAt <= configuration.now() - atLeast;
}

AIToolResult<void> validateCache(
    const AIToolItem &item, const std::vector<std::string> &components, const AIToolConfiguration &configuration)
{
    if (!isCompleteDirectory(item))
        return std::unexpected(AIToolError::refused("A cache source must be a complete directory."));
    const std::string relativePath = joined(components);
    const auto caches = AIToolCatalog::caches(configuration.places());
    if (std::ranges::any_of(
            caches, [&](const auto &row) { return row.tool == item.toolID && row.path == relativePath; }))
        return {};

    // Exactly three components, so only direct children of .codex/.tmp are considered here. The
    // two marketplace folders and names ending in .lock are not accepted by this branch at any
    // age.
    if (components.size() == 3 && components[0] == ".codex" && components[1] == ".tmp"
        && item.toolID == AIToolID::codex && components[2] != "marketplaces"
        && components[2] != "bundled-marketplaces" && !components[2].ends_with(".lock")) {
        if (isAge(item, configuration, codexTemporaryAge))
            return {};
        return std::unexpected(AIToolError::refused("The temporary Codex data is recent."));
    }

    const auto browserCaches = rebuildableBrowserCaches();
    // Below a row root R, R/work/Code Cache splits into work and Code Cache. The first piece is
    // the partition and must not be hidden; the rest, joined again, must be a listed browser
    // cache. A partition on its own has one piece and is not accepted, so the other profile data
    // in it stays out.
    for (const AIToolCatalog::PartitionRoot &row : AIToolCatalog::partitionRoots(configuration.places())) {
        if (row.tool != item.toolID)
            continue;
        const auto pieces = piecesBelow(relativePath, row.root);
        if (!pieces || pieces->size() < 2 || !AIToolCatalog::validComponent(pieces->front())
            || pieces->front().starts_with('.'))
            continue;
        const std::string folder = joined(std::vector<std::string>(pieces->begin() + 1, pieces->end()));
        if (std::ranges::find(browserCaches, folder) != browserCaches.end())
            return {};
    }
    return std::unexpected(outsideCatalog());
}

AIToolResult<void> validateOldVersion(
    const AIToolItem &item, const AIToolConfiguration &configuration, std::stop_token stop)
{
    const std::string parent = deletingLastPathComponent(item.url);
    const auto rows = AIToolCatalog::versions();
    // The tool must match as well as the parent folder. Only a direct child of a store has that
    // parent, so single files inside a build are not offered.
    const auto row = std::ranges::find_if(rows, [&](const AIToolCatalog::Version &candidate) {
        return candidate.tool == item.toolID && appendingPath(configuration.home, candidate.path) == parent;
    });
    if (row == rows.end())
        return std::unexpected(outsideCatalog());
    const std::string current = QV_TRY(AIToolCatalog::currentVersion(*row, configuration, std::move(stop)));
    const std::string name = lastPathComponent(item.url);
    // Differing from the build in use is not enough: with 2.1.0 in use, 2.0.9 may go, but 2.2.0
    // stays, and so does a folder whose name is no version.
    if (AIToolCatalog::isVersionName(name) && VersionOrder::isNewer(current, name))
        return {};
    return std::unexpected(AIToolError::refused("The selected CLI build is current, newer, or unverified."));
}

bool sessionRowAccepts(const AIToolCatalog::FileSession &row, const AIToolItem &item, const std::string &relativePath)
{
    if (row.tool != item.toolID || row.kind != item.kind)
        return false;
    const auto pieces = piecesBelow(relativePath, row.path);
    // One to four pieces may follow the row's folder: below .claude/projects, app/x.jsonl has two.
    // The folder itself and anything deeper are refused.
    if (!pieces || pieces->empty() || pieces->size() > 4)
        return false;
    const std::string name = lastPathComponent(item.url);
    if (pathExtension(name) != "jsonl"
        || std::ranges::any_of(*pieces, [](const std::string &piece) { return piece.starts_with('.'); }))
        return false;
    // This check goes by tool and not by row, so a Claude Code chat needs a UUID as its file name
    // in the archive folder as well as in .claude/projects.
    switch (item.toolID) {
    case AIToolID::claudeCode:
        return Uuid::fromString(deletingPathExtension(name)).has_value();
    case AIToolID::cursor:
        return relativePath.find("/agent-transcripts/") != std::string::npos;
    default:
        return true;
    }
}

AIToolResult<void> validateChat(const AIToolItem &item, const std::vector<std::string> &components,
    const AIToolRetention &retention, const AIToolConfiguration &configuration)
{
    // There is no default age: a tool without chosen days has its chats refused. The comparison is
    // strict, unlike isAge(), so with 30 days chosen a chat exactly 30 days old is still held
    // back.
    const auto days = retention.daysByTool.find(item.toolID);
    if (days == retention.daysByTool.end() || !(item.modifiedAt < configuration.now() - days->second * day))
        return std::unexpected(AIToolError::refused("Choose an explicit age and an individually reviewed old chat."));
    const std::string relativePath = joined(components);
    if (std::ranges::any_of(AIToolCatalog::fileSessions(),
            [&](const AIToolCatalog::FileSession &row) { return sessionRowAccepts(row, item, relativePath); }))
        return {};
    return std::unexpected(outsideCatalog());
}

AIToolResult<void> validateWorktree(const AIToolItem &item, const AIToolConfiguration &configuration)
{
    if (!isCompleteDirectory(item))
        return std::unexpected(AIToolError::refused("A worktree source must be a complete directory."));
    const std::string parent = deletingLastPathComponent(item.url);
    if (std::ranges::none_of(AIToolCatalog::worktrees(), [&](const AIToolCatalog::Worktree &row) {
            return row.tool == item.toolID && appendingPath(configuration.home, row.path) == parent;
        }))
        return std::unexpected(outsideCatalog());
    if (!isAge(item, configuration, worktreeAge))
        return std::unexpected(AIToolError::refused("Worktree active within the last 24 hours."));
    return {};
}

} // namespace

AIToolResult<std::string> AIToolCatalog::currentVersion(
    const Version &row, const AIToolConfiguration &configuration, std::stop_token stop)
{
    const std::string launcher = appendingPath(configuration.home, row.pointer);
    const std::string store = appendingPath(configuration.home, row.path);
    const auto status = sys::statAt(AT_FDCWD, launcher);
    if (!status || status->owner != configuration.uid)
        return std::unexpected(AIToolError::refused("The current CLI version could not be verified."));
    const std::string resolved = nofollow::canonicalPath(launcher);
    if (!AbsolutePathFS::isWithin(resolved, store))
        return std::unexpected(
            AIToolError::refused("The CLI launcher does not resolve inside its supported version store."));
    const auto below = nofollow::pathComponents(resolved);
    const std::size_t storeDepth = nofollow::pathComponents(store).size();
    // The first component below the store names the build. The store
    // /home/u/.local/share/claude/versions is six components deep, so for a launcher resolving to
    // 2.1.0 inside it, index 6 is 2.1.0. A launcher that resolves to the store itself leaves the
    // name empty, which the version check refuses.
    const std::string name = below.size() > storeDepth ? below[storeDepth] : std::string();
    // A launcher that is no link names its build only through a "current" folder (the Codex rows).
    if (!isVersionName(name) || name == "current"
        || (!status->isSymlink() && row.pointer.find("/current") == std::string_view::npos))
        return std::unexpected(AIToolError::refused("The current CLI version has no supported version identity."));
    // The build in use must be a complete folder of this account.
    (void)QV_TRY(AIToolFS::snapshot(appendingPath(store, name), configuration, AIToolDigest::none, std::move(stop)));
    return name;
}

AIToolResult<void> AIToolCatalog::validatePath(const AIToolItem &item, const AIToolRetention &retention,
    const AIToolConfiguration &configuration, std::stop_token stop)
{
    const std::vector<std::string> components = QV_TRY(AIToolFS::relative(item.url, configuration));
    // Ties the id to both kind and path, so an item cannot be judged as one kind while its id
    // names another.
    if (item.id != std::string(toString(item.kind)) + ":" + item.url)
        return std::unexpected(AIToolError::refused("The AI item identity does not match its exact path."));
    switch (item.kind) {
    case AIToolKind::cache:
        return validateCache(item, components, configuration);
    case AIToolKind::oldVersion:
        return validateOldVersion(item, configuration, std::move(stop));
    case AIToolKind::session:
    case AIToolKind::archive:
        return validateChat(item, components, retention, configuration);
    case AIToolKind::worktree:
        return validateWorktree(item, configuration);
    // These kinds have no rule here and get the refusal below. Listing them instead of writing a
    // default lets the compiler's switch warnings point at a newly added kind.
    case AIToolKind::unusedTool:
    case AIToolKind::leftover:
    case AIToolKind::databaseMaintenance:
    case AIToolKind::codexSession:
    case AIToolKind::localModel:
        break;
    }
    return std::unexpected(outsideCatalog());
}

} // namespace quarnvel
