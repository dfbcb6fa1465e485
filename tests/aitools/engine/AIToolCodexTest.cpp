/*
 * Checks the gate around the Codex executable: which command lines may be built, what its help
 * output proves, which file may be run and which commands are admitted. The checks build on one
 * another, since a command is admitted only if its arguments have an exact form and its executable
 * passes the file and signature checks at that moment. Signature results are faked so that the
 * file rules can be tested alone, and the real checker is used to show that it refuses. Fixture
 * executables follow a separate path that keeps them inside the temporary home.
 */
#include "aitools/engine/AIToolCodex.h"

#include "AIToolFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quarnvel::test {
namespace {

// The accepted form: lower-case hex with dashes, 36 characters. The malformed ids in the tests are
// mostly derived from it.
const std::string thread = "0199a3b4-5c6d-7e8f-9a0b-1c2d3e4f5a6b";

// A checker that trusts everything signed with the identifier it is given.
CodeSignatureChecker signedAs(std::optional<std::string> identifier)
{
    // The first function accepts any path and the second returns the chosen identifier, so only
    // that identifier decides the outcome. The other members are left empty.
    return {[](const std::string &) -> std::expected<void, CodeSignatureFailure> { return {}; },
        [identifier](const std::string &) { return identifier; }, {}, {}, {}};
}

// The probe gets 20 seconds and the deletion 60, both with 65,536 bytes of output and no standard
// input.
TEST(AIToolCodexTest, CommandsAreTheProbeAndTheDeletionOfOneLowerCaseThread)
{
    const auto probe = AIToolCodex::command("/x/codex", std::nullopt);
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(*probe, (ChildCommand {"/x/codex", {"delete", "--help"}, 20, 65'536, std::nullopt}));
    const auto deletion = AIToolCodex::command("/x/codex", thread);
    ASSERT_TRUE(deletion.has_value());
    EXPECT_EQ(*deletion, (ChildCommand {"/x/codex", {"delete", "--force", thread}, 60, 65'536, std::nullopt}));

    const AIToolError notExact = AIToolError::refused("Codex deletion requires an exact lowercase session UUID.");
    std::string upper = thread;
    upper[0] = 'A';
    // The id becomes a command argument, so near misses must fail: --help would otherwise act as
    // an option. The last value has 36 characters like a real id but no dashes, so checking length
    // and hex digits is not enough.
    for (const std::string &id : {upper, "{" + thread + "}", thread + "\n", thread.substr(1), std::string("--help"),
             std::string("0199a3b45c6d7e8f9a0b1c2d3e4f5a6b0000")})
        EXPECT_EQ(errorOf(AIToolCodex::command("/x/codex", id)), notExact) << id;
}

// Support needs exit status 0, a usage line with the session placeholder and --force at the start
// of an indented line; the option may be on either output stream. Unsupported needs both exit
// status 2 and the unknown-subcommand message. Everything else in the table stays unconfirmed,
// including good output from a run that was timed out, cancelled or truncated.
TEST(AIToolCodexTest, ProbeOutputClassifiesDeleteSupport)
{
    using enum AIToolCodex::Capability;
    struct Case {
        const char *what;
        ChildCommandResult result;
        AIToolCodex::Capability expected;
    };
    const std::string usage = "Usage: codex delete [OPTIONS] <SESSION>\n\nOptions:\n      --force  Skip confirmation\n";
    const Case cases[] = {
        {"usage with an indented --force", {0, usage, "", false, false, false}, supported},
        {"the option on standard error", {0, "Usage: codex delete <SESSION>", "\t--force\n", false, false, false},
            supported},
        {"usage but exit 1", {1, usage, "", false, false, false}, unconfirmed},
        {"no session placeholder", {0, "Usage: codex delete\n  --force\n", "", false, false, false}, unconfirmed},
        {"--force only inside a line", {0, "Usage: codex delete <SESSION> --force\n", "", false, false, false},
            unconfirmed},
        {"unknown subcommand", {2, "", "error: unrecognized subcommand 'delete'\n", false, false, false}, unsupported},
        {"unknown subcommand, exit 1", {1, "", "error: unrecognized subcommand 'delete'\n", false, false, false},
            unconfirmed},
        {"timed out", {0, usage, "", true, false, false}, unconfirmed},
        {"cancelled", {0, usage, "", false, true, false}, unconfirmed},
        {"truncated", {0, usage, "", false, false, true}, unconfirmed},
        {"nothing", {0, "", "", false, false, false}, unconfirmed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AIToolCodex::capability(c.result), c.expected) << c.what;
}

// Gives each test its own executable file in a temporary folder, so modes, links and names can be
// changed freely.
class AIToolCodexExecutableTest : public ::testing::Test {
protected:
    // Mode 0755 is the accepted starting point: others may run the file but only its owner may
    // write to it.
    void SetUp() override { fixture.writeFile("Codex/codex", "#!/bin/sh\n", 0755); }

    [[nodiscard]] std::string executable() const { return fixture / "Codex/codex"; }
    // Uses a checker that reports the expected identifier unless told otherwise, so a failure with
    // the default comes from the file itself.
    [[nodiscard]] AIToolResult<std::string> approve(const CodeSignatureChecker &checker = signedAs("codex")) const
    {
        return AIToolCodex::approvedExecutable(executable(), checker);
    }

    AIToolFixture fixture;
};

// File faults and signature faults give different sentences. Each step brings in one fault, so the
// sentence shows which check refused.
TEST_F(AIToolCodexExecutableTest, ApprovalNeedsAPinnedSafeFileSignedAsCodex)
{
    EXPECT_EQ(approve(), executable());
    // The trailing underscore is needed because unsigned is a keyword.
    const AIToolError unsigned_ = AIToolError::refused(
        "The installed Codex CLI signature could not be verified as the official supported executable.");
    EXPECT_EQ(errorOf(approve(signedAs("other"))), unsigned_);
    EXPECT_EQ(errorOf(approve(CodeSignatureChecker::production())), unsigned_);

    const AIToolError unpinned = AIToolError::refused("The official Codex executable could not be pinned.");
    // Mode 0775 adds write permission for the group, which is enough to refuse the file. The mode
    // is restored before the next step so that it cannot be the cause there.
    ASSERT_EQ(::chmod(executable().c_str(), 0775), 0);
    EXPECT_EQ(errorOf(approve()), unpinned);
    ASSERT_EQ(::chmod(executable().c_str(), 0755), 0);
    ASSERT_EQ(::rename(executable().c_str(), (fixture / "Codex/signed-copy").c_str()), 0);
    // The link leads to the same good file, now under another name, and is still refused: the path
    // itself must not be a symbolic link.
    fixture.makeSymlink(fixture / "Codex/signed-copy", "Codex/codex");
    EXPECT_EQ(errorOf(approve()), unpinned);
    ASSERT_EQ(::unlink(executable().c_str()), 0);
    EXPECT_EQ(errorOf(approve()), unpinned);
    // This is a regular file with the right mode, but a second name now points to the same data. A
    // hard link count above one is refused.
    ASSERT_EQ(::link((fixture / "Codex/signed-copy").c_str(), executable().c_str()), 0);
    EXPECT_EQ(errorOf(approve()), unpinned);
}

TEST_F(AIToolCodexExecutableTest, AllowRuleAdmitsOnlyTheTwoCommandLines)
{
    const CodeSignatureChecker checker = signedAs("codex");
    const auto admits = [&](const ChildCommand &command) {
        // Takes the executable and the checker on each call, so a test can alter the file between
        // two calls and see the answer change.
        return AIToolCodex::recognizes(command, executable(), checker);
    };
    const ChildCommand probe = *AIToolCodex::command(executable(), std::nullopt);
    const ChildCommand deletion = *AIToolCodex::command(executable(), thread);
    EXPECT_TRUE(admits(probe));
    EXPECT_TRUE(admits(deletion));
    ChildCommand slower = deletion;
    // The timeout is not part of the rule: 600 seconds is admitted in place of 60, unlike a larger
    // output limit.
    slower.timeout = 600;
    EXPECT_TRUE(admits(slower));

    std::string upper = thread;
    // Position 9 is the first character after the first dash, so the id stays valid hex and is
    // wrong only in its case.
    upper[9] = 'F';
    // A plain function pointer is enough because the changes capture nothing; the upper-case id is
    // passed in for that reason.
    struct Case {
        const char *what;
        void (*change)(ChildCommand &, const std::string &);
    };
    // Each entry alters an admitted deletion in one respect. An empty standard input still counts
    // as one being set, and 65,537 is one byte over the limit.
    const Case refusals[] = {
        {"an upper-case id", [](ChildCommand &c, const std::string &id) { c.arguments[2] = id; }},
        {"a braced id", [](ChildCommand &c, const std::string &) { c.arguments[2] = "{" + c.arguments[2] + "}"; }},
        {"a fourth argument", [](ChildCommand &c, const std::string &) { c.arguments.push_back("--json"); }},
        {"65,537 bytes of output", [](ChildCommand &c, const std::string &) { c.outputLimit = 65'537; }},
        {"standard input", [](ChildCommand &c, const std::string &) { c.standardInput = ""; }},
        {"another executable", [](ChildCommand &c, const std::string &) { c.executable += "2"; }},
        {"another subcommand", [](ChildCommand &c, const std::string &) { c.arguments = {"exec", "--force"}; }},
    };
    for (const Case &c : refusals) {
        ChildCommand changed = deletion;
        c.change(changed, upper);
        EXPECT_FALSE(admits(changed)) << c.what;
    }
    EXPECT_FALSE(AIToolCodex::recognizes(probe, executable(), CodeSignatureChecker::production()));
    // Write permission for others makes the probe fail although it was admitted above, so an
    // earlier approval is not remembered.
    ASSERT_EQ(::chmod(executable().c_str(), 0757), 0);
    EXPECT_FALSE(admits(probe));
}

// Linux has no signed Codex bundle: production approves nothing and admits no command.
TEST_F(AIToolCodexExecutableTest, ProductionRefusesOnLinux)
{
    EXPECT_FALSE(AIToolCodex::approvedExecutable().has_value());
    const std::string fixed(AIToolCodex::approvedPath);
    EXPECT_FALSE(AIToolCodex::recognizes(*AIToolCodex::command(fixed, std::nullopt)));
    EXPECT_FALSE(AIToolCodex::recognizes(*AIToolCodex::command(fixed, thread)));

    AIToolConfiguration live = fixture.configuration();
    // Without a fixture root the configuration counts as live, so the offered file has to pass the
    // real signature check and fails.
    live.fixtureRoot.reset();
    AIToolEnvironment offering;
    offering.codexExecutable = [&](std::stop_token) -> AIToolResult<std::optional<std::string>> { return executable(); };
    EXPECT_FALSE(AIToolCodex::executable(live, offering).has_value());
    AIToolEnvironment none;
    none.codexExecutable = [](std::stop_token) -> AIToolResult<std::optional<std::string>> { return std::nullopt; };
    const auto offeredNone = AIToolCodex::executable(live, none);
    ASSERT_TRUE(offeredNone.has_value());
    // Finding no Codex is a success that holds no path, which differs from the error given for an
    // executable that fails approval.
    EXPECT_EQ(*offeredNone, std::nullopt);
}

TEST_F(AIToolCodexExecutableTest, FixtureExecutablesStayInsideTheFixture)
{
    const AIToolConfiguration configuration = fixture.configuration();
    // Captured by reference below, so assigning a new path changes what the same environment
    // offers.
    std::string offered;
    AIToolEnvironment environment;
    environment.isFixture = true;
    environment.codexExecutable
        = [&](std::stop_token) -> AIToolResult<std::optional<std::string>> { return offered; };

    offered = executable();
    const auto contained = AIToolCodex::executable(configuration, environment);
    ASSERT_TRUE(contained.has_value()) << contained.error().message();
    EXPECT_EQ(*contained, executable());

    TemporaryFolder elsewhere;
    elsewhere.writeFile("codex", "#!/bin/sh\n", 0755);
    const AIToolError personal = AIToolError::refused("An AI fixture cannot invoke a personal Codex executable.");
    // A path outside the home, the fixture root itself and a path that goes through two dots are
    // all refused as not contained, whatever file they lead to.
    for (const std::string &path : {elsewhere / "codex", fixture.root(), fixture.home() + "/../home/Codex/codex"}) {
        offered = path;
        EXPECT_EQ(errorOf(AIToolCodex::executable(configuration, environment)), personal) << path;
    }

    const AIToolError unverified = AIToolError::refused("The contained Codex fixture executable is unverified.");
    offered = executable();
    ASSERT_EQ(::chmod(executable().c_str(), 0775), 0);
    EXPECT_EQ(errorOf(AIToolCodex::executable(configuration, environment)), unverified);
    // Restored so that the link below points to an acceptable file and is refused only for being a
    // link.
    ASSERT_EQ(::chmod(executable().c_str(), 0755), 0);
    offered = fixture / "Codex/missing";
    EXPECT_EQ(errorOf(AIToolCodex::executable(configuration, environment)), unverified);
    fixture.makeSymlink(executable(), "Codex/link");
    offered = fixture / "Codex/link";
    EXPECT_EQ(errorOf(AIToolCodex::executable(configuration, environment)), unverified);
}

} // namespace
} // namespace quarnvel::test
