#pragma once

#include "desktoptools/helper/DesktopToolsLayout.h"
#include "support/TemporaryFolder.h"

#include <cstdint>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

namespace quarnvel::test {

// A root-owned journal folder as the installer leaves it, on a file system private to
// this test process.
struct RootJournal {
    test::TemporaryFolder root;
    bool mounted = false;

    explicit RootJournal(std::uint32_t owner = 1000)
    {
        mounted = ::mount("none", root.path().c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
        root.makeFolder("journal", 0700);
        ::chmod(folder().c_str(), 0700);
        root.writeFile("journal/owner", std::to_string(owner) + "\n", 0600);
    }
    ~RootJournal() { (void)::umount2(root.path().c_str(), MNT_DETACH); }
    [[nodiscard]] std::string folder() const { return root / "journal"; }
    // The production layout with the folder and the heartbeat's runtime folder moved.
    [[nodiscard]] DesktopToolsLayout layout() const
    {
        DesktopToolsLayout result = DesktopToolsLayout::production();
        result.stateFolder = folder();
        result.runtimeFolder = root / "run";
        return result;
    }
};

} // namespace quarnvel::test
