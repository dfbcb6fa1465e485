#pragma once

#include "platform/HomeLayout.h"
#include "platform/PropertyList.h"
#include "platform/RawStat.h"
#include "platform/SysError.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// The typed key-value store of one preferences domain, in place of UserDefaults
// and CFPreferences: one property-list file holding a dictionary.
class PropertyListStore {
public:
    explicit PropertyListStore(std::string path);

    // Our own domain (~/.config/Quarnvel/com.quarnvel.app.plist).
    [[nodiscard]] static PropertyListStore applicationDomain(const HomeLayout &layout);
    // Another application's domain: Library/Preferences/<domain>.plist below the home folder.
    [[nodiscard]] static PropertyListStore foreignDomain(const HomeLayout &layout, std::string_view domain);

    [[nodiscard]] const std::string &path() const { return m_path; }

    // A missing, unreadable or malformed file reads as an empty domain.
    [[nodiscard]] std::optional<PlistValue> value(std::string_view key) const;
    [[nodiscard]] PlistValue::Dictionary snapshot() const;
    // Read-modify-write under one lock, shared with other processes through a lock file
    // beside the domain, written atomically as XML with mode 0600. A malformed file is
    // moved aside (DamagedFile) and replaced; one that exists but cannot be read (access,
    // size, not a regular file) is kept and the write fails, so no unread data is lost.
    [[nodiscard]] SysResult<void> setValue(std::string_view key, PlistValue value);
    [[nodiscard]] SysResult<void> removeValue(std::string_view key);

private:
    struct Cache {
        std::optional<RawStat> identity; // nothing: the file was missing
        PlistValue::Dictionary dictionary;
    };

    // The parsed domain, read again only when the file changed; nothing when unreadable.
    [[nodiscard]] const PlistValue::Dictionary *current() const;
    // Applies change, which returns whether it changed anything, and writes the result.
    [[nodiscard]] SysResult<void> update(const std::function<bool(PlistValue::Dictionary &)> &change);

    std::string m_path;
    mutable std::mutex m_mutex;
    mutable std::optional<Cache> m_cache;
};

} // namespace quarnvel
