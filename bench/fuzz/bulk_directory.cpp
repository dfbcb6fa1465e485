#include "FuzzSupport.h"

#include "analyze/engine/AnalyzeBulkDirectory.h"

#include <cstring>

using namespace quarnvel;

// The first four bytes are the record count, the rest the packed buffer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t count = 0;
    std::memcpy(&count, data, 4);
    const std::span buffer(reinterpret_cast<const std::byte *>(data + 4), size - 4);
    (void)AnalyzeBulkDirectory::parse(buffer, count % (AnalyzeBulkDirectory::maximumRecords + 2));
    return 0;
}
