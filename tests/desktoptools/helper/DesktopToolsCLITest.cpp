/*
 * Drives the root helper's command line inside the test process and checks the exit code, the
 * reply, the journal and the settings it leaves behind. A HelperRun owns a journal folder, a
 * made-up process table, clocks and an in-memory backend, and context() passes them to
 * DesktopToolsCLI as paths and callbacks. Tests set the scene with heartbeat(), journalled() or
 * the public fields, then call run() and read the results. Runs on one HelperRun share its journal
 * and backend. Starting a control needs a heartbeat first; inspecting and stopping do not.
 */
#include "desktoptools/helper/DesktopToolsCLI.h"

#include "DesktopToolsLeaseFixture.h"
#include "DesktopToolsProcessFixture.h"
#include "LeaseManagerHarness.h"
#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Action = DesktopToolsAction;
using Kind = DesktopToolsState::Kind;
using test::flagState;

constexpr pid_t clientPID = 4242;
constexpr pid_t guardianPID = 300;
constexpr pid_t helperPID = 900;
constexpr std::uint64_t guardianStart = 70'000'000; // 7,000 ticks at 100 a second
const std::string leaseA = "6F1C2B3A-1D2E-4F50-8A6B-7C8D9E0F1A2B";
const std::string invalidLine = "The fixed helper request or invoking account is invalid.";
const std::string starting = "Fan and battery controls are still starting. Wait a few seconds and try again. If it "
                             "keeps happening, click Update\u2026 in Fan & Battery.";

// Gives a line of seven elements. The default of 86,400 seconds is one day and also the longest
// time the parser accepts, so a test that checks when a lease ends passes its own value.
std::vector<std::string> request(const std::string &action, const std::string &id = leaseA,
    const std::string &pid = std::to_string(clientPID), const std::string &seconds = "86400",
    const std::string &flag = "0")
{
    return {"/opt/quarnvel/helper", "--quarnvel-desktop-request", action, id, pid, seconds, flag};
}

// A helper run as root by sudo for account 1000, over a journal folder of the test account,
// a process table with the client and a guardian, and settings held in memory.
struct HelperRun {
    test::TemporaryFolder root;
    test::TemporaryFolder proc;
    test::ManualTime time;
    test::ScriptedBackend backend {time};
    DesktopToolsHardwareInspector::PowerReading power {true, 60, true};
    // Seconds of wall time for heartbeats and lease ends. It moves only in guardianPause, so tests
    // can compare times for exact equality.
    double wall = 1'800'000'000;
    bool approved = true;
    uid_t realUID = 0;
    std::optional<std::string> sudoUID = "1000";
    DesktopToolsCapabilities capabilities;
    // Number of pauses that still succeed. The one after them reports a cancel, which ends the
    // guardian's loop, so 2 here gives three turns.
    int pausesLeft = 0;
    std::string output;

    HelperRun()
    {
        root.makeFolder("journal", 0700);
        root.writeFile("journal/owner", "1000\n", 0600);
        test::addAppProcess(proc, clientPID, 1, 5000, 1000);
        test::addAppProcess(proc, guardianPID, 1, 7000, 0);
        test::addAppProcess(proc, helperPID, 1, 9000, 0);
        backend.set(flagState(Kind::sleepDisabled, 0));
        backend.set(flagState(Kind::awdlUp, 1));
        capabilities.detail = "Fans are not available.";
    }
    [[nodiscard]] std::string journal() const { return root / "journal"; }
    [[nodiscard]] DesktopToolsCLI::Context context()
    {
        DesktopToolsCLI::Context context;
        context.realUID = realUID;
        context.effectiveUID = 0;
        context.sudoUID = sudoUID;
        context.ownPID = helperPID;
        // The run claims uid 0, but the journal files belong to whoever runs the tests, so the
        // real effective uid is passed as their expected owner.
        context.layout = {"/nonexistent-sys", journal(), ::geteuid(), {}};
        context.timing = time.timing();
        // The empty owner makes a shared_ptr that points at the backend without owning it, so
        // dropping the context does not delete the member. With the lambdas that capture this, it
        // means a context must not outlive its HelperRun.
        context.backend = std::shared_ptr<const DesktopToolsStateAccessing>(std::shared_ptr<void>(), &backend);
        context.identity = DesktopToolsProcessIdentity(proc.path(), 100);
        context.machine = {[this] { return power; }, [this] { return wall; },
            [] { return std::optional(ThermalState::nominal); }, [] { return std::optional(0.5); },
            [] {
                return DesktopToolsResult<DesktopSMCClient>(std::unexpected(DesktopToolsError::unavailable("No SMC.")));
            }};
        context.callerIsApproved = [this](std::int32_t pid) { return approved && pid == clientPID; };
        context.inspect = [this] { return capabilities; };
        // Takes the place of sleeping: both clocks jump by the whole pause at once, even when the
        // pause then reports a cancel.
        context.guardianPause = [this](double seconds) {
            time.now += seconds;
            wall += seconds;
            return pausesLeft-- > 0;
        };
        context.output = [this](std::string_view text) { output += text; };
        return context;
    }
    int run(const std::vector<std::string> &arguments)
    {
        output.clear();
        // A line that is not for this command line gives no value; -1 keeps that apart from the
        // codes 0, 77 and 78.
        return DesktopToolsCLI::runIfRequested(arguments, context()).value_or(-1);
    }
    [[nodiscard]] nlohmann::json reply() const { return nlohmann::json::parse(output); }
    // reply() would throw on an empty output, so a missing reply becomes a text that shows up in
    // the failed comparison.
    [[nodiscard]] std::string message() const { return output.empty() ? "(nothing)" : reply().value("message", ""); }
    // Writes a guardian record that is age seconds old; a negative age puts it in the future. Any
    // pid but the guardian's gets the helper's start time, 9,000 ticks or 90 seconds, so a record
    // naming helperPID matches a living process in full.
    void heartbeat(double age, pid_t pid = guardianPID) const
    {
        const DesktopToolsFileLeaseStore::Guardian record {
            pid, pid == guardianPID ? guardianStart : 90'000'000, wall - age};
        root.writeFile("journal/guardian.json", record.encode(), 0600);
    }
    // Reads the journal through a store of its own, apart from the run's. A journal that cannot be
    // opened or read gives an empty list.
    [[nodiscard]] std::vector<DesktopToolsLease> leases() const
    {
        auto store = DesktopToolsFileLeaseStore::open(journal(), ::geteuid());
        return store ? store->load().value_or(std::vector<DesktopToolsLease> {}) : std::vector<DesktopToolsLease> {};
    }
    void journalled(const std::vector<DesktopToolsLease> &leases) const
    {
        auto store = DesktopToolsFileLeaseStore::open(journal(), ::geteuid());
        ASSERT_TRUE(store && store->save(leases));
    }
};

// Takes the checks in turn: whether the line is meant for the helper, whether root runs it,
// whether its form and account are valid, and last whether the client process exists and the
// journal belongs to the account.
TEST(DesktopToolsCLI, ChecksTheLineInItsFixedOrder)
{
    HelperRun helper;
    for (const auto &line : {std::vector<std::string> {"q"}, {"q", "--quarnvel-desktop"},
             {"q", "--quarnvel-desktop-requests"}, {"q", "--quarnvel-clean-admin"}}) {
        helper.output.clear();
        EXPECT_FALSE(DesktopToolsCLI::runIfRequested(line, helper.context())) << line.back();
        EXPECT_EQ(helper.output, "");
    }

    // Each row spoils one part of a good request. Rows without a third value run with SUDO_UID
    // 1000, so their refusal comes from the line; the last three keep the line good and change the
    // account.
    const struct {
        const char *name;
        std::vector<std::string> line;
        std::optional<std::string> sudoUID = "1000";
    } refused[] = {
        {"six elements", {"q", "--quarnvel-desktop-request", "inspect", leaseA, "4242", "86400"}},
        {"eight elements",
            [] {
                auto line = request("inspect");
                line.push_back("0");
                return line;
            }()},
        {"letter case", request("Inspect")},
        {"unknown action", request("fanTurbo")},
        {"not a UUID", request("inspect", "6F1C2B3A-1D2E-4F50-8A6B-7C8D9E0F1A2")},
        {"pid 1", request("inspect", leaseA, "1")},
        {"pid with a blank", request("inspect", leaseA, " 4242")},
        {"59 seconds", request("inspect", leaseA, "4242", "59")},
        {"86,401 seconds", request("inspect", leaseA, "4242", "86401")},
        {"flag 2", request("inspect", leaseA, "4242", "60", "2")},
        {"empty flag", request("inspect", leaseA, "4242", "60", "")},
        {"no SUDO_UID", request("inspect"), std::nullopt},
        {"SUDO_UID 0", request("inspect"), "0"},
        {"SUDO_UID text", request("inspect"), "alice"},
    };
    for (const auto &c : refused) {
        helper.sudoUID = c.sudoUID;
        EXPECT_EQ(helper.run(c.line), 78) << c.name;
        EXPECT_EQ(helper.reply(), (nlohmann::json {{"succeeded", false}, {"message", invalidLine}})) << c.name;
        helper.realUID = 1000; // the same line from an account: the root sentence first
        EXPECT_EQ(helper.run(c.line), 77) << c.name;
        EXPECT_EQ(helper.message(), "Desktop Tools requires its authorized root helper.") << c.name;
        helper.realUID = 0;
    }
    helper.sudoUID = "1000";
    EXPECT_EQ(helper.run({"q", "--quarnvel-desktop-watch", "now"}), 78);
    EXPECT_EQ(helper.message(), "Invalid guardian arguments.");
    // None of the refusals so far may reach the journal, and a lock file would show that one did.
    // leases() runs before that check, so loading a store must not create the file either.
    EXPECT_EQ(helper.leases(), std::vector<DesktopToolsLease> {});
    EXPECT_FALSE(::access((helper.journal() + "/lock").c_str(), F_OK) == 0) << "the journal was touched";

    for (const std::string seconds : {"60", "86400"})
        EXPECT_EQ(helper.run(request("inspect", leaseA, "4242", seconds)), 0) << helper.output;
    // 2 is a well-formed pid, so the line passes, but the process table has no such entry.
    EXPECT_EQ(helper.run(request("inspect", leaseA, "2")), 78);
    EXPECT_EQ(helper.message(), "The requesting application's process identity could not be verified.");
    helper.sudoUID = "1001";
    EXPECT_EQ(helper.run(request("inspect")), 78);
    EXPECT_EQ(helper.message(), "This helper installation belongs to another account.");
}

// The detail text alone takes the reply over its bound. The request has still succeeded, so the
// caller sees exit code 0 with no text at all.
TEST(DesktopToolsCLI, AReplyAboveItsBoundIsNotWrittenButTheCodeStays)
{
    HelperRun helper;
    helper.capabilities.detail = std::string(70'000, 'x');
    EXPECT_EQ(helper.run(request("inspect")), 0);
    EXPECT_EQ(helper.output, "");
}

TEST(DesktopToolsCLI, RestoreAllWithoutLeasesReportsEverythingOff)
{
    HelperRun helper;
    EXPECT_EQ(helper.run(request("restoreAll")), 0);
    EXPECT_EQ(helper.output.back(), '\n');
    const auto reply = helper.reply();
    EXPECT_EQ(reply["succeeded"], true);
    EXPECT_EQ(reply["message"], "The captured control state was restored.");
    EXPECT_EQ(reply["awakeActive"], false);
    EXPECT_EQ(reply["wifiLowLatency"], false);
    EXPECT_EQ(reply["fanMode"], "auto");
    EXPECT_EQ(reply["batteryMode"], "off");
    EXPECT_EQ(reply["capabilities"]["detail"], "Fans are not available.");
}

// A heartbeat is accepted at an age of 4 seconds and refused at 16 or when it lies ahead of the
// clock. Its record must also name a living process, and not the helper that is handling the
// request.
TEST(DesktopToolsCLI, StartsNeedAnApprovedCallerAndAFreshLivingGuardian)
{
    const struct {
        const char *name;
        std::optional<double> age; // none: no record
        pid_t pid = guardianPID;
        bool starts;
    } cases[] = {
        {"fresh", 4, guardianPID, true},
        {"no record", std::nullopt, guardianPID, false},
        {"16 seconds old", 16, guardianPID, false},
        {"from the future", -1, guardianPID, false},
        {"names the helper itself", 1, helperPID, false},
        {"names a process that is gone", 1, 301, false},
    };
    for (const auto &c : cases) {
        HelperRun helper;
        if (c.age)
            helper.heartbeat(*c.age, c.pid);
        EXPECT_EQ(helper.run(request("awakeStart")), c.starts ? 0 : 78) << c.name;
        EXPECT_EQ(helper.message(), c.starts ? "Desktop Tools state was inspected and confirmed." : starting) << c.name;
        EXPECT_EQ(helper.backend.at("sleepDisabled"), flagState(Kind::sleepDisabled, c.starts ? 1 : 0)) << c.name;
        if (c.starts) {
            EXPECT_EQ(helper.reply()["awakeActive"], true);
            EXPECT_EQ(helper.run(request("awakeStop")), 0);
            EXPECT_EQ(helper.backend.at("sleepDisabled"), flagState(Kind::sleepDisabled, 0));
        } else {
            // A missing guardian blocks starts alone. Inspecting and stopping must still work, or
            // a control could not be switched off once the guardian is gone.
            EXPECT_EQ(helper.run(request("inspect")), 0) << c.name;
            EXPECT_EQ(helper.run(request("awakeStop")), 0) << c.name;
        }
        EXPECT_EQ(helper.leases(), std::vector<DesktopToolsLease> {}) << c.name;
    }
    HelperRun helper;
    helper.heartbeat(1);
    helper.approved = false;
    EXPECT_EQ(helper.run(request("fanMax")), 78);
    EXPECT_EQ(helper.message(),
        "Only the Quarnvel app that installed hardware access can start this control. After "
        "updating Quarnvel, click Update\u2026 in Fan & Battery.");
}

// The second start brings another action under the same id. The first lease is undone and not just
// overwritten: sleepDisabled returns to 0 while awdlUp goes to 0, and one lease remains.
TEST(DesktopToolsCLI, AStartUnderAKnownIdReplacesTheEarlierLease)
{
    HelperRun helper;
    helper.heartbeat(1);
    ASSERT_EQ(helper.run(request("awakeStart", leaseA, "4242", "600")), 0) << helper.output;
    auto leases = helper.leases();
    ASSERT_EQ(leases.size(), 1u);
    // The client started at 5,000 ticks, at 100 a second 50 seconds or 50,000,000 microseconds.
    // Together with the pid this tells it from a later process that gets the same number.
    EXPECT_EQ(leases[0].clientStartMicroseconds, 50'000'000u);
    EXPECT_EQ(leases[0].expiresAt, helper.wall + 600);

    ASSERT_EQ(helper.run(request("awdlStart", leaseA, "4242", "600", "1")), 0) << helper.output;
    leases = helper.leases();
    ASSERT_EQ(leases.size(), 1u);
    EXPECT_EQ(leases[0].action, Action::awdlStart);
    EXPECT_TRUE(leases[0].endAfterCooling);
    EXPECT_EQ(helper.backend.at("sleepDisabled"), flagState(Kind::sleepDisabled, 0));
    EXPECT_EQ(helper.backend.at("awdlUp"), flagState(Kind::awdlUp, 0));
    EXPECT_EQ(helper.reply()["awakeActive"], false);
    EXPECT_EQ(helper.reply()["wifiLowLatency"], true);
}

// Recovery covers leases of other accounts too. While one of them cannot be restored, inspect
// answers 78, yet stopping the caller's own lease has to go through.
TEST(DesktopToolsCLI, StopsGoOnWhileRecoveryOfAnotherLeaseFails)
{
    HelperRun helper;
    helper.heartbeat(1);
    ASSERT_EQ(helper.run(request("awakeStart")), 0);
    // Another account's lease whose client is gone and whose setting cannot be read.
    DesktopToolsLease orphan
        = test::sampleLease(Action::awdlStart, {test::effect(flagState(Kind::awdlUp, 1), flagState(Kind::awdlUp, 0))});
    orphan.id = Uuid::random();
    orphan.ownerUID = 2000;
    orphan.clientPID = 4343;
    orphan.effects[0].lastWrite = orphan.effects[0].applied;
    auto leases = helper.leases();
    leases.push_back(orphan);
    helper.journalled(leases);
    helper.backend.set(flagState(Kind::awdlUp, 0));
    // Without a reading, recovery cannot confirm that awdlUp is back at 1, so the orphan has to
    // stay in the journal.
    helper.backend.unreadable.insert("awdlUp");

    EXPECT_EQ(helper.run(request("inspect")), 78);
    EXPECT_EQ(helper.message(),
        "A previous power or hardware write is still in durable recovery. Keep the app and "
        "helper available; restoration is not confirmed.");
    EXPECT_EQ(helper.run(request("awakeStop")), 0) << helper.output;
    EXPECT_EQ(helper.backend.at("sleepDisabled"), flagState(Kind::sleepDisabled, 0));
    ASSERT_EQ(helper.leases().size(), 1u);
    EXPECT_EQ(helper.leases()[0].id, orphan.id);
}

TEST(DesktopToolsCLI, ReplyModesComeFromThisClientsConfirmedLeases)
{
    auto lease = [](Action action, std::int32_t pid) {
        DesktopToolsLease result = test::sampleLease(action, {});
        result.id = Uuid::random();
        result.clientPID = pid;
        return result;
    };
    const std::vector<DesktopToolsLease> leases {
        lease(Action::fanCool, 1), lease(Action::fanMax, 1), lease(Action::batteryFull, 2)};
    EXPECT_EQ(DesktopToolsCLI::confirmedClientLeases(leases, 1000, 1)->size(), 2u);
    EXPECT_EQ(DesktopToolsCLI::confirmedClientLeases(leases, 1001, 1)->size(), 0u);
    auto unsettled = leases;
    // The pending restoration belongs to client 2, yet client 1 gets the error as well: one
    // unsettled lease holds up the answer for the whole account. Account 1001 still gets its
    // answer.
    unsettled[2].restoring = true;
    EXPECT_EQ(DesktopToolsCLI::confirmedClientLeases(unsettled, 1000, 1).error().sentence,
        "Power or hardware restoration is still pending. Automatic control has not been confirmed.");
    EXPECT_TRUE(DesktopToolsCLI::confirmedClientLeases(unsettled, 1001, 1));
}

TEST(DesktopToolsCLI, WithStoreRefusesAnUnsafeFolderAndAlwaysReleasesTheLock)
{
    const auto run = [](HelperRun &helper) {
        return DesktopToolsCLI::withStore(
            helper.context(), [](DesktopToolsCLI::Held &) -> DesktopToolsResult<void> { return {}; });
    };
    {
        HelperRun helper;
        ::unlink((helper.journal() + "/owner").c_str());
        // rmdir takes an empty folder, so the owner file goes first. withStore must then name the
        // path in its error and not create the folder.
        ASSERT_EQ(::rmdir(helper.journal().c_str()), 0);
        const auto missing = run(helper);
        ASSERT_FALSE(missing);
        EXPECT_NE(missing.error().sentence.find(helper.journal()), std::string::npos) << missing.error().sentence;
        EXPECT_NE(::access(helper.journal().c_str(), F_OK), 0);
    }
    {
        HelperRun helper;
        ASSERT_EQ(::chmod(helper.journal().c_str(), 0755), 0);
        EXPECT_EQ(run(helper).error(), DesktopToolsError::refused("Unsafe helper journal directory."));
        EXPECT_NE(::access((helper.journal() + "/lock").c_str(), F_OK), 0);
    }
    {
        HelperRun helper;
        helper.root.makeFolder("elsewhere", 0700);
        helper.root.writeFile("elsewhere/owner", "1000\n", 0600);
        ASSERT_EQ(::rename(helper.journal().c_str(), (helper.root / "moved").c_str()), 0);
        // The link leads to the folder that was accepted under its own name, so the refusal is due
        // to the link. No lock may appear behind it.
        helper.root.makeSymlink(helper.root / "moved", "journal");
        EXPECT_FALSE(run(helper));
        EXPECT_NE(::access((helper.root / "moved/lock").c_str(), F_OK), 0);
    }
    HelperRun helper;
    // If the failing body left the lock held, the next call would have to wait, and the wait would
    // show as a change of this clock.
    const double before = helper.time.now;
    const auto failed
        = DesktopToolsCLI::withStore(helper.context(), [](DesktopToolsCLI::Held &held) -> DesktopToolsResult<void> {
              EXPECT_EQ(held.owner, 1000u);
              return std::unexpected(DesktopToolsError::failed("The body failed."));
          });
    EXPECT_EQ(failed.error().sentence, "The body failed.");
    EXPECT_TRUE(run(helper));
    EXPECT_EQ(helper.time.now, before) << "the second call waited for the lock";
}

TEST(DesktopToolsCLI, TheGuardianBeatsEveryTurnAndDropsFailedTurns)
{
    HelperRun helper;
    // With a pause of five seconds the turns fall at 0, 5 and 10, and the cancelled third pause
    // leaves wall at 15. The lease ending at 7 is still good in the second turn and goes in the
    // third. The last heartbeat, written at 10, is therefore wall - 5.
    helper.pausesLeft = 2;
    DesktopToolsLease expired = test::awakeLease();
    expired.clientPID = clientPID;
    // Pid and start time match the living client, so this lease can end only by running out.
    expired.clientStartMicroseconds = 50'000'000;
    expired.expiresAt = helper.wall + 7;
    expired.effects[0].lastWrite = expired.effects[0].applied;
    // A lease whose client has died: the first turn puts its setting back.
    DesktopToolsLease orphaned
        = test::sampleLease(Action::awdlStart, {test::effect(flagState(Kind::awdlUp, 1), flagState(Kind::awdlUp, 0))});
    orphaned.id = Uuid::random();
    orphaned.clientPID = 4343;
    orphaned.effects[0].lastWrite = orphaned.effects[0].applied;
    helper.journalled({expired, orphaned});
    helper.backend.set(flagState(Kind::sleepDisabled, 1));
    helper.backend.set(flagState(Kind::awdlUp, 0));

    EXPECT_EQ(helper.run({"q", "--quarnvel-desktop-watch"}), 78);
    EXPECT_EQ(helper.message(), "The guardian's pause was cancelled.");
    auto store = DesktopToolsFileLeaseStore::open(helper.journal(), ::geteuid());
    const auto record = store->guardian();
    ASSERT_TRUE(record && *record);
    EXPECT_EQ((*record)->pid, helperPID);
    EXPECT_EQ((*record)->startMicroseconds, 90'000'000u);
    EXPECT_EQ((*record)->recordedAt, helper.wall - 5) << "the last turn wrote it";
    EXPECT_EQ(helper.leases(), std::vector<DesktopToolsLease> {}) << "the lease ran out before the third turn";
    EXPECT_EQ(helper.backend.at("sleepDisabled"), flagState(Kind::sleepDisabled, 0));
    EXPECT_EQ(helper.backend.at("awdlUp"), flagState(Kind::awdlUp, 1));
    // Two more turns follow the restoring one, and a repeated restore would show as a second
    // write.
    const auto awdlWrites = std::ranges::count_if(
        helper.backend.writes, [](const DesktopToolsState &state) { return state.kind == Kind::awdlUp; });
    EXPECT_EQ(awdlWrites, 1) << "restored once, in the first turn";

    // A turn that cannot open the journal leaves the heartbeat as it was.
    const std::string before = helper.root.readFile("journal/guardian.json");
    ::unlink((helper.journal() + "/owner").c_str());
    // One successful pause leaves room for a second turn, also without an owner file. The old
    // record keeps its time and so grows too old for new starts.
    helper.pausesLeft = 1;
    EXPECT_EQ(helper.run({"q", "--quarnvel-desktop-watch"}), 78);
    EXPECT_EQ(helper.root.readFile("journal/guardian.json"), before);
}

} // namespace
} // namespace quarnvel
