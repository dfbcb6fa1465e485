/*
 * Checks how running processes become a set of active AI tools and a list of issues. A fixture
 * writes process entries into a temporary folder laid out like /proc, and the reader gets that
 * table, the user's id and a callback that tells which processes still live. Each entry is judged
 * by its owner, state, executable link, command line and cgroup, and an entry of a live process
 * that cannot be judged has to become an issue instead of being passed over. The last two tests
 * read the machine's real process table.
 */
#include "aitools/engine/AIToolActivityReader.h"

#include "platform/ProcessTable.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

using enum AIToolID;

// The issue for a live process of this user that offers neither an executable link nor a command
// line.
const char *const unverified = "A current-user process executable could not be verified.";

// A /proc tree of hand-made process entries.
class FixtureProc {
public:
    struct Process {
        pid_t pid;
        std::string executable; // the exe link's target; empty for none
        std::string cmdline; // NUL-separated arguments
        uid_t owner = ::getuid();
        char state = 'S';
        std::string cgroup = "0::/user.slice/session-2.scope\n";
    };

    void add(const Process &process) const
    {
        const std::string folder = std::to_string(process.pid);
        m_folder.makeFolder(folder, 0755);
        m_folder.writeFile(folder + "/stat",
            folder + " (x) " + process.state + " 1 1 1 0 -1 4194560 1 0 0 0 3 4 0 0 20 0 1 0 555 0 0\n", 0644);
        // The first number on the Uid line is the real user id, and it alone carries the owner;
        // the other three stay 0.
        m_folder.writeFile(
            folder + "/status", "Name:\tx\nUid:\t" + std::to_string(process.owner) + "\t0\t0\t0\n", 0644);
        m_folder.writeFile(folder + "/cmdline", process.cmdline, 0644);
        m_folder.writeFile(folder + "/cgroup", process.cgroup, 0644);
        // The target need not exist: the tests use paths that are not on the machine, and only the
        // link's text matters.
        if (!process.executable.empty())
            m_folder.makeSymlink(process.executable, folder + "/exe");
    }
    // A process folder without any files, as one looks when its process ends during the reading.
    void addFolder(const std::string &name) const { m_folder.makeFolder(name, 0755); }

    [[nodiscard]] ProcessTable table() const { return ProcessTable(m_folder.path()); }
    // A process outside the given set counts as ended, so nothing is reported when it cannot be
    // read.
    [[nodiscard]] AIToolResult<AIToolActivity> read(std::set<pid_t> alive = {}) const
    {
        return AIToolActivityReader::read(table(), ::getuid(), [alive](pid_t pid) { return alive.contains(pid); });
    }

private:
    TemporaryFolder m_folder;
};

// Letter case does not matter, as "Claude" and "ChatGPT" show. Codex also matches with a suffix,
// whereas "claude-helper" marks nothing. Node could be running any of seven tools, so it marks
// them all.
TEST(AIToolActivityReader, ExecutableNamesMarkTheirTools)
{
    const std::vector<std::pair<std::string, std::set<AIToolID>>> cases {
        {"/usr/bin/codex", {codex}},
        {"/opt/x/Codex-Helper", {codex}},
        {"/opt/claude/Claude", {claudeCode, claudeDesktop}},
        {"/usr/bin/cursor-agent", {cursor}},
        {"/opt/ChatGPT", {chatGPT, codex}},
        {"/opt/antigravity", {antigravity, gemini}},
        {"/usr/bin/node", {claudeCode, cursor, gemini, openCode, copilot, grok, pi}},
        {"/usr/bin/nodejs", {claudeCode, cursor, gemini, openCode, copilot, grok, pi}},
        {"/usr/bin/ollama", {ollama}},
        {"/usr/bin/pi", {pi}},
        {"/usr/bin/python3", {}},
        {"/usr/bin/claude-helper", {}},
    };
    for (const auto &[path, tools] : cases) {
        FixtureProc proc;
        // The command line names no tool, so the result has to come from the executable. The
        // explicit length keeps the NUL that ends the argument.
        proc.add({.pid = 100, .executable = path, .cmdline = std::string("other\0", 6)});
        const auto activity = proc.read({100});
        ASSERT_TRUE(activity) << path;
        EXPECT_EQ(activity->activeTools, tools) << path;
        EXPECT_TRUE(activity->issues.empty()) << path;
    }
}

// Here the executable's name says nothing, and the tool is found through the identifier inside the
// cgroup's scope name. Two spellings of antigravity are known, and the one in capitals matches
// neither.
TEST(AIToolActivityReader, DesktopIdentitiesMarkTheirToolsExactly)
{
    const std::vector<std::pair<std::string, std::set<AIToolID>>> cases {
        {"com.openai.chat", {codex, chatGPT}},
        {"com.google.Antigravity", {antigravity}},
        {"com.google.antigravity", {antigravity}},
        {"com.google.ANTIGRAVITY", {}},
        {"com.anthropic.claudefordesktop", {claudeDesktop}},
        {"org.gnome.Terminal", {}},
    };
    for (const auto &[identifier, tools] : cases) {
        FixtureProc proc;
        proc.add({.pid = 300,
            .executable = "/opt/app/main",
            .cmdline = {},
            .cgroup = "0::/user.slice/user-1000.slice/app-gnome-" + identifier + "-4242.scope\n"});
        const auto activity = proc.read({300});
        ASSERT_TRUE(activity);
        EXPECT_EQ(activity->activeTools, tools) << identifier;
    }
}

TEST(AIToolActivityReader, ProcessesThatCannotBeJudgedMakeTheInventoryIncomplete)
{
    FixtureProc proc;
    proc.add({.pid = 10, .executable = "/usr/bin/codex", .cmdline = {}, .owner = ::getuid() + 1}); // another account
    proc.addFolder("11"); // vanished: its files are gone
    proc.add({.pid = 12, .executable = {}, .cmdline = {}, .state = 'Z'}); // zombie
    // Not dumpable: the link is refused, the command line still names it.
    proc.add({.pid = 13, .executable = {}, .cmdline = std::string("/usr/bin/gnome-keyring-daemon\0--start\0", 39)});
    proc.add({.pid = 14, .executable = {}, .cmdline = std::string("/opt/Cursor/cursor\0", 19)});
    proc.add({.pid = 15, .executable = {}, .cmdline = {}}); // nothing readable, alive
    proc.add({.pid = 16, .executable = {}, .cmdline = {}}); // nothing readable, alive
    proc.add({.pid = 17, .executable = {}, .cmdline = {}}); // nothing readable, ended meanwhile
    const auto activity = proc.read({10, 11, 12, 13, 14, 15, 16});
    ASSERT_TRUE(activity);
    // Cursor comes from the command line of 14. The codex of 10 belongs to another account and
    // does not count.
    EXPECT_EQ(activity->activeTools, std::set<AIToolID> {cursor});
    // The two issues are 15 and 16. The others give none: 10 is not this user's, 11 has no files,
    // 12 is a zombie, 13 and 14 are named by their command lines, and 17 is no longer alive.
    EXPECT_EQ(activity->issues, (std::vector<std::string> {unverified, unverified}));
}

TEST(AIToolActivityReader, AnUnattributableLiveProcessIsAnIssue)
{
    FixtureProc proc;
    proc.add({.pid = 20, .executable = "/usr/bin/codex", .cmdline = {}});
    // A status without its "Uid:" line.
    const ProcessTable table = proc.table();
    ::unlink((table.root() + "/20/status").c_str());
    EXPECT_EQ(proc.read({})->issues, std::vector<std::string> {}); // gone: nothing to judge
    std::FILE *file = std::fopen((table.root() + "/20/status").c_str(), "w");
    std::fputs("Name:\tx\n", file);
    std::fclose(file);
    // The process lives and its status can be read, but without an owner it cannot be ruled out as
    // one of this user's.
    EXPECT_EQ(
        proc.read({20})->issues, std::vector<std::string> {"A live process could not be attributed to an account."});
}

TEST(AIToolActivityReader, AFullIdTableIsRefused)
{
    FixtureProc proc;
    for (pid_t pid = 1; pid <= 4; ++pid)
        proc.addFolder(std::to_string(pid));
    const auto exists = [](pid_t) { return true; };
    // The last argument is the most ids a reading may hold. Four entries fit into 4, but with 3
    // the whole reading is refused, because a partial list could miss a running tool.
    EXPECT_TRUE(AIToolActivityReader::read(proc.table(), ::getuid(), exists, {}, 4));
    const auto activity = AIToolActivityReader::read(proc.table(), ::getuid(), exists, {}, 3);
    ASSERT_FALSE(activity);
    EXPECT_EQ(activity.error().sentence, "The current-account AI process inventory was incomplete.");
}

TEST(AIToolActivityReader, TheLiveReaderSeesThisProcess)
{
    EXPECT_TRUE(AIToolActivityReader::isAlive(::getpid()));
    // Only success is checked, since the tools found depend on what else runs on the machine.
    const auto activity = AIToolActivityReader::read();
    ASSERT_TRUE(activity) << activity.error().sentence;
}

// Readings that keep the files of processes open still see a process that became a tool
// after the first of them, and no longer see it once it has gone.
TEST(AIToolActivityReader, KeptFilesSeeAProcessThatBecomesAToolBetweenReadings)
{
    TemporaryFolder folder;
    const std::string codex = folder.path() + "/codex";
    // A real copy is needed: the exe link shows the resolved file, so a symlink named codex would
    // still lead to sleep.
    std::filesystem::copy_file("/bin/sleep", codex);
    ::chmod(codex.c_str(), 0755);
    // The pipe keeps the child from becoming the tool until the first readings are done.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte;
        ::close(ends[1]);
        // A byte from the parent starts the tool. If the parent ends without writing, read returns
        // 0 and the child exits, which works because the child closed its own copy of the writing
        // end.
        if (::read(ends[0], &byte, 1) == 1)
            ::execl(codex.c_str(), "codex", "60", nullptr);
        ::_exit(0);
    }
    ::close(ends[0]);
    const auto running = [] {
        const auto activity = AIToolActivityReader::read();
        EXPECT_TRUE(activity) << activity.error().sentence;
        return activity && activity->activeTools.contains(AIToolID::codex);
    };

    // Whole readings, and readings for a decision that needs no application lookups.
    const AIToolActivityReader::KeptFiles kept;
    const auto eachWay = [&](bool expected) {
        EXPECT_EQ(running(), expected);
        // Needs a name, because a temporary would be gone before the second reading. That reading
        // is made for another tool's decision and still has to see codex.
        const AIToolActivityReader::Deciding names({AIToolID::claudeCode});
        EXPECT_EQ(running(), expected);
    };
    // The child is still a copy of the test program here, blocked on the pipe, so its name marks
    // no tool.
    eachWay(false);
    EXPECT_EQ(::write(ends[1], "x", 1), 1);
    const std::string link = "/proc/" + std::to_string(child) + "/exe";
    std::error_code error;
    // The byte only wakes the child, and the exec follows at some later moment. The link is polled
    // up to 500 times, 10 ms apart, so for about 5 seconds.
    for (int i = 0; i < 500 && std::filesystem::read_symlink(link, error).filename() != "codex"; ++i)
        ::usleep(10'000);
    eachWay(true);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ends[1]);
    // The child has been reaped by now, so its entry is gone from /proc and not left there as a
    // zombie.
    eachWay(false);
}

} // namespace
} // namespace quarnvel::test
