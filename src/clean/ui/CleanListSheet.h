#pragma once

#include "ui/DesktopFolder.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quarnvel {

class ReceiptList;
struct ReceiptRow;

// The frame the Clean page's two read-only sheets share: a title, lines under it, a
// scrolling list of rows and Done (Return and Escape close it).
class CleanListSheet : public QDialog {
    Q_OBJECT
public:
    [[nodiscard]] QPushButton *doneButton() const { return m_done; }
    // Every row's lines, in order, buttons included.
    [[nodiscard]] QList<QStringList> rowTexts() const;

protected:
    // show opens where a row's item went.
    CleanListSheet(const QString &identifier, const QString &title, FolderOpener show, QWidget *parent);

    // A secondary line under the title; returned so it can change.
    QLabel *addIntro(const QString &text);
    void clearRows();
    void addRow(const ReceiptRow &row);

private:
    QVBoxLayout *m_column;
    ReceiptList *m_rows;
    int m_introCount = 0;
    QPushButton *m_done;
};

} // namespace quarnvel
