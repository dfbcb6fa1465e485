/*
 * Decodes arbitrary bytes as a journal entry and requires that an accepted entry still decodes
 * after it is encoded again.
 */
#include "FuzzSupport.h"

#include "foundation/AppOperationJournal.h"

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto entry = AppOperationJournal::decode(fuzz::bytes(data, size));
    if (!entry)
        return 0;
    const auto again = AppOperationJournal::decode(AppOperationJournal::encode(*entry));
    fuzz::require(again.has_value());
    return 0;
}
