/*
 * Runs a table of cases through AppsStartup::readBackgroundInventory() and checks the text and
 * access it returns. A case either hands in a stub reader with a fixed dump or sets none, and two
 * counters outside the object under test show how often the stub and the command runner were
 * called.
 */
#include "apps/startup/AppsStartup.h"

#include <gtest/gtest.h>

#include <mutex>

namespace quarnvel::test {
namespace {

// Refuses every command and counts what it was asked: reading the records runs nothing.
class CountingRunner final : public ChildProcessRunning {
public:
    std::expected<ChildCommandResult, ChildCommandError> run(
        const ChildCommand &, std::stop_token) const override
    {
        std::lock_guard lock(m_mutex);
        ++m_runs;
        return std::unexpected(ChildCommandError::refused("Refused."));
    }
    [[nodiscard]] int runs() const
    {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }

private:
    mutable std::mutex m_mutex;
    // Mutable because run() is const in the interface and still has to count.
    mutable int m_runs = 0;
};

// The account's records are read in every scan, with no helper, no prompt and no command;
// only what could not be read brings the banner.
TEST(AppsStartupBackgroundInventoryTest, TheAccountsRecordsAreReadWithoutAPassword)
{
    using Access = AppsStartupBackgroundAccess;
    using Dump = AppsStartupBackgroundItems::Dump;
    struct Case {
        const char *name;
        bool fixture;
        std::optional<Dump> dump; // none: nothing handed in
        Access access;
        int dumps;
    };
    // The flag beside the text marks a complete reading: the same text with false must end in a
    // failure.
    const Dump records {"Records for UID 0:\n", true};
    const Case cases[] = {
        {"read as the account", false, records, Access::available(), 1},
        {"a fixture's own records", true, records, Access::available(), 1},
        {"a fixture never reads the account's folders", true, std::nullopt, Access::requiresAuthorization(), 0},
        {"a folder that could not be listed", false, Dump {"Records for UID 0:\n", false},
            Access::failed("Background task inventory could not be read completely."), 1},
        {"nothing at all", false, Dump {" \n\t", true},
            Access::failed("The system returned no background task inventory."), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto runner = std::make_shared<CountingRunner>();
        // Shared, so that copies of the stub closure add to the one count checked below.
        auto dumps = std::make_shared<int>(0);
        AppsStartup startup;
        startup.configuration.uid = 0;
        if (c.fixture)
            startup.configuration.fixtureRoot = "/tmp/fixture";
        startup.runner = runner;
        if (c.dump)
            startup.backgroundItems = [dump = *c.dump, dumps](std::stop_token) {
                ++*dumps;
                return dump;
            };
        const auto [text, access] = startup.readBackgroundInventory();
        EXPECT_EQ(access, c.access);
        // Blank text counts as none: " \n\t" with a complete reading still gives a failure and no
        // text.
        EXPECT_EQ(text.has_value(), c.access == Access::available());
        if (text) {
            EXPECT_EQ(*text, c.dump->text);
        }
        // An exact count: a failed or blank reading is not tried a second time.
        EXPECT_EQ(*dumps, c.dumps);
        EXPECT_EQ(runner->runs(), 0);
    }
}

} // namespace
} // namespace quarnvel::test
