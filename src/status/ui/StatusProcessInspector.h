#pragma once

#include "status/engine/StatusProcess.h"
#include "status/engine/StatusProcessDetails.h"
#include "status/ui/StatusProcessRowActions.h"

#include <QDialog>

#include <chrono>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quarnvel {

class QVElidedLabel;
class StatusAppIcon;
class StatusController;

// The sheet of one process group: icon and name, its load, the leader's parent chain and
// facts, its member processes, and quit, force quit, copy and show. It shows the controller's
// inspected group as it follows the samples, and closing it clears that group. Deleted once
// closed.
class StatusProcessInspector : public QDialog {
    Q_OBJECT
public:
    StatusProcessInspector(StatusController &status, QWidget *parent);
    StatusProcessInspector(StatusController &status, StatusProcessServices services, QWidget *parent);

    void done(int result) override;

    // "3 processes · CPU 12.5% · Memory 1.20 GB · 140 mW".
    [[nodiscard]] static QString summary(const StatusProcessGroup &group);
    // The members' reads and writes, each sum saturating: "1.5 MB read · 20 kB written".
    [[nodiscard]] static QString diskIO(const StatusProcessGroup &group);
    // How long ago the leader started, "2d 3h ago"; nothing without a leader or its start.
    [[nodiscard]] static std::optional<QString> started(
        const StatusProcessGroup &group, std::chrono::system_clock::time_point now);
    // "systemd 1  ›  bash 200  ›  Editor 300".
    [[nodiscard]] static QString chain(const std::vector<StatusProcessDetails::Ancestor> &ancestors);

private:
    void showGroup();
    void showDetails();
    void loadDetails();
    void quit(StatusPendingAction::Kind kind);
    [[nodiscard]] QWidget *titleBar();
    [[nodiscard]] QHBoxLayout *buttonBar();

    StatusController &m_status;
    StatusProcessRowActions m_actions;
    StatusProcessGroup m_group;
    std::optional<StatusProcessDetails> m_details;
    StatusAppIcon *m_icon;
    QLabel *m_name;
    QLabel *m_summary;
    QWidget *m_detailsPart;
    QVElidedLabel *m_chain;
    QGridLayout *m_grid;
    QVBoxLayout *m_members;
    QPushButton *m_quit;
    QPushButton *m_forceQuit;
    QPushButton *m_reveal;
};

} // namespace quarnvel
