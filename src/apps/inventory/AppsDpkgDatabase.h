#pragma once

#include "foundation/Date.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
    // What removing package takes, as apt-get remove decides it: the package and every
    // installed one whose Depends or Pre-Depends no longer hold without them, sorted.
    [[nodiscard]] std::vector<std::string> removedWith(const std::string &package) const;
    // The Installed-Size of all of them.
    [[nodiscard]] std::int64_t removalKiB(const std::string &package) const;

    static constexpr std::size_t maximumStatusBytes = 256 * 1024 * 1024;
    static constexpr std::size_t maximumListBytes = 64 * 1024 * 1024;
    static constexpr std::size_t maximumPackages = 200'000;

private:
    void parseStatus(std::string_view text);

    std::unordered_map<std::string, AppsDebianPackage> m_packages;
    std::unordered_map<std::string, std::string> m_owners; // entry path to package name
    // Each package's dependency clauses, each a list of alternatives.
    std::unordered_map<std::string, std::vector<std::vector<std::string>>> m_dependencies;
    std::unordered_map<std::string, std::vector<std::string>> m_providers; // a name to the packages providing it
    std::unordered_map<std::string, std::vector<std::string>> m_provided; // a package to the names it provides
    std::unordered_map<std::string, std::vector<std::string>> m_dependents; // a name to the packages naming it
};

} // namespace quarnvel
