/*
 * Scans made-up system files through the controller's production dependencies and checks what a
 * user would see of System Data: three named items, none selectable, with reasons that depend on
 * whether each was measured in full. A log folder without any permissions supplies the incomplete
 * case. The unlock is tried last and must end in its message with the files left in place.
 */
#include "CleanControllerFixture.h"
#include "clean/controller/CleanControllerDependencies.h"
#include "clean/system/CleanSystemFixture.h"
#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::waitUntil;

// The application's own wiring over a fixture system root: System Data is measured with
// the user's rights and stays locked, and the unlock answers that no helper exists.
TEST(CleanControllerSystemDataWiring, SystemDataIsMeasuredAndLockedWithoutTheHelper)
{
    test::CleanSystemFixture system;
    system.writeAged("var/lib/systemd/coredump/core.app.zst", std::string(6000, 'c'), test::old);
    system.writeAged("var/log/syslog.log", std::string(5000, 's'), test::old);
    system.writeAged("var/log/private/auth.log", "auth", test::old);
    system.writeAged("var/log/journal/system.journal", std::string(9000, 'j'), test::old);
    // Root can read a folder whose mode is 0, so the checks for an incomplete measurement further
    // down apply to other users only.
    const bool unprivileged = ::geteuid() != 0;
    // Comes after the files are written, because auth.log couldn't be created in the folder once
    // its permissions are gone.
    ASSERT_EQ(::chmod((system / "var/log/private").c_str(), 0), 0);

    test::CleanControllerFixture fixture;
    fixture.dependencies = CleanControllerDependencies::production(fixture.layout);
    // Points the pipelines at the fixture's system configuration, so that the sizes come from the
    // files written above.
    fixture.dependencies.usePipelines([] { return std::set<std::string> {}; }, system.configuration);
    // An empty snapshot and no polling keep the result independent of the applications running on
    // the test machine.
    fixture.dependencies.applicationSnapshot = [] { return CleanController::RunningNames {}; };
    fixture.dependencies.applicationPollInterval.reset();
    fixture.dependencies.supplementalEnvironment
        = [](std::vector<std::string>) { return CleanSupplementalEnvironment {}; };
    CleanController &controller = fixture.make();

    controller.startScan();
    ASSERT_TRUE(waitUntil([&] { return controller.phase() != CleanPhase::scanning; }));
    ASSERT_TRUE(controller.result()) << controller.errorMessage().value_or("");
    const CleanScanResult &result = *controller.result();
    ASSERT_TRUE(result.systemScan);
    EXPECT_TRUE(result.systemScan->requiresAuthorization);
    EXPECT_TRUE(result.catalogNote.ends_with(" System Data sizes include files that aren't cleaned."));
    // Holds pointers into the controller's result, so every use of the map comes before the unlock
    // is asked for.
    std::map<std::string, const CleanItem *> byName;
    for (const CleanItem &item : result.items) {
        if (item.category == CleanCategory::systemData)
            byName[item.displayName] = &item;
    }
    // Four files give three items, because the private folder counts towards System logs, as the
    // reason checked below shows.
    ASSERT_EQ(byName.size(), 3u);
    for (const auto &[name, item] : byName) {
        EXPECT_EQ(item->safety, CleanSafety::blocked) << name;
        EXPECT_FALSE(controller.selectableIDs().contains(item->id)) << name;
        // A source measured in full asks for the unlock; one that is not is held already.
        if (item->reasons.front() != "Not fully measured. Unlock System Data to check it.") {
            EXPECT_EQ(item->reasons.back(), "Unlock System Data to select this.") << name;
        }
    }
    const CleanItem &logs = *byName.at("System logs");
    if (unprivileged) {
        EXPECT_EQ(logs.reasons.front(), "Not fully measured. Unlock System Data to check it.");
        ASSERT_EQ(result.issues.size(), 1u);
        EXPECT_EQ(result.issues[0].message, "private: Permission denied");
    }
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // reason begins.
    EXPECT_EQ(byName.at("Diagnostic reports")->reasons.front().rfind("Only older files are cleaned", 0), 0u)
        << "a complete source is only locked";

    controller.authorizeSystemData();
    ASSERT_TRUE(waitUntil([&] { return !controller.authorizingSystemData(); }));
    EXPECT_EQ(controller.errorMessage(),
        "System Data couldn't be unlocked. Try again; if it keeps happening, choose Tools › Report a Problem… to "
        "email support.");
    // An unlock that fails must not have removed anything.
    EXPECT_TRUE(test::exists(system / "var/log/syslog.log"));
}

} // namespace
} // namespace quarnvel
