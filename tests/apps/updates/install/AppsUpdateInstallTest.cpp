/*
 * Checks that an install the installer refuses ends in one fixed sentence and leaves its temporary
 * folder empty. Both tests build a reviewed plan by hand from an inventoried bundle, pass it to
 * the installer with an install system, and then look at the error and at the folder. The first
 * uses the fixture configuration, the second the production configuration with the cache folder
 * redirected through the environment.
 */
#include "apps/updates/check/AppsUpdateCheckFixture.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "apps/updates/install/AppsUpdateInstallSystem.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace quarnvel::test {
namespace {

const std::string original = "This update must be finished with its original updater.";

// Fills in a plan as if a check had already found 2.0, so no check has to run. The digest is
// copied from the application, so the plan describes the same bundle; an application without a
// digest gives an empty one.
AppsUpdatePlan reviewed(const AppsApplication &application, const std::string &download)
{
    AppsUpdatePlan plan;
    plan.entry.id = application.id;
    plan.entry.application = application;
    plan.entry.status = AppsUpdateCheckStatus::available;
    plan.entry.installedVersion = application.version;
    plan.entry.availableVersion = "2.0";
    plan.entry.source = AppsUpdateSource {};
    plan.entry.source->kind = AppsUpdateSourceKind::electron;
    plan.entry.source->downloadURL = AppsUpdateURL::parse(download);
    plan.entry.source->appURL = application.url;
    plan.metadataDigest = application.metadataDigest.value_or("");
    return plan;
}

TEST(AppsUpdateInstallTest, FixturesAndTestHooksNeverInstall)
{
    AppsFixture fixture;
    fixture.makeFolder("tmp", 0700);
    fixture.makeBundle("Applications/Viewer.app",
        {{"CFBundleIdentifier", "com.example.viewer"}, {"CFBundleShortVersionString", "1.0"}});
    AppsUpdateInstaller installer;
    installer.configuration = fixture.configuration();
    const auto plan = reviewed(
        inventoried(fixture / "Applications/Viewer.app", installer.configuration), "https://updates.test/Viewer.zip");
    AppsUpdateInstallSystem system;
    system.policy.temporaryFolder = fixture / "tmp";
    EXPECT_EQ(installer.install(plan, system).error().message(), original);
    // The second round has no fixture root but a validation hook that accepts everything, and the
    // same refusal must still come back.
    installer.configuration.fixtureRoot.reset();
    installer.fixtureValidation = [](const std::string &, const std::string &) { return AppsUpdateResult<void> {}; };
    EXPECT_EQ(installer.install(plan, system).error().message(), original);
    EXPECT_TRUE(std::filesystem::is_empty(fixture / "tmp"));
}

// The wiring the application uses: nothing is created or downloaded for an install this
// account's context or Linux's missing code signatures refuse.
TEST(AppsUpdateInstallTest, ProductionWiringRefusesBeforeCreatingAnything)
{
    TemporaryFolder cache;
    // The value is copied before setenv, which may invalidate the pointer from getenv. The
    // pointer's nullness is kept apart, so a variable that was unset is unset again and not left
    // empty.
    const char *saved = std::getenv("XDG_CACHE_HOME");
    const std::string previous = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    // Both production objects are built while the variable points at the temporary cache. It is
    // put back before the assertions, so a failing ASSERT cannot leave it changed for later tests.
    const auto system = AppsUpdateInstallSystem::production();
    AppsUpdateInstaller installer {
        AppsConfiguration::production(), AppsUpdateEnvironment::production(), {}, {}, false, {}};
    if (saved)
        ::setenv("XDG_CACHE_HOME", previous.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(system) << system.error().message();
    EXPECT_FALSE(system->policy.diskImageTool);
    EXPECT_TRUE(system->policy.temporaryFolder.starts_with(std::filesystem::canonical(cache.path()).string()));
    EXPECT_FALSE(installer.configuration.isFixture());

    // A bundle of this account's: Linux proves no signature, so the installer does not take it.
    TemporaryFolder home;
    home.writeFile("Viewer.app/Contents/Info.plist",
        serializePropertyList(PlistValue(PlistValue::Dictionary {
                                  {"CFBundleIdentifier", "com.example.viewer"}, {"CFBundleShortVersionString", "1.0"}}),
            PropertyListFormat::xml));
    auto application = inventoried(home / "Viewer.app", installer.configuration);
    application.snapshot = AppsFS::measure(application.url, installer.configuration).value().snapshot;
    const auto result = installer.install(reviewed(application, "https://updates.test/Viewer.dmg"), *system);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), original);
    EXPECT_TRUE(std::filesystem::is_empty(system->policy.temporaryFolder));
}

} // namespace
} // namespace quarnvel::test
