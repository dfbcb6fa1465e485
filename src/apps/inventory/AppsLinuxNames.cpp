/*
 * Collects the names an application's data may be kept under and decides which of them are
 * specific enough to use. appsLinuxNames takes the raw list from allNames, drops what
 * appsDistinctiveDataName rejects and texts it already kept, then lowers the confidence of names
 * that another application's raw list also holds. The order of the raw list matters, because the
 * first of two equal texts is the one that stays. Nothing is remembered between calls, and the
 * small predicates can be used alone to test a single name.
 */
#include "apps/inventory/AppsLinuxNames.h"

#include "apps/inventory/AppsPathNames.h"
#include "foundation/Utf8.h"

#include <algorithm>
#include <set>

namespace quarnvel {

namespace {

using namespace std::string_view_literals;

// Both limits are inclusive and count bytes: "vlc" is long enough, a two-letter name is not.
constexpr std::size_t shortestName = 3;
constexpr std::size_t longestName = 255;

// Folders every desktop keeps below the XDG folders for all applications at once.
constexpr std::string_view sharedFolderNames[] = {"applications"sv, "autostart"sv, "systemd"sv, "flatpak"sv, "icons"sv,
    "fonts"sv, "fontconfig"sv, "mime"sv, "menus"sv, "themes"sv, "sounds"sv, "backgrounds"sv, "desktop-directories"sv,
    "dconf"sv, "gtk-2.0"sv, "gtk-3.0"sv, "gtk-4.0"sv, "thumbnails"sv, "keyrings"sv, "trash"sv, "recently-used.xbel"sv,
    "user-dirs.dirs"sv, "mimeapps.list"sv, "environment.d"sv, "pulse"sv, "pipewire"sv, "wireplumber"sv,
    "xdg-desktop-portal"sv, "gvfs-metadata"sv, "session"sv, "sessions"sv, "config"sv, "cache"sv, "data"sv, "state"sv,
    "share"sv, "local"sv, "bin"sv, "lib"sv, "log"sv, "logs"sv, "tmp"sv, "app"sv, "apps"sv, "user"sv, "desktop"sv,
    "default"sv, "quarnvel"sv, "appimage"sv};

constexpr std::string_view launchers[] = {"flatpak"sv, "env"sv, "sh"sv, "bash"sv, "dash"sv, "zsh"sv, "python"sv,
    "python3"sv, "perl"sv, "ruby"sv, "java"sv, "node"sv, "electron"sv, "wine"sv, "mono"sv, "sudo"sv, "pkexec"sv,
    "snap"sv, "xdg-open"sv, "gio"sv, "gtk-launch"sv, "dbus-launch"sv, "systemd-run"sv, "nice"sv, "ionice"sv};

bool isDesktopIDCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
        || c == '-';
}

// Two dots are the least that count: "org.gnome.Maps" has two and passes, "example.app" has one
// and does not.
bool isReverseDNS(std::string_view id)
{
    return std::ranges::count(id, '.') >= 2;
}

// Every name of an application, exact claims first, duplicates and all.
std::vector<AppsLinuxName> allNames(const AppsApplication &app)
{
    std::vector<AppsLinuxName> names;
    const auto add = [&](std::string text, AppsAssociationConfidence confidence, const char *evidence) {
        names.push_back({std::move(text), confidence, evidence, false});
    };
    const auto strong = AppsAssociationConfidence::strong;
    const auto review = AppsAssociationConfidence::review;
    // Strong claims go in before the review ones: appsLinuxNames keeps the first of equal texts,
    // so a package "foo" stays strong although the title "foo" is added again below.
    if (app.bundleID)
        add(*app.bundleID, strong, "Exact application identifier");
    if (!app.origin)
        return names;
    const AppsLinuxOrigin &origin = *app.origin;
    if (origin.flatpakID)
        add(*origin.flatpakID, strong, "Exact application identifier");
    if (origin.package)
        add(*origin.package, strong, "Exact package name");
    // Only the last component is a name: "/usr/bin/foo" gives "foo". A launcher is skipped, since
    // its name would tie the data of that launcher to the application.
    for (const std::string &executable : origin.executables) {
        const std::string program = lastPathComponent(executable);
        if (!appsIsLauncher(program))
            add(program, strong, "Exact program name");
    }
    for (const std::optional<std::string> &id : {app.bundleID, origin.flatpakID}) {
        // isReverseDNS guarantees a dot, so rfind finds one: "org.gnome.Maps" gives "Maps". An id
        // ending in a dot gives an empty text, which the length check in appsLinuxNames drops.
        if (id && isReverseDNS(*id))
            add(id->substr(id->rfind('.') + 1), review, "Same name as the app");
    }
    // As written too: many programs keep ~/.config/<Name> in their own spelling.
    add(app.displayName, review, "Same name as the app");
    add(asciiLowercase(app.displayName), review, "Same name as the app");
    return names;
}

} // namespace

std::optional<std::string> appsValidDesktopID(const std::optional<std::string> &identifier)
{
    // The empty test has to come before front(), which is undefined on an empty string. ".." is
    // refused anywhere, so "a..b" fails although each character is allowed.
    if (!identifier || identifier->empty() || identifier->size() > longestName || identifier->front() == '.'
        || identifier->front() == '-' || identifier->find("..") != std::string::npos
        || !std::ranges::all_of(*identifier, isDesktopIDCharacter))
        return std::nullopt;
    return identifier;
}

bool appsDistinctiveDataName(std::string_view name)
{
    // The length test comes first, so front() is never called on an empty name.
    if (name.size() < shortestName || name.size() > longestName || name.front() == '.'
        || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return false;
    // The shared folder names are written in lower case, so "Fonts" has to be lowered to be caught
    // as "fonts".
    const std::string lowered = asciiLowercase(name);
    return std::ranges::find(sharedFolderNames, std::string_view(lowered)) == std::end(sharedFolderNames);
}

// The whole text is compared, case included, so callers pass a bare program name: "/usr/bin/env"
// would not match "env".
bool appsIsLauncher(std::string_view programName)
{
    return std::ranges::find(launchers, programName) != std::end(launchers);
}

std::vector<AppsLinuxName> appsLinuxNames(const AppsApplication &app, const AppsInventoryResult &inventory)
{
    // Names are compared without case: two applications whose folders differ only in case
    // are too alike to tell apart by name.
    std::set<std::string> others;
    for (const AppsApplication &other : inventory.apps) {
        // Without this the application would meet its own names in the inventory and all of them
        // would come out shared.
        if (other.bundleID == app.bundleID)
            continue;
        for (const AppsLinuxName &name : allNames(other))
            others.insert(asciiLowercase(name.text));
    }
    std::vector<AppsLinuxName> names;
    for (AppsLinuxName &name : allNames(app)) {
        // Equal texts are compared with case here, so "Maps" and "maps" both stay: they can be two
        // different folders on disk.
        if (!appsDistinctiveDataName(name.text)
            || std::ranges::any_of(names, [&](const AppsLinuxName &kept) { return kept.text == name.text; }))
            continue;
        name.shared = others.contains(asciiLowercase(name.text));
        // Even an exact claim drops to review when shared: two applications from one package "foo"
        // both have that package name, so it can't tell whose data "foo" is.
        if (name.shared)
            name.confidence = AppsAssociationConfidence::review;
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace quarnvel
