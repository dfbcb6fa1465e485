// The helper's reply as the application reads it: whatever decodes is written again and
// must read back the same.
#include "FuzzSupport.h"

#include "desktoptools/helper/DesktopToolsReceipt.h"

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto receipt = DesktopToolsReceipt::decode(fuzz::bytes(data, size));
    if (!receipt)
        return 0;
    std::string reply = receipt->replyText();
    if (reply.empty())
        return 0; // too large to be written, or a number JSON cannot carry
    fuzz::require(reply.back() == '\n');
    reply.pop_back();
    fuzz::require(DesktopToolsReceipt::decode(reply) == receipt);
    return 0;
}
