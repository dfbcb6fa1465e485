/*
 * Turns one scan issue into the sentence shown for it. A budget issue with a reason picks a
 * sentence by that reason and fills in its limit through the small formatting helpers; an issue of
 * another kind, or a budget issue without a reason, falls back to the general message text.
 */
#include "analyze/ui/AnalyzeSkippedReason.h"

#include "analyze/engine/AnalyzeModel.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/qt/FileTexts.h"

#include <QLocale>
#include <QObject>

#include <cmath>

namespace quarnvel {

namespace {

// The limit as the locale writes it: "2,000,000", "27.5".
QString number(double limit)
{
    // Whole limits go through the integer overload, because the locale's default format for a
    // double keeps six significant digits and would write 2000000 with an exponent.
    return std::floor(limit) == limit ? QLocale().toString(static_cast<qint64>(limit)) : QLocale().toString(limit);
}

QString files(double limit)
{
    return limit == 1 ? QObject::tr("1 file") : QObject::tr("%1 files").arg(number(limit));
}

QString seconds(double limit)
{
    return limit == 1 ? QObject::tr("1 second") : QObject::tr("%1 seconds").arg(number(limit));
}

} // namespace

QString analyzeSkippedReason(const AnalyzeScanIssue &issue)
{
    if (issue.kind != AnalyzeIssueKind::budget || !issue.budgetReason)
        return QString::fromStdString(FriendlyMessage::text(issue.message, FriendlyMessage::Context::item));
    const double limit = issue.budgetLimit;
    const QString share = FileTexts::path(issue.budgetShareOf);
    // An empty share path means the limit applied to the whole scan, so the sentence then leaves
    // the folder out.
    const bool shared = !issue.budgetShareOf.empty();
    switch (*issue.budgetReason) {
    case AnalyzeBudgetReason::entries:
        // Both values go in through one arg call, so a percent sign in the folder's path is not
        // taken for a placeholder.
        return shared
            ? QObject::tr("The scan stopped here: it reached its limit of %1 for %2.").arg(files(limit), share)
            : QObject::tr("The scan stopped here: it reached its limit of %1.").arg(files(limit));
    case AnalyzeBudgetReason::duration:
        return shared
            ? QObject::tr("The scan stopped here: it reached its time limit of %1 for %2.").arg(seconds(limit), share)
            : QObject::tr("The scan stopped here: it reached its time limit of %1.").arg(seconds(limit));
    case AnalyzeBudgetReason::depth:
        return QObject::tr("The scan went no deeper here: it reached its limit of %1 folders deep.").arg(number(limit));
    case AnalyzeBudgetReason::directChildren:
        // One arg call fills both places, since it replaces each occurrence of the same marker.
        return QObject::tr("This folder holds more than %1 items, so only %1 of them were counted.").arg(number(limit));
    }
    return {};
}

} // namespace quarnvel
