#include "FuzzSupport.h"

#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdateVersion.h"

using namespace quarnvel;

// A feed is a choice or the feed's sentence; a chosen release is newer, not a delta, and
// downloads only from a public HTTPS address.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto chosen = AppsUpdateParsing::appcast(fuzz::bytes(data, size), "1.0", std::nullopt, "14.6", "arm64");
    if (!chosen) {
        fuzz::require(chosen.error().message() == "The app’s update feed is invalid.");
        return 0;
    }
    if (const auto &item = *chosen) {
        fuzz::require(AppsUpdateVersion::valid(item->version) && !item->delta);
        fuzz::require(AppsUpdateVersion::isNewer(item->version, "1.0")); // no installed build: versions decide
        fuzz::require(!item->downloadURL || AppsUpdateParsing::validateHTTPS(*item->downloadURL).has_value());
    }
    return 0;
}
