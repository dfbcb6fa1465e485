// The helper's lease journal and guardian record, decoded from any bytes; what decodes
// survives a second round, and the store reads a private file exactly as the decoders do.
#include "FuzzSupport.h"

#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"
#include "desktoptools/helper/DesktopToolsLeaseJson.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    const auto leases = DesktopToolsLeaseJson::decodeJournal(input);
    // Only valid leases are ever written, and those hold finite numbers JSON can carry.
    if (leases && std::ranges::all_of(*leases, &DesktopToolsLease::isValid))
        fuzz::require(DesktopToolsLeaseJson::decodeJournal(DesktopToolsLeaseJson::encode(*leases)) == leases);
    const auto guardian = DesktopToolsFileLeaseStore::Guardian::decode(input);
    if (guardian && std::isfinite(guardian->recordedAt))
        fuzz::require(DesktopToolsFileLeaseStore::Guardian::decode(guardian->encode()) == guardian);

    const std::string folder = fuzz::scratchFolder() + "/journal";
    ::mkdir(folder.c_str(), 0700);
    for (const char *name : {"leases.json", "guardian.json"}) {
        const std::string path = folder + "/" + name;
        fuzz::writeFile(path, input);
        ::chmod(path.c_str(), 0600);
    }
    auto store = DesktopToolsFileLeaseStore::open(folder, ::getuid());
    fuzz::require(store.has_value());
    const auto loaded = store->load();
    if (loaded)
        fuzz::require(leases && loaded->size() == leases->size());
    const auto read = store->guardian();
    if (read)
        fuzz::require(read->has_value() && guardian);
    return 0;
}
