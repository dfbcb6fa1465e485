// The texts diagnostics read: os-release, cpuinfo, DMI and device-tree fields, meminfo,
// the Secure Boot variable and the mount table all get the same bytes. Nothing may crash,
// and what is kept stays within its bounds.
#include "FuzzSupport.h"
#include "status/engine/DiagnosticsProbeParsers.h"
#include "status/engine/StatusSystemSampler.h"

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = fuzz::bytes(data, size);
    (void)parsePrettyName(text);
    (void)parseModelName(text);
    if (const auto field = diagnostics::kernelText(text))
        fuzz::require(!field->empty() && field->size() <= diagnostics::maximumKernelText);
    if (const auto memory = diagnostics::memory(text))
        fuzz::require(memory->physical % 1024 == 0);
    if (const auto state = diagnostics::secureBoot(text))
        fuzz::require(*state == "enabled" || *state == "disabled");
    // Blank lines before the first line are passed over, as the line splitter drops them.
    if (const auto ticks = parseTotalTicks(text)) {
        const auto first = text.find_first_not_of('\n');
        fuzz::require(first != std::string_view::npos && text.substr(first).starts_with("cpu "));
    }
    for (const MountEntry &volume : diagnostics::volumeMounts(text))
        fuzz::require(volume.root == "/" && !volume.fileSystemType.empty());
    if (const auto load = parseLoadAverages(text))
        fuzz::require((*load)[0] >= 0 && (*load)[1] >= 0 && (*load)[2] >= 0);
    return 0;
}
