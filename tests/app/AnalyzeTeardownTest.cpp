#include "../analyze/controller/AnalyzeControllerFixture.h"
#include "../analyze/engine/AnalyzeFixture.h"
#include "ProductionApp.h"
#include "analyze/controller/AnalyzeController.h"
#include "app/AnalyzePageEnvironment.h"
#include "app/AppModel.h"
#include "ui/AppNavigation.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// The window goes while Analyze sizes more folders, the sizing held running by a scan that
// ends only when it is stopped: the page stops its work and the window goes down cleanly,
// with the footer's control focused as a keyboard user leaves it.
TEST(AnalyzeTeardown, TheWindowGoesWhileMoreFoldersAreSized)
{
    test::ProductionApp app;
    test::AnalyzeFixture fixture;
    test::FakeAnalyzeScans<AnalyzeScanResult> scans;
    AppEnvironment environment = app.environment();
    environment.analyze = AnalyzePageEnvironment::production(app.layout);
    environment.analyze->configuration = fixture.configuration();
    environment.analyze->search.configuration = [&fixture] { return fixture.configuration(); };
    environment.analyze->search.index = {};
    environment.analyze->openFile = [](const std::string &) {};
    environment.analyze->dependencies.scan = scans.function();
    environment.analyze->dependencies.automaticRefinementDelay = std::chrono::milliseconds(0);
    app.launch(std::move(environment));
    app.delegate->model().navigation().setPage(AppPage::analyze);
    ASSERT_TRUE(test::waitUntil([&] { return scans.count() == 1; }));
    scans.answer(0, test::folderResult(scans.call(0).location, 3, true));
    AnalyzeController &analyze = *app.delegate->model().analyze();
    ASSERT_TRUE(test::waitUntil([&] { return scans.count() == 2 && analyze.refining(); }));
    test::settleViews();
    QWidget *stop = test::only<QWidget>(app.window(), QStringLiteral("qv-analyze-stop-sizing"));
    ASSERT_TRUE(stop);
    app.window().activateWindow();
    stop->setFocus(Qt::TabFocusReason);

    app.delegate.reset();
    EXPECT_TRUE(scans.call(1).stop.stop_requested());
}

} // namespace
} // namespace quarnvel
