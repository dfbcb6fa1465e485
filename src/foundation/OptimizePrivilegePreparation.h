#pragma once

#include <string>

namespace quarnvel {

// The outcome of preparing a privileged helper: installed and answering, or why not.
struct OptimizePrivilegePreparation {
    enum class Outcome { unavailable, failed, ready, denied, cancelled };

    Outcome outcome = Outcome::unavailable;
    std::string message; // the technical reason of unavailable and failed

    bool operator==(const OptimizePrivilegePreparation &) const = default;
};

} // namespace quarnvel
