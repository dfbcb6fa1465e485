#pragma once

#include <QDialog>
#include <QStringList>

class QPushButton;
class QScrollArea;

namespace quarnvel {

// A read-only list of result lines with a title and Done (Return), which closes it.
class ToolDetailsSheet : public QDialog {
    Q_OBJECT
public:
    ToolDetailsSheet(const QString &title, const QStringList &lines, QWidget *parent = nullptr);

    [[nodiscard]] QScrollArea *lineList() const { return m_lines; }
    [[nodiscard]] QPushButton *doneButton() const { return m_done; }

private:
    QScrollArea *m_lines;
    QPushButton *m_done;
};

} // namespace quarnvel
