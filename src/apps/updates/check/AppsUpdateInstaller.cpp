/*
 * Decides whether the direct installer may take an update. supports tests the entry's status and
 * source first, then the given abilities, then the target bundle's identity, owner and folder; the
 * first failed test gives false.
 */
#include "apps/updates/check/AppsUpdateInstaller.h"

#include "apps/updates/check/AppsUpdateEntry.h"
#include "foundation/FileUrl.h"
#include "foundation/Utf8.h"
#include "foundation/SystemTools.h"

#include <unistd.h>

namespace quarnvel {

AppsUpdateInstaller::Abilities AppsUpdateInstaller::Abilities::platform()
{
    // Worked out once per process, so a disk image tool added later isn't noticed until a restart.
    static const Abilities abilities {
        CodeSignatureChecker::production().verifies, systemTool(diskImageProgram).has_value()};
    return abilities;
}

AppsUpdateInstaller::Abilities AppsUpdateInstaller::Abilities::of(
    const AppsConfiguration &configuration, bool hasDiskImageTool)
{
    return {configuration.environment.codeSignatures.verifies, hasDiskImageTool};
}

bool AppsUpdateInstaller::supports(const AppsUpdateEntry &entry, const Abilities &abilities)
{
    if (entry.status != AppsUpdateCheckStatus::available || !entry.source)
        return false;
    const AppsUpdateSource &source = *entry.source;
    if (source.kind != AppsUpdateSourceKind::homebrewCatalog && source.kind != AppsUpdateSourceKind::sparkle
        && source.kind != AppsUpdateSourceKind::electron)
        return false;
    if (!source.downloadURL)
        return false;
    // Lower-casing first lets a name such as App.DMG count as a disk image.
    const std::string extension = asciiLowercase(source.downloadURL->pathExtension());
    if (extension != "dmg" && extension != "zip")
        return false;
    if (!abilities.verifiesSignatures || (extension == "dmg" && !abilities.mountsDiskImages))
        return false;
    // A source found for a bundle at another path must not replace this one.
    if (!source.appURL || *source.appURL != entry.application.url)
        return false;
    const auto root = entry.application.snapshot.root();
    if (!root || root->uid != getuid())
        return false;
    // The swap renames entries in the enclosing folder, so that folder must be writable, not just
    // the bundle.
    const std::string folder = FileUrl::file(entry.application.url).parent().path;
    return access(folder.c_str(), W_OK) == 0;
}

} // namespace quarnvel
