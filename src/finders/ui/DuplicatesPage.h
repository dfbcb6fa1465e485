#pragma once

#include "finders/ui/DuplicatesPageServices.h"
#include "ui/ToolReviewSheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quarnvel {

class DuplicateGroupCard;
class DuplicatesController;
class QVElidedLabel;
class QVPrimaryButton;
class QVSecondaryButton;

// The Duplicates page: where to look and how large, the scan and its progress, the groups
// with their copies, the review and what the removal left. It only reads the controller and
// calls it; the only state of its own is which groups the user opened.
class DuplicatesPage : public QWidget {
    Q_OBJECT
public:
    // Cards added to the list each time its end scrolls into view.
    static constexpr int cardsPerBatch = 40;

    DuplicatesPage(DuplicatesController &duplicates, DuplicatesPageServices services, QWidget *parent = nullptr);

    [[nodiscard]] ToolReviewSheet *reviewSheet() const { return m_sheet; }
    [[nodiscard]] QMessageBox *alert() const { return m_alert; }

private:
    QWidget *makeControls();
    QWidget *makeIdlePanel();
    QWidget *makeScanningPanel();
    QWidget *makeResults();
    void showPhase();
    void showRoots();
    void showProgress();
    void showResult();
    void showSelection();
    void addCards();
    void toggleExpanded(const std::string &id);
    void showConfirmation();
    void showError();
    [[nodiscard]] QString displayPath(const std::string &path) const;

    DuplicatesController &m_duplicates;
    DuplicatesPageServices m_services;
    std::set<std::string> m_expanded;

    QWidget *m_controls = nullptr;
    QToolButton *m_folders = nullptr;
    QComboBox *m_size = nullptr;
    QVSecondaryButton *m_stop = nullptr;
    QVPrimaryButton *m_scan = nullptr;
    QStackedWidget *m_phaseArea = nullptr;
    QWidget *m_idle = nullptr;
    QWidget *m_scanning = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_count = nullptr;
    QVElidedLabel *m_path = nullptr;
    QStackedWidget *m_results = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyDetail = nullptr;
    QWidget *m_found = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_selectExtra = nullptr;
    QWidget *m_clear = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_cards = nullptr;
    std::vector<DuplicateGroupCard *> m_cardWidgets;
    QLabel *m_capNote = nullptr;
    QProgressBar *m_removing = nullptr;
    QVPrimaryButton *m_move = nullptr;
    QLabel *m_message = nullptr;
    QPointer<ToolReviewSheet> m_sheet;
    QPointer<QMessageBox> m_alert;
};

} // namespace quarnvel
