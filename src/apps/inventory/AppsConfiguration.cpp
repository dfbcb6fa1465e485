/*
 * Assembles the settings an Apps inventory runs with: the folders to search, the Linux places and
 * the functions that answer live questions about time, processes and file ages. production(layout)
 * is where it comes together: home, Trash and XDG folders are copied from the layout first, then
 * the search roots and Linux places are derived from them, and the live environment is attached
 * last. namespaceIdentity folds the same values into one string, so that data gathered under one
 * set-up can be told from data gathered under another.
 */
#include "apps/inventory/AppsConfiguration.h"

#include "apps/inventory/AppsPathNames.h"
#include "platform/BirthTime.h"
#include "platform/HomeLayout.h"
#include "platform/HomePlaces.h"
#include "platform/NoFollowPath.h"
#include "platform/ProcessTable.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

// The program's own bundle, else, as on Linux, its executable: whatever holds it is never offered.
std::optional<std::string> ownApplication()
{
    auto executable = sys::readlinkat(AT_FDCWD, "/proc/self/exe");
    // Without a readable link there is no path to name, so the caller gets nothing instead of a
    // guess.
    if (!executable)
        return std::nullopt;
    return enclosingBundle(*executable).value_or(*executable);
}

} // namespace

std::string AppsEnvironment::resolvedTemporaryFolder()
{
    // Links are resolved before the parent is taken, because the siblings of a link are not the
    // siblings of the folder it leads to.
    return nofollow::canonicalPath(temporaryFolderFromEnvironment(::getuid()));
}

AppsEnvironment AppsEnvironment::live(uid_t uid, std::optional<std::string> selfApplication)
{
    // Members not set below keep their defaults: lastUsed stays an empty std::function, which
    // throws when called, so test it first.
    AppsEnvironment environment;
    environment.now = [] { return systemNow(); };
    // The uid is captured by value because the function outlives this call.
    environment.runningApplications = [uid] {
        std::vector<AppsRunningApplication> running;
        for (const ProcessInfo &process : ProcessTable::production().listOwnedBy(uid)) {
            // A process with neither bundle, identifier nor program path has nothing an
            // application could be matched by.
            if (process.bundlePath.empty() && process.bundleIdentifier.empty() && process.executablePath.empty())
                continue;
            AppsRunningApplication application;
            // Empty strings become absent optionals, so that an unknown path never compares equal
            // to a real, empty one.
            if (!process.executablePath.empty())
                application.executable = process.executablePath;
            if (!process.bundlePath.empty())
                application.url = process.bundlePath;
            if (!process.bundleIdentifier.empty())
                application.bundleID = process.bundleIdentifier;
            application.processID = process.pid;
            running.push_back(std::move(application));
        }
        return running;
    };
    environment.darwinCacheRoots = [] {
        // For a resolved folder "/a/b/T" the parent is "/a/b", and the roots are "/a/b/T",
        // "/a/b/C", "/a/b/0" and "/a/b/X". They are worked out anew on each call and not checked
        // for existence.
        const std::string parent = deletingLastPathComponent(resolvedTemporaryFolder());
        std::vector<std::string> roots;
        for (const char *name : {"T", "C", "0", "X"})
            roots.push_back(appendingPath(parent, name));
        return roots;
    };
    // Linux keeps no usage index, so no last use is looked up and it shows as unknown; the
    // bundle folder's creation stands in for the day it was added.
    environment.installedAt = [](const std::string &path) { return birthTime(path); };
    environment.selfApplicationURL = std::move(selfApplication);
    environment.codeSignatures = CodeSignatureChecker::production();
    return environment;
}

AppsConfiguration AppsConfiguration::production()
{
    // An unreadable password entry leaves the home empty, which the context check refuses.
    return production(HomeLayout::production().value_or(HomeLayout {}));
}

AppsConfiguration AppsConfiguration::production(const HomeLayout &layout)
{
    AppsConfiguration configuration;
    configuration.uid = ::getuid();
    configuration.home = layout.home;
    configuration.trashFolder = layout.trashFolder;
    configuration.xdg = layout.xdg;
    configuration.roots = builtInRoots(configuration.home);
    configuration.linuxPlaces = productionLinuxPlaces(configuration.home, layout.xdg);
    configuration.environment = AppsEnvironment::live(configuration.uid, ownApplication());
    return configuration;
}

std::vector<AppsInventoryRoot> AppsConfiguration::builtInRoots(const std::string &home)
{
    // Roots may nest: Setapp's folder lies inside the first one but carries its own source.
    const std::pair<std::string, AppsSource> folders[] = {
        {appsSystemApplicationsFolder, AppsSource::applications},
        {appendingPath(home, "Applications"), AppsSource::userApplications},
        {"/Applications/Setapp", AppsSource::setapp},
        {"/opt/homebrew/Caskroom", AppsSource::homebrew},
        {"/usr/local/Caskroom", AppsSource::homebrew},
        {"/Library/Input Methods", AppsSource::inputMethods},
        {appendingPath(home, "Library/Input Methods"), AppsSource::inputMethods},
        {appendingPath(home, "Library/Containers/io.playCoverWrapper.PlayCover/Applications"),
            AppsSource::playCoverWrapper},
    };
    std::vector<AppsInventoryRoot> roots;
    for (const auto &[folder, source] : folders)
        roots.push_back({folder, source, 2, true});
    return roots;
}

AppsLinuxPlaces AppsConfiguration::productionLinuxPlaces(const std::string &home, const XdgHomes &xdg)
{
    return AppsLinuxPlaces::production(HomePlaces::forHome(home, xdg));
}

std::string AppsConfiguration::namespaceIdentity() const
{
    // A NUL cannot occur in a path, so neighbouring parts cannot run together: "/h1" with uid 0
    // and "/h" with uid 10 stay different.
    std::string identity = home;
    identity.push_back('\0');
    identity += std::to_string(uid);
    identity.push_back('\0');
    identity += fixtureRoot.value_or("production");
    identity.push_back('\0');
    std::vector<std::string> paths;
    for (const AppsInventoryRoot &root : roots)
        paths.push_back(root.url);
    // Only the root paths are sorted, so their configured order does not matter. What is appended
    // below keeps its order, so the same languages in another order of preference give another
    // identity.
    std::sort(paths.begin(), paths.end());
    // A cache of another session's places (other data folders, desktop or language) is another's.
    const std::vector<std::string> linuxFolders = linuxPlaces.folders();
    paths.insert(paths.end(), linuxFolders.begin(), linuxFolders.end());
    paths.insert(paths.end(), linuxPlaces.desktopNames.begin(), linuxPlaces.desktopNames.end());
    paths.insert(paths.end(), linuxPlaces.languages.begin(), linuxPlaces.languages.end());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0)
            identity.push_back('\0');
        identity += paths[i];
    }
    return identity;
}

} // namespace quarnvel
