#pragma once

#include "support/TemporaryFolder.h"

#include <string>

namespace quarnvel::test {

// A home with its Trash on a file system of 256 KiB of its own, in a private mount namespace,
// small enough for a test to fill; unmounted again when it goes.
class SmallHome {
public:
    SmallHome();
    ~SmallHome();
    SmallHome(const SmallHome &) = delete;
    SmallHome &operator=(const SmallHome &) = delete;

    // False without root or mount namespaces: the test skips.
    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] const TemporaryFolder &folder() const { return m_folder; }
    // Writes the new file below the home until the disk is full; true when it ended so.
    [[nodiscard]] bool fill(const std::string &relative) const;

private:
    TemporaryFolder m_folder;
    bool m_mounted = false;
};

} // namespace quarnvel::test
