/*
 * Carries out a process row's inspect, reveal, copy and request actions by passing each one on,
 * either to the controller or to a replaceable service; the production services do their work when
 * called, not when built.
 */
#include "status/ui/StatusProcessRowActions.h"

#include "status/controller/StatusController.h"
#include "status/engine/StatusProcessActions.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quarnvel {

StatusProcessServices StatusProcessServices::production()
{
    return {.details = [](pid_t pid) { return StatusProcessDetails::read(pid); },
        .reveal = desktopRevealer(),
        .copy = [](const QString &text) { QGuiApplication::clipboard()->setText(text); },
        .now = [] { return std::chrono::system_clock::now(); }};
}

// The controller is held by reference, so it must outlive this object and its copies; the table's
// menu entries hold such copies.
StatusProcessRowActions::StatusProcessRowActions(StatusController &status, StatusProcessServices services)
    : m_status(status)
    , m_services(std::move(services))
{
}

void StatusProcessRowActions::inspect(const StatusProcessGroup &group) const
{
    m_status.setInspected(group);
}

void StatusProcessRowActions::reveal(const StatusProcessGroup &group) const
{
    if (group.executablePath)
        m_services.reveal(*group.executablePath);
}

void StatusProcessRowActions::copySummary(const StatusProcessGroup &group) const
{
    // The group holds figures from an earlier sample while the details are read at this moment, so
    // the two can differ in age.
    const StatusProcessDetails details = m_services.details(group.leaderPID);
    m_services.copy(QString::fromStdString(StatusProcessActions::summary(group, details)));
}

void StatusProcessRowActions::request(StatusPendingAction::Kind kind, const StatusProcessGroup &group) const
{
    m_status.request(kind, group);
}

} // namespace quarnvel
