#pragma once

#include "clean/engine/CleanItem.h"
#include "clean/engine/CleanSystemRemovalPlan.h"
#include "foundation/CacheRemovalMode.h"
#include "foundation/Uuid.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// A reviewed removal, confirmed as a whole: home-folder items first, then System Data items.
struct CleanRemovalPlan {
    Uuid id;
    Uuid scanID;
    std::string home;
    std::vector<CleanItem> items;
    std::chrono::system_clock::time_point createdAt;
    std::optional<CleanSystemRemovalPlan> systemPlan; // its entries carry the tail of items
    CacheRemovalMode cacheRemovalMode = CacheRemovalMode::trash;

    [[nodiscard]] std::int64_t displayBytes() const { return quarnvel::displayBytes(items); }
};

} // namespace quarnvel
