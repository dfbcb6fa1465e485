#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>

namespace quarnvel {

// Every size the Clean page and its alerts show, so a selection reads the same on its card
// and in the confirmation.
[[nodiscard]] QString cleanSizeText(std::int64_t bytes, const std::string &locale = QLocale().name().toStdString());

} // namespace quarnvel
