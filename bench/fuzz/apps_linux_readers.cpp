/*
 * Hands the same bytes to each reader in turn, directly where it takes text and through scratch
 * files where it takes a folder or a descriptor. The Flatpak and AppImage values are checked
 * against their bounds; the other calls only have to return.
 */
#include "FuzzSupport.h"

#include "apps/inventory/AppsAppImage.h"
#include "apps/inventory/AppsDesktopEntry.h"
#include "apps/inventory/AppsDpkgDatabase.h"
#include "apps/inventory/AppsFlatpakDeploy.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace quarnvel;

// The readers of what Linux installers leave on disk: desktop entries, Flatpak's deploy data,
// an AppImage's ELF sections and the dpkg status file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    (void)AppsDesktopEntry::read(input, {"de_DE", "de"}, {"GNOME"});

    const AppsFlatpakDeployData deploy = AppsFlatpakDeployData::parse(input);
    fuzz::require(!deploy.origin || deploy.origin->find('\0') == std::string::npos);
    fuzz::require(!deploy.installedSize || *deploy.installedSize >= 0);

    const std::string folder = fuzz::scratchFolder() + "/dpkg";
    std::filesystem::create_directories(folder + "/info");
    fuzz::writeFile(folder + "/status", input);
    // The file list stays fixed and only the status file varies, so an input has to name pkg to
    // match it.
    fuzz::writeFile(folder + "/info/pkg.list", "/usr/share/applications/pkg.desktop\n");
    (void)AppsDpkgDatabase::read(folder);

    (void)hasAppImageMagic(input);
    const std::string file = fuzz::scratchFolder() + "/image";
    fuzz::writeFile(file, input);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const auto update = appImageUpdateInformation(fd);
        // Finding no update information is fine, but a value that is returned holds 1 to 4096
        // bytes.
        fuzz::require(!update || (!update->empty() && update->size() <= 4096));
        ::close(fd);
    }
    return 0;
}
