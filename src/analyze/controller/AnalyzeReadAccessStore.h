#pragma once

#include "analyze/engine/AnalyzeError.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "platform/PropertyListStore.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quarnvel {

// Folders inside the home the user chose to have measured exactly. Each grant keeps the
// folder's identity as chosen and a handle of our own (path bytes, device, inode, mount and
// birth time); before every scan a grant must resolve to that same folder again, or it is
// left out until it is chosen anew.
class AnalyzeReadAccessStore {
public:
    static constexpr const char *key = "AnalyzeReadFolders.v1";
    static constexpr std::size_t maximumGrants = 32;
    static constexpr std::size_t maximumHandleSize = 24'576;
    static constexpr std::size_t maximumStoredSize = 1'048'576;

    // Without a defaults store, grants live in memory only. A stored value that is too
    // large, malformed or holds too many grants is ignored (and left as it is).
    explicit AnalyzeReadAccessStore(std::shared_ptr<PropertyListStore> defaults);

    // Adds or replaces grants for the chosen folders; nothing changes on failure.
    [[nodiscard]] std::expected<void, AnalyzeError> add(
        const std::vector<FileUrl> &folders, const AnalyzeScanConfiguration &configuration);
    [[nodiscard]] std::map<FileUrl, AnalyzeReadGrantIdentity> resolvedGrants(
        const AnalyzeScanConfiguration &configuration) const;
    void clear();
    [[nodiscard]] std::size_t count() const { return m_grants.size(); }

private:
    struct Grant {
        std::string path;
        std::int64_t device = 0;
        std::uint64_t inode = 0;
        std::string handle;
    };

    std::shared_ptr<PropertyListStore> m_defaults;
    std::vector<Grant> m_grants;
};

} // namespace quarnvel
