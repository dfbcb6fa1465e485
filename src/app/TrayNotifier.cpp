/*
 * Forwards notices to the current tray item and its message clicks to one replaceable handler.
 */
#include "app/TrayNotifier.h"

#include <QSystemTrayIcon>

namespace quarnvel {

void TrayNotifier::setItem(QSystemTrayIcon *item)
{
    // The old item is disconnected first, so its clicks no longer reach the handler.
    if (m_item)
        m_item->disconnect(this);
    m_item = item;
    if (item)
        connect(item, &QSystemTrayIcon::messageClicked, this, [this] { m_clicked(); });
}

void TrayNotifier::post(const UserNotice &notice)
{
    if (m_item && m_item->isVisible())
        m_item->showMessage(notice.title, notice.body, QSystemTrayIcon::Information);
}

void TrayNotifier::setClickHandler(std::function<void()> handler)
{
    m_clicked = std::move(handler);
}

} // namespace quarnvel
