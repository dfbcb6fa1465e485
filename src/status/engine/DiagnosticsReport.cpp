/*
 * Turns a finished report into its plain-text export, looks up single rows in it, and converts the
 * diagnostics enums to and from their names. It also works out the processor's busy share from two
 * tick samples. Nothing here reads the machine: each function works only on the values it is
 * given. The name tables serve both directions, so a name that is written out can be read back as
 * the same state.
 */
#include "status/engine/DiagnosticsReport.h"

#include "foundation/EnumNames.h"

#include <ctime>

namespace quarnvel {

namespace {

std::string internetDateTime(std::chrono::system_clock::time_point at)
{
    // Flooring first drops the fraction towards the past, so 12:00:00.9 prints as 12:00:00 however
    // to_time_t would round.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
    std::tm utc {};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    // A four-digit year gives 20 characters, well inside the buffer. strftime returns 0 when the
    // text does not fit, which would make the result empty.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

} // namespace

std::string DiagnosticsReport::text() const
{
    std::string out = "Quarnvel \u00b7 Diagnostics\nCollected: " + internetDateTime(collectedAt);
    // The heading appears only when there are issues. A section below, by contrast, prints its
    // heading even with no rows.
    if (!issues.empty()) {
        out += "\n\nTHINGS TO CHECK";
        for (const DiagnosticsIssue &issue : issues)
            out += "\n\u2022 " + issue.text;
    }
    for (const DiagnosticsSection &section : sections) {
        out += "\n\n" + section.id;
        for (const DiagnosticsRow &row : section.rows)
            out += "\n" + row.label + ": " + row.value;
    }
    return out;
}

// The pointer refers into this report's own sections, so it is valid only while the report lives
// and its rows are not changed. If two sections share an id, the search goes on to the second when
// the first lacks the row.
const DiagnosticsRow *DiagnosticsReport::row(std::string_view section, std::string_view id) const
{
    for (const DiagnosticsSection &candidate : sections) {
        if (candidate.id != section)
            continue;
        for (const DiagnosticsRow &row : candidate.rows) {
            if (row.id == id)
                return &row;
        }
    }
    return nullptr;
}

namespace {

// The count in the type must follow the entries: a new state needs a row here and a higher number.
constexpr EnumNames<DiagnosticsPermissionState, 3> permissionStateNames {{
    {DiagnosticsPermissionState::granted, "granted"},
    {DiagnosticsPermissionState::notGranted, "notGranted"},
    {DiagnosticsPermissionState::unknown, "unknown"},
}};

constexpr EnumNames<DiagnosticsMemoryPressure, 4> memoryPressureNames {{
    {DiagnosticsMemoryPressure::normal, "normal"},
    {DiagnosticsMemoryPressure::warn, "warn"},
    {DiagnosticsMemoryPressure::critical, "critical"},
    {DiagnosticsMemoryPressure::unknown, "unknown"},
}};

} // namespace

std::string_view toString(DiagnosticsPermissionState state)
{
    return nameOf(permissionStateNames, state);
}

std::optional<DiagnosticsPermissionState> permissionStateFromString(std::string_view text)
{
    return valueOf(permissionStateNames, text);
}

std::string_view toString(DiagnosticsMemoryPressure pressure)
{
    return nameOf(memoryPressureNames, pressure);
}

std::optional<DiagnosticsMemoryPressure> memoryPressureFromString(std::string_view text)
{
    return valueOf(memoryPressureNames, text);
}

DiagnosticsMemoryPressure memoryPressureFromDispatchValue(std::optional<std::uint32_t> value)
{
    // An empty value becomes 0, which has no case and so ends as unknown, just like 3 or 5.
    switch (value.value_or(0)) {
    case 1:
        return DiagnosticsMemoryPressure::normal;
    case 2:
        return DiagnosticsMemoryPressure::warn;
    case 4:
        return DiagnosticsMemoryPressure::critical;
    default:
        return DiagnosticsMemoryPressure::unknown;
    }
}

// Subtracts each counter from the earlier sample, so call it on the later one. A user counter
// going from 4294967290 to 10 gives 16 ticks. With 30 busy and 90 idle ticks the result is 30 /
// 120, or 25 percent.
std::optional<double> DiagnosticsCPUTicks::percent(const DiagnosticsCPUTicks &earlier) const
{
    // Unsigned 32-bit differences stay right across a wrap.
    const std::uint64_t busy = std::uint32_t(user - earlier.user)
        + std::uint64_t(std::uint32_t(system - earlier.system)) + std::uint32_t(nice - earlier.nice);
    const std::uint64_t total = busy + std::uint32_t(idle - earlier.idle);
    if (total == 0)
        return std::nullopt;
    return static_cast<double>(busy) / static_cast<double>(total) * 100;
}

} // namespace quarnvel
