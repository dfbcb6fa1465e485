#pragma once

#include "platform/PlatformWords.h"

#include <QString>

namespace quarnvel {

// A view's text written through the table of platform words.
[[nodiscard]] inline QString platformText(const QString &text)
{
    return QString::fromStdString(platformText(text.toStdString()));
}

} // namespace quarnvel
