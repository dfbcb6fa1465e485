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

} // namespace quarnvel
