/*
 * Tests the removal of Linux applications from the reviewed plan to what is left on disk and in
 * the records. The usual path is makePlan on an inventory and a selection, then remove on the
 * plan, after which a test reads the receipts, the Trash, Activity and the calls the fakes
 * recorded. Refusal tests break that path either before makePlan or between the two calls, and
 * check that nothing was touched. Tests built on LinuxRemovalHome use a handwritten inventory,
 * while those built on AppsLinuxFixture scan real files, one of them with the real flatpak. The
 * command allow list and the list of dropped applications are checked on plain values alone.
 */
#include "AppsLinuxFixture.h"
#include "AppsLinuxRemovalFixture.h"
#include "apps/inventory/AppsAssociatedData.h"
#include "apps/inventory/AppsInventory.h"
#include "apps/inventory/AppsLocalTrashTransport.h"
#include "apps/inventory/AppsRemovalRecords.h"
#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SystemTools.h"
#include "privileged/PackageToolsFixture.h"
#include "privileged/SystemPackageRoute.h"
#include "support/DesktopTrash.h"
#include "support/LocalFlatpak.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;

// These sentences are compared whole, so a change of wording in the engine has to be repeated
// here.
const char *const restricted = "The application is restricted, incomplete, or outside an approved location.";
const char *const changed = "An application's identity, contents, or removal eligibility changed. Scan again.";
const char *const notInstalled = "A selected application is no longer installed at its reviewed path.";
const char *const quitFirst = "Quit the application before removing it or its associated data.";

// What the Trash at trash holds, by name.
std::vector<std::string> trashNames(const std::string &trash)
{
    std::vector<std::string> names;
    // Trashed items lie in the "files" folder. It may not exist when nothing has been trashed, and
    // that counts as an empty Trash.
    const std::string files = trash + "/files";
    if (!fs::exists(files))
        return names;
    for (const auto &entry : fs::directory_iterator(files))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted to compare with a list.
    std::ranges::sort(names);
    return names;
}

// Shortens each command to its first and last argument in the order run: "uninstall --user
// --noninteractive org.example.Maps" becomes "uninstall org.example.Maps". The options between
// them are checked by the allow list test instead.
std::vector<std::string> verbs(const ScriptedRunner &runner)
{
    std::vector<std::string> found;
    for (const ChildCommand &command : runner.commands()) {
        EXPECT_EQ(command.executable, fakeFlatpakProgram);
        found.push_back(command.arguments.front() + " " + command.arguments.back());
    }
    return found;
}

// A change to the fixture and the sentence it is refused with.
struct RefusalCase {
    const char *name;
    LinuxKind kind;
    // Run before makePlan in the table of refused plans, and between makePlan and remove in the
    // table of later changes.
    std::function<void(LinuxRemovalHome &)> change;
    std::string refusal;
};

// Keeps the journal and Activity under the fixture's support folder. Tests read Activity back from
// the same path, so the two must stay in step.
AppsRemovalRecords recordsIn(const LinuxRemovalHome &home)
{
    return {home.fixture / "support/Recovery.json",
        RecoveryJournal::trash(AppsLocalTrashTransport::trashLocation(home.configuration())),
        home.fixture / "support/Activity.json"};
}

// Each kind leaves the machine its own way: its own files to the Trash, or its installer
// with exactly the reviewed command; the receipts and Activity say which.
TEST(AppsLinuxRemovalTest, EachKindIsRemovedByItsInstallerOrMovedToTheTrash)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    using Installer = AppsInstallerStep::Installer;
    struct Case {
        LinuxKind kind;
        // Empty for the kinds whose own files go to the Trash; the checks below branch on this.
        std::optional<Installer> installer;
        std::vector<std::string> trash; // names now in the Trash
        std::vector<std::string> flatpakRuns;
        std::optional<PackageRouteRequest> request;
    };
    // The last field is the full set of packages the review showed, here just vlc itself. A
    // Flatpak request carries no such set.
    const PackageRouteRequest removeVLC {PackageRouteRequest::Action::removePackage, "vlc", {"vlc"}};
    const PackageRouteRequest removeChat {PackageRouteRequest::Action::uninstallSystemFlatpak, "org.example.Chat", {}};
    // The user's flatpak is asked three times whether the app is installed before it is told to
    // uninstall it, so adding or dropping a check changes this list. The system Flatpak runs none
    // of these commands and appears only as a request to the route.
    const Case cases[] = {
        {LinuxKind::appImage, std::nullopt, {"Tool.AppImage", "tool.desktop"}, {}, std::nullopt},
        {LinuxKind::homeProgram, std::nullopt, {"editor", "editor.desktop"}, {}, std::nullopt},
        {LinuxKind::userFlatpak, Installer::userFlatpak, {},
            {"info org.example.Maps", "info org.example.Maps", "info org.example.Maps", "uninstall org.example.Maps"},
            std::nullopt},
        {LinuxKind::debianPackage, Installer::debianPackage, {}, {}, removeVLC},
        {LinuxKind::systemFlatpak, Installer::systemFlatpak, {}, {}, removeChat},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        LinuxRemovalHome home(c.kind);
        auto removal = home.removal();
        const auto plan = removal->makePlan(home.inventory, {}, home.selection());
        ASSERT_TRUE(plan) << plan.error().message();
        const bool installer = c.installer.has_value();
        // An installer removes the application in one step, while the Trash kinds get one entry
        // for each of their two program files.
        ASSERT_EQ(plan->entries.size(), installer ? 1u : 2u);
        for (const AppsRemovalEntry &entry : plan->entries) {
            EXPECT_TRUE(entry.isApplication);
            EXPECT_EQ(entry.ownerAppIDs, std::set {home.app().id});
            // For the Trash kinds both sides are empty optionals, so this also proves that no
            // installer step slipped in.
            EXPECT_EQ(entry.installerStep.transform([](const auto &step) { return step.installer; }), c.installer);
        }
        if (c.kind == LinuxKind::debianPackage) {
            EXPECT_EQ(plan->entries.front().installerStep->reviewedRemovals, std::vector<std::string> {"vlc"});
        }

        const auto result = recordsIn(home).remove(*removal, *plan, [] { return Date {}; });
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_FALSE(result->cancelled);
        // Each trashed file counts, so one application gives two here, but an uninstall counts
        // once.
        EXPECT_EQ(result->trashedCount(), installer ? 0 : 2);
        EXPECT_EQ(result->uninstalledCount(), installer ? 1 : 0);
        for (const AppsTrashReceipt &receipt : result->receipts) {
            // Only a move to the Trash has somewhere to go back to, so a destination and an
            // installer exclude each other.
            EXPECT_EQ(receipt.destination.has_value(), !installer) << receipt.message;
            // What an installer removed is named as the app; Flatpak leaves its runtime, and says how it goes.
            EXPECT_EQ(receipt.application, installer ? "App" : "");
            const bool flatpak = c.kind == LinuxKind::userFlatpak || c.kind == LinuxKind::systemFlatpak;
            // Compares "the sentence was found" with "this is a Flatpak", so it fails both when a
            // Flatpak lacks the hint and when another kind shows it. The option in the sentence
            // must also match the installation: --user or --system.
            EXPECT_EQ(receipt.message.find("Its runtime stays installed; \u201cflatpak uninstall "
                          + std::string(c.kind == LinuxKind::userFlatpak ? "--user" : "--system")
                          + " --unused\u201d removes the runtimes no app uses.")
                    != std::string::npos,
                flatpak)
                << receipt.message;
        }
        EXPECT_EQ(trashNames(home.fixture / "Trash"), c.trash);
        EXPECT_EQ(verbs(*home.runner), c.flatpakRuns);
        // A kind without an expected request must leave the route's list empty, which shows that
        // root was not asked.
        EXPECT_EQ(home.route->performed(), c.request ? std::vector {*c.request} : std::vector<PackageRouteRequest> {});

        // Activity: a move to the Trash can be put back, an uninstall is for good.
        const auto activity = ActivityLog::all(home.fixture / "support/Activity.json");
        // One removal makes one Activity entry, even when it moved two files.
        ASSERT_EQ(activity.size(), 1u);
        EXPECT_EQ(activity.front().items, installer ? 1 : 2);
        EXPECT_EQ(activity.front().permanent, installer);
        // A package frees what dpkg records for it, not what its entry takes.
        EXPECT_EQ(activity.front().bytes,
            c.kind == LinuxKind::debianPackage ? 12 * 1024 : home.app().size.allocatedBytes);
        // Checked for the Trash kinds only: the fake installers answer without deleting any file.
        if (!installer) {
            // The status of the path itself is read without following links, so a dangling link
            // left behind would still count as present.
            for (const auto &file : home.app().origin->programFiles)
                EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        }
    }
}

// What keeps an application from its plan, each with the sentence the page shows.
TEST(AppsLinuxRemovalTest, PlansAreRefusedForProtectedSharedRunningAndUnknownPrograms)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    // Changes to the flatpak, the route or the running programs need only the fake. A change to
    // the inventory is also copied to *fresh, so that the plan is refused for the value itself and
    // not because the reviewed and fresh inventories differ.
    const RefusalCase cases[] = {
        {"essential package", LinuxKind::debianPackage,
            [](LinuxRemovalHome &home) { home.route->simulate({{}, "vlc is an essential package."}); },
            "System applications are protected from removal."},
        {"removal takes another package only", LinuxKind::debianPackage,
            [](LinuxRemovalHome &home) { home.route->simulate({{"libvlc5"}, std::nullopt}); }, restricted},
        {"Flatpak not installed", LinuxKind::userFlatpak,
            [](LinuxRemovalHome &home) { home.flatpak->installed.clear(); }, notInstalled},
        {"running", LinuxKind::appImage,
            [](LinuxRemovalHome &home) { home.fixture.setRunning({{std::nullopt, "tool", 4242}}); }, quitFirst},
        {"program file outside the home", LinuxKind::appImage,
            [](LinuxRemovalHome &home) {
                home.fixture.writeFile("opt/Tool.AppImage", "AI");
                // The file exists and is readable; only its place, beside the fixture's home
                // folder and not in it, is different from the normal case.
                home.inventory.apps.front().origin->programFiles.front() = home.fixture / "opt/Tool.AppImage";
                *home.fresh = home.inventory;
            },
            restricted},
        {"AppImage with a second name", LinuxKind::appImage,
            [](LinuxRemovalHome &home) {
                // A hard link gives the same file a second name. Its path and contents stay as
                // they were, so only the link count can give it away.
                fs::create_hard_link(home.fixture / "home/Applications/Tool.AppImage", home.fixture / "home/Tool-link");
            },
            "The reviewed tree is incomplete, nonowned, or contains unsupported entries."},
        {"user Flatpak with an invalid id", LinuxKind::userFlatpak,
            [](LinuxRemovalHome &home) {
                // An id in the form of an option must not get as far as a flatpak command line,
                // where it could be read as one.
                home.inventory.apps.front().origin->flatpakID = "--user org";
                *home.fresh = home.inventory;
            },
            "Flatpak doesn't accept this app's id, so it can't uninstall it."},
        {"system Flatpak with an invalid id", LinuxKind::systemFlatpak,
            [](LinuxRemovalHome &home) {
                // The same kind of id on the administrator route is refused with the sentence that
                // route's packages get, not with the user Flatpak's.
                home.inventory.apps.front().origin->flatpakID = "--system org";
                *home.fresh = home.inventory;
            },
            "An administrator-installed application needs an exact application identity."},
        {"package with an invalid name", LinuxKind::debianPackage,
            [](LinuxRemovalHome &home) {
                // Has the form of an apt option, which a package name must not be able to pass on
                // to root.
                home.inventory.apps.front().origin->package = "-o APT::Get=1";
                *home.fresh = home.inventory;
            },
            "An administrator-installed application needs an exact application identity."},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        LinuxRemovalHome home(c.kind);
        c.change(home);
        auto removal = home.removal();
        const auto plan = removal->makePlan(home.inventory, {}, home.selection());
        // A plan that was made has no error to read, so the test stops here if the refusal is
        // missing.
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error().message(), c.refusal);
        // Planning only asks questions: a refusal must leave no request to root and nothing in the
        // Trash.
        EXPECT_TRUE(home.route->performed().empty());
        EXPECT_TRUE(trashNames(home.fixture / "Trash").empty());
    }
}

// A removal that takes more packages is reviewed with all of them and their sizes, passed
// to root as reviewed, refused while an app of any of them runs, at the review or when an
// app started after it, and drops all their apps.
TEST(AppsLinuxRemovalTest, APackageRemovalTakesThePackagesTheReviewShowed)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    // Says when the second package's app starts. With never, the removal goes through;
    // beforeTheReview makes makePlan refuse; afterTheReview lets the plan pass and makes remove
    // refuse.
    enum class SkinsRun { never, beforeTheReview, afterTheReview };
    for (const SkinsRun runs : {SkinsRun::never, SkinsRun::beforeTheReview, SkinsRun::afterTheReview}) {
        SCOPED_TRACE(static_cast<int>(runs));
        LinuxRemovalHome home(LinuxKind::debianPackage);
        AppsLinuxOrigin skinsOrigin;
        skinsOrigin.desktopID = "vlc-skins";
        skinsOrigin.package = "vlc-skins";
        skinsOrigin.systemInstallation = true;
        AppsApplication skins
            = home.entryApplication("usr/share/applications/vlc-skins.desktop", AppsSource::debianPackage, skinsOrigin);
        // entryApplication names every app "App". A name of its own shows that the refusal speaks
        // of this app and not of the selected one.
        skins.displayName = "VLC Skins";
        home.inventory.apps.push_back(skins);
        *home.fresh = home.inventory;
        // Marks the last app of the fresh inventory, which is the skins app, as running. The
        // reviewed inventory stays as it was, so a refusal proves that the engine looked again. It
        // must run after the copy above, which would otherwise undo it.
        const auto start = [&] {
            home.fresh->apps.back().isRunning = true;
            home.fresh->apps.back().restriction = "Quit this app before uninstalling it.";
        };
        if (runs == SkinsRun::beforeTheReview)
            start();
        // Replaces the simulation the home was built with, which removes vlc alone.
        home.route->simulate({{"vlc", "vlc-skins"}, std::nullopt, {{"vlc", 12}, {"vlc-skins", 3}}});
        auto removal = home.removal();
        const auto plan = removal->makePlan(home.inventory, {}, home.selection());
        if (runs == SkinsRun::beforeTheReview) {
            ASSERT_FALSE(plan);
            EXPECT_EQ(plan.error().message(), "Quit VLC Skins before uninstalling it.");
            EXPECT_TRUE(home.route->performed().empty());
            continue;
        }
        ASSERT_TRUE(plan) << plan.error().message();
        // Only vlc was selected. The second package comes along inside that entry's installer step
        // and gets no entry of its own.
        ASSERT_EQ(plan->entries.size(), 1u);
        const AppsRemovalEntry &entry = plan->entries.front();
        ASSERT_TRUE(entry.installerStep);
        EXPECT_EQ(entry.installerStep->reviewedRemovals, (std::vector<std::string> {"vlc", "vlc-skins"}));
        EXPECT_EQ(entry.installerStep->reviewedKiB,
            (std::map<std::string, std::int64_t> {{"vlc", 12}, {"vlc-skins", 3}}));
        // The sizes of both packages count: 12 + 3 = 15 KiB, or 15360 bytes.
        EXPECT_EQ(entry.estimatedBytes, 15 * 1024);

        if (runs == SkinsRun::afterTheReview)
            start();
        const auto result = recordsIn(home).remove(*removal, *plan, [] { return Date {}; });
        if (runs == SkinsRun::afterTheReview) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), "Quit VLC Skins before uninstalling it.");
            // The check comes before the route is asked, so no administrator prompt could have
            // appeared for a removal that is then refused.
            EXPECT_TRUE(home.route->performed().empty());
            continue;
        }
        ASSERT_TRUE(result) << result.error().message();
        // The request names the one package to remove and, apart from it, the whole reviewed set,
        // so that the other side can compare the set with what would go now.
        EXPECT_EQ(home.route->performed(),
            (std::vector {
                PackageRouteRequest {PackageRouteRequest::Action::removePackage, "vlc", {"vlc", "vlc-skins"}}}));
        ASSERT_EQ(result->receipts.size(), 1u);
        EXPECT_EQ(result->receipts.front().message,
            "Reinstall the packages \u201cvlc\u201d, \u201cvlc-skins\u201d to get them back.");
        // Both apps leave the list although there is one receipt and one selected app, since the
        // receipt stands for both packages.
        EXPECT_EQ(result->removedApplications(home.inventory.apps), (std::set {home.app().url, skins.url}));
    }
}

// A package stopped part way, its AppImage partner already in the Trash, is named in its
// receipt as the app that wasn't uninstalled, with the reason.
TEST(AppsLinuxRemovalTest, APackageStoppedPartWayIsNamedInItsReceipt)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    LinuxRemovalHome home(LinuxKind::debianPackage);
    // Writes the AppImage's files into the same home and puts it after the package's app, which is
    // why back() is the AppImage and front() the package below.
    home.inventory.apps.push_back(home.application(LinuxKind::appImage));
    *home.fresh = home.inventory;
    AppsRemovalSelection selection = home.selection();
    selection.binaryAppIDs.insert(home.inventory.apps.back().id);
    auto removal = home.removal();
    const auto plan = removal->makePlan(home.inventory, {}, selection);
    ASSERT_TRUE(plan) << plan.error().message();
    // Two files of the AppImage and one installer step for the package: 2 + 1 = 3. The installer
    // step comes last even though the package is first in the inventory.
    ASSERT_EQ(plan->entries.size(), 3u);
    ASSERT_TRUE(plan->entries.back().installerStep);

    std::size_t reached = 0;
    const auto result = recordsIn(home).remove(
        *removal, *plan, [] { return Date {}; }, {},
        [&](const AppsTrashReceipt &) {
            // Called with each receipt. The first is for one AppImage file, and only at the second
            // are both gone, so the change waits for it. Later calls would repeat the change
            // without further effect.
            if (++reached < 2)
                return;
            // The AppImage is gone, and the package's app starts before its turn.
            std::erase_if(home.fresh->apps, [](const AppsApplication &app) { return !app.origin->package; });
            // The erase above leaves only the package's app, so front() is that app. Marking it as
            // running here, after the plan and the moves, makes its own step the first to see it.
            home.fresh->apps.front().isRunning = true;
            home.fresh->apps.front().restriction = quitThisApp;
        });
    // With files already moved, the call still succeeds and reports the failed step in its
    // receipt. An error instead would hide the two moves that did happen.
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->receipts.size(), 3u);
    EXPECT_EQ(result->trashedCount(), 2);
    const AppsTrashReceipt &package = result->receipts.back();
    EXPECT_EQ(package.status, AppsTrashStatus::failed);
    EXPECT_EQ(package.application, "App");
    EXPECT_EQ(package.message, "Quit App before uninstalling it.");
    // The app was found running before its step began, so root was not asked.
    EXPECT_TRUE(home.route->performed().empty());
}

// The same removal through the package route's own script and prompt, with apt, dpkg and
// pkexec stand-ins: the review's set reaches root, and a set that changed since is refused.
TEST(AppsLinuxRemovalTest, WhatGoesWithAPackageReachesTheRootScriptAsReviewed)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    for (const bool changedAfterReview : {false, true}) {
        SCOPED_TRACE(changedAfterReview);
        const PackageToolsFixture tools;
        ASSERT_TRUE(tools.runner);
        // The simulation names two packages for the removal of one. The plan keeps that set, and
        // it is compared with a new simulation when the removal runs.
        tools.answer("apt-get", "simulate-remove", "Remv vlc [3.0]\nRemv vlc-skins [3.0]\n");
        // The second field of each line is the package's size in KiB. The plan's estimate below is
        // the sum, 12 + 3 = 15.
        tools.answer("dpkg-query", "status", "vlc 12 no optional\nvlc-skins 3 no optional\n");
        tools.answer("apt-get", "remove", "Removing vlc-skins (3.0) ...\nRemoving vlc (3.0) ...\n");
        LinuxRemovalHome home(LinuxKind::debianPackage);
        // The real route takes the place of FakePackageRoute here, while flatpak stays the home's
        // scripted one.
        const auto route = std::make_shared<const SystemPackageRoute>(
            SystemPackageRoute::Setup {tools.tools, tools.prompt, tools.runner});
        const auto installers = std::make_shared<const AppsInstallers>(AppsInstallers::Tools {
            home.runner, fakeFlatpakProgram, route, home.configuration().places().installationEnvironment()});
        auto removal = home.removal(installers);
        const auto plan = removal->makePlan(home.inventory, {}, home.selection());
        ASSERT_TRUE(plan) << plan.error().message();
        EXPECT_EQ(plan->entries.front().estimatedBytes, 15 * 1024);
        // Another package joins after the review.
        if (changedAfterReview) {
            // Replaces the first simulation, so the removal would now take three packages where
            // the plan holds two. The answer for the real removal stays in place, so only the
            // comparison of the sets can stop it.
            tools.answer("apt-get", "simulate-remove", "Remv vlc [3.0]\nRemv vlc-skins [3.0]\nRemv vlc-bin [3.0]\n");
        }
        const auto result = recordsIn(home).remove(*removal, *plan, [] { return Date {}; });
        const auto log = tools.log();
        // Compared as a whole log line: the program, each argument in brackets and the environment
        // setting. Only vlc is named, since apt works out the rest of the set, and "--" ends the
        // options before the name.
        const std::string aptRemove = "apt-get [remove] [--yes] [--] [vlc] DEBIAN_FRONTEND=noninteractive";
        const bool removed = std::ranges::find(log, aptRemove) != log.end();
        EXPECT_EQ(removed, !changedAfterReview);
        if (changedAfterReview) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), changed);
            // Nothing more to check, as a refused removal has no receipts.
            continue;
        }
        ASSERT_TRUE(result) << result.error().message();
        ASSERT_EQ(result->receipts.size(), 1u);
        EXPECT_EQ(result->receipts.front().status, AppsTrashStatus::uninstalled);
        // Holds the whole set that went, not just the package named on the command line.
        EXPECT_EQ(result->receipts.front().packagesRemoved, (std::vector<std::string> {"vlc", "vlc-skins"}));
    }
}

// Whatever changed between the review and the action is refused before anything is lost.
TEST(AppsLinuxRemovalTest, ChangesAfterTheReviewAreRefusedAndNothingIsLost)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    // Each change is made to a home whose plan was just accepted. Unlike in the table of refused
    // plans, edits go to *fresh or the disk only, because here the difference from the reviewed
    // state is what has to be noticed.
    const RefusalCase cases[] = {
        {"AppImage replaced", LinuxKind::appImage,
            [](LinuxRemovalHome &home) {
                const std::string path = home.fixture / "home/Applications/Tool.AppImage";
                // Removing the file first puts a new file at the path instead of new contents into
                // the old one. The replacement is still an executable with the same name, so a
                // check of the path alone would miss it.
                fs::remove(path);
                home.fixture.writeFile("home/Applications/Tool.AppImage", "AI\x02 another program", 0755);
            },
            changed},
        {"program folder gained a file", LinuxKind::homeProgram,
            [](LinuxRemovalHome &home) { home.fixture.writeFile("home/.local/opt/editor/bin/new", "new"); },
            "The selected directory's reviewed identity or contents changed."},
        {"Flatpak uninstalled meanwhile", LinuxKind::userFlatpak,
            [](LinuxRemovalHome &home) { home.flatpak->installed.clear(); }, notInstalled},
        {"simulation now removes more", LinuxKind::debianPackage,
            [](LinuxRemovalHome &home) { home.route->simulate({{"vlc", "vlc-data"}, std::nullopt}); }, changed},
        {"package now essential", LinuxKind::debianPackage,
            [](LinuxRemovalHome &home) { home.route->simulate({{"vlc"}, "vlc is now required."}); }, changed},
        {"system Flatpak gone from the inventory", LinuxKind::systemFlatpak,
            [](LinuxRemovalHome &home) { home.fresh->apps.clear(); },
            "A reviewed owner is missing from the refreshed inventory."},
        {"installer changed", LinuxKind::userFlatpak,
            [](LinuxRemovalHome &home) { home.fresh->apps.front().origin->flatpakOrigin = "elsewhere"; }, changed},
        {"started meanwhile", LinuxKind::userFlatpak,
            [](LinuxRemovalHome &home) { home.fixture.setRunning({{std::nullopt, "org.example.Maps", 4242}}); },
            quitFirst},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        LinuxRemovalHome home(c.kind);
        auto removal = home.removal();
        const auto plan = removal->makePlan(home.inventory, {}, home.selection());
        // The plan has to pass before the change is made, or the refusal below would prove nothing
        // about remove.
        ASSERT_TRUE(plan) << plan.error().message();
        c.change(home);
        // Calls the engine directly, without the records, because a refused removal has nothing to
        // journal.
        const auto result = removal->remove(*plan);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.refusal);
        EXPECT_TRUE(home.route->performed().empty());
        // Questions with "info" are allowed, as planning and checking need them; only an uninstall
        // would mean something was lost.
        for (const std::string &run : verbs(*home.runner))
            EXPECT_FALSE(run.starts_with("uninstall"));
        EXPECT_TRUE(trashNames(home.fixture / "Trash").empty());
        // Read from the reviewed inventory, which clearing *fresh does not touch. Packages and
        // Flatpaks list no program files, so for them the loop checks nothing and the checks above
        // have to do. For the replaced AppImage it is the replacement that must still be there.
        for (const auto &file : home.app().origin->programFiles)
            EXPECT_TRUE(fs::exists(file));
    }
}

// An installer that fails names why, and what it did not remove is not counted as removed;
// a declined prompt is a cancellation.
TEST(AppsLinuxRemovalTest, AFailedOrDeclinedInstallerIsReportedAndNotCounted)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        const char *name;
        LinuxKind kind;
        // Set before the plan is made, yet the plan passes, since these answers are used only when
        // something is really uninstalled.
        std::function<void(LinuxRemovalHome &)> answer;
        AppsTrashStatus status;
        std::vector<std::string> named; // parts of the receipt's message
    };
    const Case cases[] = {
        {"flatpak exits nonzero", LinuxKind::userFlatpak,
            [](LinuxRemovalHome &home) {
                // Exit code 1 makes the fake keep the app installed. The text ends in a newline,
                // which the expected part leaves out.
                home.flatpak->uninstall = {1, {}, "error: org.example.Maps is needed by org.example.Other\n"};
            },
            AppsTrashStatus::failed,
            {"Flatpak couldn't uninstall org.example.Maps.", "error: org.example.Maps is needed by org.example.Other"}},
        {"package manager fails", LinuxKind::debianPackage,
            [](LinuxRemovalHome &home) {
                // The message and the package manager's own line are separate fields, and the
                // receipt must show both.
                home.route->answer({PackageRouteAnswer::Kind::failed, "The package manager stopped with status 100.",
                    {"E: Sub-process /usr/bin/dpkg returned an error code (1)"}});
            },
            AppsTrashStatus::failed,
            {"The package manager stopped with status 100.", "E: Sub-process /usr/bin/dpkg returned an error code (1)"}},
        {"root refuses", LinuxKind::systemFlatpak,
            [](LinuxRemovalHome &home) {
                home.route->answer({PackageRouteAnswer::Kind::refused, "org.example.Chat is not installed.", {}});
            },
            AppsTrashStatus::failed, {"org.example.Chat is not installed."}},
        {"no prompt", LinuxKind::debianPackage,
            [](LinuxRemovalHome &home) {
                home.route->answer({PackageRouteAnswer::Kind::noPrompt, "No administrator prompt is available.", {}});
            },
            AppsTrashStatus::failed, {"No administrator prompt is available."}},
        {"prompt declined", LinuxKind::debianPackage,
            [](LinuxRemovalHome &home) { home.route->answer({PackageRouteAnswer::Kind::declined, {}, {}}); },
            AppsTrashStatus::cancelled, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinuxRemovalHome home(c.kind);
        c.answer(home);
        auto removal = home.removal();
        const auto plan = removal->makePlan(home.inventory, {}, home.selection());
        ASSERT_TRUE(plan) << plan.error().message();
        const auto result = recordsIn(home).remove(*removal, *plan, [] { return Date {}; });
        // A failed installer is not an error of the call. It comes back as a result whose one
        // receipt says what went wrong.
        ASSERT_TRUE(result) << result.error().message();
        ASSERT_EQ(result->receipts.size(), 1u);
        const AppsTrashReceipt &receipt = result->receipts.front();
        EXPECT_EQ(receipt.status, c.status);
        // Nothing left the disk, so no bytes may be claimed, whatever the plan had estimated.
        EXPECT_EQ(receipt.estimatedBytesMoved, 0);
        // Empty for the declined prompt, so its message is not checked.
        for (const std::string &part : c.named)
            EXPECT_NE(receipt.message.find(part), std::string::npos) << receipt.message;
        // Only the declined prompt counts as a cancellation; a missing prompt is a failure like
        // the others.
        EXPECT_EQ(result->cancelled, c.status == AppsTrashStatus::cancelled);
        EXPECT_EQ(result->uninstalledCount(), 0);
        // Activity lists what was removed, so a removal that took nothing writes no entry.
        EXPECT_TRUE(ActivityLog::all(home.fixture / "support/Activity.json").empty());
    }
}

// The user's flatpak runs only as the two command lines the removal needs, seeing only the
// home and data folder of the user's installation.
TEST(AppsLinuxRemovalTest, OnlyTheRemovalsOwnFlatpakCommandLinesAreAllowed)
{
    // No process is started in this test: recognizes() only judges a command that has been put
    // together, so the path need not exist.
    const std::string flatpak = "/usr/bin/flatpak";
    const std::vector<std::string> user {"HOME=/home/alice", "XDG_DATA_HOME=/home/alice/.local/share"};
    // The slash at the end of the home folder is dropped; keeping it would give other strings than
    // the ones allowed below.
    EXPECT_EQ(HomePlaces::forHome("/home/alice/").installationEnvironment(), user);
    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        bool allowed;
        // Used by the cases that give no environment, so those differ from an allowed command only
        // in their program or arguments.
        std::vector<std::string> environment = {"HOME=/home/alice", "XDG_DATA_HOME=/home/alice/.local/share"};
    };
    // The right variables, but with a data folder outside the home, which would point flatpak to
    // another installation.
    const std::vector<std::string> elsewhere {"HOME=/home/alice", "XDG_DATA_HOME=/tmp/share"};
    // Both expected values are present along with one more. The environment must match exactly,
    // because an added variable can redirect flatpak too.
    const std::vector<std::string> more {"HOME=/home/alice", "XDG_DATA_HOME=/home/alice/.local/share",
        "FLATPAK_USER_DIR=/tmp/flatpak"};
    // The first three cases have good arguments and are refused for their environment: empty,
    // changed or with an extra variable. The next two are the allowed commands. The others depart
    // from them in turn: a missing option, the system installation, an option where the id
    // belongs, an id of only two parts, two ids, another verb and another program path.
    const Case cases[] = {
        {flatpak, {"info", "--user", "--show-ref", "org.example.Maps"}, false, {}},
        {flatpak, {"info", "--user", "--show-ref", "org.example.Maps"}, false, elsewhere},
        {flatpak, {"uninstall", "--user", "--noninteractive", "org.example.Maps"}, false, more},
        {flatpak, {"uninstall", "--user", "--noninteractive", "org.example.Maps"}, true},
        {flatpak, {"info", "--user", "--show-ref", "org.example.Maps"}, true},
        {flatpak, {"info", "--user", "org.example.Maps"}, false},
        {flatpak, {"uninstall", "--system", "--noninteractive", "org.example.Maps"}, false},
        {flatpak, {"uninstall", "--user", "--noninteractive", "--all"}, false},
        {flatpak, {"uninstall", "--user", "--noninteractive", "org.example"}, false},
        {flatpak, {"uninstall", "--user", "--noninteractive", "org.example.Maps", "org.example.Chat"}, false},
        {flatpak, {"info", "--user", "-v"}, false},
        {flatpak, {"run", "--user", "org.example.Maps"}, false},
        {"/tmp/flatpak", {"info", "--user", "--show-ref", "org.example.Maps"}, false},
    };
    for (const Case &c : cases) {
        const ChildCommand command {c.executable, c.arguments, 10, 1024, std::nullopt, false, c.environment};
        EXPECT_EQ(AppsInstallers::recognizes(command, flatpak, user), c.allowed)
            << c.arguments.front() << " " << c.arguments.back() << " with " << c.environment.size() << " variables";
    }
}

// The real flatpak and an installation in the test's home, where the user's own is: the app
// as the inventory lists it is uninstalled by the system's flatpak, started as production
// starts it, and its selected container data goes to the Trash, where Recover lists it.
TEST(AppsLinuxRemovalTest, AUserFlatpakIsUninstalledByFlatpakItself)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    // Skipped with the given reason where the real flatpak can't be used, so such a machine
    // doesn't report a failure.
    if (const auto reason = LocalFlatpak::unavailable())
        GTEST_SKIP() << *reason;
    AppsLinuxFixture fixture;
    TemporaryFolder folder;
    LocalFlatpak flatpak(fixture.home(), folder.path());
    // The second app is there to survive: an uninstall that reached too far would take it as well.
    for (const char *id : {"org.example.Maps", "org.example.Other"}) {
        flatpak.addApplication(id);
        flatpak.install(id);
    }
    ASSERT_EQ(flatpak.installedApplications(), (std::vector<std::string> {"org.example.Maps", "org.example.Other"}));
    // Makes sure that the installation lies in the fixture's data folder before anything is
    // uninstalled, and not in that of the account running the tests.
    ASSERT_TRUE(fs::is_directory(fixture.data() + "/flatpak/app/org.example.Maps"));
    fixture.writeFile("home/.var/app/org.example.Maps/config/settings", "selected data");

    const AppsConfiguration configuration = fixture.linuxConfiguration();
    // Holds its own copy of the configuration and reads the disk anew on each call, so the
    // engine's fresh inventory shows what really is installed at that moment.
    const auto scan = [configuration](std::stop_token) { return AppsInventory {configuration}.scan(); };
    const auto inventory = scan({});
    ASSERT_TRUE(inventory) << inventory.error().message();
    // An app without an origin yields an empty optional, which can't equal the id, so the search
    // passes over it without reading a missing origin.
    const auto maps = std::ranges::find(inventory->apps, std::optional<std::string>("org.example.Maps"),
        [](const AppsApplication &app) { return app.origin ? app.origin->flatpakID : std::nullopt; });
    ASSERT_NE(maps, inventory->apps.end());
    const auto related = AppsAssociatedData::collect(*maps, *inventory, configuration, {}, {});
    ASSERT_TRUE(related) << related.error().message();
    const std::string container = fixture.home() + "/.var/app/org.example.Maps";
    const auto data = std::ranges::find(related->items, container, &AppsAssociatedItem::url);
    ASSERT_NE(data, related->items.end());
    ASSERT_EQ(data->kind, AppsAssociatedKind::container);

    // Required to build the installers, though a user's Flatpak is not removed through it.
    const auto route = std::make_shared<FakePackageRoute>();
    // A function because two engines are built in this test, and each gets installers of its own.
    const auto installers = [&] {
        return AppsInstallers::through(std::make_shared<CommandAllowList>(),
            std::string(systemTool("/usr/bin/flatpak").value_or("")), route, folder.path(), configuration.places());
    };
    AppsRemoval removal(configuration, nullptr, scan, installers());
    const AppsRemovalSelection selection {{maps->id}, {data->id}, AppsRemovalIntent::uninstall};
    // The related data is keyed by the app's id, and the selection names the container by its item
    // id; the plan needs both to include it.
    const auto plan = removal.makePlan(*inventory, {{maps->id, *related}}, selection);
    ASSERT_TRUE(plan) << plan.error().message();
    const AppsRemovalRecords records {fixture / "support/Recovery.json",
        RecoveryJournal::trash(AppsLocalTrashTransport::trashLocation(configuration)), fixture / "support/Activity.json"};
    const auto result = records.remove(removal, *plan, [] { return Date {}; });
    ASSERT_TRUE(result) << result.error().message();
    // The app is uninstalled for good and its container moved, so each way counts one.
    EXPECT_EQ(result->uninstalledCount(), 1);
    EXPECT_EQ(result->trashedCount(), 1);
    for (const AppsTrashReceipt &receipt : result->receipts)
        EXPECT_NE(receipt.status, AppsTrashStatus::failed) << receipt.message;
    EXPECT_EQ(flatpak.installedApplications(), std::vector<std::string> {"org.example.Other"});
    EXPECT_FALSE(fs::exists(container));
    // Only the container can be put back, so the journal lists one item although the removal had
    // two.
    const auto recover = RecoveryJournal::current(records.recoveryJournal, records.trash);
    ASSERT_EQ(recover.size(), 1u);
    EXPECT_EQ(recover.front().original, container);
    EXPECT_EQ(recover.front().feature, "Apps");
    EXPECT_TRUE(fs::exists(recover.front().trashed + "/config/settings"));

    // Gone now: a second plan is refused by flatpak's own answer.
    AppsRemoval again(configuration, nullptr, scan, installers());
    // The old inventory still lists the app, so the plan gets as far as asking whether it is
    // installed.
    const auto second = again.makePlan(*inventory, {}, {{maps->id}, {}, AppsRemovalIntent::uninstall});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), notInstalled);
}

// An AppImage listed from its folder alone goes to the Trash, and Recover can put it back.
TEST(AppsLinuxRemovalTest, AnAppImageWithoutAnEntryGoesToTheTrash)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsLinuxFixture fixture;
    const std::string file = fixture.home() + "/Downloads/Obsidian-1.5.2-x86_64.AppImage";
    // Kept so that its length can be compared with the file in the Trash at the end.
    const std::string bytes = AppsLinuxFixture::appImage({}, 3000);
    fixture.writeFile("home/Downloads/Obsidian-1.5.2-x86_64.AppImage", bytes, 0755);
    const AppsConfiguration configuration = fixture.linuxConfiguration();
    const auto scan = [configuration](std::stop_token) { return AppsInventory {configuration}.scan(); };
    const auto flatpak = std::make_shared<FakeFlatpak>();
    const auto runner = flatpak->runner(flatpak);
    const auto installers = std::make_shared<const AppsInstallers>(AppsInstallers::Tools {runner, fakeFlatpakProgram,
        std::make_shared<FakePackageRoute>(), configuration.places().installationEnvironment()});
    const auto inventory = scan({});
    ASSERT_TRUE(inventory) << inventory.error().message();
    // No desktop entry is written in this test, so the one app comes from the file itself.
    ASSERT_EQ(inventory->apps.size(), 1u);
    const AppsApplication &app = inventory->apps.front();
    // With no entry to point to, the file's own path serves as the id, and it is also the one path
    // the plan moves.
    ASSERT_EQ(app.id, file);

    AppsRemoval removal(configuration, nullptr, scan, installers);
    const auto plan = removal.makePlan(*inventory, {}, {{app.id}, {}, AppsRemovalIntent::uninstall});
    ASSERT_TRUE(plan) << plan.error().message();
    ASSERT_EQ(plan->entries.size(), 1u);
    EXPECT_EQ(plan->entries.front().url, file);
    const AppsRemovalRecords records {fixture / "support/Recovery.json",
        RecoveryJournal::trash(AppsLocalTrashTransport::trashLocation(configuration)), fixture / "support/Activity.json"};
    const auto result = records.remove(removal, *plan, [] { return Date {}; });
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->trashedCount(), 1);
    EXPECT_EQ(result->uninstalledCount(), 0);
    // An AppImage has no installer, so not even a question may go to flatpak.
    EXPECT_TRUE(runner->commands().empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    const auto recover = RecoveryJournal::current(records.recoveryJournal, records.trash);
    ASSERT_EQ(recover.size(), 1u);
    EXPECT_EQ(recover.front().original, file);
    EXPECT_EQ(recover.front().feature, "Apps");
    // Equal sizes show that the AppImage itself lies in the Trash and not a link or a folder
    // around it.
    EXPECT_EQ(fs::file_size(recover.front().trashed), bytes.size());
}

// Each item goes into the Trash itself, listed there under its own place, beside what another
// program trashed under the same name: the desktop's Restore puts one back where it was, and
// Recover then lists only the others and puts those back.
TEST(AppsLinuxRemovalTest, TheDesktopsTrashListsAndRestoresEachItemAtItsPlace)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsLinuxFixture fixture;
    // The program folder and the settings folder share the last name "quillpad", as does the item
    // already in the Trash, so three things compete for one name there.
    const std::string program = fixture.home() + "/opt/quillpad";
    const std::string entry = fixture.data() + "/applications/quillpad.desktop";
    const std::string data = fixture.home() + "/.config/quillpad";
    fixture.writeFile("home/opt/quillpad/bin/quillpad", std::string(2000, 'q'), 0755);
    fixture.writeFile("home/opt/quillpad/lib/libquill.so", std::string(1000, 'l'));
    fixture.writeFile("home/.local/share/applications/quillpad.desktop",
        "[Desktop Entry]\nType=Application\nName=Quillpad\nExec=" + program + "/bin/quillpad\n");
    fixture.writeFile("home/.config/quillpad/settings", "settings", 0600);
    const std::string trash = fixture / "Trash";
    // The parent is listed first because the other two folders are made inside it.
    for (const char *folder : {"Trash", "Trash/files", "Trash/info"})
        fixture.makeFolder(folder, 0700);
    fixture.writeFile("Trash/files/quillpad", "another program's");
    // Gives the other program's item its own original place, which must still be there unchanged
    // after the removal and the restore.
    fixture.writeFile("Trash/info/quillpad.trashinfo", "[Trash Info]\nPath=/elsewhere/quillpad\n");

    const AppsConfiguration configuration = fixture.linuxConfiguration();
    const auto inventory = AppsInventory {configuration}.scan();
    ASSERT_TRUE(inventory) << inventory.error().message();
    ASSERT_EQ(inventory->apps.size(), 1u);
    const AppsApplication &app = inventory->apps.front();
    const auto related = AppsAssociatedData::collect(app, *inventory, configuration, {}, {});
    ASSERT_TRUE(related) << related.error().message();
    const auto settings = std::ranges::find(related->items, data, &AppsAssociatedItem::url);
    ASSERT_NE(settings, related->items.end());

    // The engine and its records as the application wires them.
    AppsRemoval removal(configuration);
    const auto plan
        = removal.makePlan(*inventory, {{app.id, *related}}, {{app.id}, {settings->id}, AppsRemovalIntent::uninstall});
    ASSERT_TRUE(plan) << plan.error().message();
    const AppsRemovalRecords records
        = AppsRemovalRecords::forLayout(HomeLayout::forHome(fixture.home(), ::getuid()), configuration);
    const auto result = records.remove(removal, *plan, [] { return Date {}; });
    ASSERT_TRUE(result) << result.error().message();
    // The settings folder, the desktop entry and the program folder.
    ASSERT_EQ(result->trashedCount(), 3);
    std::map<std::string, std::string> taken; // original → its name in the Trash
    for (const AppsTrashReceipt &receipt : result->receipts) {
        ASSERT_TRUE(receipt.destination) << receipt.message;
        // Each item lies directly in "files" and not in a folder made for the batch; the desktop's
        // Trash could not restore such items one by one.
        EXPECT_EQ(fs::path(*receipt.destination).parent_path(), trash + "/files");
        const std::string name = fs::path(*receipt.destination).filename();
        // The desktop reads the original place from the item's info file, so that has to agree
        // with the receipt.
        EXPECT_EQ(desktopTrashPaths(trash)[name], receipt.source);
        taken.emplace(receipt.source, name);
    }
    // Related data goes first.
    EXPECT_EQ(taken, (std::map<std::string, std::string> {{data, "quillpad.2"}, {entry, "quillpad.desktop"},
                         {program, "quillpad.3"}}));
    EXPECT_FALSE(fs::exists(program));

    // Restores the settings as a file manager would, without telling the journal.
    ASSERT_TRUE(desktopRestore(trash, taken.at(data)).has_value());
    EXPECT_EQ(fs::file_size(data + "/settings"), 8u);
    // The journal still has a record of all three items, and has to leave out the one that is no
    // longer in the Trash.
    const auto listed = RecoveryJournal::current(records.recoveryJournal, records.trash);
    std::set<std::string> originals;
    for (const RecoveryEntry &item : listed)
        originals.insert(item.original);
    EXPECT_EQ(originals, (std::set {entry, program}));

    // The two remaining items come from one removal, so they form one batch and go back together.
    const auto batches = RecoveryBatch::group(listed);
    ASSERT_EQ(batches.size(), 1u);
    const auto back = RecoveryJournal::putBack(
        batches.front(), records.recoveryJournal, AppsLocalTrashTransport::trashLocation(configuration));
    EXPECT_EQ(back.restored, 2);
    EXPECT_TRUE(back.failures.empty());
    EXPECT_EQ(fs::file_size(program + "/bin/quillpad"), 2000u);
    EXPECT_TRUE(fs::is_regular_file(entry));
    // The other program's item must be the only one left: putting the batch back may not take it
    // along or overwrite it.
    EXPECT_EQ(trashNames(trash), std::vector<std::string> {"quillpad"});
    EXPECT_TRUE(RecoveryJournal::current(records.recoveryJournal, records.trash).empty());
}

// The list drops an application once its installer removed it or one of its own files left,
// and keeps it when its removal failed or stopped.
TEST(AppsLinuxRemovalTest, TheListDropsWhatTheRemovalTookAway)
{
    // Has no origin, so only its own path can match a receipt. The paths in this test are plain
    // text and nothing is read from disk.
    AppsApplication bundle;
    bundle.url = "/home/alice/Applications/Notes.app";
    AppsApplication appImage;
    appImage.url = "/home/alice/.local/share/applications/tool.desktop";
    appImage.origin = AppsLinuxOrigin {};
    // The app is listed under its entry's path, but a receipt may name either file. The cases
    // below use the AppImage file, so the match has to go through this list.
    appImage.origin->programFiles = {"/home/alice/Applications/Tool.AppImage", appImage.url};
    AppsApplication package;
    package.url = "/usr/share/applications/vlc.desktop";
    package.origin = AppsLinuxOrigin {};
    const std::vector apps {bundle, appImage, package};
    struct Case {
        std::string source;
        AppsTrashStatus status;
        std::set<std::string> removed;
    };
    // A file found missing counts like one that was trashed, since it is gone either way, and one
    // of an app's files is enough to drop the app. Failed, cancelled and kept leave the app in
    // place, so the expected set is empty.
    const Case cases[] = {
        {bundle.url, AppsTrashStatus::trashed, {bundle.url}},
        {"/home/alice/Applications/Tool.AppImage", AppsTrashStatus::trashed, {appImage.url}},
        {"/home/alice/Applications/Tool.AppImage", AppsTrashStatus::missing, {appImage.url}},
        {package.url, AppsTrashStatus::uninstalled, {package.url}},
        {package.url, AppsTrashStatus::failed, {}},
        {package.url, AppsTrashStatus::cancelled, {}},
        {"/home/alice/Applications/Tool.AppImage", AppsTrashStatus::kept, {}},
    };
    for (const Case &c : cases) {
        // Each case has a result with a single receipt, so an earlier case can't add to the set
        // that is compared.
        AppsRemovalResult result;
        result.receipts.push_back({"id", c.source, std::nullopt, c.status, 0, ""});
        EXPECT_EQ(result.removedApplications(apps), c.removed) << c.source << " " << toString(c.status);
    }
}

} // namespace
} // namespace quarnvel::test
