/*
 * Checks when a maintenance session asks for the administrator password, and that the login item
 * audit does without it. A fake administrator side counts prompts and finishes, records operations
 * and gives a chosen answer, while fixed probes describe the system. The tests take a session
 * through prepare and finish in that order; the second also runs the audit before and after
 * finish. Sessions and fakes are made anew for each combination, and the temporary home is shared
 * within a test.
 */
#include "optimize/engine/OptimizeMaintenanceSession.h"

#include "UserTaskFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;
using Outcome = OptimizePrivilegePreparation::Outcome;

// The tests hold this object through a shared pointer that they also give to the session, so its
// counters can be read while the session is in use and after it has finished.
class FakePrivilegePreparer final : public OptimizePrivilegePreparing {
public:
    explicit FakePrivilegePreparer(Outcome answer)
        : m_answer(answer)
    {
    }
    OptimizePrivilegePreparation prepare(std::uint32_t, const std::string &, std::stop_token) override
    {
        // Counts calls to prepare, whatever the answer, so a denied prompt counts like a granted
        // one.
        ++prompts;
        return {m_answer, {}};
    }
    OptimizePrivilegeResult run(
        OptimizePrivilegedOperation operation, std::uint32_t, const std::string &, std::stop_token) override
    {
        // Recorded before success is reported, so an operation sent to the administrator side by
        // mistake leaves a trace.
        operations.push_back(operation);
        return {OptimizePrivilegeResult::Kind::completed, ""};
    }
    void finish() override { ++finishes; }

    int prompts = 0;
    int finishes = 0;
    std::vector<OptimizePrivilegedOperation> operations;

private:
    Outcome m_answer;
};

// A fixed instant, also returned by the probes' clock, makes the log's age exactly the one a row
// asks for, however long the test takes.
const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

// Memory normal, permissions in order; the daily log as given.
OptimizeSystemMaintenanceState probes(std::chrono::hours logAge)
{
    return {[] { return std::optional(false); },
        [](const std::string &, std::uint32_t) { return std::optional(false); },
        [logAge] {
            // An age of 8 days counts as stale in the tests below and 2 days as fresh; the limit
            // lies somewhere between.
            return OptimizePeriodicLog {OptimizePeriodicLog::Kind::modified, now - logAge};
        },
        [] { return now; }, [](std::string_view) { return OptimizeLoginPathState::present; },
        [](const std::string &, std::uint32_t, std::stop_token) {
            // One login item, whose path the probe above reports as present. A test that wants it
            // stale replaces that probe.
            return std::string("URL: file:///usr/local/bin/gone-tool\n");
        },
        {}};
}

TEST(OptimizeMaintenanceSession, AsksForThePasswordOnlyWhenATaskHasWork)
{
    const auto full = tuneUpExecutionOrder();
    const std::vector<TuneUpTask> all(full.begin(), full.end());
    const bool canPrompt = ::getuid() != 0; // root is never the invoking account
    // The first three rows have a log 30 days old, so it is the task list or the mode that keeps
    // the prompt away. Memory and permissions are in order, which leaves the stale log as the one
    // reason to ask; with the system scripts skipped, even a log of 8 days gives 0 prompts.
    struct Case {
        const char *name;
        std::vector<TuneUpTask> tasks;
        OptimizeExecutionMode mode;
        std::chrono::hours logAge;
        std::set<TuneUpTask> skipped;
        int prompts;
    } cases[] = {
        {"no administrator task", {TuneUpTask::eraseDownloadLog, TuneUpTask::trimNotifications},
            OptimizeExecutionMode::executeUserScope, 24h * 30, {}, 0},
        {"check only", all, OptimizeExecutionMode::assessOnly, 24h * 30, {}, 0},
        {"login items alone", {TuneUpTask::removeOrphanLoginItems}, OptimizeExecutionMode::executeUserScope, 24h * 30,
            {}, 0},
        {"stale daily log", all, OptimizeExecutionMode::executeUserScope, 24h * 8, {}, canPrompt ? 1 : 0},
        {"fresh daily log", all, OptimizeExecutionMode::executeUserScope, 24h * 2, {}, 0},
        {"stale log, scripts skipped", all, OptimizeExecutionMode::executeUserScope, 24h * 8,
            {TuneUpTask::runSystemScripts}, 0},
    };
    test::TemporaryFolder home;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each row starts its counters at 0.
        auto privilege = std::make_shared<FakePrivilegePreparer>(Outcome::ready);
        OptimizeMaintenanceSession session({home.path(), static_cast<std::uint32_t>(::getuid()), c.mode, c.skipped},
            nullptr, privilege, probes(c.logAge), [](std::string_view) { return true; });
        std::vector<OptimizeProgress> events;
        session.prepare(c.tasks, [&events](const OptimizeProgress &event) { events.push_back(event); }, {});
        EXPECT_EQ(privilege->prompts, c.prompts);
        // A prompt is reported by two events, the request and then its end. Without a prompt there
        // are no events at all.
        const std::vector<OptimizeProgress> expected = c.prompts == 0
            ? std::vector<OptimizeProgress> {}
            : std::vector<OptimizeProgress> {
                {OptimizeProgress::AdministratorRequesting {}}, {OptimizeProgress::AdministratorFinished {}}};
        EXPECT_EQ(events, expected);
        session.finish();
        // Finish is passed on once even when no password was asked for.
        EXPECT_EQ(privilege->finishes, 1);
    }
}

// The audit reads the login items as this account: whatever became of the password, alone
// or beside tasks that asked for it, it runs, and it never goes through the administrator side.
TEST(OptimizeMaintenanceSession, LoginItemsAreAuditedWithoutThePassword)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "root is never the invoking account";
    const auto full = tuneUpExecutionOrder();
    const std::vector<TuneUpTask> all(full.begin(), full.end());
    const OptimizeTaskOutcome stale {TuneUpTask::removeOrphanLoginItems, OptimizeTaskStatus::found,
        "1 stale login item found: /usr/local/bin/gone-tool. Check the session's startup applications; nothing was "
        "changed.",
        0};
    test::TemporaryFolder home;
    // Four answers, each with the audit alone and beside the other tasks, make eight sessions. The
    // log of 8 days makes the full list ask for the password, so the answer matters there.
    for (const Outcome answer : {Outcome::denied, Outcome::noPrompt, Outcome::cancelled, Outcome::ready}) {
        for (const bool alone : {true, false}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(answer) << (alone ? " alone" : " with the others"));
            auto privilege = std::make_shared<FakePrivilegePreparer>(answer);
            OptimizeSystemMaintenanceState state = probes(24h * 8);
            // Reporting the path as missing is what turns the listed item into a stale one.
            state.loginPath = [](std::string_view) { return OptimizeLoginPathState::missing; };
            OptimizeMaintenanceSession session(
                {home.path(), static_cast<std::uint32_t>(::getuid()), OptimizeExecutionMode::executeUserScope, {}},
                nullptr, privilege, state, [](std::string_view) { return true; });
            // No progress callback is given, although the full list leads to a prompt, so prepare
            // has to cope with an empty one.
            session.prepare(alone ? std::vector {TuneUpTask::removeOrphanLoginItems} : all, {}, {});
            EXPECT_EQ(session.run(TuneUpTask::removeOrphanLoginItems, {}), stale);
            EXPECT_TRUE(privilege->operations.empty());
            session.finish();
            // The audit gives the same result after finish, so it does not depend on what finish
            // ends.
            EXPECT_EQ(session.run(TuneUpTask::removeOrphanLoginItems, {}), stale);
        }
    }
}

} // namespace
} // namespace quarnvel
