#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnvel {

// One child-process request: a fixed program and its arguments, never a shell line.
struct AppsUpdateCommand {
    std::string executable; // a file path
    std::vector<std::string> arguments; // without the program name
    double timeout = 0; // seconds

    bool operator==(const AppsUpdateCommand &) const = default;
};

struct AppsUpdateCommandResult {
    std::int32_t exitCode = 0;
    std::string stdoutText;
    std::string stderrText;
    bool timedOut = false;
    bool cancelled = false;
    bool truncated = false; // an output stream hit its cap

    bool operator==(const AppsUpdateCommandResult &) const = default;
};

} // namespace quarnvel
