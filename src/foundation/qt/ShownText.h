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

// A tool tip wraps only between words: in the tool tip of a path or a file name, a longer run
// without a space is broken after every 80 characters, so none of it runs past the screen.
[[nodiscard]] inline QString nameToolTip(const QString &text)
{
    constexpr qsizetype longestRun = 80;
    QString broken;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longestRun && !c.isLowSurrogate()) {
            broken += QLatin1Char('\n');
            run = 1;
        }
        broken += c;
    }
    return plainToolTip(broken);
}

} // namespace quarnvel
