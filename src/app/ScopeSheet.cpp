/*
 * Builds a fixed-height information dialog from a heading, the topic's text, a fixed promise line
 * in the secondary colour and a Done row.
 */
#include "app/ScopeSheet.h"

#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

QString ScopeSheet::heading(ScopeTopic topic)
{
    return topic == ScopeTopic::overview ? tr("What Quarnvel does") : tr("About this tool");
}

ScopeSheet::ScopeSheet(ScopeTopic topic, QWidget *parent)
    : QDialog(parent)
{
    setObjectName("qv-tools-information");
    QVBoxLayout *column = sheetColumn(this, 460, 28, 16);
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

    // Done sits 8 points further down than the rows above it.
    column->addSpacing(8);
    m_done = addDoneRow(column, this);
    // Measured last, because wrapped labels need a different height at each width. A row added
    // after this would not be counted, and the 460 must match the width given to sheetColumn
    // above.
    setFixedHeight(column->totalHeightForWidth(460));
}

} // namespace quarnvel
