#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quarnvel::test {

// Bodies of "#!/bin/sh" stand-ins for pkexec.

// pkexec without a polkit agent asks on the controlling terminal, and without one fails at
// once with its own words.
inline constexpr std::string_view promptWithoutAgent = R"sh(if ( : </dev/tty ) 2>/dev/null; then
  echo 'Password: asked on the terminal' >&2
  exit 1
fi
echo "Error creating textual authentication agent: Error opening current controlling terminal for the process (\`/dev/tty'): No such device or address (polkit-error-quark, 0)" >&2
exit 127
)sh";

// A prompt nobody answers, with a helper of its own; it writes both ids to "started" beside
// itself once they run.
inline constexpr std::string_view unansweredPrompt = R"sh(sleep 100000 &
echo "$$ $!" > "${0%/*}/started"
wait
)sh";

// pkexec when the user dismisses the agent's dialog; it writes a line to "asked" beside
// itself each time it is started.
inline constexpr std::string_view dismissedPrompt = R"sh(echo asked >> "${0%/*}/asked"
echo 'Error executing command as another user: Request dismissed' >&2
exit 126
)sh";

// pkexec when a text agent could not get a password accepted: what a tty agent's Cancel
// (an empty password, or Ctrl+C that ends the agent) comes to. It counts itself as above.
inline constexpr std::string_view refusedPrompt = R"sh(echo asked >> "${0%/*}/asked"
printf 'Error executing command as another user: Not authorized\n\nThis incident has been reported.\n' >&2
exit 127
)sh";

// How many times the dismissed or refused prompt in folder was started.
[[nodiscard]] int timesAsked(const std::string &folder);

// Whether the process is still there: neither ended nor a zombie. A stopped one is.
[[nodiscard]] bool processRuns(pid_t pid);

struct PromptProcesses {
    pid_t shell = 0;
    pid_t helper = 0;

    [[nodiscard]] bool ended() const { return !processRuns(shell) && !processRuns(helper); }
};

// What the unanswered prompt in folder wrote, once it has.
[[nodiscard]] std::optional<PromptProcesses> startedPrompt(const std::string &folder);

} // namespace quarnvel::test
