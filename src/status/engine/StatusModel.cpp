/*
 * Converts between the status enums and the raw numbers or text that stand for them. Input that
 * matches no case gives nothing, so callers must handle an absent value.
 */
#include "status/engine/StatusSnapshot.h"

#include "foundation/EnumNames.h"

namespace quarnvel {

std::optional<StatusMemoryPressure> statusMemoryPressure(int rawValue)
{
    switch (rawValue) {
    case 1:
        return StatusMemoryPressure::normal;
    case 2:
        return StatusMemoryPressure::warning;
    // The raw levels aren't consecutive: 3 falls to the default and gives nothing.
    case 4:
        return StatusMemoryPressure::critical;
    default:
        return std::nullopt;
    }
}

std::string_view toString(StatusProcessSort sort)
{
    switch (sort) {
    case StatusProcessSort::name:
        return "name";
    case StatusProcessSort::memory:
        return "memory";
    case StatusProcessSort::cpu:
        return "cpu";
    case StatusProcessSort::power:
        return "power";
    case StatusProcessSort::pid:
        return "pid";
    }
    // Reached only by a value outside the enum, as each enumerator returns above.
    return "memory";
}

std::optional<StatusProcessSort> statusProcessSortFromString(std::string_view text)
{
    return caseNamed(allStatusProcessSorts, text);
}

} // namespace quarnvel
