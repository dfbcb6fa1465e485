#pragma once

#include "apps/inventory/AppsFileRecord.h"
#include "clean/engine/CleanFileRecord.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The pinned folders from "/" down to an item's parent, shared and never changed: the items of
// one folder hold one list, as a scan keeps a hundred thousand chat files.
class AIToolAncestors {
public:
    AIToolAncestors() = default;
    AIToolAncestors(std::vector<AppsRemovalAncestor> list) // NOLINT: a list is the value
        : m_list(std::make_shared<const std::vector<AppsRemovalAncestor>>(std::move(list)))
    {
    }

    [[nodiscard]] const std::vector<AppsRemovalAncestor> &list() const;
    [[nodiscard]] auto begin() const { return list().begin(); }
    [[nodiscard]] auto end() const { return list().end(); }
    [[nodiscard]] std::size_t size() const { return list().size(); }
    [[nodiscard]] bool empty() const { return list().empty(); }
    [[nodiscard]] const AppsRemovalAncestor &operator[](std::size_t index) const { return list()[index]; }
    [[nodiscard]] const AppsRemovalAncestor &back() const { return list().back(); }

    bool operator==(const AIToolAncestors &other) const { return list() == other.list(); }

private:
    std::shared_ptr<const std::vector<AppsRemovalAncestor>> m_list;
};

// The identity manifest of one item, taken when it was inspected.
struct AIToolSnapshot {
    std::vector<CleanFileRecord> records; // sorted by relative path; the item itself ("") first
    AIToolAncestors ancestors; // "/" down to the item's parent
    std::optional<std::string> sha256; // of a chat file's content only

    // The record of the item itself, if there is one.
    [[nodiscard]] std::optional<CleanFileRecord> root() const;

    bool operator==(const AIToolSnapshot &) const = default;
};

} // namespace quarnvel
