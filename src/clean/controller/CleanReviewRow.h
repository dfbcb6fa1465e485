#pragma once

#include "clean/engine/CleanItem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarnvel {

// One row of the review list: one item, or the simulator's single-file logs folded into
// one row that stands for all of them.
struct CleanReviewRow {
    std::string id;
    std::string url;
    std::string title;
    std::vector<CleanItem> members; // in input order

    // The members' display sizes together, saturated.
    [[nodiscard]] std::int64_t displayBytes() const { return quarnvel::displayBytes(members); }

    // items: one category's items in display order; home: the scan's home folder.
    [[nodiscard]] static std::vector<CleanReviewRow> make(const std::vector<CleanItem> &items, const std::string &home);

    bool operator==(const CleanReviewRow &) const = default;
};

} // namespace quarnvel
