#pragma once

#include "foundation/Utf8.h"

#include <QString>

#include <string>

namespace quarnvel {

// Names and messages are bytes: a view shows them with every ill-formed sequence replaced.
[[nodiscard]] inline QString shownText(const std::string &bytes)
{
    return QString::fromStdString(withValidUtf8(bytes));
}

// Qt shows a tool tip that looks like markup as rich text: a text from outside that holds a
// tag goes escaped inside markup of its own, so it reads exactly as it is.
[[nodiscard]] inline QString plainToolTip(const QString &text)
{
    if (!text.contains(QLatin1Char('<')))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace quarnvel
