/*
 * Gives each page a fixed text, with "clean" as the fallback for a value outside the enumeration.
 */
#include "ui/AppPage.h"

namespace quarnvel {

QString toString(AppPage page)
{
    // Without a default case, compilers can warn when a new page is not handled here.
    switch (page) {
    case AppPage::clean:
        return QStringLiteral("clean");
    case AppPage::software:
        return QStringLiteral("software");
    case AppPage::optimize:
        return QStringLiteral("optimize");
    case AppPage::analyze:
        return QStringLiteral("analyze");
    case AppPage::status:
        return QStringLiteral("status");
    case AppPage::duplicates:
        return QStringLiteral("duplicates");
    case AppPage::oldFiles:
        return QStringLiteral("oldFiles");
    case AppPage::activity:
        return QStringLiteral("activity");
    }
    return QStringLiteral("clean");
}

} // namespace quarnvel
