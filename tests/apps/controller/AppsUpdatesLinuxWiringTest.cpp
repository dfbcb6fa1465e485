/*
 * Drives an AppsUpdatesController through check, review, confirmation and the check that follows,
 * with the live update steps working on files below a temporary prefix. A shell script takes the
 * place of flatpak and UpgradingRoute that of the administrator route; each changes a file when it
 * updates, and the second check has to notice that. The script also logs its arguments, so the
 * test can compare the exact commands and their order. Each step must settle before its results
 * are read.
 */
#include "apps/controller/AppsUpdatesController.h"
#include "apps/inventory/AppsFixture.h"
#include "apps/updates/check/AppsUpdateCheckFixture.h"
#include "apps/updates/install/AppsUpdateEnvironmentLive.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"
#include "support/TemporaryFolder.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// The administrator route as the package manager would leave it: an upgrade writes the new
// version into dpkg's status.
class UpgradingRoute final : public PackageRoute {
public:
    explicit UpgradingRoute(std::string status) : m_status(std::move(status)) { }
    PackageRemovalSimulation simulateRemoval(const std::string &, std::stop_token) const override { return {}; }
    PackageRouteAnswer perform(const PackageRouteRequest &request, std::stop_token) const override
    {
        // The method is const in the interface but records what it was asked, hence the mutable
        // list and mutex.
        std::lock_guard lock(m_mutex);
        requests.push_back(request);
        // Opening the stream empties the file, so the whole status becomes this one gimp record.
        // The temporary stream is closed at the end of the statement, so the new version is on
        // disk before the route answers done.
        if (request.action == PackageRouteRequest::Action::upgradePackage)
            std::ofstream(m_status) << "Package: gimp\nStatus: install ok installed\nArchitecture: amd64\n"
                                       "Version: 2.10.34-1+deb12u1\n";
        return {PackageRouteAnswer::Kind::done, "", {}};
    }
    // Read by the test without the lock, so only once the updates have settled.
    mutable std::vector<PackageRouteRequest> requests;

private:
    std::string m_status;
    mutable std::mutex m_mutex;
};

AppsApplication linuxApplication(const std::string &name, AppsLinuxOrigin origin, const std::string &version)
{
    AppsApplication application;
    application.id = "/usr/share/applications/" + name + ".desktop";
    application.url = application.id;
    application.displayName = name;
    application.version = version;
    application.metadataIsComplete = true;
    // Callers fill in just the package or flatpak fields. The desktop fields are derived from the
    // name here, before the origin is moved into the application.
    origin.desktopEntry = application.id;
    origin.desktopID = name;
    application.origin = std::move(origin);
    return application;
}

// The page's check and update through the live launcher and its rules: a fixture flatpak
// below an injected prefix that has one update until it is updated, fixture package lists,
// and a route that upgrades the package.
TEST(AppsUpdatesLinuxWiringTest, ThePageChecksAndUpdatesAFlatpakAndAPackage)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    TemporaryFolder prefix;
    prefix.makeFolder("tmp", 0700);
    // Until the marker "updated" exists, remote-ls prints one tab-separated row: application,
    // version, branch and origin. The update command creates the marker, after which remote-ls
    // prints nothing. Any other command exits with 2, so an unexpected call fails instead of
    // passing unnoticed.
    prefix.writeFile("usr/bin/flatpak",
        "#!/bin/sh\necho \"$*\" >> '" + prefix / "log" + "'\ncase \"$1\" in\n"
            "remote-ls) [ -e '" + prefix / "updated" + "' ] || printf 'org.example.Maps\\t2.0\\tstable\\tflathub\\n' ;;\n"
            "update) touch '" + prefix / "updated" + "' ;;\n*) exit 2 ;;\nesac\n",
        0755);
    prefix.writeFile("system/var/lib/dpkg/status",
        "Package: gimp\nStatus: install ok installed\nArchitecture: amd64\nVersion: 2.10.34-1\n");
    // Debian's ordering places 2.10.34-1+deb12u1 after 2.10.34-1, because the versions agree up to
    // the "1" and a "+" sorts after the end of the string. The list therefore offers an update for
    // the installed package.
    prefix.writeFile("system/var/lib/apt/lists/deb.test_dists_stable_main_binary-amd64_Packages",
        "Package: gimp\nVersion: 2.10.34-1+deb12u1\nArchitecture: amd64\n");

    AppsUpdateProcessPolicy policy;
    policy.root = prefix.path();
    policy.temporaryFolder = prefix / "tmp";
    policy.home = fixture.home();
    policy.user = "tester";
    policy.uid = ::getuid();
    // The callback captures a copy of the policy, so every policy field has to be set before this
    // statement.
    AppsUpdateEnvironment environment
        = liveUpdateEnvironment(AppsUpdateLoaderConfiguration::production(), [policy] { return policy; });
    // Without brew paths, a Homebrew installed on the test machine can't take part in the check.
    environment.brewPaths = {};
    environment.flatpakPath = policy.flatpakPath();
    // Leads the package check to the status and lists written above rather than to those of the
    // host.
    environment.packageRoot = prefix / "system";
    const AppsConfiguration configuration = fixture.configuration();
    AppsUpdateExecution execution {configuration, environment};
    // Shared, so the test can still read the recorded requests after the execution was handed to
    // the dependencies.
    const auto route = std::make_shared<UpgradingRoute>(prefix / "system/var/lib/dpkg/status");
    execution.packageRoute = route;

    // Id, branch and origin repeat the row printed by the script, so that the row belongs to this
    // application.
    AppsLinuxOrigin maps;
    maps.flatpakID = "org.example.Maps";
    maps.flatpakBranch = "stable";
    maps.flatpakOrigin = "flathub";
    AppsLinuxOrigin gimp;
    gimp.package = "gimp";
    gimp.systemInstallation = true;
    AppsInventoryResult inventory;
    inventory.apps = {linuxApplication("Maps", maps, "1.0"), linuxApplication("GIMP", gimp, "2.10.34-1")};

    AppsUpdatesDependencies dependencies
        = AppsUpdatesDependencies::live({configuration, environment, testHosts()}, execution);
    // Only the inventory is replaced. It keeps reporting Maps 1.0 and GIMP 2.10.34-1 even after
    // the updates, so the up-to-date entries at the end can't come from it.
    dependencies.inventory = [inventory](std::stop_token) -> AppsUpdateResult<AppsInventoryResult> { return inventory; };
    AppOperationCoordinator operations;
    AppsUpdatesController updates(operations, configuration, environment,
        std::make_shared<PropertyListStore>(fixture.root() + "/preferences.plist"), std::move(dependencies));
    // qWaitFor keeps processing Qt events while it waits, up to two minutes. A timeout is recorded
    // as a failure but doesn't end the test here.
    const auto settle = [&] { EXPECT_TRUE(QTest::qWaitFor([&] { return !updates.hasOperation(); }, 120'000)); };

    updates.refresh(inventory);
    settle();
    ASSERT_TRUE(updates.result()) << updates.errorMessage().value_or("");
    EXPECT_TRUE(updates.result()->issues.empty());
    EXPECT_FALSE(updates.result()->packageListsAreStale);
    std::vector<AppsUpdateEntry> available;
    for (const AppsUpdateEntry *entry : updates.entries()) {
        EXPECT_EQ(entry->status, AppsUpdateCheckStatus::available) << entry->application.displayName;
        EXPECT_EQ(entry->primaryActionTitle(), "Update");
        available.push_back(*entry);
    }
    ASSERT_EQ(available.size(), 2U);

    updates.request(available, {});
    ASSERT_TRUE(updates.pendingReview()) << updates.errorMessage().value_or("");
    // No refresh is requested after this: the controller checks again by itself, which the third
    // line of the flatpak log confirms.
    updates.confirm(*updates.pendingReview());
    settle();

    // Keyed by name, so the comparison doesn't depend on which update finished first.
    std::map<std::string, AppsUpdateExecutionResult> receipts;
    for (const AppsUpdateReceipt &receipt : updates.receipts())
        receipts.emplace(receipt.name, receipt.result);
    EXPECT_EQ(receipts,
        (std::map<std::string, AppsUpdateExecutionResult> {
            {"Maps", {AppsUpdateExecutionStatus::updated, "Updated to 2.0."}},
            {"GIMP", {AppsUpdateExecutionStatus::updated, "Updated to 2.10.34-1+deb12u1."}}}));
    // Exactly one request: the flatpak update must not pass through the administrator route.
    EXPECT_EQ(route->requests,
        (std::vector<PackageRouteRequest> {{PackageRouteRequest::Action::upgradePackage, "gimp", {}}}));
    const std::string columns = "--columns=application,version,branch,origin,commit";
    EXPECT_EQ(prefix.readFile("log"),
        "remote-ls --updates --app --user " + columns + "\nupdate --user --noninteractive -- org.example.Maps\n"
            "remote-ls --updates --app --user " + columns + "\n");
    // The check after the updates finds both current.
    ASSERT_TRUE(updates.result());
    for (const AppsUpdateEntry &entry : updates.result()->entries)
        EXPECT_EQ(entry.status, AppsUpdateCheckStatus::upToDate) << entry.application.displayName;
}

} // namespace
} // namespace quarnvel::test
