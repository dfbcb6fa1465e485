#pragma once

#include "finders/ui/DuplicatesPageServices.h"
#include "finders/ui/FinderPage.h"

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

// The Duplicates page: where to look and how large, the scan and its progress, the groups
// with their copies, the review and what the removal left. It only reads the controller and
// calls it; the only state of its own is which groups the user opened.
class DuplicatesPage : public FinderPage {
    Q_OBJECT
public:
    // Cards added to the list each time its end scrolls into view.
    static constexpr int cardsPerBatch = 40;

    DuplicatesPage(DuplicatesController &duplicates, DuplicatesPageServices services, QWidget *parent = nullptr);

private:
    void makeControls();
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

    QToolButton *m_folders = nullptr;
    QComboBox *m_size = nullptr;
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
    QVPrimaryButton *m_move = nullptr;
};

} // namespace quarnvel
