/*
 * Lays out two link buttons and sends what they trigger to the navigation and its hooks. The Tools
 * button pops up a menu that is emptied and refilled just before it shows, so its optional entries
 * follow what the hooks answer at that moment.
 */
#include "ui/QVTopLinks.h"

#include "ui/AppNavigation.h"
#include "ui/QVLinkButton.h"
#include "ui/QVStyle.h"

#include <QHBoxLayout>
#include <QMenu>

namespace quarnvel {

QVTopLinks::QVTopLinks(AppNavigation &navigation, QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_tools(new QVLinkButton(
          QStringLiteral("adjustments-horizontal"), QStringLiteral("tabler-"), 14, 6, tr("Tools"), this))
    , m_menu(new QMenu(this))
{
    m_tools->setObjectName("qv-tools-menu");
    m_menu->setFont(QVStyle::systemFont(13));
    connect(m_menu, &QMenu::aboutToShow, this, &QVTopLinks::rebuildToolsMenu);
    // The menu opens 4 pixels below the button's bottom-left corner; popup takes global
    // coordinates, hence the mapping.
    connect(m_tools, &QAbstractButton::clicked, this,
        [this] { m_menu->popup(m_tools->mapToGlobal(QPoint(0, m_tools->height() + 4))); });

    auto *recover
        = new QVLinkButton(QStringLiteral("recover"), QStringLiteral("qv-"), 16, 8, tr("Recover files"), this);
    recover->setObjectName("qv-clean-recover");
    recover->setToolTip(tr("See what Quarnvel moved to the Trash and put items back."));
    connect(recover, &QAbstractButton::clicked, this, [this] { m_navigation.hooks().present(ScopeTopic::recover); });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    row->addWidget(m_tools, 0, Qt::AlignVCenter);
    row->addWidget(recover, 0, Qt::AlignVCenter);
    // Fills the menu once now, so toolsMenu has its actions even before the first opening.
    rebuildToolsMenu();
}

void QVTopLinks::rebuildToolsMenu()
{
    // Clearing deletes the actions the menu owns, so a pointer to one must not be kept across a
    // rebuild.
    m_menu->clear();
    const ShellHooks &hooks = m_navigation.hooks();
    const auto add = [this](const QString &title, MoreAction action) {
        // The action is captured by value because add has returned long before the entry is
        // triggered; the hooks are fetched again at that time.
        m_menu->addAction(title, this, [this, action] { m_navigation.hooks().perform(action); });
    };
    add(tr("Settings\u2026"), MoreAction::settings);
    add(tr("Fan && Battery\u2026"), MoreAction::fanAndBattery); // "&&": no mnemonic
    add(tr("Stay Awake"), MoreAction::stayAwake);
    add(tr("Wipe Mode"), MoreAction::wipeMode);
    add(tr("Wi-Fi Low Latency\u2026"), MoreAction::wifiLowLatency);
    if (hooks.showAI()) {
        // The pane replaces the page directly, without the model's guards.
        m_menu->addAction(tr("AI Tidy-Up\u2026"), this, [this] { m_navigation.setAiVisible(true); });
    }
    m_menu->addSeparator();
    add(tr("Run Diagnostics\u2026"), MoreAction::diagnostics);
    add(tr("Report a Problem\u2026"), MoreAction::reportProblem);
    if (hooks.canCheckForUpdates())
        add(tr("Check for Updates\u2026"), MoreAction::checkForUpdates);
    add(tr("About Quarnvel"), MoreAction::about);
}

} // namespace quarnvel
