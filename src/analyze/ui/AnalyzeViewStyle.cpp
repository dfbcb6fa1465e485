/*
 * Words an entry's size for display. sizingBytes builds on bytes, so a size reads the same while
 * it is measured and afterwards, apart from the prefix.
 */
#include "analyze/ui/AnalyzeViewStyle.h"

#include "analyze/controller/AnalyzeByteText.h"
#include "ui/QVStyle.h"

namespace quarnvel {

QColor AnalyzeViewStyle::secondary()
{
    return QVStyle::navText();
}

QString AnalyzeViewStyle::bytes(const AnalyzeEntry &entry)
{
    if (!entry.fingerprint)
        return QStringLiteral("Unavailable");
    const QString text = analyzeByteText(entry.measurement.displayBytes);
    // Tested before the lower bound, so an estimate never carries the plus sign.
    if (entry.measurement.status == AnalyzeSizeStatus::estimated)
        return QStringLiteral("About ") + text;
    return entry.measurement.isLowerBound ? text + QStringLiteral("+") : text;
}

QString AnalyzeViewStyle::sizingBytes(const AnalyzeEntry &entry, const std::set<std::string> &sizingIDs)
{
    if (!sizingIDs.contains(entry.id))
        return bytes(entry);
    // Below one byte there is no figure worth showing yet.
    if (entry.measurement.displayBytes < 1)
        return QStringLiteral("Sizing\u2026");
    return QStringLiteral("Sizing \u00b7 ") + bytes(entry);
}

} // namespace quarnvel
