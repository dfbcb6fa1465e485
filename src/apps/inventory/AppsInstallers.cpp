/*
 * Removes a Linux application's program through its installer, in three steps the caller drives.
 * review() turns the application's origin into a step, check() confirms that the step still holds,
 * and uninstall() carries it out and answers with a receipt. uninstall() doesn't call check()
 * itself, so the caller has to do so just before. User Flatpaks run as child processes through
 * runFlatpak(), with command lines that must match recognizes(); Debian packages and system
 * Flatpaks go through the PackageRoute. An installer that ran and failed gives a failed receipt,
 * whereas a command that couldn't be run is an error.
 */
#include "apps/inventory/AppsInstallers.h"

#include "foundation/ChildProcessRunner.h"
#include "foundation/SystemTools.h"
#include "platform/HomeLayout.h"
#include "platform/PackageNames.h"
#include "platform/SysError.h"

#include <algorithm>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr double flatpakTimeout = 600;
constexpr std::int64_t flatpakOutputLimit = 64 * 1024;

AppsError refusal(std::string sentence)
{
    return AppsError::refused(std::move(sentence));
}

// Reverse-DNS, as Flatpak names applications: at least three names of letters, digits,
// "_" and "-", none starting with a digit or "-".
// Debian's package names: lower-case letters, digits, "+", "-" and ".", beginning with a
// letter or digit, two characters at least.
std::string joined(const std::vector<std::string> &lines)
{
    // The break depends on text and not on the position, so empty leading lines disappear: "",
    // "a", "b" gives just a and b on two lines.
    std::string text;
    for (const std::string &line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The sentence and the installer's own last words, which name what went wrong.
std::string withOutput(std::string sentence, const std::string &output)
{
    std::string trimmed = output;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' '))
        trimmed.pop_back();
    return trimmed.empty() ? sentence : sentence + "\n" + trimmed;
}

// Only the uninstalled status credits the estimated bytes and lists packages; a cancelled or
// failed receipt reports 0 bytes and no packages. The list is the one review() stored, which is
// empty for a Flatpak.
AppsTrashReceipt receipt(const AppsRemovalEntry &entry, AppsTrashStatus status, std::string message)
{
    // The program's bytes left the disk, though not into the Trash.
    const bool uninstalled = status == AppsTrashStatus::uninstalled;
    std::vector<std::string> packages;
    if (uninstalled && entry.installerStep)
        packages = entry.installerStep->reviewedRemovals;
    return {entry.id, entry.url, std::nullopt, status, uninstalled ? entry.estimatedBytes : 0, std::move(message),
        std::move(packages), entry.displayName};
}

// Flatpak leaves the runtime an app ran on, which other apps may share.
std::string runtimeSentence(const AppsInstallerStep &step)
{
    const char *installation = step.installer == AppsInstallerStep::Installer::systemFlatpak ? "--system" : "--user";
    return std::string(" Its runtime stays installed; \u201cflatpak uninstall ") + installation
        + " --unused\u201d removes the runtimes no app uses.";
}

} // namespace

AppsInstallers::AppsInstallers(Tools tools)
    : m_tools(std::move(tools))
{
}

std::shared_ptr<const AppsInstallers> AppsInstallers::production(const HomePlaces &places)
{
    return through(CommandAllowList::shared(), std::string(systemTool("/usr/bin/flatpak").value_or("")),
        PackageRoute::production(), temporaryFolderFromEnvironment(::getuid()), places);
}

std::shared_ptr<const AppsInstallers> AppsInstallers::through(std::shared_ptr<CommandAllowList> allowList,
    std::string flatpak, std::shared_ptr<const PackageRoute> route, std::string temporaryFolder,
    const HomePlaces &places)
{
    std::vector<std::string> environment = places.installationEnvironment();
    // The rule is set before allowList is moved into the runner, which leaves this pointer empty.
    // The lambda holds its own copies because flatpak and environment are moved into Tools below,
    // and both sides must stay equal for recognizes() to accept a command.
    allowList->setRule(CommandRule::appsRemoval, [flatpak, environment](const ChildCommand &command) {
        return recognizes(command, flatpak, environment);
    });
    auto runner = std::make_shared<const ChildProcessRunner>(std::move(allowList), std::move(temporaryFolder));
    return std::make_shared<const AppsInstallers>(
        Tools {std::move(runner), std::move(flatpak), std::move(route), std::move(environment)});
}

std::string AppsInstallers::remover(const AppsInstallerStep &step)
{
    return step.installer == AppsInstallerStep::Installer::debianPackage ? "the package manager" : "Flatpak";
}

std::string AppsInstallers::reinstallSentence(const AppsInstallerStep &step)
{
    if (step.installer == AppsInstallerStep::Installer::debianPackage) {
        // A list of one is just the named package, so the plural wording starts at two: vlc and
        // vlc-data would each be quoted, with a comma between them.
        if (step.reviewedRemovals.size() < 2)
            return "Reinstall the package \u201c" + step.name + "\u201d to get it back.";
        std::string names;
        for (const std::string &package : step.reviewedRemovals)
            names += (names.empty() ? "\u201c" : ", \u201c") + package + "\u201d";
        return "Reinstall the packages " + names + " to get them back.";
    }
    const std::string from = step.flatpakOrigin ? " from " + *step.flatpakOrigin : std::string();
    return "Reinstall \u201c" + step.name + "\u201d" + from + " with Flatpak to get it back.";
}

bool AppsInstallers::recognizes(
    const ChildCommand &command, const std::string &flatpak, const std::vector<std::string> &environment)
{
    const auto &arguments = command.arguments;
    // The environment is compared element by element, so its order counts too; a command with
    // standard input is turned away.
    if (flatpak.empty() || command.executable != flatpak || command.standardInput || command.environment != environment)
        return false;
    if (arguments.size() == 4 && arguments[0] == "info" && arguments[1] == "--user" && arguments[2] == "--show-ref")
        return validFlatpakID(arguments[3]);
    // The id is the one free argument in both forms. The argument lists in check() and uninstall()
    // have to change together with these, or the rule no longer accepts them.
    return arguments.size() == 4 && arguments[0] == "uninstall" && arguments[1] == "--user"
        && arguments[2] == "--noninteractive" && validFlatpakID(arguments[3]);
}

AppsResult<std::optional<AppsInstallerStep>> AppsInstallers::review(
    const AppsApplication &app, std::stop_token stop) const
{
    if (!app.origin)
        return std::nullopt;
    const AppsLinuxOrigin &origin = *app.origin;
    // A Flatpak id takes precedence over a package name; an application with neither gets no step,
    // which is not an error.
    if (origin.flatpakID) {
        if (!validFlatpakID(*origin.flatpakID))
            return std::unexpected(refusal(origin.systemInstallation
                    ? "An administrator-installed application needs an exact application identity."
                    : "Flatpak doesn't accept this app's id, so it can't uninstall it."));
        const auto installer = origin.systemInstallation ? AppsInstallerStep::Installer::systemFlatpak
                                                         : AppsInstallerStep::Installer::userFlatpak;
        AppsInstallerStep step {installer, *origin.flatpakID, origin.flatpakOrigin, {}};
        // For a system Flatpak this passes without asking anything; for a user Flatpak it runs
        // flatpak info, so a missing application is refused already at review.
        if (auto installed = check(step, stop); !installed)
            return std::unexpected(installed.error());
        return step;
    }
    if (origin.package) {
        if (!validDebianPackageName(*origin.package))
            return std::unexpected(
                refusal("An administrator-installed application needs an exact application identity."));
        AppsInstallerStep step {AppsInstallerStep::Installer::debianPackage, *origin.package, std::nullopt, {}};
        const PackageRemovalSimulation simulation = m_tools.route->simulateRemoval(step.name, stop);
        // A stop is tested before the simulation is judged, so an answer cut short is reported as
        // cancelled and not as a refusal.
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        if (simulation.refusal)
            return std::unexpected(refusal("System applications are protected from removal."));
        // The simulated removal has to include the package itself. Whatever else it takes is kept
        // in reviewedRemovals for check() to compare and for the receipt to list.
        if (std::ranges::find(simulation.removed, step.name) == simulation.removed.end())
            return std::unexpected(
                refusal("The application is restricted, incomplete, or outside an approved location."));
        step.reviewedRemovals = simulation.removed;
        step.reviewedKiB = simulation.installedKiB;
        return step;
    }
    return std::nullopt;
}

AppsResult<void> AppsInstallers::check(const AppsInstallerStep &step, std::stop_token stop) const
{
    switch (step.installer) {
    case AppsInstallerStep::Installer::userFlatpak: {
        // Only the ref: the full info aborts for an application that names no sdk.
        const ChildCommandResult info = QV_TRY(runFlatpak({"info", "--user", "--show-ref", step.name}, stop));
        if (info.exitCode != 0)
            return std::unexpected(refusal("A selected application is no longer installed at its reviewed path."));
        return {};
    }
    case AppsInstallerStep::Installer::debianPackage: {
        const PackageRemovalSimulation simulation = m_tools.route->simulateRemoval(step.name, stop);
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        // The lists must match name for name and in order: if vlc alone was reviewed, a removal
        // that now takes vlc and vlc-data is refused. The size in reviewedKiB isn't compared.
        if (simulation.refusal || simulation.removed != step.reviewedRemovals)
            return std::unexpected(
                refusal("An application's identity, contents, or removal eligibility changed. Scan again."));
        return {};
    }
    case AppsInstallerStep::Installer::systemFlatpak:
        // Root checks it is installed before it acts; the inventory was compared already.
        return {};
    }
    return {};
}

AppsResult<AppsTrashReceipt> AppsInstallers::uninstall(const AppsRemovalEntry &entry, std::stop_token stop) const
{
    if (!entry.installerStep)
        return std::unexpected(refusal("The Trash transport returned an inconsistent receipt."));
    const AppsInstallerStep &step = *entry.installerStep;
    if (step.installer == AppsInstallerStep::Installer::userFlatpak) {
        const ChildCommandResult run = QV_TRY(runFlatpak({"uninstall", "--user", "--noninteractive", step.name}, stop));
        // Cancellation is looked at before the exit code, so a stopped run isn't reported as a
        // Flatpak failure. A timeout counts as a failure whatever the exit code.
        if (run.cancelled)
            return receipt(entry, AppsTrashStatus::cancelled, "The operation was cancelled.");
        if (run.exitCode != 0 || run.timedOut)
            return receipt(entry, AppsTrashStatus::failed,
                withOutput("Flatpak couldn't uninstall " + step.name + ".", run.standardError));
        return receipt(entry, AppsTrashStatus::uninstalled, reinstallSentence(step) + runtimeSentence(step));
    }
    PackageRouteRequest request;
    request.name = step.name;
    // Only the Debian request carries the reviewed list; a system Flatpak is named by its id
    // alone.
    if (step.installer == AppsInstallerStep::Installer::debianPackage) {
        request.action = PackageRouteRequest::Action::removePackage;
        request.reviewedRemovals = step.reviewedRemovals;
    } else {
        request.action = PackageRouteRequest::Action::uninstallSystemFlatpak;
    }
    const PackageRouteAnswer answer = m_tools.route->perform(request, stop);
    switch (answer.kind) {
    case PackageRouteAnswer::Kind::done:
        return receipt(entry, AppsTrashStatus::uninstalled,
            reinstallSentence(step)
                + (step.installer == AppsInstallerStep::Installer::systemFlatpak ? runtimeSentence(step) : ""));
    case PackageRouteAnswer::Kind::declined:
        return receipt(entry, AppsTrashStatus::cancelled, "The operation was cancelled.");
    // These three share one outcome: a failed receipt with the route's reason and, below it, the
    // lines it returned.
    case PackageRouteAnswer::Kind::noPrompt:
    case PackageRouteAnswer::Kind::refused:
    case PackageRouteAnswer::Kind::failed:
        return receipt(entry, AppsTrashStatus::failed, withOutput(answer.reason, joined(answer.lines)));
    }
    return receipt(entry, AppsTrashStatus::failed, answer.reason);
}

AppsResult<ChildCommandResult> AppsInstallers::runFlatpak(
    const std::vector<std::string> &arguments, std::stop_token stop) const
{
    // An empty path means there is no flatpak to run as the user. Debian and system Flatpak steps
    // don't come through here.
    if (m_tools.flatpak.empty() || !m_tools.runner)
        return std::unexpected(refusal("Flatpak isn't installed."));
    ChildCommand command {
        m_tools.flatpak, arguments, flatpakTimeout, flatpakOutputLimit, std::nullopt, false, m_tools.environment};
    auto run = m_tools.runner->run(command, stop);
    if (!run) {
        // Only a cancelled run keeps its kind; other runner errors become refusals that carry the
        // runner's message.
        if (run.error().kind == ChildCommandError::Kind::cancelled)
            return std::unexpected(AppsError::cancelled());
        return std::unexpected(refusal(run.error().message));
    }
    // A non-zero exit code is still a result here; check() and uninstall() each judge it for
    // themselves.
    return *run;
}

} // namespace quarnvel
