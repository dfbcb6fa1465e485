// Feeds arbitrary bytes to the helper's frame and record decoders, as both sides of the
// helper receive them, and checks that whatever decodes survives a second round.
#include "clean/system/CleanSystemWire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quarnvel::CleanSystemWire;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    if (const auto request = decodeRequest(bytes)) {
        (void)validate(*request); // the result is the point of the call, not a crash
        const auto again = encode(*request);
        if (!again || decodeRequest(*again) != request)
            std::abort();
    }
    if (const auto response = decodeResponse(bytes)) {
        const auto again = encode(*response);
        if (!again || decodeResponse(*again) != response)
            std::abort();
    }
    return 0;
}
