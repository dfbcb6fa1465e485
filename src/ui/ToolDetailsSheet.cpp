#include "ui/ToolDetailsSheet.h"

#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quarnvel {

ToolDetailsSheet::ToolDetailsSheet(const QString &title, const QStringList &lines, QWidget *parent)
    : QDialog(parent)
{
    setObjectName("qv-tool-details");
    QVBoxLayout *column = sheetColumn(this, 560, 28, 16);
    column->addWidget(sheetHeading(title, this));
    m_lines = selectableLines(lines, 14, QVStyle::systemFont(12), this);
    m_lines->setFixedHeight(300);
    column->addWidget(m_lines);
    m_done = addDoneRow(column, this);
}

} // namespace quarnvel
