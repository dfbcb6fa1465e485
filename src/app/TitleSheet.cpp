/*
 * Builds a fixed dialog from the shared sheet parts: the column first, then heading and Done row
 * inside it.
 */
#include "app/TitleSheet.h"

#include "ui/QVSheetParts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quarnvel {

TitleSheet::TitleSheet(const QString &title, QWidget *parent)
    : QDialog(parent)
{
    QVBoxLayout *column = sheetColumn(this, 460, 28, 16);
    column->addWidget(sheetHeading(title, this));
    addDoneRow(column, this);
}

} // namespace quarnvel
