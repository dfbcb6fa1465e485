/*
 * Stores the navigation state and signals only real changes, after the new value is in place. Page
 * and AI visibility share pageChanged, so a listener that needs to know which one changed must
 * compare both.
 */
#include "ui/AppNavigation.h"

namespace quarnvel {

AppNavigation::AppNavigation(QObject *parent)
    : QObject(parent)
{
}

void AppNavigation::setPage(AppPage page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit pageChanged();
}

void AppNavigation::setAiVisible(bool visible)
{
    if (visible == m_aiVisible)
        return;
    m_aiVisible = visible;
    emit pageChanged();
}

void AppNavigation::setScope(std::optional<ScopeTopic> scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    emit scopeChanged();
}

void AppNavigation::setQuitting(bool quitting)
{
    if (quitting == m_quitting)
        return;
    m_quitting = quitting;
    emit quittingChanged();
}

} // namespace quarnvel
