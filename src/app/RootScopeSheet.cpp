/*
 * Picks the dialog for a topic and creates it under the given parent. The result is null for
 * hardware and wifi, so the caller must check it before use.
 */
#include "app/RootScopeSheet.h"

#include "app/AboutView.h"
#include "app/ScopeSheet.h"
#include "app/TitleSheet.h"
#include "ui/AppNavigation.h"

namespace quarnvel {

QDialog *makeRootScopeSheet(ScopeTopic topic, AppNavigation &navigation, QWidget *parent)
{
    switch (topic) {
    case ScopeTopic::overview:
    case ScopeTopic::clean:
    case ScopeTopic::optimize:
    case ScopeTopic::ai:
        return new ScopeSheet(topic, parent);
    case ScopeTopic::about:
        // The callback keeps a reference to navigation, which must therefore outlive the view.
        return new AboutView([&navigation] { navigation.setScope(std::nullopt); }, parent);
    case ScopeTopic::settings:
        return new TitleSheet(QObject::tr("Settings"), parent);
    case ScopeTopic::diagnostics:
        return new TitleSheet(QObject::tr("Diagnostics"), parent);
    case ScopeTopic::hardware:
    case ScopeTopic::wifi:
        return nullptr; // the desktop tools' sheets, which the application registers
    case ScopeTopic::recover:
        return new TitleSheet(QObject::tr("Recover files"), parent);
    }
    // Reached only by a value outside the listed cases; without a default, a compiler can warn
    // about an unhandled topic.
    return new TitleSheet({}, parent);
}

} // namespace quarnvel
