#include "apps/startup/AppsStartupAdministrator.h"

#include "foundation/OptimizePrivilegePreparation.h"
#include "support/Polling.h"
#include "support/StandInPrompts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <future>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

using Administrator = AppsStartupAdministrator;

// Runs text with /bin/sh; its exit code.
int shell(const std::string &text)
{
    // A failed exec gives 127 and a child ended by a signal gives -1; neither matches the codes 0
    // and 79 expected below.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", text.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

Administrator withPrompt(const std::string &prompt)
{
    Administrator::Setup setup;
    setup.helper.prompt = prompt;
    return Administrator(std::move(setup));
}

AppsStartupPlan planFor(AppsStartupAction action)
{
    AppsStartupPlan plan;
    plan.item.id = "launchd:/Library/LaunchDaemons/com.example.job.plist";
    plan.action = action;
    return plan;
}

// Any value survives the shell as one word, whatever it holds.
TEST(AppsStartupAdministratorTest, QuotedValuesReachTheShellIntact)
{
    for (const std::string value : {"plain", "it's", "'", "''", "a b\tc", "$(id) `id` \\ \" ;|&", "line\nbreak", ""}) {
        // Two conditions are needed. The first compares the quoted word with what printf makes of
        // the same word, which goes wrong if the word splits. A character lost in quoting would be
        // missing on both sides, so the second counts bytes: it's must give 4.
        const std::string test = "[ " + Administrator::quoted(value) + " = \"$(printf '%s' "
            + Administrator::quoted(value) + ")\" ] && [ \"$(printf '%s' " + Administrator::quoted(value)
            + " | wc -c)\" -eq " + std::to_string(value.size()) + " ]";
        EXPECT_EQ(shell(test), 0) << value;
    }
}

// The root script's state check accepts only the exact listing and the expected state.
TEST(AppsStartupAdministratorTest, TheDisabledStateCheckAcceptsOnlyTheExactListing)
{
    struct Case {
        const char *listing;
        bool disabled;
        int exitCode;
    };
    // The words disabled and true both count as disabled, while enabled and false do not. That is
    // why a job listed twice passes with disabled and true but fails with disabled and enabled.
    // Spacing around the entries may vary; a missing brace, an unknown line or text after the end
    // may not.
    const Case cases[] = {
        {"disabled services = {\n\t\"com.example.job\" => disabled\n}\n", true, 0},
        {"disabled services = {\n\t\"com.example.job\" => true\n\t\"com.other\" => enabled\n}\n", true, 0},
        {"  disabled services={\n\"com.example.job\"=>enabled\n}  \n\n", false, 0},
        {"disabled services = {\n\t\"com.example.job\" => false\n}\n", true, 79},
        {"disabled services = {\n\t\"com.other\" => disabled\n}\n", true, 79}, // not listed
        {"disabled services = {\n\t\"com.example.job\" => disabled\n", true, 79}, // never closed
        {"disabled services = {\n\t\"com.example.job\" => disabled\n}\nextra\n", true, 79},
        {"disabled services = {\n\t\"com.example.job\" => disabled\n\tsomething else\n}\n", true, 79},
        {"disabled services = {\n\t\"com.example.job\" => disabled\n\t\"com.example.job\" => enabled\n}\n", true, 79},
        {"disabled services = {\n\t\"com.example.job\" => disabled\n\t\"com.example.job\" => true\n}\n", true, 0},
        {"services = {\n\t\"com.example.job\" => disabled\n}\n", true, 79},
        {"", true, 79},
    };
    for (const Case &c : cases) {
        const auto lines = Administrator::disabledStateChecks("com.example.job", c.disabled, 79);
        ASSERT_EQ(lines.size(), 1u);
        // The check reads its listing from the shell variable state, so the assignment must stand
        // on a line before it.
        EXPECT_EQ(shell("state=" + Administrator::quoted(c.listing) + "\n" + lines.front()), c.exitCode) << c.listing;
    }
}

// Exactly the prompt's answers the receipt may rest on: a dismissed dialog, and otherwise
// the output, judged by its marker lines alone.
TEST(AppsStartupAdministratorTest, ThePromptRouteAndTheReceipt)
{
    const TemporaryFolder folder;
    const auto prompt = [&](const std::string &name, const std::string &body) {
        folder.writeFile(name, "#!/bin/sh\n" + body + "\n", 0755);
        return folder / name;
    };
    const std::string ok(Administrator::okMarker);
    const std::string trash(Administrator::trashMarker);
    // Insists on exactly three arguments, /bin/sh, -c and the script, and exits with 9 otherwise.
    // The exec then makes the script's own output and exit code the prompt's.
    const std::string runsScript
        = prompt("runs", "[ \"$1\" = /bin/sh ] && [ \"$2\" = -c ] && [ \"$#\" = 3 ] || exit 9\nexec \"$@\"");
    struct Case {
        std::string prompt;
        std::string script;
        AppsStartupAction action;
        Administrator::Authorization answer;
        AppsStartupActionResult receipt;
    };
    const auto remove = AppsStartupAction::remove();
    const auto disable = AppsStartupAction::setEnabled(false);
    const std::string id = planFor(remove).item.id;
    const std::string unverified
        = "The administrator startup action did not return a verified receipt. Refresh before retrying.";
    const std::string preserved = "The system plist is preserved in Trash, but final administrator verification "
                                  "failed. Refresh before retrying.";
    const Case cases[] = {
        {runsScript, "printf '%s\\n' '" + trash + "/T/F/a.plist' '" + ok + "'", remove,
            {0, trash + "/T/F/a.plist\n" + ok + "\n"},
            {id, remove, std::nullopt, "/T/F/a.plist", true,
                "Moved the system startup plist to Trash; its persistent service manager override was preserved."}},
        {runsScript, "printf '\\n%s\\n\\n' '" + ok + "'", disable, {0, "\n" + ok + "\n\n"},
            {id, disable, AppsStartupStatus::disabled, std::nullopt, true,
                "Startup state changed and the service manager confirmed the override."}},
        {runsScript, "printf '%s\\n' 'x" + ok + "' '" + ok + " '; exit 3", disable, {0, "x" + ok + "\n" + ok + " \n"},
            {id, disable, std::nullopt, std::nullopt, false, unverified}},
        {runsScript, "printf '%s\\n' '" + trash + "/T/F/a.plist'; exit 79", remove, {0, trash + "/T/F/a.plist\n"},
            {id, remove, std::nullopt, "/T/F/a.plist", false, preserved}},
        {prompt("dismissed", "printf 'Error executing command as another user: Not authorized\\n' >&2; exit 126"),
            "true", remove, {Administrator::cancelledStatus, ""},
            {id, remove, std::nullopt, std::nullopt, false,
                "Administrator authorization was cancelled. Refresh the item before retrying."}},
        {prompt("refused",
             "printf 'Error executing command as another user: Not authorized\\n\\nThis incident has "
             "been reported.\\n' >&2; exit 127"),
            "true", remove, {Administrator::refusedStatus, ""},
            {id, remove, std::nullopt, std::nullopt, false, OptimizePrivilegePreparation::refusedSentence}},
        {prompt("failed127", "echo 'Error executing command as another user: Invalid argument' >&2; exit 127"), "true",
            disable, {0, ""}, {id, disable, std::nullopt, std::nullopt, false, unverified}},
        {prompt("answered126", "printf '%s\\n' '" + ok + "'; exit 126"), "true", disable, {0, ok + "\n"},
            {id, disable, AppsStartupStatus::disabled, std::nullopt, true,
                "Startup state changed and the service manager confirmed the override."}},
        {prompt("noagent", "echo 'No authentication agent found.' >&2; exit 127"), "true", disable,
            {Administrator::noPromptStatus, ""},
            {id, disable, std::nullopt, std::nullopt, false, OptimizePrivilegePreparation::noPromptSentence}},
        {prompt("noterminal",
             "echo 'Error creating textual authentication agent: Error opening current controlling terminal for the "
             "process (`/dev/tty'\\''): No such device or address (polkit-error-quark, 0)' >&2; exit 127"),
            "true", disable, {Administrator::noPromptStatus, ""},
            {id, disable, std::nullopt, std::nullopt, false, OptimizePrivilegePreparation::noPromptSentence}},
        // The script's own 127 is no missing prompt.
        {runsScript, "echo 'No authentication agent found.'; exit 127", disable,
            {0, "No authentication agent found.\n"}, {id, disable, std::nullopt, std::nullopt, false, unverified}},
        {"", "true", disable, {Administrator::failedStatus, ""},
            {id, disable, std::nullopt, std::nullopt, false, unverified}},
        {folder / "missing", "true", disable, {Administrator::failedStatus, ""},
            {id, disable, std::nullopt, std::nullopt, false, unverified}},
        {runsScript, "head -c 262145 /dev/zero | tr '\\0' x; printf '\\n%s\\n' '" + ok + "'", disable,
            {Administrator::failedStatus, ""}, {id, disable, std::nullopt, std::nullopt, false, unverified}},
    };
    for (const Case &c : cases) {
        const auto answer = withPrompt(c.prompt).authorize(c.script, {});
        EXPECT_EQ(answer, c.answer) << c.prompt << " " << c.script;
        // Built from the answer just received, not the expected one, so each case covers the whole
        // route from prompt to receipt.
        EXPECT_EQ(Administrator::receipt(planFor(c.action), answer), c.receipt) << c.prompt << " " << c.script;
    }
    // A stop ends a prompt still waiting, and the receipt says it was cancelled.
    std::stop_source stop;
    // Requested before authorize is called, so the token is already stopped on entry.
    stop.request_stop();
    EXPECT_EQ(withPrompt(runsScript).authorize("true", stop.get_token()),
        (Administrator::Authorization {Administrator::cancelledStatus, ""}));
    // Exactly 256 KiB of output is still read.
    const auto full = withPrompt(runsScript).authorize("head -c 262144 /dev/zero | tr '\\0' x", {});
    EXPECT_EQ(full.status, 0);
    // 262,144 is 256 times 1024. The last table case sends one filler byte more, 262,145, and gets
    // failedStatus with its text dropped, marker included.
    EXPECT_EQ(full.text.size(), 262'144u);
}

// Stop ends a prompt nobody answers while it waits, and every process it started.
TEST(AppsStartupAdministratorTest, StopEndsAPromptNobodyAnswersAndEverythingItStarted)
{
    const TemporaryFolder folder;
    folder.writeFile("pkexec", "#!/bin/sh\n" + std::string(unansweredPrompt), 0755);
    const Administrator administrator = withPrompt(folder / "pkexec");
    std::stop_source stop;
    // A thread of its own is required: a deferred call would not start until get, and the poll
    // below would look for a prompt nobody had launched.
    auto answer = std::async(std::launch::async, [&] { return administrator.authorize("true", stop.get_token()); });
    std::optional<PromptProcesses> started;
    const bool waiting = pollUntil([&] { return (started = startedPrompt(folder.path())).has_value(); });
    // The stop must come before the assertion. Returning early with the prompt still unanswered
    // would leave the future's destructor waiting for authorize to finish.
    stop.request_stop();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(answer.get(), (Administrator::Authorization {Administrator::cancelledStatus, ""}));
    EXPECT_TRUE(pollUntil([&] { return started->ended(); }));
}

} // namespace
} // namespace quarnvel::test
