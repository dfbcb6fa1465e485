/*
 * Drives the duplicates page as a user does, with clicks and keys, over a real controller that
 * scans and moves files in a temporary home. A typical test writes files, opens the page, scans,
 * and compares labels, buttons, sheets and alerts with the files on disk. Scans and removals
 * finish while the event loop runs, so a test waits for the controller's phase to settle before it
 * reads the page. Tests that need a certain moment or answer replace a dependency, and must do so
 * before the page is opened, since the controller is built from the dependencies then.
 */
#include "finders/ui/DuplicatesPage.h"

#include "finders/controller/DuplicatesController.h"
#include "finders/ui/DuplicateGroupCard.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/SupportFolder.h"
#include "foundation/TrashFailure.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/HomeLayout.h"
#include "platform/TrashLocation.h"
#include "support/FileChecks.h"
#include "support/TemporaryFolder.h"
#include "support/qt/KeyboardDrive.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSelectionButton.h"
#include "ui/QVStyle.h"
#include "ui/QuickLookPreview.h"
#include "ui/ReceiptList.h"
#include "ui/ToolReviewSheet.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using DuplicatesPhase = DuplicatesController::Phase;
// A round million, not a power of two, so that a file reads as exactly 1000 KB with the fixture's
// formatter.
const std::string megabyte(1'000'000, 'm');

// The page over a controller wired as the application wires it, in a temporary home.
struct DuplicatesPageFixture {
    test::TemporaryFolder home;
    // Members are initialised in the order they are declared: the layout needs the home's path and
    // the dependencies need the layout, so these can't change places.
    HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
    AppOperationCoordinator operations;
    // A test may replace single members, such as the scan or the folder chooser, as long as it
    // does so before open().
    DuplicatesDependencies dependencies = DuplicatesDependencies::production(layout);
    std::vector<std::string> revealed;
    int beeps = 0;
    QuickLookPreview preview {[this] { ++beeps; }};
    std::unique_ptr<DuplicatesController> controller;
    std::unique_ptr<DuplicatesPage> page;

    // A default-constructed QLocale is a copy of the current default, so this keeps the old one
    // before the constructor's body replaces it.
    QLocale previousLocale;

    DuplicatesPageFixture()
    {
        // Expected texts hold grouped numbers such as "4,000 files checked", which would read
        // differently under the locale of another machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Whole thousands with a fixed unit: 2'000'000 bytes give 2000 KB, and 999 bytes would
        // give 0 KB. The expected texts thus don't depend on the application's own size format.
        dependencies.formatBytes = [](std::int64_t bytes) { return QString::number(bytes / 1000) + " KB"; };
    }

    ~DuplicatesPageFixture()
    {
        // Done by hand because members are destroyed after this body, when the old locale is
        // already back; the page is gone before either that or the controller changes.
        page.reset();
        QLocale::setDefault(previousLocale);
    }

    // Builds the controller and then the page over it, from the dependencies as they stand now.
    // Dates are constant, icons are empty and a revealed path goes to a list instead of a file
    // manager. Call it once per fixture: a second call would replace the controller while the
    // first page still stands on it.
    DuplicatesPage &open()
    {
        controller = std::make_unique<DuplicatesController>(operations, dependencies);
        page = std::make_unique<DuplicatesPage>(*controller,
            DuplicatesPageServices {dependencies.formatBytes,
                [this](const std::string &path) { revealed.push_back(path); }, preview,
                [](Date) { return QStringLiteral("Dec 16, 2026"); }, [](const std::string &) { return QIcon(); },
                [](Date) { return QStringLiteral("Dec 16, 2026 at 09:30"); }});
        // A fixed size gives the layout and the screenshots the same room on each run.
        page->resize(988, 700);
        page->show();
        test::settleViews();
        return *page;
    }

    template <typename Widget = QWidget> Widget *only(const QString &name) { return test::only<Widget>(*page, name); }

    [[nodiscard]] testing::AssertionResult click(const QString &name)
    {
        return test::clickWhenEnabled(only<QAbstractButton>(name));
    }

    void waitWhileBusy()
    {
        // qWaitFor keeps the event loop running between its looks at the phase, which a plain
        // sleep would not, so results can reach the page. After 20 seconds it records a failure
        // and the test goes on.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return controller->phase() != DuplicatesPhase::scanning
                    && controller->phase() != DuplicatesPhase::removing;
            },
            20000));
        test::settleViews();
    }

    QString label(const QString &name) { return test::textOf(*page, name); }
};

// Follows one scan from the idle page to the message after the move. Two groups come out: three
// Holiday files of 1000 KB and two clips of 2000 KB, so the extra copies add up to 2 x 1000 + 1 x
// 2000 = 4000 KB.
TEST(DuplicatesPage, ScanSelectReviewMoveAndSummary)
{
    DuplicatesPageFixture fixture;
    fixture.home.writeFile("Pictures/Holiday.jpg", megabyte);
    fixture.home.writeFile("Downloads/Holiday.jpg", megabyte);
    // Another name with the same bytes: copies are matched by content, so this one belongs to the
    // group as well.
    fixture.home.writeFile("Documents/Holiday (1).jpg", megabyte);
    fixture.home.writeFile("Videos/clip.mp4", std::string(2'000'000, 'v'));
    fixture.home.writeFile("Videos/clip copy.mp4", std::string(2'000'000, 'v'));
    DuplicatesPage &page = fixture.open();
    EXPECT_TRUE(fixture.only("qv-duplicates-idle"));
    EXPECT_EQ(test::buttonTextOf(page, "qv-duplicates-scan"), "Find duplicates");
    test::saveScreenshot(page, "duplicates-idle");

    ASSERT_TRUE(fixture.click("qv-duplicates-scan"));
    fixture.waitWhileBusy();
    EXPECT_EQ(test::buttonTextOf(page, "qv-duplicates-scan"), "Scan again");
    EXPECT_EQ(fixture.label("qv-duplicates-summary"), "2 files with copies \u00b7 4000 KB in extra copies");
    const auto cards = test::shown<DuplicateGroupCard>(page, "qv-duplicates-group");
    // Both groups hold 2000 KB of extra copies, so neither has a claim to come first; the Holiday
    // card is picked below by its three files.
    ASSERT_EQ(cards.size(), 2);
    EXPECT_TRUE(test::shown<QWidget>(page, "qv-duplicates-cap").empty());
    const QAbstractButton *trash = fixture.only<QAbstractButton>("qv-duplicates-trash");
    ASSERT_TRUE(trash);
    // A scan selects nothing by itself, so the button stays off and names no count until the user
    // chooses.
    EXPECT_FALSE(trash->isEnabled());
    EXPECT_EQ(test::buttonTextOf(page, "qv-duplicates-trash"), "Move to Trash");

    // Opening a group shows its rows, the keeper badge on the keeper only; the header names
    // the keeper, not the first file.
    DuplicateGroupCard *holiday = cards[0]->group().files.size() == 3 ? cards[0] : cards[1];
    // A card starts closed. Its rows count as shown just after the header is clicked.
    EXPECT_TRUE(test::shown<QWidget>(*holiday, "qv-duplicates-file").empty());
    ASSERT_TRUE(test::clickWhenEnabled(holiday->findChild<QAbstractButton *>("qv-duplicates-group-header")));
    test::settleViews();
    EXPECT_EQ(test::shown<QWidget>(*holiday, "qv-duplicates-file").size(), 3);
    EXPECT_EQ(test::shown<QWidget>(*holiday, "qv-duplicates-keep-badge").size(), 1);
    const QVElidedLabel *name = holiday->findChild<QVElidedLabel *>("qv-duplicates-group-name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Holiday.jpg");
    EXPECT_EQ(holiday->group().suggestedKeep().path(), fixture.home / "Pictures/Holiday.jpg");
    test::saveScreenshot(page, "duplicates-results");

    // Selects all copies but the suggested keeper of each group: two Holiday files and one clip,
    // 1000 + 1000 + 2000 KB.
    ASSERT_TRUE(fixture.click("qv-duplicates-select-extra"));
    EXPECT_EQ(test::shown<QWidget>(page, "qv-duplicates-file").size(), 5); // both open while selected
    EXPECT_EQ(test::buttonTextOf(page, "qv-duplicates-trash"), "Move 3 copies to Trash \u00b7 4000 KB");
    test::saveScreenshot(page, "duplicates-selected");

    ASSERT_TRUE(fixture.click("qv-duplicates-trash"));
    ToolReviewSheet *sheet = page.reviewSheet();
    ASSERT_TRUE(sheet);
    QStringList texts;
    // Gathers the text of all labels, so the test asks what the sheet says and not where; the
    // joined list shows up if a text is missing.
    for (const QLabel *label : sheet->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Move 3 copies to the Trash?")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("~/Downloads/Holiday.jpg")) << texts.join(" | ").toStdString();
    test::saveScreenshot(*sheet, "duplicates-review");
    // Nothing has moved up to here; the sheet's action button is what starts the removal.
    sheet->actionButton()->click();
    fixture.waitWhileBusy();

    EXPECT_EQ(fixture.label("qv-duplicates-message"),
        "3 copies moved to the Trash (4000 KB). Recover files puts them back. Empty the Trash to free the space.");
    EXPECT_TRUE(test::exists(fixture.home / "Pictures/Holiday.jpg"));
    EXPECT_TRUE(test::exists(fixture.home / "Videos/clip.mp4"));
    EXPECT_FALSE(test::exists(fixture.home / "Downloads/Holiday.jpg"));
    EXPECT_FALSE(test::exists(fixture.home / "Videos/clip copy.mp4"));
    // Each group is down to its keeper, and a single file has no copies, so the cards go without
    // another scan.
    EXPECT_TRUE(test::shown<DuplicateGroupCard>(page, "qv-duplicates-group").empty());
    test::saveScreenshot(page, "duplicates-moved");
}

// A file row's menu opens from the keyboard wherever Tab is in the row, with the menu key and
// Shift+F10, once: its "Show in Folder" shows that row's file, as the row's own button does.
TEST(DuplicatesPage, AFileRowsMenuOpensFromTheKeyboard)
{
    DuplicatesPageFixture fixture;
    fixture.home.writeFile("Pictures/Holiday.jpg", megabyte);
    fixture.home.writeFile("Downloads/Holiday.jpg", megabyte);
    DuplicatesPage &page = fixture.open();
    ASSERT_TRUE(fixture.click("qv-duplicates-scan"));
    fixture.waitWhileBusy();
    const auto cards = test::shown<DuplicateGroupCard>(page, "qv-duplicates-group");
    ASSERT_EQ(cards.size(), 1);
    ASSERT_TRUE(test::clickWhenEnabled(cards[0]->findChild<QAbstractButton *>("qv-duplicates-group-header")));
    test::settleViews();
    const QList<QWidget *> rows = test::shown<QWidget>(page, "qv-duplicates-file");
    ASSERT_EQ(rows.size(), 2);
    QWidget &row = *rows[1];
    ASSERT_TRUE(test::clickWhenEnabled(test::only<QAbstractButton>(row, "qv-duplicates-reveal")));
    ASSERT_EQ(fixture.revealed.size(), 1u);
    // The row's own button tells which file the row stands for, so the test needn't know how the
    // rows are ordered.
    const std::string file = fixture.revealed.front();

    const struct Case {
        const char *control; // the row's control Tab is on; empty for its tick box
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"", Qt::Key_F10, Qt::ShiftModifier},
        {"", Qt::Key_Menu, {}},
        {"qv-duplicates-quicklook", Qt::Key_F10, Qt::ShiftModifier},
        {"qv-duplicates-quicklook", Qt::Key_Menu, {}},
    };
    for (const Case &c : cases) {
        const std::string where = std::string(c.control) + " " + QKeySequence(c.key | c.modifiers).toString().toStdString();
        QWidget *control = *c.control ? test::only<QWidget>(row, c.control) : row.findChild<QVSelectionButton *>();
        ASSERT_TRUE(control) << where;
        ASSERT_TRUE(test::tabTo(*control)) << where;
        // Emptied for each case, so the comparison at the end holds just what this key press led
        // to; a second entry would mean that the action ran twice.
        fixture.revealed.clear();
        test::deliverKey(c.key, c.modifiers);
        const QList<QMenu *> menus = test::openMenuWidgets();
        EXPECT_EQ(menus.size(), 1) << where;
        // value(0) gives null for an empty list, where front() would read past its end, so a menu
        // that didn't open fails the count above and the loop has nothing to do.
        for (QAction *action : menus.value(0) ? menus.front()->actions() : QList<QAction *>())
            if (action->text() == "Show in Folder")
                action->trigger();
        // An open popup takes the keyboard, so the key of the next case would go to this menu
        // instead of the row.
        test::closeMenus();
        EXPECT_EQ(fixture.revealed, std::vector<std::string> {file}) << where;
    }
}

TEST(DuplicatesPage, TheSizeMenuIsDrawnLikeTheKit)
{
    DuplicatesPageFixture fixture;
    fixture.open();
    auto *size = fixture.only<QComboBox>("qv-duplicates-size");
    ASSERT_TRUE(size);
    EXPECT_TRUE(test::drawnAsCapsule(*size));
    // Reads a single pixel, halfway across and three rows from the top, and expects the plain fill
    // there. The position is in widget units, which match the image's pixels at a device pixel
    // ratio of 1.
    EXPECT_EQ(QColor(size->grab().toImage().pixel(size->width() / 2, 3)), QVStyle::navFill());
    test::saveScreenshot(*size, "duplicates-size-menu");
}

// Selecting all copies of a file is allowed and brings a warning, but moving them isn't: the Trash
// button then leads to an alert and no review sheet. With one copy left out, the same button opens
// the review.
TEST(DuplicatesPage, EveryCopyWarningAndAlert)
{
    DuplicatesPageFixture fixture;
    fixture.home.writeFile("a/Report.pdf", megabyte);
    fixture.home.writeFile("b/Report.pdf", megabyte);
    DuplicatesPage &page = fixture.open();
    ASSERT_TRUE(fixture.click("qv-duplicates-scan"));
    fixture.waitWhileBusy();
    // Set on the controller directly, because the page's button for extra copies leaves the keeper
    // out and so can't produce this state.
    fixture.controller->setSelected({fixture.home / "a/Report.pdf", fixture.home / "b/Report.pdf"});
    test::settleViews();
    EXPECT_TRUE(fixture.only("qv-duplicates-every-copy"));
    EXPECT_EQ(test::buttonTextOf(page, "qv-duplicates-trash"), "Move 2 copies to Trash \u00b7 2000 KB");
    ASSERT_TRUE(fixture.click("qv-duplicates-trash"));
    EXPECT_FALSE(page.reviewSheet());
    QMessageBox *alert = page.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), "Duplicates");
    EXPECT_EQ(alert->text(), "Every copy of \u201cReport.pdf\u201d is selected. Leave at least one copy unselected.");
    test::saveScreenshot(page, "duplicates-every-copy");
    ASSERT_TRUE(test::clickWhenEnabled(alert->findChild<QAbstractButton *>("qv-duplicates-alert-ok")));
    test::settleViews();
    // Closing the alert has to clear the message in the controller too, so that page and
    // controller agree that it was read.
    EXPECT_FALSE(fixture.controller->errorMessage());

    // Cancel in the review moves nothing and keeps the selection.
    fixture.controller->setSelected({fixture.home / "b/Report.pdf"});
    ASSERT_TRUE(fixture.click("qv-duplicates-trash"));
    ASSERT_TRUE(page.reviewSheet());
    page.reviewSheet()->cancelButton()->click();
    test::settleViews();
    EXPECT_FALSE(fixture.controller->confirming());
    EXPECT_EQ(fixture.controller->selected().size(), 1u);
    EXPECT_TRUE(test::exists(fixture.home / "b/Report.pdf"));
}

// Between the review and the confirmation the scanned ~/Pictures moves outside the home and a
// link takes its name, and one copy grows: every copy stays, and the alert names each with its
// own reason, the changed one among them.
TEST(DuplicatesPage, TheAlertListsEveryFileKeptWithItsReason)
{
    DuplicatesPageFixture fixture;
    test::TemporaryFolder outside; // beside the home, as /srv is beside /home
    const std::string pictures = fixture.home / "Pictures";
    // Answers the page's request for folders at once with Pictures, so no dialog opens. It is put
    // in before open(), which passes the dependencies on.
    fixture.dependencies.chooseFolders = [pictures](DuplicatesDependencies::FolderChoice done) { done({{pictures}}); };
    const char *names[] = {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"};
    // The sizes are 4, 3 and 2 million bytes, filled with a, b and c. Each name thus forms a group
    // of its own with one file in keep and one in copies.
    for (std::size_t i = 0; i < std::size(names); ++i) {
        // The larger first, so the groups come in the order of their names.
        const std::string bytes((4 - i) * megabyte.size(), static_cast<char>('a' + i));
        fixture.home.writeFile(std::string("Pictures/keep/") + names[i], bytes);
        fixture.home.writeFile(std::string("Pictures/copies/") + names[i], bytes);
    }
    DuplicatesPage &page = fixture.open();
    QAction *choose = page.findChild<QAction *>("qv-duplicates-choose");
    ASSERT_TRUE(choose);
    choose->trigger();
    ASSERT_TRUE(fixture.click("qv-duplicates-scan"));
    fixture.waitWhileBusy();
    std::set<std::string> copies;
    for (const char *name : names)
        copies.insert(fixture.home / (std::string("Pictures/copies/") + name));
    // Just the files in copies are selected, so each group keeps its file in keep and none is held
    // back for want of a survivor.
    fixture.controller->setSelected(copies);
    test::settleViews();
    ASSERT_TRUE(fixture.click("qv-duplicates-trash"));
    ASSERT_TRUE(page.reviewSheet());

    // The copy had 2'000'000 bytes and now has one more. This comes after the review was opened,
    // so the removal works from a record that no longer fits the file.
    fixture.home.writeFile("Pictures/copies/IMG_0003.jpg", std::string(2 * megabyte.size() + 1, 'c'));
    // The folder itself goes outside and the link keeps its old path working, so the files are
    // still found and just the place their path leads to has changed.
    std::filesystem::rename(pictures, outside / "Pictures");
    std::filesystem::create_directory_symlink(outside / "Pictures", pictures);
    page.reviewSheet()->actionButton()->click();
    fixture.waitWhileBusy();

    ASSERT_TRUE(page.alert());
    // The third copy is both changed and outside the home, and is reported as changed: that reason
    // comes before the one about its place.
    EXPECT_EQ(page.alert()->text(),
        "3 files stayed where they were:\nIMG_0001.jpg: Kept: outside the home folder.\n"
        "IMG_0002.jpg: Kept: outside the home folder.\nIMG_0003.jpg: Kept: it changed after the scan.");
    for (const char *name : names)
        EXPECT_TRUE(test::exists(outside / (std::string("Pictures/copies/") + name))) << name;
    // A removal that moves nothing doesn't even create the folder for files in the Trash.
    EXPECT_FALSE(test::exists(fixture.layout.trashFolder + "/files"));
}

// The page's alert says what the finder says, word for word, whatever words its files' names
// and its reasons hold.
TEST(DuplicatesPage, TheAlertShowsTheFindersOwnWords)
{
    const auto kept = [](const std::string &name, const std::string &reason) {
        return "1 file stayed where it was:\n" + name + ": " + reason;
    };
    // Most of the wording comes from the finder's own constants and functions, so the list follows
    // when a sentence is reworded. The functions return optionals, dereferenced here, so they may
    // just be given errors and paths for which they have a sentence.
    const std::string texts[] = {
        kept("IMG_0001.jpg", DuplicateRemoval::outsideHome),
        kept("IMG_0001.jpg", DuplicateRemoval::changed),
        kept("busy.jpg", DuplicateRemoval::noSurvivor),
        kept("protected.jpg", DuplicateRemoval::stopped),
        kept("a.jpg", std::string(DuplicateRemoval::trashFailed) + "Read-only file system"),
        kept("a.jpg", *trashFailureSentence(SysError {"write", ENOSPC})),
        kept("a.jpg", *trashFailureSentence(SysError {TrashLocation::notPrivateCall, EPERM})),
        "2 files stayed where they were:\na.jpg: Kept: outside the home folder.\nb.jpg: Kept: it changed after the "
        "scan.\n\n"
            + *notInRecoverText({"/home/ann/Pictures/symlink.jpg"}),
        *notInRecoverText({"/home/ann/Pictures/changed.jpg"}),
        "Every copy of \u201cpermission denied.jpg\u201d is selected. Leave at least one copy unselected.",
    };
    DuplicatesPageFixture fixture;
    DuplicatesPage &page = fixture.open();
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        // Sets the message where a scan or a removal would leave it, so the page is tested without
        // having to bring about each failure.
        fixture.controller->setErrorMessage(text);
        test::settleViews();
        ASSERT_TRUE(page.alert());
        EXPECT_EQ(page.alert()->text().toStdString(), text);
        // Closed through its button, so the next text has to bring up an alert of its own and
        // isn't compared with one left from this round.
        ASSERT_TRUE(test::clickWhenEnabled(page.alert()->findChild<QAbstractButton *>("qv-duplicates-alert-ok")));
        test::settleViews();
    }
}

// The scan is replaced by one that waits until the test lets it go, so the page can be looked at
// in the middle of it. It runs beside the test's thread, and the mutex guards release and report,
// the two values they share.
TEST(DuplicatesPage, ScanningPanelAndNothingFound)
{
    DuplicatesPageFixture fixture;
    std::mutex mutex;
    // This kind of condition variable has a wait that takes a stop token, so a stop request wakes
    // the scan as well as a notification does.
    std::condition_variable_any released;
    bool release = false;
    std::optional<DuplicateScanProgress> report;
    DuplicateScanResult nothing;
    nothing.filesChecked = 12345;
    fixture.dependencies.scan = [&](const DuplicateFinder &, const DuplicateProgress &progress, std::stop_token stop) {
        std::unique_lock lock(mutex);
        for (;;) {
            // The condition is checked before sleeping, so a value set earlier isn't missed. On
            // waking, a report is passed on first and the loop goes round; without one, the scan
            // was released or stopped, and both end in the empty result.
            released.wait(lock, stop, [&] { return release || report; });
            if (report) {
                // Takes the report and clears it in one step under the lock, so the next round
                // doesn't send it again.
                progress(*std::exchange(report, std::nullopt));
                continue;
            }
            return std::optional(nothing);
        }
    };
    DuplicatesPage &page = fixture.open();
    ASSERT_TRUE(fixture.click("qv-duplicates-scan"));
    // Checked without a wait: the phase has already changed when the click returns. Other tests
    // rely on this when they wait for the end of a scan right after a click, as a late start would
    // look like an end.
    ASSERT_EQ(fixture.controller->phase(), DuplicatesPhase::scanning);
    EXPECT_TRUE(fixture.only("qv-duplicates-stop"));
    EXPECT_TRUE(test::shown<QWidget>(page, "qv-duplicates-scan").empty());
    const QProgressBar *bar = fixture.only<QProgressBar>("qv-duplicates-progress");
    ASSERT_TRUE(bar);
    // In Qt a range of 0 to 0 shows a busy bar, the right form before the first report, when no
    // share of the work is known.
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(fixture.label("qv-duplicates-scanning-heading"), "Looking through your files");
    EXPECT_EQ(fixture.label("qv-duplicates-scanning-count"), "0 files checked");

    {
        std::lock_guard lock(mutex);
        report = DuplicateScanProgress {DuplicateScanProgress::Phase::comparing, 4000, fixture.home / "x.bin", 0.25};
    }
    released.notify_all();
    // Waits for the controller to have the report, since it is sent from the scan's thread and
    // arrives some time after the notification.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.controller->progress().has_value(); }, 20000));
    test::settleViews();
    // Looked up afresh, so the test holds even if the page put another bar in place of the first.
    bar = fixture.only<QProgressBar>("qv-duplicates-progress");
    ASSERT_TRUE(bar);
    // The share is shown in steps of a thousandth: 0.25 of 1000 is 250.
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 250);
    EXPECT_EQ(fixture.label("qv-duplicates-scanning-heading"), "Comparing files");
    EXPECT_EQ(fixture.label("qv-duplicates-scanning-count"), "4,000 files checked");
    test::saveScreenshot(page, "duplicates-scanning");

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    fixture.waitWhileBusy();
    EXPECT_EQ(fixture.label("qv-duplicates-none"), "12,345 files checked in Home folder.");
    test::saveScreenshot(page, "duplicates-none");
}

// Copies the comparison could not open are counted over the results and listed by path, as
// plain text, in a sheet; once they can be read again the note goes.
TEST(DuplicatesPage, FilesThatCouldNotBeReadAreCountedAndListed)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file of mode 000";
    DuplicatesPageFixture fixture;
    fixture.home.writeFile("Pictures/Holiday.jpg", megabyte);
    fixture.home.writeFile("Downloads/Holiday.jpg", megabyte);
    // One name holds HTML tags, which a Qt label would by default take as formatting; the row has
    // to show them as typed.
    const std::string locked[] = {fixture.home / "Music/<b>Holiday</b>.jpg", fixture.home / "Music/Holiday.jpg"};
    for (const std::string &path : locked) {
        // writeFile wants a path below the home, so the home's path and the slash after it are cut
        // off: with a home of /tmp/h, 6 characters, the text from position 7 of /tmp/h/Music/x is
        // Music/x.
        fixture.home.writeFile(path.substr(fixture.home.path().size() + 1), megabyte);
        // Mode 0 comes after the write. The folder still shows the file and its size, so the scan
        // finds a possible copy, but opening it to compare fails.
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    }
    DuplicatesPage &page = fixture.open();
    // Closes the sheet from the round before first, so that the scan starts from the bare page.
    const auto scan = [&] {
        if (QWidget *sheet = page.findChild<QWidget *>("qv-duplicates-unread-sheet"))
            sheet->close();
        EXPECT_TRUE(fixture.click("qv-duplicates-scan"));
        fixture.waitWhileBusy();
    };
    // Gives no rows when the button can't be clicked or no sheet opens, so the comparison then
    // fails on an empty list.
    const auto listed = [&] {
        QList<QStringList> rows;
        if (!fixture.click("qv-duplicates-unread-show"))
            return rows;
        test::settleViews();
        if (const auto *sheet = page.findChild<QWidget *>("qv-duplicates-unread-sheet"))
            rows = sheet->findChild<ReceiptList *>()->rowTexts();
        return rows;
    };
    const QString reason = "Couldn't be opened, so it wasn't compared.";

    scan();
    // Just the two readable files make the group, one of them extra, so 1000 KB. The locked ones
    // have the same size but aren't counted as copies without having been read.
    EXPECT_EQ(fixture.label("qv-duplicates-summary"), "1 file with copies \u00b7 1000 KB in extra copies");
    EXPECT_EQ(fixture.label("qv-duplicates-unread-count"), "2 files couldn't be read");
    EXPECT_EQ(listed(), (QList<QStringList> {{"~/Music/<b>Holiday</b>.jpg", reason}, {"~/Music/Holiday.jpg", reason}}));
    test::saveScreenshot(page, "duplicates-unread");

    // The files are unlocked one at a time, so the note is seen to go from two to one and then to
    // vanish, each time after a new scan.
    ASSERT_EQ(::chmod(locked[0].c_str(), 0644), 0);
    scan();
    EXPECT_EQ(fixture.label("qv-duplicates-unread-count"), "1 file couldn't be read");
    EXPECT_EQ(listed(), (QList<QStringList> {{"~/Music/Holiday.jpg", reason}}));

    ASSERT_EQ(::chmod(locked[1].c_str(), 0644), 0);
    scan();
    EXPECT_TRUE(test::shown<QWidget>(page, "qv-duplicates-unread").empty());
    // All four files can now be compared and are the same, so three are extra: 3000 KB.
    EXPECT_EQ(fixture.label("qv-duplicates-summary"), "1 file with copies \u00b7 3000 KB in extra copies");
}

// Stop while copies move: the copy in hand goes, the rest stay and are named, and Recover lists
// what went.
TEST(DuplicatesPage, StopDuringARemovalKeepsTheCopiesNotYetMoved)
{
    DuplicatesPageFixture fixture;
    for (const char *folder : {"a", "b", "c"})
        fixture.home.writeFile(std::string(folder) + "/copy.bin", megabyte);
    std::mutex mutex;
    std::condition_variable moves;
    // Tells the test that the first move has come to its last step; release lets that move go on.
    // Both are read and written under the mutex, as the move and the test run on different
    // threads.
    bool moving = false;
    bool release = false;
    // The first move waits right before its rename until the test lets it go.
    fixture.dependencies.trash = DuplicateRemoval::trashMover(TrashLocation::production(fixture.layout), fixture.layout.home, systemNow,
        &DuplicateRemoval::matches, [&](DuplicateRemoval::MoveStep step) {
            std::unique_lock lock(mutex);
            // Other steps return at the first condition and leave moving alone. At the rename,
            // exchange sets it and gives the old value: false for the first move, which goes on to
            // wait, and true for later ones, which pass.
            if (step != DuplicateRemoval::MoveStep::beforeRename || std::exchange(moving, true))
                return;
            moves.notify_all();
            // The wait gives up the mutex while it sleeps, which lets the test read moving and set
            // release in the meantime.
            moves.wait(lock, [&] { return release; });
        });
    DuplicatesPage &page = fixture.open();
    ASSERT_TRUE(fixture.click("qv-duplicates-scan"));
    fixture.waitWhileBusy();
    // The copy in a stays unselected as the survivor. The checks below count on b being moved
    // before c, which is also their order in the set.
    fixture.controller->setSelected({fixture.home / "b/copy.bin", fixture.home / "c/copy.bin"});
    test::settleViews();
    ASSERT_TRUE(fixture.click("qv-duplicates-trash"));
    ASSERT_TRUE(page.reviewSheet());
    page.reviewSheet()->actionButton()->click();

    // The outcome is kept and asserted later: leaving the test here would leave the removal
    // waiting for a release that never comes.
    const bool reached = QTest::qWaitFor(
        [&] {
            std::lock_guard lock(mutex);
            return moving;
        },
        20000);
    test::settleViews();
    test::saveScreenshot(page, "duplicates-removing");
    const QList<QAbstractButton *> stops = test::shown<QAbstractButton>(page, "qv-duplicates-stop");
    const bool stopOffered = stops.size() == 1 && stops.front()->isEnabled();
    // Stop is clicked while the first move is still held and before it is released, so the request
    // is in place when the second copy's turn comes.
    if (stopOffered)
        stops.front()->click();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    moves.notify_all();
    // From here on nothing waits for the test any more, so a fatal assertion may end it.
    ASSERT_TRUE(reached);
    EXPECT_TRUE(stopOffered);
    fixture.waitWhileBusy();

    EXPECT_FALSE(test::exists(fixture.home / "b/copy.bin"));
    EXPECT_TRUE(test::exists(fixture.home / "c/copy.bin"));
    EXPECT_EQ(fixture.label("qv-duplicates-message"),
        "1 copy moved to the Trash (1000 KB). Recover files puts them back. Empty the Trash to free the space.");
    ASSERT_TRUE(page.alert());
    EXPECT_EQ(page.alert()->text(), "1 file stayed where it was:\ncopy.bin: Kept: the removal was stopped.");
    // The moved copy leaves the selection and the one that stayed remains in it, ready for another
    // try.
    EXPECT_EQ(fixture.controller->selected(), std::set<std::string> {fixture.home / "c/copy.bin"});
    // Reads the journal at the place the application's layout gives it, so this shows that the
    // stopped removal still recorded the copy that had gone.
    const auto entries
        = RecoveryJournal::current(SupportFolder::recoveryJournal(fixture.layout), fixture.dependencies.trashPrefix());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].original, fixture.home / "b/copy.bin");
    test::saveScreenshot(page, "duplicates-stopped-removal");
}

} // namespace
} // namespace quarnvel
