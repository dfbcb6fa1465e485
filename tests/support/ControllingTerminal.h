#pragma once

namespace quarnvel::test {

// Runs the current test again in a child process that leads a session of its own whose
// controlling terminal is a new pseudo-terminal, as when the application is started from
// a shell. In this process: true once that run has ended, its failure this test's. In the
// child: false, and the caller goes on with the test's body.
[[nodiscard]] bool ranUnderControllingTerminal();

} // namespace quarnvel::test
