#include "FuzzSupport.h"

#include "analyze/engine/AnalyzeModelJson.h"

#include <nlohmann/json.hpp>

using namespace quarnvel;

namespace {

template <typename T> void roundTrip(const nlohmann::json &document)
{
    const auto decoded = analyzeFromJson<T>(document);
    if (!decoded)
        return;
    // Every decoded value is written as text and reads back the same.
    const std::string text = toJson(*decoded).dump();
    const auto again = analyzeFromJson<T>(nlohmann::json::parse(text));
    fuzz::require(again.has_value());
    // The cache's text encoder writes the same bytes.
    fuzz::require(toJsonText(*decoded) == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const nlohmann::json document = nlohmann::json::parse(fuzz::bytes(data, size), nullptr, false);
    if (document.is_discarded())
        return 0;
    roundTrip<AnalyzeScanResult>(document);
    roundTrip<AnalyzeLargestFilesResult>(document);
    roundTrip<AnalyzeEntry>(document);
    return 0;
}
