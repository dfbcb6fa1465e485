#pragma once

#include "apps/startup/AppsStartupItem.h"
#include "apps/ui/AppsPageServices.h"
#include "apps/ui/AppsSectionPane.h"

#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;

namespace quarnvel {

class AppsStartupController;
class AppsStartupListDelegate;
class AppsStartupListModel;
class ToolReviewSheet;
struct ReceiptRow;

// The Startup section: waiting, idle, scanning or the grouped list with its background
// banner; the footer with progress, the receipt and Details; the review, authorisation and
// details sheets and the alert. Keeps no state beyond what its controller publishes.
class AppsStartupPane : public AppsSectionPane {
    Q_OBJECT
public:
    // inventory: the page's fresh application inventory, read when the pane asks for a scan.
    AppsStartupPane(AppsStartupController &startup, const AppsPageServices &services, Inventory inventory,
        QWidget *parent = nullptr);

    [[nodiscard]] AppsStartupListModel *model() const { return m_model; }

    // The details: the receipt, with where its startup file lies now, then the scan's issues;
    // paths below home from "~".
    [[nodiscard]] static std::vector<ReceiptRow> detailRows(const std::optional<AppsStartupActionResult> &receipt,
        const std::optional<AppsStartupScanResult> &result, const std::string &home);

private:
    QWidget *makeListPage();
    void load() override;
    void showState() override;
    void clearRows() override;
    void showContextMenu(const QPoint &at) override;
    void showFooter();
    void showSheets();

    AppsStartupController &m_startup;
    AppsStartupListModel *m_model;
    AppsStartupListDelegate *m_delegate;

    QLabel *m_idleText = nullptr;
    QLabel *m_scanningText = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QAbstractButton *m_showAll = nullptr;
    QLabel *m_empty = nullptr;

    QPointer<ToolReviewSheet> m_authorization;
};

} // namespace quarnvel
