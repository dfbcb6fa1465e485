#pragma once

#include "finders/ui/FinderPage.h"

#include <QPointer>

#include <set>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace quarnvel {

class DuplicateGroupCard;
class DuplicatesController;
class QVElidedLabel;
class ToolDetailsSheet;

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
    QWidget *makeEmptyPanel();
    QWidget *makeFoundPanel();
    // Over the results: how many files could not be opened to compare, and a sheet of them.
    QWidget *makeUnreadNote();
    void showUnread();
    void showRoots();
    void showProgress();
    void showResult() override;
    void showSelection() override;
    void addCards();
    void toggleExpanded(const std::string &id);

    DuplicatesController &m_duplicates;
    std::set<std::string> m_expanded;

    QToolButton *m_folders = nullptr;
    QComboBox *m_size = nullptr;
    QVElidedLabel *m_path = nullptr;
    QLabel *m_emptyDetail = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_selectExtra = nullptr;
    QVBoxLayout *m_cards = nullptr;
    std::vector<DuplicateGroupCard *> m_cardWidgets;
    QLabel *m_capNote = nullptr;
    QWidget *m_unread = nullptr;
    QLabel *m_unreadCount = nullptr;
    QPointer<ToolDetailsSheet> m_unreadSheet;
};

} // namespace quarnvel
