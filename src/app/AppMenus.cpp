/*
 * Fills two menus whose items act on AppDelegate: the main menu bar, built in one pass, and the
 * utility menu, emptied and rebuilt from a state value on each call. Plain items connect straight
 * to a delegate method, with the delegate as the connection's context, so they stop firing once it
 * is gone. Page items go through AppDelegate::select, while the Edit items and two of the Window
 * items look up the focused widget or active window when triggered. Both menus take their shared
 * tool items from one helper.
 */
#include "app/AppMenus.h"

#include "app/AppDelegate.h"
#include "app/AppVersion.h"
#include "optimize/engine/OptimizeUIHarness.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace quarnvel {

namespace {

// The Edit items act on the focused text field, as the responder chain would.
void addResponderItem(QMenu &menu, const QString &title, const QKeySequence &key, const char *slot)
{
    // The focus is looked up when the item fires, not when the menu is built. The slot is found by
    // name, so a focused widget that has no slot called, say, "selectAll" is left as it is. The
    // lambda keeps the bare pointer, so the name must outlive the menu, as the string literals
    // passed below do.
    QAction *action = menu.addAction(title, [slot] {
        if (QWidget *focus = QApplication::focusWidget())
            QMetaObject::invokeMethod(focus, slot);
    });
    action->setShortcut(key);
}

struct PageItem {
    const char *title;
    AppPage page;
};

// The menu's order differs from the pages' declaration order.
constexpr PageItem pageItems[] = {
    {"Clean", AppPage::clean},
    {"Apps", AppPage::software},
    {"Analyze", AppPage::analyze},
    {"Status", AppPage::status},
    {"Optimize", AppPage::optimize},
    {"Duplicates", AppPage::duplicates},
    {"Old Files", AppPage::oldFiles},
    {"Activity", AppPage::activity},
};

// Stay Awake, Wipe Mode and Fan & Battery, in both menus ("&&" shows one ampersand); returns the
// Stay Awake item.
QAction *addToolItems(QMenu &menu, AppDelegate &d)
{
    QAction *awake = menu.addAction(QMenu::tr("Stay Awake"), &d, &AppDelegate::toggleAwake);
    menu.addAction(QMenu::tr("Wipe Mode"), &d, &AppDelegate::toggleScreen);
    menu.addAction(QMenu::tr("Fan && Battery\u2026"), &d, &AppDelegate::showHardware);
    return awake;
}

} // namespace

void installMainMenu(QMenuBar &bar, AppDelegate &d)
{
    // No update framework is built in, so there is no "Check for Updates…" item.
    QMenu *application = bar.addMenu(QMenu::tr("Quarnvel"));
    application->addAction(QMenu::tr("About Quarnvel"), &d, &AppDelegate::showAbout);
    application->addAction(
        QMenu::tr("Settings\u2026"), QKeySequence(Qt::CTRL | Qt::Key_Comma), &d, &AppDelegate::showSettings);
    application->addSeparator();
    // Acts on the main window even when a dialog is active; Minimize in the Window menu takes the
    // active window instead.
    application->addAction(QMenu::tr("Minimize Quarnvel"), QKeySequence(Qt::CTRL | Qt::Key_H), &d, [&d] {
        // Minimised, the window stays in the task bar, as a hidden application stays in the Dock.
        if (d.window())
            d.window()->showMinimized();
    });
    application->addSeparator();
    application->addAction(
        QMenu::tr("Quit Quarnvel"), QKeySequence(Qt::CTRL | Qt::Key_Q), &d, &AppDelegate::requestQuit);

    QMenu *edit = bar.addMenu(QMenu::tr("Edit"));
    addResponderItem(*edit, QMenu::tr("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), "undo");
    addResponderItem(*edit, QMenu::tr("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), "cut");
    addResponderItem(*edit, QMenu::tr("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), "copy");
    addResponderItem(*edit, QMenu::tr("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), "paste");
    addResponderItem(*edit, QMenu::tr("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), "selectAll");

    QMenu *view = bar.addMenu(QMenu::tr("View"));
    // The codes from Key_1 to Key_9 are consecutive, so shortcuts follow the table's order: Clean
    // gets Ctrl+1, Optimize Ctrl+5 and Activity, the eighth row, Ctrl+8. Moving a row moves its
    // shortcut, and a tenth row would run past Key_9 to a key that is no digit.
    int key = Qt::Key_1;
    for (const PageItem &item : pageItems) {
        view->addAction(
            QMenu::tr(item.title), QKeySequence(Qt::CTRL | key++), &d, [&d, page = item.page] { d.select(page); });
    }

    QMenu *tools = bar.addMenu(QMenu::tr("Tools"));
    // The returned item is not kept: this bar is built once, so a check mark set here would not
    // follow the state.
    addToolItems(*tools, d);
    tools->addAction(QMenu::tr("Wi-Fi Low Latency\u2026"), &d, &AppDelegate::toggleWiFi);
    tools->addAction(QMenu::tr("Recover Files\u2026"), &d, &AppDelegate::showRecover);
    tools->addSeparator();
    tools->addAction(QMenu::tr("Run Diagnostics\u2026"), &d, &AppDelegate::showDiagnostics);

    if (OptimizeUIHarness::enabled(AppVersion::mainInfo())) {
        QMenu *qa = bar.addMenu(QStringLiteral("QA"));
        qa->addAction(QStringLiteral("Save Window Snapshot"), &d, &AppDelegate::saveWindowSnapshot);
    }

    QMenu *window = bar.addMenu(QMenu::tr("Window"));
    window->addAction(QMenu::tr("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W), &d, [] {
        if (QWidget *active = QApplication::activeWindow())
            active->close();
    });
    window->addAction(QMenu::tr("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), &d, [] {
        if (QWidget *active = QApplication::activeWindow())
            active->showMinimized();
    });
    window->addSeparator();
    window->addAction(QMenu::tr("Show Main Window"), &d, &AppDelegate::showMainWindow);

    QMenu *help = bar.addMenu(QMenu::tr("Help"));
    help->addAction(QMenu::tr("What Quarnvel does\u2026"), &d, &AppDelegate::showScope);
    help->addAction(QMenu::tr("Check Optimize without changes\u2026"), &d, &AppDelegate::checkOptimize);
    help->addSeparator();
    help->addAction(QMenu::tr("Report a Problem\u2026"), &d, &AppDelegate::reportProblem);
}

void fillUtilityMenu(QMenu &menu, AppDelegate &d, const UtilityMenuState &state)
{
    // Clearing deletes the actions the menu owns, so an action pointer kept from an earlier fill
    // must not be used after this.
    menu.clear();
    if (state.freeSpace) {
        // A free space of "120 GB" reads "120 GB free on the home disk". The line only informs, so
        // it is disabled; without a measurement it is left out, along with Clean Up and the
        // separator.
        menu.addAction(*state.freeSpace + QMenu::tr(" free on the home disk"))->setEnabled(false);
        menu.addAction(QMenu::tr("Clean Up\u2026"), &d, [&d] { d.select(AppPage::clean); });
        menu.addSeparator();
    }
    menu.addAction(QMenu::tr("Open Quarnvel"), &d, &AppDelegate::showMainWindow);
    menu.addAction(QMenu::tr("Settings\u2026"), &d, &AppDelegate::showSettings);
    menu.addSeparator();
    QAction *awake = addToolItems(menu, d);
    awake->setCheckable(true);
    // A click flips a checkable item's mark by itself, whatever the delegate then does; the next
    // fill sets the mark from the state again.
    awake->setChecked(state.awakeActive);
    QAction *wifi = menu.addAction(QMenu::tr("Wi-Fi Low Latency\u2026"), &d, &AppDelegate::toggleWiFi);
    wifi->setCheckable(true);
    wifi->setChecked(state.wifiLowLatency);
    menu.addAction(QMenu::tr("Run Diagnostics\u2026"), &d, &AppDelegate::showDiagnostics);
    menu.addAction(QMenu::tr("Report a Problem\u2026"), &d, &AppDelegate::reportProblem);
    menu.addSeparator();
    menu.addAction(QMenu::tr("Quit Quarnvel"), &d, &AppDelegate::quitApplication);
}

} // namespace quarnvel
