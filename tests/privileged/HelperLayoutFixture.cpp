/*
 * Builds what the privileged tests run against: a folder tree in place of the system root,
 * programs started with fork and execve, and a small ELF image put together in memory.
 * executingRunner hands its commands to runProgram, while confinedPrompt goes through
 * ChildProcessRunner and so lays out its folder before asking for a runner.
 */
#include "HelperLayoutFixture.h"

#include "foundation/ChildProcessRunner.h"
#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {

HelperLayoutFixture::HelperLayoutFixture()
{
    folder.makeFolder("root/opt/quarnvel", 0755);
    folder.makeFolder("root/etc/sudoers.d", 0755);
    ::chmod(folder.path().c_str(), 0755);
    // The expected owner is the account running the test, so ownership checks can pass without
    // root. The chmod calls set 0755 outright, which the umask cannot trim.
    layout = {
        folder / "root", "opt/quarnvel", "etc/sudoers.d", ::getuid(), ::getgid(), "/usr/bin/sudo", "/usr/bin/pkexec"};
    ::chmod(layout.anchor.c_str(), 0755);
}

void HelperLayoutFixture::installExecutable(const std::string &contents) const
{
    // Cutting at the last slash leaves the parent folder, which has to exist before the file is
    // written.
    folder.makeFolder("root/" + layout.executable().substr(0, layout.executable().rfind('/')), 0755);
    folder.writeFile("root/" + layout.executable(), contents, 0755);
}

ProgramResult runProgram(const std::vector<std::string> &argv)
{
    int pipeFds[2];
    // Close-on-exec drops the child's original pipe ends at execve, while the dup2 copies on 1 and
    // 2 stay open. If no pipe can be made, the default result with exit code -1 comes back.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    std::vector<char *> arguments;
    for (const std::string &argument : argv)
        arguments.push_back(const_cast<char *>(argument.c_str()));
    // execve finds the end of the arguments by this null pointer.
    arguments.push_back(nullptr);
    char *environment[] = {nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        // A program that reads its input gets end of file at once instead of waiting on the test's
        // terminal.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::execve(arguments[0], arguments.data(), environment);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ProgramResult result;
    char buffer[4096];
    // Output is drained before waitpid, since a child that fills the pipe would otherwise block
    // for good. The loop ends only once the parent's own write end is closed too.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal is reported the way a shell does it: signal 9 gives 137. A program that could not
    // be started gives 127.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::shared_ptr<ScriptedRunner> executingRunner()
{
    return std::make_shared<ScriptedRunner>([](const ChildCommand &command, std::stop_token) {
        std::vector<std::string> argv {command.executable};
        argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
        const ProgramResult result = runProgram(argv);
        ChildCommandResult outcome;
        outcome.exitCode = result.exitCode;
        outcome.standardOutput = result.output;
        return std::expected<ChildCommandResult, ChildCommandError>(outcome);
    });
}

ConfinedPrompt confinedPrompt(const TemporaryFolder &folder, std::string_view body)
{
    const std::string name = "QuarnvelOptimizeFixture-" + Uuid::random().toString();
    folder.makeFolder(name, 0700);
    folder.makeFolder(name + "/tmp", 0700);
    folder.writeFile(name + "/.fixture-owner", "", 0600);
    folder.writeFile(name + "/pkexec", "#!/bin/sh\n" + std::string(body), 0700);
    ConfinedPrompt confined {folder / name, folder / (name + "/pkexec"), nullptr};
    auto runner = ChildProcessRunner::fixtureRunner(confined.root, {confined.prompt}, {}, confined.root + "/tmp");
    EXPECT_TRUE(runner) << (runner ? "" : runner.error().message);
    if (runner)
        confined.runner = std::make_shared<ChildProcessRunner>(std::move(*runner));
    return confined;
}

std::string elfWithDynamicTag(long tag)
{
    Elf64_Ehdr header {};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof header;
    header.e_ehsize = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 1;
    Elf64_Phdr dynamic {};
    dynamic.p_type = PT_DYNAMIC;
    // The table follows both headers directly: 64 + 56 puts it at byte 120, the same order in
    // which the parts are appended below.
    dynamic.p_offset = sizeof header + sizeof dynamic;
    // DT_NULL ends the table, so a reader stops after the one tag under test.
    const Elf64_Dyn entries[] = {{tag, {1}}, {DT_NULL, {0}}};
    dynamic.p_filesz = sizeof entries;
    std::string bytes(reinterpret_cast<const char *>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char *>(&dynamic), sizeof dynamic);
    bytes.append(reinterpret_cast<const char *>(entries), sizeof entries);
    return bytes;
}

} // namespace quarnvel::test
