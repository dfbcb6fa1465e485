#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/ui/AppsPageServices.h"
#include "foundation/Uuid.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QListView;
class QMessageBox;
class QStackedWidget;

namespace quarnvel {

class AppsUpdatesController;
class AppsUpdatesListDelegate;
class AppsUpdatesListModel;
class ToolDetailsSheet;
class ToolReviewSheet;
struct AppsUpdateEntry;

// The Updates section: waiting, checking, idle or the grouped list; the footer with
// progress, Stop and Details; the confirmation and details sheets and the alert. Keeps no
// state beyond what its controller publishes.
class AppsUpdatesPane : public QWidget {
    Q_OBJECT
public:
    // inventory: the page's fresh application inventory, handed to the checks the pane starts.
    AppsUpdatesPane(AppsUpdatesController &updates, const AppsPageServices &services,
        std::function<std::optional<AppsInventoryResult>()> inventory, QWidget *parent = nullptr);

    // The page is still building its application inventory; turning false loads the list.
    void setWaitingForApps(bool waiting);

    [[nodiscard]] QListView *list() const { return m_list; }
    [[nodiscard]] AppsUpdatesListModel *model() const { return m_model; }
    [[nodiscard]] AppsUpdatesListDelegate *delegate() const { return m_delegate; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeWaiting();
    QWidget *makeChecking();
    QWidget *makeIdle();
    QWidget *makeList();
    QWidget *makeFooter();
    void showState();
    void showFooter();
    void showSheets();
    void showReview();
    void showContextMenu(const QPoint &at);
    void openHandoff(const AppsUpdateEntry &entry) const;
    void load();

    AppsUpdatesController &m_updates;
    const AppsPageServices &m_services;
    std::function<std::optional<AppsInventoryResult>()> m_inventory;
    bool m_waitingForApps = false;
    AppsUpdatesListModel *m_model;
    AppsUpdatesListDelegate *m_delegate;
    std::optional<int> m_keptScroll; // the list's position when it was cleared while hidden

    QStackedWidget *m_main = nullptr;
    QLabel *m_checkingText = nullptr;
    QLabel *m_idleText = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_footer = nullptr;
    QWidget *m_footerBusy = nullptr;
    QLabel *m_footerText = nullptr;
    QAbstractButton *m_footerStop = nullptr;
    QAbstractButton *m_footerDetails = nullptr;

    QPointer<ToolReviewSheet> m_review;
    std::optional<Uuid> m_reviewed;
    QPointer<ToolDetailsSheet> m_details;
    QPointer<QMessageBox> m_alert;
};

} // namespace quarnvel
