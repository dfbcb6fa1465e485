#include "FuzzSupport.h"

#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdateVersion.h"

using namespace quarnvel;

// A product page yields a valid version or one of the page's sentences.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto page = AppsUpdateParsing::macAppStorePage(fuzz::bytes(data, size), 42, "com.example.app");
    if (page)
        fuzz::require(AppsUpdateVersion::valid(page->version));
    return 0;
}
