/*
 * Runs the remover table under the two attacks that need root, while the remover itself runs as an
 * ordinary account. For each cell the test process prepares a folder the account owns and forks;
 * the child gives up root and runs the cell. Over a socket pair the child asks for mounts line by
 * line and waits for each answer, and the parent carries them out. The child ends with a result
 * line followed by the cell's text, which the parent reads until the socket closes.
 */
#include "contract/ContractCell.h"

#include "platform/UniqueFd.h"
#include "support/AccountRun.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Writes bytes to fd until the file system is full.
void fillUp(const std::string &home)
{
    // O_EXCL refuses a filler that already exists; the descriptor is then invalid and the loop
    // below writes nothing.
    const UniqueFd filler(::open((home + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const std::string block(4096, 'f');
    // A short write still counts as progress; the loop ends when the next one fails, normally with
    // ENOSPC. The file stays, so the disk remains full for the rest of the cell.
    while (filler && ::write(filler.get(), block.data(), block.size()) > 0) { }
}

// One line of the channel between the cell's process and the privileged one.
std::string readLine(int fd)
{
    // Reads one byte at a time so that nothing after the newline is taken: the raw text after the
    // "result" line must be left for the larger reads. A closed channel gives an empty string.
    std::string line;
    for (char c = 0; ::read(fd, &c, 1) == 1 && c != '\n';)
        line += c;
    return line;
}

void writeLine(int fd, const std::string &line)
{
    // The newline ends the message, so a path sent this way must not contain one.
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

// The cell run as account, in temporary, which the account owns: the removers refuse root. Its
// mounts are asked of this process, which makes them in the test's own mount namespace.
std::string cellAs(const TestAccount &account, const std::string &temporary, const RemoverRow &row, Attack attack)
{
    int channel[2];
    // Close-on-exec keeps programs started by the cell from holding the channel open, which would
    // delay the end of file the parent waits for.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return "no channel";
    // The parent keeps channel[0] and the child channel[1]. Each closes the other end, so the
    // parent's reads end when the child exits, even without a result.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // Groups go first, because after giving up the user id the process may no longer change
        // them. Setting the real, effective and saved ids leaves no way back to root.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(account.gid, account.gid, account.gid) != 0
            || ::setresuid(account.uid, account.uid, account.uid) != 0)
            ::_exit(2);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        CellPowers powers;
        // Waits for the answer, so the mount is in place, or known to be refused, before the cell
        // goes on.
        powers.mount = [&](const std::string &source, const std::string &target) {
            writeLine(channel[1], "mount");
            writeLine(channel[1], source);
            writeLine(channel[1], target);
            return readLine(channel[1]) == "done";
        };
        powers.unmount = [&](const std::string &target) {
            writeLine(channel[1], "unmount");
            writeLine(channel[1], target);
            (void)readLine(channel[1]);
        };
        if (attack == Attack::diskFull)
            powers.fill = fillUp;
        const std::string text = runCell(row, attack, powers);
        writeLine(channel[1], "result");
        (void)!::write(channel[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    // An empty line means the child closed the channel without a result; the exit status below
    // then tells how it ended.
    for (std::string request = readLine(channel[0]); !request.empty(); request = readLine(channel[0])) {
        if (request == "mount") {
            const std::string source = readLine(channel[0]);
            const std::string target = readLine(channel[0]);
            writeLine(channel[0], bindOver(source, target) ? "done" : "refused");
        } else if (request == "unmount") {
            // MNT_DETACH takes the mount out of the tree even while something still has a file
            // open on it.
            writeLine(channel[0], ::umount2(readLine(channel[0]).c_str(), MNT_DETACH) == 0 ? "done" : "refused");
        } else if (request == "result") {
            char buffer[4096];
            // Reads to end of file and not to a newline, so a result of several lines arrives
            // whole.
            for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
                text.append(buffer, static_cast<std::size_t>(n));
            break;
        }
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that could not change its ids exits with 2, and the prefix added here keeps the text
    // from ever equalling "ok".
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "the cell's process failed: " + text;
}

// The attacks only root can make: another file system mounted inside an item, and a home on a
// small file system that fills up once the first item has moved.
TEST(RemoverContractRoot, EveryRemoverHoldsOverAMountAndOnAFullDisk)
{
    if (!enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    const std::optional<TestAccount> account = accountWithHome();
    if (!account)
        GTEST_SKIP() << "needs an unprivileged account";

    runTable(everyRemover(), {Attack::mountInside, Attack::diskFull}, [&](const RemoverRow &row, Attack attack) {
        TemporaryFolder temporary;
        // The account must be able to pass through this folder, which root owns, to reach the cell
        // folder inside.
        EXPECT_EQ(::chmod(temporary.path().c_str(), 0755), 0);
        const std::string own = temporary / "cell";
        EXPECT_EQ(::mkdir(own.c_str(), 0700), 0);
        const bool small = attack == Attack::diskFull;
        if (small) {
            // The mount options give the new file system's top folder to the account. A chown
            // before the mount would only change the folder hidden beneath it, so just the other
            // branch needs one.
            const std::string options = "size=8m,mode=0700,uid=" + std::to_string(account->uid)
                + ",gid=" + std::to_string(account->gid);
            EXPECT_EQ(::mount("tmpfs", own.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
        } else {
            EXPECT_EQ(::chown(own.c_str(), account->uid, account->gid), 0);
        }
        const std::string cell = cellAs(*account, own, row, attack);
        EXPECT_EQ(cell, "ok") << row.name << " × " << toString(attack);
        // Unmounted before the lambda returns, because the temporary folder is destroyed there and
        // could not remove a mount point.
        if (small)
            ::umount2(own.c_str(), MNT_DETACH);
        return cell;
    });
}

} // namespace
} // namespace quarnvel::test
