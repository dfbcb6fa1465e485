#pragma once

#include "ui/DesktopFolder.h"
#include "ui/ReceiptList.h"

#include <QDialog>
#include <QStringList>

#include <vector>

class QPushButton;
class QScrollArea;

namespace quarnvel {

// A read-only list of result lines with a title and Done (Return), which closes it. A line
// holding a newline is an item and its message below it.
class ToolDetailsSheet : public QDialog {
    Q_OBJECT
public:
    ToolDetailsSheet(const QString &title, const QStringList &lines, QWidget *parent = nullptr);
    // Results whose rows can show where their item went.
    ToolDetailsSheet(
        const QString &title, const std::vector<ReceiptRow> &rows, FolderOpener show, QWidget *parent = nullptr);

    // A line as a row: the item, then its message after the first newline; one line is a note.
    [[nodiscard]] static ReceiptRow lineRow(const QString &line);

    [[nodiscard]] QScrollArea *lineList() const { return m_lines; }
    [[nodiscard]] QPushButton *doneButton() const { return m_done; }

private:
    ToolDetailsSheet(const QString &title, FolderOpener show, QWidget *parent);
    void fitLines();

    ReceiptList *m_rows;
    QScrollArea *m_lines;
    QPushButton *m_done;
};

} // namespace quarnvel
