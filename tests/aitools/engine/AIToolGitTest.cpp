/*
 * Checks how a Codex worktree is judged finished or kept, from its Git pointer through the command
 * rules to the final reason. AIToolGitScope reads the pointer, AIToolCommandPolicy builds and
 * recognizes the sandboxed queries, and AIToolWorktree::inspect weighs a snapshot and the Git
 * answers. Most inspection tests replace git with canned answers that describe a finished
 * worktree, so a case states only what differs. The last test runs the real git through
 * AIToolProcess and is skipped where the sandbox cannot start.
 */
#include "AIToolGitFixture.h"
#include "aitools/engine/AIToolFS.h"
#include "aitools/engine/AIToolGitScope.h"
#include "aitools/engine/AIToolWorktree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace quarnvel::test {
namespace {

std::vector<std::string> list(std::initializer_list<const char *> words)
{
    return {words.begin(), words.end()};
}

TEST(AIToolGitScope, AFinishedWorktreeReadsItsScope)
{
    const AIToolGitFixture fixture;
    const auto scope = AIToolGitScope::read(fixture.worktree());
    ASSERT_TRUE(scope) << scope.error().sentence;
    // The common folder is the project's own .git, not the worktree's administration folder below
    // it.
    EXPECT_EQ(scope->common, fixture.project() + "/.git");
    EXPECT_EQ(scope->git, "/usr/bin/git");
    EXPECT_TRUE(std::ranges::is_sorted(scope->ancestors));
    EXPECT_NE(std::ranges::find(scope->ancestors, fixture.project() + "/.git/worktrees"), scope->ancestors.end());
    // Equal scopes give the same sandbox, which binds the worktree and the common folder read-only.
    EXPECT_EQ(scope->sandboxOptions(), AIToolGitScope::read(fixture.worktree())->sandboxOptions());
    // The count has to stay fixed, because worktreeArgument() adds it up to find the worktree path
    // in a command line.
    EXPECT_EQ(scope->sandboxOptions().size(), AIToolGitScope::sandboxOptionCount);
    const auto options = scope->sandboxOptions();
    EXPECT_EQ(std::ranges::count(options, "--bind"), 0);
    // An option, its source and its destination must stand side by side. Searching for the run of
    // three also shows that the worktree keeps its own path inside the sandbox.
    const std::vector<std::string> worktreeBind {"--ro-bind", fixture.worktree(), fixture.worktree()};
    EXPECT_FALSE(std::ranges::search(options, worktreeBind).empty());
}

TEST(AIToolGitScope, UntrustedPointersAndFoldersAreRefused)
{
    struct Case {
        const char *name;
        // Runs on a worktree that is valid until then, so the one change explains the refusal.
        std::function<void(const AIToolGitFixture &)> change;
        std::string sentence;
    };
    const std::string pointer = "A secondary worktree needs a bounded owned Git pointer.";
    const std::vector<Case> cases {
        {"pointer of 4097 bytes",
            [](const AIToolGitFixture &f) {
                f.writeFile(".codex/worktrees/feature-x/.git", std::string(4097, 'g'), 0644);
            },
            "Metadata is oversized, linked, nonregular, or not owned by the expected account."},
        {"not a pointer",
            [](const AIToolGitFixture &f) { f.writeFile(".codex/worktrees/feature-x/.git", "ref: x\n", 0644); },
            pointer},
        {"relative pointer",
            [](const AIToolGitFixture &f) {
                // The folder names are right, but the path does not start at the root.
                f.writeFile(".codex/worktrees/feature-x/.git", "gitdir: ../project/.git/worktrees/feature-x\n", 0644);
            },
            "The Git administration pointer is outside a supported worktree store."},
        {"outside a worktrees folder",
            [](const AIToolGitFixture &f) {
                // Only the folder name differs from a real pointer: "trees" where "worktrees"
                // belongs.
                f.writeFile(
                    ".codex/worktrees/feature-x/.git", "gitdir: " + f.project() + "/.git/trees/feature-x\n", 0644);
            },
            "The Git administration pointer is outside a supported worktree store."},
        {"common folder not named .git",
            [](const AIToolGitFixture &f) {
                // Passes the "worktrees" rule, but the folder above that one is the project itself
                // and not a .git folder.
                f.writeFile(
                    ".codex/worktrees/feature-x/.git", "gitdir: " + f.project() + "/worktrees/feature-x\n", 0644);
            },
            "The common Git namespace is unverified."},
        {"outside the home",
            [](const AIToolGitFixture &f) {
                f.writeFile(
                    ".codex/worktrees/feature-x/.git", "gitdir: " + f.root() + "/x.git/worktrees/feature-x\n", 0644);
            },
            "The Git metadata is outside the reviewed account or managed by T3."},
        {"managed by T3",
            [](const AIToolGitFixture &f) {
                // Inside the home, yet refused with the same sentence as a path outside it. The
                // row creates no such folder, so the path alone decides.
                f.writeFile(".codex/worktrees/feature-x/.git",
                    "gitdir: " + f.home() + "/.t3/p/.git/worktrees/feature-x\n", 0644);
            },
            "The Git metadata is outside the reviewed account or managed by T3."},
        {"group-writable common folder",
            [](const AIToolGitFixture &f) { ::chmod((f.project() + "/.git").c_str(), 0775); },
            "The common Git directory has unsafe ownership or permissions."},
    };
    for (const Case &c : cases) {
        // A new repository for each row, since the change spoils the worktree for the next one.
        const AIToolGitFixture fixture;
        c.change(fixture);
        const auto scope = AIToolGitScope::read(fixture.worktree());
        ASSERT_FALSE(scope) << c.name;
        EXPECT_EQ(scope.error().sentence, c.sentence) << c.name;
        // No command can be built for it.
        EXPECT_FALSE(AIToolCommandPolicy::git(fixture.worktree(), AIToolCommandPolicy::subcommands()[0])) << c.name;
    }

    const AIToolGitFixture fixture;
    fixture.writeFile("git", "#!/bin/sh\n", 0755); // owned by the account, not by root
    const std::string ownGit = fixture / "git";
    // The vector holds views, so the path needs a named string that outlives it; a temporary would
    // leave the view dangling. Neither candidate may be accepted: one has the wrong owner and the
    // other does not exist.
    const std::vector<std::string_view> candidates {ownGit, "/nonexistent/git"};
    const auto scope = AIToolGitScope::read(fixture.worktree(), candidates);
    ASSERT_FALSE(scope);
    EXPECT_EQ(scope.error().sentence, "A root-owned system Git executable could not be verified.");
}

TEST(AIToolCommandPolicy, RecognisesExactlyTheEightQueriesOfAScopedWorktree)
{
    const AIToolGitFixture fixture;
    for (const auto &subcommand : AIToolCommandPolicy::subcommands()) {
        // What git() builds must also be what recognizes() accepts, for each subcommand. If the
        // two drift apart, a query would be built and then refused when run.
        const auto command = AIToolCommandPolicy::git(fixture.worktree(), subcommand);
        ASSERT_TRUE(command) << command.error().sentence;
        EXPECT_EQ(command->executable, "/usr/bin/env");
        // The environment entries come first in the arguments, so their number is the index of the
        // sandbox launcher.
        EXPECT_EQ(command->arguments[AIToolCommandPolicy::gitEnvironment.size()], "/usr/bin/bwrap");
        EXPECT_TRUE(AIToolCommandPolicy::recognizes(*command)) << subcommand[0];
    }

    // Starts from a command like those accepted above, so each change below is the sole reason for
    // its refusal.
    const auto built = *AIToolCommandPolicy::git(fixture.worktree(), AIToolCommandPolicy::subcommands()[2]);
    const std::size_t at = AIToolGitFixture::worktreeArgument();
    // Even small departures count: an empty standard input differs from none, and an output limit
    // one higher is no longer the fixed one. "status alone" keeps the worktree path and one word
    // after it, cutting off the subcommand's options.
    const std::vector<std::pair<const char *, std::function<void(ChildCommand &)>>> changes {
        {"standard input", [](ChildCommand &c) { c.standardInput = ""; }},
        {"output limit + 1", [](ChildCommand &c) { ++c.outputLimit; }},
        {"an extra argument", [](ChildCommand &c) { c.arguments.push_back("--verbose"); }},
        {"status alone", [at](ChildCommand &c) { c.arguments.resize(at + 2); }},
        {"a folder inside the worktree",
            [at, &fixture](ChildCommand &c) { c.arguments[at] = fixture.worktree() + "/src"; }},
        {"a sandbox option",
            [](ChildCommand &c) { c.arguments[AIToolCommandPolicy::gitEnvironment.size() + 1] = "--share-net"; }},
        {"a writable bind",
            [](ChildCommand &c) {
                std::ranges::replace(c.arguments, std::string("--ro-bind"), std::string("--bind"));
            }},
        {"another git",
            [at](ChildCommand &c) {
                // The Git options stand just before the worktree path, so stepping back over them
                // and one more place reaches the git executable.
                c.arguments[at - AIToolCommandPolicy::gitOptions.size() - 1] = "/usr/local/bin/git";
            }},
        {"another launcher",
            [](ChildCommand &c) { c.arguments[AIToolCommandPolicy::gitEnvironment.size()] = "/usr/bin/unshare"; }},
        {"an option turned on", [at](ChildCommand &c) { c.arguments[at - 5] = "core.hooksPath=hooks"; }},
        {"another executable", [](ChildCommand &c) { c.executable = "/usr/bin/git"; }},
    };
    for (const auto &[name, change] : changes) {
        // Changes a copy, so the rows don't add up.
        ChildCommand command = built;
        change(command);
        EXPECT_FALSE(AIToolCommandPolicy::recognizes(command)) << name;
    }
    // A worktree outside the stores the rule knows.
    fixture.makeFolder("elsewhere", 0755);
    fixture.git("-C " + fixture.project() + " worktree add -q " + (fixture / "elsewhere/wt") + " -b other");
    const auto outside = AIToolCommandPolicy::git(fixture / "elsewhere/wt", AIToolCommandPolicy::subcommands()[0]);
    // Building and recognizing are separate rules: a proper worktree in any folder of the home
    // gets a command here, but only one in a known store may have it run.
    ASSERT_TRUE(outside);
    EXPECT_FALSE(AIToolCommandPolicy::recognizes(*outside));
}

TEST(AIToolProcess, AnyOtherCommandStartsNothing)
{
    const AIToolFixture fixture;
    const std::string marker = fixture / "started";
    // This command would create the marker if it ran, so the missing file proves that the refusal
    // came before the start and not after it.
    const auto result = AIToolProcess::run(ChildCommand {"/usr/bin/touch", {marker}, 5, 1024, std::nullopt}, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().sentence, "The AI tool command is outside its fixed supported catalog.");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Folds each outcome into one string for the tables: a failed snapshot and a failed inspection get
// a prefix, a reason to keep comes back as it is, and no reason reads "finished". The snapshot is
// taken before the inspection, so a change made while git runs falls between the two.
std::string reasonOf(const AIToolGitFixture &fixture, const AIToolEnvironment &environment)
{
    const auto configuration = fixture.configuration();
    const auto snapshot = AIToolFS::snapshot(fixture.worktree(), configuration, AIToolDigest::none);
    if (!snapshot)
        return "snapshot: " + snapshot.error().sentence;
    const auto answer = AIToolWorktree::inspect(fixture.worktree(), *snapshot, configuration, environment);
    if (!answer)
        return "error: " + answer.error().sentence;
    return answer->value_or("finished");
}

TEST(AIToolWorktree, GitAnswersDecideWhetherAWorktreeIsFinished)
{
    using Result = ChildCommandResult;
    struct Case {
        const char *name;
        // Keyed by subcommand; "rev-parse" also needs its next argument, as it is asked more than
        // once. A key left out gets the fixture's answer for a finished worktree.
        std::map<std::string, Result> answers;
        std::string reason;
    };
    // {W} stands for the worktree path, which is unknown until the fixture exists. The text ends
    // inside that worktree's block, so a row can append "locked" or "prunable" to it.
    const std::string listed = "worktree /p\nHEAD a\n\nworktree {W}\nHEAD b\n";
    // Rows with two findings fix which reason wins: locked before prunable, ignored files before
    // modified ones. Exit code 1 from "config" is the normal answer when nothing matches, but not
    // together with a warning. An empty "rev-list" answer is not taken as zero.
    const std::vector<Case> cases {
        {"finished", {}, "finished"},
        {"a filter", {{"config", commandResult(0, "filter.lfs.clean x\n")}},
            "Git filters, partial clones or unverified configuration are kept."},
        {"config warns", {{"config", commandResult(1, {}, "warning: bad include")}},
            "Git sandbox/config inspection failed (1); the worktree is kept. warning: bad include"},
        {"config fails", {{"config", commandResult(128, {}, "bwrap: No permissions")}},
            "Git sandbox/config inspection failed (128); the worktree is kept. bwrap: No permissions"},
        {"another top level", {{"rev-parse --show-toplevel", commandResult(0, "/elsewhere\n")}},
            "Couldn't check this coding branch, so it's kept."},
        {"own git folder as common", {{"rev-parse --path-format=absolute", commandResult(0, "{W}/.git\n")}},
            "Managed by another tool, or couldn't be checked, so it's kept."},
        {"locked and prunable", {{"worktree", commandResult(0, listed + "locked reason\nprunable gone\n")}},
            "Locked in Git, so it's kept."},
        {"prunable", {{"worktree", commandResult(0, listed + "prunable\n")}}, "Git needs repair here, so it's kept."},
        {"not listed", {{"worktree", commandResult(0, "worktree /p\n")}},
            "Couldn't find this coding branch in its project, so it's kept."},
        {"ignored and modified", {{"status", commandResult(0, " M a.txt\n!! build/\n")}},
            "Has local files that can't be rebuilt, so it's kept."},
        {"modified", {{"status", commandResult(0, " M a.txt\n")}}, "Has unsaved work, so it's kept."},
        {"status fails", {{"status", commandResult(128)}}, "Couldn't check Git, so it's kept."},
        {"three unpushed", {{"rev-list", commandResult(0, "3\n")}},
            "Has commits that aren't pushed yet, so it's kept."},
        {"empty count", {{"rev-list", commandResult(0)}}, "Has commits that aren't pushed yet, so it's kept."},
        {"not merged", {{"merge-base", commandResult(1)}}, "Not merged into the main branch yet, so it's kept."},
        {"cut off",
            {{"status",
                [] {
                    // Exit code 0 with no output would otherwise read as a worktree without
                    // changes, so the truncated flag alone must stop the inspection.
                    auto cut = commandResult(0);
                    cut.truncated = true;
                    return cut;
                }()}},
            "error: Git inspection did not return a complete result."},
    };
    for (const Case &c : cases) {
        const AIToolGitFixture fixture;
        std::map<std::string, Result> answers;
        // Takes each entry by value, so filling in the path leaves the table as it was.
        for (auto [key, result] : c.answers) {
            for (std::string *text : {&result.standardOutput}) {
                // Replaces the first {W} only, which is enough as no answer holds more than one.
                if (const auto at = text->find("{W}"); at != std::string::npos)
                    text->replace(at, 3, fixture.worktree());
            }
            answers.emplace(key, result);
        }
        EXPECT_EQ(reasonOf(fixture, fixture.cannedEnvironment(answers)), c.reason) << c.name;
    }
}

TEST(AIToolWorktree, SnapshotRulesKeepWithoutRunningGit)
{
    struct Case {
        const char *name;
        std::function<void(const AIToolGitFixture &)> change;
        std::string reason;
    };
    const std::vector<Case> cases {
        {"a main checkout",
            [](const AIToolGitFixture &f) {
                ::unlink((f.worktree() + "/.git").c_str());
                // A secondary worktree has a .git file that points elsewhere, while a main
                // checkout has a .git folder; this swaps one for the other.
                f.makeFolder(".codex/worktrees/feature-x/.git", 0755);
            },
            "Couldn't confirm this is a separate coding branch, so it's kept."},
        {"submodules",
            [](const AIToolGitFixture &f) { f.writeFile(".codex/worktrees/feature-x/.gitmodules", "", 0644); },
            "Contains linked projects, so it's kept."},
        {"touched 23:59 ago",
            [](const AIToolGitFixture &f) {
                // 86,340 seconds is one minute short of 24 hours, counted back from the fixture's
                // fixed now.
                f.age(".codex/worktrees/feature-x/readme.txt", std::chrono::seconds(86340));
            },
            "Active within the last 24 hours."},
    };
    for (const Case &c : cases) {
        const AIToolGitFixture fixture;
        c.change(fixture);
        EXPECT_EQ(reasonOf(fixture, fixture.cannedEnvironment({})), c.reason) << c.name;
        // These reasons come from the snapshot alone, so no Git command may have been recorded.
        EXPECT_TRUE(fixture.runs().empty()) << c.name;
    }
    // The other side of the boundary: at exactly 86,400 seconds the file no longer counts as
    // active.
    const AIToolGitFixture fixture;
    fixture.age(".codex/worktrees/feature-x/readme.txt", std::chrono::seconds(86400));
    EXPECT_EQ(reasonOf(fixture, fixture.cannedEnvironment({})), "finished");
}

TEST(AIToolWorktree, AFileWrittenWhileGitRunsKeepsTheWorktree)
{
    const AIToolGitFixture fixture;
    AIToolEnvironment environment = fixture.cannedEnvironment({});
    // Keeps the canned function before environment.run is replaced, so the wrapper can still pass
    // calls on to it.
    auto canned = environment.run;
    environment.run = [&](const ChildCommand &command, std::stop_token stop) {
        // The argument after the worktree path is the subcommand. Writing at this point puts the
        // new file after the snapshot that reasonOf took.
        if (command.arguments.at(AIToolGitFixture::worktreeArgument() + 1) == "merge-base")
            fixture.writeFile(".codex/worktrees/feature-x/new.txt", "x", 0644);
        // Git's answers stay those of a finished worktree, so only the changed tree can lead to
        // the reason expected below.
        return canned(command, stop);
    };
    EXPECT_EQ(reasonOf(fixture, environment), "Changed while being checked, so it's kept.");
}

// The production command path: the shared allow list, the real git and the real sandbox.
TEST(AIToolWorktree, TheSandboxedGitJudgesARealWorktree)
{
    const AIToolGitFixture fixture;
    // A harmless query that shows whether the sandbox can start at all on this machine.
    const auto probe
        = AIToolProcess::run(*AIToolCommandPolicy::git(fixture.worktree(), list({"rev-parse", "--show-toplevel"})), {});
    ASSERT_TRUE(probe) << probe.error().sentence;
    // Skips only when bwrap itself reports the failure. An error from git goes on to the
    // comparison below and fails there.
    if (probe->exitCode != 0 && probe->standardError.starts_with("bwrap:"))
        GTEST_SKIP() << "the sandbox cannot create its namespaces here: " << probe->standardError;
    EXPECT_EQ(probe->standardOutput, fixture.worktree() + "\n") << probe->standardError;

    AIToolEnvironment environment = fixture.cannedEnvironment({});
    // Only the runner changes; the activity and Codex lookups stay canned.
    environment.run = &AIToolProcess::run;
    EXPECT_EQ(reasonOf(fixture, environment), "finished");

    // An unpushed commit, and git never wrote to the worktree: its snapshot is unchanged.
    fixture.writeFile(".codex/worktrees/feature-x/more.txt", "more\n", 0644);
    // The fixture's git runs outside the sandbox, so it can write the commit that the sandboxed
    // one must find.
    fixture.git("-C " + fixture.worktree() + " add more.txt");
    fixture.git("-C " + fixture.worktree() + " commit -q -m more");
    // Ages the new file and also the folder, whose modification time moved when the file was
    // added. At 48 hours, the 24-hour rule cannot answer before Git does.
    fixture.age(".codex/worktrees/feature-x/more.txt", std::chrono::hours(48));
    fixture.age(".codex/worktrees/feature-x", std::chrono::hours(48));
    // origin/main still points to the first commit, so the branch is one commit ahead. It is not
    // merged either, but the unpushed commit is the reason given.
    EXPECT_EQ(reasonOf(fixture, environment), "Has commits that aren't pushed yet, so it's kept.");
}

} // namespace
} // namespace quarnvel::test
