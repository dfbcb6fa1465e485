#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolSnapshot.h"
#include "platform/UniqueFd.h"
#include "platform/fs/AbsolutePathFS.h"

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// Whether a snapshot takes the SHA-256 of the item's content (chat files only).
enum class AIToolDigest { none, sha256 };

// The one way the AI engine looks at files: every directory from "/" down to an item is
// pinned with a descriptor opened without following links, everything below is read
// relative to those descriptors, and identities are checked again before and after each
// read. Stateless; long calls check the stop token and end with AIToolError::cancelled().
struct AIToolFS {
    AIToolFS() = delete;

    // The open directories from "/" down to one directory, each with the identity it had
    // when opened. The descriptors close with the chain, the last one first: keep the chain
    // alive while acting on them.
    class Chain final {
    public:
        Chain(std::vector<UniqueFd> descriptors, std::vector<FolderIdentity> identities);
        Chain(Chain &&) = default;
        Chain &operator=(Chain &&other) noexcept;
        ~Chain();

        [[nodiscard]] int last() const { return m_descriptors.back().get(); }
        [[nodiscard]] const std::vector<FolderIdentity> &identities() const { return m_identities; }
        // Every pinned directory unchanged and still reached by its name from its pinned parent.
        [[nodiscard]] AIToolResult<void> verify() const;

    private:
        void close();

        std::vector<UniqueFd> m_descriptors;
        std::vector<FolderIdentity> m_identities;
    };

    // The components of path below the home folder; home itself and anything outside it are refused.
    [[nodiscard]] static AIToolResult<std::vector<std::string>> relative(
        const std::string &path, const AIToolConfiguration &configuration);
    [[nodiscard]] static AIToolResult<Chain> chain(const std::string &directory, std::stop_token stop = {});
    // The entry names of a discovery directory of this account, sorted by bytes.
    [[nodiscard]] static AIToolResult<std::vector<std::string>> names(
        const std::string &directory, const AIToolConfiguration &configuration, std::stop_token stop = {});
    // The same for a directory the caller has pinned inside the home.
    [[nodiscard]] static AIToolResult<std::vector<std::string>> names(
        const Chain &pinned, const AIToolConfiguration &configuration, std::stop_token stop = {});
    // The manifest of the item at path, its parent chain as ancestors.
    [[nodiscard]] static AIToolResult<AIToolSnapshot> snapshot(const std::string &path,
        const AIToolConfiguration &configuration, AIToolDigest digest, std::stop_token stop = {});
    // The manifest of name in a parent the caller has pinned, with the caller's ancestors.
    [[nodiscard]] static AIToolResult<AIToolSnapshot> snapshot(int parent, const std::string &name,
        const AIToolConfiguration &configuration, AIToolDigest digest, AIToolAncestors ancestors,
        std::stop_token stop = {});
    // The lower-case hexadecimal SHA-256 of a single-link regular file of uid of at most
    // maximum bytes, its size and identity checked again after reading. Nothing but such a
    // file is ever opened. observer hears the bytes read after each chunk.
    [[nodiscard]] static AIToolResult<std::string> sha256(int parent, const std::string &name, std::int64_t maximum,
        std::uint32_t uid, std::stop_token stop = {}, const ReadObserver &observer = {});
    // Whether a tree moved by a rename is still the inspected one: equal digests and records,
    // except the moved item's own change time; the ancestors are expected to differ.
    [[nodiscard]] static bool matchesAfterRename(const AIToolSnapshot &before, const AIToolSnapshot &after);
};

} // namespace quarnvel
