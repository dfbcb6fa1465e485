#pragma once

#include <QFont>
#include <QStringList>

class QBoxLayout;
class QDialog;
class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace quarnvel {

// Makes sheet a window-modal sheet of fixed width on the 12-point base font and returns its
// column: padded on every side, rows spaced as given.
QVBoxLayout *sheetColumn(QDialog *sheet, int width, int padding, int spacing);

// Fills the sheet with the reference background out to its edges, text in the kit's colour.
void fillWithBackgroundBase(QDialog *sheet);

// A row closing the column: a flexible space, then Done, the default button, which accepts the sheet.
QPushButton *addDoneRow(QBoxLayout *column, QDialog *sheet);

// A window-modal alert over parent with a title and a message, wide enough to read, deleted
// once closed; the caller adds the buttons and opens it.
[[nodiscard]] QMessageBox *sheetAlert(const QString &title, const QString &message, QWidget *parent);
// Shows text below box's title as it is: QMessageBox takes its informative text as rich text
// when it looks like markup, whatever the box's own text format.
void setPlainInformativeText(QMessageBox *box, const QString &text);

// A sheet heading: the display font at 20 points, medium weight.
[[nodiscard]] QLabel *sheetHeading(const QString &text, QWidget *parent = nullptr);

// A vertical scroll area with its indicator always shown, holding one selectable text per
// line, leading-aligned and spaced as given.
[[nodiscard]] QScrollArea *selectableLines(
    const QStringList &lines, int spacing, const QFont &font, QWidget *parent = nullptr);

} // namespace quarnvel
