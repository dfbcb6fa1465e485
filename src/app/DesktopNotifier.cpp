/*
 * Sends notices to the desktop's notification service over D-Bus and uses the fallback notifier
 * when the bus is not connected or the call returns an error. m_shown maps each notice's
 * identifier to the number the service gave it. Posting uses that map to replace an earlier
 * notice, clicks are checked against it, and closing removes the entry.
 */
#include "app/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quarnvel {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString openAction = QStringLiteral("default");

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, UserNotifier &fallback, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_fallback(fallback)
{
    // These string-based connections match by signature, so the slots must keep exactly these
    // parameter types.
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    m_bus.connect(
        service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
}

void DesktopNotifier::post(const UserNotice &notice)
{
    if (!m_bus.isConnected()) {
        m_fallback.post(notice);
        return;
    }
    // A notice with a known identifier is sent with its old number and takes that one's place; 0
    // asks for a new notice.
    const auto shown = m_shown.find(notice.identifier);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // (app name, replaced notice, icon, summary, body, actions, hints, timeout: the server's)
    call << QStringLiteral("Quarnvel") << (shown == m_shown.end() ? 0u : shown->second) << QStringLiteral("quarnvel")
         << notice.title << notice.body << QStringList {openAction, tr("Open Quarnvel")}
         << QVariantMap {{QStringLiteral("desktop-entry"), QStringLiteral("quarnvel")}} << -1;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The call doesn't block, so the lambda keeps its own copy of the notice for the fallback, as
    // the reply comes after post has returned.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notice](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            m_fallback.post(notice);
            return;
        }
        m_shown[notice.identifier] = reply.value();
    });
}

void DesktopNotifier::setClickHandler(std::function<void()> handler)
{
    // Copied here before being moved on, so a click reaches the same handler through either
    // notifier.
    m_clicked = handler;
    m_fallback.setClickHandler(std::move(handler));
}

void DesktopNotifier::actionInvoked(uint id, const QString &action)
{
    // The service tells every client about every click; only ours open the window.
    if (action != openAction)
        return;
    for (const auto &[identifier, number] : m_shown) {
        if (number == id) {
            m_clicked();
            return;
        }
    }
}

void DesktopNotifier::notificationClosed(uint id, uint)
{
    // With the entry gone, the next post under that identifier sends 0 instead of a number that is
    // no longer on show.
    std::erase_if(m_shown, [id](const auto &entry) { return entry.second == id; });
}

} // namespace quarnvel
