/*
 * Plays the freedesktop notification service on a private session bus. Service and application use
 * two named connections within one process, so calls, replies and signals pass through the daemon
 * and need a running event loop. Each Notify call is recorded and answered with a number, which a
 * test can then use to signal a click or a close. An empty address means that no bus could be
 * started, and tests have to check it before they use the service.
 */
#pragma once

#include "support/ServerProcess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace quarnvel::test {

// The desktop's notification service as the application uses it, on a private session
// bus: it records each notice, numbers it and can click or close one.
class FakeNotifications : public QDBusVirtualObject {
public:
    struct Notice {
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
    };

    explicit FakeNotifications(QDBusConnection bus) : m_bus(std::move(bus)) { }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        // Returning false leaves the call unhandled, and Qt then answers the caller with an error.
        if (message.member() != "Notify")
            return false;
        // Notify carries the application name, the number to replace, the icon, the summary, the
        // body and the actions, in this order; name and icon are passed over.
        const QList<QVariant> a = message.arguments();
        const uint replaces = a.at(1).toUInt();
        notices.push_back({replaces, a.at(3).toString(), a.at(4).toString(), a.at(5).toStringList()});
        // A replacement keeps the number of the notice it replaces.
        m_bus.send(message.createReply(QVariant::fromValue(replaces != 0 ? replaces : m_next++)));
        return true;
    }

    void click(uint id) { signal("ActionInvoked", {id, QStringLiteral("default")}); }
    // Reason 2 stands for a notice dismissed by the user. It is unsigned because the signal
    // carries two unsigned values.
    void close(uint id) { signal("NotificationClosed", {id, 2u}); }

    std::vector<Notice> notices;

private:
    void signal(const char *name, const QList<QVariant> &arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", QString::fromLatin1(name));
        message.setArguments(arguments);
        m_bus.send(message);
    }

    QDBusConnection m_bus;
    // Only a new notice uses up a number: two new ones get 101 and 102, and a replacement of 101
    // is answered with 101 again. It must not start at 0, which means that nothing is replaced.
    uint m_next = 101;
};

// A private session bus, and on it, when asked, the notification service.
struct NotificationBus {
    explicit NotificationBus(bool withService)
    {
        if (address.isEmpty())
            return;
        QDBusConnection serviceBus = QDBusConnection::connectToBus(address, "notification-service");
        // Made even when the service is not wanted; it is then simply not registered, and calls to
        // its name fail.
        service = std::make_unique<FakeNotifications>(serviceBus);
        if (withService) {
            registered = serviceBus.registerService("org.freedesktop.Notifications")
                && serviceBus.registerVirtualObject("/org/freedesktop/Notifications", service.get());
        }
    }
    ~NotificationBus()
    {
        if (!address.isEmpty()) {
            // Asking for a known name returns the connection already open. The object leaves the
            // bus here, before the service member is destroyed.
            QDBusConnection::connectToBus(address, "notification-service").unregisterObject("/org/freedesktop/Notifications");
            QDBusConnection::disconnectFromBus("notification-service");
            QDBusConnection::disconnectFromBus("notification-client");
        }
    }
    [[nodiscard]] QDBusConnection client() const { return QDBusConnection::connectToBus(address, "notification-client"); }

    // Must be declared before the address, whose initialiser reads the daemon's report. The daemon
    // prints its address to descriptor 3.
    ServerProcess daemon {{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}};
    QString address = QString::fromStdString(daemon.report()).trimmed();
    std::unique_ptr<FakeNotifications> service;
    bool registered = false;
};

} // namespace quarnvel::test
