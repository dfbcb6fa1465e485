/*
 * Tells which applications a user is running and whether an identifier belongs to an installed
 * one. For the first, applicationIdentity reduces a process to one string, and the two running
 * functions gather these. For the second, InstalledApplications asks the Flatpak installations,
 * then the desktop entries, then the Info.plist of each application folder, and stops at the first
 * match. xdgDataFolders supplies both the user's Flatpak path and the desktop entry folders.
 */
#include "platform/ApplicationIdentity.h"

#include "platform/HomePlaces.h"
#include "platform/NoFollowPath.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>

namespace quarnvel {

namespace {

// The limits passed to listDirectory for one application folder and to readFileAt for one
// Info.plist.
constexpr std::size_t maximumBundles = 4096;
constexpr std::size_t maximumInfoBytes = 1'048'576;

// An application folder, followed only where it is a real folder at every step below it.
std::optional<std::string> infoIdentifier(int folderFd, const std::string &bundle)
{
    // Each step opens relative to the descriptor of the step before, so all of them refer to the
    // same bundle even if its path is renamed meanwhile. A failure at any step gives no
    // identifier.
    auto app = sys::openDirectoryAt(folderFd, bundle);
    if (!app)
        return std::nullopt;
    auto contents = sys::openDirectoryAt(app->get(), "Contents");
    if (!contents)
        return std::nullopt;
    auto bytes = sys::readFileAt(contents->get(), "Info.plist", maximumInfoBytes);
    if (!bytes)
        return std::nullopt;
    const auto info = parsePropertyList(*bytes);
    const PlistValue *identifier = info ? info->member("CFBundleIdentifier") : nullptr;
    if (!identifier || !identifier->get<std::string>())
        return std::nullopt;
    return *identifier->get<std::string>();
}

} // namespace

std::string applicationIdentity(const ProcessInfo &process)
{
    if (!process.bundleIdentifier.empty())
        return process.bundleIdentifier;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is kept;
    // /usr/bin/foo gives foo. The name counts only if applicationCacheName accepts it, else the
    // empty result makes the callers below skip the process.
    std::string executable = process.executablePath.substr(process.executablePath.rfind('/') + 1);
    return applicationCacheName(executable) ? executable : std::string();
}

std::set<std::string> runningBundleIdentifiers(const ProcessTable &table, uid_t uid)
{
    std::set<std::string> identifiers;
    for (const ProcessInfo &process : table.listOwnedBy(uid)) {
        if (std::string identity = applicationIdentity(process); !identity.empty())
            identifiers.insert(std::move(identity));
    }
    return identifiers;
}

std::map<std::string, std::string> runningApplicationNames(const ProcessTable &table, uid_t uid)
{
    std::map<std::string, std::string> names;
    for (const ProcessInfo &process : table.listOwnedBy(uid)) {
        std::string identity = applicationIdentity(process);
        if (identity.empty())
            continue;
        std::string name = process.bundlePath.substr(process.bundlePath.rfind('/') + 1);
        if (name.ends_with(".app"))
            name.resize(name.size() - 4);
        // emplace keeps the first name when several processes share an identity. A missing bundle
        // path, or a folder called just .app, leaves the name empty, and the identity stands in
        // for it.
        names.emplace(identity, name.empty() ? identity : std::move(name));
    }
    return names;
}

std::vector<std::string> xdgDataFolders(const std::string &home)
{
    std::vector<std::string> folders;
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is used; an unset, empty or relative one falls back to the
    // default under home. It must stay the first element, since FlatpakInstallations::production
    // takes front().
    folders.push_back(dataHome && dataHome[0] == '/' ? std::string(dataHome) : home + "/.local/share");
    const char *dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dataDirs && dataDirs[0] ? dataDirs : "/usr/local/share:/usr/share";
    // Empty and relative parts are dropped: /a::b:/c gives /a and /c. The last part has no colon,
    // so the list's size ends it, and start then passes the size and ends the loop.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t colon = std::min(list.find(':', start), list.size());
        if (colon > start && list[start] == '/')
            folders.push_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    // Added even if XDG_DATA_DIRS names them already, so a folder may appear twice; the lookup
    // then only repeats a check.
    folders.push_back(home + "/.local/share/flatpak/exports/share");
    folders.push_back("/var/lib/flatpak/exports/share");
    return folders;
}

std::optional<std::string> flatpakEntryTarget(const std::string &folder, const std::string &name)
{
    constexpr std::string_view exports = "/flatpak/exports/";
    // For /var/lib/flatpak/exports/share/applications the match is at 8, which makes the
    // installation /var/lib/flatpak. A folder outside such an export has no target.
    const auto at = folder.find(exports);
    if (at == std::string::npos)
        return std::nullopt;
    const std::string installation = nofollow::canonicalPath(folder.substr(0, at) + "/flatpak") + "/app/";
    const std::string target = nofollow::canonicalPath(folder + "/" + name);
    // Compared in canonical form: the target must lie under the same installation's app folder and
    // within an exported applications folder, so a link that leads elsewhere is refused.
    if (!target.starts_with(installation) || target.find("/export/share/applications/") == std::string::npos)
        return std::nullopt;
    auto info = sys::statAt(AT_FDCWD, target);
    return info && info->isRegular() ? std::optional(target) : std::nullopt;
}

FlatpakInstallations FlatpakInstallations::production(const std::string &home)
{
    return {xdgDataFolders(home).front() + "/flatpak", "/var/lib/flatpak"};
}

bool FlatpakInstallations::contains(std::string_view identifier) const
{
    const std::string id(identifier);
    // The identifier is joined into paths below, so one that is not a plain name is refused first.
    if (!sys::isPlainName(id))
        return false;
    // "current" leads to the deployed branch, whose "active" is the checked-out commit.
    return std::ranges::any_of(std::array {&user, &system}, [&](const std::string *installation) {
        // An empty installation path is passed over; joined as it is, it would point at /app under
        // the root.
        return !installation->empty()
            && sys::openat(AT_FDCWD, *installation + "/app/" + id + "/current/active", O_RDONLY | O_DIRECTORY)
                   .has_value();
    });
}

InstalledApplications::InstalledApplications(std::vector<std::string> applicationFolders,
    std::vector<std::string> desktopEntryFolders, FlatpakInstallations flatpaks)
    : m_applicationFolders(std::move(applicationFolders))
    , m_desktopEntryFolders(std::move(desktopEntryFolders))
    , m_flatpaks(std::move(flatpaks))
{
}

InstalledApplications InstalledApplications::production(const std::string &home)
{
    return production(home, FlatpakInstallations::production(home));
}

InstalledApplications InstalledApplications::production(const std::string &home, FlatpakInstallations flatpaks)
{
    std::vector<std::string> desktopFolders;
    for (const std::string &folder : xdgDataFolders(home))
        desktopFolders.push_back(folder + "/applications");
    return InstalledApplications(
        {"/Applications", home + "/Applications"}, std::move(desktopFolders), std::move(flatpaks));
}

bool InstalledApplications::contains(std::string_view bundleIdentifier) const
{
    const std::string identifier(bundleIdentifier);
    if (!sys::isPlainName(identifier))
        return false;
    // The cheapest question comes first: one path per installation, with no folder to list and no
    // property list to parse.
    if (m_flatpaks.contains(identifier))
        return true;
    for (const std::string &folder : m_desktopEntryFolders) {
        auto dir = sys::openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY);
        if (!dir)
            continue;
        auto entry = sys::statAt(dir->get(), identifier + ".desktop");
        // A regular entry counts at once. A link counts only if flatpakEntryTarget finds its
        // target, so a dangling link does not make an application installed.
        if (entry
            && (entry->isRegular() || (entry->isSymlink() && flatpakEntryTarget(folder, identifier + ".desktop"))))
            return true;
    }
    for (const std::string &folder : m_applicationFolders) {
        auto dir = sys::openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY);
        if (!dir)
            continue;
        auto entries = sys::listDirectory(dir->get(), maximumBundles);
        if (!entries)
            continue;
        for (const sys::DirectoryEntry &entry : *entries) {
            // The size check leaves out a folder named just .app. Where infoIdentifier finds
            // nothing, comparing its empty optional with the identifier is false.
            if (entry.name.size() > 4 && entry.name.ends_with(".app")
                && infoIdentifier(dir->get(), entry.name) == identifier)
                return true;
        }
    }
    // Folders that could not be opened or listed were passed over, so false means no match in what
    // could be read.
    return false;
}

} // namespace quarnvel
