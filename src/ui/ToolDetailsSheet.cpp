#include "ui/ToolDetailsSheet.h"

#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quarnvel {

ToolDetailsSheet::ToolDetailsSheet(const QString &title, const QStringList &lines, QWidget *parent) : QDialog(parent)
{
    setObjectName("qv-tool-details");
    setWindowModality(Qt::WindowModal);
    setFont(QVStyle::systemFont(12));
    setFixedWidth(560);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    column->addWidget(sheetHeading(title, this));

    m_lines = selectableLines(lines, 14, QVStyle::systemFont(12), this);
    m_lines->setFixedHeight(300);
    column->addWidget(m_lines);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_done = new QPushButton(tr("Done"), this);
    m_done->setDefault(true);
    buttons->addWidget(m_done);
    column->addLayout(buttons);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace quarnvel
