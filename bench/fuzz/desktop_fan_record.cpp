// The helper's root-only fan record, decoded from any bytes and from a file in the state
// folder; what decodes survives a second round.
#include "FuzzSupport.h"

#include "desktoptools/helper/DesktopFanControlRecord.h"
#include "desktoptools/helper/DesktopToolsLayout.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    if (const auto record = DesktopFanControlRecord::decode(input))
        fuzz::require(DesktopFanControlRecord::decode(record->encode()) == record);

    const DesktopToolsLayout layout {fuzz::scratchFolder(), fuzz::scratchFolder() + "/state", ::getuid(), {}};
    ::mkdir(layout.stateFolder.c_str(), 0700);
    const std::string path = layout.stateFolder + "/" + std::string(DesktopFanControlRecord::fileName);
    fuzz::writeFile(path, input);
    ::chmod(path.c_str(), 0600);
    fuzz::require(DesktopFanControlRecord::load(layout) == DesktopFanControlRecord::decode(input));
    return 0;
}
