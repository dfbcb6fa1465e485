#include "clean/ui/CleanLandingHeadline.h"

#include "clean/controller/CleanController.h"
#include "foundation/Plural.h"
#include "foundation/qt/FileTexts.h"

namespace quarnvel {

namespace {

QString finished(const CleanController &clean)
{
    const auto &result = clean.removalResult();
    const std::int64_t bytes = result ? result->estimatedRemovedBytes() : 0;
    // The line below counts the items; the title says what went to the Trash and is still
    // there, else what was freed.
    const std::int64_t moved = result ? result->movedToTrashCount() : 0;
    const std::int64_t putBack = result ? result->putBackCount() : 0;
    if (moved > 0 && putBack == moved)
        return QString::fromStdString(plural(moved, "item")) + QStringLiteral(" put back");
    if (putBack > 0)
        return QString::fromStdString(plural(moved - putBack, "item")) + QStringLiteral(" still in Trash");
    if (moved > 0)
        return QString::fromStdString(plural(moved, "item")) + QStringLiteral(" moved to Trash");
    return FileTexts::byteFormatter().string(bytes) + QStringLiteral(" cleaned");
}

// Home-folder items go to the Trash first; the System Data after them is deleted for good.
QString removing(const CleanController &clean)
{
    const CleanController::RemovalSteps &steps = clean.removalSteps();
    if (steps.systemSources.empty() || clean.removalProgress().size() < steps.homeItems)
        return QStringLiteral("Moving files to the Trash");
    const bool dumps = steps.systemSources.contains(CleanSystemSourceID::diagnosticPipeline);
    const bool logs = steps.systemSources.size() > (dumps ? 1u : 0u); // the log folder, the journal
    if (logs && dumps)
        return QStringLiteral("Deleting old logs and core dumps");
    return dumps ? QStringLiteral("Deleting core dumps") : QStringLiteral("Deleting old logs");
}

} // namespace

QString CleanLandingHeadline::title(const CleanController &clean)
{
    switch (clean.phase()) {
    case CleanPhase::summary:
        if (clean.items().empty())
            return QStringLiteral("All clean");
        return FileTexts::byteFormatter().string(clean.selectableDisplayBytes()) + QStringLiteral(" found");
    case CleanPhase::removing:
        return removing(clean);
    case CleanPhase::finished:
        return finished(clean);
    case CleanPhase::failed:
        return QStringLiteral("Couldn't finish");
    default:
        return {};
    }
}

} // namespace quarnvel
