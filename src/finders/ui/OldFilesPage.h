#pragma once

#include "finders/ui/DuplicatesPageServices.h"
#include "finders/ui/FinderPage.h"

#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace quarnvel {

class OldFileRow;
class OldFilesController;
class QVPrimaryButton;
struct OldFile;

// The Old Files page: the thresholds, the scan of the home folder, the found items by kind,
// the review and what the removal left. It only reads the controller and calls it.
class OldFilesPage : public FinderPage {
    Q_OBJECT
public:
    OldFilesPage(OldFilesController &oldFiles, DuplicatesPageServices services, QWidget *parent = nullptr);

private:
    void makeControls();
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

    QComboBox *m_size = nullptr;
    QComboBox *m_period = nullptr;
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
    QVPrimaryButton *m_move = nullptr;
};

} // namespace quarnvel
