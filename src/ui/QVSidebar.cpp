/*
 * Builds a fixed column of page entries and keeps their checked state in step with the shared
 * navigation. A click on an entry reaches choose, which changes the navigation; the navigation's
 * pageChanged signal then runs refresh, which rechecks and repaints the entries. Hover is held
 * here as one optional page, so at most one entry is drawn as hovered.
 */
#include "ui/QVSidebar.h"

#include "ui/AppNavigation.h"
#include "ui/QVSidebarEntry.h"

namespace quarnvel {

QString QVSidebar::title(AppPage page)
{
    switch (page) {
    case AppPage::clean:
        return tr("Clean");
    case AppPage::software:
        return tr("Apps");
    case AppPage::analyze:
        return tr("Analyze");
    case AppPage::status:
        return tr("Status");
    case AppPage::optimize:
        return tr("Optimize");
    case AppPage::duplicates:
        return tr("Duplicates");
    case AppPage::oldFiles:
        return tr("Old Files");
    case AppPage::activity:
        return tr("Activity");
    }
    return {};
}

QString QVSidebar::iconName(AppPage page)
{
    switch (page) {
    case AppPage::clean:
        return QStringLiteral("clean");
    case AppPage::software:
        return QStringLiteral("apps");
    case AppPage::analyze:
        return QStringLiteral("analyze");
    case AppPage::status:
        return QStringLiteral("status");
    case AppPage::optimize:
        return QStringLiteral("optimize");
    case AppPage::duplicates:
        return QStringLiteral("duplicates");
    case AppPage::oldFiles:
        return QStringLiteral("oldfiles");
    case AppPage::activity:
        return QStringLiteral("activity");
    }
    return {};
}

QVSidebar::QVSidebar(AppNavigation &navigation, QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
{
    setFixedWidth(width);
    // Tops start at 56 and step by the entry's height plus a gap of 6, so entries 56 high sit at
    // 56, 118, 180 and so on.
    int y = 56;
    for (AppPage page : order) {
        auto *entry = new QVSidebarEntry(page, *this);
        entry->move(24, y);
        y += entry->height() + 6;
        m_entries.push_back(entry);
    }
    connect(&m_navigation, &AppNavigation::pageChanged, this, &QVSidebar::refresh);
    // The signal reports later changes only, so the first selection is set here.
    refresh();
}

bool QVSidebar::isSelected(AppPage page) const
{
    // While the AI Tidy-Up pane is shown, no entry is selected.
    return page == m_navigation.page() && !m_navigation.aiVisible();
}

void QVSidebar::choose(AppPage page)
{
    // While a plan is pending the click ends here, before either setter, and leaves both the page
    // and the AI pane as they were.
    if (m_navigation.hooks().hasPendingPlan())
        return;
    m_navigation.setAiVisible(false);
    m_navigation.setPage(page);
}

void QVSidebar::enter(AppPage page)
{
    m_hovered = page;
    refresh();
}

void QVSidebar::leave(AppPage page)
{
    // A later enter on another entry is not undone by this entry's leave.
    if (m_hovered == page)
        m_hovered.reset();
    refresh();
}

void QVSidebar::refresh()
{
    for (QVSidebarEntry *entry : m_entries) {
        entry->setChecked(isSelected(entry->page()));
        entry->update();
    }
}

} // namespace quarnvel
