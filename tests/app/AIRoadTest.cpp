#include "aitools/controller/AIToolController.h"
#include "aitools/engine/AIToolCaptureFixture.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "aitools/ui/AIToolConfirmation.h"
#include "aitools/ui/AIToolPane.h"
#include "app/HistoryViews.h"
#include "app/PreviewRoot.h"
#include "clean/controller/CleanPresentation.h"
#include "foundation/WeekCalendar.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/AppPreferences.h"
#include "platform/PropertyListStore.h"
#include "platform/TrashLocation.h"
#include "support/qt/SettleBackground.h"
#include "support/qt/ViewQueries.h"
#include "ui/PreviewNavigation.h"
#include "ui/QVElidedLabel.h"
#include "ui/QuickLookPreview.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

using test::only;
using test::settleViews;
using test::shown;

// The main window over a fixture home: the AI Tidy-Up page over a controller wired as the
// application wires it, the Activity page and the Recover sheet.
TEST(AIRoad, ScanSelectConfirmCleanAndPutBack)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "AI cleanup runs only for an unprivileged account";
    test::AIToolCaptureFixture home;
    home.makeFolder(".codex/.tmp/old");
    home.writeFile(".codex/.tmp/old/data", "temp");
    home.age(".codex/.tmp/old", std::chrono::days(30));
    AIToolEnvironment environment;
    environment.isFixture = true;
    environment.activity = [](std::stop_token) -> AIToolResult<AIToolActivity> { return AIToolActivity {}; };
    const HomeLayout layout = HomeLayout::forHome(home.home(), ::getuid());
    auto store = std::make_shared<PropertyListStore>(home.root() + "/preferences.plist");
    AppPreferences preferences(store);
    AppOperationCoordinator operations;
    AIToolController ai(
        operations, AIToolControllerDependencies::forConfiguration(home.configuration(), environment, layout, store));
    QuickLookPreview preview {[] {}};
    PreviewNavigation navigation;
    PreviewRoot window(navigation);
    std::vector<std::string> revealed;
    window.setAiPane(new AIToolPane(ai,
        {.formatBytes = [](std::int64_t bytes) { return CleanPresentation::byteFormatter().string(bytes); },
            .reveal = [&](const std::string &path) { revealed.push_back(path); }},
        [&navigation] { navigation.setAiVisible(false); }));
    installHistoryViews(window, navigation,
        {.layout = layout,
            .trash = TrashLocation(home.configuration().trashFolder(), ::getuid(), "/proc/self/mountinfo"),
            .preferences = preferences,
            .formatBytes = [](std::int64_t bytes) { return CleanPresentation::byteFormatter().string(bytes); },
            .openFolder = [](const std::string &) {},
            .preview = preview,
            .dates = [] { return DateTexts("en_US", "UTC"); },
            .calendar = WeekCalendar::forLocale("en_US", "UTC"),
            .clock = systemNow});
    navigation.setAiVisible(true);
    window.setFixedSize(1120, 760);
    window.show();
    settleViews();
    const auto settle = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ai.isBusy(); }, 60'000));
        settleViews();
    };

    QTest::mouseClick(only<QAbstractButton>(window, "qv-ai-scan"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(ai.result()) << ai.errorMessage().value_or("");
    EXPECT_EQ(ai.selectedItems().size(), 1u);
    test::saveScreenshot(window, "ai-road-review");
    QTest::mouseClick(only<QAbstractButton>(window, "qv-ai-review"), Qt::LeftButton);
    settle();
    auto *sheet = window.findChild<AIToolConfirmation *>("qv-ai-confirmation");
    ASSERT_TRUE(sheet) << ai.errorMessage().value_or("");
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    ASSERT_EQ(ai.receipts().size(), 1u);
    EXPECT_EQ(ai.receipts()[0].status, AIToolReceiptStatus::movedToTrash) << ai.receipts()[0].message;
    EXPECT_FALSE(test::AIToolCaptureFixture::exists(home / ".codex/.tmp/old"));
    EXPECT_EQ(only<QLabel>(window, "qv-ai-footer-status")->text(), "1 item cleaned");
    test::saveScreenshot(window, "ai-road-cleaned");

    // Recover lists the folder under the feature and puts it back.
    navigation.setAiVisible(false);
    navigation.setScope(ScopeTopic::recover);
    test::settleBackground();
    QDialog *recover = window.openSheet();
    ASSERT_TRUE(recover);
    // One item is its own row.
    const QList<QWidget *> entries = shown<QWidget>(*recover, "qv-recover-entry");
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->findChild<QVElidedLabel *>("qv-recover-entry-name")->text(), "old");
    QTest::mouseClick(only<QAbstractButton>(*entries[0], "qv-recover-put-back"), Qt::LeftButton);
    test::settleBackground();
    EXPECT_TRUE(test::AIToolCaptureFixture::exists(home / ".codex/.tmp/old/data"));
}

} // namespace
} // namespace quarnvel
