#pragma once

#include "foundation/Date.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>

namespace quarnvel {

// One installed Debian package, as the dpkg database records it.
struct AppsDebianPackage {
    std::string name;
    std::string version;
    std::int64_t installedKiB = 0; // Installed-Size
    std::optional<Date> installedAt; // when its file list was last written

    bool operator==(const AppsDebianPackage &) const = default;
};

// The dpkg database read once per scan: the installed packages of "status" and which of them
// owns each desktop entry, from their "info/<package>[:<arch>].list" files. Other paths of
// the lists are not kept, so the index stays as small as the menu.
class AppsDpkgDatabase {
public:
    AppsDpkgDatabase() = default;
    // An absent or unreadable database is an empty one; files past the limits are skipped.
    // systemRoot ("" for the machine's own) is put before each listed path.
    [[nodiscard]] static AppsDpkgDatabase read(
        const std::string &folder, const std::string &systemRoot = {}, std::stop_token stop = {});

    // The package whose file list names this desktop entry.
    [[nodiscard]] const AppsDebianPackage *owner(const std::string &entryPath) const;
    [[nodiscard]] std::size_t packageCount() const { return m_packages.size(); }

    static constexpr std::size_t maximumStatusBytes = 256 * 1024 * 1024;
    static constexpr std::size_t maximumListBytes = 64 * 1024 * 1024;
    static constexpr std::size_t maximumPackages = 200'000;

private:
    std::unordered_map<std::string, AppsDebianPackage> m_packages;
    std::unordered_map<std::string, std::string> m_owners; // entry path to package name
};

} // namespace quarnvel
