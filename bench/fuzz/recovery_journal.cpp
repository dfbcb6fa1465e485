#include "FuzzSupport.h"

#include "foundation/RecoveryJournal.h"

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    if (const auto entries = RecoveryJournal::decode(input))
        fuzz::require(RecoveryJournal::decode(RecoveryJournal::encode(*entries)) == entries);

    // Read from disk, the entries that decode survive, also from a file that does not parse; the Trash is the scratch folder.
    const std::string path = fuzz::scratchFolder() + "/Recovery.json";
    fuzz::writeFile(path, input);
    fuzz::writeFile(path + ".batches", input); // as a batch log too, whose lines may be cut
    (void)RecoveryJournal::current(path, fuzz::scratchFolder() + "/Trash/files/");
    return 0;
}
