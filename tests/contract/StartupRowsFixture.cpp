#include "contract/RemoverContract.h"

#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupAdministrating.h"
#include "apps/startup/AppsStartupExecution.h"
#include "apps/startup/AppsStartupUserFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace quarnvel::test {
namespace {

class NoAdministrator final : public AppsStartupAdministrating {
public:
    AppsResult<AppsStartupActionResult> perform(
        const AppsStartupPlan &, const AppsStartupConfiguration &, std::stop_token) override
    {
        return std::unexpected(AppsError::refused("no administrator here"));
    }
};

// An autostart entry of ~/.config/autostart, switched off or removed from its review (the
// page reviews one item at a time), the system's entries read from a folder of the test's own.
class StartupRun : public RemoverRun {
public:
    StartupRun(const ContractPlaces &places, AppsStartupAction action)
        : m_action(action)
        , m_configuration(AppsStartupConfiguration::forLayout(places.layout))
    {
        m_configuration.roots = {};
        m_configuration.fixtureRoot = places.root;
        m_configuration.entries = AppsStartupBackgroundItems::Sources::forHome(
            ::getuid(), places.home, places.home + "/.config", places.home + "/.local/share", places.root + "/system");
    }

    void plant(int folder, const std::string &) override
    {
        const int file = ::openat(folder, "a.desktop", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const std::string entry = "[Desktop Entry]\nType=Application\nName=A\nExec=/usr/bin/true\n";
        EXPECT_EQ(::write(file, entry.data(), entry.size()), static_cast<ssize_t>(entry.size()));
        ::close(file);
    }

    void review() override
    {
        AppsStartup startup;
        startup.configuration = m_configuration;
        startup.backgroundItems = [entries = m_configuration.entries](std::stop_token stop) {
            return AppsStartupBackgroundItems::render(entries, stop);
        };
        const auto scanned = startup.scan({}, {});
        ASSERT_TRUE(scanned) << scanned.error().message();
        m_engine = AppsStartupExecution::production(std::make_shared<NoAdministrator>(), m_configuration);
        for (const AppsStartupItem &item : scanned->items) {
            if (item.id != "background:a.desktop")
                continue;
            auto plan = m_engine->makePlan(item, m_action);
            if (plan)
                m_plan = std::move(*plan);
            else
                m_refusal = plan.error().message();
        }
    }

    void fillDiskAfterFirstMove(const std::function<void()> &) override { }

    std::string remove() override
    {
        if (!m_plan)
            return m_refusal.value_or("the scan did not list the entry");
        const auto done = m_engine->execute(*m_plan);
        return done ? done->message : done.error().message();
    }

private:
    AppsStartupAction m_action;
    AppsStartupConfiguration m_configuration;
    std::unique_ptr<AppsStartupExecution> m_engine;
    std::optional<AppsStartupPlan> m_plan;
    std::optional<std::string> m_refusal; // why the review made no plan
};

RemoverRow startupRow(bool removing)
{
    const AppsStartupAction action = removing ? AppsStartupAction::remove() : AppsStartupAction::setEnabled(false);
    return {removing ? "Startup (remove entries)" : "Startup (switch entries off)", ".config", ".config/autostart",
        {"a.desktop"}, {}, "QuarnvelAppsFixture-", {{Attack::deepPath, "the autostart folder is a fixed place: no entry lies deeper"},
            {Attack::diskFull, "the page changes the one entry of each review: nothing is midway"},
            {Attack::mountInside, "its item is a file: nothing can be mounted inside it"}},
        [action](const ContractPlaces &places) { return std::make_unique<StartupRun>(places, action); },
        [](Attack attack, const std::vector<std::string> &) -> Expected {
            if (attack == Attack::wayMovedOut)
                return {"The startup file or its folder changed. Scan again.", 0};
            return {startupOutsideFolders, 0};
        }};
}

} // namespace

std::vector<RemoverRow> startupRows()
{
    return {startupRow(false), startupRow(true)};
}

} // namespace quarnvel::test
