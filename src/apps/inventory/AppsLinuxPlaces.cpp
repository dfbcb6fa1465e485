/*
 * Works out which folders the inventory searches for Linux applications, and in what order.
 * AppsLinuxSession::fromEnvironment copies the environment's strings unparsed, and
 * AppsLinuxPlaces::forSession splits them and joins them with the home and system folders;
 * production merely connects the two. forSession reads no environment itself, so the same
 * arguments give the same places. Only programOnPath looks at the disk.
 */
#include "apps/inventory/AppsLinuxPlaces.h"

#include "platform/HomePlaces.h"
#include "platform/Sys.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>

namespace quarnvel {

namespace {

// An unset variable becomes an empty string, so callers can't tell unset from empty. The null test
// is needed because a std::string can't be built from a null pointer.
std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The absolute pieces of a ":"-separated list; others are ignored as the XDG rules say.
std::vector<std::string> absolutePieces(std::string_view list)
{
    std::vector<std::string> pieces;
    // The last piece ends at list.size(), which sets start past the end and stops the loop.
    // "/a::b:/c" gives "/a" and "/c": the empty piece and the relative "b" are skipped.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t colon = std::min(list.find(':', start), list.size());
        // The first test also protects the second: after a trailing ":" start equals the size, and
        // there is no character to look at.
        if (colon > start && list[start] == '/')
            pieces.emplace_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    return pieces;
}

// Walks the list as absolutePieces does, but keeps each piece that isn't empty, since these are
// names and not paths: "ubuntu:GNOME" gives "ubuntu" and "GNOME".
std::vector<std::string> desktopNamesOf(std::string_view list)
{
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t colon = std::min(list.find(':', start), list.size());
        if (colon > start)
            names.emplace_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    return names;
}

} // namespace

std::vector<std::string> desktopEntryLanguages(std::string_view locale)
{
    std::string_view modifier;
    // The modifier is cut off before the codeset, because it stands behind it: "de_DE.UTF-8@euro"
    // gives "@euro", then "de_DE", then the language "de". Cutting at the dot first would lose
    // "@euro".
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at);
        locale = locale.substr(0, at);
    }
    locale = locale.substr(0, locale.find('.'));
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return {};
    const std::string_view language = locale.substr(0, locale.find('_'));
    std::vector<std::string> forms;
    const auto add = [&](std::string_view base, std::string_view suffix) {
        std::string form = std::string(base) + std::string(suffix);
        // A locale without a country has equal locale and language parts, so "eo" would otherwise
        // be listed twice.
        if (std::find(forms.begin(), forms.end(), form) == forms.end())
            forms.push_back(std::move(form));
    };
    if (!modifier.empty())
        add(locale, modifier);
    add(locale, {});
    if (!modifier.empty())
        add(language, modifier);
    add(language, {});
    return forms;
}

AppsLinuxSession AppsLinuxSession::fromEnvironment()
{
    AppsLinuxSession session;
    session.dataFolders = environment("XDG_DATA_DIRS");
    session.currentDesktop = environment("XDG_CURRENT_DESKTOP");
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // The first variable that isn't empty wins. When all three are empty the language stays
        // empty, and desktopEntryLanguages then gives no forms.
        if (session.language = environment(name); !session.language.empty())
            break;
    }
    session.programFolders = environment("PATH");
    return session;
}

std::vector<std::string> AppsLinuxSession::programSearchFolders() const
{
    // Relative entries of the search path, such as ".", are dropped, so a lookup doesn't depend on
    // the current directory.
    return absolutePieces(programFolders);
}

AppsLinuxSystem AppsLinuxSystem::production()
{
    return {"/var/lib/dpkg", "/var/lib/flatpak", ""};
}

AppsLinuxPlaces AppsLinuxPlaces::forSession(
    const HomePlaces &home, const AppsLinuxSession &session, const AppsLinuxSystem &system)
{
    AppsLinuxPlaces places;
    places.userFlatpak = home.data + "/flatpak";
    places.systemFlatpak = system.flatpakInstallation;
    places.dpkgFolder = system.dpkgFolder;
    places.systemRoot = system.root;
    // The order is the precedence of the desktop entries: the user's own data folder comes first,
    // so an entry there wins over a system one with the same id.
    std::vector<std::string> dataFolders {home.data};
    const auto shared
        = absolutePieces(session.dataFolders.empty() ? "/usr/local/share:/usr/share" : session.dataFolders);
    dataFolders.insert(dataFolders.end(), shared.begin(), shared.end());
    // A session outside Flatpak's profile script still sees the exported applications.
    dataFolders.push_back(places.userFlatpak + "/exports/share");
    dataFolders.push_back(places.systemFlatpak + "/exports/share");
    for (const std::string &folder : dataFolders) {
        std::string applications = folder + "/applications";
        // The session's list may already name the Flatpak export folders. The earlier position is
        // kept, so adding them above doesn't change the precedence the session chose.
        if (std::find(places.applicationFolders.begin(), places.applicationFolders.end(), applications)
            == places.applicationFolders.end())
            places.applicationFolders.push_back(std::move(applications));
    }
    places.homeProgramRoots = {home.home + "/.local", home.home + "/opt", home.home + "/Applications"};
    places.appImageFolders = {home.home + "/Applications", home.home + "/.local/bin", home.home + "/Downloads"};
    places.programFolders = session.programSearchFolders();
    places.desktopNames = desktopNamesOf(session.currentDesktop);
    places.languages = desktopEntryLanguages(session.language);
    return places;
}

std::optional<std::string> programOnPath(std::string_view name, const std::vector<std::string> &folders)
{
    // A name with "/" is a path already and isn't searched for; an empty one would match each
    // folder itself.
    if (name.empty() || name.find('/') != std::string_view::npos)
        return std::nullopt;
    for (const std::string &folder : folders) {
        std::string candidate = folder + "/" + std::string(name);
        if (sys::statAt(AT_FDCWD, candidate))
            return candidate;
    }
    return std::nullopt;
}

AppsLinuxPlaces AppsLinuxPlaces::production(const HomePlaces &home)
{
    return forSession(home, AppsLinuxSession::fromEnvironment(), AppsLinuxSystem::production());
}

std::vector<std::string> AppsLinuxPlaces::folders() const
{
    std::vector<std::string> all = applicationFolders;
    for (const std::string *folder : {&dpkgFolder, &userFlatpak, &systemFlatpak}) {
        // An empty path means that installer has no folder here. Duplicates are not removed from
        // the list: ~/Applications, for one, is both a program root and an AppImage folder.
        if (!folder->empty())
            all.push_back(*folder);
    }
    all.insert(all.end(), homeProgramRoots.begin(), homeProgramRoots.end());
    all.insert(all.end(), appImageFolders.begin(), appImageFolders.end());
    all.insert(all.end(), programFolders.begin(), programFolders.end());
    return all;
}

} // namespace quarnvel
