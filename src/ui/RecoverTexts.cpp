/*
 * Builds the display strings for recoverable items and cleanups from their recorded feature, time,
 * path and size. A batch with exactly one entry is described by that entry, whose name becomes the
 * title and whose place becomes the summary. Any other count is described by the batch's own
 * feature and time, with the number of items in the title. The clock is read anew for each
 * relative date, so the same entry can read differently later.
 */
#include "ui/RecoverTexts.h"

#include "foundation/HomeAbbreviation.h"
#include "foundation/Plural.h"
#include "platform/PathNames.h"

namespace quarnvel {

namespace {

const QString separator = QStringLiteral(" \u00b7 ");

// What each feature calls what it did; "Clean cleanup" would say it twice.
QString doneBy(const std::string &feature)
{
    if (feature == "Clean")
        return QStringLiteral("Cleanup");
    if (feature == "Apps")
        return QStringLiteral("Uninstall");
    // Other feature names are kept as they stand, so "Optimize" becomes "Optimize cleanup".
    return QString::fromStdString(feature) + QStringLiteral(" cleanup");
}

} // namespace

RecoverTexts::RecoverTexts(std::string home, DateTexts dates, ByteFormatter formatBytes, Clock clock)
    : m_home(std::move(home))
    , m_dates(std::move(dates))
    , m_formatBytes(std::move(formatBytes))
    , m_clock(std::move(clock))
{
}

QString RecoverTexts::name(const RecoveryEntry &entry)
{
    return QString::fromStdString(lastPathComponent(entry.original));
}

QString RecoverTexts::when(Date date) const
{
    return QString::fromStdString(m_dates.relative(date, m_clock()));
}

QString RecoverTexts::size(std::int64_t bytes) const
{
    return m_formatBytes(std::max<std::int64_t>(bytes, 0));
}

QString RecoverTexts::title(const RecoveryBatch &batch) const
{
    if (batch.entries.size() == 1)
        return name(batch.entries.front());
    // An empty batch also ends up here, since front() needs at least one entry.
    return doneBy(batch.feature) + separator
        + QString::fromStdString(plural(static_cast<std::int64_t>(batch.entries.size()), "item"));
}

QString RecoverTexts::place(const RecoveryEntry &entry) const
{
    return QString::fromStdString(entry.feature) + separator + when(entry.movedAt) + separator + QStringLiteral("from ")
        + QString::fromStdString(
            abbreviatingHome(deletingLastPathComponent(entry.original), m_home, HomeItself::shownAsTilde));
}

QString RecoverTexts::summary(const RecoveryBatch &batch) const
{
    QString text = batch.entries.size() == 1 ? place(batch.entries.front())
                                             : QString::fromStdString(batch.feature) + separator + when(batch.movedAt);
    // With no known total the text ends after the time or place; a known total of 0 is still
    // shown.
    if (const auto bytes = batch.bytes())
        text += separator + size(*bytes);
    return text;
}

} // namespace quarnvel
