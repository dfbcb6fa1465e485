/*
 * Runs the startup engines as the application wires them, over real files in temporary folders.
 * The first test takes one launch agent from scan through plan and execution to the Trash, then
 * shows that an engine without an injected runner refuses a fixture. The second follows a moved
 * configuration folder from the home layout to the listed entries, the entry lookup and the
 * permitted systemctl commands. Steps build on the files left by earlier ones, so their order
 * matters.
 */
#include "StartupScanFixture.h"
#include "StartupTool.h"
#include "apps/startup/AppsStartupCommand.h"
#include "apps/startup/AppsStartupCommandPolicy.h"
#include "apps/startup/AppsStartupEntries.h"
#include "apps/startup/AppsStartupExecution.h"
#include "support/DesktopTrash.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarnvel::test {
namespace {

// Refuses each request, so a change that succeeds below cannot owe its result to the
// administrator.
class NoAdministrator final : public AppsStartupAdministrating {
public:
    AppsResult<AppsStartupActionResult> perform(const AppsStartupPlan &, const AppsStartupConfiguration &, std::stop_token) override
    {
        return std::unexpected(AppsError::refused("not here"));
    }
};

// The scan and the engine as the application builds them, over a fixture configuration and
// the real tool: a user agent is listed, turned off, on again and moved to the Trash.
TEST(AppsStartupProductionTest, TheWiredEnginesScanAndChangeAUserAgent)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    const AppsStartup production = AppsStartup::production();
    EXPECT_EQ(production.configuration.home, AppsStartupPaths::canonicalHome());
    EXPECT_EQ(production.configuration.launchctl, AppsStartupPaths::launchctlBesideExecutable());
    EXPECT_EQ(production.configuration.roots.size(), 3u);
    EXPECT_EQ(production.configuration.trashFolder,
        homeTrashFolder(production.configuration.home, XdgHomes::fromEnvironment()));
    const auto *runner = dynamic_cast<const ChildProcessRunner *>(production.runner.get());
    ASSERT_TRUE(runner);
    // The default runner carries no fixture root; the end of this test shows an engine with the
    // default runner refusing fixture work.
    EXPECT_FALSE(runner->fixtureRoot());

    StartupScanFixture f;
    f.writeAgent("com.example.a.plist", {{"Label", "com.example.a"}});
    const StartupTool tool = StartupTool::copyInto(f.root());
    ASSERT_TRUE(tool.runner);
    AppsStartupConfiguration configuration = f.scanConfiguration();
    configuration.launchctl = tool.path;

    const auto result = AppsStartup::production(configuration, tool.runner).scan({}, {});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result->issues.empty());
    // Missing access to background items is reported here and leaves the issue list empty, so the
    // scan still succeeds.
    EXPECT_EQ(result->backgroundAccess, AppsStartupBackgroundAccess::requiresAuthorization());
    ASSERT_EQ(result->items.size(), 1u);
    // This copy serves all three plans, so its status still reads enabled when the agent is turned
    // back on.
    const AppsStartupItem item = result->items[0];
    EXPECT_EQ(item.status, AppsStartupStatus::enabled);

    const auto engine = AppsStartupExecution::production(std::make_shared<NoAdministrator>(), configuration, tool.runner);
    // Plans and executes one action. A failed plan passes its error on as the receipt, and a
    // failed receipt becomes an empty result, so the checks below report a mismatch instead of
    // reading a missing value. The streamed error() calls are evaluated only when an expectation
    // fails.
    const auto apply = [&](AppsStartupAction action) {
        const auto plan = engine->makePlan(item, action);
        EXPECT_TRUE(plan) << plan.error().message();
        const auto receipt = plan ? engine->execute(*plan) : std::unexpected(plan.error());
        EXPECT_TRUE(receipt) << receipt.error().message();
        return receipt.value_or(AppsStartupActionResult {});
    };
    EXPECT_EQ(apply(AppsStartupAction::setEnabled(false)).message, "Startup disabled; the service manager confirmed the override.");
    EXPECT_EQ(apply(AppsStartupAction::setEnabled(true)).message, "Startup enabled; the service manager confirmed the override.");
    // Removal comes last, as it takes away the plist the item was scanned from.
    const AppsStartupActionResult removed = apply(AppsStartupAction::remove());
    EXPECT_EQ(removed.message, "Moved the startup plist to Trash. Its persistent service manager override was preserved.");
    ASSERT_TRUE(removed.destination);
    EXPECT_TRUE(std::filesystem::is_regular_file(*removed.destination));
    EXPECT_EQ(*removed.destination, f / "Trash/files/com.example.a.plist");
    // The Trash also records where the file came from, looked up here by its trashed name.
    EXPECT_EQ(desktopTrashPaths(f / "Trash")["com.example.a.plist"], f.agents() + "/com.example.a.plist");
    EXPECT_FALSE(std::filesystem::exists(f.agents() + "/com.example.a.plist"));

    // The shared runner is never pointed at a fixture.
    f.writeAgent("com.example.b.plist", {{"Label", "com.example.b"}});
    // Built without a runner, unlike the engine above. The scan still uses the injected one and
    // the plan succeeds, so the refusal comes from execute alone. The first agent is in the Trash
    // by now, leaving com.example.b as the only item.
    const auto shared = AppsStartupExecution::production(std::make_shared<NoAdministrator>(), configuration);
    const auto rescanned = AppsStartup::production(configuration, tool.runner).scan({}, {});
    ASSERT_TRUE(rescanned && rescanned->items.size() == 1u);
    const auto plan = shared->makePlan(rescanned->items[0], AppsStartupAction::setEnabled(false));
    ASSERT_TRUE(plan);
    EXPECT_EQ(shared->execute(*plan).error().message(),
        "Fixture startup execution requires an explicitly injected contained command runner.");
}

// The application's layout decides where autostart entries and units are read and
// switched: a moved configuration folder is honoured, and the unit switches' lines go to
// the system's systemctl through the shared rule.
TEST(AppsStartupProductionTest, TheLayoutsFoldersHoldTheEntriesItSwitches)
{
    TemporaryFolder folder;
    const std::string home = folder / "home";
    // Two entries compete: this one in the moved configuration folder and one in the default
    // ~/.config, which must be ignored once the folder has moved.
    folder.writeFile(
        "moved/autostart/notes-sync.desktop", "[Desktop Entry]\nName=Notes Sync\nExec=/usr/bin/notes-sync\n");
    folder.writeFile(
        "home/.config/autostart/default-place.desktop", "[Desktop Entry]\nName=Default Place\nExec=/usr/bin/x\n");
    XdgHomes xdg;
    xdg.config = folder / "moved";
    const AppsStartupConfiguration configuration
        = AppsStartupConfiguration::forLayout(HomeLayout::forHome(home, ::getuid(), {}, xdg));
    // A copy, so replacing the system folders below leaves configuration as it was for the
    // systemctl checks.
    AppsStartupBackgroundItems::Sources entries = configuration.entries;
    EXPECT_EQ(entries.uid, ::getuid());
    EXPECT_EQ(entries.userAutostart, folder / "moved/autostart");
    // Only the configuration folder moved, so the second unit folder stays below home.
    EXPECT_EQ(entries.userUnits,
        (std::vector<std::string> {folder / "moved/systemd/user", home + "/.local/share/systemd/user"}));
    EXPECT_EQ(entries.systemAutostart, "/etc/xdg/autostart");
    EXPECT_EQ(entries.systemUnits, (std::vector<std::string> {"/etc/systemd/user", "/usr/lib/systemd/user"}));
    EXPECT_EQ(configuration.systemctl, "/usr/bin/systemctl");

    // The system's folders stay unread here.
    entries.systemAutostart = folder / "none";
    entries.systemUnits = {};
    const std::string dump = AppsStartupBackgroundItems::render(entries).text;
    EXPECT_NE(dump.find("Name: Notes Sync"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Default Place"), std::string::npos) << dump;

    // The moved folder is reached from where the session put it, and no link below it is followed.
    const auto found = AppsStartupEntries::find(entries, AppsStartupEntry::Kind::autostart, "notes-sync.desktop");
    // A lookup has three outcomes: an error, success without an entry, or an entry. Both levels
    // are checked before the path is read, and the failure text tells the first two apart.
    ASSERT_TRUE(found && *found) << (found ? "none" : found.error().message());
    EXPECT_EQ((*found)->path, std::filesystem::canonical(folder / "moved/autostart/notes-sync.desktop"));
    std::filesystem::rename(folder / "moved/autostart", folder / "elsewhere");
    // The same file is now reachable at the same path, but through a link, and the answer is an
    // error rather than an empty find.
    std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "moved/autostart");
    const auto linked = AppsStartupEntries::find(entries, AppsStartupEntry::Kind::autostart, "notes-sync.desktop");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message(), "This startup item is protected or outside your autostart and unit folders.");

    // The rule is registered before the list is asked. The loop then checks permission only and
    // hands no command to a runner.
    AppsStartupCommandPolicy::registerRule(*CommandAllowList::shared());
    const auto allowList = CommandAllowList::shared();
    for (const std::vector<std::string> &arguments :
        std::vector<std::vector<std::string>> {{"disable", "--now", "a.service"}, {"enable", "--now", "a.service"},
            {"is-enabled", "a.service"}, {"is-active", "a.service"}, {"daemon-reload"}, {"mask", "--now", "a.service"},
            {"unmask", "a.service"}})
        EXPECT_TRUE(allowList->permits(startupSystemctlCommand(configuration, arguments))) << arguments[0];
}

} // namespace
} // namespace quarnvel::test
