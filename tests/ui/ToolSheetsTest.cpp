/*
 * Drives the two tool sheets as a user would, one asking to confirm an action on a list of paths
 * and one only listing result lines. The review sheet reports through two callbacks, which the
 * tests count, and stays open after either; the details sheet closes itself on Return. Both put
 * their lines as labels in a scroll area, so the tests compare label texts with the input and
 * check that a long list stops growing and scrolls.
 */
#include "support/qt/KeyboardDrive.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVFocusRing.h"
#include "ui/QVKeyboardFocus.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// Reads the texts from the labels inside the scrolled widget, in the order Qt lists its children.
// Labels scrolled out of view are included, so the result is the whole list and not just the
// visible part.
QStringList shownLines(QScrollArea *area)
{
    QStringList lines;
    for (QLabel *label : area->widget()->findChildren<QLabel *>())
        lines << label->text();
    return lines;
}

// Return presses only the button the keyboard chose: opened over a page, the sheet confirms
// nothing on Return until Tab reached the action button; Escape cancels.
TEST(ToolReviewSheet, ReturnPressesOnlyTheFocusedButtonAndEscapeCancels)
{
    // The callbacks hold references to both counters, so these are declared before the page and
    // outlive it.
    int confirmed = 0;
    int cancelled = 0;
    QWidget page;
    page.resize(700, 500);
    page.show();
    auto *sheet = new ToolReviewSheet(
        "Move 2 items to the Trash?", "They can be put back from the Trash.",
        {"~/Library/Caches/a", "~/Library/Caches/b"}, "Move to Trash", [&] { ++confirmed; }, [&] { ++cancelled; },
        &page);
    sheet->open();
    // Qt reports a focus widget only while one of its windows is active, so the key presses below
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    EXPECT_EQ(sheet->width(), 550);
    EXPECT_EQ(shownLines(sheet->pathList()), QStringList({"~/Library/Caches/a", "~/Library/Caches/b"}));
    EXPECT_EQ(sheet->actionButton()->text(), "Move to Trash");

    // Where focus starts, Return confirms nothing.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, key);
    EXPECT_EQ(confirmed, 0);

    // The two counts are running totals after the key press, not changes made by it, so the order
    // of the cases matters.
    struct Case {
        QPushButton *button;
        Qt::Key key;
        int confirmed;
        int cancelled;
    };
    // The first Return and Enter may have landed on a button that cancels. Only confirming is
    // ruled out there, so later cancel counts start from whatever was reached.
    const int cancelledBefore = cancelled;
    const Case cases[] = {
        {sheet->actionButton(), Qt::Key_Return, 1, cancelledBefore},
        {sheet->cancelButton(), Qt::Key_Return, 1, cancelledBefore + 1},
        {sheet->actionButton(), Qt::Key_Enter, 2, cancelledBefore + 1},
        {sheet->actionButton(), Qt::Key_Space, 3, cancelledBefore + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button->text().toStdString());
        // Focus is moved with Tab rather than set directly, because the focus ring checked next
        // belongs to keyboard use.
        ASSERT_TRUE(test::tabTo(*c.button));
        ASSERT_TRUE(QVKeyboardFocus::ring());
        EXPECT_EQ(QVKeyboardFocus::ring()->widget(), c.button);
        // Qt marks the keypad's Enter with a modifier of its own, so it is sent the way a real
        // keypad would.
        test::pressKey(c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(confirmed, c.confirmed);
        EXPECT_EQ(cancelled, c.cancelled);
    }
    // The second cancel after the baseline: the first came from the Cancel button in the loop.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(cancelled, cancelledBefore + 2);
    // The sheet never closes itself: the presenting page does.
    EXPECT_TRUE(sheet->isVisible());

    // Since the sheet is still open, its buttons still answer: three confirmations from the loop
    // plus this click make 4, and two cancels plus one make 3.
    sheet->actionButton()->click();
    sheet->cancelButton()->click();
    EXPECT_EQ(confirmed, 4);
    EXPECT_EQ(cancelled, cancelledBefore + 3);
}

TEST(ToolReviewSheet, ManyPathsScrollWithinTheListHeightAndAreSelectable)
{
    QStringList paths;
    for (int i = 0; i < 300; ++i)
        paths << QString("~/Downloads/file-%1").arg(i);
    ToolReviewSheet many(
        "Title", "Detail", paths, "Move to Trash", [] {}, [] {});
    many.show();
    EXPECT_EQ(many.pathList()->height(), 220);
    // All 300 labels exist at once; the fixed height limits what is visible, not what is built.
    EXPECT_EQ(shownLines(many.pathList()).size(), 300);
    EXPECT_GT(many.pathList()->verticalScrollBar()->maximum(), 0);
    const auto labels = many.pathList()->widget()->findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_TRUE(labels.front()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(labels.front()->font().pixelSize(), 11);

    int cancelled = 0;
    // An empty list is accepted: the sheet opens without lines and can still be cancelled.
    ToolReviewSheet empty(
        "Title", "Detail", {}, "Remove", [] {}, [&] { ++cancelled; });
    empty.show();
    EXPECT_TRUE(shownLines(empty.pathList()).isEmpty());
    empty.cancelButton()->click();
    EXPECT_EQ(cancelled, 1);
}

// The list is as tall as its lines up to 300 points, so one line is not a large empty box;
// a path and its message show as two lines.
TEST(ToolDetailsSheet, RepeatsLinesFitsItsHeightAndClosesWithReturn)
{
    // Equal lines are kept as they come, since two skipped items may well share a text.
    ToolDetailsSheet sheet("Skipped items", {"same", "same", "other"});
    sheet.show();
    EXPECT_EQ(sheet.width(), 560);
    EXPECT_EQ(shownLines(sheet.lineList()), QStringList({"same", "same", "other"}));
    EXPECT_LT(sheet.lineList()->height(), 100);

    QStringList many;
    for (int index = 0; index < 40; ++index)
        many << QStringLiteral("/home/me/Applications/Tool %1.app\nIt couldn't be read.").arg(index);
    ToolDetailsSheet tall("Skipped items", many);
    tall.show();
    // Forty entries of two lines each need far more room than the limit, so the height stops at
    // exactly 300 and the rest scrolls.
    EXPECT_EQ(tall.lineList()->height(), 300);
    EXPECT_EQ(shownLines(tall.lineList()).mid(0, 2),
        QStringList({"/home/me/Applications/Tool 0.app", "It couldn't be read."}));
    EXPECT_GT(tall.lineList()->verticalScrollBar()->maximum(), 0);

    ToolDetailsSheet single("Results", {"one line"});
    single.show();
    EXPECT_LT(single.height(), 200);
    test::saveScreenshot(single, "tool-details-one-line");
    // The spy is attached before the key press so it catches the signal. Return works here without
    // tabbing first, unlike in the review sheet.
    QSignalSpy finished(&single, &QDialog::finished);
    QTest::keyClick(&single, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(single.isVisible());
}

} // namespace
} // namespace quarnvel
