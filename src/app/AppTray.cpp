/*
 * Gathers the preferences, the tray's availability, the Stay Awake state and the window's
 * visibility into one appearance value, and applies it when it differs from the last one applied.
 * That value decides whether a tray item exists, what icon and tool tip it has, and the stored
 * policy. The menu is kept apart from the item and filled afresh each time it is about to show, so
 * its contents don't depend on an appearance change.
 */
#include "app/AppDelegate.h"

#include "app/AppMenus.h"
#include "app/AppModel.h"
#include "app/TrayNotifier.h"
#include "foundation/qt/AppPreferences.h"
#include "ui/QVImages.h"
#include "ui/QVStyle.h"

#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

// The menu-bar item: shown, pictured and given its menu as the settings and Stay Awake say.
namespace quarnvel {

namespace {

QIcon utilityIcon(UtilityIcon icon)
{
    // Drawn light, for the dark panels most desktops use.
    const QVImage picture = QVImages::shared().icon(
        icon == UtilityIcon::cup ? QStringLiteral("cup") : QStringLiteral("leaf"), QStringLiteral("qv-"));
    QPixmap pixmap(64, 64);
    // A new pixmap holds undefined pixels, so it must be cleared before the picture is painted
    // over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    picture.paint(painter, QRectF(0, 0, 64, 64), QVStyle::text());
    return QIcon(pixmap);
}

} // namespace

bool AppDelegate::menuBarUsable() const
{
    return m_environment.trayAvailable();
}

UtilityAppearance AppDelegate::currentAppearance() const
{
    const AppPreferences &preferences = m_model->preferences();
    const DesktopToolsHooks &desktop = m_model->features().desktop;
    // Without a tray the settings that need one have no effect.
    const bool usable = menuBarUsable();
    // With both settings on but no tray, the first two values are false, so neither setting can
    // ask for an item that could not be seen.
    return UtilityAppearance {preferences.showMenuBar() && usable, preferences.showStayAwakeIcon() && usable,
        preferences.hideDock(), desktop.awakeActive(), desktop.awakePaused(), m_window && m_window->isVisible()};
}

void AppDelegate::updateUtilityAppearance()
{
    const UtilityAppearance appearance = currentAppearance();
    if (m_utilityAppearance == appearance)
        return;
    // Stored before the changes below, so a nested call that computes the same appearance returns
    // at once.
    m_utilityAppearance = appearance;
    setUtilityItemWanted(appearance.wantsItem());
    if (m_utilityItem) {
        m_utilityItem->setIcon(utilityIcon(appearance.icon()));
        m_utilityItem->setToolTip(appearance.toolTip());
        m_utilityItem->show();
    }
    m_policy = appearance.policy();
    // The application never lives on with neither a window nor a menu-bar item.
    if (!m_utilityItem && m_window && !m_window->isVisible())
        showMainWindow();
}

void AppDelegate::setUtilityItemWanted(bool wanted)
{
    if (wanted && !m_utilityItem) {
        // The menu is built once and survives removal of the item; setContextMenu takes no
        // ownership, so m_utilityMenu must outlive the item.
        if (!m_utilityMenu) {
            m_utilityMenu = std::make_unique<QMenu>();
            m_utilityMenu->setTitle(tr("Quarnvel tools"));
            connect(m_utilityMenu.get(), &QMenu::aboutToShow, this, &AppDelegate::rebuildUtilityMenu);
        }
        m_utilityItem = new QSystemTrayIcon(this);
        m_utilityItem->setContextMenu(m_utilityMenu.get());
        // A click opens the menu, as the context click does.
        connect(m_utilityItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                m_utilityMenu->popup(QCursor::pos());
        });
        m_tray->setItem(m_utilityItem);
    } else if (!wanted && m_utilityItem) {
        // m_tray has to let go of the item before it is deleted, or it would keep a dangling
        // pointer.
        m_tray->setItem(nullptr);
        delete m_utilityItem;
        m_utilityItem = nullptr;
    }
}

void AppDelegate::rebuildUtilityMenu()
{
    UtilityMenuState state;
    if (const auto disk = m_environment.homeVolume())
        state.freeSpace = m_environment.formatBytes(std::max<std::int64_t>(disk->free, 0));
    // When no home volume is reported, freeSpace keeps its default; a negative figure is shown as
    // 0 bytes.
    state.awakeActive = m_model->features().desktop.awakeActive();
    state.wifiLowLatency = m_model->features().desktop.wifiLowLatency();
    fillUtilityMenu(*m_utilityMenu, *this, state);
}

} // namespace quarnvel
