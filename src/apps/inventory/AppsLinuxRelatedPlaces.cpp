/*
 * Proposes the files and folders that belong to a Linux application, and checks in reverse whether
 * a given path is such a place. candidates resolves the application's names once, joins them to
 * the base folders as plain text, and then reads the startup files to see which of them start the
 * application. expectedType takes a path and a kind and answers with the file type it must have,
 * or nothing. Both use the same folder tables and isProtected, so a row added to a table takes
 * effect in both; the Flatpak folders are in no table and are handled separately in each.
 */
#include "apps/inventory/AppsLinuxRelatedPlaces.h"

#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsLinuxNames.h"
#include "apps/inventory/AppsPathNames.h"
#include "platform/DesktopEntryExec.h"
#include "platform/DesktopEntryKeys.h"
#include "platform/HomePlaces.h"
#include "platform/PathText.h"
#include "platform/Sys.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumStartupFileBytes = 64 * 1024;
constexpr const char *startsEvidence = "Starts the app at login";

// A folder whose entries named after the application are its data.
struct NamedFolder {
    // A pointer to a member lets the table be a constant while the path itself comes from the
    // HomePlaces of each call.
    std::string HomePlaces::*base;
    AppsAssociatedKind kind;
};

// A kind may have more than one row, as appSupport does, so a lookup has to match kind and folder
// in the same row.
constexpr NamedFolder namedFolders[] = {
    {&HomePlaces::config, AppsAssociatedKind::appSupport},
    {&HomePlaces::data, AppsAssociatedKind::appSupport},
    {&HomePlaces::cache, AppsAssociatedKind::cache},
    {&HomePlaces::state, AppsAssociatedKind::logs},
};

// A folder of files that start programs, and the group and key that name the program.
struct StartupFolder {
    const char *below; // below the config folder
    const char *suffix;
    const char *group;
    const char *key;
};

constexpr StartupFolder startupFolders[] = {
    {"autostart", ".desktop", "Desktop Entry", "Exec"},
    {"systemd/user", ".service", "Service", "ExecStart"},
};

// The scan and expectedType both build the folder's path here, so a candidate's parent compares
// equal as text later.
std::string startupFolder(const HomePlaces &places, const StartupFolder &folder)
{
    return places.config + "/" + folder.below;
}

// The base folders, keys, keyrings, the Trash and our own folders: never offered, nor
// anything that holds one of them.
bool isProtected(const std::string &path, const HomePlaces &places)
{
    // Refuses the folder itself and its ancestors but not what lies inside: with the config folder
    // "/home/u/.config", both that path and "/home/u" are refused, while "/home/u/.config/foo"
    // passes.
    const auto holds = [&](const std::string &folder) { return path == folder || path::isBelow(folder, path); };
    return std::ranges::any_of(
               places.privateFolders(), [&](const std::string &folder) { return path::overlaps(folder, path); })
        || std::ranges::any_of(places.baseFolders(), holds) || holds(places.flatpakFolders());
}

bool isStartupFileName(std::string_view name, std::string_view suffix)
{
    // The name must be longer than the suffix, so a stem of at least one character is left for
    // addStartupFiles to cut out.
    return name.size() > suffix.size() && name.ends_with(suffix) && !name.starts_with('.')
        && name.find('/') == std::string_view::npos;
}

// The arguments a startup file runs, from its last value of the key (systemd's
// "@-:+!" prefixes taken off), and a Flatpak id it names.
std::vector<std::string> startedArguments(std::string_view text, const StartupFolder &folder)
{
    std::vector<std::string> arguments;
    std::string flatpak;
    forEachDesktopEntryKey(text, folder.group, [&](std::string_view key, std::string_view value) {
        if (key == "X-Flatpak") {
            flatpak = std::string(value);
        } else if (key == folder.key) {
            // "-/usr/bin/foo --bar" is parsed from its second character. A value made only of
            // prefixes, or empty, has no start, and substr would throw on npos, so an empty text
            // is parsed instead.
            const std::size_t start = value.find_first_not_of("@-:+!");
            auto parsed = DesktopEntryExec::parse(start == std::string_view::npos ? "" : value.substr(start));
            // Each value replaces the one before, and one that can't be parsed clears the
            // arguments, so an earlier command is not taken for the current one.
            arguments = parsed ? std::move(*parsed) : std::vector<std::string> {};
        }
    });
    // Added after the walk so that it comes last wherever the key stands in the file; the
    // command's program stays first, where startedName looks for it.
    if (!flatpak.empty())
        arguments.push_back(std::move(flatpak));
    return arguments;
}

// An application's names, and those of them that are its identifiers (desktop and Flatpak id).
struct Names {
    std::vector<AppsLinuxName> all;
    // These point into all, so all must not change once the object is built. That is also why
    // copying is deleted: a copy's pointers would still lead to the first object's names.
    std::vector<const AppsLinuxName *> identifiers;

    // The application must have an origin, as it is used here without a test; candidates returns
    // early when there is none.
    Names(const AppsApplication &app, const AppsInventoryResult &inventory)
        : all(appsLinuxNames(app, inventory))
    {
        for (const std::optional<std::string> &id : {app.bundleID, app.origin->flatpakID}) {
            // An id that appsLinuxNames left out as too short or generic isn't found, and so is no
            // identifier either. When the desktop and Flatpak ids are equal both find the same
            // element, which is added once.
            const AppsLinuxName *name = id ? named(*id) : nullptr;
            if (name && std::ranges::find(identifiers, name) == identifiers.end())
                identifiers.push_back(name);
        }
    }
    Names(const Names &) = delete;

    const AppsLinuxName *named(std::string_view text) const
    {
        const auto found = std::ranges::find(all, text, &AppsLinuxName::text);
        return found == all.end() ? nullptr : &*found;
    }
    const AppsLinuxName *identifier(std::string_view text) const
    {
        const auto found = std::ranges::find(identifiers, text, &AppsLinuxName::text);
        return found == identifiers.end() ? nullptr : *found;
    }
};

// The name by which a startup file starts the application: its own file name is the
// application's identifier, it runs one of the application's programs, or it hands the
// identifier to a launcher ("flatpak run org.gnome.Maps").
const AppsLinuxName *startedName(std::string_view stem, const std::vector<std::string> &arguments, const Names &names)
{
    // The file's own name decides first, even when its command is missing or can't be parsed.
    if (const AppsLinuxName *name = names.identifier(stem))
        return name;
    if (arguments.empty())
        return nullptr;
    const std::string program = lastPathComponent(arguments.front());
    // A program that isn't a launcher may match any of the names, titles included: "/usr/bin/foo
    // --hidden" is looked up as "foo".
    if (!appsIsLauncher(program))
        return names.named(program);
    // Behind a launcher only identifiers count, because an ordinary argument could equal a title
    // by chance. In "flatpak run org.gnome.Maps" the third argument matches.
    for (const std::string &argument : arguments) {
        if (const AppsLinuxName *name = names.identifier(argument))
            return name;
    }
    return nullptr;
}

void addStartupFiles(const StartupFolder &folder, const Names &names, const HomePlaces &places,
    const AppsConfiguration &configuration, std::vector<AppsAssociationCandidate> &candidates,
    std::vector<AppsIssue> &issues)
{
    const std::string path = startupFolder(places, folder);
    // The files are read relative to this descriptor, so they all come from the folder opened here
    // even if its path is changed meanwhile.
    auto directory = sys::openat(AT_FDCWD, path, appsDirectoryFlags | O_CLOEXEC);
    if (!directory) {
        // Many accounts have no such folder, so its absence is no issue; other failures are
        // reported, as startup entries may have been missed.
        if (directory.error().code != ENOENT && directory.error().code != ENOTDIR)
            issues.push_back({path, "Couldn't read the startup entries here."});
        return;
    }
    // A negative limit is raised to 0 before the cast, which would otherwise turn it into a huge
    // one.
    auto listed = sys::readDirectoryNames(
        directory->get(), static_cast<std::size_t>(std::max<std::int64_t>(configuration.maximumDiscoveryEntries, 0)));
    // A list cut off at the limit is reported, but the names it did return are still used; only a
    // failed read ends the scan.
    if (!listed || listed->truncated)
        issues.push_back({path, "Couldn't read the startup entries here."});
    if (!listed)
        return;
    // A directory is read in no fixed order; sorting gives the same candidates in the same order
    // each time.
    std::ranges::sort(listed->names);
    for (const std::string &name : listed->names) {
        if (!isStartupFileName(name, folder.suffix))
            continue;
        const auto text = sys::readFileAt(directory->get(), name, maximumStartupFileBytes);
        if (!text)
            continue; // not a regular file of its own: a link to a shared unit is not the user's
        // "org.gnome.Maps.desktop" leaves "org.gnome.Maps", which can be compared with the
        // identifiers.
        const std::string stem = name.substr(0, name.size() - std::string_view(folder.suffix).size());
        if (const AppsLinuxName *started = startedName(stem, startedArguments(*text, folder), names))
            candidates.push_back({path + "/" + name, AppsAssociatedKind::startsAtLogin, S_IFREG, startsEvidence,
                started->confidence, started->shared});
    }
}

} // namespace

std::vector<AppsAssociationCandidate> AppsLinuxRelatedPlaces::candidates(const AppsApplication &app,
    const AppsInventoryResult &inventory, const AppsConfiguration &configuration, std::vector<AppsIssue> &issues)
{
    if (!app.origin)
        return {};
    const HomePlaces places = configuration.places();
    const Names names(app, inventory);
    std::vector<AppsAssociationCandidate> candidates;
    const auto add = [&](std::string path, AppsAssociatedKind kind, const AppsLinuxName &name) {
        // Protected paths are dropped without an issue. The directory type is what the path is
        // expected to be; the disk is not looked at here.
        if (!isProtected(path, places))
            candidates.push_back({std::move(path), kind, S_IFDIR, name.evidence, name.confidence, name.shared});
    };
    for (const AppsLinuxName &name : names.all) {
        for (const NamedFolder &folder : namedFolders)
            add(places.*folder.base + "/" + name.text, folder.kind, name);
    }
    // Flatpak names these folders by application id, so package, program and title names are not
    // tried.
    for (const AppsLinuxName *id : names.identifiers)
        add(places.flatpakFolder(id->text), AppsAssociatedKind::container, *id);
    for (const StartupFolder &folder : startupFolders)
        addStartupFiles(folder, names, places, configuration, candidates, issues);
    return candidates;
}

std::optional<std::uint32_t> AppsLinuxRelatedPlaces::expectedType(
    const std::string &path, AppsAssociatedKind kind, const AppsConfiguration &configuration)
{
    const HomePlaces places = configuration.places();
    // The comparisons below work on text, so a path with ".." or a doubled slash must be refused
    // first: its written parent need not be its real one.
    if (path::standardized(path) != path || isProtected(path, places))
        return std::nullopt;
    const std::string parent = deletingLastPathComponent(path);
    const std::string name = lastPathComponent(path);
    // Startup files are settled here, before the test for distinctive names, which is meant for
    // data folders.
    if (kind == AppsAssociatedKind::startsAtLogin) {
        const bool started = std::ranges::any_of(startupFolders, [&](const StartupFolder &folder) {
            return parent == startupFolder(places, folder) && isStartupFileName(name, folder.suffix);
        });
        return started ? std::optional<std::uint32_t>(S_IFREG) : std::nullopt;
    }
    // The same test that appsLinuxNames applies, so a generic folder such as "fonts" is refused
    // whoever asks.
    if (!appsDistinctiveDataName(name))
        return std::nullopt;
    if (kind == AppsAssociatedKind::container)
        return parent == places.flatpakFolders() && appsValidDesktopID(name) ? std::optional<std::uint32_t>(S_IFDIR)
                                                                             : std::nullopt;
    // Kind and parent must agree in one row: a path in the config folder given as cache matches
    // none.
    const bool named = std::ranges::any_of(
        namedFolders, [&](const NamedFolder &folder) { return folder.kind == kind && parent == places.*folder.base; });
    return named ? std::optional<std::uint32_t>(S_IFDIR) : std::nullopt;
}

} // namespace quarnvel
