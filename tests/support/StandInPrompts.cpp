#include "support/StandInPrompts.h"

#include <fstream>
#include <iterator>
#include <string>
#include <signal.h>

namespace quarnvel::test {

bool processRuns(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return false;
    // A zombie still answers signal 0, so its state, the field after the bracketed name, is
    // checked too.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    return text.find(") Z ") == std::string::npos;
}

std::optional<PromptProcesses> startedPrompt(const std::string &folder)
{
    PromptProcesses started;
    std::ifstream file(folder + "/started");
    if (!(file >> started.shell >> started.helper))
        return std::nullopt;
    return started;
}

int timesAsked(const std::string &folder)
{
    std::ifstream asked(folder + "/asked");
    int count = 0;
    for (std::string line; std::getline(asked, line);)
        ++count;
    return count;
}

} // namespace quarnvel::test
