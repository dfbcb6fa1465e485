#pragma once

#include "ui/ByteFormatter.h"
#include "ui/DesktopFolder.h"

#include <string>

namespace quarnvel {

// The desktop services the AI Tidy-Up page uses besides its controller.
struct AIToolPageServices {
    ByteFormatter formatBytes;
    FolderOpener reveal; // shows a file or folder in the file manager
    std::string home; // the account's home, shown as "~" in paths
};

} // namespace quarnvel
