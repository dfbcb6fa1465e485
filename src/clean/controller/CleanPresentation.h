#pragma once

#include "clean/engine/CleanRemovalResult.h"

#include <QString>

#include <optional>
#include <string>

namespace quarnvel {

// The display texts of the Clean page; its sizes and paths read as FileTexts shows them.
struct CleanPresentation {
    CleanPresentation() = delete;

    // The friendly form of a per-item message's first sentence, followed by the later
    // sentences that tell what became of the item (trash, removed).
    [[nodiscard]] static QString failureText(const std::string &message);
    // "3 items cleaned, 1 put back from the Trash, 1 skipped (changed or in use), 2 couldn't be
    // cleaned".
    [[nodiscard]] static QString removalSummary(const std::optional<CleanRemovalResult> &result);
    // The summary, except that skipped items which all share one reason name it:
    // "0 items cleaned, 3 skipped: <reason>", and that a Trash that refused items is named
    // once: "1 item cleaned, 3 skipped. <what is wrong with the Trash>".
    [[nodiscard]] static QString removalLine(const std::optional<CleanRemovalResult> &result);
};

} // namespace quarnvel
