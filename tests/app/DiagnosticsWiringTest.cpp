/*
 * Launches the application over fixture files and follows one diagnostics report from the menu
 * action to the places that show it: the rows of the sheet, the clipboard and the link of a
 * support mail. Mail links are caught by a callback, so no browser opens. The report is gathered
 * after the sheet is already up, so the test waits for it before it reads the rows or copies.
 */
#include "ProductionApp.h"

#include "app/AppWindow.h"
#include "support/qt/SettleBackground.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(DiagnosticsWiring, ToolsMenuSheetCopyAndReportAProblem)
{
    test::ProductionApp app;
    // This name is expected in the macOS row and in the mail link, which keeps the result
    // independent of the machine that runs the test.
    app.folder.writeFile("machine/os-release", "PRETTY_NAME=\"Fixture Linux 1.0\"\n");
    AppEnvironment environment = app.environment();
    std::vector<QUrl> opened;
    environment.supportMail = {.openUrl =
                                   [&](const QUrl &url, const std::function<void(bool)> &answered) {
                                       opened.push_back(url);
                                       // Tells the caller that the link was opened, as a desktop
                                       // with a browser would.
                                       answered(true);
                                   },
        .copyText = [](const QString &) {}};
    app.launch(std::move(environment));
    AppDelegate &delegate = *app.delegate;

    delegate.model().perform(MoreAction::diagnostics);
    test::settleViews();
    auto *root = delegate.window()->findChild<AppWindow *>();
    ASSERT_TRUE(root);
    QDialog *sheet = root->openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->objectName(), "qv-overlay-diagnostics");
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.model().diagnostics().report().has_value(); }, 10'000));
    // The report is in the model now, but the views need another turn to show it.
    test::settleViews();
    EXPECT_EQ(test::textOf(*sheet, "qv-diagnostics-value-macOS"), "Fixture Linux 1.0");
    // A value that could not be found keeps its row and says so.
    EXPECT_EQ(test::textOf(*sheet, "qv-diagnostics-value-Model"), "Unavailable");
    test::saveScreenshot(*delegate.window(), "diagnostics-in-window");

    ASSERT_TRUE(test::clickWhenEnabled(test::only<QPushButton>(*sheet, "qv-diagnostics-copy")));
    ASSERT_TRUE(delegate.model().diagnostics().report());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), delegate.model().diagnostics().report()->text());

    delegate.model().perform(MoreAction::reportProblem);
    test::settleViews();
    QWidget *mail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The mail chooser is searched among all widgets of the application, because it need
            // not be a child of the sheet; a hidden widget of the same name does not count.
            for (QWidget *widget : QApplication::allWidgets()) {
                if (widget->objectName() == "qv-support-mail" && widget->isVisible())
                    mail = widget;
            }
            return mail != nullptr;
        },
        10'000));
    ASSERT_TRUE(test::clickWhenEnabled(test::only<QPushButton>(*mail, "qv-support-gmail")));
    ASSERT_EQ(opened.size(), 1u);
    // Fully encoded, each space of the name becomes %20, so the fixture name appears in this form.
    EXPECT_TRUE(opened.front().toString(QUrl::FullyEncoded).contains("Fixture%20Linux%201.0"));
    test::settleBackground();
}

} // namespace
} // namespace quarnvel
