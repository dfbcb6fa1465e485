#pragma once

#include "ui/ToolReviewSheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

namespace quarnvel {

class QVPrimaryButton;
class QVSecondaryButton;

enum class FinderPhase { idle, scanning, done, removing };

// The frame the finder pages share: title and subtitle, the control row ending in Stop (while a
// scan or a removal runs) or the scan button, the idle, scanning and results panels, the message
// line, the review sheet and the error alert. A page builds its own controls and panels and hands
// them in.
class FinderPage : public QWidget {
    Q_OBJECT
public:
    [[nodiscard]] ToolReviewSheet *reviewSheet() const { return m_sheet; }
    [[nodiscard]] QMessageBox *alert() const { return m_alert; }

protected:
    // name is the objectName part ("duplicates" gives "qv-page-duplicates", "qv-duplicates-title", …).
    FinderPage(const QString &name, const QString &title, const QString &subtitle, QWidget *parent);

    // The page's controls go into the returned row; finishControls adds Stop and the scan button.
    QHBoxLayout *startControls();
    void finishControls(QHBoxLayout *row, const QString &scanText);
    void addPhases(QWidget *idle, QWidget *scanning, QWidget *results);
    // The small busy bar shown beside Move to Trash while files move.
    QProgressBar *makeRemovingBar(QWidget *parent);

    void showFrame(FinderPhase phase, const QString &scanText);
    void showMessage(const std::optional<std::string> &message);
    // Closes the sheet when not confirming; true when a new sheet should be opened.
    [[nodiscard]] bool needsReview(bool confirming);
    void openReview(const QString &title, const QString &detail, const QStringList &paths,
        std::function<void()> confirm, std::function<void()> cancel);
    void showAlert(const std::optional<std::string> &error, std::function<void()> dismissed);

    [[nodiscard]] QString objectNameFor(const char *part) const;

    QWidget *m_controls = nullptr;
    QVSecondaryButton *m_stop = nullptr;
    QVPrimaryButton *m_scan = nullptr;

private:
    QString m_name;
    QString m_title;
    QVBoxLayout *m_stack = nullptr;
    QStackedWidget *m_phaseArea = nullptr;
    QWidget *m_idle = nullptr;
    QWidget *m_scanning = nullptr;
    QWidget *m_results = nullptr;
    QProgressBar *m_removing = nullptr;
    QLabel *m_message = nullptr;
    QPointer<ToolReviewSheet> m_sheet;
    QPointer<QMessageBox> m_alert;
};

// Both controllers name their phases alike; this maps either onto the frame's.
template <typename ControllerPhase> [[nodiscard]] FinderPhase finderPhase(ControllerPhase phase)
{
    switch (phase) {
    case ControllerPhase::idle:
        return FinderPhase::idle;
    case ControllerPhase::scanning:
        return FinderPhase::scanning;
    case ControllerPhase::done:
        return FinderPhase::done;
    case ControllerPhase::removing:
        return FinderPhase::removing;
    }
    return FinderPhase::idle;
}

} // namespace quarnvel
