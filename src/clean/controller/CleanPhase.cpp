/*
 * Gives each phase of the Clean page a fixed lowercase name.
 */
#include "clean/controller/CleanPhase.h"

namespace quarnvel {

std::string_view toString(CleanPhase phase)
{
    switch (phase) {
    case CleanPhase::idle:
        return "idle";
    case CleanPhase::scanning:
        return "scanning";
    case CleanPhase::summary:
        return "summary";
    case CleanPhase::review:
        return "review";
    case CleanPhase::removing:
        return "removing";
    case CleanPhase::finished:
        return "finished";
    case CleanPhase::failed:
        return "failed";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about an unhandled phase.
    return "idle";
}

} // namespace quarnvel
