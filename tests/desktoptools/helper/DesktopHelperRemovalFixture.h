#pragma once

#include "desktoptools/helper/DesktopToolsHelperRemoval.h"
#include "support/TemporaryFolder.h"

#include <cstdint>
#include <string>

namespace quarnvel::test {

// A removal fixture for the account running the test: the desktop helper installed below
// its "system" folder as the installer leaves it, owned by that account in place of root.
struct DesktopHelperRemovalFixture {
    TemporaryFolder folder;
    std::string root; // the fixture folder
    DesktopToolsRemovalConfiguration configuration;
    std::uint32_t owner = 0;
    std::string helperBytes; // above the bytes a review keeps: the helper is compared by digest

    DesktopHelperRemovalFixture();

    [[nodiscard]] std::string operator/(const std::string &production) const { return configuration.path(production); }
    [[nodiscard]] std::string helper() const;
    [[nodiscard]] std::string rule() const;
    [[nodiscard]] std::string unit() const;
    [[nodiscard]] std::string journal() const;
    // The guardian's runtime folder, made on first use as a running guardian makes it.
    [[nodiscard]] std::string runtime() const;
    void write(const std::string &path, const std::string &bytes, unsigned mode) const;
    [[nodiscard]] std::string read(const std::string &path) const;
    [[nodiscard]] bool exists(const std::string &path) const;
    // Every entry below the system folder with its mode and bytes, stages included.
    [[nodiscard]] std::string tree() const;
};

} // namespace quarnvel::test
