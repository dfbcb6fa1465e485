#include "clean/ui/CleanConfirmationCopy.h"

#include "clean/ui/CleanSizeText.h"
#include "foundation/Plural.h"

#include <QStringList>

#include <algorithm>
#include <set>

namespace quarnvel {

namespace {

QString counted(std::int64_t count, const char *noun)
{
    return QString::fromStdString(plural(count, noun));
}

} // namespace

CleanConfirmationCopy CleanConfirmationCopy::make(const CleanRemovalPlan &plan, const std::string &locale)
{
    const auto n = static_cast<std::int64_t>(plan.items.size());
    const auto emptied = std::ranges::count_if(plan.items, [](const CleanItem &item) { return item.emptyInPlace; });
    std::set<std::string> systemIDs;
    if (plan.systemPlan) {
        for (const auto &entry : plan.systemPlan->entries)
            systemIDs.insert(entry.item.id);
    }
    const auto system = static_cast<std::int64_t>(systemIDs.size());
    const auto trash = std::ranges::count_if(
        plan.items, [&systemIDs](const CleanItem &item) { return !item.emptyInPlace && !systemIDs.contains(item.id); });
    const QString closing = QStringLiteral("Anything that changed or is in use is skipped.");

    if (plan.cacheRemovalMode == CleanCacheRemovalMode::permanent) {
        QString message = QStringLiteral("This deletes the selected items (")
            + cleanSizeText(plan.displayBytes(), locale) + QStringLiteral("). They can't be restored from the Trash.");
        if (emptied == 1)
            message += QStringLiteral(" 1 large recent log is emptied; the file itself stays.");
        else if (emptied > 1)
            message += QStringLiteral(" %1 large recent logs are emptied; the files themselves stay.").arg(emptied);
        return {QStringLiteral("Delete ") + counted(n, "item") + QStringLiteral(" permanently?"),
            message + QStringLiteral(" ") + closing, QStringLiteral("Delete permanently")};
    }

    QStringList paragraphs;
    if (trash > 0) {
        paragraphs << counted(trash, "item") + (trash == 1 ? QStringLiteral(" goes") : QStringLiteral(" go"))
                + QStringLiteral(" to the Trash. Recover files puts ") + (trash == 1 ? "it" : "them")
                + QStringLiteral(" back. Empty the Trash to free the space.");
    }
    if (emptied == 1)
        paragraphs << QStringLiteral("1 large recent log is emptied. The file itself stays.");
    else if (emptied > 1)
        paragraphs << QStringLiteral("%1 large recent logs are emptied. The files themselves stay.").arg(emptied);
    if (system > 0) {
        paragraphs << counted(system, "System Data item")
                + (system == 1 ? QStringLiteral(" is") : QStringLiteral(" are"))
                + QStringLiteral(" deleted permanently.");
    }
    paragraphs << closing;
    return {QStringLiteral("Clean ") + counted(n, "item") + QStringLiteral("?"),
        paragraphs.join(QStringLiteral("\n\n")),
        trash == n ? QStringLiteral("Move to Trash") : QStringLiteral("Clean selected")};
}

} // namespace quarnvel
