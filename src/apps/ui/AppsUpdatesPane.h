#pragma once

#include "apps/ui/AppsPageServices.h"
#include "apps/ui/AppsSectionPane.h"
#include "apps/updates/check/AppsUpdateURL.h"
#include "foundation/Uuid.h"

#include <QPointer>

#include <optional>

class QLabel;
class QMessageBox;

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
class AppsUpdatesPane : public AppsSectionPane {
    Q_OBJECT
public:
    // inventory: the page's fresh application inventory, handed to the checks the pane starts.
    AppsUpdatesPane(AppsUpdatesController &updates, const AppsPageServices &services, Inventory inventory,
        QWidget *parent = nullptr);

    [[nodiscard]] AppsUpdatesListModel *model() const { return m_model; }
    [[nodiscard]] AppsUpdatesListDelegate *delegate() const { return m_delegate; }

private:
    QWidget *makeChecking();
    QWidget *makeIdle();
    void load() override;
    void showState() override;
    void clearRows() override;
    void showContextMenu(const QPoint &at) override;
    void showFooter();
    void showSheets();
    void showReview();
    // The hand-off address the menu offers: one that passes the address rules and that the
    // environment's opener takes.
    [[nodiscard]] std::optional<AppsUpdateURL> handoffAddress(const AppsUpdateEntry &entry) const;

    AppsUpdatesController &m_updates;
    const AppsPageServices &m_services;
    AppsUpdatesListModel *m_model;
    AppsUpdatesListDelegate *m_delegate;

    QLabel *m_checkingText = nullptr;
    QLabel *m_idleText = nullptr;

    QPointer<ToolReviewSheet> m_review;
    std::optional<Uuid> m_reviewed;
    QPointer<ToolDetailsSheet> m_details;
    QPointer<QMessageBox> m_alert;
};

} // namespace quarnvel
