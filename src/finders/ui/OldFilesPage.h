#pragma once

#include "finders/ui/DuplicatesPageServices.h"
#include "ui/ToolReviewSheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

namespace quarnvel {

class OldFileRow;
class OldFilesController;
class QVPrimaryButton;
class QVSecondaryButton;
struct OldFile;

// The Old Files page: the thresholds, the scan of the home folder, the found items by kind,
// the review and what the removal left. It only reads the controller and calls it.
class OldFilesPage : public QWidget {
    Q_OBJECT
public:
    OldFilesPage(OldFilesController &oldFiles, DuplicatesPageServices services, QWidget *parent = nullptr);

    [[nodiscard]] ToolReviewSheet *reviewSheet() const { return m_sheet; }
    [[nodiscard]] QMessageBox *alert() const { return m_alert; }

private:
    QWidget *makeControls();
    QWidget *makeIdlePanel();
    QWidget *makeScanningPanel();
    QWidget *makeResults();
    void addSection(const std::vector<OldFile> &items, const QString &title, const QString &detail,
        const char *name, bool selectAll);
    void showPhase();
    void showResult();
    void showSelection();
    void showConfirmation();
    void showError();

    OldFilesController &m_oldFiles;
    DuplicatesPageServices m_services;

    QWidget *m_controls = nullptr;
    QComboBox *m_size = nullptr;
    QComboBox *m_period = nullptr;
    QVSecondaryButton *m_stop = nullptr;
    QVPrimaryButton *m_scan = nullptr;
    QStackedWidget *m_phaseArea = nullptr;
    QWidget *m_idle = nullptr;
    QWidget *m_scanning = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_results = nullptr;
    QWidget *m_notice = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyDetail = nullptr;
    QWidget *m_found = nullptr;
    QVBoxLayout *m_sections = nullptr;
    std::vector<OldFileRow *> m_rows;
    std::vector<QWidget *> m_selectAll;
    QWidget *m_clear = nullptr;
    QProgressBar *m_removing = nullptr;
    QVPrimaryButton *m_move = nullptr;
    QLabel *m_message = nullptr;
    QPointer<ToolReviewSheet> m_sheet;
    QPointer<QMessageBox> m_alert;
};

} // namespace quarnvel
