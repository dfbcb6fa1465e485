#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarnvel {

// A folder below a walk's root, shared by every entry the walk found inside it. Its name is
// one component (no "/"); it never changes once made, so records on any thread may share it.
class RelativePathNode {
public:
    RelativePathNode(std::shared_ptr<RelativePathNode> parent, std::string name);
    ~RelativePathNode();
    RelativePathNode(const RelativePathNode &) = delete;
    RelativePathNode &operator=(const RelativePathNode &) = delete;

    [[nodiscard]] const RelativePathNode *parent() const { return m_parent.get(); }
    [[nodiscard]] const std::string &name() const { return m_name; }
    [[nodiscard]] std::size_t depth() const { return m_depth; } // components, 1 directly below the root
    [[nodiscard]] std::size_t length() const { return m_length; } // bytes of its whole path
    // Not absolute and no component "." or "..", as RelativePath::staysBelow.
    [[nodiscard]] bool staysBelow() const { return m_staysBelow; }

private:
    friend class RelativePath;
    std::shared_ptr<RelativePathNode> m_parent; // null directly below the root
    std::string m_name;
    std::size_t m_depth = 1;
    std::size_t m_length = 0;
    bool m_staysBelow = true;
};

// A path relative to a walk's root, held as the folder it lies in and its last name, so the
// entries of one tree share their folders and cost memory in step with their number, never
// with the square of the depth. The text is spelled out only when it is asked for. A path
// made from text keeps the text whole as its name.
class RelativePath {
public:
    RelativePath() = default;
    RelativePath(std::string text); // NOLINT: a text is a path
    RelativePath(const char *text)
        : RelativePath(std::string(text))
    {
    }
    // name: one component, no "/".
    RelativePath(std::shared_ptr<RelativePathNode> folder, std::string name);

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
    [[nodiscard]] std::shared_ptr<RelativePathNode> asFolder() const;
    // The folder it lies in (null directly below the root or for a path made from text), and
    // what follows it.
    [[nodiscard]] const std::shared_ptr<RelativePathNode> &folder() const { return m_folder; }
    [[nodiscard]] const std::string &name() const { return m_name; }

    // By text, byte for byte.
    friend bool operator==(const RelativePath &a, const RelativePath &b);
    friend bool operator<(const RelativePath &a, const RelativePath &b);

private:
    friend class RelativePathMatch;
    using Proven = std::unordered_map<const RelativePathNode *, const RelativePathNode *>;
    [[nodiscard]] static bool same(const RelativePath &a, const RelativePath &b, Proven *proven);
    // The text after the folder `common` holds, or the whole text for none.
    [[nodiscard]] std::string textBelow(const RelativePathNode *common) const;

    std::shared_ptr<RelativePathNode> m_folder; // null directly below the root
    std::string m_name;
};

// Spells paths one after another, each by the difference from the one before, so paths taken
// in order cost the names that differ and not their depth. The folders must outlive it.
class RelativePathSpeller {
public:
    // folder: null for a name directly below the root. Valid until the next call.
    [[nodiscard]] const std::string &text(const RelativePathNode *folder, std::string_view name);

private:
    std::string m_text;
    std::vector<const RelativePathNode *> m_chain; // the folders m_text begins with, by depth
    std::vector<const RelativePathNode *> m_missing; // scratch: folders still to spell, deepest first
};

// Compares the paths of two lists in turn and keeps the folders it found equal, so two walks
// of one deep tree compare in one pass instead of once per level.
class RelativePathMatch {
public:
    [[nodiscard]] bool same(const RelativePath &a, const RelativePath &b);

private:
    std::unordered_map<const RelativePathNode *, const RelativePathNode *> m_proven; // left folder to right
};

} // namespace quarnvel
