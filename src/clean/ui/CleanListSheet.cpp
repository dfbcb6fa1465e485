#include "clean/ui/CleanListSheet.h"

#include "foundation/qt/ShownText.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quarnvel {

CleanListSheet::CleanListSheet(const QString &identifier, const QString &title, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(identifier);
    m_column = sheetColumn(this, 550, 24, 16);
    setFixedHeight(400);
    fillWithBackgroundBase(this);
    m_column->addWidget(sheetHeading(title, this));

    auto *content = new QWidget;
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(12);
    m_rows->addStretch(1);
    auto *list = new QScrollArea(this);
    list->setObjectName(identifier + QStringLiteral("-list"));
    list->setWidget(content);
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column->addWidget(list, 1);
    m_done = addDoneRow(m_column, this);
}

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
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        // Later: a row's button may be delivering the click.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QVBoxLayout *CleanListSheet::addRow()
{
    auto *row = new QWidget;
    row->setObjectName("qv-clean-sheet-row");
    auto *lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    m_rows->insertWidget(m_rows->count() - 1, row);
    return lines;
}

void CleanListSheet::addPathLine(QVBoxLayout *row, const QString &text)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    QLabel *label = plainLabel(text, font, QVStyle::text(), row->parentWidget());
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(label);
}

void CleanListSheet::addMessageLine(QVBoxLayout *row, const QString &text, const QString &raw)
{
    QLabel *label = plainLabel(text, QVStyle::systemFont(12), QVStyle::secondaryText(), row->parentWidget());
    label->setWordWrap(true);
    label->setToolTip(plainToolTip(raw));
    row->addWidget(label);
}

QList<QStringList> CleanListSheet::rowTexts() const
{
    QList<QStringList> rows;
    for (int index = 0; index < m_rows->count(); ++index) {
        QWidget *row = m_rows->itemAt(index)->widget();
        if (!row || row->isHidden())
            continue;
        QStringList lines;
        for (QObject *child : row->children()) {
            if (auto *label = qobject_cast<QLabel *>(child))
                lines << label->text();
            else if (auto *button = qobject_cast<QPushButton *>(child))
                lines << button->text();
        }
        rows << lines;
    }
    return rows;
}

} // namespace quarnvel
