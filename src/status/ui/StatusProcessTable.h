#pragma once

#include "status/engine/StatusProcess.h"
#include "status/engine/StatusSnapshot.h"
#include "status/ui/StatusProcessRowActions.h"
#include "ui/QVCard.h"

#include <optional>
#include <vector>

class QMenu;
class QTableView;

namespace quarnvel {

class StatusController;
class StatusProcessHeader;
class StatusProcessRowDelegate;
class StatusProcessTableModel;

// The running processes grouped by application, on a card: sortable titles, then one row per
// group in the controller's order. A row opens the inspector; its actions button offers
// Inspect, Show in Folder, Copy summary, Quit and Force Quit.
class StatusProcessTable : public QVCard {
    Q_OBJECT
public:
    explicit StatusProcessTable(StatusController &status, QWidget *parent = nullptr);
    StatusProcessTable(StatusController &status, StatusProcessServices services, QWidget *parent = nullptr);

    // The sample the page shows; rows whose group did not change are not redrawn.
    void showSnapshot(const StatusSnapshot &snapshot);

    // The menu of a row's actions button, deleted when closed.
    [[nodiscard]] QMenu *actionsMenu(const StatusProcessGroup &group, QWidget *parent);
    // The room the rows' scroll bar takes at their right: 0 for transient scroll bars.
    [[nodiscard]] int scrollerWidth() const { return m_scrollerWidth; }

    [[nodiscard]] const StatusProcessTableModel &model() const { return *m_model; }
    [[nodiscard]] StatusProcessHeader &header() const { return *m_header; }
    [[nodiscard]] QTableView &view() const { return *m_view; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateScroller();
    void showRows(std::vector<StatusProcessGroup> groups);
    // groups in the order the user chose.
    [[nodiscard]] std::vector<StatusProcessGroup> sorted(std::vector<StatusProcessGroup> groups) const;
    void setRows(std::vector<StatusProcessGroup> groups);
    void clicked(const QModelIndex &index);
    void openActions(const QModelIndex &index);
    // Under the pointer or with a row's menu open, rows keep their places; what came
    // meanwhile is shown once neither holds.
    [[nodiscard]] bool held() const;
    void release();

    StatusController &m_status;
    StatusProcessRowActions m_actions;
    StatusProcessTableModel *m_model;
    StatusProcessHeader *m_header;
    QTableView *m_view;
    StatusProcessRowDelegate *m_delegate;
    int m_scrollerWidth = 0;
    bool m_pointerOverRows = false;
    int m_openMenus = 0;
    std::optional<std::vector<StatusProcessGroup>> m_heldRows;
};

} // namespace quarnvel
