#pragma once

#include "foundation/Date.h"
#include "ui/ByteFormatter.h"
#include "ui/DesktopFolder.h"

#include <QIcon>

#include <functional>
#include <string>

namespace quarnvel {

class QuickLookPreview;

// The desktop services the finder pages use besides their controllers.
struct DuplicatesPageServices {
    ByteFormatter formatBytes;
    FolderOpener reveal; // shows a file selected in the file manager
    QuickLookPreview &preview;
    std::function<QString(Date)> abbreviatedDate;
    std::function<QIcon(const std::string &path)> fileIcon;
    std::function<QString(Date)> abbreviatedDateAndTime;
};

} // namespace quarnvel
