#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace quarnvel {

// The files some process holds open, as (device, inode), read from every "<proc>/<pid>/fd".
// A daemon writing a log keeps it open; removing it then only hides the name while the
// daemon goes on writing into the deleted file. Processes whose descriptors cannot be
// read (another account's, when not root) are passed over. When the process table itself
// cannot be read, nothing is known, and every file counts as open.
class CleanSystemOpenFiles {
public:
    [[nodiscard]] static CleanSystemOpenFiles read(const std::string &procRoot);

    [[nodiscard]] bool known() const { return m_known; }
    [[nodiscard]] bool contains(std::uint64_t device, std::uint64_t inode) const
    {
        return !m_known || m_files.contains({device, inode});
    }

private:
    bool m_known = false;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_files;
};

} // namespace quarnvel
