/*
 * Decides which update commands may be launched and what their children see. A command passes when
 * its program and its whole argument list match a fixed form; the file or folder behind it is then
 * checked for owner, type and mode. The answer is the path to spawn, so the launcher must use that
 * instead of the command's own. The production policy is filled from the user's home layout, and
 * its temporary folder is later the one place where image folders are accepted.
 */
#include "apps/updates/install/AppsUpdateProcessPolicy.h"

#include "apps/inventory/AppsFS.h"
#include "apps/updates/check/AppsFlatpakUpdates.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "foundation/SystemTools.h"
#include "foundation/Uuid.h"
#include "platform/HomeLayout.h"
#include "platform/HomePlaces.h"
#include "platform/PackageNames.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

// An artefact folder's name is this prefix followed by a UUID and nothing else.
constexpr std::string_view artifactPrefix = "QuarnvelUpdateArtifact-";
// 8 GiB, the largest disk image that may be attached.
constexpr std::int64_t artifactLimit = 8'589'934'592;

AppsUpdateError refused(const char *sentence)
{
    return AppsUpdateError::refused(sentence);
}

// Compares whole lists, so an extra, missing or reordered argument is refused. An upgrade names
// exactly one package, after "--" so that it can't be read as an option.
bool allowedBrewArguments(const std::vector<std::string> &arguments)
{
    using List = std::vector<std::string>;
    static const std::array<List, 3> queries {List {"outdated", "--json=v2", "--greedy"},
        List {"info", "--cask", "--json=v2", "--installed"}, List {"info", "--formula", "--json=v2", "--installed"}};
    for (const List &query : queries) {
        if (arguments == query)
            return true;
    }
    return arguments.size() == 4 && arguments[0] == "upgrade"
        && (arguments[1] == "--cask" || arguments[1] == "--formula") && arguments[2] == "--"
        && AppsUpdateParsing::safeToken(arguments[3]);
}

// The pending updates of either installation, and updating one application of the user's.
bool allowedFlatpakArguments(const std::vector<std::string> &arguments)
{
    using List = std::vector<std::string>;
    // The columns come from the constant in AppsFlatpakUpdates, so a query built from that
    // constant keeps matching here.
    const std::string columns(AppsFlatpakUpdates::columns);
    if (arguments == List {"remote-ls", "--updates", "--app", "--user", columns}
        || arguments == List {"remote-ls", "--updates", "--app", "--system", columns})
        return true;
    return arguments.size() == 5 && arguments[0] == "update" && arguments[1] == "--user"
        && arguments[2] == "--noninteractive" && arguments[3] == "--" && validFlatpakID(arguments[4]);
}

// Root's or this user's, a regular file nobody else may change.
bool trustedExecutable(const struct stat &info, uid_t uid)
{
    // 0022 is write access for group and others, 0111 any execute bit: mode 0755 passes, 0775
    // fails because 0775 & 0022 leaves 0020.
    return S_ISREG(info.st_mode) && (info.st_uid == 0 || info.st_uid == uid) && (info.st_mode & 0022) == 0
        && (info.st_mode & 0111) != 0;
}

std::optional<std::string> realPath(const std::string &path)
{
    // With a null buffer realpath allocates the result itself, which is why it is freed below once
    // copied.
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string text(resolved);
    std::free(resolved);
    return text;
}

// Doesn't follow a link in the last component, so a link is seen as a link and fails the
// regular-file and folder tests of the callers.
std::optional<struct stat> statAt(int dirFd, const std::string &name)
{
    struct stat info { };
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return info;
}

// The executable at real, looked at through its pinned parent; refused with sentence unless trusted.
AppsUpdateResult<std::string> trustedAt(const std::string &real, uid_t uid, const char *sentence)
{
    // Opening the parent first ties the check to one folder, whatever happens to the path
    // meanwhile.
    auto parent = AppsFS::openParent(real);
    if (!parent)
        return std::unexpected(parent.error());
    const auto info = statAt(parent->fd.get(), parent->name);
    if (!info || !trustedExecutable(*info, uid))
        return std::unexpected(refused(sentence));
    return real;
}

// "/a/b" gives "/a", "/a" gives "/" and a name without a slash gives an empty string.
std::string parentOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash == std::string::npos ? 0 : slash);
}

// A trailing slash gives an empty name, which then fails the artefact prefix test.
std::string lastComponent(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Fails if the home layout, temporary folder or user name can't be had. root stays empty, so the
// allowed paths are the real system ones.
AppsUpdateResult<AppsUpdateProcessPolicy> AppsUpdateProcessPolicy::production()
{
    AppsUpdateProcessPolicy policy;
    // A missing tool is no error here: Homebrew and Flatpak still work, and validateMountCommand
    // refuses while it is absent.
    if (auto tool = systemTool(AppsUpdateInstaller::diskImageProgram))
        policy.diskImageTool = std::string(*tool);
    auto layout = HomeLayout::production();
    if (!layout)
        return std::unexpected(AppsError::filesystem("The home folder could not be found.", layout.error().code));
    auto temporary = layout->largeTemporaryFolder();
    if (!temporary)
        return std::unexpected(
            AppsError::filesystem("The temporary folder could not be prepared.", temporary.error().code));
    auto user = passwordDatabaseName(layout->uid);
    if (!user)
        return std::unexpected(AppsError::filesystem("The user name could not be found.", user.error().code));
    policy.temporaryFolder = std::move(*temporary);
    policy.home = layout->home;
    // Drops the last component to get the data home: "/home/u/.local/share/x" gives
    // "/home/u/.local/share".
    policy.dataHome = layout->dataFolder.substr(0, layout->dataFolder.rfind('/'));
    policy.user = std::move(*user);
    policy.uid = layout->uid;
    return policy;
}

std::vector<std::string> AppsUpdateProcessPolicy::brewPaths() const
{
    return {root + "/opt/homebrew/bin/brew", root + "/usr/local/bin/brew"};
}

std::string AppsUpdateProcessPolicy::flatpakPath() const
{
    return root + std::string(AppsFlatpakUpdates::program);
}

// Built from fixed values and the policy's fields. With auto-update off, a Homebrew query doesn't
// first refresh Homebrew itself.
std::vector<std::string> AppsUpdateProcessPolicy::environment() const
{
    std::vector<std::string> variables {"PATH=/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
        "USER=" + user, "HOMEBREW_NO_AUTO_UPDATE=1", "HOMEBREW_NO_ENV_HINTS=1", "HOMEBREW_NO_COLOR=1",
        "HOMEBREW_NO_INSTALL_CLEANUP=1", "HOMEBREW_NO_ANALYTICS=1"};
    XdgHomes xdg;
    xdg.data = dataHome;
    std::ranges::copy(HomePlaces::forHome(home, xdg).installationEnvironment(), std::back_inserter(variables));
    return variables;
}

// Tries Flatpak first and then Homebrew, matching the executable as spelled before resolving it.
// The two differ on links: Flatpak's path must contain none, while brew may be a link that stays
// inside its installation.
AppsUpdateResult<std::string> AppsUpdateProcessPolicy::validate(const AppsUpdateCommand &command) const
{
    if (command.executable == flatpakPath()) {
        if (!allowedFlatpakArguments(command.arguments))
            return std::unexpected(refused("Unsupported Flatpak update arguments."));
        const auto real = realPath(command.executable);
        constexpr const char *untrusted = "The Flatpak executable is not trusted or executable.";
        // An unresolvable path is an empty optional, which also differs from the string, so real
        // holds a value past this test.
        if (real != command.executable)
            return std::unexpected(refused(untrusted));
        return trustedAt(*real, uid, untrusted);
    }
    const std::vector<std::string> allowed = brewPaths();
    if (std::ranges::find(allowed, command.executable) == allowed.end())
        return std::unexpected(refused("Unsupported update executable."));
    if (!allowedBrewArguments(command.arguments))
        return std::unexpected(refused("Unsupported Homebrew update arguments."));

    // Resolved once: the path checked here is the path spawned, so a link changed
    // afterwards cannot redirect the launch.
    const auto real = realPath(command.executable);
    // A brew link from /usr/local/bin into /usr/local/Homebrew/ passes. The closing slashes keep
    // out a sibling such as /opt/homebrew-old. The prefixes use root as spelled, so root itself
    // must be free of links.
    const bool inside = real
        && (real->starts_with(root + "/opt/homebrew/") || real->starts_with(root + "/usr/local/Homebrew/")
            || *real == root + "/usr/local/bin/brew");
    if (!inside)
        return std::unexpected(refused("The Homebrew executable moved outside its installation."));
    return trustedAt(*real, uid, "The Homebrew executable is not trusted or executable.");
}

// Approves attach and detach for one artefact folder. The name and place are checked first, then
// the folder's contents, then the arguments, which must name paths inside that same folder.
AppsUpdateResult<std::string> AppsUpdateProcessPolicy::validateMountCommand(
    const AppsUpdateCommand &command, const std::string &ownedRoot) const
{
    const std::string name = lastComponent(ownedRoot);
    const bool named = name.starts_with(artifactPrefix)
        && Uuid::fromString(std::string_view(name).substr(artifactPrefix.size())).has_value();
    // The parent is compared as text, so ownedRoot must be spelled with the same resolved
    // temporary folder as the policy.
    if (command.executable != AppsUpdateInstaller::diskImageProgram || !diskImageTool || !named
        || parentOf(ownedRoot) != temporaryFolder)
        return std::unexpected(refused("Unsupported update image command."));

    // The later checks go through this one descriptor, so they describe the same folder even if
    // the path is renamed.
    auto folder = AppsFS::openDirectory(ownedRoot);
    if (!folder)
        return std::unexpected(folder.error());
    struct stat own { };
    const auto owner = statAt(folder->get(), ".update-owner");
    const auto mount = statAt(folder->get(), "mount");
    // The folder must be this user's with no access for others, as 0700 is. A link count of 1
    // means the marker file has no second name elsewhere.
    const bool staged = ::fstat(folder->get(), &own) == 0 && own.st_uid == uid && (own.st_mode & 0077) == 0 && owner
        && S_ISREG(owner->st_mode) && owner->st_uid == uid && owner->st_nlink == 1 && mount && S_ISDIR(mount->st_mode);
    if (!staged)
        return std::unexpected(refused("The owned update image stage is invalid."));

    const std::string mountPoint = ownedRoot + "/mount";
    // Detach is answered before the image is examined, so a mounted image can still be released
    // when artifact.dmg is gone or altered.
    if (command.arguments == std::vector<std::string> {"detach", mountPoint})
        return *diskImageTool;
    // Must stay word for word what AppsUpdateInstaller::mount sends; a change to one without the
    // other makes each mount fail.
    const std::vector<std::string> mountArguments {"attach", "-readonly", "-nobrowse", "-noautoopen", "-owners", "off",
        "-mountpoint", mountPoint, "-plist", ownedRoot + "/artifact.dmg"};
    const auto image = statAt(folder->get(), "artifact.dmg");
    // An empty file is refused, and so is one that is linked under another name.
    const bool imageValid = image && S_ISREG(image->st_mode) && image->st_uid == uid && image->st_nlink == 1
        && image->st_size >= 1 && image->st_size <= artifactLimit;
    if (command.arguments != mountArguments || !imageValid)
        return std::unexpected(refused("The owned disk image is invalid."));
    return *diskImageTool;
}

} // namespace quarnvel
