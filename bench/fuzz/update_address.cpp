#include "FuzzSupport.h"

#include "apps/updates/check/AppsUpdateParsing.h"
#include "foundation/Utf8.h"

using namespace quarnvel;

// An accepted address is public HTTPS in the very form the transfer will use, and reads
// back to itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    const auto url = AppsUpdateParsing::publicHTTPS(input);
    if (!url)
        return 0;
    const std::string host = asciiLowercase(url->host().value_or(""));
    fuzz::require(asciiLowercase(url->scheme().value_or("")) == "https" && !url->user() && !url->password());
    fuzz::require(host.find('.') != std::string::npos && host.find(':') == std::string::npos && host != "localhost");
    fuzz::require(url->text().size() <= 8192);
    const auto again = AppsUpdateParsing::publicHTTPS(url->text());
    fuzz::require(again && again->text() == url->text());
    return 0;
}
