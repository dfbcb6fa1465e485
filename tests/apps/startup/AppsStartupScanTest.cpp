/*
 * Scans a throwaway folder tree for startup items and checks the answer: items, issues, progress
 * reports and the launchctl commands that were run. A test first writes plists, bundles or links
 * below the fixture's root, then takes an AppsStartup from the fixture with a runner that plays
 * launchctl, adjusts its configuration where needed, and calls scan last, because scan reads the
 * disk as it runs. Plists from the startup folders, helpers inside app bundles and records of the
 * background inventory meet in one item list, which the tests search by label or compare in order.
 */
#include "apps/inventory/AppsDisplayName.h"
#include "StartupScanFixture.h"
#include "StartupTool.h"
#include "apps/startup/AppsStartupBackgroundItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace quarnvel::test {
namespace {

// Hands the scan's outcome back through the reference so that the return value is free for the
// reports, kept in the order they arrived. The caller's earlier value of result is overwritten.
std::vector<AppsStartupProgress> scanProgress(const AppsStartup &startup, AppsResult<AppsStartupScanResult> &result,
    const std::vector<AppsApplication> &applications = {})
{
    std::vector<AppsStartupProgress> reports;
    result = startup.scan(applications, [&](const AppsStartupProgress &progress) { reports.push_back(progress); });
    return reports;
}

// Returns the first item with this label, or null when there is none. The pointer leads into
// result.items, so it is good only while that result lives and its list is unchanged.
const AppsStartupItem *itemWithLabel(const AppsStartupScanResult &result, const std::string &label)
{
    const auto found = std::find_if(result.items.begin(), result.items.end(),
        [&](const AppsStartupItem &item) { return item.label == label; });
    return found == result.items.end() ? nullptr : &*found;
}

TEST(AppsStartupScanTest, AnEmptyWorldHasNoItemsNoIssuesAndOneReportPerRoot)
{
    // The scan refuses an account other than the invoking unprivileged one, so these tests make
    // sense only when run by such a user.
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupScanFixture f;
    const StartupTool tool = StartupTool::copyInto(f.root());
    ASSERT_TRUE(tool.runner);
    const auto fake = scriptedLaunchctl(f.verified());
    // One round takes its answers from a script in memory, the other runs a real executable copied
    // into the fixture. Both must give the same empty result, which ties the scripted answers used
    // by the other tests to a true child process.
    for (const bool real : {false, true}) {
        // The cast gives both branches of the conditional one pointer type.
        AppsStartup startup = f.startup(real ? std::shared_ptr<const ChildProcessRunning>(tool.runner) : fake);
        if (real)
            startup.configuration.launchctl = tool.path;
        // Starts as an error because an expected needs some value before the helper assigns it; a
        // result that was not assigned would then fail the assertion below.
        AppsResult<AppsStartupScanResult> result = std::unexpected(AppsError::cancelled());
        const auto reports = scanProgress(startup, result);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_TRUE(result->items.empty());
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(result->issues.empty()) << result->issues.front().message;
        EXPECT_EQ(result->backgroundAccess, AppsStartupBackgroundAccess::available());
        EXPECT_EQ(result->completedAt, startup.configuration.now());
        // The number is the count of entries used so far. It stays 0 here, as a root gets a report
        // of its own but uses no entry.
        EXPECT_EQ(reports, (std::vector<AppsStartupProgress> {{f.agents(), 0}, {f.localAgents(), 0}, {f.daemons(), 0}}))
            << "real tool: " << real;
    }

    // The stop is requested before the scan starts, so the outcome does not depend on timing.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(f.startup(fake).scan({}, {}, stop.get_token()).error().isCancelled());
    AppsStartup other = f.startup(fake);
    // One more than the real uid is enough to make the configuration belong to another account,
    // and the scan then ends in an error instead of a partial list.
    other.configuration.uid = ::getuid() + 1;
    EXPECT_EQ(other.scan({}, {}).error().message(), "Startup management requires the invoking unprivileged user account.");
}

TEST(AppsStartupScanTest, AMissingRootIsSilentAndALinkedOneIsAnIssue)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupScanFixture f;
    f.writeAgent("com.example.a.plist", {{"Label", "com.example.a"}});
    f.makeFolder("elsewhere");
    // The link's target holds a plist, so a scan that followed the link would find something to
    // read there.
    f.writeFile("elsewhere/com.example.b.plist", "<plist><dict/></plist>");
    f.makeSymlink(f / "elsewhere", "Library/LaunchDaemons.link");
    AppsStartup startup = f.startup(scriptedLaunchctl(f.verified()));
    // The root at index 0 stays as it was, which shows that neither a missing nor a refused root
    // ends the scan: com.example.a is still listed.
    startup.configuration.roots[1].url = f / "Library/Missing";
    startup.configuration.roots[2].url = f / "Library/LaunchDaemons.link";
    const auto result = startup.scan({}, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->issues, (std::vector<AppsIssue> {{f / "Library/LaunchDaemons.link", "Cannot read startup directory."}}));
    ASSERT_EQ(result->items.size(), 1u);
    EXPECT_EQ(result->items[0].label, "com.example.a");
}

// The listing of a domain decides; a label it does not name takes the list's own flag;
// a domain whose listing cannot be trusted leaves its items unknown.
TEST(AppsStartupScanTest, DisabledStatesComeFromVerifiedListingsOnly)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupScanFixture f;
    // The five plists cover the ways a state is reached. The user listing below names "off" as
    // disabled and "on" as enabled, and the latter overrides the plist's own Disabled key. It does
    // not name "own" or "local", so their plists decide: disabled with the key, enabled without
    // it. The daemon depends on the system listing, which changes from case to case.
    f.writeAgent("com.example.off.plist", {{"Label", "com.example.off"}});
    f.writeAgent("com.example.on.plist", {{"Label", "com.example.on"}, {"Disabled", true}});
    f.writeAgent("com.example.own.plist", {{"Label", "com.example.own"}, {"Disabled", true}});
    f.writePlist("Library/LaunchAgents/com.example.local.plist", {{"Label", "com.example.local"}});
    f.writePlist("Library/LaunchDaemons/com.example.daemon.plist", {{"Label", "com.example.daemon"}});

    // What launchctl answers for the system domain, and the issue that must follow. An empty issue
    // marks the answer as one the scan accepts, and the expectations below branch on that.
    struct Case {
        const char *name;
        std::expected<ChildCommandResult, ChildCommandError> system;
        std::string issue;
    };
    // Exit code 0 and a well-formed text, so the flag alone must make the scan reject the answer.
    ChildCommandResult timedOut = exited(0, "disabled services = {\n}\n");
    timedOut.timedOut = true;
    // Copied from the timed-out answer, whose flag is then cleared, so that truncation is the one
    // fault left in it.
    ChildCommandResult truncated = timedOut;
    truncated.timedOut = false;
    truncated.truncated = true;
    const Case cases[] = {
        {"verified", exited(0, "disabled services = {\n\t\"com.example.daemon\" => disabled\n}\n"), ""},
        {"exit 1", exited(1), "The service manager's disabled-state inventory could not be verified."},
        {"timed out", timedOut, "The service manager's disabled-state inventory could not be verified."},
        {"truncated", truncated, "The service manager's disabled-state inventory could not be verified."},
        {"not started", std::unexpected(ChildCommandError::launch("The command could not be started.")),
            "The command could not be started."},
        {"malformed", exited(0, "disabled services = {\n\tnonsense\n}\n"),
            "The service manager's disabled-state inventory contained an invalid row."},
    };
    for (const Case &c : cases) {
        const std::string user = f.user();
        const auto runner = std::make_shared<ScriptedRunner>(
            [&](const ChildCommand &command, std::stop_token) -> std::expected<ChildCommandResult, ChildCommandError> {
                // Only the system domain gets the case's answer. The user domain gets a good
                // listing in every round, so a fault in one domain can be seen not to spread to
                // the other.
                if (command.arguments == std::vector<std::string> {"print-disabled", "system"})
                    return c.system;
                return exited(0, "disabled services = {\n\t\"com.example.off\" => disabled\n\t\"com.example.on\" => "
                                 "enabled\n}\n");
            });
        const auto result = f.startup(runner).scan({}, {});
        ASSERT_TRUE(result) << c.name;
        // A lost item reads as notRegistered, a status that no expectation below asks for, so it
        // fails a check instead of dereferencing null.
        const auto status = [&](const std::string &label) {
            const AppsStartupItem *item = itemWithLabel(*result, label);
            return item ? item->status : AppsStartupStatus::notRegistered;
        };
        EXPECT_EQ(status("com.example.off"), AppsStartupStatus::disabled) << c.name;
        EXPECT_EQ(status("com.example.on"), AppsStartupStatus::enabled) << c.name;
        EXPECT_EQ(status("com.example.own"), AppsStartupStatus::disabled) << c.name;
        // An agent in the shared agents folder belongs to the user's domain: it stays enabled even
        // in the rounds where the system listing is rejected.
        EXPECT_EQ(status("com.example.local"), AppsStartupStatus::enabled) << c.name;
        // With the accepted listing the daemon is disabled because its row says so. In the other
        // rounds it becomes unknown rather than enabled, although its plist has no Disabled key.
        EXPECT_EQ(status("com.example.daemon"), c.issue.empty() ? AppsStartupStatus::disabled : AppsStartupStatus::unknown)
            << c.name;
        // The issue is filed under the domain's name, as no file is at fault.
        const std::vector<AppsIssue> issues = c.issue.empty() ? std::vector<AppsIssue> {}
                                                              : std::vector<AppsIssue> {{"system", c.issue}};
        EXPECT_EQ(result->issues, issues) << c.name;
        // A fixture asks launchd nothing but the two listings.
        EXPECT_EQ(commandLines(*runner), (std::vector<std::string> {"print-disabled " + user, "print-disabled system"}));
        EXPECT_EQ(runner->commands()[0].executable, "/fixture/launchctl");
        // Pins the limits that keep a stuck or endless launchctl from holding up the scan: 15 as
        // the timeout and 262'144, which is 256 times 1024, as the output limit.
        EXPECT_EQ(runner->commands()[0].timeout, 15.0);
        EXPECT_EQ(runner->commands()[0].outputLimit, 262'144);
    }
}

TEST(AppsStartupScanTest, LaunchdItemsCarryDomainKeepReasonAndProgram)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupScanFixture f;
    // The program must exist, or the agent that points to it would be reported as missing its
    // program.
    f.writeFile("Applications/Tool.app/Contents/MacOS/tool", "x", 0755);
    const AppsApplication tool = f.application("Applications/Tool.app");
    f.writeAgent("com.example.tool.plist", {{"Label", "com.example.tool"}, {"Program", tool.url + "/Contents/MacOS/tool"}});
    f.writeAgent("com.example.gone.plist", {{"Label", "com.example.gone"}, {"Program", f / "missing/gone"}});
    // "run.sh" has no folder, so there is no path whose existence could be checked.
    f.writeAgent("com.example.relative.plist",
        {{"Label", "com.example.relative"}, {"ProgramArguments", PlistValue::Array {std::string("run.sh")}}});
    f.writeAgent("odd.plist", {{"Label", "bad label"}});
    f.writeAgent("com.apple.thing.plist", {{"Label", "com.apple.thing"}});
    f.writeAgent("com.example.broken.plist", {});
    // Replaces the plist just written with text that cannot be parsed. The file then yields an
    // issue and no item, yet it still counts as an entry.
    f.writeFile("home/Library/LaunchAgents/com.example.broken.plist", "not a plist");
    f.writeFile("home/Library/LaunchAgents/notes.txt", "x");
    f.writeFile("home/Library/LaunchAgents/.hidden.plist", "x");
    f.writePlist("Library/LaunchDaemons/com.example.daemon.plist", {{"Label", "com.example.daemon"}});

    std::vector<AppsStartupProgress> reports;
    const auto result = f.startup(scriptedLaunchctl(f.verified()))
                            .scan({tool}, [&](const AppsStartupProgress &progress) { reports.push_back(progress); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->issues, (std::vector<AppsIssue> {{f.agents() + "/com.example.broken.plist",
                                  "The startup plist could not be parsed."}}));
    // Hidden and foreign names use no budget and get no report.
    EXPECT_EQ(reports.size(), 3u + 7u);
    // The last count is 7 and not 10, because the reports for the roots do not raise it.
    EXPECT_EQ(reports.back(), (AppsStartupProgress {f.daemons() + "/com.example.daemon.plist", 7}));

    const AppsStartupItem *owned = itemWithLabel(*result, "com.example.tool");
    ASSERT_TRUE(owned);
    // The id is built from the plist's path and not from its label, so two files with the same
    // label would still be told apart.
    EXPECT_EQ(owned->id, "launchd:" + f.agents() + "/com.example.tool.plist");
    EXPECT_EQ(owned->kind, AppsStartupKind::launchAgent);
    EXPECT_EQ(owned->domain, AppsStartupDomain::gui(::getuid()));
    EXPECT_EQ(owned->group, AppsStartupGroup::backgroundServices);
    // The app is found through the program: its path lies inside the bundle of the application
    // passed to scan.
    EXPECT_EQ(owned->associatedAppURL, tool.url);
    EXPECT_EQ(owned->programURL, tool.url + "/Contents/MacOS/tool");
    EXPECT_FALSE(owned->programMissing);
    // The name comes from the last part of the program's path. The agent with the relative program
    // has no such path and falls back to its label.
    EXPECT_EQ(owned->displayName, "tool");
    EXPECT_TRUE(owned->canToggle && owned->canRemove && !owned->requiresAdministrator && owned->snapshot);
    // Process id and exit code come from a "print" of the job, which is not asked for inside a
    // fixture, so both stay empty.
    EXPECT_FALSE(owned->runningPID || owned->lastExitCode);

    // A missing program is a mark on the item and not an issue, so the issue list above holds only
    // the broken plist.
    EXPECT_TRUE(itemWithLabel(*result, "com.example.gone")->programMissing);
    const AppsStartupItem *relative = itemWithLabel(*result, "com.example.relative");
    // Not being able to check a program is different from finding it gone, so programMissing must
    // stay false.
    EXPECT_FALSE(relative->programURL || relative->programMissing);
    EXPECT_EQ(relative->displayName, "com.example.relative");

    const AppsStartupItem *odd = itemWithLabel(*result, "bad label");
    // A protected item stays in the list with its reason, but can be neither switched nor removed.
    EXPECT_EQ(odd->keepReason, "Unusual service name");
    EXPECT_FALSE(odd->canToggle || odd->canRemove);
    EXPECT_EQ(itemWithLabel(*result, "com.apple.thing")->keepReason, "Part of the system");

    const AppsStartupItem *daemon = itemWithLabel(*result, "com.example.daemon");
    EXPECT_EQ(daemon->kind, AppsStartupKind::launchDaemon);
    EXPECT_EQ(daemon->domain, AppsStartupDomain::system());
    // The user's own agent above needs no administrator; a daemon in the system domain does.
    EXPECT_TRUE(daemon->requiresAdministrator);
}

// The folders above an agent say nothing of whose it is: the same agents keep the same
// reasons in a home below a folder named after a person or a lab.
TEST(AppsStartupScanTest, TheHomesPathProtectsNoAgent)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    for (const std::string place : {"", "surgeon", "mdm-lab"}) {
        StartupScanFixture f(place);
        // The program lies in the home too, so the place's name appears both in the plist's path
        // and in the program's path. Neither may lead to a keep reason.
        f.writeAgent("com.example.notes.plist", {{"Label", "com.example.notes"}, {"Program", f.home() + "/bin/notes"}});
        // The counterpart: here the label itself calls for protection, which must hold in each of
        // the homes. Without it, a scan that had stopped protecting anything would pass.
        f.writeAgent("com.jamfsoftware.task.1.plist", {{"Label", "com.jamfsoftware.task.1"}});
        const auto result = f.startup(scriptedLaunchctl(f.verified())).scan({}, [](const AppsStartupProgress &) {});
        ASSERT_TRUE(result) << place << ": " << result.error().message();
        const AppsStartupItem *notes = itemWithLabel(*result, "com.example.notes");
        ASSERT_TRUE(notes) << place;
        EXPECT_EQ(notes->keepReason, std::nullopt) << f.home();
        EXPECT_TRUE(notes->canToggle && notes->canRemove) << f.home();
        EXPECT_EQ(itemWithLabel(*result, "com.jamfsoftware.task.1")->keepReason, "Security or device software")
            << f.home();
    }
}

// Outside a fixture each valid label is described by "print"; an unusual one is never
// put on a launchctl line.
TEST(AppsStartupScanTest, JobDescriptionsAreAskedOnlyForValidLabelsOutsideFixtures)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupScanFixture f;
    f.writeAgent("com.example.a.plist", {{"Label", "com.example.a"}});
    f.writeAgent("com.example.b.plist", {{"Label", "com.example.b"}});
    f.writeAgent("odd.plist", {{"Label", "bad label"}});
    auto answers = f.verified();
    // Added to the two listings, this is the one scripted description. It has both a pid and an
    // exit code, so the two fields can be checked on the same item.
    answers["print " + f.user() + "/com.example.a"] = exited(0, "com.example.a = {\n\tpid = 42\n\tlast exit code = 3\n}\n");
    const auto runner = scriptedLaunchctl(answers);
    AppsStartup startup = f.startup(runner);
    // The account's real home passes the account check; every folder read is the fixture's.
    startup.configuration.home = AppsStartupPaths::canonicalHome();
    // Without a fixture root the scan treats its configuration as the real account's and begins to
    // ask for descriptions.
    startup.configuration.fixtureRoot.reset();
    const auto result = startup.scan({}, {});
    ASSERT_TRUE(result) << result.error().message();
    // Both listings come first, then one "print" per label. The full comparison also proves that
    // "bad label" led to no command at all.
    EXPECT_EQ(commandLines(*runner), (std::vector<std::string> {"print-disabled " + f.user(), "print-disabled system",
                                         "print " + f.user() + "/com.example.a", "print " + f.user() + "/com.example.b"}));
    // The numbers are read from the text of the answer: "pid = 42" and "last exit code = 3".
    EXPECT_EQ(itemWithLabel(*result, "com.example.a")->runningPID, 42);
    EXPECT_EQ(itemWithLabel(*result, "com.example.a")->lastExitCode, 3);
    // An item whose job has no pid to report is still listed, only without a process id.
    EXPECT_FALSE(itemWithLabel(*result, "com.example.b")->runningPID);
}

// The budget counts plists read and every visible embedded entry; each place that still
// has a candidate afterwards says so once.
TEST(AppsStartupScanTest, TheEntryBudgetStopsReadingAndIsReportedPerPlace)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupScanFixture f;
    for (const char *label : {"com.example.a", "com.example.b", "com.example.c"})
        f.writeAgent(std::string(label) + ".plist", {{"Label", label}});
    f.writePlist("Library/LaunchAgents/com.example.local.plist", {{"Label", "com.example.local"}});
    f.writeFile("Applications/Tool.app/Contents/Library/LaunchServices/helper", "x");
    const AppsApplication tool = f.application("Applications/Tool.app");
    AppsStartup startup = f.startup(scriptedLaunchctl(f.verified()));
    // Two entries are spent on com.example.a and com.example.b. That leaves com.example.c, the
    // local agent and the bundle's helper as candidates in three places, and so three issues.
    startup.configuration.maximumEntries = 2;
    const auto result = startup.scan({tool}, {});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->items.size(), 2u);
    // The files are taken in name order, so which ones fit the budget does not depend on the order
    // the file system returns them in.
    EXPECT_TRUE(itemWithLabel(*result, "com.example.a") && itemWithLabel(*result, "com.example.b"));
    const std::string limit = "The startup inventory entry limit was reached.";
    // The daemons folder is empty and gets no issue: a place reports the limit only if something
    // was left out there. Running out of budget keeps the items already read and does not turn the
    // scan into an error.
    EXPECT_EQ(result->issues, (std::vector<AppsIssue> {{f.agents(), limit}, {f.localAgents(), limit},
                                  {tool.url + "/Contents/Library/LaunchServices", limit}}));
}

TEST(AppsStartupScanTest, HelpersInsideBundlesAreListedButNeverManaged)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupScanFixture f;
    const std::string bundle = "Applications/Tool.app/Contents/Library/";
    // Has no Label, so the item takes its label from the file name without its extension, "agent".
    f.writePlist(bundle + "LaunchAgents/agent.plist", {{"Program", "/x"}});
    f.writePlist(bundle + "LaunchDaemons/daemon.plist", {{"Label", "com.example.daemon"}});
    f.writeFile(bundle + "LaunchDaemons/readme.txt", "x");
    // The link points to a plist that is valid where it lies. It must be passed over, or the
    // daemon would be listed a second time as an agent.
    f.makeSymlink(f / (bundle + "LaunchDaemons/daemon.plist"), bundle + "LaunchAgents/linked.plist");
    f.makeFolder(bundle + "LoginItems/Helper.app");
    // A login item must be a bundle with the .app ending, and an entry of LaunchServices must not
    // be a folder. The scan skips both misfits, like the readme, without an issue.
    f.makeFolder(bundle + "LoginItems/NotAnApp");
    f.writeFile(bundle + "LaunchServices/helper-tool", "x");
    f.makeFolder(bundle + "LaunchServices/folder");
    const AppsApplication tool = f.application("Applications/Tool.app");
    const auto result = f.startup(scriptedLaunchctl(f.verified())).scan({tool}, {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->issues.empty());
    // Read with the function the product uses, so the expected names hold whatever name the
    // fixture's app is given.
    const std::string name = AppsDisplayName::read(tool);
    struct Expected {
        std::string label;
        std::string path;
        AppsStartupKind kind;
        AppsStartupGroup group;
    };
    // Listed in the order the scan must return: the login items group comes first and the
    // background services follow, each sorted by name. The kind comes from the folder an entry
    // lies in, not from its contents.
    const Expected expected[] = {
        {"Helper", bundle + "LoginItems/Helper.app", AppsStartupKind::loginItem, AppsStartupGroup::loginItems},
        {"helper-tool", bundle + "LaunchServices/helper-tool", AppsStartupKind::helper,
            AppsStartupGroup::loginItems},
        {"agent", bundle + "LaunchAgents/agent.plist", AppsStartupKind::launchAgent, AppsStartupGroup::backgroundServices},
        {"com.example.daemon", bundle + "LaunchDaemons/daemon.plist", AppsStartupKind::launchDaemon,
            AppsStartupGroup::backgroundServices},
    };
    // Stops the test on a wrong count, since the loop uses the same index for both lists.
    ASSERT_EQ(result->items.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const AppsStartupItem &item = result->items[i];
        EXPECT_EQ(item.label, expected[i].label);
        // The slash binds tighter than the plus, so the path is joined to the fixture's root
        // before the prefix is put in front.
        EXPECT_EQ(item.id, "embedded:" + f / expected[i].path);
        EXPECT_EQ(item.displayName, name + " " + expected[i].label);
        EXPECT_EQ(item.kind, expected[i].kind);
        EXPECT_EQ(item.group, expected[i].group);
        // Being found in a bundle does not show that the service manager knows the helper, so its
        // state is not enabled but notRegistered.
        EXPECT_EQ(item.status, AppsStartupStatus::notRegistered);
        EXPECT_EQ(item.source, AppsStartupSource::embedded);
        EXPECT_EQ(item.keepReason, "Part of an app; change it in the app");
        EXPECT_EQ(item.associatedAppURL, tool.url);
        EXPECT_FALSE(item.canToggle || item.canRemove || item.domain);
    }
}

// Records already listed from a plist are dropped, equal identifiers collapse, and the
// list runs by group, non-embedded first, names as a file browser orders them, then ids.
TEST(AppsStartupScanTest, BackgroundRecordsJoinAndTheListIsOrdered)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupScanFixture f;
    // The display names are "x 10" and "X 2". Comparing them letter by letter without regard to
    // case would put "x 10" first, because 1 sorts before 2, and so would the ids. Only reading
    // the digits as a number gives 2 before 10.
    f.writeAgent("com.example.x10.plist", {{"Label", "com.example.x10"}, {"Program", "/opt/x 10"}});
    f.writeAgent("com.example.x2.plist", {{"Label", "com.example.x2"}, {"Program", "/opt/X 2"}});
    f.writeAgent("com.example.listed.plist", {{"Label", "com.example.listed"}});
    f.writeFile("Applications/Tool.app/Contents/Library/LaunchServices/a-helper", "x");
    const AppsApplication tool = f.application("Applications/Tool.app");
    const std::string uid = std::to_string(::getuid());
    // Record 1 names the plist of an agent that the folder scan has already found, so it is
    // dropped. Records 2 and 3 share an identifier, and the first one stays. Record 4 has no URL,
    // so nothing links it to a plist or an app.
    const std::string dump = "Records for UID " + uid + ":\n"
        " #1:\n Name: Listed\n Identifier: listed\n URL: " + f.agents() + "/com.example.listed.plist\n Type: agent\n"
        " #2:\n Name: Sync\n Identifier: com.example.sync\n URL: /opt/Sync.app\n Type: login item\n Disposition: enabled\n"
        " #3:\n Name: Sync again\n Identifier: com.example.sync\n Type: login item\n"
        " #4:\n Name: Daemon\n Identifier: com.example.bg\n Type: agent\n Disposition: disabled\n";
    AppsStartup startup = f.startup(scriptedLaunchctl(f.verified()));
    // Replaces the source of the background records, so the test does not depend on what the
    // machine has registered.
    startup.backgroundInventory = [&](std::stop_token) {
        return AppsStartup::BackgroundInventory {dump, AppsStartupBackgroundAccess::available()};
    };
    const auto result = startup.scan({tool}, {});
    ASSERT_TRUE(result);
    std::vector<std::string> ids;
    for (const AppsStartupItem &item : result->items)
        ids.push_back(item.id);
    // The groups run login items, background apps, background services. In the first, the
    // background record stands before the embedded helper; in the last, the names compared are
    // "com.example.listed", "X 2" and "x 10".
    EXPECT_EQ(ids, (std::vector<std::string> {"background:com.example.sync",
                       "embedded:" + tool.url + "/Contents/Library/LaunchServices/a-helper", "background:com.example.bg",
                       "launchd:" + f.agents() + "/com.example.listed.plist",
                       "launchd:" + f.agents() + "/com.example.x2.plist", "launchd:" + f.agents() + "/com.example.x10.plist"}));
    const AppsStartupItem &sync = result->items[0];
    // "Sync" and not "Sync again" shows that the first of two equal identifiers is kept whole,
    // with its URL and disposition, which record 3 lacks.
    EXPECT_EQ(sync.displayName, "Sync");
    EXPECT_EQ(sync.kind, AppsStartupKind::loginItem);
    EXPECT_EQ(sync.status, AppsStartupStatus::enabled);
    EXPECT_EQ(sync.source, AppsStartupSource::backgroundTask);
    EXPECT_EQ(sync.associatedAppURL, "/opt/Sync.app");
    EXPECT_EQ(sync.keepReason, "Manage in startup settings");
    // The same type "agent" from a plist would go to background services; a record without a plist
    // goes to background apps.
    EXPECT_EQ(result->items[2].group, AppsStartupGroup::backgroundApps);
    EXPECT_EQ(result->items[2].status, AppsStartupStatus::disabled);
    EXPECT_FALSE(result->items[2].associatedAppURL);
}

// A login item whose program is gone says so on its row, by the rule Optimize's audit names
// stale entries by: any absolute program (also through a link), a bare name on the session's
// PATH; a program that cannot be told is said to be unchecked.
TEST(AppsStartupScanTest, ALoginItemWhoseProgramIsGoneSaysSo)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupScanFixture f;
    const std::string home = f.home();
    f.writeFile("home/bin/there", "#!/bin/sh\n", 0755);
    f.writeFile("sys/usr/bin/on-path", "#!/bin/sh\n", 0755);
    f.makeFolder("home/.local/bin", 0755);
    // The link itself exists but its target was not created. A check that looked only at the link
    // would call the program present.
    f.makeSymlink(home + "/apps/removed/run", "home/.local/bin/linked");
    const auto entry = [&](const std::string &file, const std::string &name, const std::string &program) {
        f.writeFile("home/.config/autostart/" + file, "[Desktop Entry]\nName=" + name + "\nExec=" + program + "\n");
    };
    entry("gone.desktop", "Gone", home + "/bin/gone");
    entry("there.desktop", "There", home + "/bin/there");
    entry("linked.desktop", "Linked", home + "/.local/bin/linked");
    // The command has an argument, which must be cut off before the path is checked. The program
    // is gone, as only on-path was created in that folder.
    entry("system.desktop", "System", f / "sys/usr/bin/syncthing serve");
    entry("terminal.desktop", "Terminal", "xterm-removed");
    entry("on-path.desktop", "On Path", "on-path --tray");
    // Has a slash but does not start with one, so it is neither an absolute path nor a name to
    // look up on the PATH.
    entry("relative.desktop", "Relative", "bin/run");
    f.writeFile("home/.config/systemd/user/gone-daemon.service",
        "[Unit]\nDescription=Gone Daemon\n[Service]\nExecStart=" + home + "/bin/gone-daemon\n[Install]\nWantedBy=default.target\n");
    AppsStartup startup = f.startup(scriptedLaunchctl(f.verified()));
    // The session's PATH, not this process's.
    startup.configuration.programFolders = {home + "/.local/bin", f / "sys/usr/bin"};
    // Builds the records with the real renderer from the fixture's autostart entries and systemd
    // unit, so the test covers the whole way from a desktop file to the text on the row.
    startup.backgroundInventory = [&](std::stop_token stop) {
        auto dump = AppsStartupBackgroundItems::render(
            AppsStartupBackgroundItems::Sources::forHome(::getuid(), home, home + "/.config", home + "/.local/share",
                f / "sys"),
            stop);
        return AppsStartup::BackgroundInventory {std::move(dump.text), AppsStartupBackgroundAccess::available()};
    };
    const auto result = startup.scan({}, {});
    ASSERT_TRUE(result);
    const std::map<std::string, std::string> said = {{"Gone", " · Its program is gone"}, {"There", ""},
        {"Linked", " · Its program is gone"}, {"System", " · Its program is gone"},
        {"Terminal", " · Its program is gone"}, {"On Path", ""}, {"Relative", " · Its program could not be checked"},
        {"Gone Daemon", " · Its program is gone"}};
    std::map<std::string, std::string> seen;
    for (const AppsStartupItem &item : result->items) {
        // The renderer may list more than this test wrote; only the names in the table are judged.
        if (!said.contains(item.displayName))
            continue;
        const std::string detail = item.detail();
        // The remark is the last part of the detail, so everything from its start is compared. A
        // program that is present leaves no remark, which is recorded as an empty text.
        const std::size_t program = detail.find(" · Its program");
        seen[item.displayName] = program == std::string::npos ? "" : detail.substr(program);
        // The flag must agree with the words: it is set for a program that is gone, but not for
        // one that could not be checked.
        EXPECT_EQ(item.programMissing, seen[item.displayName] == " · Its program is gone") << detail;
    }
    // Comparing whole maps also catches an entry that did not appear in the list at all.
    EXPECT_EQ(seen, said);
}

} // namespace
} // namespace quarnvel::test
