#pragma once

#include "../analyze/engine/AnalyzeFixture.h"
#include "analyze/engine/AnalyzeScanner.h"
#include "app/AppDelegate.h"
#include "app/AppEnvironment.h"
#include "app/AppModel.h"
#include "clean/controller/CleanController.h"
#include "support/TemporaryFolder.h"
#include "support/qt/ViewQueries.h"

#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace quarnvel::test {

// The application as main() wires it, over a temporary home, with the machine it would
// measure made of fixtures: Analyze's disk with one connected drive, the capacity of the
// home's volume and the facts the diagnostics read. Nothing it shows depends on this
// machine's own disks or mounts.
struct ProductionApp {
    test::TemporaryFolder folder;
    HomeLayout layout = HomeLayout::forHome(folder / "home", ::getuid(), folder / "run");
    test::AnalyzeFixture disk;
    int terminations = 0;
    std::unique_ptr<AppDelegate> delegate;

    ProductionApp()
    {
        folder.makeFolder("home", 0700);
        folder.makeFolder("run", 0700);
        folder.makeFolder("machine/proc");
        folder.makeFolder("machine/sys");
        disk.makeFolder("media/Backup");
    }

    [[nodiscard]] FileUrl drive() const { return FileUrl::directory(disk / "media/Backup"); }

    [[nodiscard]] AppEnvironment environment() const
    {
        AppEnvironment environment = AppEnvironment::production(layout, {QStringLiteral("quarnvel")});
        const AnalyzeScanConfiguration configuration = disk.configuration().replacingExternalVolumes({drive()});
        environment.analyze->configuration = configuration;
        environment.analyze->search.configuration = [configuration] { return configuration; };
        environment.analyze->search.index = {};
        // The disk's figures are the fixture's, not those of the volume the temporary folder lies on.
        const auto usage = [](const FileUrl &) {
            return std::optional(AnalyzeVolumeUsage {500'000'000'000, 200'000'000'000, 300'000'000'000, {}});
        };
        const auto scanner = [usage](const AnalyzeScanConfiguration &disk) {
            AnalyzeScanner scanner = AnalyzeScanner::forConfiguration(disk);
            scanner.fixtureVolumeUsageRead = usage;
            return scanner;
        };
        environment.analyze->dependencies.volumeUsage = usage;
        environment.analyze->dependencies.scan
            = [scanner](const AnalyzeScanConfiguration &disk, const AnalyzeLocation &location,
                  const AnalyzeControllerDependencies::Progress &progress,
                  std::stop_token stop) { return scanner(disk).scan(location, progress, std::move(stop)); };
        environment.analyze->dependencies.biggestFiles
            = [scanner](const AnalyzeScanConfiguration &disk, const AnalyzeLocation &location,
                  const AnalyzeControllerDependencies::Progress &progress, std::stop_token stop) {
                  return scanner(disk).biggestFiles(
                      location, AnalyzeControllerDependencies::biggestFilesLimit, progress, std::move(stop));
              };
        environment.homeVolume = [] { return std::optional(VolumeCapacity {500'000'000'000, 200'000'000'000}); };
        environment.diagnosticsRoots = {.procRoot = folder / "machine/proc",
            .sysfsRoot = folder / "machine/sys",
            .osRelease = {.primary = folder / "machine/os-release", .fallback = folder / "machine/os-release"},
            .mountTable = folder / "machine/mountinfo",
            .flatpakInfo = folder / "machine/.flatpak-info",
            .startupVolume = disk.root(),
            .systemBus = {}};
        return environment;
    }

    void launch(AppEnvironment environment)
    {
        environment.terminate = [this] { ++terminations; };
        // A refused launch fails the test instead of waiting at an alert nobody answers.
        environment.refuseLaunch = [](const QString &message) { ADD_FAILURE() << message.toStdString(); };
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        ASSERT_TRUE(delegate->launch());
        test::settleViews();
    }
    void launch() { launch(environment()); }

    [[nodiscard]] QMainWindow &window() const { return *delegate->window(); }
    [[nodiscard]] CleanController &clean() const { return delegate->model().clean(); }

    [[nodiscard]] bool scanned()
    {
        delegate->model().clean().startScan();
        const bool ended = QTest::qWaitFor([&] { return clean().phase() != CleanPhase::scanning; }, 60'000);
        test::settleViews();
        return ended && clean().phase() == CleanPhase::review;
    }

    // What the Analyze page's Disks menu offers, as the user reads it; nothing when the
    // menu is not shown.
    [[nodiscard]] QStringList disksMenu() const
    {
        const QList<QToolButton *> disks = test::shown<QToolButton>(window(), QStringLiteral("qv-analyze-disks"));
        if (disks.size() != 1 || !disks.front()->menu())
            return {};
        QStringList entries;
        for (const QAction *action : disks.front()->menu()->actions())
            if (!action->isSeparator())
                entries << action->text();
        return entries;
    }
};

} // namespace quarnvel::test
