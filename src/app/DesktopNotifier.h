#pragma once

#include "app/UserNotifier.h"

#include <QDBusConnection>
#include <QObject>

#include <map>

namespace quarnvel {

// Notices through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), which every desktop runs whether or not it shows tray items. Where no
// service answers, the notice goes to the fallback (the tray item).
class DesktopNotifier : public QObject, public UserNotifier {
    Q_OBJECT
public:
    DesktopNotifier(QDBusConnection bus, UserNotifier &fallback, QObject *parent = nullptr);

    void post(const UserNotice &notice) override;
    void setClickHandler(std::function<void()> handler) override;

private Q_SLOTS:
    // Slots by name: the D-Bus binding connects bus signals to nothing else.
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    UserNotifier &m_fallback;
    // The service's number of each notice still shown, by our identifier, so a newer
    // notice of one kind replaces the older one.
    std::map<QString, uint> m_shown;
    std::function<void()> m_clicked = [] {};
};

} // namespace quarnvel
