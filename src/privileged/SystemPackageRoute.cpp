/*
 * Carries out package changes in two stages: a simulation run as the user, whose result can be
 * reviewed, and the change itself, run through the prompt as root. simulateRemoval() asks apt what
 * would go, then dpkg-query whether the system needs any of it. perform() wraps the root script in
 * a prompt command and translates its exit code, markers and output into an answer. The commands
 * come from simulation(), status() and change(), and starts() recognises a command by building it
 * again with the same three, so their argument positions must stay in step.
 */
#include "privileged/SystemPackageRoute.h"

#include "foundation/OptimizePrivilegePreparation.h"
#include "platform/PackageNames.h"
#include "privileged/AdministratorInstaller.h"
#include "privileged/PackageSimulation.h"

#include <algorithm>

namespace quarnvel {

namespace {

using Kind = PackageRouteAnswer::Kind;

constexpr double simulationTimeout = 120;
// The prompt waits for a person, and an upgrade or a list refresh downloads.
constexpr double changeTimeout = 3600;
// 1 MiB for a simulation or status query, and 8 MiB for a change. A query cut off at its bound is
// treated as failed, since a removal could be missing from its list.
constexpr std::int64_t simulationOutputBytes = 1 << 20;
constexpr std::int64_t changeOutputBytes = 8 << 20;
constexpr std::size_t reasonLines = 3;
// readStatus() relies on this order, with the name first and the size second. The doubled
// backslash leaves \n as two characters, which dpkg-query itself turns into a line end.
constexpr std::string_view statusFormat = "--showformat=${Package} ${Installed-Size} ${Essential} ${Priority}\\n";
constexpr const char *formSentence = "The package change was not asked for in a form Quarnvel accepts.";
constexpr const char *unreachableSentence = "The package manager can't be reached.";

// The last lines the tool printed, which say why it stopped.
std::string lastLines(const std::vector<std::string> &lines)
{
    std::string reason;
    // Subtracting the smaller number keeps the unsigned start from wrapping: five lines start at
    // index 2, two lines at index 0.
    for (std::size_t i = lines.size() - std::min(lines.size(), reasonLines); i < lines.size(); ++i)
        reason += (reason.empty() ? "" : "\n") + lines[i];
    return reason;
}

std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < line.size()) {
        // Without another space, find gives npos and min brings it back to the end of the line.
        // Runs of spaces add no empty words.
        const std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start)
            result.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// What the status lines say: the package the system never lets go of, if any, and each one's size.
struct Status {
    std::optional<std::string> kept;
    std::map<std::string, std::int64_t> installedKiB;
};

// "foo 120 yes optional" makes foo the kept package and records 120 KiB. Only the first kept
// package is remembered, which is enough for a refusal.
Status readStatus(std::string_view statusOutput)
{
    Status status;
    for (const std::string &line : AdministratorInstaller::lines(statusOutput)) {
        const std::vector<std::string> fields = words(line);
        if (fields.empty())
            continue;
        // An empty field leaves no word, and no size or priority is spelled "yes".
        if (!status.kept
            && std::any_of(fields.begin() + 1, fields.end(),
                [](const std::string &field) { return field == "yes" || field == "required"; }))
            status.kept = fields[0];
        // At most 15 digits, so stoll can't overflow. If the size is missing, the next field moves
        // into its place, isn't a number, and the size becomes 0.
        const bool sized = fields.size() > 1 && !fields[1].empty() && fields[1].size() < 16
            && std::ranges::all_of(fields[1], [](char c) { return c >= '0' && c <= '9'; });
        status.installedKiB[fields[0]] = sized ? std::stoll(fields[1]) : 0;
    }
    return status;
}

// A runner error comes first because there is then no output to look at. Standard output is placed
// after standard error, so its lines are the nearer ones when only the last three are kept.
std::string whyFailed(const std::expected<ChildCommandResult, ChildCommandError> &result)
{
    if (!result)
        return result.error().message;
    if (result->timedOut)
        return "The package manager did not finish in time.";
    const std::string reason
        = lastLines(AdministratorInstaller::lines(result->standardError + "\n" + result->standardOutput));
    return reason.empty() ? "The package manager failed." : reason;
}

PackageRouteAnswer refusedAnswer(std::string reason)
{
    return {Kind::refused, std::move(reason), {}};
}

} // namespace

SystemPackageRoute::SystemPackageRoute(Setup setup)
    : m_setup(std::move(setup))
    , m_script(PackageRouteScript::text(m_setup.tools))
{
}

ChildCommand SystemPackageRoute::simulation(const std::string &package) const
{
    return {
        m_setup.tools.aptGet, {"-s", "remove", "--", package}, simulationTimeout, simulationOutputBytes, std::nullopt};
}

// The package names begin at index 3, where starts() looks for them.
ChildCommand SystemPackageRoute::status(const std::vector<std::string> &packages) const
{
    std::vector<std::string> arguments {"-W", std::string(statusFormat), "--"};
    arguments.insert(arguments.end(), packages.begin(), packages.end());
    return {m_setup.tools.dpkgQuery, std::move(arguments), simulationTimeout, simulationOutputBytes, std::nullopt};
}

std::optional<ChildCommand> SystemPackageRoute::change(const PackageRouteRequest &request) const
{
    auto values = PackageRouteScript::arguments(request);
    if (!values || !m_script || m_setup.prompt.empty())
        return std::nullopt;
    // /bin/sh is at index 0, the script at 2 and its own name, which becomes $0, at 3. The action
    // therefore lands at 4, the name at 5 and the reviewed packages from 6 on, as starts()
    // expects.
    std::vector<std::string> arguments {"/bin/sh", "-c", *m_script, std::string(PackageRouteScript::ownName)};
    std::ranges::move(*values, std::back_inserter(arguments));
    return ChildCommand {m_setup.prompt, std::move(arguments), changeTimeout, changeOutputBytes, std::nullopt};
}

// Tells whether a command is one this route would build itself. The parts that vary are read out
// of the arguments and the command is rebuilt from them; the two must then be equal as a whole, so
// a changed option or script text gives false.
bool SystemPackageRoute::starts(const ChildCommand &command) const
{
    const std::vector<std::string> &arguments = command.arguments;
    const auto namesValid
        = [](auto first, auto last) { return first != last && std::all_of(first, last, validDebianPackageName); };
    if (command.executable == m_setup.tools.aptGet)
        return arguments.size() == 4 && command == simulation(arguments[3]) && validDebianPackageName(arguments[3]);
    if (command.executable == m_setup.tools.dpkgQuery)
        return arguments.size() >= 4 && namesValid(arguments.begin() + 3, arguments.end())
            && command == status({arguments.begin() + 3, arguments.end()});
    if (command.executable != m_setup.prompt || arguments.size() < 5)
        return false;
    PackageRouteRequest request;
    // An unknown word leaves the request at removePackage. That does no harm, as the rebuilt
    // command then has remove-package at index 4 and differs from the one given.
    for (const auto action : {PackageRouteRequest::Action::removePackage, PackageRouteRequest::Action::upgradePackage,
             PackageRouteRequest::Action::refreshLists, PackageRouteRequest::Action::uninstallSystemFlatpak,
             PackageRouteRequest::Action::updateSystemFlatpak}) {
        if (arguments[4] == PackageRouteScript::actionWord(action))
            request.action = action;
    }
    if (arguments.size() > 5)
        request.name = arguments[5];
    if (arguments.size() > 6)
        request.reviewedRemovals.assign(arguments.begin() + 6, arguments.end());
    const auto expected = change(request);
    return expected && command == *expected;
}

PackageRemovalSimulation SystemPackageRoute::simulateRemoval(const std::string &package, std::stop_token stop) const
{
    if (!validDebianPackageName(package))
        return {{}, std::string("This isn't a valid Debian package name.")};
    const auto run = m_setup.runner->run(simulation(package), stop);
    // A partial or interrupted simulation is never read: its list could be too short and would
    // then be shown for review.
    if (!run || run->exitCode != 0 || run->timedOut || run->cancelled || run->truncated)
        return {{}, "The package manager couldn't simulate the removal: " + whyFailed(run)};
    PackageSimulation::Reading reading = PackageSimulation::read(run->standardOutput);
    if (reading.malformed)
        return {{}, std::string("The package manager's simulation couldn't be read.")};
    if (reading.removed.empty())
        return {{}, std::string("This package is not installed.")};
    PackageRemovalSimulation result {std::move(reading.removed), std::nullopt};
    // The list stays in the result beside the refusal, so the caller can still show what would
    // have gone.
    if (reading.removesEssential) {
        result.refusal = "Removing it would remove packages the system needs.";
        return result;
    }
    // Asks about the whole list and not just the named package, since a needed package may be
    // among those that go with it.
    const auto fields = m_setup.runner->run(status(result.removed), stop);
    if (!fields || fields->exitCode != 0 || fields->timedOut || fields->cancelled || fields->truncated) {
        result.refusal = "The package manager couldn't say whether the system needs this package: " + whyFailed(fields);
        return result;
    }
    Status status = readStatus(fields->standardOutput);
    if (status.kept)
        result.refusal = "The system needs " + *status.kept + ", so it is never removed.";
    // Goes by the removal list, so each removed package gets an entry, 0 when dpkg-query printed
    // no line for it, and other names are left out.
    for (const std::string &package : result.removed)
        result.installedKiB[package] = status.installedKiB[package];
    return result;
}

PackageRouteAnswer SystemPackageRoute::perform(const PackageRouteRequest &request, std::stop_token stop) const
{
    // Checked apart from change(), which also returns nothing when the script or the prompt is
    // missing. A malformed request is thus reported as refused, and a missing tool as failed.
    if (!PackageRouteScript::arguments(request))
        return refusedAnswer(formSentence);
    const auto command = change(request);
    if (!command)
        return {Kind::failed, unreachableSentence, {}};
    const auto result = m_setup.runner->run(*command, stop);
    if (!result && result.error().kind == ChildCommandError::Kind::cancelled)
        return {Kind::declined, cancelledSentence, {}};
    AdministratorInstaller::Answer answer = AdministratorInstaller::read(result, PackageRouteScript::okMarker);
    using enum AdministratorInstaller::Answer::Kind;
    switch (answer.kind) {
    case installed:
        answer.lines.pop_back(); // the marker
        return {Kind::done, {}, std::move(answer.lines)};
    case denied:
        return {Kind::declined, cancelledSentence, {}};
    case noPrompt:
        return {Kind::noPrompt, OptimizePrivilegePreparation::noPromptSentence, {}};
    case refused:
        return {Kind::refused, OptimizePrivilegePreparation::refusedSentence, {}};
    case failed:
        break;
    }
    // Only a cancellation without output counts as declined. Once lines were printed, the answer
    // goes on below and keeps them.
    if (result && result->cancelled && answer.lines.empty())
        return {Kind::declined, cancelledSentence, {}};
    const std::string refusal = std::string(PackageRouteScript::refusalMarker) + " ";
    // Needs both the marker on the last line and one of the script's two refusal codes, so the
    // same text in a tool's output with exit code 1 stays a failure. In the braces the reason is
    // copied before the lines are moved, because initialisers are evaluated from left to right.
    if (result && !answer.lines.empty() && answer.lines.back().starts_with(refusal)
        && (result->exitCode == PackageRouteScript::badForm || result->exitCode == PackageRouteScript::refusedCheck))
        return {Kind::refused, answer.lines.back().substr(refusal.size()), std::move(answer.lines)};
    std::string reason = result ? lastLines(answer.lines) : answer.runnerError;
    // Replaces the last output lines, which after a timeout only show how far the tool had come.
    if (result && result->timedOut)
        reason = "The package manager did not finish in time.";
    return {Kind::failed, reason.empty() ? std::string("The package manager failed.") : std::move(reason),
        std::move(answer.lines)};
}

} // namespace quarnvel
