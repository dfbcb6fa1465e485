/*
 * Runs the old-files page through its real widgets, over a real controller and a temporary home,
 * and checks the shown texts, the controller's phase and the files left behind. Each test builds a
 * fixture, replaces the dependencies it needs to control, and only then calls open(), which
 * creates the controller and page from them. Widgets are found by object name and clicked. Scans
 * and removals finish while events are processed, so waitWhileBusy() comes between starting one
 * and checking its outcome.
 */
#include "finders/ui/OldFilesPage.h"

#include "finders/controller/OldFilesController.h"
#include "finders/engine/OldFilesFixture.h"
#include "finders/ui/OldFileRow.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/HomeLayout.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVStyle.h"
#include "ui/QuickLookPreview.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace quarnvel {
namespace {

using OldFilesPhase = OldFilesController::Phase;

// The page over a controller wired as the application wires it, in a temporary home.
struct OldFilesPageFixture : test::OldFilesFixture {
    // Members are initialised in declaration order: the layout needs the base's home, and the
    // dependencies need the layout.
    HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
    AppOperationCoordinator operations;
    OldFilesDependencies dependencies = OldFilesDependencies::production(layout);
    std::vector<std::string> revealed;
    QuickLookPreview preview {[] {}};
    std::unique_ptr<OldFilesController> controller;
    std::unique_ptr<OldFilesPage> page;
    // A default-constructed QLocale is the current default, captured here before the constructor
    // body replaces it.
    QLocale previousLocale;

    OldFilesPageFixture()
    {
        // Expected texts such as "12,345 files" depend on digit grouping, which must not follow
        // the machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Integer division gives whole megabytes, rounded down: 708,000,000 bytes reads "708 MB".
        dependencies.formatBytes = [](std::int64_t bytes) { return QString::number(bytes / 1'000'000) + " MB"; };
        dependencies.mountTable = home / "no-mountinfo";
    }

    ~OldFilesPageFixture()
    {
        // The page goes first, while the controller and preview it was given still exist and
        // before the default locale changes back.
        page.reset();
        QLocale::setDefault(previousLocale);
    }

    // Call this once per fixture. A second call would replace the controller while the page built
    // on the earlier one still exists.
    OldFilesPage &open()
    {
        controller = std::make_unique<OldFilesController>(operations, dependencies);
        // Reveal requests are recorded in `revealed` for the test to compare, and dates and icons
        // are constant, so rows look the same whatever the files' real times are.
        page = std::make_unique<OldFilesPage>(*controller,
            DuplicatesPageServices {dependencies.formatBytes,
                [this](const std::string &path) { revealed.push_back(path); }, preview,
                [](Date) { return QStringLiteral("Dec 16, 2025"); }, [](const std::string &) { return QIcon(); },
                [](Date) { return QStringLiteral("Dec 16, 2025 at 09:30"); }});
        page->resize(988, 700);
        page->show();
        test::settleViews();
        return *page;
    }

    template <typename Widget = QWidget> Widget *only(const QString &name) { return test::only<Widget>(*page, name); }

    [[nodiscard]] testing::AssertionResult click(QAbstractButton *button) { return test::clickWhenEnabled(button); }

    // Processes events until the controller is neither scanning nor removing. It returns at once
    // if the phase has not changed yet, so the click before it must already have started the work.
    // Running past 20 seconds records a failure but lets the test continue.
    void waitWhileBusy()
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return controller->phase() != OldFilesPhase::scanning && controller->phase() != OldFilesPhase::removing;
            },
            20000));
        test::settleViews();
    }

    QString label(const QString &name) { return test::textOf(*page, name); }
};

TEST(OldFilesPage, ScanChooseReviewMoveAndEmptyState)
{
    OldFilesPageFixture fixture;
    fixture.sparseFile("Downloads/App.dmg", 5'000'000);
    fixture.sparseFile("Downloads/Tool.iso", 3'000'000);
    fixture.sparseFile("Documents/Film.mkv", 700'000'000);
    fixture.sparseFile("Film.mkv", 600'000'000);
    fixture.backup("phone", {{"Device Name", "Anna's iPhone"}});
    // The clock stands 400 days after Film.mkv's change time, so files created moments ago count
    // as old.
    const Date now = fixture.changedPlus("Film.mkv", 400 * test::day);
    fixture.dependencies.clock = [now] { return now; };
    OldFilesPage &page = fixture.open();
    EXPECT_TRUE(fixture.only("qv-oldfiles-idle"));
    EXPECT_EQ(test::buttonTextOf(page, "qv-oldfiles-scan"), "Find old files");
    test::saveScreenshot(page, "oldfiles-idle");

    ASSERT_TRUE(fixture.click(fixture.only<QAbstractButton>("qv-oldfiles-scan")));
    fixture.waitWhileBusy();
    EXPECT_EQ(test::buttonTextOf(page, "qv-oldfiles-scan"), "Scan again");
    EXPECT_TRUE(test::shown<QWidget>(page, "qv-oldfiles-access").empty());
    // Row 0 is the backup, rows 1 and 2 are the downloads, and rows 3 and 4 are the two Film.mkv
    // files, with the larger file first in each pair.
    const auto rows = test::shown<OldFileRow>(page, "qv-oldfiles-row");
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0]->accessibleName(), "Anna's iPhone");
    const QWidget *detail = rows[0]->findChild<QWidget *>("qv-oldfiles-row-detail");
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->toolTip().toStdString(), fixture.home / (std::string(test::backups) + "/phone"));
    EXPECT_EQ(rows[1]->accessibleName(), "App.dmg");
    EXPECT_EQ(rows[3]->accessibleName(), "Film.mkv");
    EXPECT_EQ(test::shown<QAbstractButton>(page, "qv-oldfiles-select-all").size(), 2) << "backups offer no Select all";
    auto *move = fixture.only<QAbstractButton>("qv-oldfiles-trash");
    const auto *clear = fixture.only<QAbstractButton>("qv-oldfiles-clear");
    ASSERT_TRUE(move && clear);
    EXPECT_EQ(move->text(), "Move to Trash");
    EXPECT_FALSE(move->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    test::saveScreenshot(page, "oldfiles-results");

    // A click on the row toggles it; its reveal button shows the file and selects nothing.
    ASSERT_TRUE(fixture.click(rows[3]));
    // The size tells the two rows named Film.mkv apart: the Documents copy has 700 MB, the one
    // directly in the home folder 600 MB.
    EXPECT_EQ(move->text(), "Move 1 file to Trash \u00b7 700 MB");
    ASSERT_TRUE(test::clickWhenEnabled(rows[4]->findChild<QAbstractButton *>("qv-oldfiles-reveal")));
    EXPECT_EQ(fixture.revealed, std::vector<std::string> {fixture.home / "Film.mkv"});
    const auto selectAll = test::shown<QAbstractButton>(page, "qv-oldfiles-select-all");
    ASSERT_FALSE(selectAll.isEmpty());
    ASSERT_TRUE(fixture.click(selectAll.front()));
    // Both downloads join the chosen film: 5 + 3 + 700 = 708 MB. Had the reveal button also
    // selected its row, this would read 4 files and 1308 MB.
    EXPECT_EQ(move->text(), "Move 3 files to Trash \u00b7 708 MB");
    test::saveScreenshot(page, "oldfiles-selected");

    ASSERT_TRUE(fixture.click(move));
    ToolReviewSheet *sheet = page.reviewSheet();
    ASSERT_TRUE(sheet);
    QStringList texts;
    for (const QLabel *label : sheet->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Move 3 files to the Trash?")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("~/Downloads/App.dmg")) << texts.join(" | ").toStdString();
    test::saveScreenshot(*sheet, "oldfiles-review");
    sheet->cancelButton()->click();
    test::settleViews();
    // Cancelling leaves the results and the selection in place, which is why the next click on the
    // button can open the sheet again for the same three files.
    EXPECT_FALSE(fixture.controller->confirming());
    EXPECT_EQ(fixture.controller->phase(), OldFilesPhase::done);

    ASSERT_TRUE(fixture.click(fixture.only<QAbstractButton>("qv-oldfiles-trash")));
    ASSERT_TRUE(page.reviewSheet());
    page.reviewSheet()->actionButton()->click();
    fixture.waitWhileBusy();
    EXPECT_EQ(fixture.label("qv-oldfiles-message"),
        "3 files moved to the Trash (708 MB). Recover files puts them back. Empty the Trash to free the space.");
    EXPECT_FALSE(fixture.exists("Documents/Film.mkv"));
    EXPECT_EQ(test::shown<OldFileRow>(page, "qv-oldfiles-row").size(), 2);
    test::saveScreenshot(page, "oldfiles-moved");

    // The backup has no Select all, but its row can still be chosen by a click, like the remaining
    // film.
    for (OldFileRow *row : test::shown<OldFileRow>(page, "qv-oldfiles-row"))
        ASSERT_TRUE(fixture.click(row));
    ASSERT_TRUE(fixture.click(fixture.only<QAbstractButton>("qv-oldfiles-trash")));
    ASSERT_TRUE(page.reviewSheet());
    page.reviewSheet()->actionButton()->click();
    fixture.waitWhileBusy();
    EXPECT_TRUE(fixture.only("qv-oldfiles-empty"));
    // The count comes from the scan, not from what is left: it matches the four files created
    // above, without the backup, although all of them have been moved by now.
    EXPECT_EQ(fixture.label("qv-oldfiles-none"),
        "4 files checked in your home folder. Try a smaller size or a shorter time to see more.");
    test::saveScreenshot(page, "oldfiles-empty");

    // A different period rescans the shown result.
    auto *period = fixture.only<QComboBox>("qv-oldfiles-period");
    ASSERT_TRUE(period);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so the signal
    // is sent directly. Index 2 must map to twoYears.
    emit period->activated(2);
    EXPECT_EQ(fixture.controller->unused(), OldFilesController::Unused::twoYears);
    fixture.waitWhileBusy();
    EXPECT_TRUE(test::shown<QLabel>(page, "qv-oldfiles-message").empty());
}

TEST(OldFilesPage, TheSizeAndAgeMenusAreDrawnLikeTheKit)
{
    OldFilesPageFixture fixture;
    fixture.open();
    for (const char *name : {"qv-oldfiles-size", "qv-oldfiles-period"}) {
        auto *menu = fixture.only<QComboBox>(name);
        ASSERT_TRUE(menu) << name;
        EXPECT_TRUE(test::drawnAsCapsule(*menu)) << name;
        // Samples one pixel at half the width, close to the top edge, where the capsule's fill
        // should show.
        EXPECT_EQ(QColor(menu->grab().toImage().pixel(menu->width() / 2, 3)), QVStyle::navFill()) << name;
    }
}

TEST(OldFilesPage, ScanningStopAndTheAccessNotice)
{
    OldFilesPageFixture fixture;
    std::mutex mutex;
    // The _any variant is needed because only it has a wait that takes a stop token.
    std::condition_variable_any released;
    bool release = false;
    OldFileScanResult nothing;
    nothing.filesChecked = 12'345;
    nothing.devices.needsAccess = true;
    fixture.dependencies.scan
        = [&](const OldFileFinder &, const std::function<void(std::int64_t)> &progress, std::stop_token stop) {
              progress(5000);
              std::unique_lock lock(mutex);
              released.wait(lock, stop, [&] { return release; });
              return std::optional(nothing);
          };
    OldFilesPage &page = fixture.open();
    ASSERT_TRUE(fixture.click(fixture.only<QAbstractButton>("qv-oldfiles-scan")));
    ASSERT_EQ(fixture.controller->phase(), OldFilesPhase::scanning);
    EXPECT_TRUE(test::shown<QWidget>(page, "qv-oldfiles-scan").empty());
    // The scan blocks on another thread, or the click above could not have returned, so its
    // progress has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.controller->filesSeen() == 5000; }, 20000));
    test::settleViews();
    EXPECT_EQ(fixture.label("qv-oldfiles-scanning-count"), "5,000 files checked");
    test::saveScreenshot(page, "oldfiles-scanning");
    ASSERT_TRUE(fixture.click(fixture.only<QAbstractButton>("qv-oldfiles-stop")));
    fixture.waitWhileBusy();
    EXPECT_TRUE(fixture.only("qv-oldfiles-idle"));
    EXPECT_EQ(test::buttonTextOf(page, "qv-oldfiles-scan"), "Find old files");

    // With the flag already set, the wait's condition holds at its first check, so the second scan
    // completes without a notification.
    release = true;
    ASSERT_TRUE(fixture.click(fixture.only<QAbstractButton>("qv-oldfiles-scan")));
    fixture.waitWhileBusy();
    // A finished scan that found nothing shows both the access notice, from needsAccess, and the
    // empty-result text with its count.
    EXPECT_TRUE(fixture.only("qv-oldfiles-access"));
    EXPECT_EQ(fixture.label("qv-oldfiles-none"),
        "12,345 files checked in your home folder. Try a smaller size or a shorter time to see more.");
    EXPECT_TRUE(test::shown<QAbstractButton>(page, "qv-oldfiles-trash").empty());
    test::saveScreenshot(page, "oldfiles-access");

    // The error is set directly on the controller, so the alert can be checked without making a
    // removal fail.
    fixture.controller->setErrorMessage("1 file stayed where it was:\nphone: Kept: it changed after the scan.");
    test::settleViews();
    ASSERT_TRUE(page.alert());
    EXPECT_EQ(page.alert()->windowTitle(), "Old Files");
    EXPECT_EQ(page.alert()->text(), "1 file stayed where it was:\nphone: Kept: it changed after the scan.");
    ASSERT_TRUE(test::clickWhenEnabled(page.alert()->findChild<QAbstractButton *>("qv-oldfiles-alert-ok")));
    test::settleViews();
    // Dismissing the alert must also clear the controller's message, not just close the dialog.
    EXPECT_FALSE(fixture.controller->errorMessage());
}

} // namespace
} // namespace quarnvel
