#include "FuzzSupport.h"

#include "aitools/engine/AIToolCatalog.h"
#include "aitools/engine/AIToolCodex.h"

#include <regex>

using namespace quarnvel;

// Directory-entry names and the Codex tool's probe output are outside input. The hand-written
// version matcher must agree with the pattern it stands for on every name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    static const std::regex pattern(R"([0-9]+(?:\.[0-9]+){1,3}(?:[-+][A-Za-z0-9.-]+)?)");
    if (size <= 512) {
        const std::string name(input);
        fuzz::require(AIToolCatalog::isVersionName(name) == std::regex_match(name, pattern));
    }
    // Names come from directory entries, which hold at most 255 bytes; a longer version
    // name is no component, and never reaches the matcher from a listing.
    if (size <= 255)
        fuzz::require(!AIToolCatalog::isVersionName(input) || AIToolCatalog::validComponent(input));
    fuzz::require(!AIToolCodex::isThreadID(input) || input.size() == 36);

    // The first byte chooses the exit status and flags, the rest splits into the two streams.
    if (size > 0) {
        const std::string_view rest = input.substr(1);
        const std::size_t split = rest.find('\0');
        ChildCommandResult result;
        result.exitCode = data[0] & 3;
        result.timedOut = (data[0] & 4) != 0;
        result.standardOutput = std::string(rest.substr(0, split));
        result.standardError = split == std::string_view::npos ? std::string() : std::string(rest.substr(split + 1));
        const auto capability = AIToolCodex::capability(result);
        fuzz::require(capability == AIToolCodex::Capability::unconfirmed || !result.timedOut);
    }
    return 0;
}
