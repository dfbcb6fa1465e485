/*
 * Tests the maintenance tasks that need administrator rights, along with the login-item audit that
 * doesn't. OptimizeSystemMaintenance receives its view of the machine as a set of replaceable
 * functions and its password side as an authorizer, so most tests start from calmState(), swap one
 * function and compare the outcome of run(). The fake authorizer records requests, which lets a
 * test prove that a refusal came before any prompt. The last two tests use the real readers over
 * files in a temporary folder.
 */
#include "optimize/engine/OptimizeSystemMaintenance.h"

#include "apps/startup/AppsStartupBackgroundItems.h"
#include "platform/MemoryPressure.h"
#include "platform/fs/NoFollowFS.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Operation = OptimizePrivilegedOperation;
using Status = OptimizeTaskStatus;
using Kind = OptimizePrivilegeResult::Kind;
using namespace std::chrono_literals;

// Records each operation asked for and answers with one result.
class FakePrivilegeAuthorizer final : public OptimizePrivilegeAuthorizing {
public:
    explicit FakePrivilegeAuthorizer(OptimizePrivilegeResult answer)
        : m_answer(std::move(answer))
    {
    }
    // Ignores the account, home and stop token and gives the same answer on every call, so an
    // outcome depends only on the result passed to the constructor. The request is recorded before
    // answering, even when that answer is a refusal.
    OptimizePrivilegeResult run(Operation operation, std::uint32_t, const std::string &, std::stop_token) override
    {
        std::lock_guard guard(m_mutex);
        m_operations.push_back(operation);
        return m_answer;
    }
    // Returns a copy made under the lock, so the caller can inspect it while run() adds more.
    std::vector<Operation> operations() const
    {
        std::lock_guard guard(m_mutex);
        return m_operations;
    }

private:
    OptimizePrivilegeResult m_answer;
    // Mutable because the const operations() has to lock it too.
    mutable std::mutex m_mutex;
    std::vector<Operation> m_operations;
};

// The fixed present of these tests. Log ages are subtracted from it, which makes the one-second
// boundary cases exact.
const auto epoch = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

// Every privileged task has work to do in this state: memory needs a purge, permissions need
// repair and the periodic log is missing. A test for ineligibility therefore has to replace a
// function. The audit, in contrast, finds an inventory with a header and no entries, and any path
// it asks about is present. The functions are given by position, so their order must match the
// struct.
OptimizeSystemMaintenanceState calmState()
{
    return {[] { return std::optional(true); }, [](const std::string &, std::uint32_t) { return std::optional(true); },
        [] {
            // A missing log makes the system scripts due, unlike an unavailable one, which leaves
            // the question open.
            return OptimizePeriodicLog {OptimizePeriodicLog::Kind::missing, {}};
        },
        [] { return epoch; }, [](std::string_view) { return OptimizeLoginPathState::present; },
        [](const std::string &, std::uint32_t, std::stop_token) { return std::string("Records for UID 1000:\n\n"); },
        {}};
}

// The audit reads this inventory, as this account.
OptimizeSystemMaintenanceState withInventory(std::string inventory)
{
    OptimizeSystemMaintenanceState state = calmState();
    // The text is moved into the function and copied out on each call, so reading the inventory
    // twice gives the same answer.
    state.loginItems
        = [inventory = std::move(inventory)](const std::string &, std::uint32_t, std::stop_token) { return inventory; };
    return state;
}

OptimizeEngineConfiguration configuration(OptimizeExecutionMode mode = OptimizeExecutionMode::executeUserScope)
{
    // The account must be that of the running process, because run() refuses any other one before
    // it looks at the task.
    return {"/home/alice", static_cast<std::uint32_t>(::getuid()), mode, {}};
}

// Runs one task on a new object with its own authorizer, which is gone when this returns. A test
// that wants to look at the recorded operations has to build the authorizer itself. By default all
// tools exist and the administrator side reports success.
OptimizeTaskOutcome runTask(
    TuneUpTask task, OptimizeSystemMaintenanceState state, OptimizePrivilegeResult answer = {Kind::completed, ""},
    OptimizeEngineConfiguration config = configuration(),
    std::function<bool(std::string_view)> tools = [](auto) { return true; })
{
    const auto privilege = std::make_shared<FakePrivilegeAuthorizer>(answer);
    return OptimizeSystemMaintenance(config, privilege, std::move(state), std::move(tools)).run(task, {});
}

TEST(OptimizeSystemMaintenance, EligibilityDecidesBeforeAnyPasswordIsAsked)
{
    // An empty change leaves calmState() as it is, and empty tools mean that every tool is
    // present. A row with neither operation nor reason is a task that may run without
    // administrator rights.
    struct Case {
        const char *name;
        TuneUpTask task;
        std::function<void(OptimizeSystemMaintenanceState &)> change;
        std::function<bool(std::string_view)> tools;
        std::optional<Operation> operation;
        std::optional<std::string> reason;
        Status ran;
    };
    // Makes a change that dates the log this far before epoch. A week is 7 * 24 * 3600 = 604,800
    // seconds: at exactly that age the scripts aren't due, at 604,801 they are. The age is
    // captured by value because the returned function outlives this call.
    const auto withLogAge = [](std::chrono::seconds age) {
        return [age](OptimizeSystemMaintenanceState &s) {
            s.periodicLog = [age] { return OptimizePeriodicLog {OptimizePeriodicLog::Kind::modified, epoch - age}; };
        };
    };
    // Hides purge alone, so the row using it has memory pressure to relieve but no means to do it.
    // That gives notRun, whereas normal memory gives skipped.
    const auto noTool = [](std::string_view tool) { return tool != "/usr/sbin/purge"; };
    // What a run then answers: a task that could not tell whether it had work, or had work
    // it cannot do, did not run; only one with nothing to do has nothing to fix.
    const Case cases[] = {
        {"memory unknown", TuneUpTask::releaseMemory,
            [](auto &s) { s.memoryNeedsPurge = [] { return std::optional<bool>(); }; }, {}, std::nullopt,
            "Couldn't read memory use.", Status::notRun},
        {"memory normal", TuneUpTask::releaseMemory,
            [](auto &s) { s.memoryNeedsPurge = [] { return std::optional(false); }; }, {}, std::nullopt,
            "Memory use is normal", Status::skipped},
        {"memory pressed", TuneUpTask::releaseMemory, {}, {}, Operation::releaseMemory, std::nullopt,
            Status::completed},
        {"purge unavailable at level 4", TuneUpTask::releaseMemory, {}, noTool, std::nullopt,
            "purge is not available on this computer", Status::notRun},
        {"permissions unknown", TuneUpTask::repairHomePermissions,
            [](auto &s) { s.permissionsNeedRepair = [](auto &, auto) { return std::optional<bool>(); }; }, {},
            std::nullopt, "Couldn't check home folder permissions.", Status::notRun},
        {"permissions fine", TuneUpTask::repairHomePermissions,
            [](auto &s) { s.permissionsNeedRepair = [](auto &, auto) { return std::optional(false); }; }, {},
            std::nullopt, "Nothing to fix", Status::skipped},
        {"permissions need repair", TuneUpTask::repairHomePermissions, {}, {}, Operation::repairUserPermissions,
            std::nullopt, Status::completed},
        {"log unreadable", TuneUpTask::runSystemScripts,
            [](auto &s) {
                s.periodicLog = [] { return OptimizePeriodicLog {OptimizePeriodicLog::Kind::unavailable, {}}; };
            },
            {}, std::nullopt, "Couldn't tell when maintenance last ran.", Status::notRun},
        {"log missing", TuneUpTask::runSystemScripts, {}, {}, Operation::periodicMaintenance, std::nullopt,
            Status::completed},
        {"log exactly a week old", TuneUpTask::runSystemScripts, withLogAge(604'800s), {}, std::nullopt,
            "Nothing to fix", Status::skipped},
        {"log a week and a second old", TuneUpTask::runSystemScripts, withLogAge(604'801s), {},
            Operation::periodicMaintenance, std::nullopt, Status::completed},
        {"login items need nothing privileged", TuneUpTask::removeOrphanLoginItems, {}, [](auto) { return false; },
            std::nullopt, std::nullopt, Status::skipped},
        {"another task", TuneUpTask::resetPreviews, {}, {}, std::nullopt,
            "This adapter does not handle the selected task.", Status::skipped},
    };
    for (const Case &c : cases) {
        OptimizeSystemMaintenanceState state = calmState();
        // Calling an empty std::function throws, so rows without a change must be passed over
        // here, and rows without tools get a default below.
        if (c.change)
            c.change(state);
        const OptimizeSystemMaintenance maintenance(
            configuration(), std::make_shared<FakePrivilegeAuthorizer>(OptimizePrivilegeResult {Kind::completed, ""}),
            state, c.tools ? c.tools : [](std::string_view) { return true; });
        // Asked separately from run(), so the row checks the decision itself as well as the status
        // that follows from it.
        const auto eligible = maintenance.eligibility(c.task);
        EXPECT_EQ(eligible.operation, c.operation) << c.name;
        EXPECT_EQ(eligible.reason, c.reason) << c.name;
        // The authorizer would report success, so a skipped or notRun status here can't have come
        // from the administrator side.
        EXPECT_EQ(maintenance.run(c.task, {}).status, c.ran) << c.name;
    }
}

// Covers what run() makes of each answer kind, then the conditions that end a run before the
// authorizer is reached. A refused password means nothing happened, hence notRun, while a
// cancellation arrives after access was requested and has to be reported as failed because changes
// may have applied.
TEST(OptimizeSystemMaintenance, RunMapsEveryPrivilegeAnswer)
{
    struct Case {
        const char *name;
        TuneUpTask task;
        OptimizePrivilegeResult answer;
        OptimizeExecutionMode mode;
        OptimizeTaskOutcome expected;
    };
    constexpr auto execute = OptimizeExecutionMode::executeUserScope;
    constexpr auto check = OptimizeExecutionMode::assessOnly;
    // Unavailable and failed answers pass their own message through, such as "Why.". Denied and
    // cancelled come with an empty message here, and the outcome still carries a reason worded by
    // the maintenance object.
    const Case cases[] = {
        {"completed", TuneUpTask::releaseMemory, {Kind::completed, ""}, execute,
            {TuneUpTask::releaseMemory, Status::completed, std::nullopt, 0}},
        // Work that was there and did not run is not "nothing to fix".
        {"unavailable", TuneUpTask::releaseMemory, {Kind::unavailable, "Why."}, execute,
            {TuneUpTask::releaseMemory, Status::notRun, "Why.", 0}},
        {"failed", TuneUpTask::runSystemScripts, {Kind::failed, "What."}, execute,
            {TuneUpTask::runSystemScripts, Status::failed, "What.", 0}},
        {"denied", TuneUpTask::releaseMemory, {Kind::denied, ""}, execute,
            {TuneUpTask::releaseMemory, Status::notRun, "Your password wasn't entered", 0}},
        {"cancelled", TuneUpTask::releaseMemory, {Kind::cancelled, ""}, execute,
            {TuneUpTask::releaseMemory, Status::failed,
                "Maintenance stopped after requesting access; changes may have applied.", 0}},
        {"check only", TuneUpTask::releaseMemory, {Kind::completed, ""}, check,
            {TuneUpTask::releaseMemory, Status::skipped, "Check only: ready to run. Nothing was changed.", 0}},
        // The audit reads as this account and changes nothing: a check runs it too, and no
        // answer of the administrator side matters to it.
        {"check only, login items", TuneUpTask::removeOrphanLoginItems, {Kind::completed, ""}, check,
            {TuneUpTask::removeOrphanLoginItems, Status::skipped, "Nothing to fix", 0}},
        {"login items, password refused", TuneUpTask::removeOrphanLoginItems, {Kind::denied, ""}, execute,
            {TuneUpTask::removeOrphanLoginItems, Status::skipped, "Nothing to fix", 0}},
        {"login items, no prompt", TuneUpTask::removeOrphanLoginItems, {Kind::unavailable, "No agent."}, execute,
            {TuneUpTask::removeOrphanLoginItems, Status::skipped, "Nothing to fix", 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(runTask(c.task, calmState(), c.answer, configuration(c.mode)), c.expected) << c.name;

    // Ineligible in a check-only run: its own reason, and nothing is asked.
    OptimizeSystemMaintenanceState normal = calmState();
    // Replaces one function so the task has nothing to do; its own reason must win over the
    // general check-only text.
    normal.memoryNeedsPurge = [] { return std::optional(false); };
    EXPECT_EQ(runTask(TuneUpTask::releaseMemory, normal, {}, configuration(check)).reason, "Memory use is normal");

    // One authorizer serves the skipped, wrong-account and stopped runs below, so a single look at
    // its empty list covers all three. It would answer with success, so a request that slipped
    // through would also change the outcome.
    const auto privilege = std::make_shared<FakePrivilegeAuthorizer>(OptimizePrivilegeResult {Kind::completed, ""});
    OptimizeEngineConfiguration skipping = configuration();
    skipping.skippedTasks = {TuneUpTask::releaseMemory};
    const auto always = [](std::string_view) { return true; };
    EXPECT_EQ(
        OptimizeSystemMaintenance(skipping, privilege, calmState(), always).run(TuneUpTask::releaseMemory, {}).reason,
        "Skipped by your settings");
    OptimizeEngineConfiguration stranger = configuration();
    // Any number other than the process's own account will do; one more is certain to differ.
    stranger.uid = ::getuid() + 1;
    EXPECT_EQ(OptimizeSystemMaintenance(stranger, privilege, calmState(), always).run(TuneUpTask::releaseMemory, {}),
        (OptimizeTaskOutcome {
            TuneUpTask::releaseMemory, Status::notRun, "The invoking account could not be verified.", 0}));
    std::stop_source stopped;
    // Stopped before run() begins, so the task must end without a request even though it is
    // eligible.
    stopped.request_stop();
    EXPECT_EQ(OptimizeSystemMaintenance(configuration(), privilege, calmState(), always)
                  .run(TuneUpTask::releaseMemory, stopped.get_token())
                  .reason,
        "Stopped before this task ran.");
    EXPECT_TRUE(privilege->operations().empty());

    // The audit never goes through the administrator side.
    (void)OptimizeSystemMaintenance(configuration(), privilege, calmState(), always)
        .run(TuneUpTask::removeOrphanLoginItems, {});
    EXPECT_TRUE(privilege->operations().empty());
}

// Feeds the audit an inventory text and a table of path states, and checks how findings are
// combined. A missing target outranks entries that couldn't be checked, an unreadable entry
// outranks an external one, and an external one alone gives skipped. The audit only reports, so
// the changed count stays 0 in all rows.
TEST(OptimizeSystemMaintenance, LoginItemAuditCountsOnlyMissingTargetsItWasAskedAbout)
{
    struct Case {
        const char *name;
        std::string inventory;
        std::map<std::string, OptimizeLoginPathState> paths; // absent: present
        Status status;
        std::string reason;
    };
    using State = OptimizeLoginPathState;
    // The repeated Gone.app URL counts once, and its reason shows the path without the scheme or
    // the trailing slash. A blank inventory means the list couldn't be read, which differs from
    // the header-only text of calmState() that leaves nothing to fix. The oversized text starts
    // with a missing entry, yet the whole of it is refused, so no partial result is reported.
    const Case cases[] = {
        {"the same missing application twice",
            "URL: file:///Applications/Gone.app/\nURL: file:///Applications/Gone.app/\n<file:///Applications/Here.app>",
            {{"file:///Applications/Gone.app/", State::missing}}, Status::found,
            "1 stale login item found: /Applications/Gone.app. Check the session's startup applications; nothing was "
            "changed."},
        {"two missing", "file:///usr/local/bin/a file:///home/alice/Applications/B.app",
            {{"file:///usr/local/bin/a", State::missing}, {"file:///home/alice/Applications/B.app", State::missing}},
            Status::found,
            "2 stale login items found: /usr/local/bin/a, /home/alice/Applications/B.app. Check the session's startup "
            "applications; nothing was changed."},
        {"only the system's own folder", "file:///System/Library/x", {{"file:///System/Library/x", State::missing}},
            Status::skipped, "Nothing to fix"},
        {"any other absolute path", "file:///usr/bin/syncthing file:///Applicationsx/A",
            {{"file:///usr/bin/syncthing", State::missing}}, Status::found,
            "1 stale login item found: /usr/bin/syncthing. Check the session's startup applications; nothing was "
            "changed."},
        {"an external entry alone", "file:///media/alice/disk/.Trashes/501/A.app",
            {{"file:///media/alice/disk/.Trashes/501/A.app", State::externalUnavailable}}, Status::skipped,
            "An external disk is not mounted or its login-item target cannot be verified"},
        // An entry it could not check leaves the audit unfinished, not with nothing to fix.
        {"a dot-dot URL", "file:///Applications/../Applications/A.app",
            {{"file:///Applications/../Applications/A.app", State::unavailable}}, Status::notRun,
            "Login items could not be fully read; no login items were changed."},
        {"an unreadable entry beside an external one",
            "file:///media/alice/disk/.Trashes/501/A.app file:///Applications/../Applications/B.app",
            {{"file:///media/alice/disk/.Trashes/501/A.app", State::externalUnavailable},
                {"file:///Applications/../Applications/B.app", State::unavailable}},
            Status::notRun, "Login items could not be fully read; no login items were changed."},
        // Each entry is judged on its own: one that cannot be checked hides none that can.
        {"a stale entry beside an external and an unreadable one",
            "file:///media/alice/disk/.Trashes/501/A.app file:///Applications/../Applications/B.app "
            "file:///Applications/Gone.app",
            {{"file:///media/alice/disk/.Trashes/501/A.app", State::externalUnavailable},
                {"file:///Applications/../Applications/B.app", State::unavailable},
                {"file:///Applications/Gone.app", State::missing}},
            Status::found,
            "1 stale login item found: /Applications/Gone.app; 2 others could not be checked. Check the session's "
            "startup applications; nothing was changed."},
        {"empty inventory", " \n\t", {}, Status::notRun, "Couldn't read the login items"},
        {"inventory over 1 MiB", "file:///Applications/Gone.app " + std::string(1'048'576, 'x'),
            {{"file:///Applications/Gone.app", State::missing}}, Status::notRun, "Couldn't read the login items"},
    };
    for (const Case &c : cases) {
        OptimizeSystemMaintenanceState state = withInventory(c.inventory);
        // Captures the current row by reference, which is fine because runTask() finishes within
        // the same pass of the loop. URLs not in the table count as present, so a row lists just
        // the paths that matter to it.
        state.loginPath = [&](std::string_view url) {
            const auto found = c.paths.find(std::string(url));
            return found == c.paths.end() ? State::present : found->second;
        };
        const OptimizeTaskOutcome outcome = runTask(TuneUpTask::removeOrphanLoginItems, state);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        // The reason is compared in full, including singular and plural. In the mixed row, one
        // external and one unreadable entry add up to "2 others could not be checked".
        EXPECT_EQ(outcome.reason, c.reason) << c.name;
        EXPECT_EQ(outcome.changedCount, 0) << c.name;
    }

    // Stopped halfway, it did not finish either.
    std::stop_source stop;
    OptimizeSystemMaintenanceState stopping = calmState();
    stopping.loginItems = [&stop](const std::string &, std::uint32_t, std::stop_token) {
        // The stop arrives while the inventory is being read, and a usable text is still returned.
        // That entry is present in calmState(), so without the stop the audit would end as
        // skipped; notRun can only come from noticing the token afterwards.
        stop.request_stop();
        return std::string("file:///Applications/Gone.app");
    };
    const auto privilege = std::make_shared<FakePrivilegeAuthorizer>(OptimizePrivilegeResult {});
    EXPECT_EQ(OptimizeSystemMaintenance(configuration(), privilege, stopping, [](auto) { return true; })
                  .run(TuneUpTask::removeOrphanLoginItems, stop.get_token()),
        (OptimizeTaskOutcome {TuneUpTask::removeOrphanLoginItems, Status::notRun,
            "Login-item audit cancelled; no login items were changed.", 0}));
}

// What the background-items producer lists here: autostart entries whose program is gone
// (a bare name where the session's PATH holds none) and user units whose ExecStart= program
// is gone are stale, named as the list names them; a program reached through a link (as
// ~/.local/bin holds them) is judged by where the link leads; a huge planted "file://" text
// is read like any other.
TEST(OptimizeSystemMaintenance, LoginItemAuditReadsTheLinuxRecords)
{
    test::TemporaryFolder folder;
    folder.makeFolder("home/bin");
    folder.makeFolder("home/.local/bin");
    // The same spelling of the home goes into the Exec lines and the configuration, so the two
    // can't disagree over a link in the temporary path.
    const std::string home = NoFollowFS::canonicalHome(folder / "home");
    folder.writeFile("home/bin/here-app", "#!/bin/sh\n", 0755);
    // An absolute link to a program that exists, so the entry using it is not stale.
    folder.makeSymlink(home + "/bin/here-app", "home/.local/bin/linked-app");
    // A relative link, resolved from home/.local/bin: two levels up is home, so it leads to
    // home/bin/removed-app, which doesn't exist yet. The link itself is there, so judging by the
    // link alone would miss this entry.
    folder.makeSymlink("../../bin/removed-app", "home/.local/bin/dangling-app");
    // The body supplies the Name and Exec lines. The findings show the Name, not the file name, so
    // "Gone" is expected for gone.desktop.
    const auto entry = [&](const std::string &name, const std::string &body) {
        folder.writeFile("home/.config/autostart/" + name, "[Desktop Entry]\nType=Application\n" + body);
    };
    // Units are reported by file name, as in gone.service, although each one also has a
    // description.
    const auto unit = [&](const std::string &name, const std::string &exec) {
        folder.writeFile("home/.config/systemd/user/" + name,
            "[Unit]\nDescription=" + name + "\n[Service]\nExecStart=" + exec
                + "\n[Install]\nWantedBy=default.target\n");
    };
    entry("gone.desktop", "Name=Gone\nExec=" + home + "/bin/gone-app --background\n");
    entry("here.desktop", "Name=Here\nExec=" + home + "/bin/here-app\n");
    // A bare name has no path to check, so it is searched for in programFolders. some-tool isn't
    // there yet, whereas here-app in the next entry is.
    entry("path.desktop", "Name=On the path\nExec=some-tool\n");
    entry("found.desktop", "Name=Found\nExec=here-app --tray\n");
    entry("linked.desktop", "Name=Linked\nExec=" + home + "/.local/bin/linked-app\n");
    entry("dangling.desktop", "Name=Dangling\nExec=" + home + "/.local/bin/dangling-app\n");
    // The name is 60 KiB of text that looks like a URL. It must not be taken for a login target;
    // the entry is judged by its Exec program.
    entry("huge.desktop", "Name=file://" + std::string(60 * 1024, 'A') + "\nExec=/usr/bin/true\n");
    // The leading "-" is systemd's mark for ignoring a failed start and isn't part of the path, so
    // it has to be taken off before the program is looked up.
    unit("gone.service", "-" + home + "/bin/gone-daemon --serve");
    unit("here.service", home + "/bin/here-app");
    unit("system.service", folder / "usr/bin/system-daemon");

    // The last argument is a folder that is never created, which keeps system-wide entries of the
    // test machine out of the expected count.
    const auto sources = AppsStartupBackgroundItems::Sources::forHome(
        static_cast<std::uint32_t>(::getuid()), home, "", "", folder / "no-system");
    const AppsStartupBackgroundItems::Dump dump = AppsStartupBackgroundItems::render(sources);
    // Makes sure the huge entry reached the text at all. Otherwise its absence from the findings
    // would prove nothing.
    ASSERT_NE(dump.text.find("huge.desktop"), std::string::npos);

    OptimizeSystemMaintenanceState state = calmState();
    // Renders anew on every call instead of returning the dump above, so the second run below
    // notices the programs that have been added.
    state.loginItems = [&sources](const std::string &, std::uint32_t, std::stop_token stop) {
        return AppsStartupBackgroundItems::render(sources, stop).text;
    };
    // Uses the real reader without a fixture root, since the entries already hold absolute paths
    // into the temporary folder.
    state.loginPath = [](std::string_view url) { return OptimizeSystemMaintenanceState::readLoginPath(url); };
    state.programFolders = {home + "/bin"}; // the session's PATH
    OptimizeEngineConfiguration config = configuration();
    config.home = home;
    // Nine records go in and five are stale: three desktop entries and two units. Here, Found,
    // Linked and the huge entry have programs that exist. The refused password must make no
    // difference, as the audit never asks for one.
    EXPECT_EQ(runTask(TuneUpTask::removeOrphanLoginItems, state, {Kind::denied, ""}, config),
        (OptimizeTaskOutcome {TuneUpTask::removeOrphanLoginItems, Status::found,
            "5 stale login items found: Dangling, Gone, On the path, gone.service, system.service. Check the "
            "session's startup applications; nothing was changed.",
            0}));

    // With the programs back, nothing is stale.
    folder.writeFile("home/bin/gone-app", "", 0755);
    folder.writeFile("home/bin/gone-daemon", "", 0755);
    // Creates the target of dangling-app, so that entry is cured without touching the link.
    folder.writeFile("home/bin/removed-app", "", 0755);
    folder.writeFile("home/bin/some-tool", "", 0755);
    folder.writeFile("usr/bin/system-daemon", "", 0755);
    EXPECT_EQ(runTask(TuneUpTask::removeOrphanLoginItems, state, {Kind::denied, ""}, config).reason, "Nothing to fix");
}

// Exercises the real readers behind the replaceable functions, each pointed at a fixture path
// instead of the live system. What they share is a third answer for "can't tell", which must not
// be confused with a plain yes or no.
TEST(OptimizeSystemMaintenance, ReadersOfTheLiveSystemOverFixtures)
{
    test::TemporaryFolder folder;
    // Memory pressure: the kernel's stall figures.
    struct Pressure {
        const char *text;
        std::optional<bool> needed;
    };
    // Memory needs a purge once the "some" avg10 reaches 10 or the "full" avg10 reaches 5; either
    // is enough. The first row stays just below both with 9.99 and 4.99. Without the "full" line
    // the figures are incomplete, so the answer is unknown rather than false.
    const Pressure pressures[] = {
        {"some avg10=9.99 avg60=0 avg300=0 total=1\nfull avg10=4.99 avg60=0 avg300=0 total=1\n", false},
        {"some avg10=10.00 avg60=0 avg300=0 total=1\nfull avg10=0.00 avg60=0 avg300=0 total=1\n", true},
        {"some avg10=0.00 avg60=0 avg300=0 total=1\nfull avg10=5.00 avg60=0 avg300=0 total=1\n", true},
        {"some avg10=0.00 avg60=0 avg300=0 total=1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Pressure &p : pressures) {
        folder.writeFile("proc/pressure/memory", p.text);
        EXPECT_EQ(OptimizeSystemMaintenanceState::readMemoryPressure(folder / "proc"), p.needed) << p.text;
    }
    // A system without these figures gives unknown, the same as an empty file.
    EXPECT_EQ(OptimizeSystemMaintenanceState::readMemoryPressure(folder / "no-proc"), std::nullopt);

    // Home permissions: the home and its ".config".
    folder.makeFolder("home/.config", 0700);
    const std::uint32_t uid = ::getuid();
    EXPECT_EQ(OptimizeSystemMaintenanceState::readPermissions(folder / "home", uid), std::optional(false));
    // The folders are unchanged, but measured against another account their owner is wrong, which
    // counts as needing repair.
    EXPECT_EQ(OptimizeSystemMaintenanceState::readPermissions(folder / "home", uid + 1), std::optional(true));
    EXPECT_EQ(OptimizeSystemMaintenanceState::readPermissions(folder / "missing", uid), std::nullopt);
    folder.makeFolder("linked", 0700);
    // Here .config is a link to a folder that would pass by itself. The answer is unknown, so the
    // reader doesn't judge a home by what lies behind a link.
    folder.makeSymlink(folder / "home/.config", "linked/.config");
    EXPECT_EQ(OptimizeSystemMaintenanceState::readPermissions(folder / "linked", uid), std::nullopt);
    // Taking the owner's write permission away calls for a repair. The block is left out for root,
    // whom such modes don't hold back, and the mode is put back afterwards.
    if (::getuid() != 0) {
        ::chmod((folder / "home/.config").c_str(), 0500);
        EXPECT_EQ(OptimizeSystemMaintenanceState::readPermissions(folder / "home", uid), std::optional(true));
        ::chmod((folder / "home/.config").c_str(), 0700);
    }

    // The daily run's time stamp.
    using LogKind = OptimizePeriodicLog::Kind;
    EXPECT_EQ(OptimizeSystemMaintenanceState::readPeriodicLog(folder / "spool/cron.daily").kind, LogKind::missing);
    folder.writeFile("spool/cron.daily", "20260101\n");
    // The two entries are access and modification time, in that order. The 5 nanoseconds show that
    // the reader keeps the fraction instead of cutting it to whole seconds.
    const timespec when[2] = {{1'700'000'000, 5}, {1'700'000'000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "spool/cron.daily").c_str(), when, 0), 0);
    const OptimizePeriodicLog log = OptimizeSystemMaintenanceState::readPeriodicLog(folder / "spool/cron.daily");
    EXPECT_EQ(log.kind, LogKind::modified);
    EXPECT_EQ(log.modified,
        std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000) + std::chrono::nanoseconds(5)));
    // A folder at the log's path exists but is no log, so it is unavailable. Reporting it as
    // missing would make the scripts due.
    EXPECT_EQ(OptimizeSystemMaintenanceState::readPeriodicLog(folder / "spool").kind, LogKind::unavailable);

    // Login paths, walked from a fixture root without following links.
    folder.makeFolder("root/Applications/A.app", 0755);
    // Four links with different ends: an existing folder, a name that doesn't exist, a place under
    // /media, and itself. They should give present or missing by what lies behind, then missing,
    // external and unavailable.
    folder.makeSymlink(folder / "root/Applications", "root/Linked");
    folder.makeSymlink("Nowhere", "root/Dangling");
    folder.makeSymlink("/media/nobody-here/disk", "root/OnDisk");
    folder.makeSymlink("Loop", "root/Loop");
    using State = OptimizeLoginPathState;
    struct Path {
        const char *url;
        State state;
    };
    // An empty host and localhost are accepted, another host or scheme is not. A ".." is refused
    // even where the path would resolve to the existing A.app. Paths under /Volumes, /Network,
    // /media, /run/media and /mnt count as external when absent, because a disk that isn't mounted
    // doesn't prove the program is gone.
    const Path paths[] = {
        {"file:///Applications/A.app", State::present},
        {"file://localhost/Applications/A.app/", State::present},
        {"file:///Applications/B.app", State::missing},
        // A link is followed as this account: where it leads decides.
        {"file:///Linked/A.app", State::present},
        {"file:///Linked/B.app", State::missing},
        {"file:///Dangling/A.app", State::missing},
        {"file:///Dangling", State::missing},
        {"file:///OnDisk/A.app", State::externalUnavailable},
        {"file:///Loop/A.app", State::unavailable},
        {"file:///Applications/A.app/x/y", State::missing},
        {"file:///Applications/../Applications/A.app", State::unavailable},
        {"file://host/Applications/A.app", State::unavailable},
        {"http:///Applications/A.app", State::unavailable},
        {"file:///", State::unavailable},
        {"file:///Volumes/Disk/A.app", State::externalUnavailable},
        {"file:///Network/Server/A.app", State::externalUnavailable},
        {"file:///media/alice/Disk/A.app", State::externalUnavailable},
        {"file:///run/media/alice/Disk/A.app", State::externalUnavailable},
        {"file:///mnt/backup/A.app", State::externalUnavailable},
    };
    // The second argument is put in front of the URL's path, so /Applications/A.app is looked up
    // as root/Applications/A.app in the temporary folder.
    for (const Path &p : paths)
        EXPECT_EQ(OptimizeSystemMaintenanceState::readLoginPath(p.url, folder / "root"), p.state) << p.url;
}

} // namespace
} // namespace quarnvel
