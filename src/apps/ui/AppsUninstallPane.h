#pragma once

#include "apps/ui/AppsPageServices.h"
#include "foundation/Uuid.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QListView;
class QMessageBox;
class QPushButton;
class QStackedWidget;

namespace quarnvel {

class AppsController;
class AppsListDelegate;
class AppsListModel;
class ToolDetailsSheet;
class ToolReviewSheet;
struct AppsTrashReceipt;
struct ReceiptRow;

// The Uninstall section: toolbar, the application cards with their related data, the
// footer with the removal, and the review, results and issues sheets and the alert.
// Keeps no state beyond what its controller publishes.
class AppsUninstallPane : public QWidget {
    Q_OBJECT
public:
    AppsUninstallPane(AppsController &apps, const AppsPageServices &services, QWidget *parent = nullptr);

    [[nodiscard]] QListView *list() const { return m_list; }
    [[nodiscard]] AppsListModel *model() const { return m_model; }

    // A line of the results, with where a trashed item lies now.
    [[nodiscard]] static ReceiptRow resultRow(const AppsTrashReceipt &receipt, const std::string &home);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeToolbar();
    QWidget *makeLoading();
    QWidget *makeFooter();
    void showState();
    void showToolbar();
    void showFooter();
    void showSheets();
    void showContextMenu(const QPoint &at);

    AppsController &m_apps;
    const AppsPageServices &m_services;
    AppsListModel *m_model;
    AppsListDelegate *m_delegate;

    QLabel *m_totals = nullptr;
    QLabel *m_scanningNote = nullptr;
    QLabel *m_incomplete = nullptr;
    QPushButton *m_skipped = nullptr;
    QStackedWidget *m_content = nullptr;
    QLabel *m_progressPath = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_footer = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_kept = nullptr;
    QPushButton *m_viewDetails = nullptr;
    QPushButton *m_scanAgain = nullptr;
    QAbstractButton *m_stop = nullptr;
    QAbstractButton *m_move = nullptr;

    QPointer<ToolReviewSheet> m_review;
    std::optional<Uuid> m_reviewedPlan;
    QPointer<ToolDetailsSheet> m_results;
    QPointer<ToolDetailsSheet> m_issues;
    QPointer<QMessageBox> m_alert;
};

} // namespace quarnvel
