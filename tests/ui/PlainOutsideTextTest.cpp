#include "foundation/qt/ShownText.h"
#include "ui/QVSheetParts.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace quarnvel {
namespace {

// What a tool tip shows for tip: Qt renders it as rich text whenever it looks like markup.
QString shownTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
}

// What a label shows for its text in its format.
QString shownText(const QLabel &label)
{
    const bool rich = label.textFormat() == Qt::RichText
        || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (!rich)
        return label.text();
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

// Names from other programs' files and from the disk read as they are, markup and all.
TEST(PlainOutsideText, ToolTipsShowTheTextAsItIs)
{
    const QString texts[] = {
        "<font size=7 color=red>Big</font>",
        "<b>bold</b> & <i>\"quoted\"</i>",
        "~/Downloads/<script>.sh",
        "a < b && c > d",
        "two lines\n<u>second</u>",
        "report.pdf",
        "",
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(shownTip(plainToolTip(text)), text);
        if (!text.contains(QLatin1Char('<'))) {
            EXPECT_EQ(plainToolTip(text), text) << "a tip without markup stays as it was";
        }
    }
}

TEST(PlainOutsideText, AnAlertShowsItsMessageAsItIs)
{
    QWidget window;
    const QString message = "<font size=7 color=red>Big</font> couldn't be moved.";
    std::unique_ptr<QMessageBox> alert(sheetAlert("<b>Couldn't remove</b>", message, &window));
    const auto *title = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    const auto *informative = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(title && informative);
    EXPECT_EQ(shownText(*title), "<b>Couldn't remove</b>");
    EXPECT_EQ(shownText(*informative), message);
}

} // namespace
} // namespace quarnvel
