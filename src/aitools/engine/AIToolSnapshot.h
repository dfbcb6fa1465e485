#pragma once

#include "platform/fs/FileRecord.h"
#include "platform/fs/FolderIdentity.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarnvel {

// A value kept once on the heap, never changed, and compared by value: an optional that costs
// one pointer where only a few of a hundred thousand items hold one.
template <class T> class AIToolShared {
public:
    AIToolShared() = default;
    AIToolShared(T value) // NOLINT: set like an optional
        : m_value(std::make_shared<const T>(std::move(value)))
    {
    }

    explicit operator bool() const { return m_value != nullptr; }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return m_value.get(); }

    bool operator==(const AIToolShared &other) const
    {
        return m_value == other.m_value || (m_value && other.m_value && *m_value == *other.m_value);
    }

private:
    std::shared_ptr<const T> m_value;
};

// The pinned folders from "/" down to an item's parent, shared and never changed: the items of
// one folder hold one list, as a scan keeps a hundred thousand chat files.
class AIToolAncestors {
public:
    AIToolAncestors() = default;
    AIToolAncestors(std::vector<FolderIdentity> list) // NOLINT: a list is the value
        : m_list(std::move(list))
    {
    }

    [[nodiscard]] const std::vector<FolderIdentity> &list() const;
    [[nodiscard]] auto begin() const { return list().begin(); }
    [[nodiscard]] auto end() const { return list().end(); }
    [[nodiscard]] std::size_t size() const { return list().size(); }
    [[nodiscard]] bool empty() const { return list().empty(); }
    [[nodiscard]] const FolderIdentity &operator[](std::size_t index) const { return list()[index]; }
    [[nodiscard]] const FolderIdentity &back() const { return list().back(); }

    bool operator==(const AIToolAncestors &other) const { return list() == other.list(); }

private:
    AIToolShared<std::vector<FolderIdentity>> m_list;
};

// The identity manifest of one item, taken when it was inspected.
struct AIToolSnapshot {
    std::vector<FileRecord> records; // sorted by relative path; the item itself ("") first
    AIToolAncestors ancestors; // "/" down to the item's parent
    std::optional<std::string> sha256; // of a chat file's content only

    // The record of the item itself, if there is one.
    [[nodiscard]] std::optional<FileRecord> root() const;

    bool operator==(const AIToolSnapshot &) const = default;
};

} // namespace quarnvel
