// Feeds arbitrary bytes to the readers of the Linux installers' output: Flatpak's update
// listing, dpkg's and apt's package paragraphs, Debian versions and AppImage update
// information. Checks that what they accept keeps their own rules.
#include "apps/updates/check/AppsAppImageUpdate.h"
#include "apps/updates/check/AppsDebianPackages.h"
#include "apps/updates/check/AppsDebianVersion.h"
#include "apps/updates/check/AppsFlatpakUpdates.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "platform/PackageNames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quarnvel;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    for (const AppsFlatpakUpdate &update : AppsFlatpakUpdates::parse(bytes)) {
        if (!validFlatpakID(update.application) || !AppsFlatpakUpdates::validName(update.branch)
            || !AppsFlatpakUpdates::validName(update.origin))
            std::abort();
    }
    (void)AppsDebianStanzaReader::parse(bytes); // the point is that it returns

    // Two versions, one on each side of the first newline: the order is antisymmetric.
    const auto newline = bytes.find('\n');
    const std::string_view a = bytes.substr(0, newline);
    const std::string_view b = newline == std::string_view::npos ? std::string_view() : bytes.substr(newline + 1);
    const auto forward = AppsDebianVersion::compare(a, b);
    const auto backward = AppsDebianVersion::compare(b, a);
    if (forward.has_value() != backward.has_value())
        std::abort();
    if (forward && ((*forward > 0) != (*backward < 0) || (*forward == 0) != (*backward == 0)))
        std::abort();
    if (AppsDebianVersion::valid(a) && AppsDebianVersion::compare(a, a) != 0)
        std::abort();

    if (const auto page = AppsAppImageUpdate::vendorPage(bytes, "code.test");
        page && !AppsUpdateParsing::validateHTTPS(*page))
        std::abort();
    return 0;
}
