#pragma once

#include "finders/ui/FinderPage.h"

#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace quarnvel {

class OldFileRow;
class OldFilesController;
struct OldFile;

// The Old Files page: the thresholds, the scan of the home folder, the found items by kind,
// the review and what the removal left. It only reads the controller and calls it.
class OldFilesPage : public FinderPage {
    Q_OBJECT
public:
    OldFilesPage(OldFilesController &oldFiles, DuplicatesPageServices services, QWidget *parent = nullptr);

private:
    void makeControls();
    QWidget *makeNotice();
    QWidget *makeFoundPanel();
    void addSection(const std::vector<OldFile> &items, const QString &title, const QString &detail,
        const char *name, bool selectAll);
    void showResult() override;
    void showSelection() override;

    OldFilesController &m_oldFiles;

    QComboBox *m_size = nullptr;
    QComboBox *m_period = nullptr;
    QWidget *m_notice = nullptr;
    QLabel *m_emptyDetail = nullptr;
    QVBoxLayout *m_sections = nullptr;
    std::vector<OldFileRow *> m_rows;
    std::vector<QWidget *> m_selectAll;
};

} // namespace quarnvel
