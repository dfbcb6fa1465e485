/*
 * Drives the launcher with real child processes, where shell scripts below a temporary root play
 * brew and hdiutil. A test writes a script, runs an argument list through the shared policy and
 * looks at the exit code, output and flags. A refused command comes back as an error whose
 * sentence is compared, while a started one comes back as a result even if it was stopped. The
 * derived fixture adds a stage folder for the mount commands, and the last two tests look at
 * production values and defaults.
 */
#include "apps/updates/install/AppsUpdateProcess.h"

#include "apps/updates/check/AppsUpdateEnvironment.h"
#include "support/FifoLatch.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

using Seconds = std::chrono::duration<double>;

// Spelled as the rules know it; run() puts the temporary root in front.
const std::string brew = "/opt/homebrew/bin/brew";
// One query and one upgrade, for tests that need an accepted list. The two are treated differently
// on cancellation and on too much output.
const std::vector<std::string> outdated {"outdated", "--json=v2", "--greedy"};
const std::vector<std::string> upgrade {"upgrade", "--cask", "--", "firefox"};

// A fake Homebrew below a temporary prefix; the rules see the prefixed paths.
class AppsUpdateProcessTest : public ::testing::Test {
protected:
    // A working brew is in place from the start, so a refusal comes from the rules and not from a
    // missing file. The policy's uid is that of the account that writes the scripts, which makes
    // them acceptable as to their owner.
    void SetUp() override
    {
        root.makeFolder("tmp", 0700);
        policy.root = root.path();
        policy.temporaryFolder = root / "tmp";
        policy.home = "/home/tester";
        policy.user = "tester";
        policy.uid = ::getuid();
        writeBrew("exit 0");
    }

    // The chmod makes the mode 0755 whatever the umask is. It matters because the launcher looks
    // at the mode: 0775 and 0644 are both refused in a test below.
    void writeBrew(const std::string &script, const std::string &relative = "opt/homebrew/bin/brew") const
    {
        root.writeFile(relative, "#!/bin/sh\n" + script + "\n", 0755);
        ::chmod((root / relative).c_str(), 0755);
    }

    AppsUpdateResult<AppsUpdateCommandResult> run(const std::vector<std::string> &arguments, double timeout = 30,
        std::stop_token stop = {}, const std::string &executable = brew) const
    {
        return AppsUpdateProcess::run({root.path() + executable, arguments, timeout}, policy, stop);
    }

    // Turns both outcomes into one string, so a table can list them side by side. "ran" says only
    // that the command was started, not that its exit code was 0.
    static std::string sentence(const AppsUpdateResult<AppsUpdateCommandResult> &result)
    {
        return result ? std::string("ran") : result.error().message();
    }

    test::TemporaryFolder root;
    AppsUpdateProcessPolicy policy;
};

// The lists must match in full and in order: --greedy before --json=v2 is refused although both
// options are known. An upgrade needs the --, and after it exactly one name that does not begin
// with a dash.
TEST_F(AppsUpdateProcessTest, OnlyTheFourArgumentListsRun)
{
    struct Case {
        std::vector<std::string> arguments;
        const char *sentence;
    };
    const char *badArguments = "Unsupported Homebrew update arguments.";
    const Case cases[] = {
        {outdated, "ran"},
        {{"info", "--cask", "--json=v2", "--installed"}, "ran"},
        {{"info", "--formula", "--json=v2", "--installed"}, "ran"},
        {upgrade, "ran"},
        {{"upgrade", "--formula", "--", "wget"}, "ran"},
        {{"upgrade", "--cask", "--", "-evil"}, badArguments},
        {{"upgrade", "--cask", "firefox"}, badArguments},
        {{"upgrade", "--cask", "--", "firefox", "more"}, badArguments},
        {{"outdated", "--greedy", "--json=v2"}, badArguments},
        {{"install", "--cask", "--", "firefox"}, badArguments},
        {{}, badArguments},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sentence(run(c.arguments)), c.sentence) << ::testing::PrintToString(c.arguments);

    EXPECT_EQ(sentence(run(outdated, 30, {}, "/usr/bin/brew")), "Unsupported update executable.");
    // The rules' own spelling without the injected prefix is another program.
    EXPECT_EQ(sentence(AppsUpdateProcess::run({brew, outdated, 30}, policy, {})), "Unsupported update executable.");
}

TEST_F(AppsUpdateProcessTest, TheRealPathMustStayInsideAndBeTrusted)
{
    // The launcher follows the link and judges the file it leads to. A target below
    // usr/local/Homebrew is accepted for usr/local/bin/brew; the same link pointing at
    // elsewhere/brew is refused, though that script would run just as well.
    writeBrew("echo cellar", "usr/local/Homebrew/bin/brew");
    root.makeFolder("usr/local/bin");
    root.makeSymlink(root / "usr/local/Homebrew/bin/brew", "usr/local/bin/brew");
    const auto linked = run(outdated, 30, {}, "/usr/local/bin/brew");
    ASSERT_TRUE(linked) << sentence(linked);
    EXPECT_EQ(linked->stdoutText, "cellar\n");

    writeBrew("echo elsewhere", "elsewhere/brew");
    ASSERT_EQ(::unlink((root / "usr/local/bin/brew").c_str()), 0);
    root.makeSymlink(root / "elsewhere/brew", "usr/local/bin/brew");
    EXPECT_EQ(sentence(run(outdated, 30, {}, "/usr/local/bin/brew")),
        "The Homebrew executable moved outside its installation.");

    const char *untrusted = "The Homebrew executable is not trusted or executable.";
    // 0775 is refused for its group write bit, 0644 for the missing execute bit. Going back to
    // 0755 afterwards leaves the owner as the only thing wrong in the next check.
    ASSERT_EQ(::chmod((root / "opt/homebrew/bin/brew").c_str(), 0775), 0);
    EXPECT_EQ(sentence(run(outdated)), untrusted);
    ASSERT_EQ(::chmod((root / "opt/homebrew/bin/brew").c_str(), 0644), 0);
    EXPECT_EQ(sentence(run(outdated)), untrusted);
    ASSERT_EQ(::chmod((root / "opt/homebrew/bin/brew").c_str(), 0755), 0);
    // Owned by someone else who is not root.
    if (::getuid() == 0) {
        ASSERT_EQ(::chown((root / "opt/homebrew/bin/brew").c_str(), 65534, 65534), 0);
        EXPECT_EQ(sentence(run(outdated)), untrusted);
    } else {
        // An ordinary account cannot give a file away, so the policy's uid is moved by one
        // instead. The file then belongs neither to that uid nor to root.
        AppsUpdateProcessPolicy other = policy;
        other.uid = ::getuid() + 1;
        EXPECT_EQ(sentence(AppsUpdateProcess::run({root.path() + brew, outdated, 30}, other, {})), untrusted);
    }
}

TEST_F(AppsUpdateProcessTest, TheChildGetsOnlyItsEnvironmentNullInputAndThreeStreams)
{
    // Opened without O_CLOEXEC, so its number would appear in the listing of /proc/self/fd if the
    // launcher passed it on.
    const int leaked = ::open("/dev/null", O_RDONLY); // deliberately inheritable
    ASSERT_GE(leaked, 0);
    writeBrew("exec /usr/bin/env");
    const auto environment = run(outdated);
    // cat reads until its input ends, so the line after it appears within the 5 seconds only if
    // the child's input is empty from the start. An inherited terminal or an open pipe would run
    // into the timeout.
    writeBrew("cat; echo end-of-input");
    const auto input = run(outdated, 5);
    writeBrew("exec /bin/ls /proc/self/fd");
    const auto descriptors = run(outdated);
    ::close(leaked);

    ASSERT_TRUE(environment && input && descriptors);
    // The shell that runs the fake brew adds PWD itself.
    std::vector<std::string> seen;
    for (std::size_t start = 0, end; (end = environment->stdoutText.find('\n', start)) != std::string::npos;
         start = end + 1) {
        if (const std::string line = environment->stdoutText.substr(start, end - start); !line.starts_with("PWD="))
            seen.push_back(line);
    }
    std::vector<std::string> expected = policy.environment();
    // env prints the variables in no promised order, so both lists are sorted before they are
    // compared.
    std::ranges::sort(seen);
    std::ranges::sort(expected);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(input->stdoutText, "end-of-input\n");
    EXPECT_FALSE(input->timedOut);
    EXPECT_EQ(descriptors->stdoutText, "0\n1\n2\n3\n"); // 3 is ls's own listing
}

// A stopped child reports 128 plus the number of the signal: 143 is 128 + 15 for SIGTERM, 137 is
// 128 + 9 for SIGKILL.
TEST_F(AppsUpdateProcessTest, StoppingEndsWithTheSignalCode)
{
    // An ignored signal stays ignored in the programs a shell starts, so neither the shell nor its
    // sleeps react to SIGTERM. Only the SIGKILL that follows the grace period ends them.
    writeBrew("trap '' TERM\nsleep 20 & wait\nsleep 20");
    auto started = std::chrono::steady_clock::now();
    const auto stubborn = run(outdated, 0); // clamped to 1 s
    const double stubbornSeconds = Seconds(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(stubborn);
    EXPECT_EQ(stubborn->exitCode, 137);
    EXPECT_TRUE(stubborn->timedOut);
    EXPECT_FALSE(stubborn->cancelled);
    EXPECT_GE(stubbornSeconds, 2.0); // 1 s deadline, then 1 s of grace
    EXPECT_LT(stubbornSeconds, 6.0);

    // exec puts sleep in the shell's place. It has no trap and ends on the first signal, so no
    // SIGKILL is needed.
    writeBrew("exec sleep 20");
    const auto polite = run(outdated, 1);
    ASSERT_TRUE(polite);
    EXPECT_EQ(polite->exitCode, 143);
    EXPECT_TRUE(polite->timedOut);
}

TEST_F(AppsUpdateProcessTest, CancellationStopsAQueryButNeverAnUpgrade)
{
    for (const auto &arguments : {outdated, upgrade}) {
        // The tool says it has started, then waits: a query for ever, so only the stop ends
        // it; an upgrade until the stop has been asked for, and then goes on to its end.
        test::FifoLatch started(root / "started");
        test::FifoLatch gate(root / "gate");
        writeBrew("echo started > '" + started.path() + "'\nread go < '" + gate.path() + "'\necho finished");
        std::stop_source stop;
        // Declared last, so at the end of each round it is joined before the stop source and the
        // latches it refers to are destroyed.
        std::jthread canceller([&] {
            // Anything other than the tool's own word means that the latch was released and the
            // tool never reported, so no stop is asked for.
            if (started.wait() != "started")
                return;
            stop.request_stop();
            if (arguments == upgrade)
                gate.signal();
        });
        const auto result = run(arguments, 30, stop.get_token());
        started.release(); // a tool that ended early leaves the canceller waiting no longer
        gate.release();
        ASSERT_TRUE(result);
        if (arguments == upgrade) {
            EXPECT_EQ(result->exitCode, 0);
            EXPECT_EQ(result->stdoutText, "finished\n");
            EXPECT_FALSE(result->cancelled);
        } else {
            EXPECT_EQ(result->exitCode, 143);
            EXPECT_TRUE(result->cancelled);
            // The query was still waiting at the gate, so its last echo never ran.
            EXPECT_EQ(result->stdoutText, "");
        }
    }

    // A stop asked for before the start gives a cancellation error, unlike the result with the
    // cancelled flag that a running query gives.
    std::stop_source before;
    before.request_stop();
    const auto early = run(outdated, 30, before.get_token());
    ASSERT_FALSE(early);
    EXPECT_TRUE(early.error().apps() && early.error().apps()->isCancelled());
}

TEST_F(AppsUpdateProcessTest, OutputIsCappedAndDecoded)
{
    // head writes 10485760 bytes, 2 MiB more than the 8388608 that are kept. The sleep keeps the
    // script alive afterwards, so the 143 below can only come from the launcher stopping it.
    writeBrew("head -c 10485760 /dev/zero\nsleep 20");
    const auto flood = run(outdated);
    ASSERT_TRUE(flood);
    EXPECT_EQ(flood->stdoutText.size(), 8'388'608u);
    EXPECT_TRUE(flood->truncated);
    EXPECT_EQ(flood->exitCode, 143); // stopped for its flood, not waited for

    // An upgrade is not stopped for the same flood, as that could leave it half done. It reaches
    // its own exit 0, and only the kept text is cut to 8 MiB. The flood goes to standard error
    // here, so the limit is checked on both streams.
    writeBrew("head -c 10485760 /dev/zero >&2\nexit 0");
    const auto upgrading = run(upgrade);
    ASSERT_TRUE(upgrading);
    EXPECT_EQ(upgrading->stderrText.size(), 8'388'608u);
    EXPECT_TRUE(upgrading->truncated);
    EXPECT_EQ(upgrading->exitCode, 0);

    // Octal 377 is the byte 0xFF, which never occurs in UTF-8. It is replaced by U+FFFD, whose
    // encoding is the three bytes EF BF BD, and the text around it is kept.
    writeBrew("printf 'ok\\377\\n'");
    const auto invalid = run(outdated);
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->stdoutText, "ok\xEF\xBF\xBD\n");
}

TEST_F(AppsUpdateProcessTest, AFailingWaitIsAFailureNeverASuccess)
{
    writeBrew("sleep 0.2; exit 0");
    // Children of a process that ignores SIGCHLD are reaped by the kernel: the wait fails.
    struct sigaction ignore {
    }, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    // The signal setting belongs to the whole process, so it is put back right after this run and
    // before an assertion can leave the test.
    const auto result = run(outdated);
    ::sigaction(SIGCHLD, &previous, nullptr);
    ASSERT_TRUE(result) << sentence(result);
    // The script itself ends with 0, but the launcher could not learn that. -1 keeps an unknown
    // ending apart from a success.
    EXPECT_EQ(result->exitCode, -1);
}

// Adds one valid stage and a fake hdiutil that prints its first argument, so the output tells an
// attach from a detach. Commands still name /usr/bin/hdiutil, while the program that runs is the
// one in policy.diskImageTool.
class AppsUpdateMountCommandTest : public AppsUpdateProcessTest {
protected:
    void SetUp() override
    {
        AppsUpdateProcessTest::SetUp();
        root.writeFile("bin/hdiutil", "#!/bin/sh\necho \"$1\"\n", 0755);
        policy.diskImageTool = root / "bin/hdiutil";
        makeStage(stageName);
    }

    // Makes a complete stage: a private folder with the owner marker, a mount folder and the
    // image. A name that contains ../ puts the stage outside the temporary folder, and an empty
    // image text gives a file of 0 bytes.
    void makeStage(const std::string &name, const std::string &image = "image bytes") const
    {
        root.makeFolder("tmp/" + name, 0700);
        ::chmod((root / ("tmp/" + name)).c_str(), 0700);
        root.writeFile("tmp/" + name + "/.update-owner", "", 0600);
        root.makeFolder("tmp/" + name + "/mount", 0700);
        root.writeFile("tmp/" + name + "/artifact.dmg", image, 0600);
    }

    static std::vector<std::string> mountArguments(const std::string &stage)
    {
        return {"attach", "-readonly", "-nobrowse", "-noautoopen", "-owners", "off", "-mountpoint", stage + "/mount",
            "-plist", stage + "/artifact.dmg"};
    }

    [[nodiscard]] std::string stage(const std::string &name = stageName) const { return root / ("tmp/" + name); }

    // The prefix and a full UUID of five groups; the same name without the last group is refused
    // below.
    static inline const std::string stageName = "QuarnvelUpdateArtifact-6F9619FF-8B86-D011-B42D-00C04FC964FF";
};

// Each bad case departs from a valid one in a single point, so the sentence shows which check
// refused it. A wrong executable, stage name or place is an unsupported command; a wrong folder
// mode or a missing marker spoils the stage; wrong arguments or an empty file are reported as a
// bad image.
TEST_F(AppsUpdateMountCommandTest, OnlyTheMountAndDetachOfAPrivateStageRun)
{
    const std::string hdiutil = "/usr/bin/hdiutil";
    const std::string unsupported = "Unsupported update image command.";
    const std::string badStage = "The owned update image stage is invalid.";
    const std::string badImage = "The owned disk image is invalid.";

    const std::string badUuid = "QuarnvelUpdateArtifact-6F9619FF-8B86-D011-B42D";
    makeStage(badUuid);
    root.makeFolder("elsewhere");
    // The name is valid here and only the parent folder is wrong.
    const std::string outside = root / "elsewhere" + "/" + stageName;
    makeStage("../elsewhere/" + stageName);
    const std::string emptyImage = "QuarnvelUpdateArtifact-00000000-0000-0000-0000-000000000001";
    makeStage(emptyImage, "");
    const std::string shared = "QuarnvelUpdateArtifact-00000000-0000-0000-0000-000000000002";
    // Complete like the others, but mode 0740 below lets the group read the folder, so it is no
    // longer private.
    makeStage(shared);
    ::chmod(stage(shared).c_str(), 0740);

    auto withExtra = mountArguments(stage());
    withExtra.push_back("-verbose");
    auto otherMount = mountArguments(stage());
    // Index 7 is the value after -mountpoint. The folder exists, but it is not the stage's own
    // mount folder.
    otherMount[7] = root / "tmp";

    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        std::string folder;
        std::string sentence;
    };
    const Case cases[] = {
        {hdiutil, mountArguments(stage()), stage(), "attach\n"},
        {hdiutil, {"detach", stage() + "/mount"}, stage(), "detach\n"},
        {"/usr/bin/hdiutil2", mountArguments(stage()), stage(), unsupported},
        {hdiutil, mountArguments(stage(badUuid)), stage(badUuid), unsupported},
        {hdiutil, mountArguments(outside), outside, unsupported},
        {hdiutil, mountArguments(stage(shared)), stage(shared), badStage},
        {hdiutil, withExtra, stage(), badImage},
        {hdiutil, otherMount, stage(), badImage},
        {hdiutil, mountArguments(stage(emptyImage)), stage(emptyImage), badImage},
    };
    for (const Case &c : cases) {
        const auto result = AppsUpdateProcess::runArtifact({c.executable, c.arguments, 60}, c.folder, policy, {});
        EXPECT_EQ(result ? result->stdoutText : result.error().message(), c.sentence) << c.folder;
    }

    // A detach still runs once the image is gone.
    ASSERT_EQ(::unlink((stage() + "/artifact.dmg").c_str()), 0);
    // If a detach depended on the image, a volume whose image file was removed could not be
    // released any more.
    const auto detach
        = AppsUpdateProcess::runArtifact({hdiutil, {"detach", stage() + "/mount"}, 30}, stage(), policy, {});
    EXPECT_TRUE(detach && detach->stdoutText == "detach\n");
    // A missing owner marker spoils the stage.
    ASSERT_EQ(::unlink((stage() + "/.update-owner").c_str()), 0);
    const auto unmarked
        = AppsUpdateProcess::runArtifact({hdiutil, {"detach", stage() + "/mount"}, 30}, stage(), policy, {});
    EXPECT_EQ(unmarked ? "ran" : unmarked.error().message(), badStage);
}

TEST(AppsUpdateProcessProduction, ProductionNamesThePartsBrewPathsAndRefusesDiskImages)
{
    test::TemporaryFolder cache;
    const char *saved = std::getenv("XDG_CACHE_HOME");
    const std::string previous = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    // The cache folder is taken from the variable, so the policy and the environment are made, and
    // the command is run, before it is put back. The assertions wait until after that.
    const auto policy = AppsUpdateProcessPolicy::production();
    const AppsUpdateEnvironment environment = AppsUpdateEnvironment::production();
    // A brew that is not there is refused by the rules, through the live run operation.
    const auto missing = environment.run({"/usr/bin/brew", outdated, 30}, {});
    if (saved)
        ::setenv("XDG_CACHE_HOME", previous.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");

    ASSERT_TRUE(policy) << policy.error().message();
    EXPECT_EQ(policy->brewPaths(), (std::vector<std::string> {"/opt/homebrew/bin/brew", "/usr/local/bin/brew"}));
    EXPECT_EQ(environment.brewPaths, policy->brewPaths());
    EXPECT_EQ(environment.systemVersion, "14.0.0");
    EXPECT_EQ(environment.architecture, "arm64");
    EXPECT_FALSE(policy->diskImageTool);
    EXPECT_EQ(policy->temporaryFolder, cache / "Quarnvel/tmp");

    // The name is well formed and lies in the temporary folder, so the policy's lack of a disk
    // image tool is what refuses it. The sentence is the one for an unsupported command and not
    // for an invalid stage, although this folder was never made.
    const std::string stage = policy->temporaryFolder + "/QuarnvelUpdateArtifact-6F9619FF-8B86-D011-B42D-00C04FC964FF";
    const auto refused
        = AppsUpdateProcess::runArtifact({"/usr/bin/hdiutil", {"detach", stage + "/mount"}, 30}, stage, *policy, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Unsupported update image command.");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Unsupported update executable.");
}

// An empty region falls back to us, and others are turned to lower case: DE becomes de, while 419
// has no letters and stays as it is. The version text keeps a zero at the end, so 14, 5, 0 gives
// 14.5.0.
TEST(AppsUpdateEnvironment, DefaultsAndTexts)
{
    EXPECT_EQ(AppsUpdateEnvironment::countryOfRegion(""), "us");
    EXPECT_EQ(AppsUpdateEnvironment::countryOfRegion("DE"), "de");
    EXPECT_EQ(AppsUpdateEnvironment::countryOfRegion("419"), "419");
    EXPECT_EQ(AppsUpdateEnvironment::versionText({14, 5, 0}), "14.5.0");
    EXPECT_EQ(AppsUpdateEnvironment::versionText({15, 1, 2}), "15.1.2");
    const AppsUpdateEnvironment bare;
    EXPECT_EQ(bare.brewPaths, (std::vector<std::string> {"/opt/homebrew/bin/brew", "/usr/local/bin/brew"}));
    EXPECT_EQ(bare.architecture, "arm64");
    // open can be called on an environment nobody has filled in, and the answer is then a failure.
    EXPECT_FALSE(bare.open(AppsUpdateURL::parse("https://example.com/").value()));
}

} // namespace
} // namespace quarnvel
