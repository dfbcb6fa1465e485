/*
 * Shows result lines in a scrolling list sized to its content. Both public constructors first
 * delegate to the private one, which builds the empty list, the heading and the Done row. They
 * then add their rows and call fitLines, which has to come last because it measures the rows
 * already added.
 */
#include "ui/ToolDetailsSheet.h"

#include "ui/QVSheetParts.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quarnvel {

namespace {

constexpr int sheetWidth = 560;
constexpr int padding = 28;
constexpr int tallestList = 300;

// The results sheets let every line be selected and copied.
ReceiptLook detailLook()
{
    ReceiptLook look = ReceiptLook::sheet();
    // Gives the outcome text the same interaction as the item text.
    look.outcomeInteraction = look.itemInteraction;
    return look;
}

} // namespace

ReceiptRow ToolDetailsSheet::lineRow(const QString &line)
{
    const qsizetype lineEnd = line.indexOf(QLatin1Char('\n'));
    if (lineEnd < 0)
        return {.item = line};
    // Only the first newline splits, so "Cache\nDenied\nRetry" gives the item "Cache" and the
    // outcome "Denied\nRetry".
    return {.item = line.left(lineEnd), .outcome = line.mid(lineEnd + 1)};
}

ToolDetailsSheet::ToolDetailsSheet(const QString &title, const QStringList &lines, QWidget *parent)
    : ToolDetailsSheet(title, FolderOpener {}, parent)
{
    for (const QString &line : lines)
        m_rows->add(lineRow(line));
    fitLines();
}

ToolDetailsSheet::ToolDetailsSheet(
    const QString &title, const std::vector<ReceiptRow> &rows, FolderOpener show, QWidget *parent)
    : ToolDetailsSheet(title, std::move(show), parent)
{
    for (const ReceiptRow &row : rows)
        m_rows->add(row);
    fitLines();
}

ToolDetailsSheet::ToolDetailsSheet(const QString &title, FolderOpener show, QWidget *parent)
    : QDialog(parent)
    , m_rows(new ReceiptList(detailLook(), std::move(show), 14))
{
    setObjectName("qv-tool-details");
    QVBoxLayout *column = sheetColumn(this, sheetWidth, padding, 16);
    fillWithBackgroundBase(this);
    column->addWidget(sheetHeading(title, this));
    m_lines = new QScrollArea(this);
    m_lines->setWidget(m_rows);
    m_lines->setWidgetResizable(true);
    m_lines->setFrameShape(QFrame::NoFrame);
    m_lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lines->viewport()->setAutoFillBackground(false);
    m_rows->setAutoFillBackground(false);
    column->addWidget(m_lines);
    m_done = addDoneRow(column, this);
}

void ToolDetailsSheet::fitLines()
{
    // As tall as its lines, up to a height that scrolls.
    const int needed = m_rows->layout()->totalHeightForWidth(sheetWidth - 2 * padding);
    // Rows are measured at 560 - 2 * 28 = 504 pixels. A needed height of 120 is kept, 450 is cut
    // to 300 and scrolls, and a list without rows still gets 20.
    m_lines->setFixedHeight(std::clamp(needed, 20, tallestList));
}

} // namespace quarnvel
