#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quarnvel {

// The frame the Clean page's two read-only sheets share: a title, lines under it, a
// scrolling list of rows and Done (Return and Escape close it).
class CleanListSheet : public QDialog {
    Q_OBJECT
public:
    [[nodiscard]] QPushButton *doneButton() const { return m_done; }
    // Every row's lines, in order, buttons included.
    [[nodiscard]] QList<QStringList> rowTexts() const;

protected:
    CleanListSheet(const QString &identifier, const QString &title, QWidget *parent);

    // A secondary line under the title; returned so it can change.
    QLabel *addIntro(const QString &text);
    void clearRows();
    // A new row at the end of the list; its lines are added to its layout.
    QVBoxLayout *addRow();
    // A path, small, monospaced and selectable.
    void addPathLine(QVBoxLayout *row, const QString &text);
    // A message in the secondary style with the raw text as its tooltip.
    void addMessageLine(QVBoxLayout *row, const QString &text, const QString &raw);

private:
    QVBoxLayout *m_column;
    QVBoxLayout *m_rows;
    int m_introCount = 0;
    QPushButton *m_done;
};

} // namespace quarnvel
