#pragma once

#include "clean/controller/CleanByteFormatter.h"
#include "clean/engine/CleanRemovalResult.h"

#include <QString>

#include <optional>
#include <string>

namespace quarnvel {

// The display texts of the Clean page. The byte formatter and the path form are shared by
// every page that shows files, so the same size or path reads the same everywhere.
struct CleanPresentation {
    CleanPresentation() = delete;

    // One formatter for the process, in the application's locale of the moment.
    [[nodiscard]] static const CleanByteFormatter &byteFormatter();
    // The current account's home folder, read once.
    [[nodiscard]] static const std::string &homePath();

    // The path with the home folder's prefix shown as "~"; the home folder itself, and a
    // sibling whose name merely extends it, are shown in full.
    [[nodiscard]] static QString path(const std::string &path, const std::optional<std::string> &home = std::nullopt);
    // The friendly form of a per-item message's first sentence, followed by the later
    // sentences that tell what became of the item (trash, removed).
    [[nodiscard]] static QString failureText(const std::string &message);
    // "3 items cleaned, 1 skipped (changed or in use), 2 couldn't be cleaned".
    [[nodiscard]] static QString removalSummary(const std::optional<CleanRemovalResult> &result);
    // The summary, except that skipped items which all share one reason name it:
    // "0 items cleaned, 3 skipped: <reason>".
    [[nodiscard]] static QString removalLine(const std::optional<CleanRemovalResult> &result);
};

} // namespace quarnvel
