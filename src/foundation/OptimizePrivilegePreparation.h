#pragma once

#include <string>

namespace quarnvel {

// The outcome of preparing a privileged helper: installed and answering, or why not.
struct OptimizePrivilegePreparation {
    // noPrompt: the administrator prompt could not be shown at all (no polkit authentication
    // agent in the session, or no system bus). refused: polkit said no, without a prompt or
    // after a password it did not take.
    enum class Outcome { unavailable, failed, ready, denied, cancelled, noPrompt, refused };

    // What the user is told when the prompt could not be shown.
    static constexpr const char *noPromptSentence
        = "Quarnvel couldn't show the administrator prompt. A polkit authentication agent must run in your session: "
          "start one, or sign in to a desktop that has one, then try again.";

    // What the user is told when polkit refused the rights. pkexec says "Not authorized" both
    // when a rule refuses without asking and when a text agent's password was not taken.
    static constexpr const char *refusedSentence
        = "Your administrator rights were refused. If no password was asked, this computer's polkit rules don't "
          "allow your account: ask whoever manages this computer to allow it, then try again. If you typed a "
          "password, try again with the right one.";

    Outcome outcome = Outcome::unavailable;
    std::string message; // the technical reason of unavailable, failed and noPrompt

    bool operator==(const OptimizePrivilegePreparation &) const = default;
};

} // namespace quarnvel
