/*
 * Builds a fixed-height dialog with a heading, intro lines, a scrolling receipt list and a Done
 * row. A subclass adds its intros with addIntro, and empties and refills the list with clearRows
 * and addRow when its data changes.
 */
#include "clean/ui/CleanListSheet.h"

#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/ReceiptList.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quarnvel {

CleanListSheet::CleanListSheet(const QString &identifier, const QString &title, FolderOpener show, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(identifier);
    m_column = sheetColumn(this, 550, 24, 16);
    setFixedHeight(400);
    fillWithBackgroundBase(this);
    m_column->addWidget(sheetHeading(title, this));

    m_rows = new ReceiptList(ReceiptLook::sheet(), std::move(show), 12);
    auto *list = new QScrollArea(this);
    list->setObjectName(identifier + QStringLiteral("-list"));
    list->setWidget(m_rows);
    // Rows take the viewport's width; with the horizontal bar off they cannot be scrolled
    // sideways.
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column->addWidget(list, 1);
    m_done = addDoneRow(m_column, this);
}

// The heading holds index 0 of the column, so the first intro goes to 1 and the second to 2, each
// pushing the list and the Done row down.
QLabel *CleanListSheet::addIntro(const QString &text)
{
    QLabel *label = plainLabel(text, QVStyle::systemFont(12), QVStyle::secondaryText(), this);
    label->setWordWrap(true);
    // Below the title and the lines before it.
    m_column->insertWidget(1 + m_introCount++, label);
    return label;
}

void CleanListSheet::clearRows()
{
    m_rows->clear();
}

void CleanListSheet::addRow(const ReceiptRow &row)
{
    m_rows->add(row);
}

QList<QStringList> CleanListSheet::rowTexts() const
{
    return m_rows->rowTexts();
}

} // namespace quarnvel
