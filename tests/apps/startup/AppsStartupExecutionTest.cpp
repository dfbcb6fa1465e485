/*
 * Drives the startup engine through its two steps: makePlan turns a scanned item and an action
 * into a plan, and execute spends that plan and returns either a receipt or an error. Each test
 * builds an ExecutionFixture holding one user agent, scans it for an item, and gives the engine a
 * runner that stands between it and launchctl. Afterwards the tests look at what was left behind:
 * the runner's command log, the plans the administrator received, the plist and the Trash. An
 * empty log therefore proves a refusal came before launchctl was asked for anything.
 */
#include "StartupScanFixture.h"
#include "StartupTool.h"
#include "apps/startup/AppsStartupAdministrator.h"
#include "apps/startup/AppsStartupExecution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <sys/stat.h>

namespace quarnvel::test {
namespace {

// Expected from execute when the plan was already spent, was replaced by a newer one, or differs
// from the one the engine handed out.
const char *const staleReview = "Review a fresh startup plan before applying it.";
// Expected from both makePlan and execute, since each checks the plist on disk against what the
// scan saw.
const char *const changed = "The startup plist or its parent namespace changed. Scan again.";

// Records what it was asked to perform and answers with a fixed receipt.
class RecordingAdministrator final : public AppsStartupAdministrating {
public:
    // The receipt reports success with status disabled whatever the action was, even for a
    // removal. Its message "root" lets a test recognise that a result came from here.
    AppsResult<AppsStartupActionResult> perform(
        const AppsStartupPlan &plan, const AppsStartupConfiguration &, std::stop_token) override
    {
        plans.push_back(plan);
        return AppsStartupActionResult {plan.item.id, plan.action, AppsStartupStatus::disabled, std::nullopt, true, "root"};
    }
    // Copies in call order; an empty list shows the administrator was not asked.
    std::vector<AppsStartupPlan> plans;
};

class ExecutionFixture : public StartupScanFixture {
public:
    // Program is /x here so that a test can later write /y under the same name and label to make a
    // real change of content.
    ExecutionFixture() { writeAgent("com.example.a.plist", {{"Label", "com.example.a"}, {"Program", "/x"}}); }

    // Also the path that bootout is given, so scripted answers build their command line from it.
    [[nodiscard]] std::string agentPath() const { return agents() + "/com.example.a.plist"; }

    // The reviewed item of label as a fixture scan lists it.
    [[nodiscard]] AppsStartupItem scanned(const std::string &label = "com.example.a") const
    {
        // The scan gets a scripted runner of its own, so its commands do not appear in the log of
        // the runner a test hands to the engine.
        const auto result = startup(scriptedLaunchctl(verified())).scan({}, {});
        EXPECT_TRUE(result);
        const auto found = std::find_if(
            result->items.begin(), result->items.end(), [&](const AppsStartupItem &item) { return item.label == label; });
        // ASSERT macros need a function returning void, so a missing label is recorded as a
        // failure here and an empty item is returned instead of dereferencing the end iterator.
        EXPECT_NE(found, result->items.end()) << label;
        return found == result->items.end() ? AppsStartupItem {} : *found;
    }

    // Builds an engine on the fixture's configuration and the recording administrator. The default
    // launchctl path suits scripted runners; the test that runs the real tool passes that tool's
    // path instead.
    [[nodiscard]] std::unique_ptr<AppsStartupExecution> execution(std::shared_ptr<const ChildProcessRunning> runner,
        AppsStartupExecution::AfterCapture hook = {}, std::string launchctl = "/fixture/launchctl") const
    {
        AppsStartupConfiguration configuration = scanConfiguration();
        configuration.launchctl = std::move(launchctl);
        return std::make_unique<AppsStartupExecution>(
            configuration, std::move(runner), administrator, std::move(hook));
    }

    // Shared with the engines from execution(), so a test can read the recorded plans after
    // execute returns.
    std::shared_ptr<RecordingAdministrator> administrator = std::make_shared<RecordingAdministrator>();
};

// Against the real tool: a job that never ran is disabled and confirmed, enabled again,
// and each plan is spent by its first execute.
TEST(AppsStartupExecutionTest, PlansAreSpentOnceAndTheToolConfirmsEachChange)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ExecutionFixture f;
    const StartupTool tool = StartupTool::copyInto(f.root());
    ASSERT_TRUE(tool.runner);
    const auto execution = f.execution(tool.runner, {}, tool.path);
    const AppsStartupItem item = f.scanned();

    const auto older = execution->makePlan(item, AppsStartupAction::setEnabled(true));
    ASSERT_TRUE(older) << older.error().message();
    const auto disable = execution->makePlan(item, AppsStartupAction::setEnabled(false));
    ASSERT_TRUE(disable);
    // The refused attempt does not spend the newer plan: the next execute still succeeds with it.
    EXPECT_EQ(execution->execute(*older).error().message(), staleReview) << "a newer plan replaces the older";
    const auto disabled = execution->execute(*disable);
    ASSERT_TRUE(disabled) << disabled.error().message();
    EXPECT_EQ(*disabled, (AppsStartupActionResult {item.id, AppsStartupAction::setEnabled(false),
                             AppsStartupStatus::disabled, std::nullopt, true, "Startup disabled; the service manager confirmed the override."}));
    EXPECT_EQ(execution->execute(*disable).error().message(), staleReview);
    // Asks the tool itself instead of relying on the receipt. The map value true means the label
    // is disabled.
    EXPECT_EQ(AppsStartup::verifiedDisabled(tool.run({"print-disabled", f.user()}).standardOutput),
        (std::map<std::string, bool> {{"com.example.a", true}}));

    // The item scanned before the disable is still accepted: a changed override does not outdate a
    // review the way an edited plist does.
    const auto enable = execution->makePlan(item, AppsStartupAction::setEnabled(true));
    ASSERT_TRUE(enable);
    EXPECT_EQ(execution->execute(*enable)->message, "Startup enabled; the service manager confirmed the override.");
    // Enabling does more than lift the override: print exits 0 because the job was loaded as well.
    EXPECT_EQ(tool.run({"print", f.user() + "/com.example.a"}).exitCode, 0) << "the job is loaded";

    // The removal plan is current and unspent, and just its action is altered. The refusal shows
    // that execute compares the action too, so a reviewed removal cannot be turned into a disable.
    AppsStartupPlan forged = *execution->makePlan(item, AppsStartupAction::remove());
    forged.action = AppsStartupAction::setEnabled(false);
    EXPECT_EQ(execution->execute(forged).error().message(), staleReview);
}

TEST(AppsStartupExecutionTest, AFailedExecuteStillSpendsItsPlan)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ExecutionFixture f;
    // Fails before any exit code exists. The engine passes this error's message on unchanged
    // instead of turning it into a receipt.
    const auto runner = std::make_shared<ScriptedRunner>([](const ChildCommand &, std::stop_token) {
        return std::expected<ChildCommandResult, ChildCommandError>(
            std::unexpected(ChildCommandError::launch("The command could not be started.")));
    });
    const auto execution = f.execution(runner);
    const auto plan = execution->makePlan(f.scanned(), AppsStartupAction::setEnabled(false));
    ASSERT_TRUE(plan);
    EXPECT_EQ(execution->execute(*plan).error().message(), "The command could not be started.");
    EXPECT_EQ(execution->execute(*plan).error().message(), staleReview);
    // One command for two executes: the first stopped at the failed launch without a follow-up
    // query, and the second was refused before reaching the runner.
    EXPECT_EQ(runner->commands().size(), 1u);
}

TEST(AppsStartupExecutionTest, APlistEditedAfterReviewIsRefusedBeforeAnythingRuns)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ExecutionFixture f;
    const auto runner = scriptedLaunchctl({});
    const auto execution = f.execution(runner);
    const AppsStartupItem item = f.scanned();
    const auto plan = execution->makePlan(item, AppsStartupAction::remove());
    ASSERT_TRUE(plan);
    // The edit comes after both the scan and the plan, so item and plan still describe /x while
    // the file says /y. Both ways in must notice: executing the old plan and planning again from
    // the old item.
    f.writeAgent("com.example.a.plist", {{"Label", "com.example.a"}, {"Program", "/y"}});
    EXPECT_EQ(execution->execute(*plan).error().message(), changed);
    EXPECT_EQ(execution->makePlan(item, AppsStartupAction::setEnabled(false)).error().message(), changed);
    EXPECT_TRUE(runner->commands().empty());
    EXPECT_TRUE(std::filesystem::exists(f.agentPath()));

    // Scanned again so that the item matches the edited file; otherwise the changed-plist refusal
    // would hide the one tested here.
    AppsStartupItem guarded = f.scanned();
    guarded.keepReason = "Used by Quarnvel";
    EXPECT_EQ(execution->makePlan(guarded, AppsStartupAction::remove()).error().message(),
        "This startup item is protected or outside a supported direct-child service manager root.");
    AppsStartupItem fixed = f.scanned();
    // The refusal holds for enabling as well as disabling, because the item as a whole cannot be
    // toggled.
    fixed.canToggle = false;
    EXPECT_EQ(execution->makePlan(fixed, AppsStartupAction::setEnabled(true)).error().message(),
        "This startup item cannot be toggled.");
}

// What each launchd answer makes of the receipt; the plist stays unless launchd proved
// the job gone.
TEST(AppsStartupExecutionTest, ReceiptsSayOnlyWhatLaunchdConfirmed)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ExecutionFixture f;
    const std::string user = f.user();
    const std::string service = user + "/com.example.a";
    // Start of a print-disabled listing; the cases append enabled or disabled and the closing
    // brace.
    const std::string listed = "disabled services = {\n\t\"com.example.a\" => ";
    // Proof that the job is gone names the exact label in quotes. The "another label" case answers
    // with com.example.ab, which begins with com.example.a, so a plain prefix match would wrongly
    // accept it.
    const ChildCommandResult notFound = exited(113, "", "Could not find service \"com.example.a\" in domain\n");
    // Exit code 0 together with a timeout: the code alone must not count as confirmation.
    ChildCommandResult slow = exited(0);
    slow.timedOut = true;
    // The answers are keyed by launchctl's arguments joined with spaces, without the program's own
    // path.
    struct Case {
        const char *name;
        AppsStartupAction action;
        std::map<std::string, ChildCommandResult> answers;
        bool succeeded;
        std::string message;
    };
    // Success needs proof of the final state, not a clean exit from the request. In "disabled,
    // never ran" bootout exits 3, yet the listing says disabled and print finds no such service,
    // so the receipt succeeds. In "remove, still registered" bootout exits 0, but print also exits
    // 0, which means the job is still there, so the plist stays. A timed-out bootout spoils the
    // confirmation even when the listing already says disabled.
    const Case cases[] = {
        {"enable not loaded", AppsStartupAction::setEnabled(true),
            {{"enable " + service, exited(0)}, {"print-disabled " + user, exited(0, listed + "enabled\n}\n")},
                {"print " + service, notFound}},
            false,
            "The startup override is enabled, but loading the job could not be confirmed. Refresh before retrying."},
        {"enable refused", AppsStartupAction::setEnabled(true), {{"enable " + service, exited(1)}}, false,
            "The service manager request did not complete. Its state must be refreshed before retrying."},
        {"override missing", AppsStartupAction::setEnabled(false),
            {{"disable " + service, exited(0)}, {"print-disabled " + user, exited(0, "disabled services = {\n}\n")}}, false,
            "The service manager override was not confirmed. Refresh the item before retrying."},
        {"bootout timed out", AppsStartupAction::setEnabled(false),
            {{"disable " + service, exited(0)}, {"bootout " + user + " " + f.agentPath(), slow},
                {"print-disabled " + user, exited(0, listed + "disabled\n}\n")}},
            false, "The service manager override was not confirmed. Refresh the item before retrying."},
        {"another label", AppsStartupAction::setEnabled(false),
            {{"disable " + service, exited(0)}, {"print-disabled " + user, exited(0, listed + "disabled\n}\n")},
                {"print " + service, exited(113, "", "Could not find service \"com.example.ab\" in domain\n")}},
            false,
            "The startup override is disabled, but stopping the job could not be confirmed. Refresh before retrying."},
        {"disabled, never ran", AppsStartupAction::setEnabled(false),
            {{"disable " + service, exited(0)}, {"bootout " + user + " " + f.agentPath(), exited(3)},
                {"print-disabled " + user, exited(0, listed + "disabled\n}\n")}, {"print " + service, notFound}},
            true, "Startup disabled; the service manager confirmed the override."},
        {"remove, still registered", AppsStartupAction::remove(),
            {{"bootout " + user + " " + f.agentPath(), exited(0)}, {"print " + service, exited(0)}}, false,
            "Stopping the startup job could not be confirmed. The plist was kept."},
        {"remove, bootout timed out", AppsStartupAction::remove(), {{"bootout " + user + " " + f.agentPath(), slow}},
            false, "Stopping the startup job could not be confirmed. The plist was kept."},
    };
    // Read once before the loop, so a plist changed by one case would also fail the cases after
    // it.
    const std::string bytes = f.readAgent();
    for (const Case &c : cases) {
        // A new engine and runner for each case, so no plan or scripted answer carries over.
        const auto execution = f.execution(scriptedLaunchctl(c.answers));
        const auto plan = execution->makePlan(f.scanned(), c.action);
        ASSERT_TRUE(plan) << c.name;
        const auto result = execution->execute(*plan);
        // An unconfirmed change is still a value, with succeeded false. Errors are kept for
        // requests that were refused or could not be run.
        ASSERT_TRUE(result) << c.name << ": " << result.error().message();
        EXPECT_EQ(result->succeeded, c.succeeded) << c.name;
        EXPECT_EQ(result->message, c.message) << c.name;
        // Without confirmation the receipt leaves the status empty instead of guessing, which is
        // why those messages ask for a refresh.
        EXPECT_EQ(result->status.has_value(), c.succeeded) << c.name;
        EXPECT_FALSE(result->destination) << c.name;
        EXPECT_EQ(f.readAgent(), bytes) << c.name;
    }
}

// The job is stopped only once the Trash was found able to take its plist: where it cannot (a
// folder of the Trash the account cannot write), launchctl never runs and nothing changes.
TEST(AppsStartupExecutionTest, ARemovalTheTrashCannotTakeLeavesTheJobAndThePlist)
{
    // Root is not held back by the permission bits set below, so the refusal can be seen just from
    // an ordinary account.
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    // A trashed item needs an entry in both folders, the item in files and its record in info, so
    // each is blocked in turn while the other stays writable.
    for (const char *blocked : {"files", "info"}) {
        ExecutionFixture f;
        f.makeFolder("Trash", 0700);
        f.makeFolder("Trash/files", 0700);
        f.makeFolder("Trash/info", 0700);
        const std::string folder = f / (std::string("Trash/") + blocked);
        // Read and execute still allow the folder to be listed and entered, which the emptiness
        // checks below need, but creating an entry in it fails.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        // A scope guard that gives the owner full access back on every way out, including a failed
        // ASSERT. It is declared after f, so it runs before the fixture is destroyed.
        const std::unique_ptr<const std::string, void (*)(const std::string *)> writable(
            &folder, [](const std::string *path) { std::filesystem::permissions(*path, std::filesystem::perms::owner_all); });
        // These answers would confirm the job as stopped, so launchctl gives no cause for the
        // refusal; it has to come from the Trash.
        const auto runner = scriptedLaunchctl(
            {{"bootout " + f.user() + " " + f.agentPath(), exited(0)},
                {"print " + f.user() + "/com.example.a", exited(113, "", "Could not find service \"com.example.a\"\n")}});
        const auto execution = f.execution(runner);
        const std::string bytes = f.readAgent();
        const auto plan = execution->makePlan(f.scanned(), AppsStartupAction::remove());
        // The plan is accepted: missing write permission is found in execute, unlike a Trash on
        // another volume, which makePlan refuses.
        ASSERT_TRUE(plan) << blocked;
        const auto result = execution->execute(*plan);
        ASSERT_FALSE(result) << blocked << ": " << result->message;
        EXPECT_EQ(result.error().message(), "Quarnvel has no permission to move items to the Trash.") << blocked;
        // bootout is the command that would stop the job, so its absence from the log shows the
        // job was left alone.
        for (const std::string &line : commandLines(*runner))
            EXPECT_FALSE(line.starts_with("bootout")) << blocked << ": " << line;
        EXPECT_EQ(f.readAgent(), bytes) << blocked;
        // Both folders must be empty, including the writable one, so no half-made entry is left
        // behind.
        EXPECT_TRUE(std::filesystem::is_empty(f / "Trash/files")) << blocked;
        EXPECT_TRUE(std::filesystem::is_empty(f / "Trash/info")) << blocked;
    }
}

// The system domain is the administrator's; the user path never sees it.
TEST(AppsStartupExecutionTest, SystemItemsGoToTheAdministrator)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ExecutionFixture f;
    f.writePlist("Library/LaunchDaemons/com.example.daemon.plist", {{"Label", "com.example.daemon"}});
    const auto runner = scriptedLaunchctl({});
    const auto execution = f.execution(runner);
    const auto plan = execution->makePlan(f.scanned("com.example.daemon"), AppsStartupAction::remove());
    ASSERT_TRUE(plan);
    const auto result = execution->execute(*plan);
    ASSERT_TRUE(result);
    // The administrator's receipt comes back from execute as it was given.
    EXPECT_EQ(result->message, "root");
    ASSERT_EQ(f.administrator->plans.size(), 1u);
    // The administrator receives the whole plan as reviewed, not a rebuilt one.
    EXPECT_EQ(f.administrator->plans[0], *plan);
    EXPECT_TRUE(runner->commands().empty());
}

// A fixture never reaches the system's administrator prompt: nothing is staged for it and
// no Trash is made, whether the engine or the administrator itself is asked.
TEST(AppsStartupExecutionTest, FixturesNeverReachTheRealAdministrator)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ExecutionFixture f;
    f.writePlist("Library/LaunchDaemons/com.example.daemon.plist", {{"Label", "com.example.daemon"}});
    // The folder does not exist yet, so finding it later would mean something had been staged.
    const std::string stage = f / "stage";
    const std::string tool = (std::filesystem::path(QUARNVEL_BINARY).parent_path() / "quarnvel-launchctl").string();
    auto administrator = std::make_shared<AppsStartupAdministrator>(AppsStartupAdministrator::Setup {"/Library",
        "/Library/LaunchAgents", "/Library/LaunchDaemons", HelperLayout::production(), tool, stage});
    // A precondition of the test: with an administrator that asks nobody real, the refusals below
    // would prove nothing.
    ASSERT_TRUE(administrator->asksRealAdministrator());
    const auto runner = scriptedLaunchctl({});
    // Built directly because execution() would put the recording administrator in place of this
    // one.
    AppsStartupExecution execution(f.scanConfiguration(), runner, administrator);
    const auto plan = execution.makePlan(f.scanned("com.example.daemon"), AppsStartupAction::remove());
    ASSERT_TRUE(plan) << plan.error().message();
    const auto result = execution.execute(*plan);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Fixtures cannot request real administrator access.");
    // Hands the same plan straight to the administrator, past the engine's own check. It refuses
    // by itself with a different message, so neither barrier depends on the other.
    const auto performed = administrator->perform(*plan, f.scanConfiguration(), {});
    ASSERT_FALSE(performed);
    EXPECT_EQ(performed.error().message(), AppsStartupAdministrator::invalidPlan);
    EXPECT_FALSE(std::filesystem::exists(stage));
    EXPECT_FALSE(std::filesystem::exists(f / "Trash"));
    EXPECT_TRUE(std::filesystem::exists(f / "Library/LaunchDaemons/com.example.daemon.plist"));
    EXPECT_TRUE(runner->commands().empty());
}

// A rename never crosses volumes: a removal whose Trash lies on another one is refused in the
// plan, before the job is stopped or the administrator is asked for a move that cannot happen.
TEST(AppsStartupExecutionTest, ARemovalAcrossVolumesIsRefusedInThePlan)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ExecutionFixture f;
    f.writePlist("Library/LaunchDaemons/com.example.daemon.plist", {{"Label", "com.example.daemon"}});
    // mkdtemp replaces the six X characters in place, so the template must be a writable string
    // and holds the real path afterwards.
    std::string other = "/dev/shm/quarnvel-trash-XXXXXX";
    if (!::mkdtemp(other.data()))
        GTEST_SKIP() << "no memory-backed folder to stand for another volume";
    // Set up before the volume check, so the folder is also removed when the test is skipped
    // there.
    const std::unique_ptr<std::string, void (*)(std::string *)> removed(
        &other, [](std::string *path) { std::filesystem::remove_all(*path); });
    // Equal st_dev values mean both folders are on one volume, where a rename would work and there
    // would be nothing to refuse.
    struct stat fixtureStat = {};
    struct stat otherStat = {};
    if (::stat(f.root().c_str(), &fixtureStat) != 0 || ::stat(other.c_str(), &otherStat) != 0
        || fixtureStat.st_dev == otherStat.st_dev)
        GTEST_SKIP() << "the memory-backed folder is on the fixture's volume";

    std::filesystem::create_directories(other + "/Trash/files");
    const auto runner = scriptedLaunchctl({});
    // The first Trash exists; the second lacks even its parent folders, so a Trash that would
    // still have to be created is refused too.
    for (const std::string &trash : {other + "/Trash", other + "/missing/below/Trash"}) {
        SCOPED_TRACE(trash);
        AppsStartupConfiguration configuration = f.scanConfiguration();
        configuration.trashFolder = trash;
        AppsStartupExecution execution(configuration, runner, f.administrator);
        // One item takes the user path and the other the administrator's, and both are stopped at
        // the plan.
        for (const char *label : {"com.example.a", "com.example.daemon"}) {
            const auto plan = execution.makePlan(f.scanned(label), AppsStartupAction::remove());
            ASSERT_FALSE(plan) << label;
            EXPECT_EQ(plan.error().message(),
                "The Trash directory is not a private same-volume directory owned by the current user.");
            // Disabling moves no file, so the Trash's volume does not matter to it.
            EXPECT_TRUE(execution.makePlan(f.scanned(label), AppsStartupAction::setEnabled(false))) << "toggles stay";
        }
    }
    EXPECT_TRUE(f.administrator->plans.empty());
    EXPECT_TRUE(runner->commands().empty());
    EXPECT_TRUE(std::filesystem::exists(f.agentPath()));
}

// A second request while a change waits on launchctl is refused, not queued.
TEST(AppsStartupExecutionTest, ABusyEngineRefusesNewPlans)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ExecutionFixture f;
    const AppsStartupItem item = f.scanned();
    // The runner has to exist before the engine that takes it, so its callback reaches the engine
    // through this pointer, filled in before the first execute.
    AppsStartupExecution *engine = nullptr;
    std::optional<AppsResult<AppsStartupPlan>> during;
    // Calls makePlan from inside a launchctl request, while execute is still waiting for the
    // answer. If the engine queued the request, each side would wait for the other and the test
    // would hang.
    const auto runner = std::make_shared<ScriptedRunner>([&](const ChildCommand &, std::stop_token) {
        // Keeps the answer from the first command; later commands in the same execute do not
        // overwrite it.
        if (!during)
            during = engine->makePlan(item, AppsStartupAction::remove());
        return std::expected<ChildCommandResult, ChildCommandError>(exited(1));
    });
    const auto execution = f.execution(runner);
    engine = execution.get();
    const auto plan = execution->makePlan(item, AppsStartupAction::setEnabled(true));
    ASSERT_TRUE(plan);
    // Exit code 1 gives a receipt with succeeded false, which still counts as a value here.
    ASSERT_TRUE(execution->execute(*plan));
    // Guards against a run in which the callback was not reached and nothing was tested.
    ASSERT_TRUE(during);
    EXPECT_EQ(during->error().message(), "Another startup operation is in progress.");
    // The engine is released even though the change it was busy with did not succeed.
    EXPECT_TRUE(execution->makePlan(item, AppsStartupAction::remove())) << "free again afterwards";
}

} // namespace
} // namespace quarnvel::test

namespace quarnvel::test {
namespace {

// A Trash hook belongs to fixtures: outside one the engine refuses before launchctl runs.
TEST(AppsStartupExecutionTest, TrashHooksAreRefusedOutsideFixtures)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ExecutionFixture f;
    AppsStartupConfiguration configuration = f.scanConfiguration();
    // The account's real home passes the account check; every folder read is the fixture's.
    configuration.home = AppsStartupPaths::canonicalHome();
    // Without a fixture root the engine treats the configuration as production, although the
    // folders it reads are still the fixture's.
    configuration.fixtureRoot.reset();
    const auto runner = scriptedLaunchctl({});
    // The hook does nothing and reports success; being set is enough for the refusal. The engine
    // is built directly because execution() would use the unchanged fixture configuration.
    AppsStartupExecution execution(configuration, runner, f.administrator,
        [](const std::string &) -> AppsResult<void> { return {}; });
    const auto plan = execution.makePlan(f.scanned(), AppsStartupAction::remove());
    // The plan itself is allowed; the hook is refused once execute is asked to act on it.
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(execution.execute(*plan).error().message(), "Fixture Trash hooks are unavailable in production.");
    EXPECT_TRUE(runner->commands().empty());
    EXPECT_TRUE(std::filesystem::exists(f.agentPath()));
}

} // namespace
} // namespace quarnvel::test
