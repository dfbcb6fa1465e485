#pragma once

#include "clean/engine/CleanItem.h"

#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// How much of a card's or a row's items is selected; an id counts only while selectable.
struct CleanSelectionCounts {
    int selectable = 0;
    int selected = 0;
    std::int64_t selectedBytes = 0;
    std::int64_t totalBytes = 0;

    [[nodiscard]] static CleanSelectionCounts of(const std::vector<CleanItem> &items,
        const std::set<std::string> &selectedIDs, const std::set<std::string> &selectableIDs);

    [[nodiscard]] bool isSelected() const { return selected > 0; }
    [[nodiscard]] bool isMixed() const { return selected > 0 && selected < selectable; }
    [[nodiscard]] bool isLocked() const { return selectable == 0; }
    [[nodiscard]] bool allSelected() const { return selectable > 0 && selected == selectable; }
};

} // namespace quarnvel
