#pragma once

#include "apps/inventory/AppsFileRecord.h"
#include "clean/engine/CleanFileRecord.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The identity manifest of one item, taken when it was inspected.
struct AIToolSnapshot {
    std::vector<CleanFileRecord> records; // sorted by relative path; the item itself ("") first
    std::vector<AppsRemovalAncestor> ancestors; // "/" down to the item's parent
    std::optional<std::string> sha256; // of a chat file's content only

    // The record of the item itself, if there is one.
    [[nodiscard]] std::optional<CleanFileRecord> root() const;

    bool operator==(const AIToolSnapshot &) const = default;
};

} // namespace quarnvel
