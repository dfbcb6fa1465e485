/*
 * Decides whether an Apps call may run under the given configuration and which paths it may treat
 * as applications or readable containers. validateContext checks the account, then ties the
 * configuration either to the real home and catalog or, when a fixture root is set, to that
 * fixture's folder. The path checks below it do not call validateContext themselves, so a caller
 * that needs both has to make both calls. They keep no state: answers come from the arguments, the
 * configuration and, for a few, the disk.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "foundation/TextFolding.h"
#include "foundation/FixtureNamespace.h"
#include "platform/HomeLayout.h"
#include "platform/NoFollowPath.h"
#include "platform/PathText.h"
#include "platform/Sys.h"

#include <algorithm>
#include <array>
#include <set>
#include <unistd.h>

namespace quarnvel {

namespace {

// Each prefix ends in a slash, so "/SystemTools/A.app" does not match "/System/".
constexpr std::string_view protectedPrefixes[]
    = {"/System/", "/Library/Apple/System/", "/Library/Apple/Applications/", "/private/preboot/Cryptexes/"};

bool isAsciiAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Depth is the number of folders between root and bundle: below "/Applications",
// "/Applications/Tools/X.app" has depth 1. An external root approves nothing here.
bool rootApproves(const AppsInventoryRoot &root, const std::string &path)
{
    if (root.source == AppsSource::external || !AppsFS::isWithin(path, root.url))
        return false;
    std::string_view rest(path);
    // The root "/" is its own separator, so one character goes; other roots lose their length plus
    // the following slash, which leaves "Tools/X.app".
    rest.remove_prefix(root.url == "/" ? 1 : root.url.size() + 1);
    const auto pieces = nofollow::pathComponents(rest);
    if (pieces.empty())
        return false;
    // Tests only the folders above the bundle, not the last piece. A hidden folder or an enclosing
    // application refuses the path, so an application nested inside another one is not approved.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (pieces[i].starts_with('.') || hasAppExtension(pieces[i]))
            return false;
    }
    const auto depth = static_cast<std::int64_t>(pieces.size()) - 1;
    // With a maximum of 1, "Utilities/Tools/X.app" has depth 2 and passes only when the root
    // resets the Utilities depth.
    return depth <= root.maximumDepth
        || (root.resetsUtilitiesDepth && pieces.front() == "Utilities" && depth <= root.maximumDepth + 1);
}

} // namespace

AppsResult<void> AppsFS::validateFixture(const std::string &path)
{
    // The name is judged before the folder is opened.
    if (const auto named = FixtureNamespace::nameRefusal(lastPathComponent(path)))
        return std::unexpected(AppsError::refused(std::string(*named)));
    auto folder = openDirectory(path);
    if (!folder)
        return std::unexpected(folder.error());
    // Examines the open descriptor rather than the path, so the answer concerns the very folder
    // that was opened.
    if (const auto refused = FixtureNamespace::folderRefusal(folder->get()))
        return std::unexpected(AppsError::refused(std::string(*refused)));
    auto home = openDirectory(path + "/home");
    if (!home)
        return std::unexpected(home.error());
    return {};
}

AppsResult<void> AppsFS::validateContext(const AppsConfiguration &configuration)
{
    // The real and effective ids must agree as well, which refuses a process running with a
    // borrowed user id; root is refused in either case.
    if (configuration.uid != ::getuid() || ::geteuid() != ::getuid() || configuration.uid == 0)
        return std::unexpected(AppsError::refused("Apps operations require the current unprivileged account."));
    if (!configuration.fixtureRoot) {
        const std::string canonicalHome = nofollow::canonicalPath(passwordDatabaseHome(::getuid()).value_or(""));
        const auto builtIn = AppsConfiguration::builtInRoots(canonicalHome);
        // Comparing sets ignores the order and repetition of roots, while one root missing or
        // added makes them differ.
        const std::set<AppsInventoryRoot> expected(builtIn.begin(), builtIn.end());
        const std::set<AppsInventoryRoot> actual(configuration.roots.begin(), configuration.roots.end());
        // An empty folder list is accepted as it stands; otherwise the whole value must equal what
        // the home and the XDG environment yield now.
        const bool linuxPlacesAreTheSessions = configuration.linuxPlaces.applicationFolders.empty()
            || configuration.linuxPlaces
                == AppsConfiguration::productionLinuxPlaces(canonicalHome, XdgHomes::fromEnvironment());
        if (canonicalHome.empty() || configuration.home != canonicalHome || actual != expected
            || !linuxPlacesAreTheSessions)
            return std::unexpected(AppsError::refused(
                "Apps operations require the current home and the complete approved application catalog."));
        return {};
    }
    const std::string &fixture = *configuration.fixtureRoot;
    if (auto valid = validateFixture(fixture); !valid)
        return valid;
    const XdgHomes &xdg = configuration.xdg;
    // The home must match exactly, while the other places need only lie textually below the
    // fixture. An empty XDG folder counts as unset and passes.
    const bool contained = configuration.home == fixture + "/home"
        && std::all_of(configuration.roots.begin(), configuration.roots.end(),
            [&](const AppsInventoryRoot &root) { return isWithin(root.url, fixture); })
        && std::ranges::all_of(std::array {xdg.config, xdg.data, xdg.state, xdg.cache},
            [&](const std::string &folder) { return folder.empty() || isWithin(folder, fixture); })
        && std::ranges::all_of(
            configuration.linuxPlaces.folders(), [&](const std::string &folder) { return isWithin(folder, fixture); });
    if (!contained)
        return std::unexpected(AppsError::refused("The fixture configuration escaped its namespace."));
    return {};
}

std::optional<std::string> AppsFS::validBundleID(const std::optional<std::string> &identifier)
{
    if (!identifier)
        return std::nullopt;
    std::string trimmed = trimmedText(*identifier);
    if (trimmed.find('.') == std::string::npos || trimmed.find("..") != std::string::npos)
        return std::nullopt;
    std::size_t pieces = 0;
    std::size_t start = 0;
    for (;;) {
        // For the last piece find returns npos, which min turns into the text's size, and that
        // ends the loop. "com.example" gives two pieces; "com." leaves an empty second piece and
        // is refused, as is "com.-x" for its leading hyphen.
        const std::size_t end = std::min(trimmed.find('.', start), trimmed.size());
        const std::string_view piece = std::string_view(trimmed).substr(start, end - start);
        if (piece.empty() || !isAsciiAlphanumeric(piece.front())
            || !std::all_of(piece.begin(), piece.end(), [](char c) { return isAsciiAlphanumeric(c) || c == '-'; }))
            return std::nullopt;
        ++pieces;
        if (end == trimmed.size())
            break;
        start = end + 1;
    }
    if (pieces < 2)
        return std::nullopt;
    return trimmed;
}

bool AppsFS::approvedApplication(const std::string &path, const AppsConfiguration &configuration)
{
    const std::string name = lastPathComponent(path);
    if (!validAbsolute(path) || !hasAppExtension(name) || name.starts_with('.'))
        return false;
    // Runs before the roots are asked, so a protected location is refused even where a root would
    // cover it.
    for (std::string_view prefix : protectedPrefixes) {
        if (path.starts_with(prefix))
            return false;
    }
    return std::any_of(configuration.roots.begin(), configuration.roots.end(),
        [&](const AppsInventoryRoot &root) { return rootApproves(root, path); });
}

bool AppsFS::hasContainerGrant(const std::string &path, const AppsConfiguration &configuration)
{
    const std::string containers = appendingPath(configuration.home, "Library/Containers");
    for (const std::string &grant : configuration.environment.grantedContainerRoots) {
        // A grant counts only if it is the home's container folder or lies below it; a broader
        // one, such as the home itself, is ignored.
        if (grant != containers && !isWithin(grant, containers))
            continue;
        if (path == grant || isWithin(path, grant))
            return true;
    }
    return false;
}

bool AppsFS::mayHideContent(const std::string &container)
{
    const auto examined = sys::statAt(AT_FDCWD, container);
    // Only ENOENT proves absence. After a failure such as EACCES the container may still exist, so
    // it must be reported as possibly hiding content.
    return examined || examined.error().code != ENOENT;
}

bool AppsFS::isRunning(
    const std::string &path, const std::optional<std::string> &bundleID, const AppsConfiguration &configuration)
{
    // Without a callback to list running applications the answer is false.
    if (!configuration.environment.runningApplications)
        return false;
    const std::string wanted = path::standardized(path);
    for (const AppsRunningApplication &running : configuration.environment.runningApplications()) {
        if (running.url && path::standardized(*running.url) == wanted)
            return true;
        // Catches a copy running from a different path; an absent identifier matches nothing.
        if (bundleID && running.bundleID == bundleID)
            return true;
    }
    return false;
}

bool isProtectedApplicationLocation(std::string_view path)
{
    return std::any_of(std::begin(protectedPrefixes), std::end(protectedPrefixes),
        [&](std::string_view prefix) { return path.starts_with(prefix); });
}

} // namespace quarnvel
