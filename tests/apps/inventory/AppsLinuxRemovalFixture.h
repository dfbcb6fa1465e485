/*
 * Sets up a test home with one Linux application of a chosen kind and an AppsRemoval engine wired
 * to it. LinuxRemovalHome writes the application's files, measures them and records the result in
 * its inventory, then copies that to the fresh inventory the engine's scan returns. The engine's
 * installers reach a scripted flatpak and a fake administrator route, and both record what they
 * were asked. These parts sit behind shared pointers, so a test can change them after the engine
 * or plan exists and the next call sees the change. A test that edits the inventory itself must
 * copy it to the fresh one again if the two are to agree.
 */
#pragma once

#include "AppsFixture.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsInstallers.h"
#include "apps/inventory/AppsRemoval.h"
#include "privileged/PackageRoute.h"
#include "support/ScriptedRunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quarnvel::test {

// The administrator route as a test sets it: what the simulation says and what root answers.
class FakePackageRoute final : public PackageRoute {
public:
    PackageRemovalSimulation simulateRemoval(const std::string &package, std::stop_token) const override
    {
        std::lock_guard guard(m_mutex);
        m_simulated.push_back(package);
        return m_simulation;
    }
    PackageRouteAnswer perform(const PackageRouteRequest &request, std::stop_token) const override
    {
        std::lock_guard guard(m_mutex);
        // Recorded before the answer is returned, so a request that the scripted answer refuses,
        // fails or declines still shows in performed().
        m_performed.push_back(request);
        return m_answer;
    }
    void simulate(PackageRemovalSimulation simulation)
    {
        std::lock_guard guard(m_mutex);
        m_simulation = std::move(simulation);
    }
    void answer(PackageRouteAnswer answer)
    {
        std::lock_guard guard(m_mutex);
        m_answer = std::move(answer);
    }
    [[nodiscard]] std::vector<PackageRouteRequest> performed() const
    {
        std::lock_guard guard(m_mutex);
        return m_performed;
    }

private:
    // Mutable because the two overrides are const but still lock and record their calls.
    mutable std::mutex m_mutex;
    PackageRemovalSimulation m_simulation;
    // Done unless a test calls answer(), so a package removal succeeds by default.
    PackageRouteAnswer m_answer {PackageRouteAnswer::Kind::done, {}, {}};
    mutable std::vector<std::string> m_simulated;
    mutable std::vector<PackageRouteRequest> m_performed;
};

// What the user's flatpak answers: which ids are installed and how an uninstall ends.
struct FakeFlatpak {
    std::mutex mutex;
    std::set<std::string> installed;
    ChildCommandResult uninstall {0, {}, {}, false, false, false};

    // Pass the pointer that owns this object: the lambda captures it, so the state lives as long
    // as the runner does.
    [[nodiscard]] std::shared_ptr<ScriptedRunner> runner(const std::shared_ptr<FakeFlatpak> &self) const
    {
        return std::make_shared<ScriptedRunner>([self](const ChildCommand &command, std::stop_token) {
            std::lock_guard guard(self->mutex);
            ChildCommandResult result {0, {}, {}, false, false, false};
            // The verb is the first argument and the id the last, so a command without arguments
            // must not reach this runner.
            const std::string &id = command.arguments.back();
            if (command.arguments.front() == "info")
                result.exitCode = self->installed.contains(id) ? 0 : 1;
            if (command.arguments.front() == "uninstall") {
                result = self->uninstall;
                // Only a successful uninstall takes the id away; after a scripted failure a later
                // "info" still finds the app.
                if (result.exitCode == 0)
                    self->installed.erase(id);
            }
            return std::expected<ChildCommandResult, ChildCommandError>(result);
        });
    }
};

inline const std::string fakeFlatpakProgram = "/fixture/bin/flatpak";

// The kinds of Linux applications and how each comes to the removal.
enum class LinuxKind { appImage, homeProgram, userFlatpak, debianPackage, systemFlatpak };

// A fixture home whose inventory holds one Linux application of a kind, written by hand as
// the discovery gives it, and the engine with fake installers and a changeable fresh inventory.
struct LinuxRemovalHome {
    AppsFixture fixture;
    std::shared_ptr<FakeFlatpak> flatpak = std::make_shared<FakeFlatpak>();
    // Built from flatpak, so it must stay declared after it.
    std::shared_ptr<ScriptedRunner> runner = flatpak->runner(flatpak);
    std::shared_ptr<FakePackageRoute> route = std::make_shared<FakePackageRoute>();
    // What the engine finds when it scans again, as opposed to inventory, which a test hands to
    // makePlan as the reviewed state.
    std::shared_ptr<AppsInventoryResult> fresh = std::make_shared<AppsInventoryResult>();
    AppsInventoryResult inventory;

    explicit LinuxRemovalHome(LinuxKind kind)
    {
        inventory.isComplete = true;
        inventory.ownerInventoryIsComplete = true;
        // application() also writes files and primes the fakes, and it needs the members above;
        // the copy to fresh comes after it so that both inventories start equal.
        inventory.apps.push_back(application(kind));
        *fresh = inventory;
    }

    [[nodiscard]] AppsConfiguration configuration() const { return fixture.configuration(); }
    [[nodiscard]] const AppsApplication &app() const { return inventory.apps.front(); }
    [[nodiscard]] std::shared_ptr<const AppsInstallers> installers() const
    {
        return std::make_shared<const AppsInstallers>(AppsInstallers::Tools {runner, fakeFlatpakProgram, route, configuration().places().installationEnvironment()});
    }
    [[nodiscard]] std::unique_ptr<AppsRemoval> removal(std::shared_ptr<const AppsInstallers> with = {}) const
    {
        // The scan holds the pointer and copies the inventory on each call, so edits to *fresh
        // after this point reach the engine. Installers given by the caller replace the fake ones.
        return std::make_unique<AppsRemoval>(configuration(), nullptr,
            [fresh = fresh](std::stop_token) { return AppsResult<AppsInventoryResult>(*fresh); },
            with ? std::move(with) : installers());
    }
    [[nodiscard]] AppsRemovalSelection selection() const
    {
        return {{app().id}, {}, AppsRemovalIntent::uninstall};
    }

    // The entry (absolute) with its snapshot as the inventory measures it.
    [[nodiscard]] AppsApplication entryApplication(const std::string &relativeEntry, AppsSource source,
        AppsLinuxOrigin origin) const
    {
        // The entry must be on disk before it is measured below. Program files have to be written
        // by the caller first.
        fixture.writeFile(relativeEntry, "[Desktop Entry]\nType=Application\nName=App\nExec=app\n");
        AppsApplication app;
        app.url = fixture / relativeEntry;
        app.id = app.url;
        app.displayName = "App";
        app.bundleID = origin.flatpakID ? *origin.flatpakID : origin.desktopID;
        app.source = source;
        app.metadataIsComplete = true;
        origin.desktopEntry = app.url;
        // The paths arrive relative to the fixture and become absolute here; origin is a copy, so
        // the caller's list keeps its relative paths.
        for (std::string &file : origin.programFiles)
            file = fixture / file;
        std::int64_t bytes = 0;
        // Without program files, as for packages and Flatpaks, the size is that of the entry
        // alone. Otherwise the entry counts only if the list names it.
        for (const std::string &file : origin.programFiles.empty() ? std::vector {app.url} : origin.programFiles) {
            const auto measured = AppsFS::measure(file, configuration());
            EXPECT_TRUE(measured) << file;
            if (measured)
                bytes += measured->size.allocatedBytes;
        }
        const auto measured = AppsFS::measure(app.url, configuration());
        if (measured)
            app.snapshot = measured->snapshot;
        app.size.state = AppsMeasurementState::complete;
        app.size.allocatedBytes = bytes;
        app.size.logicalBytes = bytes;
        app.origin = std::move(origin);
        return app;
    }

    // Const, yet it changes the fixture, the flatpak's installed set and the route's simulation. A
    // test may call it again to put a second application in the same home.
    [[nodiscard]] AppsApplication application(LinuxKind kind) const
    {
        AppsLinuxOrigin origin;
        switch (kind) {
        case LinuxKind::appImage:
            fixture.writeFile("home/Applications/Tool.AppImage", std::string("\x7f" "ELF\x02\x01\x01\x00AI\x02", 11)
                + std::string(3000, 't'), 0755);
            origin.desktopID = "tool";
            origin.programFiles = {"home/Applications/Tool.AppImage", "home/.local/share/applications/tool.desktop"};
            return entryApplication("home/.local/share/applications/tool.desktop", AppsSource::appImage, origin);
        case LinuxKind::homeProgram:
            fixture.writeFile("home/.local/opt/editor/bin/editor", std::string(2000, 'e'), 0755);
            fixture.writeFile("home/.local/opt/editor/share/readme", "readme");
            origin.desktopID = "editor";
            // The folder is listed as a whole, so its two files move as one item and the plan gets
            // two entries: the folder and the desktop entry.
            origin.programFiles = {"home/.local/opt/editor", "home/.local/share/applications/editor.desktop"};
            return entryApplication("home/.local/share/applications/editor.desktop", AppsSource::homeProgram, origin);
        case LinuxKind::userFlatpak:
            origin.desktopID = "org.example.Maps";
            origin.flatpakID = "org.example.Maps";
            origin.flatpakBranch = "stable";
            origin.flatpakOrigin = "flathub";
            // Makes "info" exit with 0 for this id; without it the plan is refused as not
            // installed.
            flatpak->installed.insert("org.example.Maps");
            return entryApplication("home/.local/share/flatpak/exports/share/applications/org.example.Maps.desktop",
                AppsSource::flatpak, origin);
        case LinuxKind::debianPackage:
            origin.desktopID = "vlc";
            origin.package = "vlc";
            origin.systemInstallation = true;
            // Removing vlc takes only vlc, nothing protects it, and it frees 12 KiB, which the
            // tests expect as 12 * 1024 = 12288 bytes.
            route->simulate({{"vlc"}, std::nullopt, {{"vlc", 12}}});
            return entryApplication("usr/share/applications/vlc.desktop", AppsSource::debianPackage, origin);
        case LinuxKind::systemFlatpak:
            origin.desktopID = "org.example.Chat";
            origin.flatpakID = "org.example.Chat";
            origin.flatpakOrigin = "flathub";
            // Goes through the administrator route, so the user's flatpak is not told of this app.
            origin.systemInstallation = true;
            return entryApplication("var/lib/flatpak/exports/share/applications/org.example.Chat.desktop",
                AppsSource::flatpak, origin);
        }
        return {};
    }
};

} // namespace quarnvel::test
