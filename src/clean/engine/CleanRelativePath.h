#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quarnvel {

// A folder below a walk's root, shared by every entry the walk found inside it. Its name is
// one component (no "/"); it never changes once made, so records on any thread may share it.
class CleanPathNode {
public:
    CleanPathNode(std::shared_ptr<CleanPathNode> parent, std::string name);
    ~CleanPathNode();
    CleanPathNode(const CleanPathNode &) = delete;
    CleanPathNode &operator=(const CleanPathNode &) = delete;

    [[nodiscard]] const CleanPathNode *parent() const { return m_parent.get(); }
    [[nodiscard]] const std::string &name() const { return m_name; }
    [[nodiscard]] std::size_t depth() const { return m_depth; } // components, 1 directly below the root
    [[nodiscard]] std::size_t length() const { return m_length; } // bytes of its whole path
    // Not absolute and no component "." or "..", as CleanRelativePath::staysBelow.
    [[nodiscard]] bool staysBelow() const { return m_staysBelow; }

private:
    friend class CleanRelativePath;
    std::shared_ptr<CleanPathNode> m_parent; // null directly below the root
    std::string m_name;
    std::size_t m_depth = 1;
    std::size_t m_length = 0;
    bool m_staysBelow = true;
};

// A path relative to a walk's root, held as the folder it lies in and its last name, so the
// entries of one tree share their folders and cost memory in step with their number, never
// with the square of the depth. The text is spelled out only when it is asked for. A path
// made from text keeps the text whole as its name.
class CleanRelativePath {
public:
    CleanRelativePath() = default;
    CleanRelativePath(std::string text); // NOLINT: a text is a path
    CleanRelativePath(const char *text)
        : CleanRelativePath(std::string(text))
    {
    }
    // name: one component, no "/".
    CleanRelativePath(std::shared_ptr<CleanPathNode> folder, std::string name);

    // Components joined by "/", "" for the root itself.
    [[nodiscard]] std::string text() const;
    [[nodiscard]] bool empty() const { return !m_folder && m_name.empty(); }
    [[nodiscard]] std::size_t length() const;
    // Not absolute, no component "." or ".." (empty ones are tolerated, as in "a//b").
    [[nodiscard]] bool staysBelow() const;
    // Whether one of its components is `name` (not empty), read from the folders in place.
    [[nodiscard]] bool hasComponent(std::string_view name) const;
    // Whether the text ends with `suffix`, which holds no "/".
    [[nodiscard]] bool endsWith(std::string_view suffix) const;
    // The folder the entries inside this one lie in: null for the root.
    [[nodiscard]] std::shared_ptr<CleanPathNode> asFolder() const;

    // By text, byte for byte.
    friend bool operator==(const CleanRelativePath &a, const CleanRelativePath &b);
    friend bool operator<(const CleanRelativePath &a, const CleanRelativePath &b);

private:
    friend class CleanPathMatch;
    using Proven = std::unordered_map<const CleanPathNode *, const CleanPathNode *>;
    [[nodiscard]] static bool same(const CleanRelativePath &a, const CleanRelativePath &b, Proven *proven);
    // The text after the folder `common` holds, or the whole text for none.
    [[nodiscard]] std::string textBelow(const CleanPathNode *common) const;

    std::shared_ptr<CleanPathNode> m_folder; // null directly below the root
    std::string m_name;
};

// Compares the paths of two lists in turn and keeps the folders it found equal, so two walks
// of one deep tree compare in one pass instead of once per level.
class CleanPathMatch {
public:
    [[nodiscard]] bool same(const CleanRelativePath &a, const CleanRelativePath &b);

private:
    std::unordered_map<const CleanPathNode *, const CleanPathNode *> m_proven; // left folder to right
};

} // namespace quarnvel
