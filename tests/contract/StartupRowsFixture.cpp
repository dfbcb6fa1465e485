/*
 * Builds the four startup rows of the remover table: switching off or removing, each for an
 * autostart entry and for a user unit. A row carries its folders and item name, the attacks it
 * leaves out with the reason, a factory for its run and a function giving the expected sentence.
 * In a run, the review scans what was planted and keeps either a plan or a refusal; the removal
 * then executes that plan through the recovery journal, or returns the refusal as its sentence.
 * Scan, engine and recovery are given one configuration, so they work on the same fixture home.
 */
#include "contract/RemoverContract.h"

#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupAdministrating.h"
#include "apps/startup/AppsStartupExecution.h"
#include "apps/startup/AppsStartupRecovery.h"
#include "apps/startup/AppsStartupUserFolder.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/SupportFolder.h"
#include "foundation/TrashFailure.h"
#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Answers each administrator request with an error, so a plan that needed one would show up as a
// wrong sentence in its cell.
class NoAdministrator final : public AppsStartupAdministrating {
public:
    AppsResult<AppsStartupActionResult> perform(
        const AppsStartupPlan &, const AppsStartupConfiguration &, std::stop_token) override
    {
        return std::unexpected(AppsError::refused("no administrator here"));
    }
};

// A stand-in systemctl in a fixture folder of its own beside the home, which records each
// line it is given and touches nothing: every cell must refuse before the manager is asked.
std::shared_ptr<const ChildProcessRunning> standInSystemctl(const ContractPlaces &places, std::string &program)
{
    namespace fs = std::filesystem;
    // The random part keeps the folders of several runs under one root apart; create_directory
    // accepts a folder that already exists, so a fixed name would mix their logs.
    const std::string tool = places.root + "/QuarnvelOptimizeFixture-" + Uuid::random().toString();
    fs::create_directory(tool);
    fs::permissions(tool, fs::perms::owner_all);
    std::ofstream(tool + "/.fixture-owner") << "fixture\n";
    program = tool + "/systemctl";
    // "$*" joins the arguments with spaces, so a call with --user and daemon-reload adds the line
    // "--user daemon-reload" to the log beside the script.
    std::ofstream(program) << "#!/bin/sh\necho \"$*\" >> '" + tool + "/log'\n";
    // The stream creates the file without an execute bit, so it must be added before the script
    // can run.
    fs::permissions(program, fs::perms::owner_all);
    auto runner = ChildProcessRunner::fixtureRunner(tool, {program}, {});
    EXPECT_TRUE(runner) << (runner ? "" : runner.error().message);
    return runner ? std::make_shared<const ChildProcessRunner>(std::move(*runner)) : nullptr;
}

// An autostart entry of ~/.config/autostart, or a unit of ~/.config/systemd/user, switched off
// or removed from its review (the page reviews one item at a time, so a full disk is full
// before its change), the system's entries read from a folder of the test's own. A removal is
// booked for Recover as the page books it.
class StartupRun : public RemoverRun {
public:
    StartupRun(const ContractPlaces &places, AppsStartupAction action, bool unit)
        : m_action(action)
        , m_unit(unit)
        , m_configuration(AppsStartupConfiguration::forLayout(places.layout))
    {
        // These fields are set before the recovery is built from the configuration below; one set
        // later would reach the engine but not the recovery.
        m_configuration.roots = {};
        m_configuration.fixtureRoot = places.root;
        m_configuration.entries = AppsStartupBackgroundItems::Sources::forHome(
            ::getuid(), places.home, places.home + "/.config", places.home + "/.local/share", places.root + "/system");
        m_runner = standInSystemctl(places, m_configuration.systemctl);
        m_recovery = AppsStartupRecovery::forJournal(SupportFolder::recoveryJournal(places.layout), m_configuration);
    }

    void plant(int folder, const std::string &) override
    {
        if (!m_unit) {
            writeAt(folder, name(), "[Desktop Entry]\nType=Application\nName=A\nExec=/usr/bin/true\n");
            return;
        }
        writeAt(folder, name(), "[Unit]\nDescription=A\n[Service]\nExecStart=/usr/bin/true\n[Install]\nWantedBy=default.target\n");
        EXPECT_EQ(::mkdirat(folder, "default.target.wants", 0755), 0);
        // The link target is resolved from inside default.target.wants, so ../a.service is the
        // unit just written. Such a link is how systemd marks a unit as enabled, and it matches
        // the WantedBy line.
        EXPECT_EQ(::symlinkat(("../" + name()).c_str(), folder, ("default.target.wants/" + name()).c_str()), 0);
    }

    void review() override
    {
        AppsStartup startup;
        startup.configuration = m_configuration;
        // The callback holds its own copy of the entry sources, so it reads the fixture's folders
        // and not the account's real ones.
        startup.backgroundItems = [entries = m_configuration.entries](std::stop_token stop) {
            return AppsStartupBackgroundItems::render(entries, stop);
        };
        const auto scanned = startup.scan({}, {});
        // A failed scan returns here with no engine and no plan; remove() checks for the plan
        // first and so never reaches the missing engine.
        ASSERT_TRUE(scanned) << scanned.error().message();
        m_engine = AppsStartupExecution::production(std::make_shared<NoAdministrator>(), m_configuration, m_runner);
        for (const AppsStartupItem &item : scanned->items) {
            if (item.id != "background:" + name())
                continue;
            // A refusal at this point is a valid outcome under an attack, so its text is kept for
            // remove() to return and is not reported as a test failure.
            auto plan = m_engine->makePlan(item, m_action);
            if (plan)
                m_plan = std::move(*plan);
            else
                m_refusal = plan.error().message();
        }
    }

    void fillDiskAfterFirstMove(const std::function<void()> &fill) override
    {
        // Runs at once instead of being stored, and skips an empty function, because calling one
        // would throw.
        if (fill)
            fill();
    }

    std::string remove() override
    {
        if (!m_plan)
            return m_refusal.value_or("the scan did not list the entry");
        // The recovery calls back with the plan, stop token and claim, and the engine must receive
        // exactly these: the claim is what ties its move to the journal's booking.
        const auto done = m_recovery->execute(
            [&](const AppsStartupPlan &plan, std::stop_token stop, const AppsTrashClaim &claim) {
                return m_engine->execute(plan, stop, claim);
            },
            *m_plan);
        return done ? done->message : done.error().message();
    }

private:
    // The planted file, the scan's item id and the item listed in startupRow() must agree on this
    // name. For an entry the id looked for is "background:a.desktop".
    [[nodiscard]] std::string name() const { return m_unit ? "a.service" : "a.desktop"; }

    AppsStartupAction m_action;
    bool m_unit;
    AppsStartupConfiguration m_configuration;
    std::shared_ptr<const ChildProcessRunning> m_runner;
    std::unique_ptr<AppsStartupExecution> m_engine;
    // Optional because it can only be built once the constructor's body has completed the
    // configuration.
    std::optional<AppsStartupRecovery> m_recovery;
    std::optional<AppsStartupPlan> m_plan;
    std::optional<std::string> m_refusal; // why the review made no plan
};

RemoverRow startupRow(bool removing, bool unit)
{
    const AppsStartupAction action = removing ? AppsStartupAction::remove() : AppsStartupAction::setEnabled(false);
    const std::string what = unit ? "units" : "entries";
    std::map<Attack, std::string> cannot {
        {Attack::deepPath, "the autostart and unit folders are fixed places: nothing lies deeper"},
        {Attack::mountInside, "its item is a file: nothing can be mounted inside it"}};
    if (unit)
        cannot[Attack::none] = "its stand-in service manager confirms nothing, so no unit changes: the engine's own "
                               "tests switch and remove units";
    // Only switching a unit off is left out. Removing one moves a file, so that row keeps its
    // full-disk cell and expects the Trash's sentence.
    if (unit && !removing)
        cannot[Attack::diskFull] = "the service manager switches a unit and Quarnvel writes nothing: a full disk is "
                                   "the manager's to refuse";
    return {removing ? "Startup (remove " + what + ")" : "Startup (switch " + what + " off)", ".config",
        unit ? ".config/systemd/user" : ".config/autostart", {unit ? "a.service" : "a.desktop"}, {},
        "QuarnvelAppsFixture-", std::move(cannot),
        [action, unit](const ContractPlaces &places) { return std::make_unique<StartupRun>(places, action, unit); },
        [removing](Attack attack, const std::vector<std::string> &) -> Expected {
            // Reached by the rows for entries only, since the unit rows list this case in cannot.
            if (attack == Attack::none)
                return removing ? Expected {"Moved the startup file to Trash.", 1}
                                : Expected {"Startup disabled from the next login.", 0};
            if (attack == Attack::wayMovedOut)
                return {"The startup file or its folder changed. Scan again.", 0};
            // The entry stays as it was.
            if (attack == Attack::diskFull)
                return {removing ? *trashFailureSentence(SysError {"write", ENOSPC}) : "Cannot write the startup file.",
                    0, 1};
            // The three attacks that put a link in place of a folder end here, with one sentence
            // for switching off and removing alike.
            return {startupOutsideFolders, 0};
        },
        "its one change, a write or a move into the Trash, takes no hook before it: its disk can only be full for "
        "real",
        false}; // a startup item is no space cleaned
}

} // namespace

// The arguments are removing, then unit: the rows come out as entries off, entries removed, units
// off, units removed.
std::vector<RemoverRow> startupRows()
{
    return {startupRow(false, false), startupRow(true, false), startupRow(false, true), startupRow(true, true)};
}

} // namespace quarnvel::test
