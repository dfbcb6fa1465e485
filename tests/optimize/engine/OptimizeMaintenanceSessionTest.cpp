#include "optimize/engine/OptimizeMaintenanceSession.h"

#include "UserTaskFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;
using Outcome = OptimizePrivilegePreparation::Outcome;

constexpr std::string_view passwordSentence
    = "Needs your Mac password. Checked only when another task asks for it, so it never asks just for this.";

class FakePrivilegePreparer final : public OptimizePrivilegePreparing {
public:
    explicit FakePrivilegePreparer(Outcome answer)
        : m_answer(answer)
    {
    }
    OptimizePrivilegePreparation prepare(std::uint32_t, const std::string &, std::stop_token) override
    {
        ++prompts;
        return {m_answer, {}};
    }
    OptimizePrivilegeResult run(
        OptimizePrivilegedOperation operation, std::uint32_t, const std::string &, std::stop_token) override
    {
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

const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

// Memory normal, permissions in order; the daily log as given.
OptimizeSystemMaintenanceState probes(std::chrono::hours logAge)
{
    return {[] { return std::optional(false); },
        [](const std::string &, std::uint32_t) { return std::optional(false); },
        [logAge] {
            return OptimizePeriodicLog {OptimizePeriodicLog::Kind::modified, now - logAge};
        },
        [] { return now; }, [](std::string_view) { return OptimizeLoginPathState::present; }};
}

TEST(OptimizeMaintenanceSession, AsksForThePasswordOnlyWhenATaskHasWork)
{
    const auto full = tuneUpExecutionOrder();
    const std::vector<TuneUpTask> all(full.begin(), full.end());
    const bool canPrompt = ::getuid() != 0; // root is never the invoking account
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
        auto privilege = std::make_shared<FakePrivilegePreparer>(Outcome::ready);
        OptimizeMaintenanceSession session({home.path(), static_cast<std::uint32_t>(::getuid()), c.mode, c.skipped},
            nullptr, privilege, probes(c.logAge), [](std::string_view) { return true; });
        std::vector<OptimizeProgress> events;
        session.prepare(c.tasks, [&events](const OptimizeProgress &event) { events.push_back(event); }, {});
        EXPECT_EQ(privilege->prompts, c.prompts);
        const std::vector<OptimizeProgress> expected = c.prompts == 0
            ? std::vector<OptimizeProgress> {}
            : std::vector<OptimizeProgress> {
                {OptimizeProgress::AdministratorRequesting {}}, {OptimizeProgress::AdministratorFinished {}}};
        EXPECT_EQ(events, expected);
        session.finish();
        EXPECT_EQ(privilege->finishes, 1);
    }
}

TEST(OptimizeMaintenanceSession, LoginItemsRunOnlyAfterAnotherTaskGotThePassword)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "root is never the invoking account";
    const auto full = tuneUpExecutionOrder();
    const std::vector<TuneUpTask> all(full.begin(), full.end());
    test::TemporaryFolder home;
    for (const Outcome answer : {Outcome::denied, Outcome::cancelled, Outcome::ready}) {
        SCOPED_TRACE(static_cast<int>(answer));
        auto privilege = std::make_shared<FakePrivilegePreparer>(answer);
        OptimizeMaintenanceSession session(
            {home.path(), static_cast<std::uint32_t>(::getuid()), OptimizeExecutionMode::executeUserScope, {}}, nullptr,
            privilege, probes(24h * 8), [](std::string_view) { return true; });
        session.prepare(all, {}, {});
        const OptimizeTaskOutcome outcome = session.run(TuneUpTask::removeOrphanLoginItems, {});
        if (answer == Outcome::ready) {
            EXPECT_NE(outcome.reason, std::optional(std::string(passwordSentence)));
            EXPECT_EQ(privilege->operations, std::vector {OptimizePrivilegedOperation::loginItemInventory});
        } else {
            EXPECT_EQ(outcome,
                (OptimizeTaskOutcome {TuneUpTask::removeOrphanLoginItems, OptimizeTaskStatus::skipped,
                    std::string(passwordSentence), 0}));
            EXPECT_TRUE(privilege->operations.empty());
        }
        session.finish();
        // A later run of the same session would ask again, never reuse the grant.
        EXPECT_EQ(
            session.run(TuneUpTask::removeOrphanLoginItems, {}).reason, std::optional(std::string(passwordSentence)));
    }
}

} // namespace
} // namespace quarnvel
