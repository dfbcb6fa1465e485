/*
 * Parses arbitrary bytes as a background dump and checks that each record has a non-empty
 * identifier of at most 16384 bytes and, where present, a valid absolute URL.
 */
#include "FuzzSupport.h"

#include "apps/inventory/AppsFS.h"
#include "apps/startup/AppsStartup.h"

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    for (const AppsStartup::BackgroundRecord &record : AppsStartup::parseBackground(fuzz::bytes(data, size), 501)) {
        fuzz::require(!record.identifier.empty() && record.identifier.size() <= 4 * 4096);
        fuzz::require(!record.url || AppsFS::validAbsolute(*record.url));
    }
    return 0;
}
