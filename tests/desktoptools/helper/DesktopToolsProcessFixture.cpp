/*
 * Describes an app process under the fixed command name quarnvel and passes it to
 * addSampledProcess; fields not set here keep the defaults of SampledProcess.
 */
#include "DesktopToolsProcessFixture.h"

#include "support/ProcessFixture.h"

namespace quarnvel::test {

void addAppProcess(const TemporaryFolder &proc, pid_t pid, pid_t parent, std::uint64_t started, uid_t uid,
    const std::string &executable)
{
    SampledProcess process;
    process.pid = pid;
    process.parent = parent;
    process.command = "quarnvel";
    process.started = started;
    process.uid = uid;
    process.executable = executable;
    addSampledProcess(proc, process);
}

} // namespace quarnvel::test
