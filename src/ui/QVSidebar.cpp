#include "ui/QVSidebar.h"

#include "ui/PreviewNavigation.h"
#include "ui/QVSidebarEntry.h"

namespace quarnvel {

QString QVSidebar::title(PreviewPage page)
{
    switch (page) {
    case PreviewPage::clean:
        return tr("Clean");
    case PreviewPage::software:
        return tr("Apps");
    case PreviewPage::analyze:
        return tr("Analyze");
    case PreviewPage::status:
        return tr("Status");
    case PreviewPage::optimize:
        return tr("Optimize");
    case PreviewPage::duplicates:
        return tr("Duplicates");
    case PreviewPage::oldFiles:
        return tr("Old Files");
    case PreviewPage::activity:
        return tr("Activity");
    }
    return {};
}

QString QVSidebar::iconName(PreviewPage page)
{
    switch (page) {
    case PreviewPage::clean:
        return QStringLiteral("clean");
    case PreviewPage::software:
        return QStringLiteral("apps");
    case PreviewPage::analyze:
        return QStringLiteral("analyze");
    case PreviewPage::status:
        return QStringLiteral("status");
    case PreviewPage::optimize:
        return QStringLiteral("optimize");
    case PreviewPage::duplicates:
        return QStringLiteral("duplicates");
    case PreviewPage::oldFiles:
        return QStringLiteral("oldfiles");
    case PreviewPage::activity:
        return QStringLiteral("activity");
    }
    return {};
}

QVSidebar::QVSidebar(PreviewNavigation &navigation, QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
{
    setFixedWidth(width);
    int y = 56;
    for (PreviewPage page : order) {
        auto *entry = new QVSidebarEntry(page, *this);
        entry->move(24, y);
        y += entry->height() + 6;
        m_entries.push_back(entry);
    }
    connect(&m_navigation, &PreviewNavigation::pageChanged, this, &QVSidebar::refresh);
    refresh();
}

bool QVSidebar::isSelected(PreviewPage page) const
{
    // While the AI Tidy-Up pane is shown, no entry is selected.
    return page == m_navigation.page() && !m_navigation.aiVisible();
}

void QVSidebar::choose(PreviewPage page)
{
    if (m_navigation.hooks().hasPendingPlan())
        return;
    m_navigation.setAiVisible(false);
    m_navigation.setPage(page);
}

void QVSidebar::enter(PreviewPage page)
{
    m_hovered = page;
    refresh();
}

void QVSidebar::leave(PreviewPage page)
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
