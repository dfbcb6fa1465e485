#include "apps/updates/check/AppsUpdateInstaller.h"

#include "apps/updates/check/AppsUpdateEntry.h"
#include "foundation/FileUrl.h"
#include "foundation/Utf8.h"

#include <unistd.h>

namespace quarnvel {

bool AppsUpdateInstaller::supports(const AppsUpdateEntry &entry)
{
    if (entry.status != AppsUpdateCheckStatus::available || !entry.source)
        return false;
    const AppsUpdateSource &source = *entry.source;
    if (source.kind != AppsUpdateSourceKind::homebrewCatalog && source.kind != AppsUpdateSourceKind::sparkle
        && source.kind != AppsUpdateSourceKind::electron)
        return false;
    if (!source.downloadURL)
        return false;
    const std::string extension = asciiLowercase(source.downloadURL->pathExtension());
    if (extension != "dmg" && extension != "zip")
        return false;
    if (!source.appURL || *source.appURL != entry.application.url)
        return false;
    const auto root = entry.application.snapshot.root();
    if (!root || root->uid != getuid())
        return false;
    const std::string folder = FileUrl::file(entry.application.url).parent().path;
    return access(folder.c_str(), W_OK) == 0;
}

} // namespace quarnvel
