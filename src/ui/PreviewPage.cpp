/*
 * Turns a page into its fixed string by a switch with no default, so compilers that warn about
 * unhandled enum values can point at a page added later.
 */
#include "ui/PreviewPage.h"

namespace quarnvel {

QString toString(PreviewPage page)
{
    switch (page) {
    case PreviewPage::clean:
        return QStringLiteral("clean");
    case PreviewPage::software:
        return QStringLiteral("software");
    case PreviewPage::optimize:
        return QStringLiteral("optimize");
    case PreviewPage::analyze:
        return QStringLiteral("analyze");
    case PreviewPage::status:
        return QStringLiteral("status");
    case PreviewPage::duplicates:
        return QStringLiteral("duplicates");
    case PreviewPage::oldFiles:
        return QStringLiteral("oldFiles");
    case PreviewPage::activity:
        return QStringLiteral("activity");
    }
    // Reached only by a value outside the enum, which then reads as the clean page.
    return QStringLiteral("clean");
}

} // namespace quarnvel
