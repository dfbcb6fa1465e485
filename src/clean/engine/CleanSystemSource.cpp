/*
 * Keeps the fixed table of System Data sources and finds entries in it by identifier or by name.
 */
#include "clean/engine/CleanSystemSource.h"

#include <array>

namespace quarnvel {

namespace {

// The systemd journal is the unified log store; core dumps are the diagnostic reports.
constexpr std::array<CleanSystemSource, 3> sources {{
    {CleanSystemSourceID::diagnosticPipeline, "diagnosticPipeline", "/var/lib/systemd/coredump", "Diagnostic reports",
        CleanSafety::recommended},
    {CleanSystemSourceID::systemLogs, "systemLogs", "/var/log", "System logs", CleanSafety::recommended},
    {CleanSystemSourceID::unifiedLogs, "unifiedLogs", "/var/log/journal", "System activity logs", CleanSafety::review},
}};

} // namespace

std::span<const CleanSystemSource> cleanSystemSources()
{
    return sources;
}

const CleanSystemSource &cleanSystemSource(CleanSystemSourceID id)
{
    // The identifier is the row number, so rows must stay in the order of the enumerators:
    // unifiedLogs has the value 2 and reads the third row. Adding an enumerator means adding its
    // row at the same place.
    return sources[static_cast<std::size_t>(id)];
}

std::string_view toString(CleanSystemSourceID id)
{
    return cleanSystemSource(id).text;
}

std::optional<CleanSystemSourceID> cleanSystemSourceFromString(std::string_view text)
{
    for (const CleanSystemSource &source : sources) {
        if (source.text == text)
            return source.id;
    }
    return std::nullopt;
}

} // namespace quarnvel
