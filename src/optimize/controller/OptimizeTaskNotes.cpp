#include "optimize/controller/OptimizeTaskNotes.h"

#include <QCoreApplication>

#include <algorithm>

namespace quarnvel {

namespace {

QString noteText(const char *text)
{
    return QCoreApplication::translate("OptimizeTaskNotes", text);
}

QString twoDigits(long long value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString OptimizeTaskNotes::beforeRun(TuneUpTask task)
{
    // A run starts without a review: what moves files, and what keeps the run waiting, is said first.
    if (task == TuneUpTask::removeOrphanAgents)
        return noteText("Moves their startup files to the Trash. Recover puts them back.");
    if (takesMinutes(task))
        return noteText("Can take a few minutes");
    return {};
}

bool OptimizeTaskNotes::takesMinutes(TuneUpTask task)
{
    // Without systemd, Debian's cron scripts sleep a random while before they start.
    return task == TuneUpTask::runSystemScripts;
}

QString OptimizeTaskNotes::whileRunning(std::chrono::seconds elapsed)
{
    const long long total = std::max<long long>(0, elapsed.count());
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const QString clock = hours > 0 ? QStringLiteral("%1:%2:%3").arg(hours).arg(twoDigits(minutes)).arg(twoDigits(total % 60))
                                    : QStringLiteral("%1:%2").arg(minutes).arg(twoDigits(total % 60));
    return noteText("Running for %1 \u00b7 can take a few minutes").arg(clock);
}

} // namespace quarnvel
