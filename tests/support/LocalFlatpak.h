#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarnvel::test {

// The user Flatpak installation of a temporary home (its ~/.local/share/flatpak), fed from
// a local repository of tiny applications on a tiny runtime, built offline from files;
// nothing is ever run in a sandbox. The system's flatpak is used, never the machine's own installations.
class LocalFlatpak {
public:
    // Why no installation can be made here (flatpak is missing); nothing when it can.
    [[nodiscard]] static std::optional<std::string> unavailable();

    // home: an existing folder that stands for the user's home, whose ~/.local/share/flatpak
    // becomes the installation; folder: where the repository, the build trees and flatpak's
    // other files go.
    LocalFlatpak(std::string home, std::string folder);

    // Builds application id (its command prints its id) into the repository; built again, it
    // is a new commit of the branch, an update for an installed one.
    void addApplication(const std::string &id, const std::string &branch = "stable");
    // Installs id from the repository for the user.
    void install(const std::string &id);
    // The installed application ids, as `flatpak --user list --app` gives them.
    [[nodiscard]] std::vector<std::string> installedApplications() const;
    // The commit of id the user's installation has deployed.
    [[nodiscard]] std::string installedCommit(const std::string &id) const;

    [[nodiscard]] const std::string &home() const { return m_home; }

private:
    // The output of flatpak with arguments; a nonzero exit fails the test.
    std::string flatpak(const std::vector<std::string> &arguments) const;
    [[nodiscard]] std::vector<std::string> environment() const;

    std::string m_home;
    std::string m_folder;
    std::string m_architecture;
    bool m_runtimeBuilt = false;
    bool m_remoteAdded = false;
    int m_builds = 0;
};

} // namespace quarnvel::test
