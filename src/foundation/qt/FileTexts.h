#pragma once

#include "foundation/qt/FileSizeFormatter.h"

#include <QString>

#include <optional>
#include <string>

namespace quarnvel {

// The size and path texts of every page that shows files, so the same size or path reads
// the same everywhere.
struct FileTexts {
    FileTexts() = delete;

    // One formatter for the process, in the application's locale of the moment.
    [[nodiscard]] static const FileSizeFormatter &byteFormatter();
    // The current account's home folder, read once.
    [[nodiscard]] static const std::string &homePath();

    // The path with the home folder's prefix shown as "~"; the home folder itself, and a
    // sibling whose name merely extends it, are shown in full.
    [[nodiscard]] static QString path(const std::string &path, const std::optional<std::string> &home = std::nullopt);
};

} // namespace quarnvel
