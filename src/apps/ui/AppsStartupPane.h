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

class AppsStartupController;
class AppsStartupListDelegate;
class AppsStartupListModel;
class ToolDetailsSheet;
class ToolReviewSheet;

// The Startup section: waiting, idle, scanning or the grouped list with its background
// banner; the footer with progress, the receipt and Details; the review, authorisation and
// details sheets and the alert. Keeps no state beyond what its controller publishes.
class AppsStartupPane : public QWidget {
    Q_OBJECT
public:
    // inventory: the page's fresh application inventory, read when the pane asks for a scan.
    AppsStartupPane(AppsStartupController &startup, const AppsPageServices &services,
        std::function<std::optional<AppsInventoryResult>()> inventory, QWidget *parent = nullptr);

    // The page is still building its application inventory; turning false loads the list.
    void setWaitingForApps(bool waiting);

    [[nodiscard]] QListView *list() const { return m_list; }
    [[nodiscard]] AppsStartupListModel *model() const { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeWaiting();
    QWidget *makeIdle();
    QWidget *makeScanning();
    QWidget *makeList();
    QWidget *makeFooter();
    void showState();
    void showFooter();
    void showSheets();
    void showReview();
    void showContextMenu(const QPoint &at);
    void load();

    AppsStartupController &m_startup;
    const AppsPageServices &m_services;
    std::function<std::optional<AppsInventoryResult>()> m_inventory;
    bool m_waitingForApps = false;
    AppsStartupListModel *m_model;
    std::optional<int> m_keptScroll; // the list's position when it was cleared while hidden
    AppsStartupListDelegate *m_delegate;

    QStackedWidget *m_main = nullptr;
    QLabel *m_idleText = nullptr;
    QLabel *m_scanningText = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QAbstractButton *m_showAll = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_footer = nullptr;
    QWidget *m_footerBusy = nullptr;
    QLabel *m_footerText = nullptr;
    QAbstractButton *m_footerStop = nullptr;

    QPointer<ToolReviewSheet> m_review;
    std::optional<Uuid> m_reviewedPlan;
    QPointer<ToolReviewSheet> m_authorization;
    QPointer<ToolDetailsSheet> m_details;
    QPointer<QMessageBox> m_alert;
};

} // namespace quarnvel
