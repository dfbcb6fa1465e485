#pragma once

#include "app/UserNotifier.h"

#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

namespace quarnvel {

// Desktop notifications through the menu-bar item, which the desktop shows as freedesktop
// notifications. Without a visible item there is nowhere to show them.
class TrayNotifier : public QObject, public UserNotifier {
    Q_OBJECT
public:
    using QObject::QObject;

    // The menu-bar item in use, or none.
    void setItem(QSystemTrayIcon *item);

    void post(const UserNotice &notice) override;
    void setClickHandler(std::function<void()> handler) override;

private:
    QPointer<QSystemTrayIcon> m_item;
    std::function<void()> m_clicked = [] {};
};

} // namespace quarnvel
