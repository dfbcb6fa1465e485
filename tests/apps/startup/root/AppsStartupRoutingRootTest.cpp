/*
 * Builds a startup fixture as root, with one agent owned by an account and one by root, and mounts
 * a separate tmpfs where trashed files would go. A child process then drops to the account, scans
 * both agents and tries to plan their removal, and tries the mover on the account's own agent. The
 * scripted runner and the recording administrator count what reaches them, which shows that a
 * refusal came before any command or prompt. The child reports through its exit code, since its
 * assertions could not reach the parent's test result.
 */
#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupExecution.h"
#include "apps/startup/AppsStartupTrash.h"
#include "foundation/Uuid.h"
#include "platform/PropertyList.h"
#include "support/PrivateMounts.h"
#include "support/ScriptedRunner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iostream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;
constexpr uid_t account = 65534;

// Answers with success and counts the call, so a removal that wrongly gets this far shows up in
// the count.
class RecordingAdministrator final : public AppsStartupAdministrating {
public:
    AppsResult<AppsStartupActionResult> perform(const AppsStartupPlan &plan, const AppsStartupConfiguration &, std::stop_token) override
    {
        ++performed;
        return AppsStartupActionResult {plan.item.id, plan.action, std::nullopt, std::nullopt, true, "root"};
    }
    int performed = 0;
};

void writePlist(const std::string &path, const std::string &label, uid_t owner)
{
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before mode and owner change.
    std::ofstream(path) << serializePropertyList(PlistValue(PlistValue::Dictionary {{"Label", label}}), PropertyListFormat::xml);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    if (::chown(path.c_str(), owner, owner) != 0)
        throw std::runtime_error("chown");
}

// Mode and owner apply to the last folder of the path only; parents created on the way keep the
// defaults of the root process. Callers therefore make each level in turn or adjust the parent
// afterwards.
void makeFolder(const std::string &path, uid_t owner, fs::perms perms)
{
    fs::create_directories(path);
    fs::permissions(path, perms);
    if (::chown(path.c_str(), owner, owner) != 0)
        throw std::runtime_error("chown");
}

// In the account's process: 0 when the root-owned agent's removal was refused in its plan,
// before the administrator was asked, and the user's agent was refused by the mover too.
int routeAsAccount(const AppsStartupConfiguration &configuration)
{
    // Gives every command the same reply, exit code 0 and an empty list of disabled services, so
    // no real launchctl runs.
    const auto runner = std::make_shared<ScriptedRunner>([](const ChildCommand &, std::stop_token) {
        return std::expected<ChildCommandResult, ChildCommandError>(
            ChildCommandResult {0, "disabled services = {\n}\n", "", false, false, false});
    });
    AppsStartup startup;
    startup.configuration = configuration;
    startup.runner = runner;
    const auto result = startup.scan({}, {});
    // One item is expected from each configured root; with fewer, the loop below could pass
    // without testing both owners.
    if (!result || result->items.size() != 2) {
        std::cerr << (result ? "items: " + std::to_string(result->items.size()) : result.error().message()) << "\n";
        return 10;
    }
    // Taken after the scan, whose own commands are legitimate: if the scan ran 3, the count must
    // still be 3 after each plan.
    const std::size_t scanLines = runner->commands().size();
    const auto administrator = std::make_shared<RecordingAdministrator>();
    AppsStartupExecution execution(configuration, runner, administrator);
    for (const AppsStartupItem &item : result->items) {
        const auto plan = execution.makePlan(item, AppsStartupAction::remove());
        if (plan || plan.error().message() != startupTrashNotPrivate || administrator->performed != 0
            || runner->commands().size() != scanLines || !fs::exists(*item.url)) {
            std::cerr << (plan ? "planned" : plan.error().message()) << "\n";
            return 11;
        }
        if (item.label != "com.example.root") {
            const auto moved = AppsStartupExecution::moveToTrash(item, {}, configuration, {});
            // Null both for a successful move and for a failure of another type; either one ends
            // in code 12.
            const auto *error = moved ? nullptr : std::get_if<AppsError>(&moved.error());
            if (!error
                || error->message() != "The Trash directory is not a private same-volume directory owned by the current user."
                || !fs::exists(*item.url)) {
                std::cerr << (error ? error->message() : "moved") << "\n";
                return 12;
            }
        }
    }
    return 0;
}

// A Trash on another mount than the plist cannot take it by a rename: the removal is refused
// in its plan, so no password is asked for a root-owned agent, and the mover refuses too.
TEST(AppsStartupRoutingRootTest, ATrashOnAnotherMountIsRefusedBeforeThePassword)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    if (!enterPrivateMounts())
        GTEST_SKIP() << "no private mount namespace";
    std::string base = (fs::temp_directory_path() / "quarnvel-startup-root.XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(base.data()));
    // mkdtemp creates the folder with mode 0700 for root; without read and search rights for
    // others, the account could not reach the fixture below it.
    fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string fixture = base + "/QuarnvelAppsFixture-" + Uuid::random().toString();
    makeFolder(fixture, account, fs::perms::owner_all);
    std::ofstream(fixture + "/.fixture-owner") << "fixture\n";
    ASSERT_EQ(::chown((fixture + "/.fixture-owner").c_str(), account, account), 0);
    const fs::perms shared = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
        | fs::perms::others_read | fs::perms::others_exec;
    makeFolder(fixture + "/home", account, fs::perms::owner_all);
    makeFolder(fixture + "/home/Library", account, shared);
    makeFolder(fixture + "/home/Library/LaunchAgents", account, shared);
    makeFolder(fixture + "/Library", 0, shared);
    makeFolder(fixture + "/Library/LaunchAgents", 0, shared);
    writePlist(fixture + "/home/Library/LaunchAgents/com.example.mine.plist", "com.example.mine", account);
    writePlist(fixture + "/Library/LaunchAgents/com.example.root.plist", "com.example.root", 0);
    makeFolder(fixture + "/Trash/files", account, fs::perms::owner_all);
    // Needed because the call above created this parent implicitly, leaving it owned by root.
    ASSERT_EQ(::chown((fixture + "/Trash").c_str(), account, account), 0);
    fs::permissions(fixture + "/Trash", fs::perms::owner_all);
    // The mount's root replaces the owner and mode of the folder it covers, so both are set again
    // here. The Trash then differs from a usable one by its mount, not by its ownership.
    const std::string options = "mode=0700,size=1m,uid=" + std::to_string(account) + ",gid=" + std::to_string(account);
    if (::mount("tmpfs", (fixture + "/Trash/files").c_str(), "tmpfs", 0, options.c_str()) != 0)
        GTEST_SKIP() << "no tmpfs for the Trash: " << std::strerror(errno);

    AppsStartupConfiguration configuration;
    configuration.home = fixture + "/home";
    configuration.uid = account;
    // The last value of each root matches the owner given to that folder and its plist above: the
    // account for the first, 0 for the second.
    configuration.roots = {{fixture + "/home/Library/LaunchAgents", AppsStartupDomain::gui(account), account},
        {fixture + "/Library/LaunchAgents", AppsStartupDomain::gui(account), 0}};
    configuration.fixtureRoot = fixture;
    configuration.now = systemNow;
    configuration.launchctl = "/fixture/launchctl";

    const pid_t child = ::fork();
    if (child == 0) {
        // Groups go first, because once the user ID is dropped the process may no longer change
        // them. Setting real, effective and saved IDs together leaves no root ID to return to.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(account, account, account) != 0
            || ::setresuid(account, account, account) != 0)
            ::_exit(2);
        ::_exit(routeAsAccount(configuration));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    // Other codes tell where it stopped: 2 for dropping root, 10 for the scan, 11 for a plan, 12
    // for the mover.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    (void)::umount2((fixture + "/Trash/files").c_str(), MNT_DETACH);
    // Comes after the unmount, since a folder that is still a mount point cannot be removed.
    fs::remove_all(base);
}

} // namespace
} // namespace quarnvel::test
