/*
 * Checks that a very long file name is cut in its middle and pushes no size or button out of view.
 * One test lays out files first, launches the whole application over them, then goes from Clean
 * through Old Files, Duplicates and Analyze to the Recover sheet. Three checks serve different
 * kinds of view: expectRowsFit for rows made of widgets, expectDrawnNamesFit for painted lists and
 * expectSheetLinesFit for dialogs opened by a button. Each counts its matches and fails on zero,
 * so a page that shows nothing cannot pass. The steps share one window and one operation
 * coordinator, so their order matters.
 */
#include "../analyze/engine/AnalyzeFixture.h"
#include "ProductionApp.h"
#include "analyze/controller/AnalyzeController.h"
#include "app/AnalyzePageEnvironment.h"
#include "app/AppModel.h"
#include "app/AppWindow.h"
#include "finders/controller/DuplicatesController.h"
#include "finders/controller/OldFilesController.h"
#include "finders/ui/OldFilesPage.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/TrashLocation.h"
#include "support/LongNames.h"
#include "support/qt/DrawnTexts.h"
#include "support/qt/SettleBackground.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVNameLabel.h"
#include "ui/QuickLookPreview.h"

#include <QAbstractScrollArea>
#include <QLabel>

#include <chrono>

namespace quarnvel {
namespace {

using test::settleViews;

// The part of window where a row inside a scroll area can be seen.
QRect listedArea(const QWidget &row, const QWidget &window)
{
    for (const QWidget *up = row.parentWidget(); up; up = up->parentWidget()) {
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(up)) {
            // The innermost scroll area decides. Its viewport leaves out the scroll bars, so a
            // part hidden beneath one counts as out of view.
            const QWidget *viewport = area->viewport();
            return QRect(viewport->mapTo(&window, QPoint()), viewport->size());
        }
    }
    return window.rect();
}

// Whether shown is name with its middle left out; a tool's name before " · " may lead it.
bool cutInTheMiddle(const QString &shown, const QString &name)
{
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    if (cut < 0)
        return false;
    // Only the text after the last separator is compared: for "Tool · abc…xyz" the head is "abc"
    // and the tail "xyz", which fits the name "abcdefxyz". Without a separator the head is
    // everything before the ellipsis.
    const QString head = shown.left(cut).section(QStringLiteral(" \u00b7 "), -1);
    const QString tail = shown.mid(cut + 1);
    // Both ends must be kept; an empty head or tail would mean a cut at the start or end, and
    // would match every name.
    return !head.isEmpty() && !tail.isEmpty() && name.startsWith(head) && name.endsWith(tail);
}

// Every row named rowName that shows name: the name is cut in its middle, and the row's
// labels (the size among them) and buttons lie inside what the list shows.
void expectRowsFit(const QWidget &window, const QString &rowName, const QString &name, const std::string &page)
{
    int rows = 0;
    for (QWidget *row : test::shown<QWidget>(window, rowName)) {
        QVElidedLabel *label = nullptr;
        // The comparison uses the label's full text, since the text on screen may already be
        // shortened. If several visible labels match, the last one found is checked.
        for (QVElidedLabel *line : row->findChildren<QVElidedLabel *>())
            label = line->text() == name && line->isVisibleTo(row) ? line : label;
        // A plain QLabel with the name cannot shorten it. Noting it here makes such a row fail
        // below rather than be skipped as one that shows another name.
        bool plain = false;
        for (QLabel *line : row->findChildren<QLabel *>())
            plain = plain || (line->text() == name && line->isVisibleTo(row));
        if (!label && !plain)
            continue;
        ++rows;
        ASSERT_TRUE(label) << page << ": the name is a label that cannot be cut";
        EXPECT_TRUE(cutInTheMiddle(label->shownText(), name))
            << page << ": not cut in the middle: " << label->shownText().toStdString();
        const QRect visible = listedArea(*row, window);
        QList<QWidget *> parts;
        for (QLabel *part : row->findChildren<QLabel *>())
            parts << part;
        for (QAbstractButton *part : row->findChildren<QAbstractButton *>())
            parts << part;
        // Added by hand so that the elided label is checked even where the QLabel search does not
        // return it; checking it twice does no harm.
        parts << label;
        for (QWidget *part : parts) {
            // Hidden parts and those of zero width take no room on screen and have no place to
            // compare.
            if (!part->isVisibleTo(row) || part->width() == 0)
                continue;
            const QRect at(part->mapTo(&window, QPoint()), part->size());
            // QRect's right() is left plus width less 1, so both ends are inclusive: a part at 10
            // with width 90 ends at 99 and fits a view of 0 to 99.
            EXPECT_TRUE(at.left() >= visible.left() && at.right() <= visible.right())
                << page << ": " << part->objectName().toStdString() << " at " << at.left() << ".." << at.right()
                << " outside " << visible.left() << ".." << visible.right();
        }
    }
    EXPECT_GT(rows, 0) << page << ": no row shows the name";
}

// On lists that paint their rows: the name is drawn cut in its middle, inside the window.
void expectDrawnNamesFit(QWidget &window, const QString &name, const std::string &page)
{
    const test::DrawnTexts drawn(window);
    int rows = 0;
    for (const test::DrawnTexts::Text &text : drawn.texts()) {
        // Painted rows have no child widgets to search, so the name is recognised by its cut form
        // among the texts drawn.
        if (!cutInTheMiddle(text.text, name))
            continue;
        ++rows;
        EXPECT_TRUE(QRectF(window.rect()).contains(text.at)) << page << ": the name is drawn outside the window";
    }
    EXPECT_GT(rows, 0) << page << ": the name is not drawn cut in its middle";
}

// On a sheet: each line that holds name is drawn cut in its middle inside the sheet, the whole
// line in its tool tip.
void expectSheetLinesFit(const QDialog &sheet, const QString &name, const std::string &page)
{
    int lines = 0;
    for (const QVNameLabel *line : sheet.findChildren<QVNameLabel *>()) {
        if (!line->text().contains(name) || !line->isVisibleTo(&sheet))
            continue;
        ++lines;
        const QString drawn = line->shownText();
        const qsizetype cut = drawn.indexOf(QChar(0x2026));
        EXPECT_TRUE(cut > 0 && line->text().startsWith(drawn.left(cut)) && line->text().endsWith(drawn.mid(cut + 1)))
            << page << ": not cut in the middle: " << drawn.toStdString();
        const QRect at(line->mapTo(&sheet, QPoint()), line->size());
        EXPECT_TRUE(sheet.rect().contains(at))
            << page << ": the line reaches " << at.right() << " of " << sheet.width();
        // The tool tip may be broken into lines, so its line breaks are taken out before it is
        // compared with the full line.
        EXPECT_EQ(QString(line->toolTip()).remove(QLatin1Char('\n')), line->text()) << page;
    }
    EXPECT_GT(lines, 0) << page << ": no line shows the name";
}

// Clicks the button named button in window and checks the lines of the sheet it opens.
QDialog *openSheetWithName(QWidget &window, const QString &button, const QString &sheet, const QString &name)
{
    if (!test::clickWhenEnabled(test::only<QAbstractButton>(window, button))) {
        ADD_FAILURE() << button.toStdString() << " could not be clicked";
        return nullptr;
    }
    settleViews();
    // The dialog is looked up by object name among the window's descendants, so it has to be
    // parented there to be found.
    auto *opened = window.findChild<QDialog *>(sheet);
    if (!opened) {
        ADD_FAILURE() << button.toStdString() << " opened no " << sheet.toStdString();
        return nullptr;
    }
    expectSheetLinesFit(*opened, name, sheet.toStdString());
    test::saveScreenshot(*opened, "long-name-" + sheet);
    return opened;
}

// A name of 255 bytes, the longest a folder entry holds, on every page that lists file names,
// in the window at its fixed size.
TEST(LongNameRows, EveryPageCutsALongNameAndKeepsItsSizeAndButtonsInView)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "the Trash takes only an ordinary user's own data";
    const std::string name = test::longNames()[3].name;
    const QString shownName = QString::fromStdString(name);
    const std::string installer = test::endingIn(test::longNames()[3], ".dmg").name;
    test::ProductionApp app;
    const test::TemporaryFolder &folder = app.folder;
    folder.writeFile("home/.cache/" + name + "/blob", std::string(3000, 'c'));
    folder.writeFile("home/Downloads/" + installer, std::string(2'000'000, 'i'));
    // Equal contents in two folders make the pair that Duplicates groups, and both copies bear the
    // long name.
    folder.writeFile("home/Documents/" + name, std::string(1'500'000, 'd'));
    folder.writeFile("home/Music/" + name, std::string(1'500'000, 'd'));
    // One item that a cleanup moved, for Recover.
    const TrashLocation trash = TrashLocation::production(app.layout);
    folder.makeFolder("home/.local/share/Trash/files/Quarnvel-Clean-1", 0700);
    folder.makeFolder("home/.local/share/Trash/info", 0700);
    folder.writeFile("home/.local/share/Trash/info/Quarnvel-Clean-1.trashinfo", "[Trash Info]\n");
    folder.writeFile("home/.local/share/Trash/files/Quarnvel-Clean-1/" + name, "moved");
    // The journal ties the item's place in the Trash to the path it came from, and 5 is the length
    // of "moved", the content written above. It is recorded before launch so that Recover finds
    // it.
    ASSERT_TRUE(RecoveryJournal::record({{folder / ("home/Library/Logs/" + name),
                                            folder / ("home/.local/share/Trash/files/Quarnvel-Clean-1/" + name), 5}},
        "Clean", SupportFolder::recoveryJournal(app.layout), RecoveryJournal::trash(trash), systemNow()));
    // Analyze measures a fixture tree of its own.
    test::AnalyzeFixture tree;
    tree.writeFile("Users/current/" + name, std::string(2'000'000, 'a'));
    tree.writeFile("Users/current/notes.txt", std::string(100'000, 'n'));
    AppEnvironment environment = app.environment();
    environment.analyze = AnalyzePageEnvironment::production(app.layout);
    environment.analyze->configuration = tree.configuration();
    // Both the scan and the search take their configuration from the fixture tree, so the two work
    // on the same files.
    environment.analyze->search.configuration = [&tree] { return tree.configuration(); };
    environment.analyze->search.index = {};
    environment.analyze->openFile = [](const std::string &) {};
    // A 1366 x 768 screen less a panel: the window is shorter than its full height.
    environment.availableArea = [] { return std::optional(QRect(0, 27, 1366, 741)); };
    // The environment is moved into the launch, so every change to it has to be made above.
    app.launch(std::move(environment));
    QWidget &window = app.window();
    AppModel &model = app.delegate->model();

    ASSERT_TRUE(app.scanned()) << app.clean().errorMessage().value_or("");
    for (QAbstractButton *card : test::shown<QAbstractButton>(window, "qv-clean-category-appCachesAndLogs"))
        ASSERT_TRUE(test::clickWhenEnabled(card));
    expectRowsFit(window, "qv-clean-row", shownName, "Clean");
    test::saveScreenshot(window, "long-name-clean");

    // The review before the cleanup and the results after it.
    QDialog *review = openSheetWithName(window, "qv-clean-remove", "qv-clean-review-sheet", shownName);
    ASSERT_TRUE(review);
    ASSERT_TRUE(test::clickWhenEnabled(review->findChild<QPushButton *>("qv-clean-confirm")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.clean().phase() == CleanPhase::finished; }, 60'000));
    // Finished alone is not enough: the next pages start scans through the same coordinator, so
    // its exclusive operation has to be over too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.operations().exclusive(); }, 60'000));
    settleViews();
    QDialog *results = openSheetWithName(window, "qv-clean-results", "qv-clean-details-sheet", shownName);
    ASSERT_TRUE(results);
    results->close();
    settleViews();

    // A file's change time is always now: Old Files looks from a month on, on the page in the window.
    OldFilesDependencies later = OldFilesDependencies::production(app.layout);
    later.clock = [] { return systemNow() + std::chrono::days(30); };
    // Made without a parent because the page takes a reference to it and so has to come second;
    // setParent below then hands it over.
    auto *oldFilesController = new OldFilesController(model.operations(), std::move(later));
    OldFilesController &oldFiles = *oldFilesController;
    auto *root = window.findChild<AppWindow *>();
    ASSERT_TRUE(root);
    auto *oldFilesPage = new OldFilesPage(oldFiles,
            {.formatBytes = [](std::int64_t bytes) { return QString::number(bytes) + " bytes"; },
                .reveal = [](const std::string &) {},
                .preview = QuickLookPreview::shared(),
                .abbreviatedDate = [](Date) { return QStringLiteral("Dec 16, 2025"); },
                .fileIcon = [](const std::string &) { return QIcon(); },
                .abbreviatedDateAndTime = [](Date) { return QStringLiteral("Dec 16, 2025 at 09:30"); }});
    oldFilesController->setParent(oldFilesPage); // goes after the page's rows
    root->setPageView(AppPage::oldFiles, oldFilesPage);
    model.navigation().setPage(AppPage::oldFiles);
    oldFiles.scan();
    // The wait ends at any phase but scanning, so it relies on scan() setting that phase before it
    // returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return oldFiles.phase() != OldFilesController::Phase::scanning; }, 60'000));
    settleViews();
    // Old Files is checked with the installer's name, whose .dmg ending has to survive the cut as
    // well.
    expectRowsFit(window, "qv-oldfiles-row", QString::fromStdString(installer), "Old Files");
    test::saveScreenshot(window, "long-name-old-files");

    model.navigation().setPage(AppPage::duplicates);
    model.duplicates().scan();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.duplicates().phase() != DuplicatesController::Phase::scanning; }, 60'000));
    settleViews();
    expectRowsFit(window, "qv-duplicates-group-header", shownName, "Duplicates");
    // Each group is opened first so that its copies become rows that can be checked.
    for (QAbstractButton *header : test::shown<QAbstractButton>(window, "qv-duplicates-group-header"))
        ASSERT_TRUE(test::clickWhenEnabled(header));
    expectRowsFit(window, "qv-duplicates-file", shownName, "Duplicates' copies");
    test::saveScreenshot(window, "long-name-duplicates");

    model.navigation().setPage(AppPage::analyze);
    AnalyzeController &analyze = *model.analyze();
    // The first wait lets the scan that the page starts come to an end; navigate can then start
    // its own work, which the second wait covers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !analyze.isBusy() && !model.operations().active(); }, 60'000));
    analyze.navigate(AnalyzeLocation::folder(FileUrl::directory(tree.home())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !analyze.isBusy() && !model.operations().active(); }, 60'000));
    settleViews();
    expectDrawnNamesFit(window, shownName, "Analyze");
    test::saveScreenshot(window, "long-name-analyze");

    model.navigation().setScope(ScopeTopic::recover);
    test::settleBackground();
    QDialog *recover = app.delegate->window()->findChild<QDialog *>("qv-recover");
    ASSERT_TRUE(recover);
    for (QAbstractButton *toggle : test::shown<QAbstractButton>(*recover, "qv-recover-toggle"))
        ASSERT_TRUE(test::clickWhenEnabled(toggle));
    // The sheet is passed as the window, so positions are measured in its own coordinates and not
    // the main window's.
    expectRowsFit(*recover, "qv-recover-entry", shownName, "Recover");
    test::saveScreenshot(*recover, "long-name-recover");
}

} // namespace
} // namespace quarnvel
