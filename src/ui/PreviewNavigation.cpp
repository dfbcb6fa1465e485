/*
 * Holds the navigation state and reports changes by signals. A setter given the present value
 * returns early, so listeners hear only of changes, and the value is stored first, so a slot reads
 * the new one.
 */
#include "ui/PreviewNavigation.h"

namespace quarnvel {

PreviewNavigation::PreviewNavigation(QObject *parent)
    : QObject(parent)
{
}

void PreviewNavigation::setPage(PreviewPage page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit pageChanged();
}

void PreviewNavigation::setAiVisible(bool visible)
{
    if (visible == m_aiVisible)
        return;
    m_aiVisible = visible;
    // Shares the signal of setPage, so a listener to pageChanged must expect either value to have
    // changed.
    emit pageChanged();
}

void PreviewNavigation::setScope(std::optional<ScopeTopic> scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    emit scopeChanged();
}

void PreviewNavigation::setQuitting(bool quitting)
{
    if (quitting == m_quitting)
        return;
    m_quitting = quitting;
    emit quittingChanged();
}

} // namespace quarnvel
