// Data a Flatpak application left in ~/.var/app after it was uninstalled.
#include "CleanTestClock.h"
#include "clean/engine/CleanSupplementalCatalog.h"
#include "platform/ApplicationIdentity.h"
#include "support/ProcessFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace quarnvel {
namespace {

using Catalog = CleanSupplementalCatalog;

// Sets up a catalog environment over three temporary folders: a home, a root for the system
// installation and a process table. The callbacks capture the fixture and read those folders each
// time they are called, so a test can install or start an application between two calls and the
// next call sees it.
class FlatpakLeftovers : public ::testing::Test {
protected:
    void SetUp() override
    {
        configuration.home = home.path();
        environment.uid = ::getuid();
        environment.now = [] { return test::now; };
        environment.applicationIsInstalled = [this](const std::string &identifier) -> std::optional<bool> {
            return Catalog::applicationIsInstalled(InstalledApplications({}, {}, installations()), identifier);
        };
        environment.activeBundleIDs
            = [this] { return runningBundleIdentifiers(ProcessTable(proc.path()), ::getuid()); };
    }

    FlatpakInstallations installations() const { return {home / ".local/share/flatpak", system / "var/lib/flatpak"}; }
    // A deployment as flatpak lays it out: current leads to the branch holding the active commit.
    static void deploy(const test::TemporaryFolder &root, const std::string &installation, const std::string &id)
    {
        // Both links are relative: current leads to x86_64/stable, and active inside it leads to
        // the commit folder 0123abcd. They therefore resolve under whichever temporary root is
        // passed in.
        const std::string app = installation + "/app/" + id;
        root.makeFolder(app + "/x86_64/stable/0123abcd/files");
        root.makeSymlink("0123abcd", app + "/x86_64/stable/active");
        root.makeSymlink("x86_64/stable", app + "/current");
    }
    void running(const std::string &id) const
    {
        // The command says nothing about the application; its id appears only in the cgroup scope,
        // between "app-flatpak-" and the trailing number. The fixed pid means one such process for
        // each test.
        test::SampledProcess process;
        process.pid = 4242;
        process.command = "viewer";
        process.uid = ::getuid();
        process.cgroup = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-" + id + "-31.scope";
        test::addSampledProcess(proc, process);
    }

    std::vector<std::string> offered() const
    {
        auto discovery = Catalog::discover(configuration, environment, [](const std::string &) {});
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed discovery is
        // recorded here and the loop below runs over an empty list.
        EXPECT_TRUE(discovery) << discovery.error().message();
        std::vector<std::string> names;
        for (const Catalog::Candidate &candidate :
            discovery ? discovery->candidates : std::vector<Catalog::Candidate> {})
            names.push_back(candidate.url.substr(home.path().size() + 1));
        return names;
    }

    test::TemporaryFolder home;
    test::TemporaryFolder system;
    test::TemporaryFolder proc;
    CleanScanConfiguration configuration;
    Catalog::Environment environment;
};

TEST_F(FlatpakLeftovers, OfferedOnlyWhenNoInstallationHoldsTheAppAndItIsNotRunning)
{
    enum class Setup { none, user, system, systemWithoutDeployment, running, installedParent };
    struct Case {
        std::string id;
        Setup setup;
        bool offered;
    };
    // All cases share one home and are set up before a single discovery, so an installed or
    // running application must not affect the folders of the others. A folder left in the system
    // installation without a current link does not count as installed. A dotted child such as
    // org.example.Editor.Plugin is held back by its parent.
    const Case cases[] = {
        {"org.example.Gone", Setup::none, true},
        {"org.example.UserApp", Setup::user, false},
        {"org.example.SystemApp", Setup::system, false},
        {"org.example.Removed", Setup::systemWithoutDeployment, true},
        {"org.example.Viewer", Setup::running, false},
        {"org.example.Editor.Plugin", Setup::installedParent, false},
        {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", Setup::none, false}, // Flatpak names its folders by id
        {"bad_name.App", Setup::none, false},
        {"com.apple.Foo", Setup::none, false},
    };
    for (const Case &c : cases) {
        home.makeFolder(".var/app/" + c.id + "/cache");
        switch (c.setup) {
        case Setup::none:
            break;
        case Setup::user:
            deploy(home, ".local/share/flatpak", c.id);
            break;
        case Setup::system:
            deploy(system, "var/lib/flatpak", c.id);
            break;
        case Setup::systemWithoutDeployment:
            system.makeFolder("var/lib/flatpak/app/" + c.id + "/x86_64/stable");
            break;
        case Setup::running:
            running(c.id);
            break;
        case Setup::installedParent:
            // Cuts at the last dot, so org.example.Editor is deployed while the data folder
            // belongs to org.example.Editor.Plugin.
            deploy(home, ".local/share/flatpak", c.id.substr(0, c.id.rfind('.')));
            break;
        }
    }
    const std::vector<std::string> found = offered();
    for (const Case &c : cases) {
        // The search covers each case, so a folder that must not be offered is checked as strictly
        // as one that must.
        const bool isOffered = std::ranges::find(found, ".var/app/" + c.id) != found.end();
        EXPECT_EQ(isOffered, c.offered) << c.id;
    }

    auto discovery = Catalog::discover(configuration, environment, [](const std::string &) {});
    ASSERT_TRUE(discovery);
    // Folders that are passed over, such as the badly named one, are left out silently and raise
    // no issue.
    EXPECT_TRUE(discovery->issues.empty());
    const auto gone
        = std::ranges::find(discovery->candidates, home / ".var/app/org.example.Gone", &Catalog::Candidate::url);
    // The iterator is dereferenced below, so the test must stop here if the folder was not found.
    ASSERT_NE(gone, discovery->candidates.end());
    EXPECT_EQ(gone->displayName, "org.example.Gone");
    EXPECT_EQ(gone->kind, CleanSupplementalKind::orphanContainer);
    EXPECT_EQ(gone->metadataURL, std::nullopt);
    const CleanScanRoot root = gone->root();
    EXPECT_EQ(root.category, CleanCategory::uninstalledAppLeftovers);
    // Leftovers are offered for review, and the folder's name is carried along as the owner so
    // that it can be checked again before removal.
    EXPECT_EQ(root.safety, CleanSafety::review);
    EXPECT_EQ(root.ownerBundleIDs, std::set<std::string> {"org.example.Gone"});
}

TEST_F(FlatpakLeftovers, AppInstalledOrStartedAfterTheScanKeepsItsFolder)
{
    home.makeFolder(".var/app/org.example.Gone");
    home.makeFolder(".var/app/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    // The check gets its environment through the configuration, so it has to be stored there
    // before the first call.
    configuration.supplementalEnvironment = environment;
    auto check = [&](const std::string &relative, const std::string &owner) {
        return Catalog::validateOrphanAttachment(
            home / relative, owner, configuration, Catalog::FolderCheck::container);
    };
    EXPECT_TRUE(check(".var/app/org.example.Gone", "org.example.Gone"));
    // The folder exists and the owner is gone, but the folder's name is not the owner's id.
    EXPECT_FALSE(check(".var/app/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "org.example.Gone"));
    // Only the container folder itself qualifies, not a folder inside it.
    EXPECT_FALSE(check(".var/app/org.example.Gone/cache", "org.example.Gone"));

    running("org.example.Gone");
    EXPECT_FALSE(check(".var/app/org.example.Gone", "org.example.Gone"));
    // Without its cgroup file the process no longer points to the application. The check must pass
    // again at this point, so that the refusal after the deployment can come only from the
    // installation.
    ASSERT_EQ(::unlink((proc / "4242/cgroup").c_str()), 0);
    ASSERT_TRUE(check(".var/app/org.example.Gone", "org.example.Gone"));
    deploy(system, "var/lib/flatpak", "org.example.Gone");
    auto installed = check(".var/app/org.example.Gone", "org.example.Gone");
    ASSERT_FALSE(installed);
    // One message covers an installed owner, a running one and a failed check: if the state is not
    // known, the folder is kept.
    EXPECT_EQ(installed.error().message(), "Container owner is installed, running, or could not be freshly checked.");
}

// The application's own environment over a temporary home and a fixture system installation.
TEST_F(FlatpakLeftovers, ProductionEnvironmentReadsBothInstallations)
{
    home.makeFolder(".var/app/org.example.Gone");
    home.makeFolder(".var/app/org.example.UserApp");
    home.makeFolder(".var/app/org.example.SystemApp");
    deploy(home, ".local/share/flatpak", "org.example.UserApp");
    deploy(system, "var/lib/flatpak", "org.example.SystemApp");
    // Replaces the environment from SetUp, so the callbacks under test are the production ones and
    // only the home and the installation folders still come from the fixture.
    environment = CleanSupplementalEnvironment::production(home.path(), {}, installations());
    // One application is deployed for the user and one system-wide. If either installation were
    // not read, its data folder would appear in this list.
    EXPECT_EQ(offered(), std::vector<std::string> {".var/app/org.example.Gone"});
}

} // namespace
} // namespace quarnvel
