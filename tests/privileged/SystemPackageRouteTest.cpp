/*
 * Checks how a package change travels from a request to a child process and back to an answer.
 * Where only the mapping matters, a scripted runner records the command lines and returns a
 * prepared result, so a test can compare both ends. The end-to-end test runs the script over
 * fixture tools instead; there a simulation comes first, because its list of removed packages is
 * handed to the change as the reviewed one. The last tests cover which command lines may start at
 * all, and the production route's refusal of bad names.
 */
#include "privileged/SystemPackageRoute.h"

#include "PackageToolsFixture.h"
#include "foundation/OptimizePrivilegePreparation.h"
#include "privileged/PackageRouteScript.h"
#include "support/ScriptedRunner.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using Action = PackageRouteRequest::Action;
using Kind = PackageRouteAnswer::Kind;
using test::PackageToolsFixture;
using test::ScriptedRunner;

const PackageTools fixtureTools {"/fixture/apt-get", "/fixture/dpkg-query", "/fixture/flatpak"};
// The doubled backslash leaves a literal \n in the argument, which dpkg-query itself turns into a
// line end. Single spaces part the fields, so an empty field shows as two spaces in a row: "hello
// 280  required" has no Essential value and "hello  no optional" has no size.
const std::string statusFormat = "--showformat=${Package} ${Installed-Size} ${Essential} ${Priority}\\n";

ChildCommandResult exited(int code, std::string output, std::string error = {})
{
    ChildCommandResult result;
    result.exitCode = code;
    result.standardOutput = std::move(output);
    result.standardError = std::move(error);
    return result;
}

SystemPackageRoute routeOver(std::shared_ptr<const ChildProcessRunning> runner)
{
    return SystemPackageRoute({fixtureTools, "/fixture/pkexec", std::move(runner)});
}

TEST(SystemPackageRoute, SimulatesTheRemovalAsTheUserAndNamesWhyItIsRefused)
{
    struct Case {
        const char *name;
        std::string package;
        ChildCommandResult simulation;
        ChildCommandResult status;
        PackageRemovalSimulation expected;
    };
    // In the row that takes a required package, apt names hello and libc6 and dpkg-query rates
    // libc6 as required. The refusal therefore names libc6, not the requested hello, and both
    // names and sizes are still returned. Essential yes or Priority required is enough to refuse
    // on its own, and a missing size counts as 0.
    const Case cases[] = {
        {"a removable package", "cowsay", exited(0, "Remv cowsay [3.03]\n"), exited(0, "cowsay 95 no optional\n"),
            {{"cowsay"}, std::nullopt, {{"cowsay", 95}}}},
        {"one that takes others", "gimp", exited(0, "Remv gimp-data [2.10]\nRemv gimp [2.10]\n"),
            exited(0, "gimp 19710 no optional\ngimp-data 65432 no optional\n"),
            {{"gimp", "gimp-data"}, std::nullopt, {{"gimp", 19710}, {"gimp-data", 65432}}}},
        {"essential", "login", exited(0, "Remv login [1:4.13]\n"), exited(0, "login 3400 yes required\n"),
            {{"login"}, "The system needs login, so it is never removed.", {{"login", 3400}}}},
        {"takes a required one", "hello", exited(0, "Remv hello [2.10]\nRemv libc6 [2.36]\n"),
            exited(0, "hello 280 no optional\nlibc6 12000 no required\n"),
            {{"hello", "libc6"}, "The system needs libc6, so it is never removed.",
                {{"hello", 280}, {"libc6", 12000}}}},
        {"required, no essential field", "hello", exited(0, "Remv hello [2.10]\n"), exited(0, "hello 280  required\n"),
            {{"hello"}, "The system needs hello, so it is never removed.", {{"hello", 280}}}},
        {"no recorded size", "hello", exited(0, "Remv hello [2.10]\n"), exited(0, "hello  no optional\n"),
            {{"hello"}, std::nullopt, {{"hello", 0}}}},
        {"essential of an optional priority", "tool", exited(0, "Remv tool [1.0]\n"),
            exited(0, "tool 10 yes optional\n"),
            {{"tool"}, "The system needs tool, so it is never removed.", {{"tool", 10}}}},
        {"apt's essential warning", "login",
            exited(0, "WARNING: The following essential packages will be removed.\nRemv login [1:4.13]\n"),
            exited(0, "login no optional\n"), {{"login"}, "Removing it would remove packages the system needs."}},
        {"not installed", "cowsay", exited(0, "Package 'cowsay' is not installed, so not removed\n"), exited(0, ""),
            {{}, "This package is not installed."}},
        {"apt fails", "nosuch", exited(100, "", "E: Unable to locate package nosuch\n"), exited(0, ""),
            {{}, "The package manager couldn't simulate the removal: E: Unable to locate package nosuch"}},
        {"dpkg fails", "cowsay", exited(0, "Remv cowsay [3.03]\n"), exited(2, "", "dpkg-query: error\n"),
            {{"cowsay"}, "The package manager couldn't say whether the system needs this package: dpkg-query: error"}},
        {"an unreadable simulation", "cowsay", exited(0, "Remv Cow$ay [3.03]\n"), exited(0, ""),
            {{}, "The package manager's simulation couldn't be read."}},
        {"not a package name", "a;rm", exited(0, "Remv cowsay [3.03]\n"), exited(0, ""),
            {{}, "This isn't a valid Debian package name."}},
    };
    // What survives a failure depends on the step that failed. If apt-get fails or its output
    // can't be read, the removed list is empty; if dpkg-query fails, apt's list stays and only the
    // sizes are lacking. apt's own warning about essential packages refuses even where the status
    // line says no and optional.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto runner = std::make_shared<ScriptedRunner>([&](const ChildCommand &command, std::stop_token) {
            return command.executable == fixtureTools.aptGet ? c.simulation : c.status;
        });
        EXPECT_EQ(routeOver(runner).simulateRemoval(c.package, {}), c.expected);
        // With -s apt-get only simulates, and -- ends its options so that a name can't be read as
        // one. Any other executable must be dpkg-query, so a simulation that went through pkexec
        // would fail here.
        for (const ChildCommand &command : runner->commands()) {
            if (command.executable == fixtureTools.aptGet)
                EXPECT_EQ(command.arguments, (std::vector<std::string> {"-s", "remove", "--", c.package}));
            else
                EXPECT_EQ(command.executable, fixtureTools.dpkgQuery);
        }
        // The scripted apt-get would have answered with a removable package, so this refusal has
        // to come from checking the name before any command runs.
        if (c.package == "a;rm") {
            EXPECT_TRUE(runner->commands().empty());
        }
    }
    // One status call takes all the names the simulation returned, not just the requested one. The
    // empty status answer doesn't matter, as the result is dropped and only the second command is
    // compared.
    const auto runner = std::make_shared<ScriptedRunner>([](const ChildCommand &command, std::stop_token) {
        return exited(0, command.executable == fixtureTools.aptGet ? "Remv gimp [2]\nRemv gimp-data [2]\n" : "");
    });
    (void)routeOver(runner).simulateRemoval("gimp", {});
    ASSERT_EQ(runner->commands().size(), 2u);
    EXPECT_EQ(
        runner->commands()[1].arguments, (std::vector<std::string> {"-W", statusFormat, "--", "gimp", "gimp-data"}));
}

TEST(SystemPackageRoute, MapsWhatThePromptAndTheScriptAnswered)
{
    using Outcome = std::expected<ChildCommandResult, ChildCommandError>;
    // Exit code 143 is 128 plus 15, the number of SIGTERM. With the cancelled flag set, the answer
    // is the same as for a dismissed prompt.
    ChildCommandResult stopped = exited(143, "");
    stopped.cancelled = true;
    // Only the truncated flag sets this apart from a success: the exit code is 0 and the marker is
    // on the last line. The flag alone must turn it into a failure.
    ChildCommandResult truncated = exited(0, "Removing cowsay\n__QUARNVEL_PACKAGE_OK__\n");
    truncated.truncated = true;
    struct Case {
        const char *name;
        Outcome outcome;
        PackageRouteAnswer expected;
    };
    // Done takes exit code 0, untruncated output and the OK marker as the last line, which is then
    // dropped from the returned lines. Exit 127 is split by its error text: no terminal for an
    // agent means no prompt, while "Not authorized" means refused. The refusal marker gives the
    // reason when it comes with exit 65; with exit 1 it is ordinary output of a failed tool, so a
    // tool can't pass off its own text as the script's refusal.
    const Case cases[] = {
        {"done", exited(0, "Removing cowsay (3.03) ...\n__QUARNVEL_PACKAGE_OK__\n"),
            {Kind::done, "", {"Removing cowsay (3.03) ..."}}},
        {"dismissed", exited(126, "", "Error executing command as another user: Request dismissed\n"),
            {Kind::declined, SystemPackageRoute::cancelledSentence, {}}},
        {"stopped while the prompt waited", stopped, {Kind::declined, SystemPackageRoute::cancelledSentence, {}}},
        {"stopped before it started", std::unexpected(ChildCommandError::cancelledBeforeStart()),
            {Kind::declined, SystemPackageRoute::cancelledSentence, {}}},
        {"no agent",
            exited(127, "",
                "Error creating textual authentication agent: Error opening current controlling terminal for the "
                "process (`/dev/tty'): No such device or address (polkit-error-quark, 0)\n"),
            {Kind::noPrompt, OptimizePrivilegePreparation::noPromptSentence, {}}},
        {"not authorized", exited(127, "", "Error executing command as another user: Not authorized\n"),
            {Kind::refused, OptimizePrivilegePreparation::refusedSentence, {}}},
        {"refused by a check as root",
            exited(65, "__QUARNVEL_PACKAGE_REFUSED__ The removal now takes other packages than the ones reviewed.\n"),
            {Kind::refused, "The removal now takes other packages than the ones reviewed.",
                {"__QUARNVEL_PACKAGE_REFUSED__ The removal now takes other packages than the ones reviewed."}}},
        {"a tool that printed the refusal marker", exited(1, "__QUARNVEL_PACKAGE_REFUSED__ trust me\n"),
            {Kind::failed, "__QUARNVEL_PACKAGE_REFUSED__ trust me", {"__QUARNVEL_PACKAGE_REFUSED__ trust me"}}},
        {"the tool failed",
            exited(1,
                "Reading package lists...\nE: Could not get lock /var/lib/dpkg/lock-frontend\nE: Unable to acquire "
                "the dpkg frontend lock\n"),
            {Kind::failed,
                "Reading package lists...\nE: Could not get lock /var/lib/dpkg/lock-frontend\nE: Unable to acquire the "
                "dpkg frontend lock",
                {"Reading package lists...", "E: Could not get lock /var/lib/dpkg/lock-frontend",
                    "E: Unable to acquire the dpkg frontend lock"}}},
        {"the marker is not last", exited(0, "__QUARNVEL_PACKAGE_OK__\nmore\n"),
            {Kind::failed, "__QUARNVEL_PACKAGE_OK__\nmore", {"__QUARNVEL_PACKAGE_OK__", "more"}}},
        {"output cut short", truncated,
            {Kind::failed, "Removing cowsay\n__QUARNVEL_PACKAGE_OK__", {"Removing cowsay", "__QUARNVEL_PACKAGE_OK__"}}},
        {"the prompt could not start", std::unexpected(ChildCommandError::launch("The prompt could not start.")),
            {Kind::failed, "The prompt could not start.", {}}},
    };
    const PackageRouteRequest request {Action::removePackage, "cowsay", {"cowsay"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto runner
            = std::make_shared<ScriptedRunner>([&](const ChildCommand &, std::stop_token) { return c.outcome; });
        EXPECT_EQ(routeOver(runner).perform(request, {}), c.expected);
        const std::vector<ChildCommand> commands = runner->commands();
        // One command per request, whatever the outcome: a dismissed or failed prompt is not tried
        // again.
        ASSERT_EQ(commands.size(), 1u);
        const ChildCommand &command = commands[0];
        EXPECT_EQ(command.executable, "/fixture/pkexec");
        // After sh -c and the script, the next word becomes $0 and the rest count from $1. So
        // quarnvel-package-route is only a name, remove-package is $1, the package is $2 and the
        // reviewed packages start at $3, which is why cowsay appears twice. The request's values
        // stay arguments and are not pasted into the script text.
        EXPECT_EQ(command.arguments,
            (std::vector<std::string> {"/bin/sh", "-c", PackageRouteScript::text(fixtureTools).value_or(""),
                "quarnvel-package-route", "remove-package", "cowsay", "cowsay"}));
    }
}

TEST(SystemPackageRoute, RefusesARequestOutsideTheScriptsFormsBeforeAnyPrompt)
{
    // A removal needs a valid name and a reviewed list that isn't empty and holds no option such
    // as -y. An upgrade takes no reviewed list and no name that looks like an option, a refresh
    // takes no name, and the Flatpak actions reject the bare word cowsay as an id and any reviewed
    // list.
    const PackageRouteRequest requests[] = {
        {Action::removePackage, "a;rm", {"a;rm"}},
        {Action::removePackage, "cowsay", {}},
        {Action::removePackage, "cowsay", {"cowsay", "-y"}},
        {Action::removePackage, "", {""}},
        {Action::upgradePackage, "cowsay", {"cowsay"}},
        {Action::upgradePackage, "-oAPT::Get::Purge=1", {}},
        {Action::refreshLists, "cowsay", {}},
        {Action::uninstallSystemFlatpak, "cowsay", {}},
        {Action::updateSystemFlatpak, "org.example.Tiny", {"org.example.Tiny"}},
    };
    for (const PackageRouteRequest &request : requests) {
        SCOPED_TRACE(request.name);
        // This runner reports success for whatever it is given, so a request that slipped through
        // would come back as done instead of refused.
        const auto runner = std::make_shared<ScriptedRunner>(
            [](const ChildCommand &, std::stop_token) { return exited(0, "__QUARNVEL_PACKAGE_OK__\n"); });
        const PackageRouteAnswer answer = routeOver(runner).perform(request, {});
        EXPECT_EQ(answer.kind, Kind::refused);
        EXPECT_EQ(answer.reason, "The package change was not asked for in a form Quarnvel accepts.");
        EXPECT_TRUE(runner->commands().empty());
    }
}

TEST(SystemPackageRoute, ChangesThroughThePromptAndTheScriptEndToEnd)
{
    const PackageToolsFixture fixture;
    ASSERT_TRUE(fixture.runner);
    const SystemPackageRoute route({fixture.tools, fixture.prompt, fixture.runner});
    fixture.answer("apt-get", "simulate-remove", "Remv cowsay [3.03]\n");
    fixture.answer("dpkg-query", "status", "cowsay 95 no optional\n");
    fixture.answer("apt-get", "remove", "Removing cowsay (3.03) ...\n");

    const PackageRemovalSimulation simulation = route.simulateRemoval("cowsay", {});
    EXPECT_EQ(simulation, (PackageRemovalSimulation {{"cowsay"}, std::nullopt, {{"cowsay", 95}}}));
    EXPECT_EQ(route.perform({Action::removePackage, "cowsay", simulation.removed}, {}),
        (PackageRouteAnswer {Kind::done, "", {"Removing cowsay (3.03) ..."}}));
    EXPECT_EQ(fixture.log().back(), "apt-get [remove] [--yes] [--] [cowsay] DEBIAN_FRONTEND=noninteractive");

    // The simulation changes after the review. The list passed in still holds only cowsay, so the
    // fresh simulation made during the change no longer matches it, and the removal is refused
    // instead of taking cowsay-off along.
    fixture.answer("apt-get", "simulate-remove", "Remv cowsay [3.03]\nRemv cowsay-off [3.03]\n");
    EXPECT_EQ(route.perform({Action::removePackage, "cowsay", simulation.removed}, {}).reason,
        "The removal now takes other packages than the ones reviewed.");

    fixture.answer(
        "apt-get", "update", "Err:1 http://deb.debian.org/debian bookworm InRelease\nE: Failed to fetch\n", 100);
    const PackageRouteAnswer failed = route.perform({Action::refreshLists, "", {}}, {});
    EXPECT_EQ(failed.kind, Kind::failed);
    EXPECT_NE(failed.reason.find("E: Failed to fetch"), std::string::npos) << failed.reason;
}

// The production runner starts this route's own command lines and no variant of them.
TEST(SystemPackageRoute, StartsOnlyItsOwnCommandLines)
{
    // The checks below only ask whether a command would be accepted and run nothing, so the route
    // gets no runner.
    const SystemPackageRoute route({fixtureTools, "/fixture/pkexec", nullptr});
    const std::string script = PackageRouteScript::text(fixtureTools).value_or("");
    // Uses the same script text as the route, so only the words after quarnvel-package-route vary
    // between the prompt rows.
    const auto prompt = [&](std::vector<std::string> values) {
        std::vector<std::string> arguments {"/bin/sh", "-c", script, "quarnvel-package-route"};
        arguments.insert(arguments.end(), values.begin(), values.end());
        return ChildCommand {"/fixture/pkexec", arguments, 3600, 8 << 20, std::nullopt};
    };
    struct Case {
        const char *name;
        ChildCommand command;
        bool starts;
    };
    // The refused rows stay close to accepted ones: the removal lacks -s, the simulation has -y
    // where a name belongs, the status query names no package, and the refresh has one word too
    // many. In the last row just the script differs, which shows that its text is compared and not
    // only the shape of the call.
    const Case cases[] = {
        {"simulation", {fixtureTools.aptGet, {"-s", "remove", "--", "cowsay"}, 120, 1 << 20, std::nullopt}, true},
        {"status",
            {fixtureTools.dpkgQuery, {"-W", statusFormat, "--", "gimp", "gimp-data"}, 120, 1 << 20, std::nullopt},
            true},
        {"removal", prompt({"remove-package", "cowsay", "cowsay"}), true},
        {"refresh", prompt({"refresh-lists"}), true},
        {"system Flatpak", prompt({"update-system-flatpak", "org.example.Tiny"}), true},
        {"real removal as the user",
            {fixtureTools.aptGet, {"remove", "--yes", "--", "cowsay"}, 120, 1 << 20, std::nullopt}, false},
        {"simulation of an option", {fixtureTools.aptGet, {"-s", "remove", "--", "-y"}, 120, 1 << 20, std::nullopt},
            false},
        {"status without a package", {fixtureTools.dpkgQuery, {"-W", statusFormat, "--"}, 120, 1 << 20, std::nullopt},
            false},
        {"unknown action", prompt({"purge-package", "cowsay"}), false},
        {"extra argument", prompt({"refresh-lists", "now"}), false},
        {"another script",
            {"/fixture/pkexec", {"/bin/sh", "-c", "id", "quarnvel-package-route", "refresh-lists"}, 3600, 8 << 20,
                std::nullopt},
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(route.starts(c.command), c.starts);
    }
}

TEST(PackageRoute, ProductionRefusesAnInvalidNameBeforeRunningAnything)
{
    const auto route = PackageRoute::production();
    // No scripted runner can be passed in here, so both inputs are ones the route must turn down
    // by itself: a name that reads as an apt option and one with a shell separator.
    EXPECT_EQ(route->simulateRemoval("-oAPT::Get::Purge=1", {}).refusal, "This isn't a valid Debian package name.");
    const PackageRouteAnswer answer = route->perform({Action::removePackage, "a;rm", {"a;rm"}}, {});
    EXPECT_EQ(answer.kind, Kind::refused);
    EXPECT_EQ(answer.reason, "The package change was not asked for in a form Quarnvel accepts.");
}

} // namespace
} // namespace quarnvel
