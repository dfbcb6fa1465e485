/*
 * Drives one AI cleanup through the real window, from the scan button to putting the folder back.
 * The test prepares an aged folder in a temporary home, launches an AppDelegate on it and then
 * acts through clicks and keys, reading the outcome from the controller, the disk and the widgets.
 * The steps depend on each other: the scan supplies the selection, the review makes the plan, the
 * confirmation moves the folder away, and Recover can list only what was moved.
 */
#include "FakeFeatures.h"
#include "aitools/controller/AIToolController.h"
#include "aitools/engine/AIToolCaptureFixture.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "aitools/ui/AIToolConfirmation.h"
#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/AppWindow.h"
#include "platform/PropertyListStore.h"
#include "support/qt/SettleBackground.h"
#include "support/qt/ViewQueries.h"
#include "ui/AppNavigation.h"
#include "ui/QVElidedLabel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

using test::only;
using test::settleViews;
using test::shown;

// The application's own window, built by its delegate and root model over a fixture home
// whose AI engines are the production ones in a fixture namespace: scan, select, confirm,
// clean, then Recover lists the folder and puts it back.
TEST(AIRoad, ScanSelectConfirmCleanAndPutBack)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "AI cleanup runs only for an unprivileged account";
    test::AIToolCaptureFixture home;
    home.makeFolder(".codex/.tmp/old");
    home.writeFile(".codex/.tmp/old/data", "temp");
    // Ageing comes after the write, because creating a file in a folder renews the folder's
    // modification time.
    home.age(".codex/.tmp/old", std::chrono::days(30));
    home.makeFolder("run", 0700);
    AIToolEnvironment environment;
    environment.isFixture = true;
    // Answers with a default activity, so the outcome doesn't depend on what is running on the
    // test machine.
    environment.activity = [](std::stop_token) -> AIToolResult<AIToolActivity> { return AIToolActivity {}; };
    const HomeLayout layout = HomeLayout::forHome(home.home(), ::getuid(), home / "run");

    AppEnvironment e;
    e.layout = layout;
    e.arguments = {QStringLiteral("quarnvel")};
    e.instanceFolder = home / "run/Quarnvel";
    e.instanceWait = std::chrono::milliseconds {100};
    e.trayAvailable = [] { return false; };
    e.homeVolume = [] { return std::optional(VolumeCapacity {1'000'000'000'000, 250'000'000'000}); };
    // Drops the callback, so nothing handed to this timer runs during the test.
    e.stepTimer = [](QObject *, std::function<void()>) {};
    e.terminate = [] {};
    e.clean = test::quietClean();
    // Declared before the delegate because the reveal callback holds a reference to it; locals are
    // destroyed in reverse order, so it outlives the delegate.
    std::vector<std::string> revealed;
    e.reveal = [&](const std::string &path) { revealed.push_back(path); };
    e.ai = AIToolControllerDependencies::forConfiguration(home.configuration(), environment, layout,
        std::make_shared<PropertyListStore>(home.root() + "/ai-preferences.plist"));
    AppDelegate delegate(std::move(e));
    ASSERT_TRUE(delegate.launch());
    QMainWindow *window = delegate.window();
    ASSERT_TRUE(window);
    AIToolController &ai = delegate.model().ai();
    delegate.model().navigation().setAiVisible(true);
    settleViews();
    // Waits up to 60 seconds for the controller to go idle, then lets the views catch up. A
    // timeout is recorded without ending the test, so the assertions that follow can still say
    // what went wrong.
    const auto settle = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ai.isBusy(); }, 60'000));
        settleViews();
    };

    ASSERT_TRUE(test::clickWhenEnabled(only<QAbstractButton>(*window, "qv-ai-scan")));
    settle();
    ASSERT_TRUE(ai.result()) << ai.errorMessage().value_or("");
    // Nothing was clicked in the list: the scan itself selected the aged folder, and the review
    // button needs that selection.
    EXPECT_EQ(ai.selectedItems().size(), 1u);
    test::saveScreenshot(*window, "ai-road-review");
    ASSERT_TRUE(test::clickWhenEnabled(only<QAbstractButton>(*window, "qv-ai-review")));
    settle();
    // A plan waiting for confirmation holds the window on this page.
    EXPECT_TRUE(delegate.model().hasPendingPlan());
    auto *sheet = window->findChild<AIToolConfirmation *>("qv-ai-confirmation");
    ASSERT_TRUE(sheet) << ai.errorMessage().value_or("");
    // Return on the sheet stands for the user's confirmation; until then the plan is only pending
    // and the folder is still in place.
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    ASSERT_EQ(ai.receipts().size(), 1u);
    EXPECT_EQ(ai.receipts()[0].status, AIToolReceiptStatus::movedToTrash) << ai.receipts()[0].message;
    EXPECT_FALSE(test::AIToolCaptureFixture::exists(home / ".codex/.tmp/old"));
    EXPECT_EQ(test::textOf(*window, "qv-ai-footer-status"), "1 item cleaned");
    test::saveScreenshot(*window, "ai-road-cleaned");

    // Recover lists the folder under the feature and puts it back.
    ASSERT_TRUE(test::clickWhenEnabled(only<QAbstractButton>(*window, "qv-ai-back")));
    delegate.model().navigation().setScope(ScopeTopic::recover);
    test::settleBackground();
    auto *root = window->findChild<AppWindow *>();
    ASSERT_TRUE(root);
    QDialog *recover = root->openSheet();
    ASSERT_TRUE(recover);
    // The sheet can be open before its rows are there, so the test waits for a row rather than
    // reading the list at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown<QWidget>(*recover, "qv-recover-entry").isEmpty(); }, 60'000));
    const QList<QWidget *> entries = shown<QWidget>(*recover, "qv-recover-entry");
    ASSERT_EQ(entries.size(), 1); // one item is its own row
    const QVElidedLabel *name = entries[0]->findChild<QVElidedLabel *>("qv-recover-entry-name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "old");
    ASSERT_TRUE(test::clickWhenEnabled(only<QAbstractButton>(*entries[0], "qv-recover-put-back")));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return test::AIToolCaptureFixture::exists(home / ".codex/.tmp/old/data"); }, 60'000));
    // The put back has ended once Recover no longer lists it; the test ends only then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown<QWidget>(*recover, "qv-recover-entry").isEmpty(); }, 60'000));
}

} // namespace
} // namespace quarnvel
