#pragma once

#include "status/engine/StatusProcess.h"
#include "status/engine/StatusProcessDetails.h"
#include "ui/DesktopFolder.h"

#include <QString>

#include <chrono>
#include <functional>

namespace quarnvel {

class StatusController;

// What the row menu and the inspector reach outside the controller; tests hand in their own.
struct StatusProcessServices {
    std::function<StatusProcessDetails(pid_t)> details;
    FolderOpener reveal;
    std::function<void(const QString &text)> copy;
    std::function<std::chrono::system_clock::time_point()> now;

    // The machine's /proc, the desktop's file manager, the clipboard and the clock.
    [[nodiscard]] static StatusProcessServices production();
};

// The four things a process row offers, bound to the controller.
class StatusProcessRowActions {
public:
    StatusProcessRowActions(StatusController &status, StatusProcessServices services);

    // Opens the inspector through the controller's inspected group.
    void inspect(const StatusProcessGroup &group) const;
    // Shows the executable in the file manager; nothing without one.
    void reveal(const StatusProcessGroup &group) const;
    // Copies the summary with details read now.
    void copySummary(const StatusProcessGroup &group) const;
    // Asks the controller, which records the request or publishes its refusal.
    void request(StatusPendingAction::Kind kind, const StatusProcessGroup &group) const;

    [[nodiscard]] StatusController &status() const { return m_status; }
    [[nodiscard]] const StatusProcessServices &services() const { return m_services; }

private:
    StatusController &m_status;
    StatusProcessServices m_services;
};

} // namespace quarnvel
