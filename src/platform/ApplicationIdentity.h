#pragma once

#include "platform/ProcessTable.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

// One identifier scheme for applications: the bundle identifier. A running application
// is a process of the user whose executable lies in a "*.app" bundle; an installed one
// is a bundle in an application folder or a desktop entry named after the identifier.

// The identifier of a running application: its bundle's, scope's or sandbox's, else, for a
// browser the places table knows, its executable's name ("firefox"); empty for any other.
[[nodiscard]] std::string applicationIdentity(const ProcessInfo &process);
// Identifiers of uid's running applications; processes without one are skipped.
[[nodiscard]] std::set<std::string> runningBundleIdentifiers(const ProcessTable &table, uid_t uid);
// The same applications by identifier, each with its name: the bundle's folder name
// without ".app". Where processes share an identifier, the lowest pid names it.
[[nodiscard]] std::map<std::string, std::string> runningApplicationNames(const ProcessTable &table, uid_t uid);

// The XDG data folders of home: $XDG_DATA_HOME, $XDG_DATA_DIRS, then Flatpak's exports.
[[nodiscard]] std::vector<std::string> xdgDataFolders(const std::string &home);
// Flatpak exports its desktop entries as links into the installation's own app folders
// (flatpak/exports/share/applications/ID.desktop -> ../../../app/ID/…/export/share/applications/ID.desktop):
// the entry that the link name in folder leads to, when it is one of those.
[[nodiscard]] std::optional<std::string> flatpakEntryTarget(const std::string &folder, const std::string &name);

// Flatpak's two installations. An application is installed in one when its app/<id>
// folder there has a current deployment.
struct FlatpakInstallations {
    std::string user; // $XDG_DATA_HOME/flatpak
    std::string system; // /var/lib/flatpak

    [[nodiscard]] static FlatpakInstallations production(const std::string &home);
    [[nodiscard]] bool contains(std::string_view identifier) const;
};

class InstalledApplications {
public:
    // applicationFolders hold "*.app" bundles; desktopEntryFolders hold "<identifier>.desktop".
    InstalledApplications(std::vector<std::string> applicationFolders, std::vector<std::string> desktopEntryFolders,
        FlatpakInstallations flatpaks = {});
    // "/Applications" and "~/Applications", the XDG applications folders of home and the
    // Flatpak installations.
    [[nodiscard]] static InstalledApplications production(const std::string &home);
    [[nodiscard]] static InstalledApplications production(const std::string &home, FlatpakInstallations flatpaks);

    // Whether an application with exactly this identifier is installed.
    [[nodiscard]] bool contains(std::string_view bundleIdentifier) const;

private:
    std::vector<std::string> m_applicationFolders;
    std::vector<std::string> m_desktopEntryFolders;
    FlatpakInstallations m_flatpaks;
};

} // namespace quarnvel
