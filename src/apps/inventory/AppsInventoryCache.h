#pragma once

#include "apps/inventory/AppsApplication.h"
#include "platform/HomeLayout.h"

#include <optional>
#include <string>

namespace quarnvel {

// The last inventory of the account in "AppsInventory.json", shown at once before a fresh
// scan. It keeps what the list shows and nothing a removal relies on: every application it
// gives back has incomplete metadata and snapshot, so none can be removed.
class AppsInventoryCache {
public:
    explicit AppsInventoryCache(std::string file)
        : m_file(std::move(file))
    {
    }
    // The file in the application's data folder; nothing when the layout has none.
    [[nodiscard]] static std::optional<AppsInventoryCache> production(const HomeLayout &layout);

    [[nodiscard]] const std::string &file() const { return m_file; }

    // Nothing for a missing, damaged, oversized, other-version or other-namespace file.
    [[nodiscard]] std::optional<AppsInventoryResult> load(const std::string &namespaceIdentity) const;
    // Replaces the file atomically (mode 0600 from the start); a failure leaves the old one.
    void save(const AppsInventoryResult &inventory, const std::string &namespaceIdentity) const;

    static constexpr std::size_t maximumFileBytes = 64 * 1024 * 1024;

private:
    std::string m_file;
};

} // namespace quarnvel
