#pragma once

#include <string>

namespace quarnvel {

// The outcome of preparing a privileged helper: installed and answering, or why not.
struct OptimizePrivilegePreparation {
    // noPrompt: the administrator prompt could not be shown at all (no polkit authentication
    // agent in the session, or no system bus).
    enum class Outcome { unavailable, failed, ready, denied, cancelled, noPrompt };

    // What the user is told when the prompt could not be shown.
    static constexpr const char *noPromptSentence
        = "Quarnvel couldn't show the administrator prompt. A polkit authentication agent must run in your session: "
          "start one, or sign in to a desktop that has one, then try again.";

    Outcome outcome = Outcome::unavailable;
    std::string message; // the technical reason of unavailable, failed and noPrompt

    bool operator==(const OptimizePrivilegePreparation &) const = default;
};

} // namespace quarnvel
