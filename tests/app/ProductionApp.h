#pragma once

#include "app/PreviewAppDelegate.h"
#include "app/PreviewAppEnvironment.h"
#include "app/PreviewModel.h"
#include "clean/controller/CleanController.h"
#include "support/TemporaryFolder.h"
#include "support/qt/ViewQueries.h"

#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace quarnvel::test {

// The application as main() wires it, over a temporary home.
struct ProductionApp {
    test::TemporaryFolder folder;
    HomeLayout layout = HomeLayout::forHome(folder / "home", ::getuid(), folder / "run");
    int terminations = 0;
    std::unique_ptr<PreviewAppDelegate> delegate;

    ProductionApp()
    {
        folder.makeFolder("home", 0700);
        folder.makeFolder("run", 0700);
    }

    [[nodiscard]] PreviewAppEnvironment environment() const
    {
        return PreviewAppEnvironment::production(layout, {QStringLiteral("quarnvel")});
    }

    void launch(PreviewAppEnvironment environment)
    {
        environment.terminate = [this] { ++terminations; };
        delegate = std::make_unique<PreviewAppDelegate>(std::move(environment));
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
};

} // namespace quarnvel::test
