/*
 * Building blocks for dialogs. sheetColumn sets up the dialog and returns the layout that callers
 * fill, and addDoneRow appends the closing row to such a layout. Alerts, headings and line lists
 * are made separately and returned for the caller to show or place.
 */
#include "ui/QVSheetParts.h"

#include "ui/QVFonts.h"
#include "ui/QVNameLabel.h"
#include "ui/QVStyle.h"
#include "ui/ReferenceStyle.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quarnvel {

QVBoxLayout *sheetColumn(QDialog *sheet, int width, int padding, int spacing)
{
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFont(QVStyle::systemFont(12));
    sheet->setFixedWidth(width);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    return column;
}

void fillWithBackgroundBase(QDialog *sheet)
{
    // Works on a copy of the palette, so the other roles keep their colours.
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, ReferenceStyle::backgroundBase());
    palette.setColor(QPalette::WindowText, QVStyle::text());
    sheet->setPalette(palette);
    sheet->setAutoFillBackground(true);
}

QPushButton *addDoneRow(QBoxLayout *column, QDialog *sheet)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *done = new QPushButton(QObject::tr("Done"), sheet);
    done->setDefault(true);
    QObject::connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    row->addWidget(done);
    column->addLayout(row);
    return done;
}

void setPlainInformativeText(QMessageBox *box, const QString &text)
{
    // The text goes in first, since QMessageBox creates this label only once it has informative
    // text. The label is found by Qt's internal object name; if none matches, the format is left
    // as it is.
    box->setInformativeText(text);
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

QMessageBox *sheetAlert(const QString &title, const QString &message, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setWindowModality(Qt::WindowModal);
    // The box deletes itself on closing, so callers must not use the pointer after that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(title);
    box->setText(title);
    setPlainInformativeText(box, message);
    // The minimum width sits on the labels because QMessageBox works out its own size from its
    // contents.
    box->setStyleSheet(
        QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));
    return box;
}

QLabel *sheetHeading(const QString &text, QWidget *parent)
{
    auto *heading = new QLabel(text, parent);
    heading->setTextFormat(Qt::PlainText); // titles carry application names
    heading->setFont(QVFonts::display(20, QFont::Medium));
    heading->setObjectName("qv-sheet-heading");
    return heading;
}

QScrollArea *selectableLines(const QStringList &lines, int spacing, const QFont &font, QWidget *parent)
{
    // Has no parent until setWidget below hands it to the scroll area.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (const QString &line : lines)
        column->addWidget(new QVNameLabel(line, font, content));
    // Takes up spare height, so a few lines stay together at the top.
    column->addStretch(1);

    auto *area = new QScrollArea(parent);
    area->setWidget(content);
    // Keeps the content as wide as the viewport, which matters with the horizontal bar off.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setBackgroundRole(QPalette::Window);
    content->setBackgroundRole(QPalette::Window);
    return area;
}

} // namespace quarnvel
