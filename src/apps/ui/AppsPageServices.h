#pragma once

#include "foundation/Date.h"
#include "ui/ByteFormatter.h"
#include "ui/DesktopFolder.h"

#include <functional>
#include <string>

namespace quarnvel {

class QuickLookPreview;

// The desktop services the Software page uses besides its controller.
struct AppsPageServices {
    ByteFormatter formatBytes;
    FolderOpener reveal; // shows a file or folder in the file manager
    std::function<void(const std::string &path)> open; // opens a path with the desktop
    QuickLookPreview &preview;
    // "yesterday", "3 weeks ago": date relative to the moment of drawing.
    std::function<std::string(Date)> relativeDate;
};

} // namespace quarnvel
