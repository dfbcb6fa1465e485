/*
 * Takes updates of Linux packages and Flatpaks from plan to result and checks the status, the
 * message and what was asked of the system. Most tests build a LinuxHome: a user's Flatpak leaves
 * it through the environment's run function, packages and system Flatpaks through the fake route.
 * The dpkg status file in the fixture is the shared state, which tests rewrite to play an upgrade
 * or a change from elsewhere. One test drives the real flatpak where it is available, and the last
 * gives the launcher a logging script in its place.
 */
#include "apps/updates/check/AppsUpdateCheckFixture.h"
#include "apps/updates/install/AppsUpdateExecution.h"
#include "apps/updates/check/AppsLinuxUpdateSources.h"
#include "apps/updates/install/AppsUpdateProcess.h"
#include "support/LocalFlatpak.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

using Status = AppsUpdateExecutionStatus;
using Action = PackageRouteRequest::Action;
using Kind = PackageRouteAnswer::Kind;

// The administrator route as a test sees it: every request recorded, answered from a queue.
class FakeRoute final : public PackageRoute {
public:
    // One answer serves every request until a test replaces it.
    PackageRouteAnswer answer {Kind::done, "", {}};
    // Called after the request is recorded and before the answer is returned, so a test can change
    // the fixture at the moment a package manager would change the system.
    std::function<void(const PackageRouteRequest &)> onPerform;
    // Mutable because perform() is const in the interface and still has to record.
    mutable std::vector<PackageRouteRequest> requests;

    PackageRemovalSimulation simulateRemoval(const std::string &, std::stop_token) const override { return {}; }
    PackageRouteAnswer perform(const PackageRouteRequest &request, std::stop_token) const override
    {
        requests.push_back(request);
        if (onPerform)
            onPerform(request);
        return answer;
    }
};

// One installed package in dpkg's status format, where only the version varies; the tests use it
// both for the starting state and for what an upgrade leaves behind.
std::string dpkgStatus(const std::string &version)
{
    return "Package: gimp\nStatus: install ok installed\nArchitecture: amd64\nVersion: " + version + "\n";
}

// A Linux application's available entry, an execution over a fixture package database, a
// recording flatpak launcher and a fake route.
struct LinuxHome {
    AppsFixture fixture;
    // Shared with the execution, so a test can still set the answer and read the requests after
    // the constructor has handed the route over.
    std::shared_ptr<FakeRoute> route = std::make_shared<FakeRoute>();
    std::vector<AppsUpdateCommand> commands;
    // Success with nothing printed. Of the three flags the first means timed out and the second
    // cancelled, as the cases of the first test show.
    AppsUpdateCommandResult flatpakAnswer {0, "", "", false, false, false};
    AppsUpdateExecution execution;
    AppsUpdateEntry entry;

    // The status file and the application both start at 2.10.34-1 and the entry offers
    // 2.10.34-1+deb12u1, so a fresh home has one update pending. The Flatpak kind gets an
    // application ID, any other kind the package gimp; the execution needs the one that fits the
    // kind.
    explicit LinuxHome(AppsUpdateSourceKind kind, bool system = false)
    {
        fixture.writeFile("system/var/lib/dpkg/status", dpkgStatus("2.10.34-1"));
        execution.configuration = fixture.configuration();
        execution.environment.now = [] { return clock; };
        execution.environment.packageRoot = fixture / "system";
        execution.environment.flatpakPath = fixture / "bin/flatpak";
        // The lambda holds this, so a LinuxHome has to stay where it was built: a copy would still
        // record its commands in the first object.
        execution.environment.run = [this](const AppsUpdateCommand &command,
                                        std::stop_token) -> AppsUpdateResult<AppsUpdateCommandResult> {
            commands.push_back(command);
            return flatpakAnswer;
        };
        execution.packageRoute = route;

        AppsLinuxOrigin origin;
        origin.desktopEntry = fixture / "home/.local/share/applications/app.desktop";
        origin.desktopID = "app";
        origin.systemInstallation = system;
        if (kind == AppsUpdateSourceKind::flatpak)
            origin.flatpakID = "org.example.Maps";
        else
            origin.package = "gimp";
        AppsApplication application;
        // The desktop entry's path serves as both the id and the url of the application.
        application.id = origin.desktopEntry;
        application.url = origin.desktopEntry;
        application.displayName = "App";
        application.version = "2.10.34-1";
        application.origin = origin;
        entry = availableEntry(application, kind);
        entry.availableVersion = "2.10.34-1+deb12u1";
    }

    // Plans and executes in one go and hands on a planning error as it is, so the caller cannot
    // tell which half refused. A test that needs a change between the two steps calls them itself.
    [[nodiscard]] AppsUpdateResult<AppsUpdateExecutionResult> update() const
    {
        auto plan = execution.plan(entry);
        if (!plan)
            return std::unexpected(plan.error());
        return execution.execute(*plan);
    }
};

// The message depends on the command's answer. Exit code 0 names the entry's available version; a
// failure shows flatpak's own error text or, when there is none, a fixed sentence. A timeout
// counts as failed and an interruption as cancelled, and both ask for a recheck, since flatpak may
// have been stopped halfway.
TEST(AppsUpdateLinuxInstallTest, AUserFlatpakIsUpdatedByFlatpakItself)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        const char *name;
        AppsUpdateCommandResult answer;
        AppsUpdateExecutionResult result;
    };
    const Case cases[] = {
        {"done", {0, "", "", false, false, false}, {Status::updated, "Updated to 2.10.34-1+deb12u1."}},
        {"failed with its own words", {1, "", "error: Remote \"flathub\" not found", false, false, false},
            {Status::failed, "error: Remote \"flathub\" not found"}},
        {"failed silently", {1, "", "", false, false, false}, {Status::failed, "Flatpak could not finish this update."}},
        {"timed out", {137, "", "", true, false, false},
            {Status::failed, "The Flatpak update timed out. Recheck before retrying."}},
        {"cancelled", {143, "", "", false, true, false},
            {Status::cancelled, "The Flatpak update was interrupted. Recheck before retrying."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinuxHome home(AppsUpdateSourceKind::flatpak);
        home.flatpakAnswer = c.answer;
        const auto outcome = home.update();
        ASSERT_TRUE(outcome) << outcome.error().message();
        EXPECT_EQ(*outcome, c.result);
        // Exactly one command is expected. The application ID follows the --, so flatpak cannot
        // take it for an option.
        EXPECT_EQ(home.commands,
            (std::vector<AppsUpdateCommand> {{home.fixture / "bin/flatpak",
                {"update", "--user", "--noninteractive", "--", "org.example.Maps"}, AppsUpdateExecution::upgradeTimeout}}));
        EXPECT_TRUE(home.route->requests.empty());
    }
}

// The real flatpak, started as the launcher starts it, finds the update waiting in the
// user's installation of the test's home and installs that commit.
TEST(AppsUpdateLinuxInstallTest, AUserFlatpaksPendingUpdateIsListedAndInstalledByFlatpakItself)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    if (const auto reason = LocalFlatpak::unavailable())
        GTEST_SKIP() << *reason;
    LinuxHome home(AppsUpdateSourceKind::flatpak);
    TemporaryFolder folder;
    LocalFlatpak flatpak(home.fixture.home(), folder.path());
    flatpak.addApplication("org.example.Maps");
    flatpak.install("org.example.Maps");
    const std::string installed = flatpak.installedCommit("org.example.Maps");
    // Adding the same application again gives the repository a newer commit, which becomes the
    // pending update. The installed commit has to be read before this, or there would be nothing
    // to compare with at the end.
    flatpak.addApplication("org.example.Maps");

    folder.makeFolder("tmp", 0700);
    AppsUpdateProcessPolicy policy;
    policy.temporaryFolder = folder / "tmp";
    policy.home = home.fixture.home();
    policy.dataHome = home.fixture.home() + "/.local/share";
    policy.user = "tester";
    policy.uid = ::getuid();
    // Sets the path and the run function from the same policy, so the command's path fits the root
    // the launcher judges it by. The inner lambda keeps its own copy of the policy, because the
    // parameter is a reference and run is called later.
    const auto launchWith = [&home](const AppsUpdateProcessPolicy &policy) {
        home.execution.environment.flatpakPath = policy.flatpakPath();
        home.execution.environment.run = [policy](const AppsUpdateCommand &command, std::stop_token stop) {
            return AppsUpdateProcess::run(command, policy, stop);
        };
    };
    launchWith(policy);

    const auto sources = AppsLinuxUpdateSources::query(home.execution.environment, {home.entry.application}, {});
    ASSERT_TRUE(sources) << sources.error().message();
    ASSERT_TRUE(sources->userFlatpaks);
    // The results are nested: the query can fail, the list for the user's installation can be
    // absent, and the list itself can be an error. Each layer is asserted before the next is
    // opened.
    ASSERT_TRUE(*sources->userFlatpaks) << sources->userFlatpaks->error().message();
    ASSERT_EQ(sources->userFlatpaks->value().size(), 1u);
    EXPECT_EQ(sources->userFlatpaks->value().front().application, "org.example.Maps");
    EXPECT_EQ(sources->userFlatpaks->value().front().origin, "quarnvel-test");

    // Deploying asks the system bus for parental controls, which a desktop has and a test
    // has not; flatpak's test mode skips that, and only that is added.
    AppsUpdateProcessPolicy withoutBus = policy;
    // The changed root moves the place where flatpak is looked for to noBus/usr/bin/flatpak. The
    // script there names the real /usr/bin/flatpak by its absolute path, so it does not call
    // itself.
    withoutBus.root = folder / "noBus";
    folder.writeFile("noBus/usr/bin/flatpak", "#!/bin/sh\nFLATPAK_SYSTEM_HELPER_ON_SESSION=1 exec /usr/bin/flatpak \"$@\"\n", 0700);
    launchWith(withoutBus);
    const auto outcome = home.update();
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->status, Status::updated) << outcome->message;
    // The second query goes to the plain flatpak again, as the first did. A changed commit and an
    // empty list together show that the update was really installed, whatever the outcome said.
    launchWith(policy);
    EXPECT_NE(flatpak.installedCommit("org.example.Maps"), installed);
    const auto after = AppsLinuxUpdateSources::query(home.execution.environment, {home.entry.application}, {});
    ASSERT_TRUE(after && after->userFlatpaks && *after->userFlatpaks);
    EXPECT_TRUE(after->userFlatpaks->value().empty());
}

// An answer other than done settles the result by itself. After done, a package's version is read
// again from dpkg: 2.10.36-1 there gives "Updated to 2.10.36-1." although the plan offered
// 2.10.34-1+deb12u1, and an unchanged 2.10.34-1 gives stillPending. A system Flatpak has no
// version in dpkg, so done is enough and the message names the offered one.
TEST(AppsUpdateLinuxInstallTest, PackagesAndSystemFlatpaksGoThroughTheRouteAndDpkgDecides)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        const char *name;
        AppsUpdateSourceKind kind;
        bool system;
        PackageRouteAnswer answer;
        std::optional<std::string> installedAfter; // what the route leaves in dpkg's status
        PackageRouteRequest request;
        AppsUpdateExecutionResult result;
    };
    const PackageRouteRequest upgrade {Action::upgradePackage, "gimp", {}};
    const Case cases[] = {
        {"a package upgraded", AppsUpdateSourceKind::debianPackage, true, {Kind::done, "", {}}, "2.10.34-1+deb12u1",
            upgrade, {Status::updated, "Updated to 2.10.34-1+deb12u1."}},
        {"a newer one than reviewed", AppsUpdateSourceKind::debianPackage, true, {Kind::done, "", {}}, "2.10.36-1",
            upgrade, {Status::updated, "Updated to 2.10.36-1."}},
        {"done, but dpkg still has the old one", AppsUpdateSourceKind::debianPackage, true, {Kind::done, "", {}},
            std::nullopt, upgrade, {Status::stillPending, "Still shows the old version. Try again later."}},
        {"the prompt declined", AppsUpdateSourceKind::debianPackage, true,
            {Kind::declined, "The administrator password was not entered.", {}}, std::nullopt, upgrade,
            {Status::cancelled, "The administrator password was not entered."}},
        {"refused by root", AppsUpdateSourceKind::debianPackage, true, {Kind::refused, "", {}}, std::nullopt, upgrade,
            {Status::failed, "The package manager could not finish this update."}},
        {"failed", AppsUpdateSourceKind::debianPackage, true, {Kind::failed, "E: Could not get lock", {}},
            std::nullopt, upgrade, {Status::failed, "E: Could not get lock"}},
        {"a system Flatpak", AppsUpdateSourceKind::flatpak, true, {Kind::done, "", {}}, std::nullopt,
            {Action::updateSystemFlatpak, "org.example.Maps", {}}, {Status::updated, "Updated to 2.10.34-1+deb12u1."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinuxHome home(c.kind, c.system);
        home.route->answer = c.answer;
        // The status file changes inside the route's call, so planning and the start of execute()
        // still see the old version. Written any earlier, it would have the update refused because
        // the application changed since the check.
        home.route->onPerform = [&](const PackageRouteRequest &) {
            if (c.installedAfter)
                home.fixture.writeFile("system/var/lib/dpkg/status", dpkgStatus(*c.installedAfter));
        };
        const auto outcome = home.update();
        ASSERT_TRUE(outcome) << outcome.error().message();
        EXPECT_EQ(*outcome, c.result);
        EXPECT_EQ(home.route->requests, std::vector<PackageRouteRequest> {c.request});
        // The launcher stays unused even for the system Flatpak; that one also needs the
        // administrator route.
        EXPECT_TRUE(home.commands.empty());
    }
}

// Four situations that must end in an error, each with a fresh home so that no change carries
// over. Where there is a route, it must not have been asked for anything.
TEST(AppsUpdateLinuxInstallTest, NothingChangesWhenThePackageChangedSinceTheCheckOrNoRouteExists)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    {
        SCOPED_TRACE("upgraded elsewhere between the check and the review");
        LinuxHome home(AppsUpdateSourceKind::debianPackage);
        // dpkg already has the version the entry offers, while the entry still names 2.10.34-1 as
        // installed.
        home.fixture.writeFile("system/var/lib/dpkg/status", dpkgStatus("2.10.34-1+deb12u1"));
        const auto outcome = home.update();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message(),
            "The application changed since the update check. Refresh before continuing.");
        EXPECT_TRUE(home.route->requests.empty());
    }
    {
        SCOPED_TRACE("between the review and the action");
        LinuxHome home(AppsUpdateSourceKind::debianPackage);
        const auto plan = home.execution.plan(home.entry);
        ASSERT_TRUE(plan);
        // With an empty status file gimp is no longer installed. The plan was made while it was,
        // so execute() has to look again and may not rely on the plan.
        home.fixture.writeFile("system/var/lib/dpkg/status", "");
        const auto outcome = home.execution.execute(*plan);
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(home.route->requests.empty());
    }
    {
        SCOPED_TRACE("a package name the route would not take");
        LinuxHome home(AppsUpdateSourceKind::debianPackage);
        // apt would read a name that begins with a dash as an option, here one that sets its
        // configuration, so such a name must not reach the route.
        home.entry.application.origin->package = "-o=APT::Get::Foo";
        EXPECT_FALSE(home.update());
        EXPECT_TRUE(home.route->requests.empty());
    }
    {
        SCOPED_TRACE("no route");
        LinuxHome home(AppsUpdateSourceKind::debianPackage);
        // The execution has to report a missing route in its own words and not call through the
        // null pointer.
        home.execution.packageRoute = nullptr;
        const auto outcome = home.update();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message(), "The package manager can't be reached.");
    }
}

// Refreshing needs neither an entry nor a plan, so a bare execution with a route is enough. A
// declined or failed refresh is still a result and not an error; its message is the route's own
// text, or a fixed sentence when that is empty.
TEST(AppsUpdateLinuxInstallTest, RefreshingTheListsAsksTheRouteOnce)
{
    struct Case {
        PackageRouteAnswer answer;
        AppsUpdateExecutionResult result;
    };
    const Case cases[] = {
        {{Kind::done, "", {}}, {Status::updated, "Package lists refreshed."}},
        {{Kind::declined, "", {}}, {Status::cancelled, "The package lists could not be refreshed."}},
        {{Kind::failed, "E: The repository is not signed.", {}}, {Status::failed, "E: The repository is not signed."}},
    };
    for (const Case &c : cases) {
        AppsUpdateExecution execution;
        auto route = std::make_shared<FakeRoute>();
        route->answer = c.answer;
        execution.packageRoute = route;
        const auto outcome = execution.refreshPackageLists();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, c.result);
        EXPECT_EQ(route->requests, (std::vector<PackageRouteRequest> {{Action::refreshLists, "", {}}}));
    }
}

// The launcher's Flatpak rules, over a fixture flatpak that logs its arguments.
TEST(AppsUpdateLinuxInstallTest, TheLauncherRunsOnlyFlatpaksOwnForms)
{
    TemporaryFolder root;
    root.makeFolder("tmp", 0700);
    AppsUpdateProcessPolicy policy;
    policy.root = root.path();
    policy.temporaryFolder = root / "tmp";
    policy.home = root / "home";
    policy.dataHome = root / "data"; // where the user's installation is looked for
    policy.user = "tester";
    policy.uid = ::getuid();
    // The script appends each argument as a line to one log, so the log shows which runs took
    // place and in what order. The data folder's file is overwritten by each run, and the printed
    // row gives the loop an output to compare.
    root.writeFile("usr/bin/flatpak",
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" + root / "log" + "\"\necho \"$XDG_DATA_HOME\" > \""
            + root / "data-home" + "\"\nprintf 'org.a.B\\t2\\tstable\\tflathub\\n'\n",
        0755);
    const std::string flatpak = root / "usr/bin/flatpak";
    const std::string columns = "--columns=application,version,branch,origin,commit";

    struct Case {
        std::vector<std::string> arguments;
        const char *sentence;
    };
    const char *bad = "Unsupported Flatpak update arguments.";
    // Argument lists are judged as a whole. A good name without the -- is refused, and so is an
    // option after it, such as --installation=x.y.z; for remote-ls the exact column list counts
    // too.
    const Case cases[] = {
        {{"remote-ls", "--updates", "--app", "--user", columns}, "ran"},
        {{"remote-ls", "--updates", "--app", "--system", columns}, "ran"},
        {{"update", "--user", "--noninteractive", "--", "org.a.B"}, "ran"},
        {{"update", "--system", "--noninteractive", "--", "org.a.B"}, bad}, // only through the route
        {{"update", "--user", "--noninteractive", "--", "--installation=x.y.z"}, bad},
        {{"update", "--user", "--noninteractive", "org.a.B"}, bad},
        {{"uninstall", "--user", "--noninteractive", "--", "org.a.B"}, bad},
        {{"remote-ls", "--updates", "--app", "--user", "--columns=all"}, bad},
        {{}, bad},
    };
    for (const Case &c : cases) {
        const auto ran = AppsUpdateProcess::run({flatpak, c.arguments, 30}, policy, {});
        EXPECT_EQ(ran ? std::string("ran") : ran.error().message(), c.sentence) << ::testing::PrintToString(c.arguments);
        if (ran) {
            EXPECT_EQ(ran->exitCode, 0);
            EXPECT_EQ(ran->stdoutText, "org.a.B\t2\tstable\tflathub\n");
        }
    }
    // The log holds the three accepted lists and nothing else, so the six refused ones never
    // started the program.
    EXPECT_EQ(root.readFile("log"),
        "remote-ls\n--updates\n--app\n--user\n" + columns + "\nremote-ls\n--updates\n--app\n--system\n" + columns
            + "\nupdate\n--user\n--noninteractive\n--\norg.a.B\n");
    // The newline comes from echo. The line shows that policy.dataHome reaches the child as
    // XDG_DATA_HOME.
    EXPECT_EQ(root.readFile("data-home"), root / "data\n");

    // Mode 0777 lets any account rewrite the program, so an argument list that ran a moment ago is
    // now refused.
    ASSERT_EQ(::chmod(flatpak.c_str(), 0777), 0);
    const auto writable = AppsUpdateProcess::run({flatpak, cases[0].arguments, 30}, policy, {});
    ASSERT_FALSE(writable);
    EXPECT_EQ(writable.error().message(), "The Flatpak executable is not trusted or executable.");
}

} // namespace
} // namespace quarnvel::test
