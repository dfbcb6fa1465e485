#pragma once

#include "apps/ui/AppsPageServices.h"
#include "apps/ui/AppsSectionPane.h"

class QAbstractButton;
class QLabel;

namespace quarnvel {

class AppsUpdatesController;
class AppsUpdatesListDelegate;
class AppsUpdatesListModel;

// The Updates section: waiting, checking, idle or the grouped list; the footer with
// progress, Stop and Details; the confirmation and details sheets and the alert. Keeps no
// state beyond what its controller publishes.
class AppsUpdatesPane : public AppsSectionPane {
    Q_OBJECT
public:
    // inventory: the page's fresh application inventory, handed to the checks the pane starts.
    AppsUpdatesPane(AppsUpdatesController &updates, const AppsPageServices &services, Inventory inventory,
        QWidget *parent = nullptr);

    [[nodiscard]] AppsUpdatesListModel *model() const { return m_model; }
    [[nodiscard]] AppsUpdatesListDelegate *delegate() const { return m_delegate; }

private:
    QWidget *makeListsNotice();
    void load() override;
    void showState() override;
    void clearRows() override;
    void showContextMenu(const QPoint &at) override;
    void showFooter();
    void showSheets();

    AppsUpdatesController &m_updates;
    AppsUpdatesListModel *m_model;
    AppsUpdatesListDelegate *m_delegate;

    QLabel *m_checkingText = nullptr;
    QLabel *m_idleText = nullptr;
    QAbstractButton *m_checkButton = nullptr;
    QWidget *m_listsNotice = nullptr;
};

} // namespace quarnvel
