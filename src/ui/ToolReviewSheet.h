#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QPushButton;
class QScrollArea;

namespace quarnvel {

// The last confirmation before a consequential action: what will happen to which paths,
// Cancel and one destructive action. It never closes itself: both closures must end the
// presentation, and Return never confirms.
class ToolReviewSheet : public QDialog {
    Q_OBJECT
public:
    ToolReviewSheet(const QString &title, const QString &detail, const QStringList &paths, const QString &action,
        std::function<void()> confirm, std::function<void()> cancel, QWidget *parent = nullptr);

    [[nodiscard]] QScrollArea *pathList() const { return m_paths; }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancelButton; }
    [[nodiscard]] QPushButton *actionButton() const { return m_actionButton; }

public slots:
    // Escape and the window's close button cancel; the presenting page closes the sheet.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<void()> m_confirm;
    std::function<void()> m_cancel;
    QScrollArea *m_paths;
    QPushButton *m_cancelButton;
    QPushButton *m_actionButton;
};

} // namespace quarnvel
