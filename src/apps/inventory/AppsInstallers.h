#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsRemovalPlan.h"
#include "foundation/ChildProcessRunning.h"
#include "foundation/CommandAllowList.h"
#include "platform/HomePlaces.h"
#include "privileged/PackageRoute.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// The installers that remove a Linux application's program: `flatpak uninstall --user` for
// a user Flatpak, the administrator route for a Debian package or a system Flatpak. Each
// step is checked again against its review right before it acts.
class AppsInstallers {
public:
    struct Tools {
        std::shared_ptr<const ChildProcessRunning> runner; // runs flatpak as the user
        std::string flatpak; // absolute path of the flatpak program
        std::shared_ptr<const PackageRoute> route;
        // All flatpak sees of this process: HOME and XDG_DATA_HOME, which name the
        // installation the inventory read.
        std::vector<std::string> environment {};
    };

    explicit AppsInstallers(Tools tools);
    // The system's flatpak through the bounded runner for the user of places, and the
    // administrator route.
    [[nodiscard]] static std::shared_ptr<const AppsInstallers> production(const HomePlaces &places);
    // The same wiring for another flatpak program, admitted by allowList; the runner's own
    // files go to temporaryFolder.
    [[nodiscard]] static std::shared_ptr<const AppsInstallers> through(std::shared_ptr<CommandAllowList> allowList,
        std::string flatpak, std::shared_ptr<const PackageRoute> route, std::string temporaryFolder,
        const HomePlaces &places);

    // The step that removes app's program; none when its own files go to the Trash instead.
    // A package whose removal is refused or takes other packages is refused here.
    [[nodiscard]] AppsResult<std::optional<AppsInstallerStep>> review(
        const AppsApplication &app, std::stop_token stop) const;
    // The step still does what was reviewed: the Flatpak is installed, the package's removal
    // takes the same packages.
    [[nodiscard]] AppsResult<void> check(const AppsInstallerStep &step, std::stop_token stop) const;
    // Carries out the step of entry. A declined prompt is a cancelled receipt.
    [[nodiscard]] AppsResult<AppsTrashReceipt> uninstall(const AppsRemovalEntry &entry, std::stop_token stop) const;

    // Who removes the program and how the user gets it back: "the package manager" and
    // "Reinstall the package “vlc” to get it back.", or Flatpak's.
    [[nodiscard]] static std::string remover(const AppsInstallerStep &step);
    [[nodiscard]] static std::string reinstallSentence(const AppsInstallerStep &step);

    // The user's Flatpak command lines this removal runs: `info --user --show-ref <id>` and
    // `uninstall --user --noninteractive <id>`, with exactly environment.
    [[nodiscard]] static bool recognizes(
        const ChildCommand &command, const std::string &flatpak, const std::vector<std::string> &environment);

private:
    [[nodiscard]] AppsResult<ChildCommandResult> runFlatpak(
        const std::vector<std::string> &arguments, std::stop_token stop) const;

    Tools m_tools;
};

} // namespace quarnvel
