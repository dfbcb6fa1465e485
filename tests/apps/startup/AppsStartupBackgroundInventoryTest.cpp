#include "apps/startup/AppsStartup.h"

#include <gtest/gtest.h>

#include <mutex>

namespace quarnvel::test {
namespace {

// Answers every command with one result and remembers what it was asked.
class FakeRunner final : public OptimizeCommandRunning {
public:
    explicit FakeRunner(std::expected<OptimizeCommandResult, OptimizeCommandError> answer) : m_answer(std::move(answer)) { }

    std::expected<OptimizeCommandResult, OptimizeCommandError> run(const OptimizeCommand &command, std::stop_token) const override
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(command);
        return m_answer;
    }
    [[nodiscard]] std::size_t runs() const
    {
        std::lock_guard lock(m_mutex);
        return m_commands.size();
    }

private:
    std::expected<OptimizeCommandResult, OptimizeCommandError> m_answer;
    mutable std::mutex m_mutex;
    mutable std::vector<OptimizeCommand> m_commands;
};

OptimizeCommandResult answered(std::string output, std::int32_t exitCode = 0)
{
    OptimizeCommandResult result;
    result.exitCode = exitCode;
    result.standardOutput = std::move(output);
    return result;
}

struct HelperSetup {
    bool fixture = false;
    bool helper = true;
    bool plan = true;
    bool installed = true;
    std::expected<OptimizeCommandResult, OptimizeCommandError> version = answered("quarnvel-v1\n");
    AppsStartupBackgroundItems::Dump dump {"Records for UID 0:\n", true};
};

struct Outcome {
    AppsStartup::BackgroundInventory inventory;
    std::size_t runs = 0;
    int dumps = 0;
};

Outcome read(const HelperSetup &setup)
{
    auto runner = std::make_shared<FakeRunner>(setup.version);
    auto dumps = std::make_shared<int>(0);
    AppsStartup startup;
    startup.configuration.uid = ::getuid();
    if (setup.fixture)
        startup.configuration.fixtureRoot = "/tmp/fixture";
    startup.runner = runner;
    if (setup.helper) {
        startup.helper = AppsStartupHelper {[setup](const std::string &name, std::uint32_t uid) -> std::optional<AppsStartupHelperPlan> {
            if (!setup.plan || name.empty() || uid != ::getuid())
                return std::nullopt;
            return AppsStartupHelperPlan {[setup] { return setup.installed; },
                OptimizeCommand {"/usr/bin/sudo", {"-n", "--", "/opt/quarnvel/helper", "version"}, 5, 65'536, {}}};
        }};
    }
    startup.backgroundItems = [setup, dumps](std::stop_token) {
        ++*dumps;
        return setup.dump;
    };
    Outcome outcome {startup.readBackgroundInventory(), 0, 0};
    outcome.runs = runner->runs();
    outcome.dumps = *dumps;
    return outcome;
}

TEST(AppsStartupBackgroundInventoryTest, EachAccessStepDecidesWhetherTheRecordsAreRead)
{
    using Access = AppsStartupBackgroundAccess;
    const std::string repair = "The administrator helper needs repair before background tasks can be read.";
    const std::string incomplete = "Background task inventory could not be read completely.";
    OptimizeCommandResult timedOut = answered("quarnvel-v1");
    timedOut.timedOut = true;
    OptimizeCommandResult truncated = answered("quarnvel-v1");
    truncated.truncated = true;

    struct Case {
        const char *name;
        HelperSetup setup;
        Access access;
        std::size_t runs;
        int dumps;
    };
    const Case cases[] = {
        {"fixture", {.fixture = true}, Access::requiresAuthorization(), 0, 0},
        {"no helper", {.helper = false}, Access::requiresAuthorization(), 0, 0},
        {"no plan", {.plan = false}, Access::requiresAuthorization(), 0, 0},
        {"not installed", {.installed = false}, Access::requiresAuthorization(), 0, 0},
        {"runner refuses", {.version = std::unexpected(OptimizeCommandError::refused("Refused."))}, Access::failed("Refused."),
            1, 0},
        {"wrong version", {.version = answered("quarnvel-v2\n")}, Access::failed(repair), 1, 0},
        {"failed probe", {.version = answered("quarnvel-v1", 1)}, Access::failed(repair), 1, 0},
        {"timed out", {.version = timedOut}, Access::failed(repair), 1, 0},
        {"truncated", {.version = truncated}, Access::failed(repair), 1, 0},
        {"incomplete dump", {.dump = {"Records for UID 0:\n", false}}, Access::failed(incomplete), 1, 1},
        {"empty dump", {.dump = {" \n\t", true}}, Access::failed("The system returned no background task inventory."), 1, 1},
        {"read", {}, Access::available(), 1, 1},
    };
    for (const Case &c : cases) {
        const Outcome outcome = read(c.setup);
        EXPECT_EQ(outcome.inventory.second, c.access) << c.name;
        EXPECT_EQ(outcome.runs, c.runs) << c.name;
        EXPECT_EQ(outcome.dumps, c.dumps) << c.name;
        EXPECT_EQ(outcome.inventory.first.has_value(), c.access == Access::available()) << c.name;
    }
    EXPECT_EQ(read({}).inventory.first, "Records for UID 0:\n");
}

} // namespace
} // namespace quarnvel::test
