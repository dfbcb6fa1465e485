#include "support/LongNames.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVNameLabel.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace quarnvel {
namespace {

// A path ending in a 255-byte name without spaces, as the review and results sheets list it.
const QString longPath = QStringLiteral("~/Library/Caches/") + QString::fromStdString(test::longNames()[3].name);

// Every sheet that lists paths shows such a line cut in its middle inside the sheet, with the
// whole line as its tool tip, and keeps the whole line as the label's text for copying.
TEST(LongNameSheets, EverySheetCutsALongNameInItsMiddleAndTellsItWhole)
{
    struct Case {
        const char *name;
        QString line; // the text of the label that shows the path
        std::function<QDialog *()> open;
    };
    const QString done = QStringLiteral("Moved to Trash \u00b7 ") + longPath;
    const Case cases[] = {
        {"review", longPath,
            [] {
                return new ToolReviewSheet(
                    "Clean 1 item?", "It goes to the Trash.", {longPath}, "Move to Trash", [] {}, [] {});
            }},
        {"results lines", longPath,
            [] { return new ToolDetailsSheet("Uninstall results", {longPath + "\nMoved to the Trash"}); }},
        {"results rows", done,
            [] {
                return new ToolDetailsSheet("Cleaning results",
                    {ReceiptRow {.done = "Moved to Trash",
                        .item = longPath,
                        .outcome = "Put back with Recover files",
                        .place = ReceiptPlace {.kind = ReceiptPlace::Kind::trash, .path = "/trash/x"}}},
                    [](const std::string &) {});
            }},
    };
    for (const Case &c : cases) {
        const std::unique_ptr<QDialog> sheet(c.open());
        sheet->show();
        test::settleViews();
        int shown = 0;
        for (QLabel *label : sheet->findChildren<QLabel *>()) {
            if (label->text() != c.line)
                continue;
            ++shown;
            const QRect at(label->mapTo(sheet.get(), QPoint()), label->size());
            EXPECT_TRUE(sheet->rect().contains(at))
                << c.name << ": the line reaches " << at.right() << " of " << sheet->width();
            EXPECT_EQ(QString(label->toolTip()).remove(QLatin1Char('\n')), c.line) << c.name;
            const QStringList runs = label->toolTip().split(QRegularExpression(QStringLiteral("\\s")));
            EXPECT_LE(std::ranges::max(runs, {}, &QString::size).size(), 80)
                << c.name << ": the tool tip runs past the screen";
            auto *name = qobject_cast<QVNameLabel *>(label);
            ASSERT_TRUE(name) << c.name << ": the line cannot be cut";
            const QString drawn = name->shownText();
            const qsizetype cut = drawn.indexOf(QChar(0x2026));
            ASSERT_GT(cut, 0) << c.name << ": " << drawn.toStdString();
            EXPECT_TRUE(c.line.startsWith(drawn.left(cut)) && c.line.endsWith(drawn.mid(cut + 1))) << c.name;
            EXPECT_TRUE(drawn.endsWith(QStringLiteral(".txt"))) << c.name;
            EXPECT_LE(label->fontMetrics().horizontalAdvance(drawn), label->contentsRect().width()) << c.name;
        }
        EXPECT_EQ(shown, 1) << c.name;
        test::saveScreenshot(
            *sheet, QStringLiteral("long-name-sheet-") + QString::fromLatin1(c.name).replace(' ', '-'));
    }
}

} // namespace
} // namespace quarnvel
