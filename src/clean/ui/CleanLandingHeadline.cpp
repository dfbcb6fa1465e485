#include "clean/ui/CleanLandingHeadline.h"

#include "clean/controller/CleanController.h"
#include "clean/controller/CleanPresentation.h"
#include "foundation/Plural.h"

#include <limits>

namespace quarnvel {

namespace {

std::int64_t estimatedRemovedBytes(const std::optional<CleanRemovalResult> &result)
{
    std::int64_t sum = 0;
    if (!result)
        return sum;
    for (const CleanRemovalItemResult &item : result->items) {
        if (__builtin_add_overflow(sum, item.estimatedRemovedBytes, &sum))
            sum = std::numeric_limits<std::int64_t>::max();
    }
    return sum;
}

QString finished(const CleanController &clean)
{
    const auto &result = clean.removalResult();
    const std::int64_t bytes = estimatedRemovedBytes(result);
    if (result && result->movedToTrashCount() > 0)
        return QString::fromStdString(plural(result->movedToTrashCount(), "item")) + QStringLiteral(" moved to Trash");
    if (result && result->removedCount() > 0 && bytes == 0)
        return QString::fromStdString(plural(result->removedCount(), "item")) + QStringLiteral(" cleaned");
    return CleanPresentation::byteFormatter().string(bytes) + QStringLiteral(" cleaned");
}

} // namespace

QString CleanLandingHeadline::title(const CleanController &clean)
{
    switch (clean.phase()) {
    case CleanPhase::summary:
        if (clean.items().empty())
            return QStringLiteral("All clean");
        return CleanPresentation::byteFormatter().string(clean.selectableDisplayBytes()) + QStringLiteral(" found");
    case CleanPhase::removing:
        return QStringLiteral("Moving files to the Trash");
    case CleanPhase::finished:
        return finished(clean);
    case CleanPhase::failed:
        return QStringLiteral("Couldn't finish");
    default:
        return {};
    }
}

} // namespace quarnvel
