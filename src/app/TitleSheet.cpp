#include "app/TitleSheet.h"

#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

TitleSheet::TitleSheet(const QString &title, QWidget *parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setFont(QVStyle::systemFont(12));
    setFixedWidth(460);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    column->addWidget(sheetHeading(title, this));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *done = new QPushButton(tr("Done"), this);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    column->addLayout(buttons);
}

} // namespace quarnvel
