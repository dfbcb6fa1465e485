/*
 * Checks that an activity log which decodes also survives encoding and decoding again, then reads
 * the same bytes back through a file, decodable or not, and totals the result.
 */
#include "FuzzSupport.h"

#include "foundation/ActivityLog.h"

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    if (const auto records = ActivityLog::decode(input))
        fuzz::require(ActivityLog::decode(ActivityLog::encode(*records)) == records);

    const std::string path = fuzz::scratchFolder() + "/Activity.json";
    fuzz::writeFile(path, input);
    const auto records = ActivityLog::all(path);
    (void)ActivityLog::totalBytes(records);
    return 0;
}
