#pragma once

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarnvel::bench {

// For a forked child: discards its output and runs argv (searched on PATH); never returns.
[[noreturn]] inline void execSilently(const std::vector<std::string> &argv)
{
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char *> arguments;
    for (const std::string &argument : argv)
        arguments.push_back(const_cast<char *>(argument.c_str()));
    arguments.push_back(nullptr);
    ::execvp(arguments[0], arguments.data());
    ::_exit(127);
}

} // namespace quarnvel::bench
