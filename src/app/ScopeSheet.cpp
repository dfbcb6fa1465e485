#include "app/ScopeSheet.h"

#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

QString ScopeSheet::heading(ScopeTopic topic)
{
    return topic == ScopeTopic::overview ? tr("What Quarnvel does") : tr("About this tool");
}

ScopeSheet::ScopeSheet(ScopeTopic topic, QWidget *parent) : QDialog(parent)
{
    setObjectName("qv-tools-information");
    setWindowModality(Qt::WindowModal);
    setFont(QVStyle::systemFont(12));
    setFixedWidth(460);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    column->addWidget(sheetHeading(heading(topic), this));

    auto *text = new QLabel(message(topic), this);
    text->setWordWrap(true);
    column->addWidget(text);

    auto *promise = new QLabel(tr("Nothing is removed until you review it and confirm."), this);
    promise->setWordWrap(true);
    QPalette secondary = promise->palette();
    secondary.setColor(QPalette::WindowText, QVStyle::secondaryText());
    promise->setPalette(secondary);
    column->addWidget(promise);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->addStretch(1);
    m_done = new QPushButton(tr("Done"), this);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_done);
    column->addLayout(buttons);
    setFixedHeight(column->totalHeightForWidth(460));
}

} // namespace quarnvel
